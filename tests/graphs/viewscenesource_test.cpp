// Scene details computed through the preview: on the main thread as the scenes editor does, and
// from a worker thread as the export commands do.

#include "previewfixtures.h"

#include "graphs/viewscenesource.h"
#include "scenes/scenedetails.h"
#include "scenes/scenes.h"

#include "support/printers.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace ts::test {
namespace {

constexpr int SceneFrames = 20;

// Three recordings of 20 PAL frames: bars, then white turning grey after 10 frames, then black.
std::vector<DvFrame> ThreeRecordings()
{
    DvStreamBuilder stream(DvPal);
    stream.format().audio = DvAudioSpec{48000, 16};
    stream.setTimecode(FirstTimecode());
    stream.format().picture = DvPicture::Bars;
    stream.recording(DvDateTime{2006, 1, 2, 10, 0, 0}, SceneFrames);
    stream.format().picture = DvPicture::White;
    stream.recording(DvDateTime{2006, 1, 2, 11, 30, 0}, 10);
    stream.format().picture = DvPicture::Grey;
    stream.recording(10);
    stream.format().picture = DvPicture::Black;
    stream.recording(DvDateTime{2006, 1, 3, 9, 15, 0}, SceneFrames);
    return stream.build();
}

// FrameCount is 60, the three recordings of ThreeRecordings, and the date format yields the
// "2006-01-02 10:00:00" text that ExpectDetails expects.
TSceneContext ContextFor(const QString& path)
{
    TSceneContext context;
    TSceneVideo video;
    video.Path = path;
    video.FrameCount = 3 * SceneFrames;
    video.FrameRate = 25;
    video.Width = 720;
    video.Height = 576;
    context.Video = video;
    context.DatecodeFormat = QStringLiteral("yyyy-mm-dd hh:nn:ss");
    return context;
}

std::vector<TSceneClass> Scenes(const TSceneContext& context)
{
    // Builds the scenes [0,20), [20,40) and [40,60), each ending where the next one starts.
    std::vector<TSceneClass> scenes;
    for (int i = 0; i < 3; ++i)
        scenes.emplace_back(i * SceneFrames, (i + 1) * SceneFrames, context);
    // Frames 20 to 29 are white and 30 to 39 grey, so an offset past the first 10 frames is needed
    // for the thumbnail to pass the grey check of about 128 in ExpectDetails.
    scenes[1].ThumbOffset = 12;  // a grey frame of the second recording
    return scenes;
}

int MeanLevel(const QImage& image)
{
    // The sum is 64 bits wide because width × height × 255 could overflow an int. The max with 1
    // makes an empty image give 0 instead of dividing by zero.
    int64_t sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qGray(image.pixel(x, y));
    return int(sum / std::max<int64_t>(1, int64_t(image.width()) * image.height()));
}

int Spread(const QImage& image)
{
    // Only the row at a quarter of the height is sampled. Bars vary across the width, so high
    // minus low is large, while a plain picture gives about 0. An image with no width gives 0 -
    // 255.
    int low = 255, high = 0;
    for (int x = 0; x < image.width(); ++x) {
        const int g = qGray(image.pixel(x, image.height() / 4));
        low = std::min(low, g);
        high = std::max(high, g);
    }
    return high - low;
}

void ExpectDetails(const std::vector<TSceneClass>& scenes)
{
    // ASSERT_EQ returns only from this helper, so a wrong count skips the checks on the scenes
    // that follow.
    ASSERT_EQ(scenes.size(), 3u);
    const char* dates[] = {"2006-01-02 10:00:00", "2006-01-02 11:30:00", "2006-01-03 09:15:00"};
    // The timecodes advance by scene start: frame 20 adds 20 frames, and frame 40 at 25 fps is 1
    // second and 15 frames, so 03.00 becomes 04.15. The start texts show the same frames from
    // zero.
    const char* timecodes[] = {"01.02.03.00", "01.02.03.20", "01.02.04.15"};
    const char* starts[] = {"0:00:00:00", "0:00:00:20", "0:00:01:15"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TSceneClass& s = scenes[std::size_t(i)];
        EXPECT_TRUE(s.DetailsReady);
        EXPECT_EQ(s.DatecodeText, QString::fromLatin1(dates[i]));
        EXPECT_EQ(s.TimecodeText, QString::fromLatin1(timecodes[i]));
        EXPECT_EQ(s.StartText, QString::fromLatin1(starts[i]));
        // 300×240 keeps the 720:576 ratio of 1.25.
        EXPECT_EQ(s.Thumbnail.size(), QSize(300, 240));
        EXPECT_EQ(s.Thumbnail.format(), QImage::Format_RGB888);
    }
    EXPECT_GT(Spread(scenes[0].Thumbnail), 100);  // bars
    EXPECT_NEAR(MeanLevel(scenes[1].Thumbnail), 128, 40);
    EXPECT_LT(MeanLevel(scenes[2].Thumbnail), 40);
}

// file is declared before preview, so the AVI exists before SetUp opens it in the preview as 60
// PAL frames.
class SceneSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureCoreApplication();
        ASSERT_TRUE(preview.OpenVideo(DvRecord(file.path(), DvPal, DvAviType::Type2, 3 * SceneFrames)));
    }

    TempFile file = makeDvAvi(DvAviType::Type2, ThreeRecordings());
    Tviewdm preview;
};

TEST_F(SceneSourceTest, DetailsOnTheMainThread)
{
    const TSceneContext context = ContextFor(file.path());
    std::vector<TSceneClass> scenes = Scenes(context);
    TViewSceneSource source(preview, file.path());
    for (TSceneClass& s : scenes)
        ASSERT_TRUE(ComputeDetails(s, source, context));
    ExpectDetails(scenes);

    // Another video than the one the preview holds: nothing is read.
    TViewSceneSource other(preview, file.dir() + QStringLiteral("/other.avi"));
    TSceneClass scene(0, 10, context);
    EXPECT_FALSE(ComputeDetails(scene, other, context));
    EXPECT_FALSE(scene.DetailsReady);
    EXPECT_TRUE(scene.Thumbnail.isNull());
}

TEST_F(SceneSourceTest, DetailsFromAWorkerThread)
{
    const TSceneContext context = ContextFor(file.path());
    std::vector<TSceneClass> scenes = Scenes(context);
    TViewSceneSource source(preview, file.path());
    source.SetPictureSize(ThumbnailSizeFor(720, 576));
    // Both flags are shared with the worker thread, so they are atomic.
    std::atomic<bool> done{false};
    std::atomic<int> computed{0};
    QThread* worker = QThread::create([&] {
        for (TSceneClass& s : scenes)
            computed += ComputeDetails(s, source, context) ? 1 : 0;
        done = true;
    });
    worker->start();
    // The main thread keeps its event loop going, as the program's does while a command runs.
    EXPECT_TRUE(ProcessEventsUntil([&] { return done.load(); }, 60000));
    // The join only follows done, so wait() returns quickly. QThread::create gives an unowned
    // thread, hence the delete.
    worker->wait();
    delete worker;
    EXPECT_EQ(computed.load(), 3);
    ExpectDetails(scenes);

    // Once the preview is closed for a command, a worker's request fails instead of waiting.
    preview.ClosePreview();
    done = false;
    // This starts as true, so the check below passes only if the worker really stored false. The
    // plain bool is read only after late->wait(), which orders the worker's write before the read.
    bool reached = true;
    TSceneClass scene(0, 10, context);
    QThread* late = QThread::create([&] {
        reached = ComputeDetails(scene, source, context);
        done = true;
    });
    late->start();
    EXPECT_TRUE(ProcessEventsUntil([&] { return done.load(); }));
    late->wait();
    delete late;
    EXPECT_FALSE(reached);
}

}  // namespace
}  // namespace ts::test
