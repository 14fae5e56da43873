#include "fakefilters.h"

#include "media/dvsystem.h"
#include "platform/filtergraph.h"
#include "platform/formatblocks.h"
#include "platform/framerateconverter.h"
#include "platform/rawvideo.h"
#include "platform/transinplacefilter.h"

#include "support/printers.h"
#include "support/rgbpictures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace ts {
namespace {

constexpr int64_t Second = 10'000'000;

// Keeps what the converter sends: the input picture number it shows (the source writes it
// into the first word), the times and the media times.
class TimesRecorder : public test::RecordingRenderer {
public:
    std::vector<std::pair<int64_t, int64_t>> times;
    std::vector<std::pair<int64_t, int64_t>> mediaTimes;
    std::vector<int32_t> shown;
    std::vector<int32_t> lengths;

protected:
    HResult DoRenderSample(MediaSample& sample) override
    {
        int64_t start = -1, stop = -1;
        EXPECT_EQ(sample.GetTime(&start, &stop), S_OK);
        times.emplace_back(start, stop);
        sample.GetMediaTime(&start, &stop);
        mediaTimes.emplace_back(start, stop);
        int32_t word = -1;
        std::memcpy(&word, sample.GetPointer(), sizeof word);
        shown.push_back(word);
        lengths.push_back(sample.GetActualDataLength());
        return RecordingRenderer::DoRenderSample(sample);
    }
};

struct Rate {
    int64_t num, den;
    int64_t avgTimePerFrame;  // as an AVI header stores it
};
constexpr Rate Pal{25, 1, 400000};
constexpr Rate Ntsc{30000, 1001, 333667};

struct Converted {
    std::shared_ptr<TimesRecorder> recorder = std::make_shared<TimesRecorder>();
    std::shared_ptr<FrameRateConverter> converter = std::make_shared<FrameRateConverter>();
    MediaType outputType;
};

// `frames` small I420 pictures at `in` through the converter set to `out` (num 0: no rate
// set), run `runs` times from the start; or samples of `given` type and size, whose rate the
// converter is told is `in` when `in.num` is not 0.
Converted Convert(int frames, Rate in, Rate out, int runs = 1, const MediaType* given = nullptr, int size = 0)
{
    Converted r;
    FilterGraph graph;
    const MediaType type = given ? *given : MakeRawVideoType(Subtype::I420, 16, 16, in.avgTimePerFrame);
    auto source = std::make_shared<test::FakeSource>(frames, type, 4, given ? size : RawLayout(type)->imageSize);
    if (given && in.num > 0) {
        EXPECT_EQ(r.converter->SetSourceRate(in.num, in.den), S_OK);
    }
    EXPECT_EQ(graph.AddFilter(source, QStringLiteral("source")), S_OK);
    EXPECT_EQ(graph.AddFilter(r.converter, QStringLiteral("converter")), S_OK);
    EXPECT_EQ(graph.AddFilter(r.recorder, QStringLiteral("recorder")), S_OK);
    if (out.num > 0) {
        EXPECT_EQ(r.converter->SetTargetRate(out.num, out.den), S_OK);
    }
    EXPECT_EQ(graph.ConnectDirect(source->Output(), r.converter->Input()), S_OK);
    EXPECT_EQ(graph.ConnectDirect(r.converter->Output(), r.recorder->Input()), S_OK);
    r.outputType = r.converter->Output()->CurrentMediaType();
    for (int i = 0; i < runs; ++i) {
        r.recorder->times.clear();
        r.recorder->mediaTimes.clear();
        r.recorder->shown.clear();
        EXPECT_EQ(graph.Run(), S_OK);
        EXPECT_TRUE(graph.waitForCompletion(60000));
        EXPECT_EQ(graph.StreamError(), S_OK);
        // A running converter takes no new rate.
        EXPECT_EQ(r.converter->SetTargetRate(25, 1), VFW_E_NOT_STOPPED);
        EXPECT_EQ(graph.Stop(), S_OK);
    }
    return r;
}

TEST(FrameRateConverter, ConvertsWholeStreamsWithoutDrift)
{
    struct Case {
        const char* name;
        int frames;
        Rate in, out;
        size_t expectedOutputs;
        int maxShown;  // times one input picture may be shown
    };
    // Ten minutes each way, and a stream shorter than one repeat cycle.
    const Case cases[] = {
        {"PAL to NTSC", 15000, Pal, Ntsc, 17983, 2},  // 600 s * 29.97 = 17982.02, rounded up
        {"NTSC to PAL", 17982, Ntsc, Pal, 15000, 1},  // 17982 / 29.97 s * 25 = 14999.985
        {"PAL to NTSC, short", 5, Pal, Ntsc, 6, 2},
        {"NTSC to PAL, short", 2, Ntsc, Pal, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Converted r = Convert(c.frames, c.in, c.out);
        const auto& shown = r.recorder->shown;
        const auto& times = r.recorder->times;
        ASSERT_EQ(shown.size(), c.expectedOutputs);
        ASSERT_EQ(times.size(), c.expectedOutputs);
        EXPECT_EQ(AvgTimePerFrame(r.outputType), c.out.avgTimePerFrame);

        std::vector<int> timesShown(size_t(c.frames), 0);
        for (size_t k = 0; k < shown.size(); ++k) {
            // Output picture k starts at k / outRate and shows the input picture whose span
            // [i / inRate, (i + 1) / inRate) holds that instant, in exact integers.
            const int64_t i = shown[k];
            const int64_t kIn = int64_t(k) * c.out.den * c.in.num;  // k / outRate, scaled
            ASSERT_LE(i * c.out.num * c.in.den, kIn) << "output " << k;
            ASSERT_GT((i + 1) * c.out.num * c.in.den, kIn) << "output " << k;
            ++timesShown[size_t(i)];
            // Times to the nearest 100 ns of the exact instant, one picture after the other.
            const double exact = double(k) * Second * double(c.out.den) / double(c.out.num);
            ASSERT_LE(std::abs(double(times[k].first) - exact), 0.5) << "output " << k;
            if (k > 0) {
                ASSERT_EQ(times[k].first, times[k - 1].second) << "output " << k;
            }
            ASSERT_EQ(r.recorder->mediaTimes[k], std::make_pair(int64_t(k), int64_t(k) + 1));
        }
        // Raising the rate repeats pictures and never leaves one out; lowering it leaves
        // some out but never two in a row, and never shows one twice.
        for (int i = 0; i < c.frames; ++i) {
            ASSERT_LE(timesShown[size_t(i)], c.maxShown) << "input " << i;
            if (c.maxShown > 1) {
                ASSERT_GE(timesShown[size_t(i)], 1) << "input " << i;
            } else if (i > 0) {
                ASSERT_GE(timesShown[size_t(i)] + timesShown[size_t(i - 1)], 1) << "input " << i;
            }
        }
        // The stream keeps its length: it ends on the first output boundary at or after the
        // input's end, so the sound of every input picture has output pictures to go into
        // and none goes without.
        const int64_t inputEnd = (c.frames * Second * c.in.den + c.in.num / 2) / c.in.num;
        const int64_t outputFrame = (Second * c.out.den + c.out.num / 2) / c.out.num;
        EXPECT_GE(times.back().second, inputEnd);
        EXPECT_LT(times.back().first, inputEnd);
        EXPECT_LE(times.back().second - inputEnd, outputFrame);
        // The arithmetic the muxer and the progress use agrees with what was sent.
        EXPECT_EQ(FrameRateConverter::OutputPictures(c.frames, c.in.num, c.in.den, c.out.num, c.out.den),
                  int64_t(c.expectedOutputs));
    }
}

// DV frames stand alone, so the rate can change on the compressed frames: before decoding,
// where the type tells the rate, and after an encoder, whose type carries the rate of its
// system whatever the rate of the pictures it was given.
TEST(FrameRateConverter, RepeatsAndLeavesOutWholeDvFrames)
{
    struct Case {
        const char* name;
        const DvSystem& system;
        int frames;
        Rate in, out;
        Rate told;  // what SetSourceRate is given (num 0: nothing)
    } cases[] = {
        {"25 pictures encoded as NTSC", DvNtsc, 25, Pal, Ntsc, Pal},
        {"NTSC frames to PAL", DvNtsc, 60, Ntsc, Pal, {0, 1, 0}},
        {"PAL frames to NTSC", DvPal, 50, Pal, Ntsc, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MediaType type = MakeDvVideoType(c.system);
        const Converted r = Convert(c.frames, c.told, c.out, 1, &type, c.system.frameSize);
        const int64_t outputs = FrameRateConverter::OutputPictures(c.frames, c.in.num, c.in.den, c.out.num, c.out.den);
        ASSERT_EQ(int64_t(r.recorder->shown.size()), outputs);
        for (size_t k = 0; k < r.recorder->shown.size(); ++k) {
            EXPECT_EQ(r.recorder->shown[k],
                      FrameRateConverter::SourcePicture(int64_t(k), c.in.num, c.in.den, c.out.num, c.out.den));
            EXPECT_EQ(r.recorder->lengths[k], c.system.frameSize);
        }
        EXPECT_EQ(r.outputType.subtype, Subtype::Dvsd);
        EXPECT_EQ(AvgTimePerFrame(r.outputType), c.out.avgTimePerFrame);
    }
    // Compressed video whose frames depend on each other is refused.
    FilterGraph graph;
    VideoInfoHeader vih;
    vih.bmi.width = 16;
    vih.bmi.height = 16;
    auto source = std::make_shared<test::FakeSource>(1, MakeVideoType(MakeFourCC("XVID"), vih));
    auto converter = std::make_shared<FrameRateConverter>();
    graph.AddFilter(source, {});
    graph.AddFilter(converter, {});
    EXPECT_NE(graph.ConnectDirect(source->Output(), converter->Input()), S_OK);
}

TEST(FrameRateConverter, LongStreamsStayExact)
{
    // Ten hours at PAL: products stay in range and the count is the exact ceiling.
    const int64_t frames = 25 * 3600 * 10;
    EXPECT_EQ(FrameRateConverter::OutputPictures(frames, 25, 1, 30000, 1001), 1078922);  // 1078921.08 -> up
    EXPECT_EQ(FrameRateConverter::SourcePicture(1078921, 25, 1, 30000, 1001), frames - 1);
    EXPECT_EQ(FrameRateConverter::OutputPictures(1078922, 30000, 1001, 25, 1), frames + 1);  // 900000.77 -> up
}

TEST(FrameRateConverter, SameRateOrNoRatePassesEveryPictureAndRestartsFromTheStart)
{
    for (const Rate target : {Pal, Rate{0, 1, 400000}}) {
        // Run twice: the second run counts from the start again.
        const Converted r = Convert(30, Pal, target, 2);
        const auto& shown = r.recorder->shown;
        ASSERT_EQ(shown.size(), 30u);
        for (int32_t i = 0; i < 30; ++i)
            EXPECT_EQ(shown[size_t(i)], i);
        EXPECT_EQ(AvgTimePerFrame(r.outputType), 400000);
    }
    const Converted r = Convert(25, Pal, Ntsc, 2);
    EXPECT_EQ(r.recorder->times.size(), 30u);
    EXPECT_EQ(r.recorder->times.front().first, 0);

    FrameRateConverter converter;
    EXPECT_EQ(converter.SetTargetRate(-1, 1), E_INVALIDARG);
    EXPECT_EQ(converter.SetTargetRate(25, 0), E_INVALIDARG);
}

// Adds one to the byte after the picture number of every sample it passes, as a filter
// that changes pictures in place does, and notes the pool each sample came from.
class Marker : public TransInPlaceFilter {
public:
    Marker() : TransInPlaceFilter(QStringLiteral("Marker")) {}
    std::vector<int> marks;
    std::vector<const MemAllocator*> pools;

protected:
    HResult CheckInputType(const MediaType&) override { return S_OK; }
    HResult Transform(MediaSample& sample) override
    {
        marks.push_back(++sample.GetPointer()[4]);
        pools.push_back(sample.Pool());
        return S_OK;
    }
};

// A picture goes on in the sample it came in, unless someone else holds that sample; a
// picture shown several times goes as copies first, taken before a filter downstream
// changes the sample.
TEST(FrameRateConverter, PicturesGoOnInTheirOwnSamplesUnlessSomeoneElseHoldsThem)
{
    struct Case {
        const char* name;
        Rate in, out;
    } cases[] = {{"same rate", Pal, Pal}, {"PAL to NTSC", Pal, Ntsc}, {"NTSC to PAL", Ntsc, Pal}};
    constexpr int Frames = 30;
    for (const Case& c : cases)
        for (const bool kept : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (kept ? ", samples kept upstream" : ""));
            FilterGraph graph;
            const MediaType type = MakeRawVideoType(Subtype::I420, 16, 16, c.in.avgTimePerFrame);
            std::vector<QByteArray> pictures(Frames, QByteArray(RawLayout(type)->imageSize, '\0'));
            for (int32_t n = 0; n < Frames; ++n)
                std::memcpy(pictures[size_t(n)].data(), &n, sizeof n);
            // Fewer buffers than the converter's own pool: it has them added.
            test::BufferSourceOptions options{c.in.avgTimePerFrame};
            options.poolBuffers = 2;
            auto source = std::make_shared<test::BufferSource>(type, pictures, options);
            auto keeper = std::make_shared<test::KeepingInPlace>();
            auto converter = std::make_shared<FrameRateConverter>();
            auto marker = std::make_shared<Marker>();
            auto recorder = std::make_shared<TimesRecorder>();
            for (const auto& f : std::vector<std::shared_ptr<BaseFilter>>{source, keeper, converter, marker, recorder})
                ASSERT_EQ(graph.AddFilter(f, {}), S_OK);
            ASSERT_EQ(converter->SetTargetRate(c.out.num, c.out.den), S_OK);
            if (kept) {
                ASSERT_EQ(graph.ConnectDirect(source->Output(), keeper->Input()), S_OK);
                ASSERT_EQ(graph.ConnectDirect(keeper->Output(), converter->Input()), S_OK);
            } else {
                ASSERT_EQ(graph.ConnectDirect(source->Output(), converter->Input()), S_OK);
            }
            ASSERT_EQ(graph.ConnectDirect(converter->Output(), marker->Input()), S_OK);
            ASSERT_EQ(graph.ConnectDirect(marker->Output(), recorder->Input()), S_OK);
            ASSERT_EQ(graph.Run(), S_OK);
            ASSERT_TRUE(graph.waitForCompletion(60000));
            ASSERT_EQ(graph.Stop(), S_OK);
            ASSERT_EQ(graph.StreamError(), S_OK);

            const int64_t outputs = FrameRateConverter::OutputPictures(Frames, c.in.num, c.in.den, c.out.num, c.out.den);
            ASSERT_EQ(int64_t(recorder->shown.size()), outputs);
            ASSERT_EQ(int64_t(marker->marks.size()), outputs);
            const MemAllocator* sourcePool = source->Output()->Allocator().get();
            int64_t own = 0;
            std::set<int32_t> shown;
            for (int64_t k = 0; k < outputs; ++k) {
                const size_t i = size_t(k);
                const int64_t picture = FrameRateConverter::SourcePicture(k, c.in.num, c.in.den, c.out.num, c.out.den);
                EXPECT_EQ(recorder->shown[i], picture) << k;
                // Changed once: a copy taken after the change would show it twice.
                EXPECT_EQ(marker->marks[i], 1) << k;
                shown.insert(recorder->shown[i]);
                own += marker->pools[i] == sourcePool;
                // The last showing of a picture is the one that may go in its own sample.
                if (marker->pools[i] == sourcePool && k + 1 < outputs) {
                    EXPECT_NE(recorder->shown[i + 1], recorder->shown[i]) << k;
                }
            }
            EXPECT_EQ(own, kept ? 0 : int64_t(shown.size()));
            EXPECT_EQ(keeper->changedWhileKept, 0);
        }
}

}  // namespace
}  // namespace ts
