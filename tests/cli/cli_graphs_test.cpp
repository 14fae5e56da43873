// tapestamp-cli run with the graph commands (conversions, header rewrites, scene files,
// subtitles, sound, cuts) on files made by other programs (dvgrab, ffmpeg) and by our own
// builders, as a user runs them. Outputs are checked with ffprobe, ffmpeg and mediainfo,
// and with our own `frames` against the source; every source is checksummed before and
// after.

#include "support/avibuilder.h"
#include "support/dvframebuilder.h"
#include "support/dvsamples.h"
#include "support/printers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include "support/clirun.h"

#include <csignal>
#include <functional>
#include <memory>

#include <unistd.h>

namespace ts::test {
namespace {

struct CliRun {
    int exitCode = -1;
    QString out;
    QString error;
};

CliRun runCli(const QStringList& args)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QStringLiteral(TAPESTAMP_CLI), args);
    p.waitForFinished(300000);
    CliRun r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.error = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// A graph command on files, every question answered yes.
CliRun runCommand(const QString& command, const QStringList& files, const QStringList& options = {})
{
    return runCli(QStringList{"run", command, "--yes", "--overwrite"} + options + files);
}

QString tool(const QString& program, const QStringList& args, bool mergeErrors = false)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    if (mergeErrors)
        p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.waitForFinished(300000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

using ts::test::have;
using ts::test::md5Of;

// What ffprobe says of a file's first video and first audio stream.
struct Probe {
    QString videoCodec;
    int width = 0, height = 0;
    QString frameRate;
    int videoFrames = 0;
    int audioRate = 0;
    int64_t audioSamples = 0;  // 16-bit stereo sample frames of the first audio stream
};

Probe probe(const QString& path)
{
    Probe p;
    const QStringList v = tool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                                           "stream=codec_name,width,height,r_frame_rate,nb_read_frames", "-of",
                                           "default=nw=1", path})
                              .split(u'\n');
    for (const QString& line : v) {
        const QString key = line.section(u'=', 0, 0), value = line.section(u'=', 1);
        if (key == u"codec_name")
            p.videoCodec = value;
        else if (key == u"width")
            p.width = value.toInt();
        else if (key == u"height")
            p.height = value.toInt();
        else if (key == u"r_frame_rate")
            p.frameRate = value;
        else if (key == u"nb_read_frames")
            p.videoFrames = value.toInt();
    }
    p.audioRate = tool("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=sample_rate",
                                   "-of", "csv=p=0", path})
                      .toInt();
    const QStringList sizes = tool("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                               "packet=size", "-of", "csv=p=0", path})
                                  .split(u'\n', Qt::SkipEmptyParts);
    for (const QString& s : sizes)
        p.audioSamples += s.toLongLong() / 4;
    return p;
}

// The MD5 of every decoded picture of the first video stream.
QStringList pictureHashes(const QString& path)
{
    QStringList hashes;
    for (const QString& line : tool("ffmpeg", {"-v", "error", "-i", path, "-map", "0:v:0", "-f", "framemd5", "-"})
                                   .split(u'\n', Qt::SkipEmptyParts))
        if (!line.startsWith(u'#'))
            hashes << line.section(u',', 5).trimmed();
    return hashes;
}

// The average PSNR of `output` against ffmpeg's decode of `source` passed through `filter`.
double psnr(const QString& output, const QString& source, const QString& filter, const QString& pixelFormat)
{
    const QString graph = QStringLiteral("[1:v]%1format=%2[b];[0:v]format=%2[a];[a][b]psnr").arg(filter, pixelFormat);
    const QString log = tool("ffmpeg", {"-i", output, "-i", source, "-lavfi", graph, "-f", "null", "-"}, true);
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("average:([0-9.]+|inf)")).match(log);
    if (!m.hasMatch())
        return 0;
    return m.captured(1) == u"inf" ? 100 : m.captured(1).toDouble();
}

// `tapestamp-cli frames` without its header line.
QStringList framesOf(const QString& path)
{
    return runCli({"frames", path}).out.split(u'\n', Qt::SkipEmptyParts).mid(1);
}

QString column(const QString& frameLine, int index)
{
    return frameLine.section(u',', index, index);
}

// The files every test reads, made once: DV from ffmpeg wrapped by dvgrab as type 1 and 2,
// DV type 2 written by ffmpeg, MPEG-4 and MJPEG AVI by ffmpeg, the NTSC camcorder sample
// wrapped by dvgrab, and a file of our builder with a recording break.
class CliGraphs : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!have("ffmpeg") || !have("ffprobe") || !have("dvgrab"))
            return;
        dir_ = new QTemporaryDir;
        const QString d = dir_->path();
        const QString raw = d + "/pal.dv";
        // 4 s of moving pictures and a tone, recorded "2020-05-01 10:00:00".
        tool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=4", "-f", "lavfi",
                        "-i", "sine=frequency=440:sample_rate=48000:duration=4", "-ac", "2", "-c:v", "dvvideo",
                        "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-metadata", "creation_time=2020-05-01T10:00:00Z",
                        "-f", "dv", raw});
        for (const char* format : {"dv1", "dv2"}) {
            QString error;
            const QString made = wrapWithDvgrab(raw, QString::fromLatin1(format), d, {}, &error);
            const QString name = d + (QByteArray(format) == "dv1" ? "/grab1.avi" : "/grab2.avi");
            QFile::rename(made, name);
        }
        tool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=4", "-f", "lavfi",
                        "-i", "sine=frequency=440:sample_rate=48000:duration=4", "-ac", "2", "-c:v", "dvvideo",
                        "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", d + "/ffdv2.avi"});
        tool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=640x480:rate=30:duration=4", "-f", "lavfi",
                        "-i", "sine=frequency=440:sample_rate=44100:duration=4", "-ac", "2", "-c:v", "mpeg4", "-q:v", "3",
                        "-c:a", "pcm_s16le", d + "/mpeg4.avi"});
        // Two shots: the pattern, then colour bars, for the scenes by content.
        tool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-f", "lavfi",
                        "-i", "smptebars=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=44100:duration=4", "-filter_complex",
                        "[0:v][1:v]concat=n=2:v=1:a=0[v]", "-map", "[v]", "-map", "2:a", "-ac", "2", "-c:v", "mjpeg", "-q:v",
                        "3", "-c:a", "pcm_s16le", d + "/mjpeg.avi"});
        // The same two shots as DV: 625/50 (4:2:0 pictures) and 525/60 (4:1:1).
        for (const auto& [size, rate, format, name] :
             {std::tuple{"720x576", "25", "yuv420p", "/cut_pal.avi"},
              std::tuple{"720x480", "30000/1001", "yuv411p", "/cut_ntsc.avi"}}) {
            const QString shot = QStringLiteral("size=%1:rate=%2:duration=2").arg(QLatin1StringView(size), QLatin1StringView(rate));
            tool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=" + shot, "-f", "lavfi", "-i", "smptebars=" + shot,
                            "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=4", "-filter_complex",
                            "[0:v][1:v]concat=n=2:v=1:a=0[v]", "-map", "[v]", "-map", "2:a", "-ac", "2", "-c:v",
                            "dvvideo", "-pix_fmt", format, "-c:a", "pcm_s16le", d + QLatin1StringView(name)});
        }
        if (sampleExists(SampleSonyFrames)) {
            QString error;
            QFile::rename(wrapWithDvgrab(samplePath(SampleSonyFrames), QStringLiteral("dv2"), d, {}, &error),
                          d + "/sony2.avi");
        }
        // 20 s to interrupt.
        tool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=20", "-f", "lavfi",
                        "-i", "sine=frequency=440:sample_rate=48000:duration=20", "-ac", "2", "-c:v", "dvvideo",
                        "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", d + "/long.avi"});
        // A recording break at frame 40 of 100, with a tone.
        DvStreamBuilder stream(DvPal);
        stream.format().audio = DvAudioSpec{48000, 16, DvAudioChannels::Stereo, false, 0, true};
        stream.recording({2006, 5, 21, 10, 30, 0}, 40).recording({2006, 5, 22, 8, 0, 0}, 60);
        writeDvAvi(d + "/breaks.avi", DvAviType::Type2, stream);
        // 60 NTSC frames for the subtitle times at 29.97.
        DvStreamBuilder ntsc(DvNtsc);
        ntsc.recording({2007, 1, 2, 3, 4, 5}, 60);
        writeDvAvi(d + "/ntsc.avi", DvAviType::Type2, ntsc);
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override
    {
        if (!dir_)
            GTEST_SKIP() << "ffmpeg, ffprobe and dvgrab are needed";
    }
    static QString file(const QString& name) { return dir_->path() + u'/' + name; }

    // Runs a command on `source` and checks what every command must keep: the source's
    // bytes, and an exit status of 0.
    static CliRun runOn(const QString& command, const QString& source, const QStringList& options = {})
    {
        const QByteArray before = md5Of(source);
        CliRun r = runCommand(command, {source}, options);
        EXPECT_EQ(r.exitCode, 0) << command.toStdString() << ": " << r.error.toStdString();
        EXPECT_EQ(md5Of(source), before) << command.toStdString() << " wrote into its source";
        return r;
    }

    static QTemporaryDir* dir_;
};

QTemporaryDir* CliGraphs::dir_ = nullptr;

// The commands that copy the DV stream and at most edit its packs: every picture decodes
// as the source's, the sound keeps its count of samples, and `frames` shows the edit.
TEST_F(CliGraphs, StreamCopiesKeepEveryPictureAndSample)
{
    struct Row {
        const char* command;
        QStringList options;
        const char* source;
        const char* output;
        std::function<void(const QString& source, const QString& output)> edit;  // checks the packs
    };
    const auto sameFrames = [](const QString& s, const QString& o) { EXPECT_EQ(framesOf(o), framesOf(s)); };
    // ffmpeg writes no sound packs into the frames of its type 2 files; type 1 frames carry
    // their sound and its packs.
    const auto sameDatecodes = [](const QString& s, const QString& o) {
        const QStringList a = framesOf(s), b = framesOf(o);
        ASSERT_EQ(a.size(), b.size());
        for (qsizetype i = 0; i < a.size(); ++i)
            EXPECT_EQ(a[i].section(u',', 0, 4), b[i].section(u',', 0, 4));
        EXPECT_EQ(column(b.value(0), 5), "48000");
    };
    const std::vector<Row> rows = {
        {"ConvertirDV1", {}, "grab2.avi", "grab2_type1.avi", sameFrames},
        {"ConvertirDV1", {}, "ffdv2.avi", "ffdv2_type1.avi", sameDatecodes},
        {"ConvertirDV2", {}, "grab1.avi", "grab1_type2.avi", sameFrames},
        {"Convertir16x9", {}, "grab2.avi", "grab2_16x9.avi",
         [](const QString&, const QString& o) {
             for (const QString& line : framesOf(o))
                 EXPECT_EQ(column(line, 3), "1") << line.toStdString();
             EXPECT_EQ(tool("mediainfo", {"--Inform=Video;%DisplayAspectRatio/String%", o}), "16:9");
         }},
        {"Convertir4x3", {}, "grab2_16x9.avi", "grab2_16x9_4x3.avi",
         [](const QString&, const QString& o) { EXPECT_EQ(column(framesOf(o).value(99), 3), "0"); }},
        {"DecalerHoraire", {"--param", "1.5"}, "grab1.avi", "grab1_(+1days12h).avi",
         [](const QString&, const QString& o) {
             EXPECT_EQ(column(framesOf(o).value(0), 1), "2020-05-02 22:00:00");
             EXPECT_TRUE(tool("mediainfo", {"--Inform=General;%Recorded_Date%", o}).startsWith("2020-05-02 22:00:00"));
         }},
        {"IntroduireDatecode", {"--param", "45000.5"}, "grab2.avi", "grab2_datecode.avi",
         [](const QString&, const QString& o) {
             const QStringList f = framesOf(o);
             EXPECT_EQ(column(f.value(0), 1), "2023-03-15 12:00:00");
             EXPECT_EQ(column(f.value(99), 1), "2023-03-15 12:00:03");
         }},
        {"IntroduireDatecode", {"--param", "2010-06-15 12:30:15"}, "grab1.avi", "grab1_datecode.avi",
         [](const QString&, const QString& o) { EXPECT_EQ(column(framesOf(o).value(0), 1), "2010-06-15 12:30:15"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.command) + " " + row.source);
        const QString source = file(QString::fromLatin1(row.source));
        const QString output = file(QString::fromLatin1(row.output));
        runOn(QString::fromLatin1(row.command), source, row.options);
        ASSERT_TRUE(QFileInfo::exists(output));
        const Probe s = probe(source), o = probe(output);
        EXPECT_EQ(o.videoCodec, "dvvideo");
        EXPECT_EQ(o.videoFrames, s.videoFrames);
        EXPECT_EQ(o.audioRate, s.audioRate);
        EXPECT_EQ(o.audioSamples, s.audioSamples);
        EXPECT_EQ(pictureHashes(output), pictureHashes(source));
        row.edit(source, output);
    }
}

// Re-encoding: the pictures are close to ffmpeg's own decode of the source (at least 38 dB),
// the standard and length are the ones asked for, and the sound stays in step: it covers the
// pictures exactly, within the one frame's worth of silence that pads the last frame.
TEST_F(CliGraphs, ReencodingKeepsPictureAndSoundInStep)
{
    struct Row {
        const char* command;
        const char* source;
        const char* output;
        int height;
        const char* rate;
        const char* filter;  // what ffmpeg does to the source for the comparison
        const char* pixels;
    };
    const std::vector<Row> rows = {
        {"ConvertirNTSC", "grab2.avi", "grab2_ntsc.avi", 480, "30000/1001", "scale=720:480,fps=30000/1001,", "yuv411p"},
        {"ConvertirNTSC", "grab1.avi", "grab1_ntsc.avi", 480, "30000/1001", "scale=720:480,fps=30000/1001,", "yuv411p"},
        {"ConvertirPal", "grab2_ntsc.avi", "grab2_ntsc_pal.avi", 576, "25/1", "scale=720:576,fps=25,", "yuv420p"},
        {"RecompresserDV2", "mpeg4.avi", "mpeg4_dvtype2.avi", 576, "25/1", "scale=720:576,fps=25,", "yuv420p"},
        {"RecompresserDV2", "mjpeg.avi", "mjpeg_dvtype2.avi", 576, "25/1", "scale=720:576,fps=25,", "yuv420p"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.command) + " " + row.source);
        const QString source = file(QString::fromLatin1(row.source));
        const QString output = file(QString::fromLatin1(row.output));
        runOn(QString::fromLatin1(row.command), source);
        ASSERT_TRUE(QFileInfo::exists(output));
        const Probe s = probe(source), o = probe(output);
        EXPECT_EQ(o.videoCodec, "dvvideo");
        EXPECT_EQ(o.width, 720);
        EXPECT_EQ(o.height, row.height);
        EXPECT_EQ(o.frameRate, row.rate);
        EXPECT_EQ(o.audioRate, 48000);
        // The length of the source, in frames of the new rate, and its sound, sample for
        // sample at 48 kHz, plus at most the padding of the last frame.
        const double seconds = double(s.audioSamples) / s.audioRate;
        const double fps = row.height == 480 ? 30000.0 / 1001 : 25.0;
        EXPECT_NEAR(o.videoFrames, seconds * fps, 1.0);
        EXPECT_GE(o.audioSamples, int64_t(seconds * 48000) - 2);
        EXPECT_LE(o.audioSamples, int64_t(o.videoFrames * 48000 / fps) + 1);
        EXPECT_GE(o.audioSamples, int64_t(o.videoFrames * 48000 / fps) - 1602);
        EXPECT_GE(psnr(output, source, QString::fromLatin1(row.filter), QString::fromLatin1(row.pixels)), 38.0);
        EXPECT_TRUE(tool("mediainfo", {"--Inform=Video;%Format%", output}) == "DV");
    }
    // The datecode survives the change of standard.
    EXPECT_EQ(column(framesOf(file("grab2_ntsc.avi")).value(0), 1), "2020-05-01 10:00:00");
    EXPECT_EQ(column(framesOf(file("grab2_ntsc.avi")).value(0), 4), "1");

    // Each frame gets the packs of the source frame its picture comes from, although the
    // decoder gives its pictures several frames after it took them: the inlay keeps every
    // frame's datecode and timecode, and the standard conversions move the recording break
    // to the first frame that starts after it (PAL frame 40 is 1.6 s: NTSC frame 48, whose
    // 1.6016 s are PAL frame 41 after the way back).
    runOn("Incruster", file("breaks.avi"));
    EXPECT_EQ(framesOf(file("breaks_in.avi")), framesOf(file("breaks.avi")));
    const auto firstOfSecondRecording = [](const QStringList& frames) {
        for (int i = 0; i < frames.size(); ++i)
            if (column(frames[i], 1) == "2006-05-22 08:00:00")
                return i;
        return -1;
    };
    runOn("ConvertirNTSC", file("breaks.avi"));
    runOn("ConvertirPal", file("breaks_ntsc.avi"));
    const QStringList ntsc = framesOf(file("breaks_ntsc.avi")), pal = framesOf(file("breaks_ntsc_pal.avi"));
    EXPECT_EQ(column(ntsc.value(0), 1), "2006-05-21 10:30:00");
    EXPECT_EQ(firstOfSecondRecording(ntsc), 48);
    EXPECT_EQ(column(pal.value(0), 1), "2006-05-21 10:30:00");
    EXPECT_EQ(firstOfSecondRecording(pal), 41);
    // The VAUX packs the frames got from the other system give the field rate of their own.
    EXPECT_TRUE(tool("mediainfo", {"--Inform=Video;%Standard%", file("breaks_ntsc.avi")}) == "NTSC");
    EXPECT_TRUE(tool("mediainfo", {"--Inform=Video;%Standard%", file("breaks_ntsc_pal.avi")}) == "PAL");
}

// The inlay draws the datecode where the settings say, and leaves the rest of the picture
// as the source's.
TEST_F(CliGraphs, InlayDrawsTheDatecodeAtTheSetPlace)
{
    const QString source = file("grab2.avi");
    runOn("Incruster", source, {"--param", "IncrustX=500", "--param", "IncrustY=300", "--param", "InlayAlignment=1"});
    const QString output = file("grab2_in.avi");
    ASSERT_TRUE(QFileInfo::exists(output));
    // dvgrab may drop a few of its first frames on a loaded machine: the source's count.
    EXPECT_EQ(probe(output).videoFrames, probe(source).videoFrames);
    EXPECT_EQ(probe(output).audioSamples, probe(source).audioSamples);
    // The rows and columns where the first picture differs from the source's.
    const auto gray = [](const QString& path) {
        QProcess p;
        p.start("ffmpeg", {"-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
        p.waitForFinished(60000);
        return p.readAllStandardOutput();
    };
    const QByteArray a = gray(source), b = gray(output);
    ASSERT_EQ(a.size(), 720 * 576);
    ASSERT_EQ(b.size(), a.size());
    int top = 576, bottom = -1, left = 720, right = -1;
    for (int y = 0; y < 576; ++y)
        for (int x = 0; x < 720; ++x)
            if (std::abs(int(uint8_t(a[y * 720 + x])) - int(uint8_t(b[y * 720 + x]))) > 60) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
    // Two lines whose second one ends at 300/1000 of the height, centred on the middle.
    ASSERT_GE(bottom, 0) << "no text drawn";
    EXPECT_NEAR(bottom, 576 * 300 / 1000, 12);
    EXPECT_LT(top, 576 * 300 / 1000 - 30);
    EXPECT_NEAR((left + right) / 2, 360, 30);
    // Away from the text the picture is the source's, but for the second encoding.
    const QString log = tool("ffmpeg", {"-i", output, "-i", source, "-lavfi",
                                        "[0:v]crop=720:200:0:376,format=yuv420p[a];[1:v]crop=720:200:0:376,"
                                        "format=yuv420p[b];[a][b]psnr",
                                        "-f", "null", "-"},
                             true);
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("average:([0-9.]+)")).match(log);
    ASSERT_TRUE(m.hasMatch()) << log.toStdString();
    EXPECT_GE(m.captured(1).toDouble(), 38.0);
}

// Scene files, subtitles and sound.
TEST_F(CliGraphs, ScenesSubtitlesAndSound)
{
    // scn by datecode: the scenes `breaks` finds.
    for (const char* name : {"breaks.avi", "grab1.avi", "grab2.avi"}) {
        SCOPED_TRACE(name);
        const QString video = file(QString::fromLatin1(name));
        runOn("CreerScnByDate", video);
        QStringList scenes;
        for (const QString& line : runCli({"scenes", video}).out.split(u'\n', Qt::SkipEmptyParts).mid(1))
            scenes << line.section(u',', 1, 2);
        QStringList breaks;
        for (const QString& line : runCli({"breaks", video}).out.split(u'\n', Qt::SkipEmptyParts))
            breaks << line.section(u',', 0, 1);
        EXPECT_EQ(scenes, breaks);
    }
    EXPECT_EQ(runCli({"breaks", file("breaks.avi")}).out.split(u'\n', Qt::SkipEmptyParts).value(1).section(u',', 0, 1),
              "40,100");

    // SRT: one subtitle per second of datecode, timed by frames at 25 and 29.97.
    for (const auto& [name, second, end] :
         {std::tuple{"breaks.avi", "00:00:01,000", "00:00:04,000"}, std::tuple{"ntsc.avi", "00:00:01,001", "00:00:02,002"}}) {
        SCOPED_TRACE(name);
        const QString video = file(QString::fromLatin1(name));
        runOn("CreerSrt", video);
        QFile srt(QFileInfo(video).path() + u'/' + QFileInfo(video).completeBaseName() + ".srt");
        ASSERT_TRUE(srt.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(srt.readAll());
        EXPECT_TRUE(text.startsWith(QStringLiteral("1\r\n00:00:00,000 --> %1\r\n").arg(QLatin1StringView(second))))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral(" --> %1\r\n").arg(QLatin1StringView(end)))) << text.toStdString();
    }

    // scn by content: the cut between the two shots, at frame 50.
    runOn("CreerScnByContenu", file("mjpeg.avi"));
    const QStringList content = runCli({"scenes", file("mjpeg.avi")}).out.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(content.value(1).section(u',', 1, 2), "0,50");
    EXPECT_EQ(content.value(2).section(u',', 1, 2), "50,100");
    for (const auto& [name, cut] : {std::pair{"cut_pal.avi", "0,50"}, std::pair{"cut_ntsc.avi", "0,60"}}) {
        SCOPED_TRACE(name);
        runOn("CreerScnByContenu", file(QString::fromLatin1(name)));
        const QStringList scenes = runCli({"scenes", file(QString::fromLatin1(name))}).out.split(u'\n', Qt::SkipEmptyParts);
        EXPECT_EQ(scenes.size(), 3);
        EXPECT_EQ(scenes.value(1).section(u',', 1, 2), QLatin1StringView(cut));
    }

    // Sound: the PCM of type 2 as ffmpeg extracts it; that of type 1 and of other AVI as
    // many samples as the source holds.
    for (const char* name : {"grab2.avi", "grab1.avi", "mpeg4.avi"}) {
        SCOPED_TRACE(name);
        const QString video = file(QString::fromLatin1(name));
        runOn("ExtraireAudio", video);
        const QString wav = QFileInfo(video).path() + u'/' + QFileInfo(video).completeBaseName() + ".wav";
        const Probe w = probe(wav), s = probe(video);
        EXPECT_EQ(w.audioRate, s.audioRate);
        EXPECT_EQ(w.audioSamples, s.audioSamples);
        if (QByteArray(name) == "grab2.avi") {
            const QString ref = file("ref.wav");
            tool("ffmpeg", {"-v", "error", "-y", "-i", video, "-vn", "-c:a", "pcm_s16le", "-f", "s16le", ref});
            const QString ours = file("ours.raw");
            tool("ffmpeg", {"-v", "error", "-y", "-i", wav, "-c:a", "copy", "-f", "s16le", ours});
            EXPECT_EQ(md5Of(ours), md5Of(ref));
        }
    }
}

// One file per scene: together the scene files hold every frame of the source once, each
// starting on its scene's first frame, and all of its sound.
TEST_F(CliGraphs, CutScenesHoldEveryFrameOnce)
{
    for (const char* name : {"breaks.avi", "grab1.avi"}) {
        SCOPED_TRACE(name);
        const QString video = file(QString::fromLatin1(name));
        if (QByteArray(name) == "breaks.avi")
            runOn("CreerScnByDate", video);
        else
            runOn("CreerScnByIntervalle", video, {"--param", "1"});
        runOn("CutScenes", video);
        const QStringList source = pictureHashes(video);
        QStringList joined;
        int64_t samples = 0;
        const QString base = QFileInfo(video).path() + u'/' + QFileInfo(video).completeBaseName();
        int n = 1;
        for (; QFileInfo::exists(QStringLiteral("%1_scene_%2.avi").arg(base).arg(n)); ++n) {
            const QString part = QStringLiteral("%1_scene_%2.avi").arg(base).arg(n);
            joined << pictureHashes(part);
            samples += probe(part).audioSamples;
        }
        EXPECT_EQ(n - 1, QByteArray(name) == "breaks.avi" ? 2 : 4);
        EXPECT_EQ(joined, source);
        EXPECT_EQ(samples, probe(video).audioSamples);
    }
}

// An abort, a full disk and a folder that cannot be written leave no output at all, a
// clear message and the source as it was.
TEST_F(CliGraphs, FailuresLeaveNothingBehind)
{
    const QString source = file("grab2.avi");
    const QByteArray before = md5Of(source);
    QTemporaryDir out;
    const auto entries = [](const QString& dir) {
        return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    };

    // Interrupted while converting.
    {
        const QString longer = file("long.avi");
        const QByteArray longBefore = md5Of(longer);
        QProcess p;
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(QStringLiteral(TAPESTAMP_CLI), {"run", "ConvertirNTSC", "--yes", "--save-folder", out.path(), longer});
        ASSERT_TRUE(p.waitForStarted());
        // Past the start, well before the end.
        p.setReadChannel(QProcess::StandardError);
        for (int i = 0; i < 50 && !p.readAllStandardError().contains("Converting"); ++i)
            p.waitForReadyRead(100);
        usleep(500000);
        ::kill(pid_t(p.processId()), SIGINT);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_NE(p.exitCode(), 0);
        EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains("aborted"));
        EXPECT_EQ(entries(out.path()), QStringList());
        EXPECT_EQ(md5Of(longer), longBefore);
    }

    // A datecode to write that is not a date: the file fails, nothing is written.
    const CliRun notADate = runCommand("IntroduireDatecode", {source}, {"--param", "soon", "--save-folder", out.path()});
    EXPECT_EQ(notADate.exitCode, 1);
    EXPECT_TRUE(notADate.error.contains("\"soon\" is not a date")) << notADate.error.toStdString();
    EXPECT_EQ(entries(out.path()), QStringList());

    // A damaged header that declares one picture every 16 591 hours: converted to 25
    // pictures a second, a small file would be written without end. The recompression
    // refuses it before anything is written; a change of standard takes the rate of DV
    // frames from their system, so it converts the frames there are.
    {
        QTemporaryDir damagedDir;
        const auto damage = [&](const QString& from, const QString& name) {
            const QString path = damagedDir.path() + u'/' + name;
            QFile::copy(from, path);
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::ReadWrite));
            QByteArray bytes = f.readAll();
            const qsizetype strh = bytes.indexOf("strh");  // the first stream is the video
            EXPECT_GT(strh, 0);
            qToLittleEndian<quint32>(1493172225u, bytes.data() + strh + 8 + 20);  // dwScale, over dwRate 25
            f.seek(0);
            f.write(bytes);
            return path;
        };
        const QString y800 = damagedDir.path() + "/y800.avi";
        tool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "color=size=8x8:rate=25:duration=0.2", "-c:v", "rawvideo",
                        "-pix_fmt", "gray", y800});
        const CliRun r = runCommand("RecompresserDV2", {damage(y800, "slow.avi")}, {"--save-folder", out.path()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.error.contains("declares one picture every 59726889 seconds")) << r.error.toStdString();
        EXPECT_EQ(entries(out.path()), QStringList());

        QTemporaryDir converted;
        const CliRun ntsc =
            runCommand("ConvertirNTSC", {damage(source, "slowdv.avi")}, {"--save-folder", converted.path()});
        EXPECT_EQ(ntsc.exitCode, 0) << ntsc.error.toStdString();
        // 4 s: 100 PAL frames, 120 at 29.97.
        EXPECT_EQ(probe(converted.path() + "/slowdv_ntsc.avi").videoFrames, 120);
    }

    // A folder that cannot be written (for root, a read-only file system).
    const QString locked = getuid() == 0 ? QStringLiteral("/sys/kernel") : out.path() + "/locked";
    if (getuid() != 0) {
        QDir().mkpath(locked);
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    const CliRun refused = runCommand("ConvertirDV1", {source}, {"--save-folder", locked});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.error.contains("An error occurred while converting")) << refused.error.toStdString();
    EXPECT_TRUE(refused.error.contains(locked)) << refused.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(locked + "/grab2_type1.avi"));

    // A full disk: a small tmpfs, where the root user may mount one.
    const QString small = out.path() + "/small";
    QDir().mkpath(small);
    if (getuid() == 0 && QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=512k", "tmpfs", small}) == 0) {
        const CliRun full = runCommand("ConvertirDV1", {source}, {"--save-folder", small});
        EXPECT_EQ(full.exitCode, 1);
        EXPECT_TRUE(full.error.contains("the disk is full")) << full.error.toStdString();
        EXPECT_EQ(entries(small), QStringList());
        const CliRun wav = runCommand("ExtraireAudio", {source}, {"--save-folder", small});
        EXPECT_EQ(wav.exitCode, 1);
        EXPECT_EQ(entries(small), QStringList());
        QProcess::execute("umount", {small});
    } else {
        std::printf("no tmpfs could be mounted: the full disk is not tried\n");
    }
    EXPECT_EQ(md5Of(source), before);
}

}  // namespace
}  // namespace ts::test
