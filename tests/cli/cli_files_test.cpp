// How tapestamp-cli treats the files it reads and writes: reading never writes, special
// files are refused at once, outputs appear whole or not at all, a file without frames is a
// failure, and the command line is the same for every command.

#include "media/avipatch.h"
#include "media/avireader.h"
#include "media/bytestream.h"
#include "support/avibuilder.h"
#include "support/clirun.h"
#include "support/dvframebuilder.h"
#include "support/dvsamples.h"
#include "support/printers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ts::test {
namespace {

// The tool run in `workingDir` (empty: here), stopped after `timeoutMs`.
CliRun runCli(const QStringList& args, const QString& workingDir = {}, int timeoutMs = 60000)
{
    CliOptions options;
    options.workingDir = workingDir;
    options.timeoutMs = timeoutMs;
    return RunCli(args, options);
}

// Bytes and the modification and change times: a write shows in the change time even when
// the bytes and the modification time were put back.
struct Snapshot {
    QByteArray bytes;
    int64_t modifiedNs = 0, changedNs = 0;

    static Snapshot of(const QString& path)
    {
        Snapshot s;
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return s;
        s.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        s.changedNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            s.bytes = f.readAll();
        return s;
    }
    bool operator==(const Snapshot&) const = default;
};

QStringList entriesOf(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

DvStreamBuilder twoRecordings(int framesEach = 10)
{
    DvStreamBuilder stream(DvPal);
    DvAudioSpec audio;
    audio.tone = true;
    stream.format().audio = audio;
    stream.recording({2005, 1, 12, 14, 3, 7}, framesEach);
    stream.recording({2005, 1, 13, 9, 0, 0}, framesEach);
    return stream;
}

void truncateFile(const QString& path, int64_t size)
{
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), off_t(size)), 0);
}

// Where the movie data of an AVI file starts.
int64_t moviStart(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray head = f.read(1 << 20);
    const qsizetype at = head.indexOf("movi");
    return at < 0 ? -1 : at + 4;
}

// A DV file whose codec code our writer never uses is read by every command, and reading it
// writes nothing: not the bytes, not the modification or change time.
TEST(CliFiles, OtherDvCodeIsReadByEveryCommandWithoutAWrite)
{
    for (const DvAviType type : {DvAviType::Type2, DvAviType::Type1}) {
        for (const char* code : {"CDVC", "dsvd"}) {
            SCOPED_TRACE(std::string(code) + (type == DvAviType::Type1 ? " type 1" : " type 2"));
            const TempFile reference = makeDvAvi(type, twoRecordings());
            const TempFile file = makeDvAvi(type, twoRecordings());
            ASSERT_TRUE(WriteCodecFourCC(file.path(), code));
            ::usleep(20000);  // so that a write would show in the times
            const Snapshot before = Snapshot::of(file.path());

            for (const QStringList& command : {QStringList{"frames"}, QStringList{"breaks"}, QStringList{"info", "--csv"},
                                               QStringList{"scenes", "--details"}}) {
                const CliRun expected = runCli(command + QStringList{reference.path()});
                const CliRun r = runCli(command + QStringList{file.path()});
                EXPECT_EQ(r.exitCode, 0) << command.join(' ').toStdString() << ": " << r.error.toStdString();
                if (command[0] == "info") {
                    ASSERT_EQ(r.lines.size(), 2);
                    EXPECT_TRUE(r.lines[1].contains(",2005-01-12 14:03:07,")) << r.lines[1].toStdString();
                } else {
                    EXPECT_EQ(r.lines, expected.lines) << command.join(' ').toStdString();
                }
            }
            const QString shifted = file.dir() + QStringLiteral("/shifted.avi");
            const CliRun shift = runCli({"shift", "--hours", "1", file.path(), shifted});
            EXPECT_EQ(shift.exitCode, 0) << shift.error.toStdString();
            EXPECT_EQ(runCli({"breaks", shifted}).lines, QStringList({"0,10,2005-01-12 15:03:07", "10,20,2005-01-13 10:00:00"}));
            // The copy keeps the code it was given.
            EXPECT_EQ(FourCCText(ReadCodecFourCC(shifted).value_or(0)), type == DvAviType::Type1 ? "dvsd" : code);
            EXPECT_EQ(Snapshot::of(file.path()), before);
        }
    }
}

// A pipe named like a video makes no command wait for a writer: each refuses it at once and
// says what it is; info lists it, a dangling link and a missing playlist entry as unreadable.
TEST(CliFiles, SpecialFilesAreRefusedAtOnce)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("x.avi");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString out = dir.filePath("out");
    const std::vector<QStringList> commands = {
        {"frames", fifo}, {"breaks", fifo}, {"audio", fifo, out}, {"copy", fifo, out},
        {"shift", "--hours", "1", fifo, out}, {"scenes", fifo}};
    for (const QStringList& command : commands) {
        const CliRun r = runCli(command, {}, 10000);
        EXPECT_EQ(r.exitCode, 1) << command.join(' ').toStdString() << ": " << r.error.toStdString();
        EXPECT_TRUE(r.error.contains("named pipe")) << r.error.toStdString();
    }

    const TempFile good = makeDvAvi(DvAviType::Type2, twoRecordings(2));
    const QString dangling = dir.filePath("dangling.avi");
    ASSERT_TRUE(QFile::link(dir.filePath("gone.avi"), dangling));
    const QString playlist = dir.filePath("list.txt");
    {
        QFile f(playlist);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write((good.path() + "\r\n" + dir.filePath("missing.avi") + "\r\n" + fifo + "\r\n").toUtf8());
    }
    const CliRun info = runCli({"info", "--csv", dangling, playlist}, {}, 20000);
    EXPECT_EQ(info.exitCode, 1);
    ASSERT_EQ(info.lines.size(), 5) << info.lines.join('\n').toStdString();
    const QString rows = info.lines.mid(1).join('\n');
    for (const char* name : {"test.avi", "dangling.avi", "missing.avi", "x.avi"})
        EXPECT_TRUE(rows.contains(name)) << name;
    EXPECT_TRUE(info.error.contains("link to a missing file")) << info.error.toStdString();
    EXPECT_TRUE(info.error.contains("missing.avi")) << info.error.toStdString();
    EXPECT_TRUE(info.error.contains("named pipe")) << info.error.toStdString();
}

// A file without one whole frame is a failure of every command, with no output left; a file
// cut short in its movie data is read to its last whole frame with a warning.
TEST(CliFiles, NoWholeFrameFailsAndACutFileIsReadWithAWarning)
{
    for (const DvAviType type : {DvAviType::Type1, DvAviType::Type2}) {
        SCOPED_TRACE(int(type));
        const TempFile empty = makeDvAvi(type, twoRecordings(1));
        const int64_t movi = moviStart(empty.path());
        ASSERT_GT(movi, 0);
        truncateFile(empty.path(), movi + 8 + 1000);  // inside the first frame
        const QString out = empty.dir() + QStringLiteral("/out");
        const std::vector<QStringList> commands = {{"frames", empty.path()}, {"audio", empty.path(), out},
                                                   {"copy", empty.path(), out},
                                                   {"shift", "--hours", "1", empty.path(), out},
                                                   {"scenes", empty.path()}};
        for (const QStringList& command : commands) {
            const CliRun r = runCli(command);
            EXPECT_EQ(r.exitCode, 1) << command.join(' ').toStdString() << ": " << r.error.toStdString();
            EXPECT_TRUE(r.error.contains("no whole")) << command.join(' ').toStdString() << ": " << r.error.toStdString();
            EXPECT_FALSE(QFile::exists(out));
        }

        const TempFile cut = makeDvAvi(type, twoRecordings());
        QFile f(cut.path());
        truncateFile(cut.path(), f.size() / 2);
        const CliRun frames = runCli({"frames", cut.path()});
        EXPECT_EQ(frames.exitCode, 0) << frames.error.toStdString();
        const int read = int(frames.lines.size()) - 1;
        EXPECT_GT(read, 5);
        EXPECT_LT(read, 10);
        const QString warning = QStringLiteral("promise 20 frames, the %1 whole frames there are read").arg(read);
        EXPECT_TRUE(frames.error.contains(warning)) << frames.error.toStdString();
        const QString copy = cut.dir() + QStringLiteral("/copy.avi");
        const CliRun r = runCli({"copy", cut.path(), copy});
        EXPECT_EQ(r.exitCode, 0) << r.error.toStdString();
        EXPECT_TRUE(r.error.contains(warning)) << r.error.toStdString();
        EXPECT_EQ(runCli({"frames", copy}).lines.size(), read + 1);
    }
    // Raw DV shorter than a frame.
    QTemporaryDir dir;
    const QString raw = dir.filePath("short.dv");
    {
        const DvFrame frame = twoRecordings(1).build(0);
        QFile f(raw);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(frame.data()), 1000);
    }
    const CliRun r = runCli({"audio", raw, dir.filePath("out.pcm")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(entriesOf(dir.path()), QStringList{"short.dv"});
}

// copy and shift keep the file's INFO list and the video properties of its video stream,
// byte for byte; copy --type2 keeps them too.
TEST(CliFiles, CopyAndShiftKeepInfoAndVideoProperties)
{
    AviBuildOptions options;
    options.info = {{MakeFourCC("ISFT"), QStringLiteral("Camcorder tool 1.0")},
                    {MakeFourCC("ICMT"), QStringLiteral("Été à Noirmoutier")}};
    for (int i = 0; i < 68; ++i)
        options.videoProperties.append(char(i * 7 + 1));
    for (const DvAviType type : {DvAviType::Type1, DvAviType::Type2}) {
        SCOPED_TRACE(int(type));
        const TempFile in = makeDvAvi(type, twoRecordings(3), options);
        FileByteSource source;
        ASSERT_TRUE(source.open(in.path()));
        AviReader original(source);
        ASSERT_TRUE(original.parse());
        ASSERT_EQ(original.info().size(), 2u);
        ASSERT_EQ(original.streams()[0].properties, options.videoProperties);

        std::vector<QStringList> commands = {{"copy", in.path()}, {"shift", "--hours", "2", in.path()}};
        if (type == DvAviType::Type1)
            commands.push_back({"copy", "--type2", in.path()});
        int n = 0;
        for (QStringList command : commands) {
            const QString out = in.dir() + QStringLiteral("/out%1.avi").arg(n++);
            command << out;
            const CliRun r = runCli(command);
            ASSERT_EQ(r.exitCode, 0) << command.join(' ').toStdString() << r.error.toStdString();
            FileByteSource written;
            ASSERT_TRUE(written.open(out));
            AviReader copy(written);
            ASSERT_TRUE(copy.parse());
            EXPECT_EQ(copy.info(), original.info()) << command.join(' ').toStdString();
            EXPECT_EQ(copy.streams()[0].properties, options.videoProperties) << command.join(' ').toStdString();
        }
    }
}

// Commands that write refuse an existing output unless --overwrite is given, and say so;
// with it the output is replaced.
TEST(CliFiles, ExistingOutputsNeedOverwrite)
{
    const TempFile in = makeDvAvi(DvAviType::Type2, twoRecordings(2));
    const QString out = in.dir() + QStringLiteral("/out");
    const QString thumbnails = in.dir() + QStringLiteral("/thumbs");
    ASSERT_TRUE(QDir().mkpath(thumbnails));
    const QString thumbnail = thumbnails + QStringLiteral("/scene_0001.png");
    for (const QString& path : {out, thumbnail}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    const std::vector<std::pair<QStringList, QString>> commands = {
        {{"copy", in.path(), out}, out},
        {{"shift", "--hours", "1", in.path(), out}, out},
        {{"audio", in.path(), out}, out},
        {{"scenes", "--thumbnails", thumbnails, in.path()}, thumbnail}};
    for (const auto& [command, written] : commands) {
        const CliRun refused = runCli(command);
        EXPECT_EQ(refused.exitCode, 1) << command.join(' ').toStdString();
        EXPECT_TRUE(refused.error.contains("--overwrite")) << refused.error.toStdString();
        QFile f(written);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "keep me");
        f.close();

        const CliRun replaced = runCli(QStringList{command[0], "--overwrite"} + command.mid(1));
        EXPECT_EQ(replaced.exitCode, 0) << command.join(' ').toStdString() << replaced.error.toStdString();
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray now = f.readAll();
        EXPECT_TRUE(now.size() > 100 && now != "keep me") << command.join(' ').toStdString();
        f.close();
        // Back to the text for the next command.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    EXPECT_EQ(entriesOf(in.dir()), QStringList({"out", "test.avi", "thumbs"}));
}

// The command line: "--" ends the options of every command, an unknown option is named, and
// the messages give the real reason.
TEST(CliFiles, CommandLineAndMessages)
{
    const TempFile in = makeDvAvi(DvAviType::Type2, twoRecordings(2));
    const QString dir = in.dir();
    ASSERT_TRUE(QFile::copy(in.path(), dir + QStringLiteral("/-dash.avi")));
    const std::vector<QStringList> commands = {
        {"frames", "--", "-dash.avi"}, {"breaks", "--", "-dash.avi"}, {"info", "--", "-dash.avi"},
        {"scenes", "--", "-dash.avi"}, {"audio", "--", "-dash.avi", "-out.pcm"},
        {"copy", "--", "-dash.avi", "-copy.avi"}, {"shift", "--hours", "1", "--", "-dash.avi", "-shift.avi"}};
    for (const QStringList& command : commands) {
        const CliRun r = runCli(command, dir);
        EXPECT_EQ(r.exitCode, 0) << command.join(' ').toStdString() << ": " << r.error.toStdString();
        QStringList unknown = command;
        unknown.insert(1, "--bogus");
        const CliRun u = runCli(unknown, dir);
        EXPECT_EQ(u.exitCode, 2) << unknown.join(' ').toStdString();
        EXPECT_TRUE(u.error.contains("\"--bogus\"")) << u.error.toStdString();
    }
    for (const char* written : {"-out.pcm", "-copy.avi", "-shift.avi"})
        EXPECT_TRUE(QFile::exists(dir + u'/' + QLatin1String(written))) << written;

    const TempFile raw = makeRawDv(twoRecordings(2).build());
    const CliRun copy = runCli({"copy", raw.path(), dir + QStringLiteral("/raw.avi")});
    EXPECT_EQ(copy.exitCode, 1);
    EXPECT_TRUE(copy.error.contains("raw DV file")) << copy.error.toStdString();

    const CliRun folder = runCli({"scenes", dir});
    EXPECT_EQ(folder.exitCode, 1);
    EXPECT_TRUE(folder.error.contains("it is a folder")) << folder.error.toStdString();
}

// A full disk is named as such, and the partial output is gone.
TEST(CliFiles, FullDiskInAudioIsTold)
{
    QTemporaryDir dir;
    const QString small = dir.filePath("small");
    ASSERT_TRUE(QDir().mkpath(small));
    if (::mount("tapestamp-test", QFile::encodeName(small).constData(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    const TempFile in = makeDvAvi(DvAviType::Type2, twoRecordings(25));  // 2 s: 384000 bytes of sound
    const CliRun r = runCli({"audio", in.path(), small + QStringLiteral("/out.pcm")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.error.contains("the disk is full")) << r.error.toStdString();
    EXPECT_TRUE(entriesOf(small).isEmpty()) << entriesOf(small).join(' ').toStdString();
    ::umount(QFile::encodeName(small).constData());
}

}  // namespace
}  // namespace ts::test
