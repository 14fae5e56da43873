#include "filters/dv_dvheader.h"

#include "filters/dv_scenedetect.h"
#include "platform/avisplitter.h"
#include "platform/baserenderer.h"
#include "platform/filesource.h"
#include "platform/filtergraph.h"
#include "platform/formatblocks.h"
#include "support/avibuilder.h"
#include "support/dvframebuilder.h"
#include "support/dvsamples.h"
#include "support/printers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

namespace ts {
namespace {

using test::DvDateTime;
using test::DvFrame;
using test::DvFrameSpec;
using test::DvStreamBuilder;

constexpr double OneHour = 1.0 / 24;
constexpr double OneSecond = 1.0 / 86400;

// The offset of the first byte where the frames differ, -1 when they are equal, so that a
// failure names the place instead of printing 144000 bytes.
long firstDifference(const DvFrame& a, const DvFrame& b)
{
    if (a.size() != b.size())
        return long(std::min(a.size(), b.size()));
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return long(i);
    return -1;
}

DvFrame frameAt(const DvSystem& system, std::optional<DvDateTime> date,
                uint8_t display = test::DisplaySelect4x3)
{
    DvFrameSpec spec;
    spec.system = &system;
    spec.recDate = date;
    spec.timecode = test::DvTimecode{0, 1, 2, 3};
    spec.displaySelect = display;
    return test::buildDvFrame(spec);
}

// A filter with no detector and no restore: only the edits a test switches on.
struct Header : Tdv_DVheader {
    explicit Header(std::shared_ptr<const Tdv_sceneDetect> detector = nullptr) : Tdv_DVheader(std::move(detector))
    {
        RestoreHeaders = false;
    }
    using Tdv_DVheader::CheckInputType;
};

TEST(DvHeader, TimeShiftRewritesEveryDatePackOrNothing)
{
    const DvDateTime newYearsEve{2004, 12, 31, 23, 30, 0};
    const DvDateTime lastYear{2069, 12, 31, 23, 30, 0};
    struct Case {
        const char* name;
        const DvSystem* system;
        std::optional<DvDateTime> recorded;
        double shift;
        std::optional<DvDateTime> expected;  // none: the frame stays as it was
        bool fits;                           // false: ProcessFrame refuses the frame
    } cases[] = {
        {"+1 h across the year", &DvPal, newYearsEve, OneHour, DvDateTime{2005, 1, 1, 0, 30, 0}, true},
        {"+1 h, 525/60", &DvNtsc, newYearsEve, OneHour, DvDateTime{2005, 1, 1, 0, 30, 0}, true},
        {"-1 day into February", &DvPal, DvDateTime{2004, 3, 1, 8, 0, 0}, -1.0, DvDateTime{2004, 2, 29, 8, 0, 0}, true},
        // The packs hold whole seconds: rounded to the millisecond, then cut.
        {"+0.9996 s", &DvPal, newYearsEve, 0.9996 * OneSecond, DvDateTime{2004, 12, 31, 23, 30, 1}, true},
        {"+0.9994 s", &DvPal, newYearsEve, 0.9994 * OneSecond, newYearsEve, true},
        {"no date pack", &DvPal, std::nullopt, OneHour, std::nullopt, true},
        // A two-digit year holds 1970..2069: anything else would read back in another century.
        {"to the last second of 2069", &DvPal, lastYear, 1799 * OneSecond, DvDateTime{2069, 12, 31, 23, 59, 59}, true},
        {"rounded into 2070", &DvPal, lastYear, 1799.9996 * OneSecond, std::nullopt, false},
        {"back before 1970", &DvNtsc, DvDateTime{1970, 1, 1, 0, 3, 0}, -OneHour, std::nullopt, false},
        {"a century on", &DvPal, newYearsEve, 877000 * OneHour, std::nullopt, false},
        {"beyond year 9999", &DvPal, newYearsEve, 3.0e6, std::nullopt, false},
        {"before year 1", &DvNtsc, newYearsEve, -800000.0, std::nullopt, false},
        {"2147483647 hours", &DvPal, newYearsEve, 2147483647 * OneHour, std::nullopt, false},
    };
    for (const Case& c : cases) {
        const DvFrame source = frameAt(*c.system, c.recorded);
        DvFrame frame = source;
        Header header;
        header.SetTimeShift(c.shift);
        QString error;
        EXPECT_EQ(header.ProcessFrame(frame, &error), c.fits) << c.name;
        EXPECT_EQ(error.isEmpty(), c.fits) << c.name << ": " << error.toStdString();
        const DvFrame expected = c.expected ? frameAt(*c.system, c.expected) : source;
        EXPECT_EQ(firstDifference(frame, expected), -1) << c.name;
    }
}

TEST(DvHeader, RefusalNamesTheFrameAndItsDatecode)
{
    Header header;
    header.SetTimeShift(-OneHour);
    DvFrame frame = frameAt(DvPal, DvDateTime{1970, 1, 1, 0, 3, 0});
    QString error;
    ASSERT_FALSE(header.ProcessFrame(frame, &error));
    EXPECT_EQ(error.toStdString(), "Frame 0: the datecode 1970-01-01 00:03:00 moved by -1 hours would be "
                                   "1969-12-31 23:03:00, outside the years 1970 to 2069 that a DV datecode "
                                   "can hold.");
}

// A shift moves the datecodes a frame has; the empty subcode slots of a damaged frame (its
// later sequences lost, read back as 0xFF) stay empty instead of gaining date packs.
TEST(DvHeader, TimeShiftLeavesEmptySubcodeSlotsEmpty)
{
    const auto damage = [](DvFrame frame) {
        for (int s = 6; s < 12; ++s)
            for (int block = 1; block <= 2; ++block) {  // the two subcode blocks, past their ids
                uint8_t* at = frame.data() + s * DifSequenceSize + block * DifBlockSize + 3;
                std::fill(at, at + DifBlockSize - 3, uint8_t(0xFF));
            }
        return frame;
    };
    DvFrame frame = damage(frameAt(DvPal, DvDateTime{2004, 12, 31, 23, 30, 0}));
    Header header;
    header.SetTimeShift(OneHour);
    ASSERT_TRUE(header.ProcessFrame(frame));
    EXPECT_EQ(firstDifference(frame, damage(frameAt(DvPal, DvDateTime{2005, 1, 1, 0, 30, 0}))), -1);
}

TEST(DvHeader, AspectChangesOnlyTheDisplayMode)
{
    struct Case {
        uint8_t from;
        bool wide;
        uint8_t expected;
    } cases[] = {
        {test::DisplaySelect16x9, false, test::DisplaySelect4x3},
        {test::DisplaySelect4x3, true, test::DisplaySelect16x9},
        {test::DisplaySelect16x9, true, test::DisplaySelect16x9},
    };
    for (const Case& c : cases) {
        for (const DvSystem* system : {&DvPal, &DvNtsc}) {
            DvFrame frame = frameAt(*system, DvDateTime{}, c.from);
            Header header;
            header.ChangeAspect = true;
            header.Wide = c.wide;
            header.ProcessFrame(frame);
            EXPECT_EQ(firstDifference(frame, frameAt(*system, DvDateTime{}, c.expected)), -1)
                << int(c.from) << " -> wide " << c.wide << ", " << system->sequences << " sequences";
        }
    }
}

TEST(DvHeader, OverwriteStampsConsecutiveFrameTimes)
{
    const DvDateTime start{2005, 1, 1, 10, 0, 0};
    TDateTime startValue = 0;
    ASSERT_TRUE(TryEncodeDateTime(DateParts{2005, 1, 1, 10, 0, 0, 0}, startValue));
    // 625/50: frames 0-24 at 10:00:00, 25 at 10:00:01. 525/60: frame 29 is at 0.967 s,
    // frame 30 at 1.001 s. Undated frames get the packs in their free subcode places.
    struct Case {
        const DvSystem* system;
        bool dated;
        int frames;
    } cases[] = {{&DvPal, true, 26}, {&DvNtsc, true, 31}, {&DvPal, false, 26}};
    for (const Case& c : cases) {
        DvStreamBuilder source(*c.system), expected(*c.system);
        if (c.dated)
            source.recording(DvDateTime{1999, 6, 5, 4, 3, 2}, c.frames);
        else
            source.undated(c.frames);
        if (!c.dated)
            expected.format().datecodePlace = test::DatecodePlace::Subcode;
        expected.recording(start, c.frames);

        Header header;
        header.Overwrite = true;
        header.SetNextDatecode(startValue);
        for (int i = 0; i < c.frames; ++i) {
            DvFrame frame = source.build(i);
            header.ProcessFrame(frame);
            ASSERT_EQ(firstDifference(frame, expected.build(i)), -1)
                << c.system->sequences << " sequences, dated " << c.dated << ", frame " << i;
        }
    }
}

TEST(DvHeader, OverwriteDoesNotDriftOverAnHour)
{
    // Adding 1/25 s ninety thousand times to a date-time loses about 8 ms, which would put
    // frames at a second's boundary into the second before.
    TDateTime start = 0;
    ASSERT_TRUE(TryEncodeDateTime(DateParts{2005, 1, 1, 10, 0, 0, 0}, start));
    Header header;
    header.Overwrite = true;
    header.SetNextDatecode(start);
    DvFrame frame(144000, 0xFF);
    for (int i = 0; i < 90000; ++i)
        header.ProcessFrame(frame);
    const DateParts p = DecodeDateTime(header.NextDatecode());
    EXPECT_EQ(std::tuple(p.hour, p.minute, p.second, p.millisecond), std::tuple(11, 0, 0, 0));
}

// The header area (DIF blocks 0 to 5) of sequence s.
DvFrame headerArea(const DvFrame& frame, int s)
{
    const auto at = frame.begin() + std::ptrdiff_t(s) * DifSequenceSize;
    return DvFrame(at, at + DifHeaderAreaSize);
}

TEST(DvHeader, RestoreHeadersPutsTheSourceMetadataBack)
{
    const DvDateTime recorded{2010, 2, 16, 21, 36, 28};
    struct Case {
        const DvSystem* source;
        const DvSystem* target;
    } cases[] = {{&DvPal, &DvNtsc}, {&DvNtsc, &DvPal}, {&DvPal, &DvPal}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.source->sequences) + " -> " + std::to_string(c.target->sequences));
        // The source as the camcorder wrote it; the target as an encoder writes it, with
        // no recording metadata.
        const DvFrame source = frameAt(*c.source, recorded, test::DisplaySelect16x9);
        DvFrameSpec bare;
        bare.system = c.target;
        bare.audio.reset();
        bare.videoPacks = false;
        const DvFrame target = test::buildDvFrame(bare);

        auto detector = std::make_shared<Tdv_sceneDetect>();
        detector->ProcessFrame(source);
        Tdv_DVheader header(detector);
        DvFrame frame = target;
        header.ProcessFrame(frame);

        for (int s = 0; s < c.target->sequences; ++s) {
            const bool kept = s < c.source->sequences;
            DvFrame expected = headerArea(source, kept ? s : 0);
            expected[3] = c.target->ntsc ? 0x3F : 0xBF;  // the DSF bit of the target
            // Block IDs carry the sequence number: a copy of sequence 0 keeps its own.
            for (int b = 0; b < 6; ++b)
                for (int i = 0; i < 3; ++i)
                    expected[std::size_t(b * DifBlockSize + i)] = target[std::size_t(s * DifSequenceSize + b * DifBlockSize + i)];
            // The VAUX source packs of the other system get the target's field rate.
            if (c.source != c.target)
                for (int b = 3; b < 6; ++b)
                    for (int p = 0; p < 15; ++p) {
                        uint8_t* pack = expected.data() + b * DifBlockSize + 3 + p * 5;
                        if (pack[0] == 0x60)
                            pack[3] = uint8_t(c.target->ntsc ? pack[3] & ~0x20 : pack[3] | 0x20);
                    }
            EXPECT_EQ(headerArea(frame, s), expected) << "sequence " << s;
            // Everything after the header area is the target's own.
            const auto rest = std::ptrdiff_t(s * DifSequenceSize + DifHeaderAreaSize);
            EXPECT_TRUE(std::equal(frame.begin() + rest, frame.begin() + rest + DifSequenceSize - DifHeaderAreaSize,
                                   target.begin() + rest))
                << "sequence " << s;
        }
        // The target now reads as the source: date, aspect, timecode.
        Tdv_sceneDetect reader;
        reader.ProcessFrame(frame);
        EXPECT_TRUE(reader.Current().DateValid);
        EXPECT_EQ(reader.Current().RecordedAt, detector->Current().RecordedAt);
        EXPECT_TRUE(reader.Current().Wide);
        EXPECT_EQ(reader.Current().NTSC, c.target->ntsc);
    }
}

// Frames reach the filter later than the detector upstream sees them (a decoder with
// threads gives its pictures several frames late): each gets the headers of the source frame
// of its own media time, or the last ones when that frame is no longer kept.
TEST(DvHeader, RestoreTakesTheHeadersOfTheFramesOwnMediaTime)
{
    auto detector = std::make_shared<Tdv_sceneDetect>();
    for (int second = 0; second < 6; ++second)
        detector->ProcessFrame(frameAt(DvPal, DvDateTime{2004, 7, 14, 10, 2, second}), second);
    Tdv_DVheader header(detector);
    DvFrameSpec bare;
    bare.videoPacks = false;
    const DvFrame target = test::buildDvFrame(bare);
    for (const auto& [media, second] : {std::pair{2, 2}, {0, 0}, {5, 5}, {-1, 5}, {Tdv_sceneDetect::KeptFrames + 2, 5}}) {
        DvFrame frame = target;
        header.ProcessFrame(frame, nullptr, media);
        Tdv_sceneDetect reader;
        reader.ProcessFrame(frame);
        TDateTime expected = 0;
        ASSERT_TRUE(TryEncodeDateTime(DateParts{2004, 7, 14, 10, 2, second, 0}, expected));
        EXPECT_EQ(reader.Current().RecordedAt, expected) << "media time " << media;
    }
}

TEST(DvHeader, EditsApplyInOrderRestoreFirst)
{
    // Restored, then shifted: the source's date plus the shift, in a frame that had another.
    auto detector = std::make_shared<Tdv_sceneDetect>();
    detector->ProcessFrame(frameAt(DvPal, DvDateTime{2004, 12, 31, 23, 30, 0}));
    Tdv_DVheader header(detector);
    header.SetTimeShift(OneHour);
    DvFrame frame = frameAt(DvPal, DvDateTime{2020, 5, 5, 5, 5, 5});
    header.ProcessFrame(frame);
    EXPECT_EQ(firstDifference(frame, frameAt(DvPal, DvDateTime{2005, 1, 1, 0, 30, 0})), -1);

    // Shifted, then overwritten: the overwrite wins.
    TDateTime at = 0;
    ASSERT_TRUE(TryEncodeDateTime(DateParts{2001, 2, 3, 4, 5, 6, 0}, at));
    header.Overwrite = true;
    header.SetNextDatecode(at);
    header.ProcessFrame(frame);
    EXPECT_EQ(firstDifference(frame, frameAt(DvPal, DvDateTime{2001, 2, 3, 4, 5, 6})), -1);
}

TEST(DvHeader, RestoreWithoutSnapshotsChangesNothing)
{
    // A detector that has seen no DV frame (or none at all) has no headers to give.
    auto detector = std::make_shared<Tdv_sceneDetect>();
    detector->ProcessFrame(std::vector<uint8_t>(100000, 0x11));
    for (auto from : {detector, std::shared_ptr<Tdv_sceneDetect>()}) {
        Tdv_DVheader header(from);
        ASSERT_TRUE(header.RestoreHeaders);  // on from creation
        const DvFrame source = frameAt(DvPal, DvDateTime{});
        DvFrame frame = source;
        header.ProcessFrame(frame);
        EXPECT_EQ(firstDifference(frame, source), -1);
    }
}

TEST(DvHeader, SamplesOfOtherSizesPassUntouched)
{
    auto detector = std::make_shared<Tdv_sceneDetect>();
    detector->ProcessFrame(frameAt(DvPal, DvDateTime{}));
    Tdv_DVheader header(detector);
    header.SetTimeShift(OneHour);
    header.ChangeAspect = true;
    header.Wide = true;
    header.Overwrite = true;
    header.SetNextDatecode(38000);
    for (std::size_t size : {std::size_t(0), std::size_t(100000), std::size_t(143999), std::size_t(144001)}) {
        // Filled with a PAL frame's bytes, so that only the size tells it apart.
        DvFrame bytes = frameAt(DvPal, DvDateTime{});
        bytes.resize(size, 0xFF);
        const DvFrame before = bytes;
        header.ProcessFrame(bytes);
        EXPECT_EQ(firstDifference(bytes, before), -1) << size << " bytes";
    }
    EXPECT_EQ(header.NextDatecode(), 38000);  // no frame was stamped
}

TEST(DvHeader, AcceptsWhatTheSceneDetectorAccepts)
{
    Header header;
    MediaType interleaved = MakeDvInterleavedType(DvInfo{}, 144000);
    MediaType dvVideo = MakeDvVideoType(DvPal);
    MediaType rgb = dvVideo;
    rgb.subtype = Subtype::Rgb24;
    EXPECT_EQ(header.CheckInputType(interleaved), S_OK);
    EXPECT_EQ(header.CheckInputType(dvVideo), S_OK);
    EXPECT_EQ(header.CheckInputType(rgb), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(header.CheckInputType(MakeAudioType(MakePcmFormat(48000, 2, 16))), VFW_E_TYPE_NOT_ACCEPTED);
}

// --- In a graph -----------------------------------------------------------------------------

// Keeps a copy of every frame it renders, as a file writer would store them.
class FrameKeeper : public BaseRenderer {
public:
    FrameKeeper() : BaseRenderer(QStringLiteral("Frame keeper")) {}

    std::vector<DvFrame> Frames() const
    {
        std::lock_guard lock(mutex_);
        return frames_;
    }

protected:
    HResult CheckMediaType(const MediaType&) override { return S_OK; }
    HResult DoRenderSample(MediaSample& sample) override
    {
        std::lock_guard lock(mutex_);
        frames_.emplace_back(sample.GetPointer(), sample.GetPointer() + sample.GetActualDataLength());
        return S_OK;
    }

private:
    mutable std::mutex mutex_;
    std::vector<DvFrame> frames_;
};

// FileSource -> AviSplitter -> scene detector -> header filter -> frame keeper, as the header
// rewriting commands wire it (with a renderer in place of the AVI writer).
struct RewriteGraph {
    std::shared_ptr<Tdv_sceneDetect> detector = std::make_shared<Tdv_sceneDetect>();
    std::shared_ptr<Tdv_DVheader> header = std::make_shared<Tdv_DVheader>(detector);

    // The frames that reached the end, or none when the graph could not be built or run.
    std::optional<std::vector<DvFrame>> run(const QString& path)
    {
        FilterGraph graph;
        auto source = std::make_shared<FileSource>();
        auto splitter = std::make_shared<AviSplitter>();
        auto keeper = std::make_shared<FrameKeeper>();
        if (Failed(source->Load(path)))
            return std::nullopt;
        graph.AddFilter(source, QStringLiteral("source"));
        graph.AddFilter(splitter, QStringLiteral("avisplitter"));
        graph.AddFilter(detector, QStringLiteral("dv_SceneDetect"));
        graph.AddFilter(header, QStringLiteral("dv_DVHeader"));
        graph.AddFilter(keeper, QStringLiteral("keeper"));
        if (Failed(graph.ConnectDirect(source->Output(), splitter->Input())))
            return std::nullopt;
        bool connected = false;
        for (int i = 0; i < splitter->StreamCount() && !connected; ++i)
            connected = Succeeded(graph.ConnectDirect(splitter->StreamPin(i), detector->Input()));
        if (!connected || Failed(graph.ConnectDirect(detector->Output(), header->Input())) ||
            Failed(graph.ConnectDirect(header->Output(), keeper->Input())))
            return std::nullopt;
        if (Failed(graph.Run()) || !graph.waitForCompletion(60000) || Failed(graph.StreamError()))
            return std::nullopt;
        graph.Stop();
        graph.ClearGraph();
        return keeper->Frames();
    }
};

void expectFrames(const std::vector<DvFrame>& got, const DvStreamBuilder& expected, const std::string& name)
{
    ASSERT_EQ(int(got.size()), expected.size()) << name;
    for (int i = 0; i < expected.size(); ++i)
        ASSERT_EQ(firstDifference(got[std::size_t(i)], expected.build(i)), -1) << name << ", frame " << i;
}

TEST(DvHeaderGraph, RewritesBuilderFilesOfBothTypes)
{
    TDateTime ten = 0;
    ASSERT_TRUE(TryEncodeDateTime(DateParts{2005, 1, 1, 10, 0, 0, 0}, ten));
    const DvDateTime beforeMidnight{2004, 12, 31, 23, 59, 58};
    const DvDateTime afterMidnight{2005, 1, 1, 0, 59, 58};

    struct Case {
        const char* name;
        test::DvAviType type;
        const DvSystem* system;
        uint8_t sourceDisplay, expectedDisplay;
        DvDateTime sourceStart, expectedStart;
        std::function<void(Tdv_DVheader&)> setup;
    } cases[] = {
        // The source's own headers put back over themselves: nothing changes (and the
        // snapshot is of the very frame the header filter gets).
        {"restore only", test::DvAviType::Type2, &DvPal, 2, 2, beforeMidnight, beforeMidnight,
         [](Tdv_DVheader&) {}},
        // +1 hour: the first frames move across midnight into the new year, the last ones
        // (from 00:00:00) move to 01:00:00.
        {"time shift, type 2", test::DvAviType::Type2, &DvPal, 0, 0, beforeMidnight, afterMidnight,
         [](Tdv_DVheader& h) {
             h.RestoreHeaders = false;
             h.SetTimeShift(OneHour);
         }},
        {"time shift, type 1 525/60", test::DvAviType::Type1, &DvNtsc, 0, 0, beforeMidnight, afterMidnight,
         [](Tdv_DVheader& h) {
             h.RestoreHeaders = false;
             h.SetTimeShift(OneHour);
         }},
        {"aspect 4:3", test::DvAviType::Type1, &DvPal, 2, 0, beforeMidnight, beforeMidnight,
         [](Tdv_DVheader& h) {
             h.RestoreHeaders = false;
             h.ChangeAspect = true;
             h.Wide = false;
         }},
        {"aspect 16:9", test::DvAviType::Type2, &DvNtsc, 0, 2, beforeMidnight, beforeMidnight,
         [](Tdv_DVheader& h) {
             h.RestoreHeaders = false;
             h.ChangeAspect = true;
             h.Wide = true;
         }},
        {"overwrite", test::DvAviType::Type2, &DvPal, 0, 0, beforeMidnight, DvDateTime{2005, 1, 1, 10, 0, 0},
         [ten](Tdv_DVheader& h) {
             h.RestoreHeaders = false;
             h.Overwrite = true;
             h.SetNextDatecode(ten);
         }},
    };
    for (const Case& c : cases) {
        const int frames = 75;  // three seconds of 625/50
        DvStreamBuilder source(*c.system), expected(*c.system);
        source.format().displaySelect = c.sourceDisplay;
        source.recording(c.sourceStart, frames);
        expected.format().displaySelect = c.expectedDisplay;
        expected.recording(c.expectedStart, frames);
        const test::TempFile file = test::makeDvAvi(c.type, source);

        RewriteGraph graph;
        c.setup(*graph.header);
        const auto got = graph.run(file.path());
        ASSERT_TRUE(got) << c.name;
        expectFrames(*got, expected, c.name);
    }
}

// Every recording date and time pack of the frame: subcode, VAUX and AAUX, by offset.
std::vector<std::pair<int, uint8_t>> datePacks(const DvFrame& frame, int sequences)
{
    std::vector<std::pair<int, uint8_t>> packs;
    auto take = [&](int at, std::initializer_list<uint8_t> ids) {
        for (uint8_t id : ids)
            if (frame[std::size_t(at)] == id)
                packs.emplace_back(at, id);
    };
    for (int s = 0; s < sequences; ++s) {
        for (int i = 0; i < 12; ++i)
            take(test::dvSubcodePackOffset(s, i), {0x62, 0x63});
        for (int i = 0; i < 45; ++i)
            take(test::dvVauxPackOffset(s, i), {0x62, 0x63});
        for (int k = 0; k < 9; ++k)
            take(test::dvAudioBlockOffset(s, k) + 3, {0x52, 0x53});
    }
    return packs;
}

TEST(DvHeaderGraph, CamcorderSamplesGetEveryDateCopyShifted)
{
    TS_REQUIRE_SAMPLE(test::SampleSonyFrames);
    TS_REQUIRE_SAMPLE(test::SampleSonyPerfect);
    // Recorded 2024-07-08 19:55:58, with the date in subcode, VAUX and AAUX packs.
    std::vector<DvFrame> frames = test::loadSampleFrames(test::SampleSonyFrames);
    for (DvFrame& f : test::loadSampleFrames(test::SampleSonyPerfect))
        frames.push_back(std::move(f));
    ASSERT_EQ(frames.size(), 6u);
    const DvDateTime shifted{2024, 7, 9, 20, 55, 58};
    const test::TempFile file = test::makeDvAvi(test::DvAviType::Type1, frames);

    RewriteGraph graph;
    graph.header->RestoreHeaders = false;
    graph.header->SetTimeShift(1.0 + OneHour);
    graph.header->ChangeAspect = true;
    graph.header->Wide = true;
    const auto got = graph.run(file.path());
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), frames.size());

    for (std::size_t f = 0; f < frames.size(); ++f) {
        DvFrame expected = frames[f];
        const auto packs = datePacks(expected, 10);
        int aaux = 0;
        for (auto [at, id] : packs) {
            const test::DvPack pack = id == 0x62 || id == 0x52 ? test::dvDatePack(shifted, id) : test::dvTimePack(shifted, id);
            std::copy(pack.begin(), pack.end(), expected.begin() + at);
            aaux += id == 0x52 || id == 0x53;
        }
        EXPECT_EQ(aaux, 20) << "frame " << f;  // a date and a time in every sequence
        for (int s = 0; s < 10; ++s)
            for (int i = 0; i < 45; ++i) {
                const int at = test::dvVauxPackOffset(s, i);
                if (expected[std::size_t(at)] == 0x61)
                    expected[std::size_t(at + 2)] = uint8_t((expected[std::size_t(at + 2)] & ~0x07) | 2);
            }
        EXPECT_EQ(firstDifference((*got)[f], expected), -1) << "frame " << f;
    }
}

}  // namespace
}  // namespace ts
