// tapestamp-cli scenes: the scene list of a video, its details read through the preview, and
// its thumbnails.

#include "scenes/scnfile.h"
#include "support/avibuilder.h"
#include "support/clirun.h"
#include "support/dvframebuilder.h"
#include "support/dvsamples.h"
#include "support/printers.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ts::test {
namespace {

// Three recordings of 25 frames: bars, white, black, the timecode running through them.
std::vector<DvFrame> ThreeRecordings(const DvSystem& system)
{
    DvStreamBuilder stream(system);
    stream.format().audio = DvAudioSpec{48000, 16};
    stream.setTimecode(DvTimecode{0, 10, 0, 0});
    const DvPicture pictures[] = {DvPicture::Bars, DvPicture::White, DvPicture::Black};
    const DvDateTime starts[] = {{2007, 3, 4, 5, 6, 7}, {2007, 3, 4, 18, 0, 0}, {2007, 3, 5, 9, 30, 15}};
    for (int i = 0; i < 3; ++i) {
        stream.format().picture = pictures[i];
        stream.recording(starts[i], 25);
    }
    return stream.build();
}

TSceneContext PalContext(const QString& video)
{
    TSceneVideo v;
    v.Path = video;
    v.FrameCount = 75;
    v.FrameRate = 25;
    v.Width = 720;
    v.Height = 576;
    TSceneContext context;
    context.Video = v;
    return context;
}

void WriteScn(const QString& video, const TSceneContext& context)
{
    TwriteScene writer(video);
    const char* titles[] = {"Beach, morning", "Say \"cheese\"", ""};
    for (int i = 0; i < 3; ++i) {
        TSceneClass scene(i * 25, (i + 1) * 25, context);
        scene.Title = QString::fromUtf8(titles[i]);
        scene.Subtitle = i == 0 ? QStringLiteral("day one") : QString();
        ASSERT_TRUE(writer.WriteScene(scene));
    }
    ASSERT_TRUE(writer.Close());
}

TEST(CliScenes, ListsTheScnFileWithDetailsAndThumbnails)
{
    TempFile file = makeDvAvi(DvAviType::Type1, ThreeRecordings(DvPal));
    WriteScn(file.path(), PalContext(file.path()));

    const CliRun plain = RunCli({"scenes", file.path()});
    ASSERT_EQ(plain.exitCode, 0) << plain.error.toStdString();
    EXPECT_EQ(plain.lines, (QStringList{
                               "scene,first_frame,end_frame,start,end,duration,title,subtitle",
                               "1,0,25,0:00:00:00,0:00:00:24,01.00,\"Beach, morning\",day one",
                               "2,25,50,0:00:01:00,0:00:01:24,01.00,\"Say \"\"cheese\"\"\",",
                               "3,50,75,0:00:02:00,0:00:02:24,01.00,,",
                           }));

    QTemporaryDir thumbs;
    const QString dir = thumbs.filePath(QStringLiteral("thumbs"));
    const CliRun full = RunCli({"scenes", "--details", file.path(), "--thumbnails", dir});
    ASSERT_EQ(full.exitCode, 0) << full.error.toStdString();
    ASSERT_EQ(full.lines.size(), 4);
    EXPECT_EQ(full.lines[0], "scene,first_frame,end_frame,start,end,duration,title,subtitle,datecode,timecode,thumbnail");
    const QStringList expected[] = {
        {"2007-03-04 05:06:07", "00.10.00.00", "scene_0001.png"},
        {"2007-03-04 18:00:00", "00.10.01.00", "scene_0002.png"},
        {"2007-03-05 09:30:15", "00.10.02.00", "scene_0003.png"},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QStringList fields = full.lines[i + 1].split(u',');
        ASSERT_GE(fields.size(), 3);
        const QStringList tail = fields.mid(fields.size() - 3);
        EXPECT_EQ(tail[0], expected[i][0]);
        EXPECT_EQ(tail[1], expected[i][1]);
        EXPECT_EQ(tail[2], QDir(dir).filePath(expected[i][2]));
        const QImage png(tail[2]);
        ASSERT_FALSE(png.isNull());
        // Thumbnails keep the picture's display aspect: 4:3 DV gives 320 x 240.
        EXPECT_EQ(png.size(), QSize(320, 240));
    }
    // Bars, white, black: each thumbnail is its own scene's picture.
    EXPECT_GT(qGray(QImage(QDir(dir).filePath("scene_0002.png")).pixel(150, 120)), 200);
    EXPECT_LT(qGray(QImage(QDir(dir).filePath("scene_0003.png")).pixel(150, 120)), 40);
}

TEST(CliScenes, AVideoWithoutScnFileIsOneScene)
{
    for (DvAviType type : {DvAviType::Type1, DvAviType::Type2}) {
        TempFile file = makeDvAvi(type, ThreeRecordings(DvNtsc));
        QTemporaryDir thumbs;
        const CliRun r = RunCli({"scenes", file.path(), "--details", "--thumbnails", thumbs.path()});
        ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
        ASSERT_EQ(r.lines.size(), 2);
        EXPECT_EQ(r.lines[1], QStringLiteral("1,0,75,0:00:00:00,0:00:02:14,02.15,Unique Scene,representing a video not yet "
                                             "analyzed,2007-03-04 05:06:07,00.10.00.00,%1")
                                  .arg(QDir(thumbs.path()).filePath("scene_0001.png")));
        EXPECT_EQ(QImage(QDir(thumbs.path()).filePath("scene_0001.png")).size(), QSize(320, 240));
    }
}

TEST(CliScenes, ErrorsAndUsage)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.avi"));
    CliRun r = RunCli({"scenes", missing});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.lines.isEmpty());
    EXPECT_FALSE(r.error.isEmpty());

    // An AVI file without DV video asked for details: the preview cannot read its frames.
    TempFile garbage(QStringLiteral("garbage.avi"));
    {
        QFile f(garbage.path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(3000, 'x'));
    }
    r = RunCli({"scenes", garbage.path(), "--details"});
    EXPECT_EQ(r.exitCode, 1);

    // A damaged scn file: what could be read is listed, and the run fails.
    TempFile file = makeDvAvi(DvAviType::Type2, ThreeRecordings(DvPal));
    WriteScn(file.path(), PalContext(file.path()));
    const QString scn = file.dir() + QStringLiteral("/test.scn");
    {
        QFile f(scn);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.resize(f.size() - 10);
    }
    r = RunCli({"scenes", file.path()});
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_EQ(r.lines.size(), 3);
    EXPECT_TRUE(r.lines[2].startsWith(QStringLiteral("2,25,50,"))) << r.lines[2].toStdString();
    EXPECT_TRUE(r.error.contains(QStringLiteral("scn file"))) << r.error.toStdString();

    for (const QStringList& args : {QStringList{"scenes"}, QStringList{"scenes", file.path(), "--thumbnails"},
                                    QStringList{"scenes", file.path(), file.path()}}) {
        EXPECT_EQ(RunCli(args).exitCode, 2) << args.join(' ').toStdString();
    }
}

struct MeasuredRun {
    int exitCode = -1;
    long peakKiB = 0;  // the largest resident size the process reached
};

// Runs the program with its output to `out`, and measures its peak memory from its own
// resource usage. The figure of a new process also counts what it held before its exec, a
// moment of this test process: the test's high-water mark is reset first, so that only its
// present size (far below any bound checked here) can add to the program's.
MeasuredRun runMeasured(const QStringList& args, const QString& out)
{
    MeasuredRun r;
    std::vector<std::string> words{TAPESTAMP_CLI};
    for (const QString& a : args)
        words.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    malloc_trim(0);
    if (QFile refs(QStringLiteral("/proc/self/clear_refs")); refs.open(QIODevice::WriteOnly))
        refs.write("5");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string outPath = out.toStdString();
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return r;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.peakKiB = usage.ru_maxrss;
    return r;
}

// The details of a long scene list are printed scene by scene: what the program holds does
// not grow with the scenes already done, with thumbnails written or without.
TEST(CliScenes, DetailsOfEightHundredScenesStayInBoundedMemory)
{
    constexpr int Scenes = 800;
    DvStreamBuilder stream(DvNtsc);
    stream.format().audio = DvAudioSpec{48000, 16};
    stream.setTimecode(DvTimecode{0, 10, 0, 0});
    stream.recording(DvDateTime{2011, 6, 1, 8, 0, 0}, Scenes);
    TempFile file = makeDvAvi(DvAviType::Type1, stream);
    {
        TSceneVideo v;
        v.Path = file.path();
        v.FrameCount = Scenes;
        v.FrameRate = 30000.0 / 1001;
        v.Width = 720;
        v.Height = 480;
        TSceneContext context;
        context.Video = v;
        TwriteScene writer(file.path());
        for (int i = 0; i < Scenes; ++i)
            ASSERT_TRUE(writer.WriteScene(TSceneClass(i, i + 1, context)));
        ASSERT_TRUE(writer.Close());
    }

    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.csv"));
    const QString thumbs = dir.filePath(QStringLiteral("thumbs"));
    for (const QStringList& args : {QStringList{"scenes", "--details", file.path()},
                                    QStringList{"scenes", "--details", "--thumbnails", thumbs, file.path()}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const MeasuredRun r = runMeasured(args, out);
        ASSERT_EQ(r.exitCode, 0);
        QFile csv(out);
        ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = csv.readAll().split('\n');
        ASSERT_EQ(lines.size(), Scenes + 2);  // the header, the scenes, the empty end
        EXPECT_TRUE(lines[Scenes].startsWith("800,799,800,")) << lines[Scenes].toStdString();
        EXPECT_TRUE(lines[Scenes].contains(",2011-06-01 08:00:26,")) << lines[Scenes].toStdString();
        EXPECT_GT(r.peakKiB, 0);
#ifndef __SANITIZE_ADDRESS__
        // A sanitized program keeps freed blocks in quarantine and its shadow memory resident.
        EXPECT_LT(r.peakKiB, 64 * 1024);
#endif
    }
    EXPECT_EQ(QDir(thumbs).entryList(QDir::Files).size(), Scenes);
}

}  // namespace
}  // namespace ts::test
