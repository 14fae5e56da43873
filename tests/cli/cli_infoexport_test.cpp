// tapestamp-cli info --export: the file-list export of listed files.

#include "support/avibuilder.h"
#include "support/clirun.h"
#include "support/dvframebuilder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ts::test {
namespace {

// Runs `info` with the given arguments under LC_ALL=C.UTF-8, so the messages and number formats
// matched below do not depend on the host's locale.
CliRun cli(const QStringList& args)
{
    CliOptions options;
    options.env.insert("LC_ALL", "C.UTF-8");
    return RunCli(QStringList{"info"} + args, options);
}

// Gives an empty string when the file cannot be opened, so a missing export fails the content
// checks below instead of stopping the test.
QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(CliInfoExport, WritesTheChosenColumnsAndRefusesToReplaceWithoutOverwrite)
{
    QTemporaryDir dir;
    DvStreamBuilder first(DvPal);
    first.recording({2005, 1, 12, 14, 3, 7}, 5);
    DvStreamBuilder second(DvPal);
    second.undated(10);
    ASSERT_TRUE(writeDvAvi(dir.filePath("a.avi"), DvAviType::Type1, first));
    ASSERT_TRUE(writeDvAvi(dir.filePath("b.avi"), DvAviType::Type2, second));
    const QString csv = dir.filePath("list.csv");

    CliRun r = cli({"--export", csv, dir.filePath("a.avi"), dir.filePath("b.avi")});
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    // Rows end in CRLF, and the last row has one too, so a header plus two rows splits into four
    // elements, the last one empty.
    QStringList lines = readText(csv).split("\r\n");
    ASSERT_EQ(lines.size(), 4) << readText(csv).toStdString();
    EXPECT_EQ(lines[0], "ShortName,CaptureDate,CaptureTime,Duration,TTimestamp");
    EXPECT_TRUE(lines[1].startsWith("a,")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(",00.00.00.00")) << lines[1].toStdString();
    // An undated file shows " - " for both its capture date and its capture time.
    EXPECT_TRUE(lines[2].startsWith("b, - , - ,")) << lines[2].toStdString();
    // The timestamp runs on across the listed files: b starts at frame 5 because a holds five
    // frames.
    EXPECT_TRUE(lines[2].endsWith(",00.00.00.05")) << "b starts after a's five frames";

    // Here a folder is passed instead of files; the target already exists and --overwrite is
    // absent, so the run exits 1.
    r = cli({"--export", csv, "--columns", "Codec,ShortName", dir.path()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.error.contains("--overwrite")) << r.error.toStdString();
    EXPECT_TRUE(readText(csv).startsWith("ShortName,CaptureDate")) << "the existing file stays";

    r = cli({"--export", csv, "--columns", "Codec,ShortName", "--overwrite", dir.path()});
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    lines = readText(csv).split("\r\n");
    // Columns come out in the order given, and the folder's files are listed as a, then b.
    EXPECT_EQ(lines.mid(0, 3), (QStringList{"Codec,ShortName", "dvsd (type 1),a", "dvsd (type 2),b"}));

    const QString xlsx = dir.filePath("list.xlsx");
    r = cli({"--export", xlsx, dir.path()});
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_TRUE(readText(xlsx).startsWith("PK")) << "a zip package";

    // Command-line mistakes: exit status 2, nothing written.
    for (const QStringList& bad : {QStringList{"--export", dir.filePath("x.csv"), "--columns", "Nope", dir.path()},
                                   QStringList{"--export", dir.filePath("x.csv"), "--csv", dir.path()},
                                   QStringList{"--columns", "Codec", dir.path()},
                                   QStringList{"--export"}}) {
        // An unknown column, --csv beside --export, --columns without --export, and --export
        // without a path are all usage errors.
        r = cli(bad);
        EXPECT_EQ(r.exitCode, 2) << bad.join(' ').toStdString();
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("x.csv")));
    // A missing parent folder is a write failure with exit 1, not a usage error.
    r = cli({"--export", dir.filePath("missing/x.csv"), dir.path()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.error.contains("Cannot write")) << r.error.toStdString();
}

}  // namespace
}  // namespace ts::test
