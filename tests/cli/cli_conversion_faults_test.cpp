// Faults found by running the graph commands of `tapestamp-cli run` on the files a user has:
// captures written by dvgrab and ffmpeg (PAL and NTSC, type 1 and 2, a tape whose sound
// changes rate), and the outputs of one command fed to the next. Each test names the fault
// it guards against; outputs are checked with ffprobe and mediainfo, and with our own record.

#include "scenes/scenes.h"
#include "scenes/scnfile.h"

#include "support/clirun.h"
#include "support/dvsamples.h"
#include "support/printers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace ts::test {
namespace {

QString tool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    p.waitForFinished(300000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QByteArray toolBytes(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    p.waitForFinished(300000);
    return p.readAllStandardOutput();
}

using ts::test::have;
using ts::test::md5Of;

// Pictures ffprobe decodes from the first video stream.
int videoFrames(const QString& path)
{
    return tool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                            "stream=nb_read_frames", "-of", "csv=p=0", path})
        .toInt();
}

// The MD5 of every decoded picture of the first video stream.
QStringList pictureHashes(const QString& path)
{
    QStringList hashes;
    for (const QString& line :
         tool("ffmpeg", {"-v", "error", "-i", path, "-map", "0:v:0", "-f", "framemd5", "-"}).split(u'\n', Qt::SkipEmptyParts))
        if (!line.startsWith(u'#'))
            hashes << line.section(u',', 5).trimmed();
    return hashes;
}

// The first audio stream as ffmpeg decodes it: its rate and its samples, mono.
struct Sound {
    int rate = 0;
    std::vector<int16_t> samples;
};

Sound soundOf(const QString& path)
{
    Sound s;
    s.rate = tool("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=sample_rate", "-of",
                              "csv=p=0", path})
                 .toInt();
    const QByteArray raw =
        toolBytes("ffmpeg", {"-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1", "-f", "s16le", "-"});
    s.samples.resize(std::size_t(raw.size()) / 2);
    std::memcpy(s.samples.data(), raw.constData(), s.samples.size() * 2);
    return s;
}

// The pitch of a tone in each of `parts` equal stretches of the sound (zero crossings), 0
// for a stretch that is silent.
std::vector<int> pitches(const Sound& s, int parts)
{
    std::vector<int> result;
    if (s.rate <= 0 || s.samples.empty())
        return result;
    const std::size_t size = s.samples.size() / std::size_t(parts);
    for (int p = 0; p < parts; ++p) {
        const int16_t* w = s.samples.data() + std::size_t(p) * size;
        int crossings = 0, peak = 0;
        for (std::size_t i = 1; i < size; ++i) {
            crossings += (w[i - 1] < 0) != (w[i] < 0);
            peak = std::max(peak, std::abs(int(w[i])));
        }
        result.push_back(peak < 300 ? 0 : int(std::lround(crossings / 2.0 * s.rate / double(size))));
    }
    return result;
}

// One field of our own record of a file (`info --json`).
QJsonValue recordField(const QString& path, const char* field)
{
    const CliRun r = RunCli({"info", "--json", path});
    const QJsonDocument doc = QJsonDocument::fromJson(r.out);
    const QJsonObject o = doc.isArray() ? doc.array().at(0).toObject() : doc.object();
    return o.value(QLatin1StringView(field));
}

// The scenes of a file's scn file as "first,end" texts.
QStringList scenesOf(const QString& video)
{
    QStringList scenes;
    for (const QString& line : RunCli({"scenes", video}).lines.mid(1))
        scenes << line.section(u',', 1, 2);
    return scenes;
}

// The scene files CutScenes wrote for `video`, in order.
QStringList sceneFiles(const QString& video)
{
    QStringList files;
    const QString base = QFileInfo(video).path() + u'/' + QFileInfo(video).completeBaseName();
    for (int n = 1; QFileInfo::exists(QStringLiteral("%1_scene_%2.avi").arg(base).arg(n)); ++n)
        files << QStringLiteral("%1_scene_%2.avi").arg(base).arg(n);
    return files;
}

void removeSceneFiles(const QString& video)
{
    for (const QString& f : sceneFiles(video))
        QFile::remove(f);
}

// Captures as dvgrab and ffmpeg write them, made once: PAL and NTSC of ffmpeg's DV encoder
// in both types, and a tape whose sound goes from 48 to 32 to 48 kHz at two recording breaks,
// each stretch a tone of its own (440, 660, 880 Hz).
class CliConversionFaults : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!have("ffmpeg") || !have("ffprobe") || !have("dvgrab") || !have("mediainfo"))
            return;
        dir_ = new QTemporaryDir;
        const QString d = dir_->path();
        const auto rawDv = [&](const QString& name, const char* size, const char* rate, const char* target,
                               double seconds) {
            tool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i",
                            QStringLiteral("testsrc=size=%1:rate=%2:duration=%3").arg(size, rate).arg(seconds), "-f",
                            "lavfi", "-i", QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds),
                            "-ac", "2", "-target", target, d + u'/' + name});
        };
        rawDv("pal.dv", "720x576", "25", "pal-dv", 2);
        rawDv("ntsc.dv", "720x480", "30000/1001", "ntsc-dv", 3);
        const auto grab = [&](const QString& raw, const char* format, const QString& name) {
            QString error;
            QFile::rename(wrapWithDvgrab(d + u'/' + raw, QString::fromLatin1(format), d, {}, &error), d + u'/' + name);
        };
        grab("ntsc.dv", "dv1", "ntsc1.avi");
        grab("ntsc.dv", "dv2", "ntsc2.avi");
        grab("pal.dv", "dv1", "pal1.avi");
        tool("ffmpeg", {"-v", "error", "-i", d + "/ntsc.dv", "-c", "copy", d + "/ntscff2.avi"});
        tool("ffmpeg", {"-v", "error", "-i", d + "/pal.dv", "-c", "copy", d + "/palff2.avi"});

        QByteArray tape;
        for (const auto& [rate, tone, hour] : {std::tuple{48000, 440, 10}, std::tuple{32000, 660, 11},
                                               std::tuple{48000, 880, 12}}) {
            const QString piece = d + "/piece.dv";
            tool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=2", "-f",
                            "lavfi", "-i", QStringLiteral("sine=frequency=%1:sample_rate=%2:duration=2").arg(tone).arg(rate),
                            "-ac", "2", "-ar", QString::number(rate), "-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a",
                            "pcm_s16le", "-metadata", QStringLiteral("creation_time=2020-05-01T%1:00:00Z").arg(hour), "-f",
                            "dv", piece});
            QFile f(piece);
            if (f.open(QIODevice::ReadOnly))
                tape += f.readAll();
        }
        QFile change(d + "/change.dv");
        if (change.open(QIODevice::WriteOnly))
            change.write(tape);
        change.close();
        tool("ffmpeg", {"-v", "error", "-i", d + "/change.dv", "-c", "copy", d + "/changeff2.avi"});
        grab("change.dv", "dv2", "changegrab2.avi");
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override
    {
        if (!dir_)
            GTEST_SKIP() << "ffmpeg, ffprobe, dvgrab and mediainfo are needed";
    }
    static QString file(const QString& name) { return dir_->path() + u'/' + name; }

    // A command on `source`: the source's bytes are kept, whatever the outcome.
    static CliRun run(const QString& command, const QString& source, const QStringList& options = {})
    {
        const QByteArray before = md5Of(source);
        const CliRun r = RunCli(QStringList{"run", command, "--yes", "--overwrite"} + options + QStringList{source});
        EXPECT_EQ(md5Of(source), before) << command.toStdString() << " wrote into its source";
        return r;
    }
    static CliRun runOk(const QString& command, const QString& source, const QStringList& options = {})
    {
        const CliRun r = run(command, source, options);
        EXPECT_EQ(r.exitCode, 0) << command.toStdString() << " " << source.toStdString() << ": " << r.error.toStdString();
        return r;
    }

    static QTemporaryDir* dir_;
};

QTemporaryDir* CliConversionFaults::dir_ = nullptr;

// NTSC frames last 1001/30000 s, which no whole count of 100 ns gives: cuts placed with a
// rounded frame duration (333 667) fell past the frame they name, and every scene but the
// last held the first frame of the next one, picture and sound.
TEST_F(CliConversionFaults, NtscCutsHoldExactlyTheirFrames)
{
    for (const char* name : {"ntsc1.avi", "ntsc2.avi", "ntscff2.avi"}) {
        SCOPED_TRACE(name);
        const QString video = file(QString::fromLatin1(name));
        runOk("CreerScnByIntervalle", video, {"--param", "1"});
        runOk("CutScenes", video);
        const QStringList scenes = scenesOf(video);
        const QStringList parts = sceneFiles(video);
        ASSERT_EQ(parts.size(), scenes.size());
        ASSERT_GE(parts.size(), 3);
        QStringList joined;
        int64_t samples = 0;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const int frames = scenes[i].section(u',', 1).toInt() - scenes[i].section(u',', 0, 0).toInt();
            EXPECT_EQ(videoFrames(parts[i]), frames) << parts[i].toStdString();
            joined << pictureHashes(parts[i]);
            samples += int64_t(soundOf(parts[i]).samples.size());
        }
        // Together, every picture once, in order.
        EXPECT_TRUE(joined == pictureHashes(video));
        EXPECT_NEAR(double(samples), double(soundOf(video).samples.size()), 1.0 * parts.size());
        removeSceneFiles(video);
    }
}

// Type 1 files written from a source without VAUX packs in its format block (a re-encoded
// picture, ffmpeg's type 2) had a DVINFO whose video source pack was 0, which our record
// read as NTSC at 29.97 frames a second: one-second scenes of 30 frames, cuts at the wrong
// times. Every reader must see the system of the frames.
TEST_F(CliConversionFaults, PalType1OutputsReadBackAsPal)
{
    runOk("ConvertirDV1", file("palff2.avi"));
    runOk("ConvertirNTSC", file("pal1.avi"));
    runOk("ConvertirPal", file("pal1_ntsc.avi"));
    runOk("Incruster", file("pal1.avi"));
    for (const char* name : {"palff2_type1.avi", "pal1_ntsc_pal.avi", "pal1_in.avi"}) {
        SCOPED_TRACE(name);
        const QString video = file(QString::fromLatin1(name));
        EXPECT_EQ(recordField(video, "DVType").toInt(), 1);
        EXPECT_EQ(recordField(video, "Standard").toInt(), 0);
        EXPECT_EQ(recordField(video, "FrameRate").toDouble(), 25.0);
        EXPECT_TRUE(recordField(video, "ImageSizeText").toString().endsWith("(Pal"));
        EXPECT_EQ(tool("mediainfo", {"--Inform=Video;%Standard%", video}), "PAL");
        EXPECT_EQ(tool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=r_frame_rate", "-of",
                                   "csv=p=0", video}),
                  "25/1");
    }
    // One-second scenes are 25 frames, and the cuts hold them.
    const QString video = file("palff2_type1.avi");
    runOk("CreerScnByIntervalle", video, {"--param", "1"});
    EXPECT_EQ(scenesOf(video), QStringList({"0,25", "25,50"}));
    runOk("CutScenes", video);
    const QStringList parts = sceneFiles(video);
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(videoFrames(parts[0]), 25);
    EXPECT_EQ(videoFrames(parts[1]), 25);
    // The record of NTSC outputs stays NTSC.
    EXPECT_EQ(recordField(file("pal1_ntsc.avi"), "Standard").toInt(), 1);
}

// A type 2 capture of a tape whose sound changes from 48 to 32 kHz and back: ffmpeg and
// dvgrab write every frame's samples into one PCM stream declared at 48 kHz, so the 32 kHz
// stretch played 1.5 times too high and too short, and everything after it came early. The
// frames keep each frame's sound at its own rate: the commands read those, and say so.
TEST_F(CliConversionFaults, Type2SoundThatChangesRateComesFromTheFrames)
{
    const std::vector<int> tones = {440, 660, 880};
    const auto expectTones = [&](const Sound& s, int seconds, const std::vector<int>& expected) {
        ASSERT_EQ(s.rate, 48000);
        EXPECT_NEAR(double(s.samples.size()), seconds * 48000.0, 2.0);
        // Two stretches of half a second per scene second; the tone of each.
        const std::vector<int> heard = pitches(s, int(expected.size()) * 4);
        for (std::size_t i = 0; i < heard.size(); ++i)
            EXPECT_NEAR(heard[i], expected[i / 4], 6) << "stretch " << i;
    };
    for (const char* name : {"changeff2.avi", "changegrab2.avi"}) {
        SCOPED_TRACE(name);
        const QString video = file(QString::fromLatin1(name));
        runOk("CreerScnByDate", video);
        ASSERT_EQ(scenesOf(video), QStringList({"0,50", "50,100", "100,150"}));

        // Each scene file: its 50 frames, and its own tone for 2 s at 48 kHz.
        const CliRun cut = runOk("CutScenes", video);
        EXPECT_TRUE(cut.error.contains("taken from the DV frames")) << cut.error.toStdString();
        const QStringList parts = sceneFiles(video);
        ASSERT_EQ(parts.size(), 3);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(parts[i].toStdString());
            EXPECT_EQ(videoFrames(parts[i]), 50);
            expectTones(soundOf(parts[i]), 2, {tones[std::size_t(i)]});
        }
        removeSceneFiles(video);

        // The sound alone, and the conversions that keep or re-encode the picture.
        const QString base = QFileInfo(video).path() + u'/' + QFileInfo(video).completeBaseName();
        const CliRun wav = runOk("ExtraireAudio", video);
        EXPECT_TRUE(wav.error.contains("taken from the DV frames")) << wav.error.toStdString();
        expectTones(soundOf(base + ".wav"), 6, tones);
        runOk("Incruster", video);
        expectTones(soundOf(base + "_in.avi"), 6, tones);
        runOk("ConvertirDV1", video);
        // The type 1 frames keep each frame's own rate; read at one rate (ffmpeg takes the
        // first frame's for all), their sound is the tape's.
        ASSERT_EQ(RunCli({"audio", base + "_type1.avi", base + "_type1.pcm"}).exitCode, 0);
        QFile pcm(base + "_type1.pcm");
        ASSERT_TRUE(pcm.open(QIODevice::ReadOnly));
        const QByteArray stereo = pcm.readAll();
        Sound type1;
        type1.rate = 48000;
        for (qsizetype i = 0; i + 3 < stereo.size(); i += 4)
            type1.samples.push_back(int16_t(uint8_t(stereo[i]) | uint8_t(stereo[i + 1]) << 8));
        expectTones(type1, 6, tones);
        const QStringList frames = RunCli({"frames", base + "_type1.avi"}).lines.mid(1);
        ASSERT_EQ(frames.size(), 150);
        EXPECT_EQ(frames[49].section(u',', 5, 5), QStringLiteral("48000"));
        EXPECT_EQ(frames[50].section(u',', 5, 5), QStringLiteral("32000"));
        EXPECT_EQ(frames[100].section(u',', 5, 5), QStringLiteral("48000"));
        runOk("ConvertirNTSC", video);
        Sound ntsc = soundOf(base + "_ntsc.avi");
        EXPECT_EQ(videoFrames(base + "_ntsc.avi"), 180);
        ASSERT_EQ(ntsc.rate, 48000);
        // 180 frames last 6.006 s: the source's 6 s, then the silence that pads the last frame.
        ntsc.samples.resize(std::min<std::size_t>(ntsc.samples.size(), 6 * 48000));
        const std::vector<int> heard = pitches(ntsc, 12);
        for (std::size_t i = 0; i < heard.size(); ++i)
            EXPECT_NEAR(heard[i], tones[i / 4], 6) << "NTSC stretch " << i;
    }
    // A type 2 file whose PCM stream agrees with its frames is read as before, silently.
    const CliRun plain = runOk("ExtraireAudio", file("palff2.avi"));
    EXPECT_FALSE(plain.error.contains("taken from the DV frames")) << plain.error.toStdString();
}

// DecalerHoraire with an hour count that is no finite number left its graph without a file
// writer and crashed. Such counts are refused before anything is built.
TEST_F(CliConversionFaults, TimeShiftsThatAreNoNumberAreRefused)
{
    QTemporaryDir out;
    for (const char* value : {"abc", "1,5", "inf", "nan", "1e400", ""}) {
        SCOPED_TRACE(value);
        const CliRun r = run("DecalerHoraire", file("pal1.avi"), {"--param", QString::fromLatin1(value), "--save-folder", out.path()});
        EXPECT_EQ(r.exitCode, 1) << r.error.toStdString();
        EXPECT_TRUE(r.error.contains("is not a number of days")) << r.error.toStdString();
        EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
    // No parameter at all.
    const CliRun none = run("DecalerHoraire", file("pal1.avi"), {"--save-folder", out.path()});
    EXPECT_EQ(none.exitCode, 1) << none.error.toStdString();
    // The same through a script: an overflow to infinity.
    const QString script = out.path() + "/shift.pas";
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("begin\n  settimedifference(1e308*10);\nend.\n");
    f.close();
    const CliRun scripted = RunCli({"script", script, file("pal1.avi")});
    EXPECT_NE(scripted.exitCode, -1) << scripted.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file("pal1_(+).avi")));
}

// CutScenes read scn files without the checks the scene list makes: a damaged file, or
// scenes that do not fit the video, gave cuts of garbage (five copies of the whole video
// from random bytes, AVI files of no frame) and exit 0.
TEST_F(CliConversionFaults, CutScenesRefusesWhatDoesNotFitTheVideo)
{
    QTemporaryDir work;
    const QString video = work.path() + "/clip.avi";
    ASSERT_TRUE(QFile::copy(file("pal1.avi"), video));
    const QString scn = work.path() + "/clip.scn";
    const int frames = recordField(video, "FrameCount").toInt();
    ASSERT_GT(frames, 30);
    const auto entries = [&] { return QDir(work.path()).entryList({"clip_scene_*"}, QDir::Files | QDir::Hidden); };
    const auto writeScenes = [&](const std::vector<std::pair<int, int>>& scenes) {
        TwriteScene writer(video);
        for (const auto& [first, end] : scenes) {
            TSceneClass scene;
            scene.FirstFrame = first;
            scene.EndFrame = end;
            writer.WriteScene(scene);
        }
        ASSERT_TRUE(writer.Close());
    };

    // Damaged: a count beyond the records there are (the count follows the video's path,
    // 36 + 2 bytes per character from the start), or random bytes.
    writeScenes({{0, 20}, {20, frames}});
    QFile f(scn);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray more = f.readAll();
    f.close();
    const qsizetype countAt = 36 + 2 * video.size();
    ASSERT_EQ(more.at(countAt), char(2));
    more[countAt] = char(9);
    QByteArray random(4000, '\0');
    for (qsizetype i = 0; i < random.size(); ++i)
        random[i] = char((uint32_t(i) * 2654435761u) >> 13);
    for (const QByteArray& bytes : {more, random}) {
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        EXPECT_EQ(RunCli({"scenes", video}).exitCode, 1);
        const CliRun r = run("CutScenes", video);
        EXPECT_EQ(r.exitCode, 1) << r.error.toStdString();
        EXPECT_TRUE(r.error.contains("damaged")) << r.error.toStdString();
        EXPECT_EQ(entries(), QStringList());
    }

    // Whole, but not of this video: a scene without frames and one past the end are not
    // cut (and said so), one that runs past the end stops there.
    writeScenes({{0, 20}, {20, 20}, {20, frames + 10}, {frames + 5, frames + 30}});
    const CliRun r = run("CutScenes", video);
    EXPECT_EQ(r.exitCode, 1) << r.error.toStdString();
    EXPECT_TRUE(r.error.contains("Scene 2 of clip.avi holds no frame")) << r.error.toStdString();
    EXPECT_TRUE(r.error.contains("Scene 4 of clip.avi starts at frame")) << r.error.toStdString();
    EXPECT_TRUE(r.error.contains("Scene 3 of clip.avi ends at frame")) << r.error.toStdString();
    EXPECT_EQ(entries(), QStringList({"clip_scene_1.avi", "clip_scene_3.avi"}));
    EXPECT_EQ(videoFrames(work.path() + "/clip_scene_1.avi"), 20);
    EXPECT_EQ(videoFrames(work.path() + "/clip_scene_3.avi"), frames - 20);
}

// CreerScnByContenu refused every DV type 1 file (its interleaved stream was not split
// into pictures), and with a save folder it wrote the scn there, where nothing reads it.
TEST_F(CliConversionFaults, ScenesByContentOfType1FilesGoBesideTheVideo)
{
    QTemporaryDir work, save;
    for (const char* name : {"pal1.avi", "ntsc1.avi"}) {
        SCOPED_TRACE(name);
        const QString video = work.path() + u'/' + QString::fromLatin1(name);
        ASSERT_TRUE(QFile::copy(file(QString::fromLatin1(name)), video));
        runOk("CreerScnByContenu", video, {"--save-folder", save.path()});
        EXPECT_TRUE(QFileInfo::exists(QFileInfo(video).path() + u'/' + QFileInfo(video).completeBaseName() + ".scn"));
        EXPECT_EQ(QDir(save.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        // One shot: one scene over the whole video.
        const QStringList scenes = scenesOf(video);
        ASSERT_EQ(scenes.size(), 1);
        EXPECT_EQ(scenes[0], QStringLiteral("0,%1").arg(recordField(video, "FrameCount").toInt()));
    }
}

// A header whose frame rate is 0, or a file without one whole frame, passed for done: exit
// 0 and no output. DV frames have the rate of their system; nothing to read is a failure; a
// file cut short is converted with the warning `frames` gives.
TEST_F(CliConversionFaults, NoRateOrNoWholeFrameIsNoSilentSuccess)
{
    QTemporaryDir work;
    const auto copyOf = [&](const QString& from, const QString& name, qint64 bytes) {
        QFile in(file(from));
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray data = in.read(bytes > 0 ? bytes : in.size());
        const QString path = work.path() + u'/' + name;
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        if (name == u"rate0.avi")
            std::memset(data.data() + data.indexOf("strh") + 8 + 24, 0, 4);  // dwRate of the video stream
        out.write(data);
        return path;
    };
    const QString rate0 = copyOf("palff2.avi", "rate0.avi", 0);
    for (const auto& [command, output] :
         {std::pair{"CreerScnByDate", "rate0.scn"}, std::pair{"CreerSrt", "rate0.srt"},
          std::pair{"CreerScnByContenu", "rate0.scn"}, std::pair{"Incruster", "rate0_in.avi"},
          std::pair{"ConvertirNTSC", "rate0_ntsc.avi"}}) {
        SCOPED_TRACE(command);
        const QString out = work.path() + u'/' + QLatin1StringView(output);
        QFile::remove(out);
        runOk(QString::fromLatin1(command), rate0);
        EXPECT_TRUE(QFileInfo::exists(out));
    }
    EXPECT_EQ(videoFrames(work.path() + "/rate0_in.avi"), 50);
    EXPECT_EQ(videoFrames(work.path() + "/rate0_ntsc.avi"), 60);

    for (const QString& source : {copyOf("pal1.avi", "short1.avi", 100000), copyOf("palff2.avi", "short2.avi", 100000)}) {
        for (const char* command : {"CreerScnByDate", "CreerSrt", "CreerScnByContenu", "Incruster", "ConvertirNTSC"}) {
            SCOPED_TRACE(std::string(command) + " " + source.toStdString());
            const QStringList before = QDir(work.path()).entryList(QDir::Files | QDir::Hidden);
            const CliRun r = run(QString::fromLatin1(command), source);
            EXPECT_EQ(r.exitCode, 1) << r.error.toStdString();
            EXPECT_EQ(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), before);
        }
    }

    const QString cut = copyOf("palff2.avi", "cut.avi", 1000000);
    const CliRun r = runOk("ConvertirDV1", cut);
    EXPECT_TRUE(r.error.contains("cut short")) << r.error.toStdString();
    EXPECT_EQ(videoFrames(work.path() + "/cut_type1.avi"), videoFrames(cut));
}

}  // namespace
}  // namespace ts::test
