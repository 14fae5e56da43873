/*
 * Tests the scene-level helpers: duration and position texts, thumbnail sizing, splitting a text
 * into title and subtitle, template expansion and collapse, and detail computation. A TSceneClass
 * built with a context derives its DurationText and ThumbnailSize right away, and a default
 * context (no video) leaves them empty. ComputeDetails reads the scene's first frame, and the
 * thumbnail frame when an offset is set, through a FakeDetailsSource. From them it fills the
 * datecode, timecode and thumbnail. CollapseTemplate is checked as the inverse of ExpandTemplate,
 * including values that contain the scene number's digits.
 */
#include "scenes/scenedetails.h"
#include "scenes/scenes.h"

#include "scenetestutil.h"
#include "support/printers.h"

#include <gtest/gtest.h>

namespace ts {
namespace {

using test::dateTime;
using test::FakeDetailsSource;
using test::palContext;

TEST(Scene, FormatDurationTable)
{
    struct Case {
        int64_t frames;
        double fps;
        int format;
        const char* expected;
    } cases[] = {
        {12, 25, DurationWords, "12en"},
        {37, 25, DurationWords, "1s 12fr"},
        {1500, 25, DurationWords, "1mn 00s 00fr"},
        {90000, 25, DurationWords, "1h 00mn 00s 00fr"},
        {0, 25, DurationWords, "0en"},
        {12, 25, DurationDotted, "00.12"},
        {37, 25, DurationDotted, "01.12"},
        {1500, 25, DurationDotted, "01:00.00"},
        {90000, 25, DurationDotted, "1:00:00.00"},
        {12, 25, DurationColon, "00:12"},
        {1537, 25, DurationColon, "01:01:12"},
        {90000, 25, DurationColon, "1:00:00:00"},
        {30, 30000.0 / 1001, DurationDotted, "01.00"},   // 0.03 frames left round to 0
        {6, 3.5, DurationDotted, "01.02"},                // 2.5 frames left: ties go to even
        {-37, 25, DurationDotted, "-01.12"},              // scenes of a damaged file
        {37, 0, DurationDotted, "??"},
        {37, -25, DurationWords, "??"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDuration(c.frames, c.fps, c.format), QString(c.expected))
            << c.frames << " frames at " << c.fps << " format " << c.format;
    EXPECT_EQ(FormatDuration(37, 25, 3), std::nullopt);
}

TEST(Scene, DurationTextFollowsTheContext)
{
    TSceneContext context = palContext();
    context.DurationFormat = DurationWords;
    EXPECT_EQ(TSceneClass(100, 137, context).DurationText, "1s 12fr");
    // An unknown format leaves DurationText empty rather than failing.
    context.DurationFormat = 7;  // unknown: the text is left alone
    EXPECT_EQ(TSceneClass(100, 137, context).DurationText, "");
    EXPECT_EQ(TSceneClass(100, 137, TSceneContext{}).DurationText, "");  // no current video
}

TEST(Scene, ThumbnailSizeFitsThePictureInto320By240)
{
    // The picture is scaled by the smaller of 320/width and 240/height: 720x576 uses 240/576 and
    // gives 300x240, and 720x480 uses 320/720 and gives 320x213.
    EXPECT_EQ(ThumbnailSizeFor(720, 576), QSize(300, 240));
    EXPECT_EQ(ThumbnailSizeFor(720, 480), QSize(320, 213));
    EXPECT_EQ(ThumbnailSizeFor(640, 480), QSize(320, 240));
    EXPECT_EQ(ThumbnailSizeFor(1920, 1080), QSize(320, 180));
    // A zero width or height does not divide: 0x0 gives the whole box and 0x576 gives width 0.
    EXPECT_EQ(ThumbnailSizeFor(0, 0), QSize(320, 240));
    EXPECT_EQ(ThumbnailSizeFor(0, 576), QSize(0, 240));

    const TSceneClass scene(0, 250, palContext());
    EXPECT_EQ(scene.ThumbnailSize, QSize(300, 240));
    EXPECT_TRUE(scene.Thumbnail.isNull());  // made when the details are computed
    EXPECT_TRUE(TSceneClass(0, 250, TSceneContext{}).ThumbnailSize.isEmpty());
}

// The title is the first line and the subtitle the second. CR LF, a lone CR and a lone LF each end
// a line, and a third line is dropped. In "a\n\rb" the LF and the CR are two breaks, so the second
// line is empty.
TEST(Scene, SplitTextTakesTwoLines)
{
    struct Case {
        const char* text;
        const char* title;
        const char* subtitle;
    } cases[] = {
        {"a\r\nb", "a", "b"}, {"a\rb", "a", "b"},      {"a\nb", "a", "b"},   {"a", "a", ""},
        {"", "", ""},         {"\r\nb", "", "b"},      {"a\r\nb\r\nc", "a", "b"},
        {"a\n\nb", "a", ""},  {"a\r\n", "a", ""},      {"a\n\rb", "a", ""},
    };
    for (const auto& c : cases) {
        const TSplitText split = SplitText(c.text);
        EXPECT_EQ(split.Title, c.title) << c.text;
        EXPECT_EQ(split.Subtitle, c.subtitle) << c.text;
    }
}

// Scene 1 of the PAL test video, 250 frames, recorded 12/01/2005 14:03:07.
TSceneClass firstScene(const TSceneContext& context)
{
    // 250 frames at 25 fps makes %u expand to "10.00".
    TSceneClass scene(0, 250, context);
    scene.Number = 1;
    scene.Datecode = dateTime(2005, 1, 12, 14, 3, 7);
    scene.TimecodeText = "00.01.02.03";
    return scene;
}

TEST(Scene, ExpandTemplateFillsEveryPlaceholder)
{
    const TSceneContext context = palContext();
    TSceneClass scene = firstScene(context);
    // %D expands to the datecode text with its leading space, hence the two spaces; expanding also
    // stores that text in the scene's DatecodeText.
    EXPECT_EQ(ExpandTemplate("Scene %N: %D", scene, context), "Scene 1:  12/01/2005 14:03:07");
    EXPECT_EQ(scene.DatecodeText, " 12/01/2005 14:03:07");
    // %p keeps the folder's trailing slash, %e keeps the dot, and %i joins the image size and the
    // aspect text.
    EXPECT_EQ(ExpandTemplate("%f|%p|%e|%t|%c|%i|%a|%u", scene, context),
              "tape1|/films/|.avi|00.01.02.03|dvsd|720x576 4:3|48000 Hz 16 bits stereo|10.00");

    scene.Datecode = 0;  // the frame had no datecode
    EXPECT_EQ(ExpandTemplate("%D", scene, context), "N/A");
    EXPECT_EQ(ExpandTemplate("%N %D", scene, TSceneContext{}), "%N %D");  // no current video
}

TEST(Scene, CollapseTemplateUndoesExpand)
{
    const TSceneContext context = palContext();
    const char* templates[] = {
        "Scene %N: %D",
        "Duration = %U",
        "%F%E in %P, %I, %A, %C at %T",
        "(%N) %D - %U",
        "no placeholder at all",
    };
    // Each template must come back unchanged, with placeholders in the uppercase form that
    // CollapseTemplate produces.
    for (const char* t : templates) {
        TSceneClass scene = firstScene(context);
        const QString expanded = ExpandTemplate(t, scene, context);
        EXPECT_EQ(CollapseTemplate(expanded, scene, context), t) << expanded.toStdString();
    }
    // The duration in any of the three formats, the datecode in the long form.
    TSceneClass scene = firstScene(context);
    // Expansion runs only to fill the scene's DatecodeText before collapsing.
    ExpandTemplate(QString(), scene, context);
    // The duration is recognised in each of the three formats, and each becomes %U.
    EXPECT_EQ(CollapseTemplate("10.00 10:00 10s 00fr", scene, context), "%U %U %U");
    EXPECT_EQ(CollapseTemplate("mercredi 12 janvier 2005 14:03:07", scene, context), "%D");
    EXPECT_EQ(CollapseTemplate("Scene 1", scene, TSceneContext{}), "Scene 1");
}

TEST(Scene, CollapseTemplateReplacesTheNumberOnlyAsAWholeWord)
{
    const TSceneContext context = palContext();
    TSceneClass scene = firstScene(context);
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Scene1", "Scene%N"},
        {"Scene 1", "Scene %N"},
        {"scene1 of 12", "Scene%N of 12"},
        {"12 apples", "12 apples"},
        {"take 1b", "take 1b"},
        {"(1)", "(%N)"},
        {"1", "%N"},
        {"1.1", "%N.%N"},
        {"Scenes1", "Scenes1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CollapseTemplate(c.text, scene, context), c.expected) << c.text;
}

TEST(Scene, CollapseKeepsADatecodeThatHoldsTheNumber)
{
    // 7/8/24 in scene 7 (a short date without leading zeros): the date must come back whole
    // after renumbering, not as 8/8/24.
    TSceneContext context = palContext();
    // US English short dates carry no leading zeros, so the date and the time both contain the
    // scene number 7.
    context.Formats = FormatSettings::fromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    TSceneClass scene(0, 250, context);
    scene.Number = 7;
    scene.Datecode = dateTime(2024, 7, 8, 19, 55, 58);
    const QString title = ExpandTemplate("Scene %N: %D", scene, context);
    EXPECT_EQ(title, "Scene 7:  7/8/24 7:55:58 PM");
    const QString collapsed = CollapseTemplate(title, scene, context);
    EXPECT_EQ(collapsed, "Scene %N: %D");
    scene.Number = 8;
    EXPECT_EQ(ExpandTemplate(collapsed, scene, context), "Scene 8:  7/8/24 7:55:58 PM");
}

// The values are collapsed before the number, each value whole (the longest first where
// several start at one place): collapsing the number first, as whole words, would take the
// digits out of a value that holds the number and leave that value behind for good.
TEST(Scene, CollapseKeepsValuesThatHoldTheNumberAsWholeWords)
{
    // Each number also occurs inside a value: 12 frames is "00.12", 16 is in the audio text, and 5
    // is in the file name "trip 5".
    struct Case {
        int number;
        int frames;
        const char* path;
        const char* text;
        const char* expected;
    } cases[] = {
        {12, 12, "/films/tape1.avi", "Duration = 00.12", "Duration = %U"},  // not "Duration = 00.%N"
        {12, 12, "/films/tape1.avi", "Scene 12: 00.12", "Scene %N: %U"},
        {16, 250, "/films/tape1.avi", "Sound: 48000 Hz 16 bits stereo", "Sound: %A"},
        {5, 250, "/films/trip 5.avi", "trip 5, scene 5", "%F, scene %N"},
    };
    for (const auto& c : cases) {
        const TSceneContext context = palContext(c.path);
        TSceneClass scene(0, c.frames, context);
        scene.Number = c.number;
        EXPECT_EQ(CollapseTemplate(c.text, scene, context), c.expected) << c.text;
    }
}

// A 720x576 picture in one color, so any pixel of the thumbnail shows which frame it came from.
QImage filled(QColor color)
{
    QImage image(720, 576, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// The timecode counts as valid only when it differs from a default TDVTimecode; an undated frame
// gets recording time 0.
TSceneFrame frame(bool dated, TDVTimecode timecode, QColor color)
{
    TSceneFrame f;
    f.Info.DateValid = dated;
    f.Info.RecordedAt = dated ? dateTime(2005, 1, 12, 14, 3, 11) : 0;
    f.Info.TimecodeValid = timecode != TDVTimecode{};
    f.Info.Timecode = timecode;
    f.Picture = filled(color);
    return f;
}

TEST(SceneDetails, ComputedFromTheFirstFrame)
{
    const TSceneContext context = palContext();
    FakeDetailsSource source;
    source.frames[100] = frame(true, {0, 1, 4, 0}, Qt::red);
    TSceneClass scene(100, 250, context);
    ASSERT_TRUE(ComputeDetails(scene, source, context));
    EXPECT_TRUE(scene.DetailsReady);
    // With no thumbnail offset, one seek to the first frame supplies both the values and the
    // picture.
    EXPECT_EQ(source.seeks, std::vector<int32_t>{100});
    EXPECT_EQ(scene.Datecode, dateTime(2005, 1, 12, 14, 3, 11));
    EXPECT_EQ(scene.DatecodeText, " 12/01/2005 14:03:11");
    EXPECT_EQ(scene.TimecodeText, "00.01.04.00");
    // Frame 100 is 4 s 0 frames at 25 fps; the last frame, 249, is 9 s 24 frames.
    EXPECT_EQ(scene.StartText, "0:00:04:00");
    EXPECT_EQ(scene.EndText, "0:00:09:24");
    EXPECT_EQ(scene.Thumbnail.size(), QSize(300, 240));
    // The picture is scaled to the 300x240 thumbnail size and stored as RGB888.
    EXPECT_EQ(scene.Thumbnail.format(), QImage::Format_RGB888);
    EXPECT_EQ(scene.Thumbnail.pixelColor(150, 120), QColor(Qt::red));
}

TEST(SceneDetails, ThumbnailComesFromTheOffsetFrame)
{
    const TSceneContext context = palContext();
    FakeDetailsSource source;
    source.frames[100] = frame(true, {0, 1, 4, 0}, Qt::red);
    source.frames[110] = frame(true, {0, 1, 4, 10}, Qt::blue);
    TSceneClass scene(100, 250, context);
    scene.ThumbOffset = 10;
    ASSERT_TRUE(ComputeDetails(scene, source, context));
    // ThumbOffset 10 adds a second seek, to frame 100 + 10, used only for the picture.
    EXPECT_EQ(source.seeks, (std::vector<int32_t>{100, 110}));
    EXPECT_EQ(scene.TimecodeText, "00.01.04.00");  // the values stay the first frame's
    EXPECT_EQ(scene.Thumbnail.pixelColor(150, 120), QColor(Qt::blue));
}

// A frame without a date or timecode shows "N/A" for both, while the scene's earlier Datecode
// number is left as it was.
TEST(SceneDetails, MissingValuesShowAsNA)
{
    const TSceneContext context = palContext();
    FakeDetailsSource source;
    source.frames[0] = frame(false, {}, Qt::red);
    TSceneClass scene(0, 250, context);
    scene.Datecode = 123;  // kept when the frame has none
    ASSERT_TRUE(ComputeDetails(scene, source, context));
    EXPECT_EQ(scene.DatecodeText, "N/A");
    EXPECT_EQ(scene.Datecode, 123);
    EXPECT_EQ(scene.TimecodeText, "N/A");
}

TEST(SceneDetails, PositionsAtNtscRate)
{
    TSceneContext context = palContext();
    // Positions count frames within each second: frame 30 at 29.97 fps is "0:00:01:00", and the
    // last frame, 59, is 1 s 29 frames.
    context.Video->FrameRate = 30000.0 / 1001;
    FakeDetailsSource source;
    TSceneClass scene(30, 60, context);
    ASSERT_TRUE(ComputeDetails(scene, source, context));
    EXPECT_EQ(scene.StartText, "0:00:01:00");
    EXPECT_EQ(scene.EndText, "0:00:01:29");
    EXPECT_EQ(FramePositionText(90000, 25), "1:00:00:00");
    EXPECT_EQ(FramePositionText(10, 0), "??");
}

TEST(SceneDetails, UnreachableVideoLeavesTheDetailsToBeComputedLater)
{
    const TSceneContext context = palContext();
    FakeDetailsSource source;
    // The source refuses every seek, so ComputeDetails returns false.
    source.available = false;
    TSceneClass scene(100, 250, context);
    EXPECT_FALSE(ComputeDetails(scene, source, context));
    EXPECT_FALSE(scene.DetailsReady);
    // The position texts do not come from the player, so StartText is set even though the details
    // are not ready.
    EXPECT_EQ(scene.StartText, "0:00:04:00");
    EXPECT_EQ(scene.DatecodeText, "");
    EXPECT_TRUE(scene.Thumbnail.isNull());
}

}  // namespace
}  // namespace ts
