// The sound commands of tapestamp-cli: `frames --audio` and `audio`.

#include "media/dvaudio.h"

#include "support/avibuilder.h"
#include "support/clirun.h"
#include "support/dvframebuilder.h"
#include "support/dvsamples.h"
#include "support/ffmpegdv.h"
#include "support/printers.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace ts::test {
namespace {

// Reads the whole file as interleaved 16-bit samples. Gives an empty vector when the file cannot
// be opened, and drops an odd trailing byte because the size is halved with truncation.
std::vector<int16_t> readPcm(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    std::vector<int16_t> pcm(std::size_t(bytes.size()) / 2);
    std::memcpy(pcm.data(), bytes.constData(), pcm.size() * 2);  // little-endian host
    return pcm;
}

// The spec is taken by value, so setting tone changes only this stream's copy. The stream holds
// one recording of `frames` frames from the fixed stamp shown.
DvStreamBuilder toneStream(const DvSystem& system, DvAudioSpec audio, int frames)
{
    audio.tone = true;
    DvStreamBuilder stream(system);
    stream.format().audio = audio;
    stream.recording({2012, 3, 4, 5, 6, 7}, frames);
    return stream;
}

TEST(CliAudio, FramesListsEachFramesSampleCountAndPeak)
{
    DvStreamBuilder stream = toneStream(DvNtsc, {48000, 16}, 6);
    // Clearing the audio format means the next recorded frame carries no sound.
    stream.format().audio.reset();
    stream.recording(1);  // a frame without sound
    const TempFile file = makeDvAvi(DvAviType::Type1, stream);
    const CliRun r = RunCli({"frames", "--audio", file.path()});
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    // One header line plus seven frames: six with sound and the silent one.
    ASSERT_EQ(r.lines.size(), 8);
    EXPECT_EQ(r.lines[0], "frame,datecode,timecode,wide,ntsc,sample_rate,quantization,channels,audio_samples,audio_peak");
    int64_t position = 0;
    // The expected count comes from the frame's index, so `position` accumulates the stream-wide
    // sample index that dvToneSample needs for the tone to run on from frame to frame.
    for (int i = 0; i < 6; ++i) {
        const int count = dvAudioSamplesInFrame(DvNtsc, 48000, i);
        int peak = 0;
        // The peak is taken over both channels.
        for (int n = 0; n < count; ++n)
            for (int c = 0; c < 2; ++c)
                peak = std::max(peak, std::abs(int(dvToneSample(c, position + n, 48000))));
        position += count;
        EXPECT_TRUE(r.lines[i + 1].endsWith(QStringLiteral(",%1,%2").arg(count).arg(peak))) << r.lines[i + 1].toStdString();
    }
    // The soundless frame still lists 2 channels, but 0 samples and a peak of 0.
    EXPECT_TRUE(r.lines[7].endsWith(",2,0,0")) << r.lines[7].toStdString();
    // Without --audio the lines stay as they were.
    EXPECT_EQ(RunCli({"frames", file.path()}).lines[0], "frame,datecode,timecode,wide,ntsc,sample_rate,quantization,channels");
}

// The PCM written for every kind of file equals FFmpeg's reading of the frames, or the file's
// own PCM stream for type 2 files.
TEST(CliAudio, WritesThePcmOfTheChosenPair)
{
    // Four channels at 32 kHz, 12 bits, give two stereo pairs, so FFmpeg's reading must hold two
    // sample vectors.
    const DvStreamBuilder fourChannels = toneStream(DvPal, {32000, 12, DvAudioChannels::FourChannels}, 8);
    const std::vector<DvFrame> frames = fourChannels.build();
    const FfmpegDvAudio ffmpeg = ffmpegDvAudio(frames);
    ASSERT_EQ(ffmpeg.samples.size(), 2u);

    // twoStreams writes both pairs as PCM streams of the type 2 file. videoOnly writes a type 2
    // file with no audio stream, so its sound can only come from the frames.
    AviBuildOptions twoStreams;
    twoStreams.audioPairs = 2;
    AviBuildOptions videoOnly;
    videoOnly.audio = false;
    const TempFile raw = makeRawDv(frames);
    const TempFile type1 = makeDvAvi(DvAviType::Type1, frames);
    const TempFile type2 = makeDvAvi(DvAviType::Type2, frames, twoStreams);
    const TempFile vidsOnly = makeDvAvi(DvAviType::Type2, frames, videoOnly);
    QTemporaryDir dir;
    for (const auto& [name, path] : {std::pair{"raw DV", raw.path()}, std::pair{"type 1", type1.path()},
                                      std::pair{"type 2", type2.path()}, std::pair{"DV in vids", vidsOnly.path()}}) {
        // Pair 1 is the default; pair 2 is asked for with --pair.
        for (int pair : {1, 2}) {
            SCOPED_TRACE(std::string(name) + ", pair " + std::to_string(pair));
            const QString out = dir.filePath(QStringLiteral("%1-%2.pcm").arg(QString::fromLatin1(name)).arg(pair));
            QStringList args = {"audio", path, out};
            if (pair == 2)
                args << "--pair" << "2";
            const CliRun r = RunCli(args);
            ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
            // Vector equality demands the same length and every sample equal, with no tolerance.
            EXPECT_TRUE(readPcm(out) == ffmpeg.samples[std::size_t(pair - 1)]);
        }
    }
}

TEST(CliAudio, CamcorderSampleMatchesFfmpeg)
{
    TS_REQUIRE_SAMPLE(SampleSonyFrames);
    QTemporaryDir dir;
    const QString out = dir.filePath("sony.pcm");
    const CliRun r = RunCli({"audio", samplePath(SampleSonyFrames), out});
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_TRUE(readPcm(out) == ffmpegDvAudio(samplePath(SampleSonyFrames)).samples[0]);
    // Its second pair is marked as not recorded.
    const CliRun second = RunCli({"audio", samplePath(SampleSonyFrames), out, "--pair", "2"});
    // A pair the file lacks fails with exit code 1, unlike the usage errors in
    // RefusesWithoutTouchingTheFiles, which give 2.
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(second.error.contains("has no audio pair 2")) << second.error.toStdString();
}

// `ffmpeg ARGS -f s16le -` (run in `dir`): its standard output; empty when it fails.
QByteArray ffmpegOutput(const QString& dir, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    // Standard input comes from the null device, so ffmpeg never waits for input.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
    p.waitForFinished(120000);
    // Output counts only after a normal exit with code 0. Otherwise the empty array tells the
    // caller ffmpeg failed.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
}

// A PAL DV recording made by ffmpeg: `seconds` of test picture and a tone at `rate`.
bool ffmpegDvRecording(const QString& dir, const QString& name, int rate, int frequency)
{
    // -t 1 makes one second: 25 PAL frames with a stereo tone at `rate`.
    ffmpegOutput(dir, {"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-f", "lavfi", "-i",
                       QStringLiteral("sine=frequency=%1:sample_rate=%2").arg(frequency).arg(rate), "-t", "1",
                       "-target", "pal-dv", "-ar", QString::number(rate), "-ac", "2", name});
    // Success is judged by size alone: exactly 25 frames of 144000 bytes each.
    return QFileInfo(QDir(dir).filePath(name)).size() == 25 * 144000;
}

// ffmpeg's decode of a file's sound at `rate` (resampled when the file has another).
std::vector<int16_t> ffmpegSound(const QString& dir, const QString& name, int rate)
{
    // -ar resamples to `rate` when the file's sound has another rate.
    const QByteArray bytes =
        ffmpegOutput(dir, {"-i", name, "-vn", "-ac", "2", "-ar", QString::number(rate), "-f", "s16le", "-"});
    std::vector<int16_t> pcm(std::size_t(bytes.size()) / 2);
    std::memcpy(pcm.data(), bytes.constData(), pcm.size() * 2);
    return pcm;
}

// Lengths must match exactly, but each sample may differ by 1 to allow for rounding in ffmpeg's
// resampling. The ASSERTs return early, before the loop.
void expectSameSound(const std::vector<int16_t>& got, const std::vector<int16_t>& expected)
{
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(got.size(), expected.size());
    int worst = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
        worst = std::max(worst, std::abs(int(got[i]) - int(expected[i])));
    EXPECT_LE(worst, 1);
}

// Sound is never silenced: a raw DV file whose sound goes from 48 to 32 kHz (two ffmpeg
// recordings back to back) comes out at 48 kHz as ffmpeg decodes each recording and resamples
// the second; a dvgrab type 1 capture whose DVINFO says 32 kHz over 48 kHz frames gives the
// frames' sound, and `info` shows their format.
TEST(CliAudio, SoundThatChangesRateOrThatTheHeaderMisnamesIsKept)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(ffmpegDvRecording(dir.path(), "tone48.dv", 48000, 440));
    ASSERT_TRUE(ffmpegDvRecording(dir.path(), "tone32.dv", 32000, 1000));
    QFile mixed(dir.filePath("mixed.dv"));
    ASSERT_TRUE(mixed.open(QIODevice::WriteOnly));
    // Raw DV is frames back to back, so appending the two files makes one stream whose sound
    // changes from 48 to 32 kHz at the join.
    for (const char* name : {"tone48.dv", "tone32.dv"}) {
        QFile part(dir.filePath(name));
        ASSERT_TRUE(part.open(QIODevice::ReadOnly));
        mixed.write(part.readAll());
    }
    mixed.close();

    const std::vector<int16_t> first = ffmpegSound(dir.path(), "tone48.dv", 48000);
    std::vector<int16_t> expected = first;
    // The 32 kHz recording is decoded resampled to 48 kHz. Appended to the first, this is the
    // expected output of `audio`.
    const std::vector<int16_t> second = ffmpegSound(dir.path(), "tone32.dv", 48000);
    expected.insert(expected.end(), second.begin(), second.end());
    const QString out = dir.filePath("mixed.pcm");
    const CliRun r = RunCli({"audio", mixed.fileName(), out});
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    {
        SCOPED_TRACE("48 then 32 kHz");
        expectSameSound(readPcm(out), expected);
    }

    // Skipping here keeps the results of the raw DV checks above.
    if (QStandardPaths::findExecutable(QStringLiteral("dvgrab")).isEmpty())
        GTEST_SKIP() << "dvgrab is not installed: its type 1 files are not tried";
    QString error;
    // An empty path means dvgrab failed, and `error` then holds the reason.
    const QString grabbed = wrapWithDvgrab(dir.filePath("tone48.dv"), "dv1", dir.path(), {}, &error);
    ASSERT_FALSE(grabbed.isEmpty()) << error.toStdString();
    const CliRun grab = RunCli({"audio", grabbed, dir.filePath("grab.pcm")});
    ASSERT_EQ(grab.exitCode, 0) << grab.error.toStdString();
    {
        SCOPED_TRACE("dvgrab type 1");
        // The capture was made from tone48.dv, so its sound must match that file's decode.
        expectSameSound(readPcm(dir.filePath("grab.pcm")), first);
    }
    const CliRun info = RunCli({"info", grabbed});
    ASSERT_EQ(info.exitCode, 0) << info.error.toStdString();
    // `info` reports the format of the frames, not the one the header names.
    EXPECT_TRUE(info.lines.join('\n').contains("48000Hz 16 bits")) << info.lines.join('\n').toStdString();
}

TEST(CliAudio, RefusesWithoutTouchingTheFiles)
{
    const TempFile stereo = makeDvAvi(DvAviType::Type1, toneStream(DvPal, {48000, 16}, 3));
    QFile source(stereo.path());
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // The input's bytes are kept to prove that no case writes into it.
    const QByteArray before = source.readAll();
    source.close();
    QTemporaryDir dir;
    const QString out = dir.filePath("out.pcm");

    struct Case {
        const char* name;
        QStringList args;
        int exitCode;
        const char* message;
    } cases[] = {
        {"output over the input", {"audio", stereo.path(), stereo.path()}, 1, "is the input file"},
        {"a pair 16-bit sound has not", {"audio", stereo.path(), out, "--pair", "2"}, 1, "has no audio pair 2"},
        {"pair 3", {"audio", stereo.path(), out, "--pair", "3"}, 2, "usage"},
        {"no output", {"audio", stereo.path()}, 2, "usage"},
        {"missing file", {"audio", dir.filePath("missing.avi"), out}, 1, "No such file"},
        {"output folder missing", {"audio", stereo.path(), dir.filePath("no/such/dir/out.pcm")}, 1, "Cannot create"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun r = RunCli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(r.error.contains(QLatin1String(c.message))) << r.error.toStdString();
        // No case may leave an output file, not even an empty one.
        EXPECT_FALSE(QFileInfo::exists(out));
    }
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    EXPECT_TRUE(source.readAll() == before) << "the input is unchanged";

    TS_REQUIRE_SAMPLE(SampleSonyBlank);
    // A recording whose frames carry no sound fails with exit code 1 and writes no output.
    const CliRun blank = RunCli({"audio", samplePath(SampleSonyBlank), out});
    EXPECT_EQ(blank.exitCode, 1);
    EXPECT_TRUE(blank.error.contains("has no sound")) << blank.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out));
}

}  // namespace
}  // namespace ts::test
