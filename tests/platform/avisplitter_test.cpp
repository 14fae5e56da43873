/*
 * Checks the AVI splitter end to end: each test builds a file-source-to-splitter graph through
 * AviGraph, then connects renderers to the splitter's outputs and checks the media types, sample
 * sizes, media times and durations they get. The files come from FFmpeg when it is installed, or
 * from the DV AVI builder as type 1 (one interleaved stream) or type 2 (separate video and audio
 * streams). Connection results are kept rather than asserted, so tests of bad input can inspect
 * the failure code and the splitter's error text. Playback always follows the same order: pause or
 * run, wait for the state or completion, then stop.
 */
#include "fakefilters.h"

#include "platform/avisplitter.h"
#include "platform/filesource.h"
#include "platform/filtergraph.h"
#include "platform/formatblocks.h"
#include "platform/nullrenderer.h"

#include "support/avibuilder.h"
#include "support/dvsamples.h"
#include "support/printers.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace ts {
namespace {

using test::RecordingRenderer;

// file source -> AVI splitter, every output to a recorder of its own.
struct AviGraph {
    // Filters are added before Load and ConnectDirect; the output loop then depends on how many
    // streams the splitter found while connecting. A failed connection leaves StreamCount at zero,
    // so no renderers are made.
    explicit AviGraph(const QString& path, bool connectOutputs = true)
    {
        EXPECT_EQ(graph.AddFilter(source, QStringLiteral("source")), S_OK);
        EXPECT_EQ(graph.AddFilter(splitter, QStringLiteral("splitter")), S_OK);
        // Kept rather than asserted, so each test decides how a failed load or connection counts.
        loaded = source->Load(path);
        connected = graph.ConnectDirect(source->Output(), splitter->Input());
        // With connectOutputs false the outputs stay free, and the test attaches its own
        // renderers. Otherwise renderers[i] matches stream i.
        for (int i = 0; connectOutputs && i < splitter->StreamCount(); ++i) {
            renderers.push_back(std::make_shared<RecordingRenderer>());
            EXPECT_EQ(graph.AddFilter(renderers.back(), QStringLiteral("renderer %1").arg(i)), S_OK);
            EXPECT_EQ(graph.ConnectDirect(splitter->StreamPin(i), renderers.back()->Input()), S_OK);
        }
    }

    FilterGraph graph;
    std::shared_ptr<FileSource> source = std::make_shared<FileSource>();
    std::shared_ptr<AviSplitter> splitter = std::make_shared<AviSplitter>();
    // One recorder per stream, in stream order, so index 0 is the first stream (video in every
    // file used here).
    std::vector<std::shared_ptr<RecordingRenderer>> renderers;
    HResult loaded = E_FAIL;
    HResult connected = E_FAIL;
};

// A one-second DV AVI made by FFmpeg: 25 PAL frames, with 48 kHz stereo PCM or without.
bool MakeFfmpegAvi(const QString& path, bool audio)
{
    // FFmpeg's lavfi test pattern at PAL size and 25 frames a second. The sine source is a second
    // input only when sound is wanted.
    QStringList args = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                        QStringLiteral("-i"), QStringLiteral("testsrc=s=720x576:r=25")};
    if (audio)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i") << QStringLiteral("sine=r=48000");
    // "-t 1" cuts the output to one second (25 frames). DV video is encoded from 4:2:0 pixels.
    args << QStringLiteral("-t") << QStringLiteral("1") << QStringLiteral("-c:v") << QStringLiteral("dvvideo")
         << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
    if (audio)
        args << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le") << QStringLiteral("-ac") << QStringLiteral("2");
    // "-y" overwrites the temporary file, which already exists.
    args << QStringLiteral("-f") << QStringLiteral("avi") << QStringLiteral("-y") << path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    // Succeeds only if FFmpeg finishes within 60 s, exits normally and returns 0. A process that
    // cannot start also fails the wait.
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// Returns count PAL DV frames from one recording, with a default timecode and a fixed recording
// date.
std::vector<test::DvFrame> PalFrames(int count)
{
    test::DvStreamBuilder stream(DvPal);
    stream.setTimecode(test::DvTimecode{});
    stream.recording(test::DvDateTime{2004, 5, 6, 7, 8, 9}, count);
    return stream.build();
}

TEST(AviSplitter, SplitsFfmpegDvFilesWithAndWithoutSound)
{
    // Skipped, not failed, where FFmpeg is absent.
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    for (bool audio : {false, true}) {
        SCOPED_TRACE(audio ? "with sound" : "without sound");
        test::TempFile file;
        ASSERT_TRUE(MakeFfmpegAvi(file.path(), audio));
        AviGraph g(file.path());
        ASSERT_EQ(g.loaded, S_OK);
        EXPECT_EQ(g.source->Output()->CurrentMediaType().subtype, Subtype::Avi);
        ASSERT_EQ(g.connected, S_OK) << g.splitter->ErrorText().toStdString();

        // Outputs in stream order, the input last.
        const int streams = audio ? 2 : 1;
        ASSERT_EQ(g.splitter->StreamCount(), streams);
        // One output per stream plus the input. Outputs take indices 0 to streams - 1 and the
        // input takes index streams, as the checks below confirm.
        ASSERT_EQ(g.splitter->PinCount(), streams + 1);
        for (int i = 0; i < streams; ++i)
            EXPECT_EQ(g.splitter->GetOutputPin(i), g.splitter->StreamPin(i));
        EXPECT_EQ(g.splitter->GetInputPin(streams), g.splitter->Input());

        const MediaType& video = g.renderers[0]->Input()->CurrentMediaType();
        EXPECT_EQ(video.majorType, MajorType::Video);
        EXPECT_EQ(video.subtype, Subtype::Dvsd);
        EXPECT_EQ(video.formatType, FormatType::VideoInfo);
        EXPECT_GE(video.format.size(), 88);
        // 25 frames a second in 100 ns units: 10,000,000 / 25 = 400,000.
        EXPECT_EQ(AvgTimePerFrame(video), 400000);
        const auto vih = DecodeVideoInfoHeader(video.format);
        ASSERT_TRUE(vih);
        EXPECT_EQ(vih->bmi.width, 720);
        EXPECT_EQ(vih->bmi.height, 576);
        if (audio) {
            const MediaType& sound = g.renderers[1]->Input()->CurrentMediaType();
            EXPECT_EQ(sound.majorType, MajorType::Audio);
            EXPECT_EQ(sound.subtype, Subtype::Pcm);
            EXPECT_EQ(sound.formatType, FormatType::WaveFormatEx);
            EXPECT_GE(sound.format.size(), 18);
            const auto wfx = DecodeWaveFormatEx(sound.format);
            ASSERT_TRUE(wfx);
            EXPECT_EQ(wfx->samplesPerSec, 48000u);
            EXPECT_EQ(wfx->channels, 2);
        }

        // One thread feeds both renderers: the pause still completes.
        ASSERT_EQ(g.graph.Pause(), S_OK);
        FilterState state;
        ASSERT_EQ(g.graph.GetState(5000, &state), S_OK);
        // Pausing cues exactly the first video frame before the graph runs.
        EXPECT_EQ(g.renderers[0]->SamplesRendered(), 1);
        ASSERT_EQ(g.graph.Run(), S_OK);
        ASSERT_TRUE(g.graph.waitForCompletion(10000));
        EXPECT_EQ(g.graph.StreamError(), S_OK);
        // Every DV PAL frame is 144,000 bytes, and all 25 arrive.
        EXPECT_EQ(g.renderers[0]->Lengths(), std::vector<int32_t>(25, 144000));
        const auto times = g.renderers[0]->MediaTimes();
        ASSERT_EQ(times.size(), 25u);
        EXPECT_EQ(times.front(), 0);
        // Media times are frame numbers, so the last of 25 frames is 24.
        EXPECT_EQ(times.back(), 24);
        if (audio) {
            // One second of 48 kHz stereo 16-bit PCM is 48,000 × 2 × 2 = 192,000 bytes, allowed
            // within 5 %.
            EXPECT_NEAR(double(g.renderers[1]->TotalBytes()), 192000.0, 192000.0 * 0.05);
        }
        int64_t duration = 0;
        ASSERT_EQ(g.graph.GetDuration(&duration), S_OK);
        // 1e7 units of 100 ns is one second.
        EXPECT_NEAR(double(duration), 1e7, 1e7 * 0.05);
        ASSERT_EQ(g.graph.Stop(), S_OK);
    }
}

TEST(AviSplitter, PlaysAndSeeksATypeOneFile)
{
    const auto frames = PalFrames(10);
    test::TempFile file = test::makeDvAvi(test::DvAviType::Type1, frames);
    AviGraph g(file.path());
    ASSERT_EQ(g.connected, S_OK) << g.splitter->ErrorText().toStdString();
    ASSERT_EQ(g.splitter->PinCount(), 2);
    const MediaType& type = g.renderers[0]->Input()->CurrentMediaType();
    // A type 1 file yields a single interleaved stream, so there is one output plus the input.
    EXPECT_EQ(type.majorType, MajorType::Interleaved);
    EXPECT_EQ(type.subtype, Subtype::Dvsd);
    EXPECT_EQ(type.formatType, FormatType::DvInfo);
    ASSERT_EQ(type.format.size(), 32);
    // The connection's format is the first 32 bytes of the stream format the file reader holds.
    EXPECT_EQ(type.format, g.splitter->Reader()->streams()[0].format.left(32));

    // From here, duration, positions and media times are counted in frames.
    ASSERT_EQ(g.graph.SetTimeFormat(TimeFormat::Frame), S_OK);
    int64_t duration = 0;
    ASSERT_EQ(g.graph.GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 10);
    // The stop is exclusive: positions 3 to 7 deliver frames 3, 4, 5 and 6.
    ASSERT_EQ(g.graph.SetPositions(3, 7), S_OK);
    ASSERT_EQ(g.graph.Run(), S_OK);
    ASSERT_TRUE(g.graph.waitForCompletion(10000));
    EXPECT_EQ(g.renderers[0]->MediaTimes(), (std::vector<int64_t>{3, 4, 5, 6}));
    EXPECT_EQ(g.renderers[0]->Lengths(), std::vector<int32_t>(4, 144000));
    ASSERT_EQ(g.graph.Stop(), S_OK);

    // Paused on a frame, then on another.
    ASSERT_EQ(g.graph.SetPositions(0, 10), S_OK);
    ASSERT_EQ(g.graph.Pause(), S_OK);
    FilterState state;
    ASSERT_EQ(g.graph.GetState(5000, &state), S_OK);
    EXPECT_EQ(g.renderers[0]->MediaTimes().back(), 0);
    ASSERT_EQ(g.graph.SetPositions(8, std::nullopt), S_OK);
    // A seek while paused cues the new frame; GetState waits for it before the last media time is
    // read.
    ASSERT_EQ(g.graph.GetState(5000, &state), S_OK);
    EXPECT_EQ(g.renderers[0]->MediaTimes().back(), 8);
    int64_t position = 0;
    ASSERT_EQ(g.graph.GetCurrentPosition(&position), S_OK);
    EXPECT_EQ(position, 8);
}

// The way the whole-file reader probes a file: one stream at a time into a null renderer,
// paused for one sample, stopped, disconnected.
TEST(AviSplitter, ProbesEachStreamOfATypeTwoFileAlone)
{
    const auto frames = PalFrames(10);
    test::TempFile file = test::makeDvAvi(test::DvAviType::Type2, frames);
    // Outputs are left free so the loop below can attach the single null renderer to one stream at
    // a time.
    AviGraph g(file.path(), false);
    ASSERT_EQ(g.connected, S_OK) << g.splitter->ErrorText().toStdString();
    ASSERT_EQ(g.splitter->PinCount() - 1, 2);
    auto renderer = std::make_shared<NullRenderer>();
    ASSERT_EQ(g.graph.AddFilter(renderer, {}), S_OK);

    std::vector<FourCC> majors;
    std::vector<int64_t> durations;
    // Walks only the outputs, which take the indices below the input.
    for (int i = 0; i < g.splitter->PinCount() - 1; ++i) {
        Pin* pin = g.splitter->GetPin(i);
        ASSERT_EQ(g.graph.ConnectDirect(pin, renderer->Input()), S_OK);
        const int64_t before = renderer->SamplesRendered();
        ASSERT_EQ(g.graph.Pause(), S_OK);
        FilterState state;
        EXPECT_EQ(g.graph.GetState(1000, &state), S_OK);
        // A pause delivers exactly one sample to the probing renderer.
        EXPECT_EQ(renderer->SamplesRendered(), before + 1);
        MediaType type;
        ASSERT_EQ(pin->ConnectionMediaType(&type), S_OK);
        majors.push_back(type.majorType);
        ASSERT_EQ(g.graph.Stop(), S_OK);
        int64_t duration = 0;
        ASSERT_EQ(g.graph.GetDuration(&duration), S_OK);
        durations.push_back(duration);
        EXPECT_EQ(g.graph.Disconnect(renderer->Input()), S_OK);
        // Disconnecting the renderer's input also frees the splitter's pin, so this second call
        // finds nothing to do.
        EXPECT_EQ(g.graph.Disconnect(pin), S_FALSE);
    }
    EXPECT_EQ(majors, (std::vector<FourCC>{MajorType::Video, MajorType::Audio}));
    // Ten frames of 400,000 units each. The audio stream's duration may differ by up to 1 ms.
    EXPECT_EQ(durations[0], 4000000);
    EXPECT_NEAR(double(durations[1]), 4000000.0, 10000.0);
}

// Extracting the sound of a type 2 file sends its video to a null renderer: those chunks
// are not read, yet every frame still comes with its times. A renderer callback wants bytes.
TEST(AviSplitter, SkipsReadingStreamsANullRendererOnlyCounts)
{
    const auto frames = PalFrames(10);
    test::TempFile file = test::makeDvAvi(test::DvAviType::Type2, frames);
    // Runs twice on the same file: once with a null renderer that only counts, once with a
    // callback that needs the sample bytes.
    for (const bool watched : {false, true}) {
        AviGraph g(file.path(), false);
        ASSERT_EQ(g.connected, S_OK) << g.splitter->ErrorText().toStdString();
        auto video = std::make_shared<NullRenderer>();
        std::vector<int32_t> lengths;
        std::vector<int64_t> mediaTimes;
        // The callback captures the vectors by reference; they outlive the graph run within each
        // iteration.
        video->SetSampleCallback([&](const MediaSample& sample) {
            lengths.push_back(sample.GetActualDataLength());
            int64_t start = 0, stop = 0;
            sample.GetMediaTime(&start, &stop);
            mediaTimes.push_back(start);
        });
        if (!watched)
            video->SetSampleCallback({});
        auto audio = std::make_shared<RecordingRenderer>();
        ASSERT_EQ(g.graph.AddFilter(video, QStringLiteral("video")), S_OK);
        ASSERT_EQ(g.graph.AddFilter(audio, QStringLiteral("audio")), S_OK);
        ASSERT_EQ(g.graph.ConnectDirect(g.splitter->StreamPin(0), video->Input()), S_OK);
        ASSERT_EQ(g.graph.ConnectDirect(g.splitter->StreamPin(1), audio->Input()), S_OK);
        ASSERT_EQ(g.graph.Run(), S_OK);
        ASSERT_TRUE(g.graph.waitForCompletion(10000));
        // Both cases get all ten samples, whether or not the chunks were read.
        EXPECT_EQ(video->SamplesRendered(), 10) << "watched " << watched;
        // 48,000 / 25 = 1,920 stereo 16-bit samples per frame, at 4 bytes each, over ten frames.
        EXPECT_EQ(audio->TotalBytes(), 10 * 1920 * 4);
        if (watched) {
            // With the callback set, real frame data arrives: full 144,000-byte frames.
            EXPECT_EQ(lengths, std::vector<int32_t>(10, 144000));
            EXPECT_EQ(mediaTimes, (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        }
        ASSERT_EQ(g.graph.Stop(), S_OK);
    }
}

TEST(AviSplitter, RefusesFilesItCannotRead)
{
    // A raw DV file is a byte stream of another kind.
    test::TempFile dv = test::makeRawDv(PalFrames(1));
    AviGraph raw(dv.path());
    // The splitter refuses the raw stream's media type, and no outputs are created.
    EXPECT_EQ(raw.connected, VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(raw.splitter->PinCount(), 1);

    // Not RIFF at all, offered as an untyped stream.
    test::TempFile text(QStringLiteral("notes.avi"));
    {
        QFile f(text.path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 5,000 bytes with no RIFF header at all.
        f.write(QByteArray(5000, 'x'));
    }
    AviGraph junk(text.path());
    // Here the type is accepted but the contents are not, so the error is a file format error with
    // an explanation.
    EXPECT_EQ(junk.connected, VFW_E_INVALID_FILE_FORMAT);
    EXPECT_FALSE(junk.splitter->ErrorText().isEmpty());
    EXPECT_EQ(junk.splitter->PinCount(), 1);
}

TEST(AviSplitter, SurvivesTruncatedAndDamagedFiles)
{
    const auto frames = PalFrames(6);
    test::TempFile good = test::makeDvAvi(test::DvAviType::Type2, frames);
    QFile in(good.path());
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();

    // Cut anywhere, or with bytes overwritten: whatever connects runs to its end.
    int ran = 0;
    // Four cut points from very early to near the end, each tried clean and scrambled: eight
    // damaged files.
    for (qsizetype cut : {qsizetype(100), bytes.size() / 3, bytes.size() / 2, bytes.size() - 5000}) {
        for (bool scramble : {false, true}) {
            QByteArray data = bytes.left(cut);
            if (scramble)
                for (qsizetype i = 200; i < data.size(); i += 997)
                    data[i] = char(data[i] ^ 0x5A);
            test::TempFile damaged;
            QFile out(damaged.path());
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(data);
            out.close();
            AviGraph g(damaged.path());
            // A file that fails to connect is allowed; one that connects must play to its end.
            if (Failed(g.connected))
                continue;
            ASSERT_EQ(g.graph.Run(), S_OK);
            // A hang here would mean the splitter never signalled the end of a damaged stream.
            EXPECT_TRUE(g.graph.waitForCompletion(10000)) << "cut " << cut;
            ASSERT_EQ(g.graph.Stop(), S_OK);
            ++ran;
        }
    }
    // At least three of the eight damaged files must still connect and run.
    EXPECT_GT(ran, 2);
}

}  // namespace
}  // namespace ts
