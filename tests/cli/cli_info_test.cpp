// tapestamp-cli info: the file list's records printed as a table, CSV and JSON.

#include "support/avibuilder.h"
#include "support/clirun.h"
#include "support/dvframebuilder.h"
#include "support/dvsamples.h"
#include "support/printers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ts::test {
namespace {

// `tapestamp-cli info ARGS`, with the locale that the datecode display format follows
// pinned.
CliRun runInfo(const QStringList& args)
{
    CliOptions options;
    // Pinning the locale keeps the formatted Datecode column stable across machines, since its
    // display format follows the locale.
    options.env.insert("LC_ALL", "C.UTF-8");
    return RunCli(QStringList{"info"} + args, options);
}

// One CSV line split at its commas (the fields checked here hold no quotes).
QStringList fields(const QString& line)
{
    // The split is naive: a quoted field holding a comma would break into two, so only quote-free
    // fields may be checked with it.
    return line.split(u',');
}

// A folder of DV files, each recorded at another date, and some that are not.
struct Folder {
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }

    Folder()
    {
        // The sub folder must exist before writeDvAvi places ntsc.AVI and undated.avi inside it.
        QDir(dir.path()).mkdir("sub");
        DvStreamBuilder palWide(DvPal);
        palWide.format().displaySelect = DisplaySelect16x9;
        palWide.setTimecode(DvTimecode{0, 1, 2, 3});
        palWide.recording({2005, 1, 12, 14, 3, 7}, 5);
        DvStreamBuilder ntsc(DvNtsc);
        ntsc.recording({2003, 6, 1, 8, 0, 0}, 5);
        DvStreamBuilder undated(DvPal);
        undated.undated(3);
        EXPECT_TRUE(writeDvAvi(path("pal.avi"), DvAviType::Type1, palWide));
        EXPECT_TRUE(writeDvAvi(path("sub/ntsc.AVI"), DvAviType::Type2, ntsc));
        EXPECT_TRUE(writeDvAvi(path("sub/undated.avi"), DvAviType::Type2, undated));
        // It holds real DV data, but its extension keeps it out of folder scans; only the playlist
        // test reaches it, by naming it directly.
        EXPECT_TRUE(writeDvAvi(path("other.mov"), DvAviType::Type2, ntsc));  // not searched
        QFile junk(path("junk.avi"));
        EXPECT_TRUE(junk.open(QIODevice::WriteOnly));
        // These bytes are not an AVI, so the file is listed yet reported as unreadable.
        junk.write("not a video at all");
    }
};

TEST(CliInfo, CsvOfAFolderSortedByDatecode)
{
    Folder folder;
    const CliRun r = runInfo({"--sort", "datecode", "--csv", folder.dir.path()});
    // One unreadable input makes the exit code 1, but every readable file still gets its row.
    EXPECT_EQ(r.exitCode, 1);  // junk.avi cannot be read
    EXPECT_TRUE(r.error.contains(folder.path("junk.avi") + ": not a readable AVI file")) << r.error.toStdString();
    // A header plus four rows: pal.avi, sub/ntsc.AVI (the uppercase extension still matches),
    // sub/undated.avi and junk.avi; other.mov is absent.
    ASSERT_EQ(r.lines.size(), 5) << r.out.toStdString();
    const QStringList header = fields(r.lines[0]);
    for (const char* name : {"FileName", "Name", "SizeHigh", "SizeLow", "Modified", "OpenError", "IsDV", "DVType",
                             "Standard", "DatecodeText", "DatecodeKey", "TimecodeText", "ImageSizeText", "AspectText",
                             "PictureHeight", "FrameRate", "AudioText", "ChannelsText", "DurationSortKey"})
        EXPECT_TRUE(header.contains(name)) << name;
    // Columns are found by header name, so column order is not fixed; a missing name gives indexOf
    // -1, and value() then returns an empty string.
    const auto value = [&](int row, const char* name) { return fields(r.lines[row]).value(header.indexOf(name)); };
    QStringList order;
    for (int row = 1; row < r.lines.size(); ++row)
        order << value(row, "Name");
    // The 2003 recording comes before the 2005 one, and junk.avi comes last.
    EXPECT_EQ(order, QStringList({"ntsc.AVI", "pal.avi", "undated.avi", "junk.avi"}));
    EXPECT_EQ(value(2, "FileName"), folder.path("pal.avi"));
    EXPECT_EQ(value(2, "DVType"), "1");
    EXPECT_EQ(value(2, "IsDV"), "1");
    EXPECT_EQ(value(2, "Standard"), "0");
    // ImageSizeText and AspectText are separate columns; joined, they read "720 x 576 (Pal 16x9)",
    // as the table output shows.
    EXPECT_EQ(value(2, "ImageSizeText"), "720 x 576 (Pal");
    EXPECT_EQ(value(2, "AspectText"), " 16x9)");
    // 405 equals 720 × 9 / 16, the 16x9 picture set up for pal.avi.
    EXPECT_EQ(value(2, "PictureHeight"), "405");
    EXPECT_EQ(value(2, "FrameRate"), "25");
    EXPECT_EQ(value(2, "DatecodeKey"), "20050112140307");
    EXPECT_EQ(value(2, "Datecode"), "2005-01-12 14:03:07");
    EXPECT_EQ(value(2, "TimecodeText"), "00.01.02.03");
    EXPECT_EQ(value(1, "DVType"), "2");
    EXPECT_EQ(value(1, "ImageSizeText"), "720 x 480 (NTSC");
    EXPECT_EQ(value(1, "FrameRate"), "29.97");
    EXPECT_EQ(value(3, "DatecodeText"), "N/A");
    // The unreadable file's key is the single character U+00FF, which compares above any digit
    // string, so it sorts after every dated key.
    EXPECT_EQ(value(4, "DatecodeKey"), QString(QChar(0xFF)));
    EXPECT_EQ(value(4, "IsDV"), "0");
}

TEST(CliInfo, JsonTableFilesAndPlaylists)
{
    Folder folder;
    // A playlist names a file whatever its extension; files named on the command line too.
    QFile playlist(folder.path("list.txt"));
    ASSERT_TRUE(playlist.open(QIODevice::WriteOnly));
    // Exercises the playlist format: a # line and a blank line, a name padded with spaces, and a
    // name relative to the folder. Only the two names yield rows.
    playlist.write("# my tapes\n  other.mov  \n\nsub/ntsc.AVI\n");
    playlist.close();

    // Three rows result: other.mov and ntsc.AVI from the playlist, and pal.avi named directly.
    const CliRun json = runInfo({"--json", "--sort", "duration", playlist.fileName(), folder.path("pal.avi")});
    EXPECT_EQ(json.exitCode, 0) << json.error.toStdString();
    const QJsonDocument doc = QJsonDocument::fromJson(json.out);
    ASSERT_TRUE(doc.isArray()) << json.out.toStdString();
    const QJsonArray rows = doc.array();
    ASSERT_EQ(rows.size(), 3);
    QStringList names;
    for (const QJsonValue& row : rows)
        names << row.toObject()["Name"].toString();
    // Five NTSC frames are shorter than five PAL frames; equal durations go by name.
    EXPECT_EQ(names, QStringList({"ntsc.AVI", "other.mov", "pal.avi"}));
    const QJsonObject pal = rows[2].toObject();
    // Unlike CSV's "1"/"0" text, JSON carries typed booleans and numbers.
    EXPECT_EQ(pal["IsDV"], true);
    EXPECT_EQ(pal["DVType"], 1);
    EXPECT_EQ(pal["Wide"], true);
    // Five frames at 25 per second last 0.2 s, so 2000000 is consistent with 100-nanosecond units.
    EXPECT_EQ(pal["Duration"], 2000000);
    EXPECT_EQ(pal["FrameCount"], 5);
    EXPECT_EQ(pal["AudioText"], "48000Hz 16 bits  stereo");
    EXPECT_EQ(pal["OpenError"], "");
    EXPECT_EQ(pal["DisplayShift"], 0);
    EXPECT_EQ(pal["HasScn"], false);
    EXPECT_TRUE(pal["Created"].isString());
    // rows[0] is ntsc.AVI, the shortest file, whose NTSC rate is written as 29.97.
    EXPECT_EQ(rows[0].toObject()["FrameRate"].toDouble(), 29.97);

    // The folder argument contributes sub's two files, so three rows follow the header in the
    // aligned-table format.
    const CliRun table = runInfo({folder.path("pal.avi"), folder.path("sub")});
    EXPECT_EQ(table.exitCode, 0) << table.error.toStdString();
    ASSERT_EQ(table.lines.size(), 4);
    EXPECT_TRUE(table.lines[0].startsWith("Name ")) << table.lines[0].toStdString();
    EXPECT_TRUE(table.lines[0].contains("DatecodeText"));
    EXPECT_TRUE(table.lines[1].startsWith("ntsc.AVI ")) << table.lines[1].toStdString();
    EXPECT_TRUE(table.lines[2].contains("720 x 576 (Pal 16x9)")) << table.lines[2].toStdString();
    EXPECT_TRUE(table.lines[2].contains("00.01.02.03"));
}

TEST(CliInfo, ErrorsAreReportedPerFile)
{
    Folder folder;
    // This folder has an .avi name but holds no files, so it adds neither a row nor an error.
    QDir(folder.dir.path()).mkdir("dir.avi");
    const CliRun r = runInfo({"--csv", folder.path("missing.avi"), folder.path("junk.avi"), folder.path("pal.avi"),
                                  folder.path("dir.avi")});
    // Exit code 1 comes from missing.avi and junk.avi; pal.avi still prints.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.error.contains("missing.avi: no such file or folder")) << r.error.toStdString();
    EXPECT_TRUE(r.error.contains("junk.avi: not a readable AVI file"));
    EXPECT_FALSE(r.error.contains("pal.avi"));
    ASSERT_EQ(r.lines.size(), 3);  // header, junk, pal; the folder dir.avi holds nothing
    EXPECT_TRUE(r.lines[2].contains("20050112140307"));

    // JSON gives an unreadable file's reason in a member of its own, and only to that file;
    // the message names it too.
    const CliRun json = runInfo({"--json", folder.path("junk.avi"), folder.path("pal.avi")});
    EXPECT_EQ(json.exitCode, 1);
    const QJsonArray rows = QJsonDocument::fromJson(json.out).array();
    ASSERT_EQ(rows.size(), 2) << json.out.toStdString();
    // Row order is not asserted here, so each object is picked by its Name.
    const QJsonObject junk = rows[0].toObject()["Name"] == "junk.avi" ? rows[0].toObject() : rows[1].toObject();
    const QJsonObject pal = rows[0].toObject()["Name"] == "junk.avi" ? rows[1].toObject() : rows[0].toObject();
    const QString reason = junk["ReadError"].toString();
    EXPECT_FALSE(reason.isEmpty()) << json.out.toStdString();
    // The reading failure goes into ReadError, not OpenError, which stays empty because the file
    // did open.
    EXPECT_EQ(junk["OpenError"], "");
    EXPECT_FALSE(pal.contains("ReadError"));
    EXPECT_TRUE(json.error.contains("junk.avi: not a readable AVI file (" + reason + ")")) << json.error.toStdString();

    // Four misuses: no arguments, an unknown sort key, --csv together with --json, and an unknown
    // option. Each must give exit code 2 and the usage text.
    for (const QStringList& bad : {QStringList{}, QStringList{"--sort", "colour", "x.avi"}, QStringList{"--csv", "--json", "x"},
                                   QStringList{"--frobnicate", "x"}}) {
        const CliRun usage = runInfo(bad);
        EXPECT_EQ(usage.exitCode, 2) << bad.join(' ').toStdString();
        EXPECT_TRUE(usage.error.contains("usage:"));
    }
}

TEST(CliInfo, CamcorderSample)
{
    TS_REQUIRE_SAMPLE(SampleSonyFrames);
    const auto frames = loadSampleFrames(SampleSonyFrames);
    const TempFile type1 = makeDvAvi(DvAviType::Type1, frames);
    const TempFile type2 = makeDvAvi(DvAviType::Type2, frames);
    // The same frames are wrapped in both AVI layouts, so only DVType should differ between the
    // two runs.
    for (const TempFile* file : {&type1, &type2}) {
        const CliRun r = runInfo({"--json", file->path()});
        ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
        const QJsonObject o = QJsonDocument::fromJson(r.out).array()[0].toObject();
        EXPECT_EQ(o["DVType"], file == &type1 ? 1 : 2);
        // The sample is NTSC, so Standard is 1 here, against 0 for the PAL file in the CSV test.
        EXPECT_EQ(o["Standard"], 1);
        EXPECT_EQ(o["ImageSizeText"], "720 x 480 (NTSC");
        EXPECT_EQ(o["AspectText"], " 4x3)");
        EXPECT_EQ(o["DatecodeKey"], "20240708195558");
        EXPECT_EQ(o["TimecodeText"], "00.00.02.17");
        // This audio text differs from the builder's 48000Hz 16-bit stream, so the sample
        // exercises the other audio form.
        EXPECT_EQ(o["AudioText"], "32000Hz 12(16) bits  stereo");
        EXPECT_EQ(o["FrameCount"], 5);
    }
}

}  // namespace
}  // namespace ts::test
