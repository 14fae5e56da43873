#include "filters/inlaytext.h"

#include "base/datetime.h"
#include "support/printers.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace ts {
namespace {

constexpr double FrameDays = 0.04 / SecondsPerDay;  // one PAL frame

double dateOf(int year, int month, int day, int hour, int minute, int second)
{
    TDateTime value = 0;
    EXPECT_TRUE(TryEncodeDateTime({year, month, day, hour, minute, second, 0}, value));
    return value;
}

// Whether the text shows on each frame; a frame without a date is nullopt.
std::vector<bool> shownFrames(TInlayDisplayTiming& timing, const std::vector<std::optional<double>>& dates)
{
    std::vector<bool> shown;
    for (const auto& date : dates)
        shown.push_back(timing.NextFrame(date.has_value(), date.value_or(0)));
    return shown;
}

// `frames` dates one PAL frame apart from `start`.
void appendRun(std::vector<std::optional<double>>& dates, double start, int frames)
{
    for (int i = 0; i < frames; ++i)
        dates.push_back(start + i * FrameDays);
}

// Runs of frames [first, end) in which the text shows.
std::vector<std::pair<int, int>> shownRuns(const std::vector<bool>& shown)
{
    std::vector<std::pair<int, int>> runs;
    for (int i = 0; i < int(shown.size()); ++i) {
        if (!shown[std::size_t(i)])
            continue;
        if (!runs.empty() && runs.back().second == i)
            ++runs.back().second;
        else
            runs.emplace_back(i, i + 1);
    }
    return runs;
}

using Runs = std::vector<std::pair<int, int>>;

TEST(InlayDisplayTiming, ShowsForTheDisplayFramesAfterEachTrigger)
{
    const double t0 = dateOf(2005, 1, 12, 14, 3, 7);
    struct Case {
        const char* name;
        uint8_t mode;
        std::vector<std::optional<double>> dates;
        Runs expected;
    };
    std::vector<Case> cases;

    {  // Once: the first 123 frames of the run (the countdown starts at 125 - 1).
        Case c{"once", TInlayDisplayTiming::Once, {}, {{0, 123}}};
        appendRun(c.dates, t0, 300);
        cases.push_back(c);
    }
    {  // New scene: the first frame triggers (the last date is 0), then a jump of 10 s does;
       // a time that runs on frame by frame never restarts it.
        Case c{"new scene", TInlayDisplayTiming::OnEachNewScene, {}, {{0, 125}, {200, 325}}};
        appendRun(c.dates, t0, 200);
        appendRun(c.dates, t0 + 199 * FrameDays + 10 / SecondsPerDay, 200);
        cases.push_back(c);
    }
    {  // New scene: the time going back triggers too; a frame without a date clears the last
       // date, so the next dated frame triggers.
        Case c{"back and undated", TInlayDisplayTiming::OnEachNewScene, {}, {{0, 125}, {150, 275}, {301, 426}}};
        appendRun(c.dates, t0, 150);
        appendRun(c.dates, t0 - 60 / SecondsPerDay, 150);
        c.dates.push_back(std::nullopt);
        appendRun(c.dates, t0 - 60 / SecondsPerDay + 150 * FrameDays, 149);
        cases.push_back(c);
    }
    {  // New day: shown again from the first frame after midnight.
        Case c{"new day", TInlayDisplayTiming::OnEachNewDay, {}, {{0, 125}, {250, 375}}};
        appendRun(c.dates, dateOf(2005, 1, 12, 23, 59, 50), 250);  // 10 s: midnight at frame 250
        appendRun(c.dates, dateOf(2005, 1, 13, 0, 0, 0), 200);
        cases.push_back(c);
    }
    {  // Permanently: every frame, with or without a date.
        Case c{"permanently", TInlayDisplayTiming::Permanently, {}, {{0, 101}}};
        appendRun(c.dates, t0, 50);
        c.dates.push_back(std::nullopt);
        appendRun(c.dates, t0 + 3, 50);
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        TInlayDisplayTiming timing;
        timing.SetDisplayMode(c.mode);
        timing.StartStreaming(400000);
        EXPECT_EQ(shownRuns(shownFrames(timing, c.dates)), c.expected) << c.name;
    }
}

// In "on each new scene" mode a step of exactly 2 s is no new scene at any time of day: every
// second of a day starts such a step (dates in whole seconds, as datecodes are).
TEST(InlayDisplayTiming, TwoSecondStepsNeverShowTheTextAgain)
{
    const double midnight = dateOf(2024, 7, 8, 0, 0, 0);
    for (int start = 0; start < 2; ++start) {
        std::vector<std::optional<double>> dates;
        for (int second = start; second < 86400 + 2; second += 2)
            dates.push_back(midnight + second / SecondsPerDay);
        TInlayDisplayTiming timing;
        timing.SetDisplayMode(TInlayDisplayTiming::OnEachNewScene);
        timing.StartStreaming(400000);
        EXPECT_EQ(shownRuns(shownFrames(timing, dates)), (Runs{{0, 125}})) << "from second " << start;
    }
}

TEST(InlayDisplayTiming, ChangingModeOrDurationShowsTheTextAgain)
{
    const double t0 = dateOf(2005, 1, 12, 14, 3, 7);
    std::vector<std::optional<double>> dates;
    appendRun(dates, t0, 200);
    TInlayDisplayTiming timing;
    timing.SetDisplayMode(TInlayDisplayTiming::Once);
    timing.StartStreaming(400000);
    EXPECT_EQ(shownRuns(shownFrames(timing, dates)), (Runs{{0, 123}}));
    timing.SetDisplayMode(TInlayDisplayTiming::Once);
    EXPECT_EQ(shownRuns(shownFrames(timing, dates)), (Runs{{0, 123}}));
    timing.SetDisplaySeconds(2);  // 50 frames, countdown 49
    EXPECT_EQ(shownRuns(shownFrames(timing, dates)), (Runs{{0, 48}}));
}

TEST(InlayDisplayTiming, DurationBecomesFramesOnceTheFrameTimeIsKnown)
{
    struct Case {
        int seconds;
        int64_t frameTime;
        int32_t frames;
    } cases[] = {
        {5, 400000, 125},     {5, 333667, 150},   {10, 400000, 250}, {0, 400000, 0},
        {-3, 400000, 0},      {5, 0, 125},  // no frame time: the frames stay
        {300, 400000, 7500},  // beyond 214 s the product must not wrap around
        {2'000'000'000, 1, 2147483647},
    };
    for (const Case& c : cases) {
        TInlayDisplayTiming timing;
        timing.StartStreaming(c.frameTime);
        timing.SetDisplaySeconds(c.seconds);
        EXPECT_EQ(timing.DisplayFrames(), c.frames) << c.seconds << " s at " << c.frameTime;
    }

    // A duration chosen before any video streamed applies from the next start of streaming,
    // and follows the frame rate of each new input.
    TInlayDisplayTiming timing;
    timing.SetDisplaySeconds(10);
    EXPECT_EQ(timing.DisplayFrames(), 125);
    timing.StartStreaming(400000);
    EXPECT_EQ(timing.DisplayFrames(), 250);
    timing.StartStreaming(333667);
    EXPECT_EQ(timing.DisplayFrames(), 300);
}

TEST(InlayText, ComposeLinesFromTheTemplates)
{
    TInlaySettings settings;
    settings.InlayLine1Template = QStringLiteral("Rec %d1 / %T");
    settings.InlayLine2Template = QStringLiteral("%D2%d2");
    settings.InlayDateFormat1 = QStringLiteral("yyyy-mm-dd");
    settings.InlayDateFormat2 = QStringLiteral("hh.nn.ss");
    settings.CurrentDisplayShift = 1.0 / 24;
    const double at = dateOf(2004, 12, 31, 23, 30, 0);
    const TDVTimecode tc{0, 1, 2, 3};

    EXPECT_EQ(ComposeInlayLines(settings, true, at, true, tc),
              (TInlayLines{QStringLiteral("Rec 2005-01-01 / 0:01:02:03"), QStringLiteral("00.30.0000.30.00")}));
    // Without a date or a timecode their codes become empty.
    EXPECT_EQ(ComposeInlayLines(settings, false, 0, false, tc),
              (TInlayLines{QStringLiteral("Rec  / "), QString()}));
    // The datecode choice without a date: nothing to draw at all.
    EXPECT_EQ(ComposeInlayLines(TInlaySettings{}, false, 0, true, tc), TInlayLines{});
}

TInlayFileInfo sampleFile()
{
    TInlayFileInfo file;
    file.BaseName = QStringLiteral("holiday");
    file.Ext = QStringLiteral(".avi");
    file.Folder = QStringLiteral("/video/2005/");
    file.Codec = QStringLiteral("dvsd");
    file.ImageSizeText = QStringLiteral("720 x 576 (Pal");
    file.AspectText = QStringLiteral(" 16x9)");
    file.AudioText = QStringLiteral("48000Hz 16 bits  stereo");
    file.DurationText = QStringLiteral("0:01:02:03");
    file.Datecode = dateOf(2005, 1, 12, 14, 3, 7);
    file.TimecodeText = QStringLiteral("00.01.02.03");
    return file;
}

TEST(InlayText, ExpandPersonalTemplate)
{
    const TInlayFileInfo file = sampleFile();
    struct Case {
        QString pattern;
        int line;
        QString expected;
    } cases[] = {
        {"%F%E in %P", 1, "holiday.avi in /video/2005/"},
        {"%c %i %a %u", 2, "dvsd 720 x 576 (Pal 16x9) 48000Hz 16 bits  stereo 0:01:02:03"},
        {"datecode=%D, timecode=%T", 1, "datecode=%D1, timecode=%T"},
        {"datecode=%d, timecode=%t", 2, "datecode=%D2, timecode=%t"},
        // "%D1" typed by the user is "%D" followed by "1".
        {"%D1", 1, "%D11"},
        {"100% %% %Z %", 1, "100% %% %Z %"},
        {"%%F", 1, "%holiday"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandPersonalTemplate(c.pattern, c.line, &file), c.expected) << c.pattern.toStdString();

    // Without a file: unchanged.
    EXPECT_EQ(ExpandPersonalTemplate(QStringLiteral("%F %D"), 1, nullptr), "%F %D");

    // A file's own texts are not read as codes again: a name with "%A" in it stays as it is.
    TInlayFileInfo odd = file;
    odd.BaseName = QStringLiteral("50%Audio%U");
    EXPECT_EQ(ExpandPersonalTemplate(QStringLiteral("%F - %A"), 1, &odd), "50%Audio%U - 48000Hz 16 bits  stereo");
}

TEST(InlayText, TemplatesFollowTheChoiceAndTheCurrentFile)
{
    const TInlayFileInfo file = sampleFile();
    const QString perso1 = QStringLiteral("%F");
    const QString perso2 = QStringLiteral("%D %T");
    EXPECT_EQ(InlayTemplatesFor(0, perso1, perso2, &file), (TInlayLines{"%D1", "%D2"}));
    EXPECT_EQ(InlayTemplatesFor(1, perso1, perso2, &file), (TInlayLines{"", "%T"}));
    EXPECT_EQ(InlayTemplatesFor(2, perso1, perso2, &file), (TInlayLines{"holiday", "%D2 %T"}));
    EXPECT_EQ(InlayTemplatesFor(2, perso1, perso2, nullptr), (TInlayLines{"%F", "%D %T"}));
    EXPECT_FALSE(InlayTemplatesFor(3, perso1, perso2, &file).has_value());

    const TInlaySettings saved = CurrentInlaySettings();
    UpdateInlaySettings([&](TInlaySettings& s) { s.InlayFile = std::make_shared<TInlayFileInfo>(file); });
    const uint64_t before = InlaySettingsGeneration();
    RebuildInlayTemplates(2, perso1, perso2);
    EXPECT_GT(InlaySettingsGeneration(), before);
    TInlaySettings now = CurrentInlaySettings();
    EXPECT_EQ(now.InlayLine1Template, "holiday");
    EXPECT_EQ(now.InlayLine2Template, "%D2 %T");
    RebuildInlayTemplates(7, perso1, perso2);  // not a choice: the templates stay
    EXPECT_EQ(CurrentInlaySettings().InlayLine1Template, "holiday");
    RebuildInlayTemplates(1, perso1, perso2);
    now = CurrentInlaySettings();
    EXPECT_EQ(now.InlayLine1Template, "");
    EXPECT_EQ(now.InlayLine2Template, "%T");
    SetInlaySettings(saved);
}

TEST(InlayText, EditorPreview)
{
    const TInlayFileInfo file = sampleFile();
    const double now = dateOf(2024, 6, 1, 8, 0, 0);
    const QString f1 = QStringLiteral("yyyy-mm-dd");
    const QString f2 = QStringLiteral("hh.nn");
    const QString both = QStringLiteral("%D1\r\n%d2 %T");
    EXPECT_EQ(PreviewInlayText(both, f1, f2, &file, now), "2005-01-12\r\n14.03 00.01.02.03");

    TInlayFileInfo undated = file;
    undated.Datecode = 0;
    undated.TimecodeText = QStringLiteral("N/A");
    EXPECT_EQ(PreviewInlayText(both, f1, f2, &undated, now), "2024-06-01\r\n08.00 0:00:00:00");
    EXPECT_EQ(PreviewInlayText(both, f1, f2, nullptr, now), "2024-06-01\r\n08.00 0:00:00:00");
}

TEST(InlaySettings, FontHeightInPixels)
{
    struct Case {
        int size;
        int pixels;
    } cases[] = {{16, 21}, {-21, 28}, {-1, 1}, {72, 96}, {0, 0}, {100000, 1000}, {-2147483647 - 1, 1000}};
    for (const Case& c : cases) {
        TInlayFont font;
        font.Size = c.size;
        EXPECT_EQ(InlayFontPixelHeight(font), c.pixels) << c.size;
    }
}

}  // namespace
}  // namespace ts
