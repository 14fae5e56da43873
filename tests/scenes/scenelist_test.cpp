/*
 * Tests TSceneList's scene editing and its scn files: splitting, merging, stepping between scene
 * starts, the single-scene fallback, saving, loading and the error entry. ThreeScenes builds a
 * three-scene list over a FakeDetailsSource. It computes each scene's details, renumbers, then
 * clears the modified flag, so every test can check whether an operation marks the list changed.
 * Captions are "Scene N: " plus the expanded title, so after each operation the tests compare
 * frame ranges, captions, numbers and the derived texts.
 */
#include "scenes/scenelist.h"
#include "scenes/scnfile.h"

#include "scenetestutil.h"
#include "support/printers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ts {
namespace {

using test::dateTime;
using test::FakeDetailsSource;
using test::palContext;

// A frame whose info carries a valid recording date on the given day of the month at 10:00.
TSceneFrame datedFrame(int day)
{
    TSceneFrame f;
    f.Info.DateValid = true;
    f.Info.RecordedAt = dateTime(2005, 1, day, 10, 0, 0);
    return f;
}

// The datecode text as the French formats of palContext give it, leading space included, e.g. day
// 9 gives " 09/01/2005 10:00:00".
QString dated(int day)
{
    return QString::asprintf(" %.2d/01/2005 10:00:00", day);
}

// Three scenes (0, 100), (100, 200), (200, 300) recorded on the 1st, 2nd and 3rd, titled from
// "Scene %N: %D"; the player also knows frame 150, recorded on the 9th.
struct ThreeScenes {
    FakeDetailsSource source;
    TSceneList list{palContext()};

    ThreeScenes()
    {
        source.frames[0] = datedFrame(1);
        source.frames[100] = datedFrame(2);
        source.frames[200] = datedFrame(3);
        source.frames[150] = datedFrame(9);
        for (int i = 0; i < 3; ++i) {
            auto scene = std::make_unique<TSceneClass>(i * 100, i * 100 + 100, list.Context());
            // Details are computed before the title is set, so the scene's datecode comes from its
            // first frame.
            ComputeDetails(*scene, source, list.Context());
            scene->Title = "Scene %N: %D";
            scene->Subtitle = "Duration = %U";
            list.AddScene(std::move(scene));
        }
        // Renumber gives the scenes 1 to 3, and clearing the flag afterwards makes Modified report
        // only what a test does.
        list.Renumber();
        list.SetModified(false);
    }

    std::vector<std::pair<int32_t, int32_t>> frames() const
    {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const TSceneEntry& e : list.Entries())
            out.emplace_back(e.Scene->FirstFrame, e.Scene->EndFrame);
        return out;
    }
    std::vector<QString> captions() const
    {
        std::vector<QString> out;
        for (const TSceneEntry& e : list.Entries())
            out.push_back(e.Caption);
        return out;
    }
};

TEST(SceneList, SplitSceneTwoOfThree)
{
    ThreeScenes s;
    // 150 lies inside the second scene, so it is cut into (100, 150) and (150, 200), and the
    // returned 2 is the new scene's index.
    EXPECT_EQ(s.list.InsertSceneAt(150, &s.source), 2);
    EXPECT_EQ(s.frames(), (std::vector<std::pair<int32_t, int32_t>>{{0, 100}, {100, 150}, {150, 200}, {200, 300}}));
    // The new scene takes the datecode of frame 150 (day 9) and its caption ends in " <<"; the old
    // third scene becomes number 4.
    const std::vector<QString> captions = {
        "Scene 1: Scene 1: " + dated(1),
        "Scene 2: Scene 2: " + dated(2),
        "Scene 3: Scene 3: " + dated(9) + " <<",
        "Scene 4: Scene 4: " + dated(3),
    };
    EXPECT_EQ(s.captions(), captions);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s.list.SceneAt(i)->Number, i + 1);

    // 50 frames at 25 fps is 2 s, "02.00"; its last frame, 149, is 5 s 24 frames.
    const TSceneClass& shortened = *s.list.SceneAt(1);
    EXPECT_EQ(shortened.DurationText, "02.00");
    EXPECT_EQ(shortened.Subtitle, "Duration = 02.00");
    EXPECT_EQ(shortened.EndText, "0:00:05:24");
    // The added scene gets its details at once: frame 150 is 6 s 0 frames, and a 720x576 picture
    // gives a 300x240 thumbnail.
    const TSceneClass& added = *s.list.SceneAt(2);
    EXPECT_TRUE(added.DetailsReady);
    EXPECT_EQ(added.Subtitle, "Duration = 02.00");
    EXPECT_EQ(added.StartText, "0:00:06:00");
    EXPECT_EQ(added.ThumbnailSize, QSize(300, 240));
    EXPECT_TRUE(s.list.Modified());
}

TEST(SceneList, SplitsThatDoNotQualifyChangeNothing)
{
    // Existing starts, the video's end, a frame beyond it and a negative frame are all refused
    // with -1.
    for (int64_t position : {0, 100, 200, 300, 5000, -1}) {
        ThreeScenes s;
        const auto captions = s.captions();
        EXPECT_EQ(s.list.InsertSceneAt(position, &s.source), -1) << position;
        EXPECT_EQ(s.frames(), (std::vector<std::pair<int32_t, int32_t>>{{0, 100}, {100, 200}, {200, 300}}));
        EXPECT_EQ(s.captions(), captions);
        EXPECT_FALSE(s.list.Modified());
    }
}

TEST(SceneList, MergeSceneTwoIntoOne)
{
    ThreeScenes s;
    // Scene 2 is merged into scene 1, and the returned 0 is the index of the scene that absorbed
    // it.
    EXPECT_EQ(s.list.DeleteScene(1), 0);
    EXPECT_EQ(s.frames(), (std::vector<std::pair<int32_t, int32_t>>{{0, 200}, {200, 300}}));
    const TSceneClass& first = *s.list.SceneAt(0);
    // 200 frames at 25 fps is 8 s; the last frame, 199, is 7 s 24 frames. The kept title is the
    // first scene's expanded text, and the old third scene now reads "Scene 2".
    EXPECT_EQ(first.DurationText, "08.00");
    EXPECT_EQ(first.EndText, "0:00:07:24");
    EXPECT_EQ(first.Title, "Scene 1: " + dated(1));
    EXPECT_EQ(first.Subtitle, "Duration = 08.00");
    EXPECT_EQ(s.captions(), (std::vector<QString>{"Scene 1: Scene 1: " + dated(1), "Scene 2: Scene 2: " + dated(3)}));
    EXPECT_TRUE(s.list.Modified());

    // Index 0 has no scene before it to merge into, and -1, 3 and 7 are out of range; none of them
    // changes the list or its flag.
    for (int index : {0, -1, 3, 7}) {
        ThreeScenes t;
        EXPECT_EQ(t.list.DeleteScene(index), -1) << index;
        EXPECT_EQ(t.list.Count(), 3);
        EXPECT_FALSE(t.list.Modified());
    }
}

// NextSceneStart returns the least start above the position, or the given default when there is
// none. PreviousSceneStart returns the greatest start below it, so 200 gives 100, not 200.
TEST(SceneList, SceneStartsAroundAPosition)
{
    ThreeScenes s;
    EXPECT_EQ(s.list.NextSceneStart(250, 300), 300);  // inside the last scene: the default
    EXPECT_EQ(s.list.NextSceneStart(100, 300), 200);
    EXPECT_EQ(s.list.NextSceneStart(-1, 300), 0);
    EXPECT_EQ(s.list.PreviousSceneStart(50), 0);  // inside the first scene
    EXPECT_EQ(s.list.PreviousSceneStart(150), 100);
    EXPECT_EQ(s.list.PreviousSceneStart(200), 100);
    EXPECT_EQ(s.list.PreviousSceneStart(1000), 200);
}

TEST(SceneList, SingleSceneForAVideoNotYetAnalyzed)
{
    TSceneList list(palContext());
    list.SetModified();
    // The list is not yet analyzed, so the whole 1000-frame video becomes one scene: 1000 / 25 =
    // 40 s, "40.00". The call also clears the modified flag.
    list.MakeSingleScene("/films/tape1.avi", 1000);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.CaptionAt(0), "1: Unique Scene");
    const TSceneClass& scene = *list.SceneAt(0);
    EXPECT_EQ(scene.Number, 1);
    EXPECT_EQ(scene.EndFrame, 1000);
    EXPECT_EQ(scene.Subtitle, "representing a video not yet analyzed");
    EXPECT_EQ(scene.DurationText, "40.00");
    EXPECT_FALSE(list.Modified());
    EXPECT_EQ(list.VideoPath(), "/films/tape1.avi");
}

TEST(SceneList, SaveAndLoadBesideTheVideo)
{
    QTemporaryDir dir;
    const QString video = dir.filePath("tape1.avi");
    TSceneContext context = palContext(video);
    ThreeScenes s;
    // The context now points into the temporary folder, so the scn file is written beside that
    // video.
    s.list.SetContext(context);
    s.list.SceneAt(2)->ThumbOffset = 40;
    s.list.SetModified();
    // A successful save clears the modified flag.
    ASSERT_TRUE(s.list.SaveScenes(video));
    EXPECT_FALSE(s.list.Modified());

    TSceneList loaded(context);
    loaded.SetModified();
    // The scn path is derived from the context's video, and loading clears the modified flag.
    loaded.LoadScenesForCurrentVideo();
    EXPECT_FALSE(loaded.Modified());
    EXPECT_EQ(loaded.VideoPath(), video);
    ASSERT_EQ(loaded.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        const TSceneClass& a = *s.list.SceneAt(i);
        const TSceneClass& b = *loaded.SceneAt(i);
        EXPECT_EQ(std::tie(a.FirstFrame, a.EndFrame, a.ThumbOffset, a.Title, a.Subtitle, a.Number),
                  std::tie(b.FirstFrame, b.EndFrame, b.ThumbOffset, b.Title, b.Subtitle, b.Number));
        EXPECT_EQ(loaded.CaptionAt(i), s.list.CaptionAt(i));
        // Loaded scenes keep frames, thumbnail offset, texts and numbers, but their details stay
        // to be computed.
        EXPECT_FALSE(b.DetailsReady);
    }

    // Without a scn file the whole video is one scene.
    TSceneContext other = palContext(dir.filePath("other.avi"));
    // With no scn file, the single scene spans the video's FrameCount.
    other.Video->FrameCount = 77;
    TSceneList single(other);
    single.LoadScenesForCurrentVideo();
    ASSERT_EQ(single.Count(), 1);
    EXPECT_EQ(single.SceneAt(0)->EndFrame, 77);
}

TEST(SceneList, UnreadableFileEndsWithTheErrorEntry)
{
    QTemporaryDir dir;
    const QString video = dir.filePath("tape1.avi");
    TSceneList list(palContext(video));
    list.SetModified();
    // A failed load leaves a one-entry list holding the error caption, with EndFrame 0 and the
    // flag cleared.
    EXPECT_FALSE(list.LoadScenes(video));  // no file
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.CaptionAt(0), "1: Error in the scn file");
    EXPECT_EQ(list.SceneAt(0)->EndFrame, 0);
    EXPECT_FALSE(list.Modified());

    // Two scenes of the three announced.
    {
        // The block ends the writer, which completes the file on disk before its count is patched.
        TwriteScene writer(video);
        writer.WriteScene(TSceneClass(0, 100, list.Context()));
        writer.WriteScene(TSceneClass(100, 200, list.Context()));
    }
    QFile scn(dir.filePath("tape1.scn"));
    ASSERT_TRUE(scn.open(QIODevice::ReadWrite));
    // The header up to the count is 36 + 2L bytes for a path of L units, so this overwrites the
    // count with 3.
    scn.seek(36 + 2 * video.size());
    scn.write(QByteArray("\x03\x00", 2));
    scn.close();
    // The two whole records are kept and the error entry is appended as a third entry.
    EXPECT_FALSE(list.LoadScenes(video));
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.CaptionAt(1), "Scene 2: ");
    EXPECT_EQ(list.CaptionAt(2), "1: Error in the scn file");
}

TEST(SceneList, AFailedSaveKeepsTheModifiedFlag)
{
    ThreeScenes s;
    s.list.SetModified();
    // The folder does not exist, so the save fails and the list stays marked modified.
    EXPECT_FALSE(s.list.SaveScenes("/nonexistent-folder/tape1.avi"));
    EXPECT_TRUE(s.list.Modified());
}

}  // namespace
}  // namespace ts
