// The four scene exports, read back by programs we did not write.

#include "exports/officetools.h"
#include "exports/sceneexports.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ts::test {
namespace {

// Fixed UK English formats and a fixed current moment make every export the same whatever the
// machine's locale or clock.
TExportInfo pinnedInfo()
{
    TExportInfo info;
    info.Formats = FormatSettings::fromLocale(QLocale(QLocale::English, QLocale::UnitedKingdom));
    TryEncodeDateTime({2026, 3, 4, 10, 20, 30, 0}, info.Now);
    return info;
}

// A camera-like 300 x 240 picture, different for every scene.
QImage thumbnail(int k)
{
    QImage image(300, 240, QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            // Each channel wraps at 256. For k = 2, pixel (0,0) is red 80, green 34 and blue 180,
            // so no two scenes share a picture.
            line[3 * x] = uchar((x + 40 * k) & 0xFF);
            line[3 * x + 1] = uchar((y * 2 + 17 * k) & 0xFF);
            line[3 * x + 2] = uchar(((x ^ y) + 90 * k) & 0xFF);
        }
    }
    return image;
}

// The video path has spaces and an ampersand. The expectation derives "Tape 1 & Co.avi" as its
// name and drops the extension for the sheet name.
const QString Video = QStringLiteral("/films/Vacances/Tape 1 & Co.avi");

// Scenes with what exports must survive: a scene without datecode, non-Latin, very long
// and number-like titles, quotes, separators and a formula-like title, scenes without a
// picture.
TSceneEntries fixtureScenes(int count = 9)
{
    // Scene k takes titles[(k - 1) % 9], so the nine titles repeat in every block of nine scenes.
    static const QString titles[] = {
        QStringLiteral("Plage de Biarritz"),
        QStringLiteral("東京タワー — Москва ☃ 🎥"),
        QStringLiteral("Say \"cheese\", then; go & <ok> 'x'"),
        QStringLiteral("Birthday"),
        QString(),
        QStringLiteral("1234"),
        QStringLiteral("=SUM(A1:A2)"),
        QStringLiteral("Soir"),
        QStringLiteral("Fin"),
    };
    TSceneEntries entries;
    for (int k = 1; k <= count; ++k) {
        auto scene = std::make_unique<TSceneClass>();
        scene->Number = k;
        // Each scene spans 100 frames: scene k runs from (k - 1) * 100 to k * 100.
        scene->FirstFrame = (k - 1) * 100;
        scene->EndFrame = k * 100;
        // For k = 3 the start is "0:00:08:00" and the end "0:00:11:24". The width of 2 is only a
        // minimum, so large k simply gives longer numbers.
        scene->StartText = QStringLiteral("0:00:%1:00").arg((k - 1) * 4, 2, 10, QChar(u'0'));
        scene->EndText = QStringLiteral("0:00:%1:24").arg(k * 4 - 1, 2, 10, QChar(u'0'));
        scene->DurationText = QStringLiteral("0:00:04.00");
        // The seconds field is k % 60, so timecodes repeat every 60 scenes.
        scene->TimecodeText = QStringLiteral("00.01.%1.03").arg(k % 60, 2, 10, QChar(u'0'));
        // Scenes 4, 13, 22 and so on have no datecode, only the text "N/A".
        if (k % 9 == 4) {
            scene->DatecodeText = QStringLiteral("N/A");
        } else {
            TryEncodeDateTime({2005, 1, 12, 14, k % 60, 7, 0}, scene->Datecode);
            scene->DatecodeText = QStringLiteral(" 12/01/2005 14:%1:07").arg(k % 60, 2, 10, QChar(u'0'));
        }
        // The repeated phrase is 31 characters, so eight copies give 248 characters and left(254)
        // keeps them all.
        scene->Title = k == 5 ? QStringLiteral("A very long title that goes on ").repeated(8).left(254)
                              : titles[(k - 1) % 9];
        scene->Subtitle = k == 1 ? QStringLiteral("Été 2005, «avec» Jean") : QString();
        // Scenes 3, 7, 12, 16 and so on have no picture. Above 1000 scenes no scene has one, which
        // keeps the 65535-scene run from building that many images.
        if (k % 9 != 3 && k % 9 != 7 && count <= 1000)
            scene->Thumbnail = thumbnail(k);
        // The caption is built from the scene before the scene is moved into the entry.
        entries.push_back({SceneCaption(*scene), std::move(scene)});
    }
    return entries;
}

const char* formatName(TSceneExportFormat f)
{
    switch (f) {
    case TSceneExportFormat::Excel: return "xlsx";
    case TSceneExportFormat::Calc: return "ods";
    case TSceneExportFormat::Word: return "docx";
    case TSceneExportFormat::Writer: return "odt";
    }
    // This is reached only for a value outside the four cases.
    return "";
}

// These are the fields the checker compares for each scene. "picture" only says whether a
// thumbnail exists, not its pixels.
QJsonObject expectation(TSceneExportFormat format, const TSceneEntries& entries)
{
    QJsonArray scenes;
    for (const TSceneEntry& e : entries) {
        const TSceneClass& s = *e.Scene;
        scenes.append(QJsonObject{
            {"number", s.Number},
            {"start", s.StartText},
            {"end", s.EndText},
            {"duration", s.DurationText},
            {"datecodeText", s.DatecodeText},
            {"timecode", s.TimecodeText},
            {"title", s.Title},
            {"subtitle", s.Subtitle},
            {"picture", !s.Thumbnail.isNull()},
        });
    }
    return QJsonObject{{"kind", "scenes"}, {"format", formatName(format)}, {"video", Video},
                       {"name", "Tape 1 & Co.avi"}, {"sheet", "Tape 1 & Co"}, {"scenes", scenes}};
}

class SceneExportFormats : public testing::TestWithParam<TSceneExportFormat> {};

TEST_P(SceneExportFormats, ReadBackWithTypesColoursAndPicturesAlsoWithoutScenes)
{
    if (!checkerAvailable())
        GTEST_SKIP() << "python3-openpyxl, python3-odf or python3-docx missing";
    QTemporaryDir dir;
    // The second pass exports zero scenes, so the checker also reads a document with only its
    // frame.
    for (const int count : {9, 0}) {
        const TSceneEntries scenes = fixtureScenes(count);
        // The names scenes9 and scenes0 keep both outputs side by side in the folder.
        const QString out = dir.filePath(QStringLiteral("scenes%1").arg(count) + SceneExportExtension(GetParam()));
        const TExportResult result = ExportScenes(GetParam(), Video, scenes, out, pinnedInfo());
        ASSERT_TRUE(result.Ok()) << result.ErrorText.toStdString();
        const ToolRun check = runChecker(expectation(GetParam(), scenes), out);
        EXPECT_EQ(check.exitCode, 0) << count << " scenes:\n" << check.output.toStdString();
    }
}

// LibreOffice opens every document, without scenes too, and its PDF (and, for the sheets,
// its CSV) holds every scene's values.
TEST_P(SceneExportFormats, LibreOfficeConvertsThemWithEveryValue)
{
    if (!sofficeAvailable())
        GTEST_SKIP() << "LibreOffice or pdftotext missing";
    QTemporaryDir dir;
    const TSceneEntries scenes = fixtureScenes();
    const QString ext = SceneExportExtension(GetParam());
    const QString full = dir.filePath("full" + ext);
    const QString empty = dir.filePath("empty" + ext);
    ASSERT_TRUE(ExportScenes(GetParam(), Video, scenes, full, pinnedInfo()).Ok());
    ASSERT_TRUE(ExportScenes(GetParam(), Video, {}, empty, pinnedInfo()).Ok());

    // One soffice run converts both documents into the same folder, giving full.pdf and empty.pdf.
    const ToolRun pdf = sofficeConvert({full, empty}, "pdf", dir.path());
    ASSERT_EQ(pdf.exitCode, 0) << pdf.output.toStdString();
    // Both the PDF text and every wanted value lose their white space, so a value the layout broke
    // over lines is still found.
    const QString text = squeezed(pdfText(dir.filePath("full.pdf")));
    ASSERT_FALSE(text.isEmpty()) << pdf.output.toStdString();
    // For the empty document, only a pdftotext failure (a null string) fails; empty text passes.
    EXPECT_FALSE(pdfText(dir.filePath("empty.pdf")).isNull());
    const bool sheet = GetParam() == TSceneExportFormat::Excel || GetParam() == TSceneExportFormat::Calc;
    for (const TSceneEntry& e : scenes) {
        const TSceneClass& s = *e.Scene;
        // An empty subtitle squeezes to an empty string, which any text contains.
        for (const QString& value : {s.StartText, s.EndText, s.TimecodeText, s.Title, s.Subtitle})
            EXPECT_TRUE(text.contains(squeezed(value))) << formatName(GetParam()) << ": " << value.toStdString();
        if (!sheet) {
            // Only the card documents carry a caption per scene.
            EXPECT_TRUE(text.contains(squeezed(CardCaption(s.Number)))) << s.Number;
        }
    }
    if (sheet) {
        // The sheets' page header is expected to show the video path in lower case.
        EXPECT_TRUE(text.contains(squeezed(Video.toLower()))) << "the page header";
        // The sheet is converted again, this time to full.csv in the same folder.
        const ToolRun csv = sofficeConvert({full}, "csv:Text - txt - csv (StarCalc):44,34,76", dir.path());
        ASSERT_EQ(csv.exitCode, 0) << csv.output.toStdString();
        QFile file(dir.filePath("full.csv"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString table = QString::fromUtf8(file.readAll());
        for (const TSceneEntry& e : scenes)
            EXPECT_TRUE(table.contains(e.Scene->Title.contains(u'"') ? QString(e.Scene->Title).replace("\"", "\"\"")
                                                                     : e.Scene->Title))
                << e.Scene->Title.toStdString();
        // Every cell as the cards show it: the number as text, the datecode in the user's
        // datecode format.
        EXPECT_TRUE(table.contains(",1,0:00:00:00,0:00:03:24,0:00:04.00, 12/01/2005 14:01:07,00.01.01.03,Plage de Biarritz,"))
            << table.toStdString();
        // Commas on both sides make each datecode a whole cell, "N/A" included.
        for (const TSceneEntry& e : scenes)
            EXPECT_TRUE(table.contains(',' + e.Scene->DatecodeText + ',')) << e.Scene->DatecodeText.toStdString();
    } else {
        // The footer has two spaces after "file"; squeezing both sides makes them irrelevant.
        EXPECT_TRUE(text.contains(squeezed("List of scenes of the file  " + Video))) << "the page footer";
    }
}

// The generated test names end in xlsx, ods, docx or odt.
INSTANTIATE_TEST_SUITE_P(Exports, SceneExportFormats,
                         testing::Values(TSceneExportFormat::Excel, TSceneExportFormat::Calc,
                                         TSceneExportFormat::Word, TSceneExportFormat::Writer),
                         [](const auto& info) { return std::string(formatName(info.param)); });

QStringList entriesOf(const QString& folder)
{
    // Hidden entries are listed too, so a leftover temporary file would show up.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// A destination that cannot be written: a clear message naming it, nothing left behind;
// an abandoned writer (an aborted run) leaves an older file as it was.
TEST(SceneExports, FailedOrAbandonedExportsLeaveNothingBehind)
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The plain file "file" makes "file/out" impossible to create, and the folder "folder.odt"
    // makes that destination a directory.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.odt"));
    const TSceneEntries scenes = fixtureScenes(3);
    for (const auto format : {TSceneExportFormat::Excel, TSceneExportFormat::Calc, TSceneExportFormat::Word,
                              TSceneExportFormat::Writer}) {
        // There are three unwritable destinations: a missing parent folder, a parent that is a
        // file, and a destination that is a folder.
        for (const QString& out : {dir.filePath("missing/out"), dir.filePath("file/out"), dir.filePath("folder.odt")}) {
            const TExportResult result = ExportScenes(format, Video, scenes, out, pinnedInfo());
            EXPECT_FALSE(result.Ok()) << out.toStdString();
            EXPECT_TRUE(result.ErrorText.startsWith("Cannot write " + out + ": ")) << result.ErrorText.toStdString();
        }
    }
    // After all twelve failed exports, only the two entries made above remain, and the folder
    // stays empty.
    EXPECT_EQ(entriesOf(dir.path()), (QStringList{"file", "folder.odt"}));
    EXPECT_TRUE(entriesOf(dir.filePath("folder.odt")).isEmpty());

    const QString old = dir.filePath("old.docx");
    QFile oldFile(old);
    ASSERT_TRUE(oldFile.open(QIODevice::WriteOnly));
    oldFile.write("the older export");
    oldFile.close();
    {
        // The writer gets one scene and is destroyed without being finished. The older file must
        // keep its bytes, with no other file left beside it.
        TWriteWord writer(Video, old, pinnedInfo());
        writer.WriteScene(*scenes[0].Scene);
    }
    ASSERT_TRUE(oldFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(oldFile.readAll(), "the older export");
    EXPECT_EQ(entriesOf(dir.path()), (QStringList{"file", "folder.odt", "old.docx"}));
}

// Titles and file names as hostile as a scn file or a disk may hold them, each with what
// every writer must make of it: the characters its format cannot hold left out, everything
// else exactly as it was, read back by programs we did not write.
struct HostileText {
    QString given;
    QString shown;
    // Every entry but the tab title keeps inCalc equal to shown.
    QString inCalc = shown;  // Calc cells hold no tab: a space stands for it
};

// Each pair gives a title and what must be read back. NUL, noncharacters, control characters and
// lone surrogates are dropped, while formula-like text, escape-like "_x0041_" text, markup and
// repeated or edge spaces are kept as they are.
const HostileText HostileTitles[] = {
    {"=1+2", "=1+2"},
    {"+33 6 12 34 56 78", "+33 6 12 34 56 78"},
    {"-2+3", "-2+3"},
    {"@SUM(A1:A2)", "@SUM(A1:A2)"},
    {QStringLiteral("NUL") + QChar(0) + QStringLiteral("inside"), "NULinside"},
    {QStringLiteral("odd") + QChar(0xFFFE) + QStringLiteral("non") + QChar(0xFFFF) + QStringLiteral("chars"),
     "oddnonchars"},
    {"_x0041_ and _X005F_ stay", "_x0041_ and _X005F_ stay"},
    {QStringLiteral("bell\x07 vt\x0B esc\x1B"), "bell vt esc"},
    {QStringLiteral("lone ") + QChar(0xD800) + QStringLiteral(" high, lone ") + QChar(0xDC00) + QStringLiteral(" low"),
     "lone  high, lone  low"},
    {QStringLiteral("🎥 東京 «été»"), QStringLiteral("🎥 東京 «été»")},
    {"<b>&amp;</b> ]]> \"'", "<b>&amp;</b> ]]> \"'"},
    {"two  spaces, three   and\ta tab", "two  spaces, three   and\ta tab", "two  spaces, three   and a tab"},
    {"  leading and trailing  ", "  leading and trailing  "},
};

// The path mixes formula-like text, escape-like text and the noncharacter U+FFFF, which only the
// shown form drops.
const HostileText HostileVideo = {
    QStringLiteral("/films/=HYPERLINK(1) _x0041_") + QChar(0xFFFF) + QStringLiteral(" Tape.avi"),
    "/films/=HYPERLINK(1) _x0041_ Tape.avi",
};

TEST(SceneExports, HostileTitlesAndNamesReadBackByOtherPrograms)
{
    if (!checkerAvailable())
        GTEST_SKIP() << "python3-openpyxl, python3-odf or python3-docx missing";
    const int count = int(std::size(HostileTitles));
    // The three fixtures differ only in titles and subtitles. "given" is exported, and "shown" or
    // "inCalc" is what is expected back.
    TSceneEntries given = fixtureScenes(count);
    TSceneEntries shown = fixtureScenes(count);
    TSceneEntries inCalc = fixtureScenes(count);
    for (int k = 0; k < count; ++k) {
        const HostileText& title = HostileTitles[k];
        // Subtitles take the titles in reverse. With 13 titles, scene 0's subtitle is the last
        // title, with its leading and trailing spaces.
        const HostileText& subtitle = HostileTitles[count - 1 - k];
        given[std::size_t(k)].Scene->Title = title.given;
        shown[std::size_t(k)].Scene->Title = title.shown;
        inCalc[std::size_t(k)].Scene->Title = title.inCalc;
        given[std::size_t(k)].Scene->Subtitle = subtitle.given;
        shown[std::size_t(k)].Scene->Subtitle = subtitle.shown;
        inCalc[std::size_t(k)].Scene->Subtitle = subtitle.inCalc;
    }
    QTemporaryDir dir;
    QStringList documents;
    for (const auto format : {TSceneExportFormat::Excel, TSceneExportFormat::Calc, TSceneExportFormat::Word,
                              TSceneExportFormat::Writer}) {
        const QString out = dir.filePath(QStringLiteral("hostile-%1%2").arg(formatName(format), SceneExportExtension(format)));
        const TExportResult result = ExportScenes(format, HostileVideo.given, given, out, pinnedInfo());
        ASSERT_TRUE(result.Ok()) << result.ErrorText.toStdString();
        // Only Calc is compared against the text with the tab turned into a space.
        QJsonObject expected = expectation(format, format == TSceneExportFormat::Calc ? inCalc : shown);
        expected["video"] = HostileVideo.shown;
        // The noncharacter is gone from the expected name, and the sheet name drops ".avi".
        expected["name"] = "=HYPERLINK(1) _x0041_ Tape.avi";
        expected["sheet"] = "=HYPERLINK(1) _x0041_ Tape";
        const ToolRun check = runChecker(expected, out);
        EXPECT_EQ(check.exitCode, 0) << formatName(format) << ":\n" << check.output.toStdString();
        documents << out;
    }

    // LibreOffice opens every one: the sheets as tables, the documents as plain text.
    if (!sofficeAvailable())
        GTEST_SKIP() << "LibreOffice missing";
    // The format loop order makes documents[0] the xlsx and documents[1] the ods.
    const ToolRun csv = sofficeConvert({documents[0], documents[1]}, "csv:Text - txt - csv (StarCalc):44,34,76",
                                       dir.filePath("csv"));
    ASSERT_EQ(csv.exitCode, 0) << csv.output.toStdString();
    // The Word and Writer documents become UTF-8 plain text in the txt subfolder.
    const ToolRun txt = sofficeConvert({documents[2], documents[3]}, "txt:Text (encoded):UTF8", dir.filePath("txt"));
    ASSERT_EQ(txt.exitCode, 0) << txt.output.toStdString();
    const struct {
        QString file;
        // An empty name is contained in any text, so that check passes for the ods file.
        QString name;  // how the video's name shows there; empty: not in the cells
    } converted[] = {
        {dir.filePath("csv/hostile-xlsx.csv"), HostileVideo.shown.toLower()},
        {dir.filePath("csv/hostile-ods.csv"), QString()},
        {dir.filePath("txt/hostile-docx.txt"), "=HYPERLINK(1) _x0041_ Tape.avi"},
        {dir.filePath("txt/hostile-odt.txt"), "=HYPERLINK(1) _x0041_ Tape.avi"},
    };
    for (const auto& c : converted) {
        QFile f(c.file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.file.toStdString();
        const QString text = QString::fromUtf8(f.readAll());
        for (const HostileText& t : HostileTitles) {
            QString want = c.file.endsWith("-ods.csv") ? t.inCalc : t.shown;
            // The CSV files quote fields and double their quotes, so the expectation doubles them
            // too.
            if (c.file.endsWith(".csv"))
                want.replace("\"", "\"\"");
            EXPECT_TRUE(text.contains(want)) << c.file.toStdString() << ": " << t.shown.toStdString();
        }
        EXPECT_TRUE(text.contains(c.name)) << c.file.toStdString();
        // No U+FFFD means dropped characters were left out rather than replaced.
        EXPECT_FALSE(text.contains(QChar(0xFFFD))) << c.file.toStdString();
    }
}

// The most scenes a scn file holds, in every format; the sheets keep them all.
TEST(SceneExports, SixtyFiveThousandFiveHundredThirtyFiveScenes)
{
    if (!checkerAvailable())
        GTEST_SKIP() << "python3-openpyxl missing";
    QTemporaryDir dir;
    // Above 1000 scenes the fixture has no pictures, so only the text of 65535 scenes is exported.
    const TSceneEntries scenes = fixtureScenes(65535);
    for (const auto format : {TSceneExportFormat::Excel, TSceneExportFormat::Calc, TSceneExportFormat::Word,
                              TSceneExportFormat::Writer}) {
        const QString out = dir.filePath(QStringLiteral("many") + SceneExportExtension(format));
        QElapsedTimer timer;
        timer.start();
        const TExportResult result = ExportScenes(format, Video, scenes, out, pinnedInfo());
        ASSERT_TRUE(result.Ok()) << result.ErrorText.toStdString();
        // Time and size are printed for information only, with no limit asserted.
        std::printf("%s: 65535 scenes in %lld ms, %lld bytes\n", formatName(format), qlonglong(timer.elapsed()),
                    qlonglong(QFileInfo(out).size()));
    }
    // The last scene is where it belongs, read by programs we did not write.
    const char* script =
        "import sys, zipfile, re, openpyxl\n"
        "d = sys.argv[1]\n"
        "ws = openpyxl.load_workbook(d + '/many.xlsx', read_only=True).active\n"
        "rows = list(ws.iter_rows(min_row=65542, max_row=65542, values_only=True))\n"
        "assert rows[0][1] == '=\"65535\"', rows\n"
        "c = zipfile.ZipFile(d + '/many.ods').read('content.xml').decode()\n"
        "assert c.count('office:string-value=\"65535\"') == 1\n"
        "assert c.count('table:formula=\"of:=&quot;') == 65535 * 8, c.count('table:formula')\n"
        "w = zipfile.ZipFile(d + '/many.docx').read('word/document.xml').decode()\n"
        "assert w.count('<w:tr>') == 65536 // 4 * 2, w.count('<w:tr>')\n"
        "assert 'Scene n\\u00b065535<' in w\n"
        "o = zipfile.ZipFile(d + '/many.odt').read('content.xml').decode()\n"
        "assert o.count('Scene n\\u00b0') == 65535\n";
    // The script gets the folder as argv[1]. It expects row 65542 of the xlsx to hold the last
    // scene, with the number cell read as ="65535". In the ods it expects 8 string formulas per
    // scene, in the docx 32768 table rows (65536 // 4 * 2) ending with the last caption, and 65535
    // captions in the odt.
    const ToolRun r = runTool("/usr/bin/python3", {"-c", script, dir.path()});
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
}

}  // namespace
}  // namespace ts::test
