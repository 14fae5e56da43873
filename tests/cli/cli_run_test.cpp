// tapestamp-cli run: the batch commands on real files, as a user runs them, checked by
// programs we did not write (ffprobe, mediainfo) and by the bytes of the files.

#include "support/avibuilder.h"
#include "support/clirun.h"
#include "support/dvframebuilder.h"
#include "support/printers.h"
#include "scenes/scnfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace ts::test {
namespace {

// The tool, with its Trash under `xdgDataHome` when one is given.
CliRun runCli(const QStringList& args, const QString& xdgDataHome = QString())
{
    CliOptions options;
    if (!xdgDataHome.isEmpty())
        options.env.insert(QStringLiteral("XDG_DATA_HOME"), xdgDataHome);
    return RunCli(args, options);
}

QString tool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Offsets at which two files of the same size differ.
std::vector<qsizetype> differences(const QByteArray& a, const QByteArray& b)
{
    std::vector<qsizetype> at;
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i])
            at.push_back(i);
    return at;
}

TempFile datedDvFile(const QString& name = QStringLiteral("clip.avi"))
{
    DvStreamBuilder stream(DvPal);
    stream.recording({2005, 1, 12, 14, 3, 7}, 5);
    const TempFile made = makeDvAvi(DvAviType::Type2, stream);
    TempFile named(name);
    QFile::copy(made.path(), named.path());
    return named;
}

TEST(CliRun, CodecAndFrameRatePatchesChangeOnlyTheirFields)
{
    const TempFile video = datedDvFile(QStringLiteral("my \"clip\" é.avi"));
    const QByteArray before = bytesOf(video.path());

    // Without --yes nothing is asked on a pipe and nothing changes.
    const CliRun refused = runCli({"run", "ModifierCodec", "--param", "dsvd", video.path()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.error.contains("--yes")) << refused.error.toStdString();
    EXPECT_EQ(bytesOf(video.path()), before);

    const CliRun codec = runCli({"run", "ModifierCodec", "--yes", "--param", "dsvd", video.path()});
    ASSERT_EQ(codec.exitCode, 0) << codec.error.toStdString();
    EXPECT_EQ(tool("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries", "stream=codec_tag_string",
                               "-of", "csv=p=0", video.path()}),
              "dsvd");
    EXPECT_EQ(tool("mediainfo", {"--Inform=Video;%CodecID%", video.path()}), "dsvd");
    const QByteArray patched = bytesOf(video.path());
    ASSERT_EQ(patched.size(), before.size());
    // "dvsd" to "dsvd" swaps two letters in fccHandler and in biCompression.
    EXPECT_EQ(differences(before, patched).size(), 4u);

    const CliRun rate = runCli({"run", "FrequenceVideo", "--yes", "--param", "30", video.path()});
    ASSERT_EQ(rate.exitCode, 0) << rate.error.toStdString();
    EXPECT_EQ(tool("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries", "stream=r_frame_rate",
                               "-of", "csv=p=0", video.path()}),
              "1000000/33333");
    EXPECT_TRUE(tool("mediainfo", {"--Inform=Video;%FrameRate%", video.path()}).startsWith("30.0"));
    EXPECT_LE(differences(patched, bytesOf(video.path())).size(), 8u);  // dwScale, dwRate

    const CliRun bad = runCli({"run", "FrequenceVideo", "--yes", "--param", "fast", video.path()});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(bad.error.contains("\"fast\" is not a frame rate")) << bad.error.toStdString();
}

TEST(CliRun, FileDateBecomesTheDatecode)
{
    const TempFile video = datedDvFile();
    const CliRun r = runCli({"run", "DateFichier", "--yes", video.path()});
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_EQ(QFileInfo(video.path()).lastModified(), QDateTime(QDate(2005, 1, 12), QTime(14, 3, 7)));
}

TEST(CliRun, DeleteSendsToTheTrashAndMissingFilesAreReported)
{
    const TempFile video = datedDvFile();
    const QString xdg = video.dir() + "/xdg";
    ASSERT_TRUE(QDir().mkpath(xdg));
    const QString missing = video.dir() + "/gone.avi";
    const CliRun r = runCli({"run", "SupprimerFichier", "--yes", missing, video.path()}, xdg);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.error.contains(missing + ": no such file")) << r.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(video.path()));
    EXPECT_TRUE(QFileInfo::exists(xdg + "/Trash/files/clip.avi"));
    EXPECT_TRUE(QFileInfo::exists(xdg + "/Trash/info/clip.avi.trashinfo"));
}

// A playlist naming what is not a file: each entry says what it is, as info does, and the
// pattern lines info expands are expanded; the files it names are still worked on.
TEST(CliRun, PlaylistEntriesSayWhatTheyAreAndPatternsExpand)
{
    const TempFile a = datedDvFile(QStringLiteral("a.avi"));
    const QString dir = a.dir();
    ASSERT_TRUE(QFile::copy(a.path(), dir + "/b.avi"));
    ASSERT_TRUE(QDir(dir).mkdir("folder.avi"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "/pipe").constData(), 0600), 0);
    const QString list = dir + "/list.txt";
    QFile f(list);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("# tapes\n*.avi\nfolder.avi\npipe\n/dev/null\ngone.avi\nnothing*.dv\n");
    f.close();

    const CliRun r = runCli({"run", "DateFichier", "--yes", list});
    EXPECT_EQ(r.exitCode, 1);
    for (const QString& said : {dir + "/folder.avi: it is a folder (named by " + list + ")",
                                dir + "/pipe: it is a named pipe (FIFO), not a file (named by " + list + ")",
                                "/dev/null: it is a device, not a file (named by " + list + ")",
                                dir + "/gone.avi: no such file (named by " + list + ")",
                                dir + "/nothing*.dv: no file matches (named by " + list + ")"})
        EXPECT_TRUE(r.error.contains(said)) << said.toStdString() << "\n" << r.error.toStdString();
    EXPECT_FALSE(r.error.contains("*.avi: no such file")) << r.error.toStdString();
    const QDateTime datecode(QDate(2005, 1, 12), QTime(14, 3, 7));
    EXPECT_EQ(QFileInfo(dir + "/a.avi").lastModified(), datecode);
    EXPECT_EQ(QFileInfo(dir + "/b.avi").lastModified(), datecode);
}

// Reading a video leaves its access time as it was.
TEST(CliRun, ReadingKeepsTheAccessTime)
{
    const TempFile video = datedDvFile();
    const QByteArray native = QFile::encodeName(video.path());
    // An access time long before the modification: a relatime mount would update it.
    const struct timespec old[2] = {{978307200, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, native.constData(), old, 0), 0);
    for (const QStringList& args : {QStringList{"info", video.path()}, QStringList{"frames", video.path()},
                                    QStringList{"riff", video.path()}}) {
        const CliRun r = runCli(args);
        EXPECT_EQ(r.exitCode, 0) << args.join(' ').toStdString() << ": " << r.error.toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(native.constData(), &st), 0);
        EXPECT_EQ(st.st_atim.tv_sec, 978307200) << args.join(' ').toStdString();
    }
}

// The data folder of a new user may not exist yet: the Trash is made there, and nothing
// lands in the folder the command was run from.
TEST(CliRun, DeleteMakesTheTrashOfANewUser)
{
    const TempFile video = datedDvFile();
    const QString xdg = video.dir() + "/new-user/share";
    CliOptions options;
    options.workingDir = video.dir();
    options.env.insert("XDG_DATA_HOME", xdg);
    options.timeoutMs = 60000;
    const CliRun r = RunCli({"run", "SupprimerFichier", "--yes", video.path()}, options);
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(xdg + "/Trash/files/clip.avi"));
    EXPECT_FALSE(QFileInfo::exists(video.dir() + "/files"));
}

TEST(CliRun, RenameTakesCompanionsAlong)
{
    const TempFile video = datedDvFile(QStringLiteral("a b'é_type2.avi"));
    QDir dir(video.dir());
    QFile(dir.filePath("a b'é_type2.scn")).open(QIODevice::WriteOnly);
    QFile(dir.filePath("a b'é_type2.srt")).open(QIODevice::WriteOnly);
    const CliRun purge = runCli({"run", "PurgerNom", "--yes", video.path()});
    ASSERT_EQ(purge.exitCode, 0) << purge.error.toStdString();
    EXPECT_EQ(dir.entryList(QDir::Files, QDir::Name), (QStringList{"a b'é.avi", "a b'é.scn", "a b'é.srt"}));

    const CliRun dated = runCli({"run", "AjouterDatecode", "--yes", "--param", "FormatAjouterDatecode=yyyy-mm-dd",
                                 "--param", "DatecodeAvant=true", dir.filePath("a b'é.avi")});
    ASSERT_EQ(dated.exitCode, 0) << dated.error.toStdString();
    EXPECT_EQ(dir.entryList(QDir::Files, QDir::Name),
              (QStringList{"2005-01-12_a b'é.avi", "2005-01-12_a b'é.scn", "2005-01-12_a b'é.srt"}));
}

// A scn file that holds no scene (as the program writes it when a video gave none) is whole:
// every export writes its empty table and the run succeeds.
TEST(CliRun, ScenesOfAnEmptyScnFileExportAsAnEmptyTable)
{
    const TempFile video = datedDvFile();
    ASSERT_TRUE(TwriteScene(video.path()).Close());
    QDir dir(video.dir());
    for (const char* command : {"ExporterScenesTexte", "ExporterScenesExcel", "ExporterScenesCalc",
                                "ExporterScenesWord", "ExporterScenesWriter"}) {
        const CliRun r = runCli({"run", command, "--yes", video.path()});
        EXPECT_EQ(r.exitCode, 0) << command << ": " << r.error.toStdString();
    }
    for (const char* output : {"clip_scn.txt", "clip.xlsx", "clip.ods", "clip.docx", "clip.odt"})
        EXPECT_GT(QFileInfo(dir.filePath(output)).size(), 0) << output;
}

// A raw DV file of the recording `stream` (no AVI around it).
void writeRawDv(const QString& path, const DvStreamBuilder& stream)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (const DvFrame& frame : stream.build())
        f.write(reinterpret_cast<const char*>(frame.data()), qint64(frame.size()));
}

// The renames keep each file's own extension, and a file without the value a rename adds
// (no timecode, or no video at all) is left as it is, with the reason.
TEST(CliRun, RenamesKeepTheExtensionAndSkipFilesWithoutTheirValue)
{
    const TempFile video = datedDvFile(QStringLiteral("Tape.AVI"));
    QDir dir(video.dir());
    DvStreamBuilder untimed(DvPal);
    untimed.setTimecode(std::nullopt);
    untimed.recording({2005, 1, 12, 14, 3, 7}, 3);
    ASSERT_TRUE(writeDvAvi(dir.filePath("untimed.avi"), DvAviType::Type2, untimed));
    writeRawDv(dir.filePath("exiftool_DV.dv"), untimed);
    writeRawDv(dir.filePath("holiday_pal.dv"), untimed);
    QFile notes(dir.filePath("notes.avi"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly) && notes.write("not a video\n") > 0);
    notes.close();
    const QStringList before = dir.entryList(QDir::Files, QDir::Name);

    CliRun r = runCli({"run", "AjouterTimecode", "--yes", dir.filePath("untimed.avi"), dir.filePath("notes.avi")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.error.contains(dir.filePath("untimed.avi") + ": AjouterTimecode does not apply to this file (it has no timecode)"))
        << r.error.toStdString();
    EXPECT_TRUE(r.error.contains(dir.filePath("notes.avi") + ": AjouterTimecode does not apply to this file (")) << r.error.toStdString();
    r = runCli({"run", "PurgerNom", "--yes", dir.filePath("exiftool_DV.dv")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(dir.entryList(QDir::Files, QDir::Name), before);

    r = runCli({"run", "PurgerNom", "--yes", dir.filePath("holiday_pal.dv")});
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    r = runCli({"run", "AjouterDatecode", "--yes", "--param", "FormatAjouterDatecode=yyyy-mm-dd", video.path()});
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    r = runCli({"run", "Renommer", "--yes", "--param", "TemplateRenommer=tape %N", dir.filePath("untimed.avi")});
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_EQ(dir.entryList(QDir::Files, QDir::Name),
              (QStringList{"Tape_2005-01-12.AVI", "exiftool_DV.dv", "holiday.dv", "notes.avi", "tape 001.avi"}));
}

TEST(CliRun, CommandsListAndUnavailableOrUnknownCommands)
{
    const TempFile video = datedDvFile();
    const CliRun list = runCli({"commands", video.path()});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_TRUE(list.text.contains("DateFichier")) << list.text.toStdString();
    EXPECT_TRUE(list.text.contains(video.path() + ": visible, enabled"));
    // The documents the exports write, and the date forms a datecode overwrite takes.
    EXPECT_TRUE(list.text.contains("a spreadsheet (.xlsx)") && list.text.contains("a document (.docx)"));
    EXPECT_TRUE(list.text.contains("2010-06-15 12:30:15")) << list.text.toStdString();
    EXPECT_EQ(runCli({"run", "ExporterScenesExcel", video.path()}).exitCode, 1);
    EXPECT_EQ(runCli({"run", "NoSuchCommand", video.path()}).exitCode, 2);
    EXPECT_EQ(runCli({"run", "DateFichier", "--bogus", video.path()}).exitCode, 2);
}

}  // namespace
}  // namespace ts::test
