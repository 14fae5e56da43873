// The scene list as an OpenDocument spreadsheet (.ods): a sheet named after the video, the
// header row B7:I7 in bold blue on light yellow, one row per scene from row 8 with every
// second scene shaded, thin borders around the table, a note in B2 and B4 that is not
// printed, landscape A4 pages with the path in the header and the program in the footer.

#include "exports/odfparts.h"
#include "exports/sceneexports.h"
#include "exports/xlsxsheet.h"

#include "base/text.h"

#include <algorithm>
#include <map>

namespace ts {
namespace {

// Written both as the stored mimetype part and as the manifest's media type.
constexpr const char* OdsType = "application/vnd.oasis.opendocument.spreadsheet";

// Cell styles made as the sheet needs them, one per combination of properties.
class CellStyles {
public:
    // Gives one name per distinct properties text. The first new text becomes "ce1", the next
    // "ce2", and a repeated text gets its earlier name back and adds no second element.
    QByteArray Name(const QByteArray& properties)
    {
        auto found = names_.find(properties);
        if (found != names_.end())
            return found->second;
        // Numbered before the insert: with two names already stored, the new one is "ce3".
        const QByteArray name = "ce" + QByteArray::number(names_.size() + 1);
        names_.emplace(properties, name);
        // The properties text begins with the ">" that closes this style:style start tag.
        xml_ += "<style:style style:name=\"" + name + "\" style:family=\"table-cell\"" + properties +
                "</style:style>";
        return name;
    }
    const QByteArray& Xml() const { return xml_; }

private:
    // Keyed by the whole properties text, so cells whose properties differ in any way get
    // different styles.
    std::map<QByteArray, QByteArray> names_;
    QByteArray xml_;
};

// The thin black line drawn on every bordered side of the table.
const QByteArray Line = "0.25mm solid #000000";

// header: the label row; grey: an even scene row; right: column I; bottom: the last scene's row;
// wrap: the title and subtitle columns.
struct Cell {
    bool header = false, grey = false, right = false, bottom = false, wrap = false;
};

QByteArray cellProperties(const Cell& c)
{
    QByteArray p;
    p += "><style:table-cell-properties fo:border-left=\"" + Line + "\"";
    if (c.right)
        p += " fo:border-right=\"" + Line + "\"";
    if (c.header)
        p += " fo:border-top=\"" + Line + "\"";
    // The header row is closed above and below, and the last scene row only below.
    if (c.header || c.bottom)
        p += " fo:border-bottom=\"" + Line + "\"";
    // The header's yellow wins over grey; header cells are never marked grey anyway.
    if (c.header)
        p += " fo:background-color=\"" + OdfColor(ColorLightYellow) + "\"";
    else if (c.grey)
        p += " fo:background-color=\"" + OdfColor(ColorGreyCalc) + "\"";
    // Wrapped cells are aligned to the top, so the other cells of a tall row read from the same
    // line.
    if (c.wrap)
        p += " fo:wrap-option=\"wrap\" style:vertical-align=\"top\"";
    p += "/>";
    // Only the labels get a font: 12 pt bold blue. Other cells keep the default style's font.
    if (c.header)
        p += "<style:text-properties fo:font-size=\"12pt\" fo:font-weight=\"bold\" fo:color=\"" + OdfColor(ColorBlue) +
             "\"/>";
    return p;
}

QByteArray paragraphs(const QString& text)
{
    QByteArray out;
    // One text:p for each line of the text. Tabs become spaces because Calc drops tab elements in
    // cells.
    for (const QString& line : TextLines(text))
        out += "<text:p>" + OdfText(line, false) + "</text:p>";
    return out;
}

QByteArray textCell(const QByteArray& style, const QString& text)
{
    QByteArray out = "<table:table-cell";
    // An empty style name writes no style attribute.
    if (!style.isEmpty())
        out += " table:style-name=\"" + style + "\"";
    // An empty text gives an empty cell with no value type.
    if (text.isEmpty())
        return out + "/>";
    return out + " office:value-type=\"string\">" + paragraphs(text) + "</table:table-cell>";
}

// A cell whose formula yields `text` (="abc"), its result stored with it.
QByteArray formulaCell(const QByteArray& style, const QString& text)
{
    // When TextFormulaOf returns nothing for this text, the cell is a plain string cell.
    const QString formula = TextFormulaOf(text);
    if (formula.isEmpty())
        return textCell(style, text);
    QByteArray out = "<table:table-cell";
    if (!style.isEmpty())
        out += " table:style-name=\"" + style + "\"";
    // The "of:" prefix marks an OpenFormula expression. Because the result is stored as
    // string-value and as paragraphs, readers can show the text without recalculating.
    return out + " table:formula=\"of:" + XmlAttr(formula) + "\" office:value-type=\"string\" office:string-value=\"" +
           XmlAttr(text) + "\">" + paragraphs(text) + "</table:table-cell>";
}

// A sheet name as Calc takes it: none of : \ / ? * [ ], no apostrophe at either end.
QString sheetName(const QString& videoPath)
{
    // Starts from the video's file name with its extension changed to empty.
    QString name = ChangeFileExt(ExtractFileName(videoPath), QString());
    // Each forbidden character becomes an underscore: "My:clip" becomes "My_clip".
    for (QChar& c : name)
        if (QStringLiteral(":\\/?*[]").contains(c))
            c = u'_';
    // Apostrophes are stripped at both ends: "'x'" becomes "x".
    while (name.startsWith(u'\''))
        name.remove(0, 1);
    while (name.endsWith(u'\''))
        name.chop(1);
    // When nothing is left, for example a name made only of apostrophes, Calc's usual first-sheet
    // name is used.
    return name.isEmpty() ? QStringLiteral("Sheet1") : name;
}

}  // namespace

TWriteOoCalc::TWriteOoCalc(const QString& videoPath, const QString& outputPath, const TExportInfo& info)
    : TSceneExportWriter(videoPath, outputPath, info, false)
{
}

TWriteOoCalc::~TWriteOoCalc() = default;

bool TWriteOoCalc::writeDocument(const QString& path, QString& error)
{
    CellStyles styles;
    // The sheet row of the last scene (7 header rows plus one per scene). With no scenes it is 7,
    // so no scene row gets a bottom line.
    const int last = Count() + 7;
    static const char* const labels[] = {"Number", "Start", "End", "Duration", "Datecode", "Timecode", "Title",
                                         "Subtitle"};
    std::vector<double> widths(8, 0);

    QByteArray rows;
    // B2 and B4: a note that the page header names the file, hidden when printed.
    const QByteArray note10 = styles.Name(
        "><style:table-cell-properties style:print-content=\"false\"/><style:text-properties fo:font-size=\"10pt\"/>");
    const QByteArray note8 = styles.Name(
        "><style:table-cell-properties style:print-content=\"false\"/><style:text-properties fo:font-size=\"8pt\"/>");
    // Nine cells span columns A to I; each later row also adds up to nine cells.
    rows += "<table:table-row><table:table-cell table:number-columns-repeated=\"9\"/></table:table-row>";
    rows += "<table:table-row><table:table-cell/>" +
            textCell(note10, QStringLiteral("NB:The header and footer of the page contain the name of the file.")) +
            "<table:table-cell table:number-columns-repeated=\"7\"/></table:table-row>";
    rows += "<table:table-row><table:table-cell table:number-columns-repeated=\"9\"/></table:table-row>";
    rows += "<table:table-row><table:table-cell/>" +
            textCell(note8, QStringLiteral("(this text will be hidden when printed.)")) +
            "<table:table-cell table:number-columns-repeated=\"7\"/></table:table-row>";
    // Rows 5 and 6 are repeated empty rows, which puts the labels on row 7 (B7:I7) and the first
    // scene on row 8.
    rows += "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell table:number-columns-repeated=\"9\"/>"
            "</table:table-row>";

    // An empty first cell leaves column A blank, so the table starts in column B.
    rows += "<table:table-row><table:table-cell/>";
    for (int c = 0; c < 8; ++c) {
        Cell cell;
        cell.header = true;
        cell.right = c == 7;
        const QString label = QString::fromLatin1(labels[c]);
        rows += textCell(styles.Name(cellProperties(cell)), label);
        // Scaled by 1.3 for the label's larger, bold font.
        widths[std::size_t(c)] = ColumnChars(label) * 1.3;
    }
    rows += "</table:table-row>";

    int counter = 0;
    for (const TExportedScene& scene : scenes_) {
        ++counter;
        const QStringList texts = SheetTexts(scene);
        rows += "<table:table-row><table:table-cell/>";
        for (int c = 0; c < 8; ++c) {
            Cell cell;
            // Even scenes (2, 4, ...) are shaded.
            cell.grey = counter % 2 == 0;
            cell.right = c == 7;
            // True only for the final scene, whose row is counter + 7 = last.
            cell.bottom = counter + 7 == last;
            // Columns 6 and 7 are the title and subtitle; they wrap within their capped width.
            cell.wrap = c >= 6;
            rows += formulaCell(styles.Name(cellProperties(cell)), texts[c]);
            widths[std::size_t(c)] = std::max(widths[std::size_t(c)], ColumnChars(texts[c]));
        }
        rows += "</table:table-row>";
    }

    // Column A gets a fixed width of its own.
    QByteArray columns = "<style:style style:name=\"co0\" style:family=\"table-column\"><style:table-column-properties "
                         "fo:break-before=\"auto\" style:column-width=\"2.258cm\"/></style:style>";
    QByteArray columnElements = "<table:table-column table:style-name=\"co0\" table:default-cell-style-name=\"Default\"/>";
    for (int c = 0; c < 8; ++c) {
        // About 0.2 cm a character of the 10 point default font.
        const double cm = std::clamp(widths[std::size_t(c)] * 0.2 + 0.4, 1.2, c >= 6 ? 10.0 : 6.0);
        const QByteArray name = "co" + QByteArray::number(c + 1);
        columns += "<style:style style:name=\"" + name +
                   "\" style:family=\"table-column\"><style:table-column-properties fo:break-before=\"auto\" "
                   "style:column-width=\"" + Cm(cm) + "\"/></style:style>";
        columnElements += "<table:table-column table:style-name=\"" + name +
                          "\" table:default-cell-style-name=\"Default\"/>";
    }

    QByteArray content = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content";
    content += OdfNamespaces;
    content += "><office:font-face-decls><style:font-face style:name=\"Arial\" svg:font-family=\"Arial\" "
               "style:font-family-generic=\"swiss\"/></office:font-face-decls><office:automatic-styles>"
               "<style:style style:name=\"ta1\" style:family=\"table\" style:master-page-name=\"Default\">"
               "<style:table-properties table:display=\"true\" style:writing-mode=\"lr-tb\"/></style:style>";
    // Column and cell styles go into the content's automatic styles, where the cells refer to them
    // by name. The cell styles exist only once every row is built, which is why the rows come
    // first.
    content += columns + styles.Xml();
    // Style ta1 ties the table to the master page "Default" defined in styles.xml.
    content += "</office:automatic-styles><office:body><office:spreadsheet><table:table table:name=\"" +
               XmlAttr(sheetName(videoPath_)) + "\" table:style-name=\"ta1\">";
    content += columnElements + rows;
    content += "</table:table></office:spreadsheet></office:body></office:document-content>";

    QByteArray stylesXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles";
    stylesXml += OdfNamespaces;
    // The page is A4 turned landscape (29.7 × 21 cm), with scale-to-X 1 for one page across. The
    // master page "Default" carries the lowercased path in the header, and the file line, program
    // line and page count in the footer.
    stylesXml +=
        "><office:font-face-decls><style:font-face style:name=\"Arial\" svg:font-family=\"Arial\" "
        "style:font-family-generic=\"swiss\"/></office:font-face-decls>"
        "<office:styles><style:style style:name=\"Default\" style:family=\"table-cell\"/></office:styles>"
        "<office:automatic-styles><style:page-layout style:name=\"pm1\"><style:page-layout-properties "
        "fo:page-width=\"29.7cm\" fo:page-height=\"21cm\" style:print-orientation=\"landscape\" style:scale-to-X=\"1\" style:scale-to-Y=\"0\" fo:margin-top=\"1cm\" "
        "fo:margin-bottom=\"1cm\" fo:margin-left=\"1.5cm\" fo:margin-right=\"1.5cm\"/>"
        "<style:header-style><style:header-footer-properties fo:min-height=\"0.75cm\" fo:margin-bottom=\"0.25cm\"/>"
        "</style:header-style><style:footer-style><style:header-footer-properties fo:min-height=\"0.75cm\" "
        "fo:margin-top=\"0.25cm\"/></style:footer-style></style:page-layout>"
        "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties style:font-name=\"Arial\" "
        "fo:font-size=\"12pt\" fo:font-weight=\"bold\" fo:font-style=\"normal\" fo:color=\"" +
        OdfColor(ColorBlue) +
        "\"/></style:style><style:style style:name=\"T2\" style:family=\"text\"><style:text-properties "
        "style:font-name=\"Arial\" fo:font-size=\"8pt\" fo:font-weight=\"normal\" fo:font-style=\"italic\" "
        "fo:color=\"#000000\"/></style:style></office:automatic-styles>"
        "<office:master-styles><style:master-page style:name=\"Default\" style:page-layout-name=\"pm1\">"
        "<style:header><style:region-center><text:p><text:span text:style-name=\"T1\">" +
        XmlText(videoPath_.toLower()) +
        "</text:span></text:p></style:region-center></style:header><style:footer><style:region-left><text:p>"
        "<text:span text:style-name=\"T2\">" +
        XmlText(FooterFileLine(videoPath_)) + "</text:span></text:p><text:p><text:span text:style-name=\"T2\">" +
        XmlText(FooterMadeLine(info_)) +
        "</text:span></text:p></style:region-left><style:region-right><text:p>Page <text:page-number>1"
        "</text:page-number> on <text:page-count>1</text:page-count></text:p></style:region-right></style:footer>"
        "</style:master-page></office:master-styles></office:document-styles>";

    // The mimetype part must come first in an OpenDocument package, so it is added before any
    // other part.
    TZipPackage package;
    AddOdfMimetype(package, OdsType);
    package.Add(QStringLiteral("content.xml"), content);
    package.Add(QStringLiteral("styles.xml"), stylesXml);
    // The document's title is the video's file name.
    AddOdfMeta(package, info_.ApplicationTitle(), ExtractFileName(videoPath_));
    AddOdfManifest(package, OdsType);
    // Writes every part into the temporary file at `path`; on failure, `error` holds the reason.
    return package.Write(path, error);
}

}  // namespace ts
