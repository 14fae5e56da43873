// The file-list export: column values, joined positions, CSV and the .xlsx sheet.

#include "exports/filelistexport.h"
#include "exports/officetools.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ts::test {
namespace {

TFileListFormats britishFormats()
{
    TFileListFormats f;
    // With the UK locale, the tests expect dates in day/month/year order and commas as thousands
    // separators.
    f.Locale = QLocale(QLocale::English, QLocale::UnitedKingdom);
    f.Formats = FormatSettings::fromLocale(f.Locale);
    return f;
}

TDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    // Starts from 0, the value the tests use for a missing date.
    TDateTime v = 0;
    TryEncodeDateTime({y, mo, d, h, mi, s, 0}, v);
    return v;
}

// A DV type 2 record as the list holds it, without a file behind it.
TaviFichierPtr record(const QString& path, int32_t frames = 250, double fps = 25)
{
    auto r = std::make_shared<TaviFichier>(path);
    r->SizeHigh = 1;
    // 1 × 4,294,967,296 + 705,032,704 = 5,000,000,000.
    r->SizeLow = 705032704;  // 5 000 000 000 bytes
    r->Created = at(2024, 2, 29, 8, 30, 0);
    r->Modified = at(2024, 3, 1, 9, 15, 5);
    r->Datecode = at(2005, 1, 12, 14, 3, 7);
    r->Codec = QStringLiteral("dvsd");
    r->IsDV = true;
    r->DVType = 2;
    r->DVInterleavedType2 = true;
    // The image text and the aspect text are joined into column 9 as "720 x 576 (Pal 16x9)".
    r->ImageSizeText = QStringLiteral("720 x 576 (Pal");
    r->AspectText = QStringLiteral(" 16x9)");
    r->FrameCount = frames;
    r->FrameRate = fps;
    // In 100 ns units: 250 / 25 × 1e7 = 1e8, ten seconds.
    r->Duration = int64_t(frames / fps * 1e7);
    r->DurationText = QStringLiteral("10s 00fr");
    r->AudioText = QStringLiteral("48000Hz 16 bits  stereo");
    r->AudioFormatText = QStringLiteral("PCM 192000 bytes/s");
    r->TimecodeText = QStringLiteral("00.41.07.12");
    return r;
}

TEST(FileListExport, ColumnValuesOfARecord)
{
    const TaviFichierPtr r = record(QStringLiteral("/films/Tape, one.avi"));
    // One twenty-fourth of a day is one hour; column 14 shows its text with a "+" sign.
    r->DisplayShift = 1.0 / 24;
    r->DisplayShiftText = QStringLiteral("1:00:00");
    // Column 15 reads "scn"; column 16 stays empty because HasSrt is not set.
    r->HasScn = true;
    // The joined position passed here comes back as the last column, number 18.
    const QStringList v = ColumnValues(*r, QStringLiteral("00.00.04.00"), britishFormats());
    ASSERT_EQ(v.size(), ExportColumnCount);
    EXPECT_EQ(v, (QStringList{"Tape, one", "/films/Tape, one.avi", "29/02/2024 08:30:00", "01/03/2024 09:15:05",
                              "5,000,000,000", "12/01/2005", "14:03:07", "dvsd (type 2 iavs)", "720 x 576 (Pal 16x9)",
                              "10s 00fr", "25", "48000Hz 16 bits  stereo", "PCM 192000 bytes/s", "+1:00:00", "scn", "",
                              "00.41.07.12", "00.00.04.00"}));

    // The variants of the columns that depend on the record.
    struct Case {
        const char* what;
        std::function<void(TaviFichier&)> change;
        // Column numbers here start at 1, matching ColumnNumber; the check below subtracts 1.
        int column;
        QString want;
        // British unless the case names another set of formats.
        TFileListFormats formats = britishFormats();
    };
    TFileListFormats german;
    german.Locale = QLocale(QLocale::German, QLocale::Germany);
    german.Formats = FormatSettings::fromLocale(german.Locale);
    // Sample: the NTSC rate 30000/1001 = 29.970029970029... is expected as 29.97002997003, while a
    // missing rate gives an empty cell rather than 0.
    const std::vector<Case> cases = {
        {"no datecode: date", [](TaviFichier& x) { x.Datecode = 0; }, 6, " - "},
        {"no datecode: time", [](TaviFichier& x) { x.Datecode = 0; }, 7, " - "},
        {"type 1", [](TaviFichier& x) { x.DVType = 1; }, 8, "dvsd (type 1)"},
        {"type 2", [](TaviFichier& x) { x.DVInterleavedType2 = false; }, 8, "dvsd (type 2)"},
        {"atypical", [](TaviFichier& x) { x.DVType = 0; }, 8, "dvsd (atypical)"},
        {"unprintable code", [](TaviFichier& x) { x.Codec = QString("dv\x01s"); }, 8, " (type 2 iavs)"},
        {"not DV", [](TaviFichier& x) { x.IsDV = false; x.Codec = "XVID"; }, 8, "XVID"},
        {"NTSC rate", [](TaviFichier& x) { x.FrameRate = 30000.0 / 1001; }, 11, "29.97002997003"},
        {"decimal comma", [](TaviFichier& x) { x.FrameRate = 29.97; }, 11, "29,97", german},
        {"thousands dot", [](TaviFichier&) {}, 5, "5.000.000.000", german},
        {"no rate", [](TaviFichier& x) { x.FrameRate = 0; }, 11, ""},
        {"shift back", [](TaviFichier& x) { x.DisplayShift = -0.5; x.DisplayShiftText = "-12:00:00"; }, 14, "-12:00:00"},
        {"srt", [](TaviFichier& x) { x.HasSrt = true; }, 16, "srt"},
    };
    for (const Case& c : cases) {
        const TaviFichierPtr x = record(QStringLiteral("/films/a.avi"));
        c.change(*x);
        EXPECT_EQ(ColumnValues(*x, QString(), c.formats)[c.column - 1], c.want) << c.what;
    }
    // With no joined position given, column 18 still holds a zero position, in a colon-separated
    // form.
    EXPECT_EQ(ColumnValues(*r, QString(), britishFormats())[17], "0:00:00:00") << "no joined position";
}

TEST(FileListExport, JoinedPositionsNeedOneFrameRate)
{
    std::vector<TaviFichierPtr> list = {record("/a/1.avi", 100), record("/a/2.avi", 250), record("/a/3.avi", 10)};
    // 25 fps: the second file starts after 100 frames = 4 s and the third after 350 = 14 s; the
    // last file's length is not used.
    EXPECT_EQ(JoinedPositions(list), (QStringList{"00.00.00.00", "00.00.04.00", "00.00.14.00"}));
    list[1]->FrameRate = 29.97;
    // One differing rate empties every position, though the list keeps one entry per file.
    EXPECT_EQ(JoinedPositions(list), (QStringList{"", "", ""}));
    EXPECT_TRUE(JoinedPositions({}).isEmpty());
}

TEST(FileListExport, ColumnsFollowTheSelectionAndSkipUnknownIdentifiers)
{
    EXPECT_EQ(ColumnNumber("ShortName"), 1);
    EXPECT_EQ(ColumnNumber("TTimestamp"), 18);
    // Identifiers are case-sensitive; an unknown one gives 0.
    EXPECT_EQ(ColumnNumber("shortname"), 0);
    QStringList all = DefaultSelectedColumns() + DefaultAvailableColumns();
    all.sort();
    QStringList ids;
    for (const TExportColumn& c : ExportColumns())
        ids << c.Identifier;
    ids.sort();
    // The default selected and available columns, taken together, hold every identifier exactly
    // once; a duplicate would break the sorted comparison.
    EXPECT_EQ(all, ids);
    const TCSVExportMode mode("/x.csv", {"Fps", "Bogus", "ShortName", "Timecode"});
    // "Bogus" is dropped and the order given is kept.
    EXPECT_EQ(mode.Columns(), (std::vector<int>{11, 1, 17}));
    // Three columns survive yet the last letter is D, because the sheet's rows start at column B,
    // as the row reading further down shows with mid(1).
    EXPECT_EQ(mode.LastColumnLetter(), u'D');
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // Returns an empty array when the file cannot be opened.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// UTF-8, CR LF, and every value that holds the separator or a quote is quoted, so that no
// value shifts the columns after it.
TEST(FileListExport, CsvQuotesValuesThatHoldSeparatorsOrQuotes)
{
    QTemporaryDir dir;
    const std::vector<TaviFichierPtr> list = {record("/films/Tape, one.avi", 100),
                                              record("/films/Été \"東京\".avi", 250)};
    // A zero datecode shows as " - " in both capture columns.
    list[1]->Datecode = 0;
    const QString out = dir.filePath("list.csv");
    ASSERT_TRUE(ExportFileList(TFileListExportKind::Csv, out, list, DefaultSelectedColumns(), britishFormats()).Ok());
    EXPECT_EQ(readAll(out), QStringLiteral("ShortName,CaptureDate,CaptureTime,Duration,TTimestamp\r\n"
                                           "\"Tape, one\",12/01/2005,14:03:07,10s 00fr,00.00.00.00\r\n"
                                           "\"Été \"\"東京\"\"\", - , - ,10s 00fr,00.00.04.00\r\n")
                                .toUtf8());
    ASSERT_TRUE(ExportFileList(TFileListExportKind::Csv, out, list, {"FileSize"}, britishFormats()).Ok());
    // The size holds commas, so it is quoted on every row.
    EXPECT_EQ(readAll(out), "FileSize\r\n\"5,000,000,000\"\r\n\"5,000,000,000\"\r\n");
    ASSERT_TRUE(ExportFileList(TFileListExportKind::Csv, out, {}, {}, britishFormats()).Ok());
    // No rows and no columns give an empty file, not even a header line.
    EXPECT_EQ(readAll(out), "");
}

TEST(FileListExport, SheetRowsColoursAndTypes)
{
    if (!checkerAvailable())
        GTEST_SKIP() << "python3-openpyxl missing";
    QTemporaryDir dir;
    std::vector<TaviFichierPtr> list;
    for (int i = 1; i <= 4; ++i)
        list.push_back(record(QStringLiteral("/films/tape %1.avi").arg(i)));
    list[3]->FrameCount = 20;
    // 8,000,000 × 100 ns = 0.8 s.
    list[3]->Duration = 8000000;  // 0.8 s: pink
    list[2]->Datecode = 0;
    const QStringList columns = {"ShortName", "FileSize", "Timecode", "CaptureDate", "CaptureTime", "Fps", "ModifyDate"};
    const QString out = dir.filePath("list.xlsx");
    const TExportResult result =
        ExportFileList(TFileListExportKind::Excel, out, list, columns, britishFormats());
    ASSERT_TRUE(result.Ok()) << result.ErrorText.toStdString();

    // Every cell the text of the CSV: sizes, dates and times too.
    QJsonArray rows, fills;
    // The expected fill for each row; null means the row has no fill.
    const char* const fill[] = {"D0D0D0", nullptr, "D0D0D0", "FFBEBE"};
    const QStringList joined = JoinedPositions(list);
    for (int i = 0; i < 4; ++i) {
        // The expected cells come from ColumnValues itself, so the sheet is checked against the
        // CSV's text for each column.
        const QStringList values = ColumnValues(*list[std::size_t(i)], joined[i], britishFormats());
        QJsonArray row;
        for (const QString& id : columns)
            row.append(values[ColumnNumber(id) - 1]);
        rows.append(row);
        fills.append(fill[i] ? QJsonValue(fill[i]) : QJsonValue());
    }
    EXPECT_EQ(rows[0].toArray()[1].toString(), "5,000,000,000");
    // Index 4 is CaptureTime; the third record has no datecode.
    EXPECT_EQ(rows[2].toArray()[4].toString(), " - ");
    const ToolRun check = runChecker(QJsonObject{{"kind", "filelist"}, {"format", "xlsx"},
                                                 {"columns", QJsonArray::fromStringList(columns)},
                                                 {"rows", rows}, {"fills", fills}},
                                     out);
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
}

TEST(FileListExport, LibreOfficeReadsTheSheetAndTheCsv)
{
    if (!sofficeAvailable())
        GTEST_SKIP() << "LibreOffice missing";
    QTemporaryDir dir;
    const std::vector<TaviFichierPtr> list = {record("/films/Tape, one.avi"), record("/films/東京.avi")};
    const QStringList columns = {"ShortName", "FileSize", "Timecode", "CaptureDate"};
    ASSERT_TRUE(ExportFileList(TFileListExportKind::Excel, dir.filePath("list.xlsx"), list, columns).Ok());
    ASSERT_TRUE(ExportFileList(TFileListExportKind::Csv, dir.filePath("plain.csv"), list, columns).Ok());
    // The sheet is converted to list.csv in the test folder.
    const ToolRun run = sofficeConvert({dir.filePath("list.xlsx")}, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true",
                                       dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    // Our CSV opened by LibreOffice and written again comes back with the same fields (the
    // size now a plain number).
    const ToolRun again = sofficeConvert({dir.filePath("plain.csv")}, "ods", dir.path(), "CSV:44,34,76");
    ASSERT_EQ(again.exitCode, 0) << again.output.toStdString();
    // Renamed out of the way, so that converting plain.ods back writes a new plain.csv to compare
    // against it.
    QDir(dir.path()).rename("plain.csv", "ours.csv");
    const ToolRun back = sofficeConvert({dir.filePath("plain.ods")}, "csv:Text - txt - csv (StarCalc):44,34,76", dir.path());
    ASSERT_EQ(back.exitCode, 0) << back.output.toStdString();
    // Line endings are dropped on both sides, and the quoted size is replaced by the plain number
    // LibreOffice writes back.
    EXPECT_EQ(QString::fromUtf8(readAll(dir.filePath("plain.csv"))).remove(u'\r').toStdString(),
              QString::fromUtf8(readAll(dir.filePath("ours.csv")))
                  .remove(u'\r')
                  .replace("\"5,000,000,000\"", "5000000000")
                  .toStdString());

    // list.csv here is the sheet's conversion from the first LibreOffice call.
    const QString sheet = QString::fromUtf8(readAll(dir.filePath("list.csv")));
    for (const char* value : {"\"Tape, one\"", "東京", "00.41.07.12", "\"5,000,000,000\"", "ShortName,FileSize,Timecode,CaptureDate"})
        EXPECT_TRUE(sheet.contains(QString::fromUtf8(value))) << value << "\n" << sheet.toStdString();
}

// File names a spreadsheet would take for formulas (CSV injection): LibreOffice opening the
// CSV keeps every one as the text it is, with the apostrophe that neutralizes it, and runs
// none of them.
TEST(FileListExport, CsvNamesThatLookLikeFormulasStayText)
{
    // The first six names, and "-", start with one of = + - @ or a tab; "Plain = 1+2" does not, so
    // it stays unchanged.
    const QStringList names = {"=1+2", "=HYPERLINK(\"#A1\",\"click\")", "+5", "-2+3",
                               "@SUM(1;2)", "\tTab", "Plain = 1+2", "-"};
    std::vector<TaviFichierPtr> list;
    for (const QString& name : names)
        list.push_back(record("/films/" + name + ".avi"));
    QTemporaryDir dir;
    const QString out = dir.filePath("list.csv");
    ASSERT_TRUE(ExportFileList(TFileListExportKind::Csv, out, list, {"ShortName", "Timecode"}, britishFormats()).Ok());
    const QStringList lines = QString::fromUtf8(readAll(out)).split("\r\n");
    // A neutralized name is written with an apostrophe and quoted, though "=1+2" holds no
    // separator or quote.
    EXPECT_EQ(lines.value(1), "\"'=1+2\",00.41.07.12");
    EXPECT_EQ(lines.value(2), "\"'=HYPERLINK(\"\"#A1\"\",\"\"click\"\")\",00.41.07.12");
    // A name that does not start with a formula sign is written bare.
    EXPECT_EQ(lines.value(7), "Plain = 1+2,00.41.07.12");

    if (!sofficeAvailable())
        GTEST_SKIP() << "LibreOffice missing";
    // The output goes to the lo subfolder, so it cannot overwrite the list.csv it reads.
    const ToolRun run = sofficeConvert({out}, "csv:Text - txt - csv (StarCalc):44,34,76", dir.filePath("lo"),
                                       "CSV:44,34,76");
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    const QStringList shown = QString::fromUtf8(readAll(dir.filePath("lo/list.csv"))).split(u'\n');
    for (qsizetype i = 0; i < names.size(); ++i) {
        QString want = names[i];
        // Mirrors the export: an apostrophe before a leading formula sign, then CSV quoting when
        // the value holds a quote or comma.
        if (QStringView(u"=+-@\t").contains(want.front()))
            want.prepend(u'\'');
        if (want.contains(u'"') || want.contains(u','))
            want = u'"' + want.replace("\"", "\"\"") + u'"';
        // Everything before the last comma, so a name that holds commas stays whole while the
        // timecode is dropped.
        EXPECT_EQ(shown.value(i + 1).trimmed().section(u',', 0, -2).toStdString(), want.toStdString());
    }
}

// What a user sees when LibreOffice opens the sheet: every capture time to the second, over
// the whole day (a time stored as a fraction of a day shows a second early in about half of
// the cases), the capture date and the file dates exactly as the CSV writes them.
TEST(FileListExport, LibreOfficeShowsEveryTimeOfDayToTheSecond)
{
    if (!sofficeAvailable())
        GTEST_SKIP() << "LibreOffice missing";
    QTemporaryDir dir;
    std::vector<TaviFichierPtr> list;
    for (int i = 0; i < 144; ++i) {
        // Spread over the day, with seconds that do not repeat in step with the hours.
        const int second = (i * 601 + 7) % 86400;
        const TaviFichierPtr r = record(QStringLiteral("/films/t%1.avi").arg(i, 3, 10, QLatin1Char('0')));
        // Days stop at 28, so every year and month combination is a valid date.
        r->Datecode = at(2005 + i % 20, 1 + i % 12, 1 + i % 28, second / 3600, second / 60 % 60, second % 60);
        // All 144 creation times fall in the last minute of the leap day, with seconds 0 to 59.
        r->Created = at(2024, 2, 29, 23, 59, i % 60);
        r->Modified = r->Datecode;
        list.push_back(r);
    }
    const QStringList columns = {"ShortName", "CaptureDate", "CaptureTime", "CreationDate", "ModifyDate", "Timecode"};
    const TFileListFormats formats = britishFormats();
    ASSERT_TRUE(ExportFileList(TFileListExportKind::Excel, dir.filePath("list.xlsx"), list, columns, formats).Ok());
    ASSERT_TRUE(ExportFileList(TFileListExportKind::Csv, dir.filePath("ours.csv"), list, columns, formats).Ok());
    const ToolRun run = sofficeConvert({dir.filePath("list.xlsx")}, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true",
                                       dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();

    // The sheet's rows from column B on, as LibreOffice shows them: the header, an empty
    // row, the videos.
    const QStringList shown = QString::fromUtf8(readAll(dir.filePath("list.csv"))).remove(u'\r').split(u'\n');
    QStringList expected = QString::fromUtf8(readAll(dir.filePath("ours.csv"))).remove(u'\r').split(u'\n');
    // Drops the empty string left after the final line break.
    expected.removeAll(QString());
    // The sheet's rows have an empty column A, so its header appears as the CSV header with a
    // leading comma.
    const qsizetype header = shown.indexOf(u',' + expected[0]);
    ASSERT_GE(header, 0) << shown.join(u'\n').left(2000).toStdString();
    // Below the header come one empty row and then one row per video.
    ASSERT_GE(shown.size(), header + 2 + qsizetype(list.size()));
    int wrong = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const QString row = shown[header + 2 + qsizetype(i)].mid(1);
        // Every mismatch is counted, but only the first five are printed.
        if (row != expected[qsizetype(1 + i)] && ++wrong <= 5)
            ADD_FAILURE() << "LibreOffice shows " << row.toStdString() << "\n        the CSV holds "
                          << expected[qsizetype(1 + i)].toStdString();
    }
    EXPECT_EQ(wrong, 0);
    // Confirms that the first video's capture time is written to the second as 00:00:07.
    EXPECT_TRUE(expected[1].contains(",00:00:07,")) << expected[1].toStdString();
}

TEST(FileListExport, UnwritableDestinationLeavesNothing)
{
    QTemporaryDir dir;
    const std::vector<TaviFichierPtr> list = {record("/films/a.avi")};
    for (const auto kind : {TFileListExportKind::Csv, TFileListExportKind::Excel}) {
        // The folder "missing" does not exist, so neither kind can create the file.
        const QString out = dir.filePath("missing/list.out");
        const TExportResult result = ExportFileList(kind, out, list, DefaultSelectedColumns());
        EXPECT_FALSE(result.Ok());
        EXPECT_TRUE(result.ErrorText.startsWith("Cannot write " + out + ": ")) << result.ErrorText.toStdString();
    }
    // Neither failed export leaves a file or folder behind.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST(FileListExport, ProposedAndNumberedNames)
{
    const TDateTime today = at(2026, 3, 4);
    // The two folders differ in their paths but share the name Holidays, so the name uses it; the
    // date is written year-month-day.
    EXPECT_EQ(ProposedExportName({record("/a/Holidays/1.avi"), record("/b/Holidays/2.avi")}, today),
              "Tapestamp Export of [Holidays] 2026-03-04");
    EXPECT_EQ(ProposedExportName({record("/a/Holidays/1.avi"), record("/a/Work/2.avi")}, today),
              "Excel Export from Tapestamp 2026-03-04");

    QTemporaryDir dir;
    const QString path = dir.filePath("list.csv");
    // A free name is returned unchanged.
    EXPECT_EQ(FreeExportName(path), path);
    for (const char* name : {"list.csv", "list_001.csv"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // With list.csv and list_001.csv taken, the first free number is 002, padded to three digits.
    EXPECT_EQ(FreeExportName(path), dir.filePath("list_002.csv"));
}

}  // namespace
}  // namespace ts::test
