#include "filters/uscenedetectcontenu.h"

#include "filters/dv_mediastamper.h"
#include "platform/filtergraph.h"
#include "platform/formatblocks.h"
#include "platform/memallocator.h"
#include "platform/nullrenderer.h"
#include "platform/pushsource.h"
#include "platform/rawvideo.h"
#include "support/printers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace ts {
namespace {

using Picture = std::vector<uint8_t>;
using PictureSource = std::function<Picture(int index)>;

constexpr std::size_t PalRgbSize = 720 * 576 * 3;  // 1244160 bytes: 3134 samples, 3133 counted

// A picture of one grey level.
Picture flat(std::size_t size, uint8_t level)
{
    return Picture(size, level);
}

// Sampled byte i (every 397th byte) is the value the function gives.
Picture sampled(std::size_t size, const std::function<uint8_t(std::size_t sample)>& value)
{
    Picture p(size, 0);
    for (std::size_t i = 0; i * TSceneDetectContenu::SampleStep < size; ++i)
        p[i * TSceneDetectContenu::SampleStep] = value(i);
    return p;
}

// The frame numbers the detector reports for the pictures, fed straight in (no recorder:
// the detector counts the frames itself).
std::vector<uint32_t> cutsOf(int count, const PictureSource& pictures)
{
    TSceneDetectContenu detector;
    std::vector<uint32_t> cuts;
    detector.OnContentScene = [&](uint32_t frame) { cuts.push_back(frame); };
    for (int i = 0; i < count; ++i)
        detector.ProcessFrame(pictures(i));
    return cuts;
}

TEST(SceneDetectContenu, CutsAreSuddenLargeChanges)
{
    struct Case {
        const char* name;
        int frames;
        PictureSource pictures;
        std::vector<uint32_t> cuts;
    } cases[] = {
        // Nearly every sample moves by far more than 16, against three quiet frames before.
        {"dark to bright", 20, [](int i) { return flat(PalRgbSize, i < 10 ? 0x10 : 0xF0); }, {10}},
        // A move of exactly 16 is no change (the first dark frame against the initial zeros).
        {"by 16", 5, [](int i) { return flat(PalRgbSize, i < 2 ? 0x00 : 0x10); }, {}},
        // 40 % of the samples change on every frame of a slow pan: only its first frame,
        // after quiet ones, counts; later frames change no more than twice as much.
        {"slow pan", 20,
         [](int i) {
             return sampled(PalRgbSize, [i](std::size_t s) { return uint8_t(s % 5 < 2 && i >= 5 && i % 2 ? 100 : 0); });
         },
         {5}},
        // 720 x 576 RGB24: the share is taken of 3133 samples, so 939 changed samples are not
        // more than 30 % (939.9) and 940 are.
        {"939 of 3134", 2, [](int i) { return sampled(PalRgbSize, [i](std::size_t s) { return uint8_t(i == 1 && s < 939 ? 100 : 0); }); }, {}},
        {"940 of 3134", 2, [](int i) { return sampled(PalRgbSize, [i](std::size_t s) { return uint8_t(i == 1 && s < 940 ? 100 : 0); }); }, {1}},
        // 100 bytes: no share to speak of (0 samples counted), one byte sampled: only the
        // three frames before decide.
        {"100 bytes", 4, [](int i) { return flat(100, i % 2 ? 200 : 0); }, {1}},
        // Nothing to sample, nothing reported.
        {"empty", 3, [](int) { return Picture(); }, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cutsOf(c.frames, c.pictures), c.cuts) << c.name;
}

TEST(SceneDetectContenu, CutNeedsMoreThanTwiceEachOfTheLastThreeFrames)
{
    // Changed counts per frame, in samples of a 720 x 576 picture; each row starts from a
    // fresh detector that has seen one black picture.
    struct Case {
        std::vector<std::size_t> changed;
        std::vector<uint32_t> cuts;
    } cases[] = {
        {{0, 0, 0, 1000}, {4}},
        {{0, 0, 500, 1000}, {}},      // 1000 is not more than 2 x 500
        {{0, 0, 499, 1000}, {4}},
        {{500, 0, 0, 0, 1000}, {5}},  // the 500 is four frames back: forgotten
        {{500, 0, 0, 1000}, {}},      // three frames back: still counts
    };
    for (const Case& c : cases) {
        // Alternate the changed samples between 0 and 100 so that each frame changes exactly
        // the count given against the one before.
        Picture current(PalRgbSize, 0);
        TSceneDetectContenu detector;
        std::vector<uint32_t> cuts;
        detector.OnContentScene = [&](uint32_t frame) { cuts.push_back(frame); };
        detector.ProcessFrame(current);
        for (std::size_t count : c.changed) {
            for (std::size_t s = 0; s < count; ++s)
                current[s * TSceneDetectContenu::SampleStep] ^= 100;
            detector.ProcessFrame(current);
        }
        std::string row;
        for (std::size_t n : c.changed)
            row += std::to_string(n) + " ";
        EXPECT_EQ(cuts, c.cuts) << row;
    }
}

// Pictures of 64 x 48 RGB24 with their frame index as media times, as a splitter and a
// decoder deliver them.
class PictureFeeder : public PushSource {
public:
    PictureFeeder(int frames, PictureSource pictures, uint32_t subtype = Subtype::Rgb24)
        : PushSource(QStringLiteral("Pictures")), frames_(frames), pictures_(std::move(pictures))
    {
        output_ = AddOutputPin(QStringLiteral("Out"));
        VideoInfoHeader vih;
        vih.avgTimePerFrame = 400000;
        vih.bmi.width = Width;
        vih.bmi.height = Height;
        vih.bmi.bitCount = 24;
        vih.bmi.sizeImage = Size;
        type_ = subtype == Subtype::Rgb24 ? MakeVideoType(Subtype::Rgb24, vih)
                                          : MakeRawVideoType(subtype, Width, Height, 400000);
    }
    ~PictureFeeder() override { StopStreamingThread(); }

    static constexpr int Width = 64, Height = 48;
    static constexpr int Size = Width * Height * 3;
    OutputPin* Output() const { return output_; }
    // Set while the graph is stopped.
    void SetFrames(int frames) { frames_ = frames; }

protected:
    HResult PinCheckMediaType(const Pin&, const MediaType& type) override
    {
        return type.matches(type_) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HResult PinGetMediaType(const Pin&, int position, MediaType* type) override
    {
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        *type = type_;
        return S_OK;
    }
    HResult PinDecideBufferSize(const OutputPin&, const AllocatorProperties&, AllocatorProperties* p) override
    {
        p->buffers = 2;
        p->bufferSize = Size;
        return S_OK;
    }
    int64_t StreamDuration() const override { return int64_t(frames_) * 400000; }
    bool FrameRate(uint32_t* rate, uint32_t* scale) const override
    {
        *rate = 25;
        *scale = 1;
        return true;
    }
    HResult OnThreadStart() override
    {
        next_ = 0;
        return S_OK;
    }
    HResult DeliverNext() override
    {
        if (next_ >= frames_)
            return S_FALSE;
        SamplePtr s;
        HResult hr = output_->GetDeliveryBuffer(&s);
        if (Failed(hr))
            return hr;
        const Picture picture = pictures_(next_);
        std::copy(picture.begin(), picture.end(), s->GetPointer());
        s->SetActualDataLength(int32_t(picture.size()));
        s->SetTime(int64_t(next_) * 400000, int64_t(next_ + 1) * 400000);
        s->SetMediaTime(next_, next_ + 1);
        ++next_;
        hr = output_->Deliver(*s);
        return Failed(hr) ? hr : S_OK;
    }

private:
    OutputPin* output_;
    int frames_;
    PictureSource pictures_;
    MediaType type_;
    int next_ = 0;
};

TEST(SceneDetectContenu, NumbersScenesFromTheRecorderAndClosesTheLastAtStop)
{
    // source -> recorder -> content detector -> null renderer; in the program a DV decoder
    // and a colour converter sit between the recorder and the detector.
    auto feeder = std::make_shared<PictureFeeder>(
        500, [](int i) { return flat(PictureFeeder::Size, i < 200 ? 0x10 : 0xE0); });
    auto recorder = std::make_shared<TDV_MediaStamper>();
    auto detector = std::make_shared<TSceneDetectContenu>();
    auto renderer = std::make_shared<NullRenderer>();
    detector->SetRecorder(recorder);
    std::vector<std::string> calls;
    detector->OnContentScene = [&](uint32_t frame) { calls.push_back("scene " + std::to_string(frame)); };
    detector->OnContentEnd = [&] { calls.push_back("end"); };

    FilterGraph graph;
    graph.AddFilter(feeder, QStringLiteral("source"));
    graph.AddFilter(recorder, QStringLiteral("MediaStamper"));
    graph.AddFilter(detector, QStringLiteral("scenedetectContenu"));
    graph.AddFilter(renderer, QStringLiteral("nullrender"));
    ASSERT_EQ(graph.ConnectDirect(feeder->Output(), recorder->Input()), S_OK);
    ASSERT_EQ(graph.ConnectDirect(recorder->Output(), detector->Input()), S_OK);
    ASSERT_EQ(graph.ConnectDirect(detector->Output(), renderer->Input()), S_OK);

    ASSERT_EQ(graph.Run(), S_OK);
    ASSERT_TRUE(graph.waitForCompletion(10000));
    ASSERT_EQ(graph.Stop(), S_OK);
    // The last scene ends after frame 499, so it holds the last frame.
    EXPECT_EQ(calls, (std::vector<std::string>{"scene 200", "scene 500", "end"}));
    EXPECT_EQ(recorder->MediaStart(), 499);
    EXPECT_EQ(recorder->MediaStop(), 500);

    // The next run is compared with the end of this one: its dark first frame after the
    // bright last one is a cut at frame 0 (which the scene writer ignores).
    calls.clear();
    ASSERT_EQ(graph.Run(), S_OK);
    ASSERT_TRUE(graph.waitForCompletion(10000));
    ASSERT_EQ(graph.Stop(), S_OK);
    EXPECT_EQ(calls, (std::vector<std::string>{"scene 0", "scene 200", "scene 500", "end"}));

    // A run that reads no frame ends no scene with the recorder's frames of the run before.
    calls.clear();
    feeder->SetFrames(0);
    ASSERT_EQ(graph.Run(), S_OK);
    ASSERT_TRUE(graph.waitForCompletion(10000));
    ASSERT_EQ(graph.Stop(), S_OK);
    EXPECT_EQ(calls, (std::vector<std::string>{"scene 0", "end"}));
    EXPECT_EQ(recorder->MediaStop(), 500);
}

// The cuts reported for the feeder's pictures, through a graph.
std::vector<uint32_t> cutsThroughGraph(const std::shared_ptr<PictureFeeder>& feeder)
{
    auto detector = std::make_shared<TSceneDetectContenu>();
    auto renderer = std::make_shared<NullRenderer>();
    std::vector<uint32_t> cuts;
    detector->OnContentScene = [&](uint32_t frame) { cuts.push_back(frame); };
    FilterGraph graph;
    graph.AddFilter(feeder, QStringLiteral("source"));
    graph.AddFilter(detector, QStringLiteral("scenedetectContenu"));
    graph.AddFilter(renderer, QStringLiteral("nullrender"));
    EXPECT_EQ(graph.ConnectDirect(feeder->Output(), detector->Input()), S_OK);
    EXPECT_EQ(graph.ConnectDirect(detector->Output(), renderer->Input()), S_OK);
    EXPECT_EQ(graph.Run(), S_OK);
    EXPECT_TRUE(graph.waitForCompletion(10000));
    EXPECT_EQ(graph.Stop(), S_OK);
    return cuts;
}

// 4:2:0 pictures are read as the RGB24 pictures a decoder would have made of them: the same
// cuts, through a still shot, a cut to another one and pictures of noise.
TEST(SceneDetectContenu, ReadsPlanarPicturesAsTheirRgbPictures)
{
    constexpr int w = PictureFeeder::Width, h = PictureFeeder::Height;
    const auto yuv = RawLayout(Subtype::I420, w, h);
    const auto rgb = RawLayout(Subtype::Rgb24, w, h);
    ASSERT_TRUE(yuv && rgb);
    const auto planar = [&](int i) {
        Picture p(std::size_t(yuv->imageSize));
        uint32_t seed = uint32_t(i);
        for (std::size_t b = 0; b < p.size(); ++b) {
            seed = seed * 1103515245u + 12345u;
            if (i < 10)
                p[b] = uint8_t(b * 7 + i);  // a still shot with a little noise
            else if (i < 20)
                p[b] = uint8_t(255 - b * 5 - i);
            else
                p[b] = uint8_t(seed >> 23);
        }
        return p;
    };
    const auto converted = [&](int i) {
        const Picture p = planar(i);
        Picture out(std::size_t(rgb->imageSize) + PictureSlack);
        PictureConverter converter;
        EXPECT_TRUE(converter.Convert(p.data(), int32_t(p.size()), *yuv, out.data(), int32_t(out.size()), *rgb));
        out.resize(std::size_t(rgb->imageSize));
        return out;
    };
    const std::vector<uint32_t> fromRgb = cutsThroughGraph(std::make_shared<PictureFeeder>(30, converted));
    EXPECT_EQ(cutsThroughGraph(std::make_shared<PictureFeeder>(30, planar, Subtype::I420)), fromRgb);
    ASSERT_FALSE(fromRgb.empty());
    EXPECT_EQ(fromRgb.front(), 0u);  // against the initial zeros
    EXPECT_NE(std::find(fromRgb.begin(), fromRgb.end(), 10u), fromRgb.end());
}

struct Types : TSceneDetectContenu {
    using TSceneDetectContenu::CheckInputType;
};

TEST(SceneDetectContenu, AcceptsRgb24AndPlanar420VideoOnly)
{
    Types detector;
    VideoInfoHeader vih;
    vih.bmi.bitCount = 24;
    EXPECT_EQ(detector.CheckInputType(MakeVideoType(Subtype::Rgb24, vih)), S_OK);
    EXPECT_EQ(detector.CheckInputType(MakeRawVideoType(Subtype::I420, 720, 576, 400000)), S_OK);
    EXPECT_EQ(detector.CheckInputType(MakeRawVideoType(Subtype::Yv12, 720, 576, 400000)), S_OK);
    EXPECT_EQ(detector.CheckInputType(MakeRawVideoType(Subtype::Yuy2, 720, 576, 400000)), E_FAIL);
    EXPECT_EQ(detector.CheckInputType(MakeVideoType(Subtype::I420, vih)), E_FAIL);  // no picture size
    EXPECT_EQ(detector.CheckInputType(MakeVideoType(Subtype::Rgb32, vih)), E_FAIL);
    EXPECT_EQ(detector.CheckInputType(MakeDvVideoType(DvPal)), E_FAIL);
    EXPECT_EQ(detector.CheckInputType(MakeAudioType(MakePcmFormat(48000, 2, 16))), E_FAIL);
}

struct Stamper : TDV_MediaStamper {
    using TDV_MediaStamper::CheckInputType;
    using TDV_MediaStamper::Transform;
};

TEST(MediaStamper, KeepsTheLastMediaTimesGiven)
{
    auto pool = MemAllocator::Create();
    ASSERT_EQ(pool->SetProperties({1, 16}), S_OK);
    ASSERT_EQ(pool->Commit(), S_OK);
    SamplePtr sample;
    ASSERT_EQ(pool->GetBuffer(&sample), S_OK);

    Stamper stamper;
    EXPECT_EQ(stamper.CheckInputType(MakeAudioType(MakePcmFormat(48000, 2, 16))), S_OK);
    EXPECT_EQ(stamper.CheckInputType(MediaType{}), S_OK);
    EXPECT_EQ(stamper.MediaStart(), 0);

    sample->SetMediaTime(99, 100);
    EXPECT_EQ(stamper.Transform(*sample), S_OK);
    EXPECT_EQ(stamper.MediaStart(), 99);
    EXPECT_EQ(stamper.MediaStop(), 100);
    // Without media times the values stay.
    sample->ClearMediaTime();
    EXPECT_EQ(stamper.Transform(*sample), S_OK);
    EXPECT_EQ(stamper.MediaStart(), 99);
    EXPECT_EQ(stamper.MediaStop(), 100);
    sample.reset();
    pool->Decommit();
}

struct Detector : TSceneDetectContenu {
    using TSceneDetectContenu::Transform;
};

// A decoder working on several frames at once delivers each picture after the recorder has
// seen later frames: a cut takes the frame of the picture's own media times, and only a
// picture without them the recorder's.
TEST(SceneDetectContenu, NumbersACutByThePicturesOwnFrame)
{
    auto pool = MemAllocator::Create();
    ASSERT_EQ(pool->SetProperties({2, 100}), S_OK);
    ASSERT_EQ(pool->Commit(), S_OK);
    SamplePtr stamp, picture;
    ASSERT_EQ(pool->GetBuffer(&stamp), S_OK);
    ASSERT_EQ(pool->GetBuffer(&picture), S_OK);
    picture->SetActualDataLength(100);

    auto recorder = std::make_shared<Stamper>();
    Detector detector;
    detector.SetRecorder(recorder);
    std::vector<uint32_t> cuts;
    detector.OnContentScene = [&](uint32_t frame) { cuts.push_back(frame); };
    for (int i = 0; i < 12; ++i) {
        stamp->SetMediaTime(i + 2, i + 3);  // two frames ahead
        ASSERT_EQ(recorder->Transform(*stamp), S_OK);
        std::fill_n(picture->GetPointer(), 100, uint8_t(i % 6 == 5 ? 0xF0 : 0x10));
        if (i < 6)
            picture->SetMediaTime(i, i + 1);
        else
            picture->ClearMediaTime();
        ASSERT_EQ(detector.Transform(*picture), S_OK);
    }
    EXPECT_EQ(cuts, (std::vector<uint32_t>{5, 13}));
    stamp.reset();
    picture.reset();
    pool->Decommit();
}

}  // namespace
}  // namespace ts
