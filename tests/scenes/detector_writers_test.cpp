// The writers fed by a real datecode scene detector, wired as the scene and subtitle commands
// wire them: each scene the detector reports goes to the scn writer, each change of the
// display lines to the SRT writer, and the end notification frees both.

#include "filters/dv_scenedetect.h"
#include "filters/inlaysettings.h"
#include "scenes/scnfile.h"
#include "scenes/textwriters.h"

#include "scenetestutil.h"
#include "support/dvframebuilder.h"
#include "support/printers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace ts {
namespace {

using test::DvDateTime;
using test::DvStreamBuilder;

// Display lines in fixed formats, whatever the machine's locale.
class FixedInlaySettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = CurrentInlaySettings();
        TInlaySettings s;
        s.InlayDateFormat1 = "yyyy-mm-dd";
        s.InlayDateFormat2 = "hh:nn:ss";
        SetInlaySettings(s);
    }
    void TearDown() override { SetInlaySettings(saved_); }

private:
    TInlaySettings saved_;
};

using DetectorWriters = FixedInlaySettings;

TEST_F(DetectorWriters, SceneBoundariesReachTheScnAndSrtFiles)
{
    // 50 frames from 14:03:07, a recording resumed an hour later for 30 frames, then 20
    // frames whose datecode is lost: scenes (0, 50), (50, 80) and (80, 100).
    const DvDateTime t0{2005, 1, 12, 14, 3, 7};
    DvStreamBuilder stream;
    stream.recording(t0, 50).recording(test::addSeconds(t0, 3600), 30).undated(20);

    QTemporaryDir dir;
    const QString video = dir.filePath("tape.avi");
    const TSceneContext context = test::palContext(video);
    auto scn = std::make_unique<TwriteScene>(video);
    auto srt = std::make_unique<TWriteSrt>(video, 25);

    Tdv_sceneDetect detector;
    detector.OnScene = [&](const TDVFrameInfo& start, const TDVFrameInfo& current) {
        scn->WriteScene(TSceneClass(int32_t(start.FrameNumber), int32_t(current.FrameNumber), context));
    };
    detector.SetDisplayCallback([&](const TDVFrameInfo& current, const QString& line1, const QString& line2) {
        srt->AddChange(current.FrameNumber, line1, line2);
    });
    detector.OnEnd = [&] {
        scn.reset();
        srt.reset();
    };
    for (int i = 0; i < stream.size(); ++i)
        detector.ProcessFrame(stream.build(i));
    detector.Stop();
    EXPECT_FALSE(scn);
    EXPECT_FALSE(srt);

    TSceneEntries scenes;
    EXPECT_TRUE(ReadScnFile(dir.filePath("tape.scn"), scenes, context));
    std::vector<std::pair<int32_t, int32_t>> frames;
    for (const TSceneEntry& e : scenes)
        frames.emplace_back(e.Scene->FirstFrame, e.Scene->EndFrame);
    EXPECT_EQ(frames, (std::vector<std::pair<int32_t, int32_t>>{{0, 50}, {50, 80}, {80, 100}}));

    // One entry per second of datecode; the new recording starts its own at frame 50 and
    // the last one ends where the datecode is lost.
    EXPECT_EQ(test::readAll(dir.filePath("tape.srt")),
              QByteArray("1\r\n00:00:00,000 --> 00:00:01,000\r\n2005-01-12\r\n14:03:07\r\n\r\n"
                         "2\r\n00:00:01,000 --> 00:00:02,000\r\n2005-01-12\r\n14:03:08\r\n\r\n"
                         "3\r\n00:00:02,000 --> 00:00:03,000\r\n2005-01-12\r\n15:03:07\r\n\r\n"
                         "4\r\n00:00:03,000 --> 00:00:03,200\r\n2005-01-12\r\n15:03:08\r\n\r\n"));
}

TEST_F(DetectorWriters, TheLastSubtitleEndsAtTheStop)
{
    // A dated stream to its end: the detector's stop closes the open subtitle at the frame
    // count, and the single scene covers every frame.
    DvStreamBuilder stream;
    stream.recording({2005, 1, 12, 14, 3, 7}, 30);

    QTemporaryDir dir;
    const QString video = dir.filePath("tape.avi");
    const TSceneContext context = test::palContext(video);
    auto scn = std::make_unique<TwriteScene>(video);
    auto srt = std::make_unique<TWriteSrt>(video, 25);
    Tdv_sceneDetect detector;
    detector.OnScene = [&](const TDVFrameInfo& start, const TDVFrameInfo& current) {
        scn->WriteScene(TSceneClass(int32_t(start.FrameNumber), int32_t(current.FrameNumber), context));
    };
    detector.SetDisplayCallback([&](const TDVFrameInfo& current, const QString& line1, const QString& line2) {
        srt->AddChange(current.FrameNumber, line1, line2);
    });
    detector.OnEnd = [&] {
        scn.reset();
        srt.reset();
    };
    for (int i = 0; i < stream.size(); ++i)
        detector.ProcessFrame(stream.build(i));
    detector.Stop();

    TSceneEntries scenes;
    EXPECT_TRUE(ReadScnFile(dir.filePath("tape.scn"), scenes, context));
    ASSERT_EQ(scenes.size(), 1u);
    EXPECT_EQ(scenes[0].Scene->EndFrame, 30);
    EXPECT_EQ(test::readAll(dir.filePath("tape.srt")),
              QByteArray("1\r\n00:00:00,000 --> 00:00:01,000\r\n2005-01-12\r\n14:03:07\r\n\r\n"
                         "2\r\n00:00:01,000 --> 00:00:01,200\r\n2005-01-12\r\n14:03:08\r\n\r\n"));
}

}  // namespace
}  // namespace ts
