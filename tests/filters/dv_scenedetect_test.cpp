#include "filters/dv_scenedetect.h"

#include "base/datetime.h"
#include "support/dvframebuilder.h"
#include "support/printers.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace ts {
namespace {

using test::DvDateTime;
using test::DvFrame;
using test::DvStreamBuilder;

// Feeds frames to a detector and records what it reports.
struct Detection {
    Tdv_sceneDetect detector;
    std::vector<std::pair<uint32_t, uint32_t>> scenes;
    std::vector<double> sceneDates;
    std::vector<QString> lines;  // line 1 per frame as told to OnDisplay ("" when hidden)
    int ends = 0;

    Detection()
    {
        detector.OnScene = [this](const TDVFrameInfo& start, const TDVFrameInfo& current) {
            scenes.emplace_back(start.FrameNumber, current.FrameNumber);
            sceneDates.push_back(start.RecordedAt);
        };
        detector.OnEnd = [this] { ++ends; };
    }
    void feed(const DvFrame& frame) { detector.ProcessFrame(frame); }
    void feed(const DvStreamBuilder& stream)
    {
        for (int i = 0; i < stream.size(); ++i)
            feed(stream.build(i));
    }
    void stop() { detector.Stop(); }
};

std::vector<uint32_t> breaksOf(const Detection& run)
{
    std::vector<uint32_t> out;
    for (auto [start, end] : run.scenes)
        out.push_back(end);
    return out;
}

const DvDateTime t0{2005, 1, 12, 14, 3, 7};

TEST(SceneDetect, DatecodeJumps)
{
    struct Case {
        int jumpSeconds;
        bool breaks;
    } cases[] = {{6, true}, {5, false}, {-6, true}, {-5, false}, {3600, true}};
    for (const auto& c : cases) {
        // Two frames per date so that the second recording's first frame is compared with
        // the last frame of the first one.
        DvStreamBuilder stream;
        stream.recording(t0, 30);
        stream.recording(test::addSeconds(t0, 1 + c.jumpSeconds), 30);
        Detection run;
        run.feed(stream);
        run.stop();
        const std::vector<uint32_t> expected = c.breaks ? std::vector<uint32_t>{30, 60}
                                                        : std::vector<uint32_t>{60};
        EXPECT_EQ(breaksOf(run), expected) << "jump " << c.jumpSeconds;
    }
}

// A step of exactly 5 s is no break at any time of day. Every second of five days across the
// datecode's years is the start of such a step: the frames go +5 s, -4 s, +5 s... (-4 s is no
// break either), the date and time written into one frame by the program's pack writer.
TEST(SceneDetect, FiveSecondStepsNeverBreakAtAnyTimeOfDay)
{
    DvStreamBuilder stream;
    stream.recording(t0, 1);
    DvFrame frame = stream.build(0);
    const int sequences = DvSequenceCount(frame.size());
    const DvDateTime days[] = {{1995, 1, 1}, {2005, 1, 12}, {2024, 7, 8}, {2050, 6, 30}, {2069, 12, 30}};
    for (const DvDateTime& day : days) {
        TDateTime midnight = 0;
        ASSERT_TRUE(TryEncodeDate(day.year, day.month, day.day, midnight));
        Detection run;
        const auto feedAt = [&](int64_t second) {
            WriteRecDate(frame, sequences, RecDateFromDateTime(midnight + double(second) / SecondsPerDay));
            run.feed(frame);
        };
        for (int64_t second = 0; second < 86400; ++second) {
            feedAt(second);
            feedAt(second + 5);
        }
        EXPECT_TRUE(run.scenes.empty()) << day.year << ": first break at frame " << run.scenes.front().second;
    }
}

TEST(SceneDetect, DatecodeLostAndReturning)
{
    // Dated 0-99, undated 100-199, dated again from 200: a break where it is lost and one
    // where it returns, 100 frames after the scene start.
    DvStreamBuilder stream;
    stream.recording(t0, 100).undated(100).recording(50);
    Detection run;
    run.feed(stream);
    run.stop();
    EXPECT_EQ(breaksOf(run), (std::vector<uint32_t>{100, 200, 250}));
    EXPECT_EQ(run.ends, 1);

    // A short gap (12 frames at most from the scene start) stays in the scene that started
    // where the datecode was lost.
    DvStreamBuilder shortGap;
    shortGap.recording(t0, 20).undated(12).recording(20);
    Detection run2;
    run2.feed(shortGap);
    run2.stop();
    EXPECT_EQ(breaksOf(run2), (std::vector<uint32_t>{20, 52}));
}

TEST(SceneDetect, FormatChanges)
{
    // 48 kHz -> 32 kHz in the middle of a recording.
    DvStreamBuilder audio;
    audio.recording(t0, 40);
    audio.format().audio->sampleRate = 32000;
    audio.format().audio->bits = 12;
    audio.recording(40);
    Detection run;
    run.feed(audio);
    run.stop();
    EXPECT_EQ(breaksOf(run), (std::vector<uint32_t>{40, 80}));

    // Aspect change and date jump on the same frame: one break; a jump on the next frame
    // gives another one.
    DvStreamBuilder both;
    both.recording(t0, 40);
    both.format().displaySelect = test::DisplaySelect16x9;
    both.recording(test::addSeconds(t0, 100), 1);
    both.recording(test::addSeconds(t0, 200), 20);
    Detection run2;
    std::vector<bool> aspects;
    run2.detector.OnAspectChanged = [&](bool wide) { aspects.push_back(wide); };
    run2.feed(both);
    run2.stop();
    EXPECT_EQ(breaksOf(run2), (std::vector<uint32_t>{40, 41, 61}));
    EXPECT_EQ(aspects, std::vector<bool>{true});
}

TEST(SceneDetect, FormatBreakOnTheFrameWhereTheDatecodeIsLost)
{
    DvStreamBuilder stream;
    stream.recording(t0, 10);
    stream.format().displaySelect = test::DisplaySelect16x9;
    stream.undated(10);
    Detection run;
    run.feed(stream);
    run.stop();
    // Two breaks on frame 10: the second closes a scene of length 0.
    EXPECT_EQ(run.scenes, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 10}, {10, 10}, {10, 20}}));
}

TEST(SceneDetect, FramesOfOtherSizesChangeNothing)
{
    Detection run;
    DvStreamBuilder stream;
    stream.recording(t0, 3);
    run.feed(stream);
    const TDVFrameInfo before = run.detector.Current();
    const std::vector<uint8_t> odd(100000, 0xFF);
    run.detector.ProcessFrame(odd);
    EXPECT_EQ(run.detector.Current().FrameNumber, before.FrameNumber);
    EXPECT_EQ(run.detector.Current().RecordedAt, before.RecordedAt);
    EXPECT_TRUE(run.scenes.empty());
}

TEST(SceneDetect, DecodesEveryFieldOfTheCurrentRecord)
{
    test::DvFrameSpec spec;
    spec.system = &DvNtsc;
    spec.recDate = DvDateTime{2004, 12, 31, 23, 59, 59};
    spec.timecode = test::DvTimecode{1, 2, 3, 4};
    spec.displaySelect = test::DisplaySelect16x9;
    spec.audio->sampleRate = 32000;
    spec.audio->bits = 12;
    Detection run;
    run.feed(test::buildDvFrame(spec));
    const TDVFrameInfo& f = run.detector.Current();
    EXPECT_EQ(f.FrameNumber, 1u);
    ASSERT_TRUE(f.DateValid);
    const DateParts p = DecodeDateTime(f.RecordedAt);
    EXPECT_EQ(std::tuple(p.year, p.month, p.day, p.hour, p.minute, p.second),
              std::tuple(2004, 12, 31, 23, 59, 59));
    EXPECT_TRUE(f.TimecodeValid);
    EXPECT_EQ(f.Timecode, (TDVTimecode{1, 2, 3, 4}));
    EXPECT_TRUE(f.FormatKnown);
    EXPECT_TRUE(f.Wide);
    EXPECT_TRUE(f.NTSC);
    EXPECT_EQ(f.SampleRate, 32000);
    EXPECT_EQ(f.Quantization, 12);
    EXPECT_EQ(run.detector.Published().FrameNumber, 0u);

    // A blank frame keeps the last known values but loses date and timecode.
    spec.blank = true;
    run.feed(test::buildDvFrame(spec));
    EXPECT_FALSE(f.DateValid);
    EXPECT_EQ(f.RecordedAt, 0);
    EXPECT_FALSE(f.TimecodeValid);
    EXPECT_FALSE(f.FormatKnown);
    EXPECT_TRUE(f.Wide);
    EXPECT_EQ(f.SampleRate, 32000);
}

TEST(SceneDetect, StopReportsTheLastSceneAndResets)
{
    DvStreamBuilder stream;
    stream.recording(t0, 400).recording(test::addSeconds(t0, 3600), 600);
    Detection run;
    run.feed(stream);
    run.stop();
    EXPECT_EQ(run.scenes, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 400}, {400, 1000}}));
    EXPECT_EQ(run.detector.Current().FrameNumber, 0u);

    // The next run starts afresh: an undated first frame is no lost datecode.
    run.scenes.clear();
    DvStreamBuilder next;
    next.undated(5).recording(t0, 5);
    run.feed(next);
    run.stop();
    EXPECT_EQ(run.scenes, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 10}}));
}

// Line 1 of the display per frame, "" where the text is hidden.
std::vector<QString> displayedLines(Detection& run, const DvStreamBuilder& stream)
{
    std::vector<QString> shown;
    QString line;
    run.detector.SetDisplayCallback(
        [&](const TDVFrameInfo&, const QString& l1, const QString&) { line = l1; });
    for (int i = 0; i < stream.size(); ++i) {
        run.feed(stream.build(i));
        shown.push_back(line);
    }
    return shown;
}

TEST(SceneDetect, DisplayModes)
{
    DvStreamBuilder stream;
    stream.recording(t0, 200);

    Detection once;
    once.detector.SetDisplayMode(Tdv_sceneDetect::Once);  // 125 frames, countdown 124
    const auto shownOnce = displayedLines(once, stream);
    EXPECT_FALSE(shownOnce[0].isEmpty());
    EXPECT_FALSE(shownOnce[122].isEmpty());
    EXPECT_TRUE(shownOnce[123].isEmpty());
    EXPECT_TRUE(shownOnce[199].isEmpty());

    // On each new scene: an undated frame resets the last display date, so the next dated
    // frame shows the text again for 125 frames.
    DvStreamBuilder scenes;
    scenes.recording(t0, 130).undated(1).recording(test::addSeconds(t0, 10), 130);
    Detection each;
    each.detector.SetDisplayMode(Tdv_sceneDetect::OnEachNewScene);
    const auto shownEach = displayedLines(each, scenes);
    EXPECT_FALSE(shownEach[0].isEmpty());
    EXPECT_TRUE(shownEach[129].isEmpty());
    EXPECT_FALSE(shownEach[131].isEmpty());
    EXPECT_FALSE(shownEach[131 + 124].isEmpty());
    EXPECT_TRUE(shownEach[131 + 125].isEmpty());

    Detection permanent;
    const auto shownAlways = displayedLines(permanent, stream);
    EXPECT_FALSE(shownAlways[199].isEmpty());
}

TEST(SceneDetect, DisplayTextsFollowTheSharedSettings)
{
    const TInlaySettings saved = CurrentInlaySettings();
    TInlaySettings s = saved;
    s.InlayLine1Template = QStringLiteral("Rec %d1 | %T");
    s.InlayLine2Template = QStringLiteral("%D2");
    s.InlayDateFormat1 = QStringLiteral("yyyy-mm-dd");
    s.InlayDateFormat2 = QStringLiteral("hh:nn:ss");
    s.CurrentDisplayShift = 1.0 / 24;  // one hour
    SetInlaySettings(s);

    test::DvFrameSpec spec;
    spec.recDate = DvDateTime{2004, 12, 31, 23, 30, 0};
    spec.timecode = test::DvTimecode{0, 1, 2, 3};
    Detection run;
    QString l1, l2;
    run.detector.SetDisplayCallback([&](const TDVFrameInfo&, const QString& a, const QString& b) {
        l1 = a;
        l2 = b;
    });
    run.feed(test::buildDvFrame(spec));
    SetInlaySettings(saved);
    EXPECT_EQ(l1, "Rec 2005-01-01 | 0:01:02:03");
    EXPECT_EQ(l2, "00:30:00");
}

}  // namespace
}  // namespace ts
