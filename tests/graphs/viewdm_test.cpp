// The preview player on small DV files whose frames each carry their own timecode and
// datecode: where a seek or a step lands is read back from the detector, the window and the
// graph.

#include "previewfixtures.h"

#include "graphs/viewdm.h"
#include "media/aviwriter.h"
#include "media/bytestream.h"
#include "platform/audiorenderer.h"
#include "platform/avisplitter.h"
#include "platform/dvsplitter.h"
#include "platform/formatblocks.h"
#include "support/testvideorenderer.h"

#include "support/printers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <thread>

namespace ts::test {
namespace {

// Each test needs the application object before any Tviewdm is built, because notices, play states
// and opened reports are Qt signals that ProcessEventsUntil pumps.
class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureCoreApplication(); }
};

// One combination of TV system and AVI layout. The system is compared by address with DvPal or
// DvNtsc, so it must point at one of those objects.
struct FileCase {
    const char* name;
    const DvSystem* system;
    DvAviType type;
};

const FileCase FileCases[] = {
    {"PAL type 1", &DvPal, DvAviType::Type1},
    {"PAL type 2", &DvPal, DvAviType::Type2},
    {"NTSC type 1", &DvNtsc, DvAviType::Type1},
    {"NTSC type 2", &DvNtsc, DvAviType::Type2},
};

// The frame the preview shows must be frame `n` of RecordingFrames.
void ExpectFrame(const Tviewdm& preview, const DvSystem& system, int64_t n)
{
    // Reads what the detector found in the frame now shown and compares it with what
    // RecordingFrames wrote for frame n.
    const TDVFrameInfo info = preview.ShownFrameInfo();
    // The expected timecode is the first one moved n frames on at the system's rate.
    const DvTimecode tc = advanceTimecode(FirstTimecode(), system, n);
    EXPECT_TRUE(info.TimecodeValid);
    EXPECT_EQ(info.Timecode, (TDVTimecode{uint8_t(tc.hours), uint8_t(tc.minutes), uint8_t(tc.seconds), uint8_t(tc.frames)}))
        << "frame " << n;
    // ASSERT rather than EXPECT, so an invalid date is never decoded below.
    ASSERT_TRUE(info.DateValid);
    // The datecode moves one second per second of frames, with the fraction dropped: at 25 frames
    // per second, frame 30 gives 30 / 25 = 1 second after FirstDate, and frame 24 gives 0.
    const DvDateTime date = addSeconds(FirstDate(), n * system.scale / system.rate);
    const DateParts parts = DecodeDateTime(info.RecordedAt);
    EXPECT_EQ((DvDateTime{parts.year, parts.month, parts.day, parts.hour, parts.minute, parts.second}), date)
        << "frame " << n;
    // The NTSC flag from the frame must match the system by identity, the same test DvRecord uses
    // to choose the standard.
    EXPECT_EQ(info.NTSC, &system == &DvNtsc);
}

// Runs over every FileCase, so exact seeking is checked for both systems and both layouts.
TEST_F(PreviewTest, SeekToLandsOnTheExactFrame)
{
    constexpr int Frames = 40;
    for (const FileCase& c : FileCases) {
        SCOPED_TRACE(c.name);
        TempFile file = makeDvAvi(c.type, RecordingFrames(*c.system, Frames));
        auto window = std::make_shared<TestVideoRenderer>();
        Tviewdm preview;
        NoticeRecorder seen(preview);
        // The test renderer records the media time of every frame it receives, so a seek can be
        // checked at the window as well as at the preview.
        ASSERT_TRUE(preview.OpenVideo(DvRecord(file.path(), *c.system, c.type, Frames), window));
        EXPECT_EQ(seen.videos, 1);
        EXPECT_TRUE(seen.notices.empty());
        EXPECT_TRUE(preview.PreviewReady());
        EXPECT_TRUE(preview.HasVideo());
        // For DV the position counts frames, so RangeEnd equals the frame count, 40, which is one
        // past the last frame index, 39.
        EXPECT_EQ(preview.SeekingUnit(), TimeFormat::Frame);
        EXPECT_EQ(preview.RangeStart, 0);
        EXPECT_EQ(preview.RangeEnd, Frames);

        // The first pause ends on the start of the range.
        ASSERT_TRUE(ProcessEventsUntil([&] { return !seen.playStates.empty() && preview.CurrentPosition() == 0 &&
                                                    window->FrameCount() > 0; }));

        // Start, middle, last, backwards, and the same frame twice.
        for (int64_t n : {int64_t(0), int64_t(Frames / 2), int64_t(Frames - 1), int64_t(3), int64_t(3)}) {
            // Each landing is checked three ways: the position the preview reports, the last media
            // time the window received, and the timecode and datecode the detector read from the
            // frame.
            ASSERT_TRUE(preview.SeekTo(n));
            // SnapshotTaken is an atomic flag, so it is read with load().
            EXPECT_TRUE(preview.Superposer().SnapshotTaken.load());
            EXPECT_EQ(preview.CurrentPosition(), n);
            EXPECT_EQ(window->MediaTimes().back(), n);
            ExpectFrame(preview, *c.system, n);
        }
        // Seeking while playing lands exactly too.
        preview.Play();
        // Seeking while playing leaves the preview paused on the requested frame.
        ASSERT_TRUE(preview.SeekTo(Frames / 4));
        EXPECT_FALSE(preview.IsPlaying());
        EXPECT_EQ(preview.CurrentPosition(), Frames / 4);
        ExpectFrame(preview, *c.system, Frames / 4);
        // Past the end: the last frame.
        ASSERT_TRUE(preview.SeekTo(Frames + 100));
        // A target past the end is clamped to the last frame, 39, not to RangeEnd, 40.
        EXPECT_EQ(preview.CurrentPosition(), Frames - 1);
        ExpectFrame(preview, *c.system, Frames - 1);
    }
}

// Steps are clamped to the file's frames first, then to a scene's range.
TEST_F(PreviewTest, SteppingStaysInsideThePlayRange)
{
    constexpr int Frames = 100;
    TempFile file = makeDvAvi(DvAviType::Type2, RecordingFrames(DvPal, Frames));
    Tviewdm preview;
    ASSERT_TRUE(preview.OpenVideo(DvRecord(file.path(), DvPal, DvAviType::Type2, Frames)));
    // A known starting frame for the traced steps below.
    ASSERT_TRUE(preview.SeekTo(0));

    // Frames, seconds and minutes as the view steps them at 25 frames per second.
    struct Step {
        // Frames to step by, and the position expected after the step.
        int64_t frames;
        int64_t expected;
    };
    // Traced from frame 0: -1 is clamped to 0, +1 gives 1, +25 (one second) gives 26, -25 gives 1,
    // +1500 (one minute) is clamped to 99, +1 stays at 99, and -1500 returns to 0.
    for (const Step& s : {Step{-1, 0}, Step{1, 1}, Step{25, 26}, Step{-25, 1}, Step{1500, Frames - 1}, Step{1, Frames - 1},
                          Step{-1500, 0}}) {
        preview.StepFrames(s.frames);
        EXPECT_EQ(preview.CurrentPosition(), s.expected) << "step " << s.frames;
        ExpectFrame(preview, DvPal, s.expected);
    }

    // A scene's range, [10, 40].
    preview.RangeStart = 10;
    // Unlike the whole file, where RangeEnd 100 lets steps reach only frame 99, here frame 40
    // itself is reachable. SeekTo(0) is clamped up to RangeStart.
    preview.RangeEnd = 40;
    ASSERT_TRUE(preview.SeekTo(0));
    EXPECT_EQ(preview.CurrentPosition(), 10);
    struct TimeStep {
        // The delta is in 100 ns units: at 25 frames per second, 400000 is one frame (40 ms),
        // 10000000 is one second (25 frames) and 600000000 is one minute.
        int64_t delta;  // 100 ns
        int64_t expected;
    };
    // Traced from 10: one frame back is clamped to 10, one forward gives 11, one second gives 36,
    // one minute is clamped to 40, one second back gives 15, and one minute back is clamped to 10.
    for (const TimeStep& s : {TimeStep{-400000, 10}, TimeStep{400000, 11}, TimeStep{10000000, 36}, TimeStep{600000000, 40},
                              TimeStep{-10000000, 15}, TimeStep{-600000000, 10}}) {
        preview.StepTime(s.delta);
        EXPECT_EQ(preview.CurrentPosition(), s.expected) << "step " << s.delta;
        ExpectFrame(preview, DvPal, s.expected);
    }
    // Frame steps obey the same range as time steps.
    preview.StepFrames(1500);
    EXPECT_EQ(preview.CurrentPosition(), 40);
    preview.StepFrames(-1500);
    EXPECT_EQ(preview.CurrentPosition(), 10);
}

// Playback that reaches the end of the file returns to RangeStart, not to frame 0, and pauses.
TEST_F(PreviewTest, EndOfTheVideoGoesBackToTheRangeStartAndPauses)
{
    constexpr int Frames = 10;
    TempFile file = makeDvAvi(DvAviType::Type1, RecordingFrames(DvPal, Frames));
    Tviewdm preview;
    NoticeRecorder seen(preview);
    ASSERT_TRUE(preview.OpenVideo(DvRecord(file.path(), DvPal, DvAviType::Type1, Frames)));
    // Only the start of the range is moved; RangeEnd stays at the frame count set by opening.
    preview.RangeStart = 2;
    ASSERT_TRUE(preview.SeekTo(6));
    // Cleared so that only the states caused by Play are compared: 1 when playing starts and 0
    // when it stops at the end.
    seen.playStates.clear();
    preview.Play();
    ASSERT_TRUE(ProcessEventsUntil([&] { return seen.playStates.size() >= 2; }));
    EXPECT_EQ(seen.playStates, (std::vector<int>{1, 0}));
    EXPECT_FALSE(preview.IsPlaying());
    EXPECT_EQ(preview.CurrentPosition(), 2);
    ExpectFrame(preview, DvPal, 2);
}

// Checks how the graph is wired for each layout, then that seeking still lands exactly, with sound
// and without.
TEST_F(PreviewTest, TypeOneGoesThroughTheDvSplitterTypeTwoStraightToTheDetector)
{
    for (DvAviType type : {DvAviType::Type1, DvAviType::Type2}) {
        SCOPED_TRACE(type == DvAviType::Type1 ? "type 1" : "type 2");
        TempFile file = makeDvAvi(type, RecordingFrames(DvPal, 10));
        Tviewdm preview;
        ASSERT_TRUE(preview.OpenVideo(DvRecord(file.path(), DvPal, type, 10)));
        EXPECT_TRUE(preview.HasAudio());
        // Filters are looked up by the names the preview gives them in its graph.
        FilterGraph& graph = preview.viewfg();
        auto splitter = std::dynamic_pointer_cast<AviSplitter>(graph.FindFilterByName(QStringLiteral("avisplitter")));
        ASSERT_TRUE(splitter);
        ASSERT_EQ(graph.FindFilterByName(QStringLiteral("vScenedetect")).get(), &preview.SceneDetector());
        ASSERT_EQ(graph.FindFilterByName(QStringLiteral("superposer")).get(), &preview.Superposer());
        // The output pin feeding the detector. For type 1 it is the DV splitter's video output,
        // fed by AVI stream 0; for type 2 it is AVI stream 0 itself.
        Pin* detectorFeed = preview.SceneDetector().Input()->ConnectedTo();
        ASSERT_NE(detectorFeed, nullptr);

        // Where the sound is taken from, and that it reaches an audio renderer.
        OutputPin* sound = nullptr;
        // Type 1 holds sound inside the DV frames, so the DV splitter's first audio output carries
        // it; type 2 keeps PCM in AVI stream 1 and uses no DV splitter.
        if (type == DvAviType::Type1) {
            auto dv = std::dynamic_pointer_cast<DvSplitter>(graph.FindFilterByName(QStringLiteral("dvsplitter")));
            ASSERT_TRUE(dv);
            EXPECT_EQ(splitter->StreamPin(0)->ConnectedTo(), dv->Input());
            EXPECT_EQ(detectorFeed, dv->VideoOutput());
            sound = dv->AudioOutput(0);
        } else {
            EXPECT_EQ(graph.FindFilterByName(QStringLiteral("dvsplitter")), nullptr);
            EXPECT_EQ(detectorFeed, splitter->StreamPin(0));
            sound = splitter->StreamPin(1);
        }
        ASSERT_NE(sound, nullptr);
        ASSERT_TRUE(sound->IsConnected());
        // The pin the sound connects to must belong to an AudioRenderer.
        EXPECT_NE(dynamic_cast<AudioRenderer*>(&sound->ConnectedTo()->Filter()), nullptr);

        ASSERT_TRUE(preview.SeekTo(7));
        ExpectFrame(preview, DvPal, 7);

        // A preview that only reads frames renders no sound.
        preview.SetSoundEnabled(false);
        // The setting takes effect when the file is opened again: the same graph is rebuilt
        // without any AudioRenderer, and frames still land exactly.
        ASSERT_TRUE(preview.OpenVideo(DvRecord(file.path(), DvPal, type, 10)));
        EXPECT_FALSE(preview.HasAudio());
        for (const auto& filter : graph.Filters())
            EXPECT_EQ(dynamic_cast<AudioRenderer*>(filter.get()), nullptr);
        ASSERT_TRUE(preview.SeekTo(8));
        ExpectFrame(preview, DvPal, 8);
    }
}

// An AVI file with one PCM stream: `seconds` of 48 kHz 16-bit stereo silence.
TempFile makeAudioOnlyAvi(int seconds)
{
    // Each chunk is 1/25 second of sound: 48000 / 25 = 1920 samples, times 2 channels and 2 bytes,
    // makes 7680 bytes. Four seconds thus take 100 chunks.
    TempFile file;
    FileByteSink sink;
    EXPECT_TRUE(sink.open(file.path()));
    AviWriter writer(sink);
    const int stream = writer.addStream(AviWriter::PcmStream(48000, 2, 16));
    const std::vector<char> chunk(48000 / 25 * 4, 0);
    for (int i = 0; i < seconds * 25; ++i)
        EXPECT_TRUE(writer.writeChunk(stream, chunk.data(), chunk.size()));
    EXPECT_TRUE(writer.finish()) << writer.errorText().toStdString();
    EXPECT_TRUE(sink.close());
    return file;
}

// A file without picture gets the audio-only notice with the slider shown. Its positions are media
// times, and seeks return without waiting for a frame.
TEST_F(PreviewTest, AudioOnlyFileShowsMessageThreeAndSeeksWithoutWaiting)
{
    TempFile file = makeAudioOnlyAvi(4);
    auto record = std::make_shared<TaviFichier>(file.path());
    record->IsDV = false;
    record->ImageSizeText = QStringLiteral("N/A");
    record->AudioText = QStringLiteral("48000Hz 16Bits stereo");
    record->FrameRate = 25;  // a wrong guess: the preview sets it to 0 for a file without picture
    Tviewdm preview;
    NoticeRecorder seen(preview);
    ASSERT_TRUE(preview.OpenVideo(record));
    // Exactly one notice, and no video shown.
    EXPECT_EQ(seen.notices, std::vector<int>{PreviewAudioOnly});
    EXPECT_EQ(seen.withSlider, std::vector<bool>{true});
    EXPECT_EQ(seen.videos, 0);
    EXPECT_TRUE(preview.HasAudio());
    EXPECT_FALSE(preview.HasVideo());
    EXPECT_FALSE(preview.HasDetector());
    EXPECT_EQ(record->FrameRate, 0);
    // Without picture the position is in 100 ns units: 4 seconds is 4e7, accepted within 1e5 (10
    // ms).
    EXPECT_EQ(preview.SeekingUnit(), TimeFormat::MediaTime);
    EXPECT_NEAR(double(preview.RangeEnd), 4e7, 1e5);

    // Seeks and steps must return within 2 seconds, since no frame has to arrive.
    QElapsedTimer timer;
    timer.start();
    // 2 seconds, then a 1-second step, aims at 3e7.
    ASSERT_TRUE(preview.SeekTo(20000000));
    preview.StepTime(10000000);
    preview.StepFrames(25);  // no frames to count: nothing happens
    EXPECT_LT(timer.elapsed(), 2000);
    FilterState state;
    ASSERT_EQ(preview.viewfg().GetState(5000, &state), S_OK);
    EXPECT_EQ(state, FilterState::Paused);
    // The position is that of the last sound chunk taken; a renderer without a sound device
    // takes up to its buffer's length ahead while paused.
    const double ahead = AudioRenderer::BufferMs * 10000.0 + 400000;
    // The lower bound allows one 40 ms chunk short of 3e7. The upper bound allows twice the
    // renderer's buffer, converted from ms to 100 ns units, plus one chunk.
    EXPECT_GE(double(preview.CurrentPosition()), 3e7 - 400000);
    EXPECT_LE(double(preview.CurrentPosition()), 3e7 + 2 * ahead);
    // A one-minute step is clamped to about RangeEnd, within one chunk.
    preview.StepTime(600000000);
    EXPECT_NEAR(double(preview.CurrentPosition()), double(preview.RangeEnd), 400000);
}

// An AVI file of 25 frames of a video codec nobody decodes ('XXXX', 320 x 240), with one second
// of PCM sound or without.
TempFile makeUndecodableAvi(bool audio)
{
    // The picture chunks hold 5000 bytes of value 7, and one sound chunk follows each picture
    // chunk. At 25 frames per second, the 25 frames last one second.
    TempFile file;
    FileByteSink sink;
    EXPECT_TRUE(sink.open(file.path()));
    AviWriter writer(sink);
    AviWriter::StreamSpec video;
    video.type = MajorType::Video;
    video.handler = MakeFourCC("XXXX");
    video.rate = 25;
    video.width = 320;
    video.height = 240;
    BitmapInfoHeader bmi;
    bmi.width = 320;
    bmi.height = 240;
    bmi.bitCount = 24;
    bmi.compression = MakeFourCC("XXXX");
    video.format = EncodeBitmapInfoHeader(bmi);
    const int v = writer.addStream(video);
    // -1 when there is no sound; it is used only inside the audio branch below.
    const int a = audio ? writer.addStream(AviWriter::PcmStream(48000, 2, 16)) : -1;
    const std::vector<char> picture(5000, 7), sound(48000 / 25 * 4, 0);
    for (int i = 0; i < 25; ++i) {
        EXPECT_TRUE(writer.writeChunk(v, picture.data(), picture.size()));
        if (audio) {
            EXPECT_TRUE(writer.writeChunk(a, sound.data(), sound.size()));
        }
    }
    EXPECT_TRUE(writer.finish()) << writer.errorText().toStdString();
    EXPECT_TRUE(sink.close());
    return file;
}

// The notice depends on the record's texts as well as on the file. Sound present gives
// NoDecoderAudio with the slider, and the graph paused. "N/A" sound gives NoDecoderNoAudio, and
// "unknown" gives NoDecoderUnknownAudio. An "N/A" picture size gives NotAvi, although the file is
// the same. Every case without sound leaves the graph stopped.
TEST_F(PreviewTest, AFileWhosePictureCannotBeShownGetsTheMatchingNotice)
{
    TempFile withSound = makeUndecodableAvi(true);
    TempFile silent = makeUndecodableAvi(false);
    struct Case {
        QString path;
        QString imageSize, audioText;
        int notice;
        bool slider;
        bool plays;
    };
    const Case cases[] = {
        {withSound.path(), "320 x 240", "48000Hz 16Bits stereo", PreviewNoDecoderAudio, true, true},
        {silent.path(), "320 x 240", "N/A", PreviewNoDecoderNoAudio, false, false},
        {silent.path(), "320 x 240", "unknown", PreviewNoDecoderUnknownAudio, false, false},
        {silent.path(), "N/A", "N/A", PreviewNotAvi, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice);
        auto record = std::make_shared<TaviFichier>(c.path);
        record->Codec = QStringLiteral("XXXX");
        record->ImageSizeText = c.imageSize;
        record->AudioText = c.audioText;
        // Set to 25 so that the preview's reset to 0 can be seen below.
        record->FrameRate = 25;
        Tviewdm preview;
        NoticeRecorder seen(preview);
        ASSERT_TRUE(preview.OpenVideo(record));
        EXPECT_EQ(seen.notices, std::vector<int>{c.notice});
        EXPECT_EQ(seen.withSlider, std::vector<bool>{c.slider});
        EXPECT_FALSE(preview.HasVideo());
        EXPECT_EQ(record->FrameRate, 0);
        EXPECT_EQ(preview.SeekingUnit(), TimeFormat::MediaTime);
        FilterState state;
        ASSERT_EQ(preview.viewfg().GetState(5000, &state), S_OK);
        EXPECT_EQ(state, c.plays ? FilterState::Paused : FilterState::Stopped);
    }
}

TEST_F(PreviewTest, OtherVideoGetsTheInlayInFrontOfTheWindow)
{
    // Skipped when ffmpeg is absent. Otherwise it makes 2 seconds of MJPEG video at 25 frames per
    // second with stereo PCM sound.
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    TempFile file;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-f", "lavfi", "-i", "testsrc=s=320x240:r=25", "-f", "lavfi", "-i", "sine=r=48000", "-t", "2",
                  "-c:v", "mjpeg", "-c:a", "pcm_s16le", "-ac", "2", "-f", "avi", "-y", file.path()});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0) << ffmpeg.readAllStandardError().toStdString();

    // A record for video that is not DV: it gets no scene detector, yet positions are in frames.
    auto record = std::make_shared<TaviFichier>(file.path());
    record->Codec = QStringLiteral("MJPG");
    record->ImageSizeText = QStringLiteral("320 x 240");
    record->AudioText = QStringLiteral("48000Hz 16Bits stereo");
    record->FrameRate = 25;
    auto window = std::make_shared<TestVideoRenderer>();
    Tviewdm preview;
    NoticeRecorder seen(preview);
    ASSERT_TRUE(preview.OpenVideo(record, window));
    EXPECT_EQ(seen.videos, 1);
    EXPECT_TRUE(preview.HasVideo());
    EXPECT_TRUE(preview.HasAudio());
    EXPECT_FALSE(preview.HasDetector());
    EXPECT_EQ(preview.viewfg().FindFilterByName(QStringLiteral("vScenedetect")), nullptr);
    // decoder -> superposer -> colour converter -> window
    Pin* windowFeed = window->Input()->ConnectedTo();
    // The filter feeding the window is the one named "color" in the graph, and the superposer's
    // input is connected upstream.
    ASSERT_NE(windowFeed, nullptr);
    EXPECT_EQ(preview.viewfg().FilterName(&windowFeed->Filter()), QStringLiteral("color"));
    EXPECT_TRUE(preview.Superposer().Input()->IsConnected());
    EXPECT_EQ(preview.SeekingUnit(), TimeFormat::Frame);
    // 2 seconds at 25 frames per second is 50 frames.
    EXPECT_EQ(preview.RangeEnd, 50);

    // Forward, backward, then the last frame, 49.
    for (int64_t n : {30, 12, 49}) {
        ASSERT_TRUE(preview.SeekTo(n));
        EXPECT_EQ(preview.CurrentPosition(), n);
        EXPECT_EQ(window->MediaTimes().back(), n);
    }
    // The superposer gets the file's own picture size.
    EXPECT_EQ(preview.Superposer().PictureSize(), QSize(320, 240));
}

TEST_F(PreviewTest, RefreshAndPauseKeepThePositionAndTheAspectNoticeComes)
{
    // Ten 4:3 frames, then ten 16:9 frames.
    DvStreamBuilder stream(DvPal);
    // The second recording continues the timecode, so frames 10 to 19 still match ExpectFrame.
    stream.setTimecode(FirstTimecode());
    stream.recording(FirstDate(), 10);
    // Set after the first recording, so only the last ten frames are 16:9.
    stream.format().displaySelect = DisplaySelect16x9;
    stream.recording(10);
    TempFile file = makeDvAvi(DvAviType::Type1, stream.build());
    Tviewdm preview;
    NoticeRecorder seen(preview);
    std::vector<bool> aspects;
    // The preview is the context object, and the test waits for the notice by pumping events.
    QObject::connect(&preview, &Tviewdm::aspectChanged, &preview, [&aspects](bool wide) { aspects.push_back(wide); });
    ASSERT_TRUE(preview.OpenVideo(DvRecord(file.path(), DvPal, DvAviType::Type1, 20)));
    // Moving from a 4:3 frame to a 16:9 one must report the change to wide.
    ASSERT_TRUE(preview.SeekTo(3));
    ASSERT_TRUE(preview.SeekTo(15));
    EXPECT_TRUE(preview.ShownFrameInfo().Wide);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !aspects.empty(); }));
    EXPECT_EQ(aspects.back(), true);

    // The picture drawn anew (new inlay settings) is the same frame's.
    preview.RefreshPicture();
    // The redraw counts as done once the superposer has taken its snapshot. The graph must still
    // be paused on frame 15.
    ASSERT_TRUE(ProcessEventsUntil([&] { return preview.Superposer().SnapshotTaken.load(); }));
    FilterState state;
    ASSERT_EQ(preview.viewfg().GetState(5000, &state), S_OK);
    EXPECT_EQ(state, FilterState::Paused);
    EXPECT_EQ(preview.CurrentPosition(), 15);
    ExpectFrame(preview, DvPal, 15);

    // Play, then pause: the preview stays where playback was.
    seen.playStates.clear();
    // About 100 ms of play covers only a few frames. The position must stay at or after 15 and
    // within the file, whose last frame is 19.
    preview.Play();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    preview.Pause();
    ASSERT_EQ(preview.viewfg().GetState(5000, &state), S_OK);
    EXPECT_EQ(state, FilterState::Paused);
    EXPECT_EQ(seen.playStates, (std::vector<int>{1, 0}));
    const int64_t where = preview.CurrentPosition();
    EXPECT_GE(where, 15);
    EXPECT_LT(where, 20);
    ExpectFrame(preview, DvPal, where);
}

TEST_F(PreviewTest, FailedOpeningsGiveTheirReasonAndReasonNineAfterClosePreview)
{
    const auto frames = RecordingFrames(DvPal, 10);
    TempFile good = makeDvAvi(DvAviType::Type2, frames);
    // 5000 'x' bytes, so the file exists but is not an AVI file.
    TempFile garbage(QStringLiteral("garbage.avi"));
    {
        QFile f(garbage.path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(5000, 'x'));
    }
    TempFile sound = makeAudioOnlyAvi(1);
    // Never created, in the same folder as the good file.
    const QString missing = good.dir() + QStringLiteral("/missing.avi");

    Tviewdm preview;
    NoticeRecorder seen(preview);
    struct Case {
        QString path;
        int reason;
    };
    // A DV record whose file is missing, is no AVI file, or holds no DV stream.
    for (const Case& c : {Case{missing, PreviewNotFound}, Case{garbage.path(), PreviewNotAvi}, Case{sound.path(), PreviewNotDv}}) {
        // Each failure returns false and gives exactly its own notice. It leaves the preview not
        // ready, seeks refused and the graph empty.
        seen.notices.clear();
        EXPECT_FALSE(preview.OpenVideo(DvRecord(c.path, DvPal, DvAviType::Type2, 10)));
        EXPECT_EQ(seen.notices, std::vector<int>{c.reason}) << c.path.toStdString();
        EXPECT_FALSE(preview.PreviewReady());
        EXPECT_FALSE(preview.SeekTo(0));
        EXPECT_TRUE(preview.viewfg().Filters().empty());
    }

    ASSERT_TRUE(preview.OpenVideo(DvRecord(good.path(), DvPal, DvAviType::Type2, 10)));
    ASSERT_TRUE(preview.SeekTo(4));
    // After ClosePreview the preview is marked closed for a command, and its graph is emptied.
    preview.ClosePreview();
    EXPECT_TRUE(preview.ClosedForCommand());
    EXPECT_FALSE(preview.PreviewReady());
    EXPECT_FALSE(preview.SeekTo(0));
    EXPECT_TRUE(preview.viewfg().Filters().empty());
    // The command replaced the file by something unreadable: a temporary break.
    seen.notices.clear();
    // While that mark holds, a failed opening reports PreviewClosedForCommand instead of
    // PreviewNotFound. The mark stays on.
    EXPECT_FALSE(preview.OpenVideo(DvRecord(missing, DvPal, DvAviType::Type2, 10)));
    EXPECT_EQ(seen.notices, std::vector<int>{PreviewClosedForCommand});
    EXPECT_TRUE(preview.ClosedForCommand());
    // Reopened: a later failure gives its own reason again.
    ASSERT_TRUE(preview.OpenVideo(DvRecord(good.path(), DvPal, DvAviType::Type2, 10)));
    // A successful opening clears the mark, so later failures give their own reason again.
    EXPECT_FALSE(preview.ClosedForCommand());
    seen.notices.clear();
    EXPECT_FALSE(preview.OpenVideo(DvRecord(missing, DvPal, DvAviType::Type2, 10)));
    EXPECT_EQ(seen.notices, std::vector<int>{PreviewNotFound});
}

// Opening on the worker: a burst of requests reports only the last, whose file is then shown on
// its first frame; a request given up by ClosePreview or by the module's end reports nothing.
TEST_F(PreviewTest, OpeningLaterReportsOnlyTheLastRequestAndClosingDropsIt)
{
    // Files of different lengths, 10 and 12 frames, so RangeEnd shows which request was carried
    // out.
    TempFile first = makeDvAvi(DvAviType::Type1, RecordingFrames(DvPal, 10));
    TempFile second = makeDvAvi(DvAviType::Type2, RecordingFrames(DvPal, 12));
    auto window = std::make_shared<TestVideoRenderer>();
    std::vector<bool> opened;
    {
        // Scoped so that the preview is destroyed with a request still under way.
        Tviewdm preview;
        NoticeRecorder seen(preview);
        QObject::connect(&preview, &Tviewdm::videoOpened, [&](bool ok) { opened.push_back(ok); });
        const TaviFichierPtr last = DvRecord(second.path(), DvPal, DvAviType::Type2, 12);
        // Three requests for the first file, then one for the second. Only one report may arrive:
        // true, for `last`.
        for (int i = 0; i < 3; ++i)
            preview.OpenVideoLater(DvRecord(first.path(), DvPal, DvAviType::Type1, 10), window);
        preview.OpenVideoLater(last, window);
        // While a request is under way, the preview is not ready and refuses seeks.
        EXPECT_TRUE(preview.Opening());
        EXPECT_FALSE(preview.PreviewReady());
        EXPECT_FALSE(preview.SeekTo(3));
        ASSERT_TRUE(ProcessEventsUntil([&] { return !opened.empty(); }));
        // The first pause's seek to the start brings the first picture.
        ASSERT_TRUE(ProcessEventsUntil([&] { return preview.Superposer().SnapshotTaken.load(); }));
        // One opened report and one videoShown, for the last request only.
        EXPECT_EQ(opened, std::vector<bool>{true});
        EXPECT_EQ(seen.videos, 1);
        EXPECT_FALSE(preview.Opening());
        // Compared by pointer, so it must be the very record passed last.
        EXPECT_EQ(preview.CurrentFile(), last);
        EXPECT_EQ(preview.RangeEnd, 12);
        ASSERT_TRUE(preview.SeekTo(7));
        ExpectFrame(preview, DvPal, 7);

        // Given up on the way: the preview stays closed, even once the worker has finished.
        opened.clear();
        // Requested, then given up at once. A 300 ms wait, whose predicate is never true, gives
        // the worker time to finish.
        preview.OpenVideoLater(DvRecord(first.path(), DvPal, DvAviType::Type1, 10), window);
        preview.ClosePreview();
        ProcessEventsUntil([] { return false; }, 300);
        EXPECT_TRUE(opened.empty());
        EXPECT_FALSE(preview.PreviewReady());
        EXPECT_TRUE(preview.viewfg().Filters().empty());

        // A failure comes back as OpenVideo gives it, reason 9 after ClosePreview.
        seen.notices.clear();
        // ClosePreview above set the closed-for-command mark, so this missing file reports
        // videoOpened(false) with PreviewClosedForCommand.
        preview.OpenVideoLater(DvRecord(first.dir() + QStringLiteral("/missing.avi"), DvPal, DvAviType::Type2, 10), window);
        ASSERT_TRUE(ProcessEventsUntil([&] { return !opened.empty(); }));
        EXPECT_EQ(opened, std::vector<bool>{false});
        EXPECT_EQ(seen.notices, std::vector<int>{PreviewClosedForCommand});

        // Destroyed with a request under way (ASan watches this).
        opened.clear();
        // Left under way when the preview goes out of scope. The wait below proves that no report
        // arrives afterwards.
        preview.OpenVideoLater(DvRecord(second.path(), DvPal, DvAviType::Type2, 12), window);
    }
    ProcessEventsUntil([] { return false; }, 300);
    EXPECT_TRUE(opened.empty());
}

// Skipped when the sample is absent. Five NTSC frames from a real recording are wrapped in both
// layouts.
TEST_F(PreviewTest, CamcorderSampleFramesInBothLayouts)
{
    TS_REQUIRE_SAMPLE(SampleSonyFrames);
    const auto frames = loadSampleFrames(SampleSonyFrames);
    ASSERT_EQ(frames.size(), 5u);
    for (DvAviType type : {DvAviType::Type1, DvAviType::Type2}) {
        SCOPED_TRACE(type == DvAviType::Type1 ? "type 1" : "type 2");
        TempFile file = makeDvAvi(type, frames);
        Tviewdm preview;
        // NTSC: 5 frames of 720 x 480.
        ASSERT_TRUE(preview.OpenVideo(DvRecord(file.path(), DvNtsc, type, 5)));
        for (int64_t n : {4, 0, 2}) {
            ASSERT_TRUE(preview.SeekTo(n));
            const TDVFrameInfo info = preview.ShownFrameInfo();
            ASSERT_TRUE(info.TimecodeValid);
            // The sample's timecodes run from 0:00:02:17 on frame 0 to 0:00:02:21 on frame 4.
            EXPECT_EQ(info.Timecode, (TDVTimecode{0, 0, 2, uint8_t(17 + n)}));
            ASSERT_TRUE(info.DateValid);
            const DateParts p = DecodeDateTime(info.RecordedAt);
            // All five frames carry the same recording date.
            EXPECT_EQ((std::array{p.year, p.month, p.day, p.hour, p.minute, p.second}),
                      (std::array{2024, 7, 8, 19, 55, 58}));
            // The sound sample rate read from the frame, 32000, differs from the 48 kHz the test
            // files use.
            EXPECT_EQ(info.SampleRate, 32000);
        }
        EXPECT_EQ(preview.Superposer().PictureSize(), QSize(720, 480));
    }
}

}  // namespace
}  // namespace ts::test
