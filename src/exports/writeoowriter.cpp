// The scene cards as an OpenDocument text (.odt): the video's file name as a dark red title,
// a small empty paragraph, then a borderless table of four columns in which every cell is
// one card, itself a three-row table (caption, picture, details). Rows do not break across
// pages. The page footer names the file, the program, the time of the export and the page.

#include "exports/odfparts.h"
#include "exports/sceneexports.h"

#include "base/text.h"

namespace ts {
namespace {

constexpr const char* OdtType = "application/vnd.oasis.opendocument.text";
// 17 cm is also the right tab stop of the footer style in styles.xml, and the page layout there
// (21 cm wide with 2 cm side margins) must keep matching this value.
constexpr double TextWidthCm = 17.0;  // A4 less two 2 cm margins
// Each of the four outer columns is 17 / 4 = 4.25 cm wide.
constexpr double CardWidthCm = TextWidthCm / 4;

// The style name is inserted unescaped and must be one of the paragraph styles declared in the
// automatic styles below; only the text goes through OdfText.
QByteArray paragraph(const char* style, const QString& text)
{
    return QByteArray("<text:p text:style-name=\"") + style + "\">" + OdfText(text) + "</text:p>";
}

}  // namespace

TWriteOoWriter::TWriteOoWriter(const QString& videoPath, const QString& outputPath, const TExportInfo& info)
    : TSceneExportWriter(videoPath, outputPath, info, true)
{
}

TWriteOoWriter::~TWriteOoWriter() = default;

// Builds the body first, adding each picture to the package and to manifestPictures as its card is
// written. Then it wraps the body in content.xml, builds styles.xml, and adds meta and manifest.
// The result and the error text come from package.Write.
bool TWriteOoWriter::writeDocument(const QString& path, QString& error)
{
    TZipPackage package;
    // Keep this before every other Add, because ODF readers expect the mimetype entry first in the
    // zip.
    AddOdfMimetype(package, OdtType);  // the first part of the package
    QByteArray manifestPictures;
    QByteArray body;

    // The empty PGap paragraph is 6 pt high and acts as a small gap between the title and the
    // table.
    body += paragraph("PTitle", ExtractFileName(videoPath_)) + "<text:p text:style-name=\"PGap\"/>";

    const int n = Count();
    // With no scenes no table is written at all, and the body holds only the title and the gap.
    if (n > 0) {
        body += "<table:table table:name=\"Scenes\" table:style-name=\"Outer\"><table:table-column "
                "table:style-name=\"OuterCol\" table:number-columns-repeated=\"4\"/>";
        // The picture fills the card less the paddings of both tables.
        const double pictureCm = CardWidthCm - 2 * 0.075 - 2 * 0.025 - 0.05;
        // The picture width works out to 4.25 - 0.15 - 0.05 - 0.05 = 4.0 cm. Each outer row takes
        // the four scenes from first on. With n = 6 the rows hold scenes 0-3 and 4-7, and cells 6
        // and 7 become fillers.
        for (int first = 0; first < n; first += 4) {
            body += "<table:table-row table:style-name=\"OuterRow\">";
            for (int c = 0; c < 4; ++c) {
                const int k = first + c;
                body += "<table:table-cell table:style-name=\"OuterCell\" office:value-type=\"string\">";
                // A table cell still needs a paragraph, so a filler cell gets a 1 pt empty one
                // that keeps the row's spare cells small.
                if (k >= n) {
                    body += "<text:p text:style-name=\"PTiny\"/></table:table-cell>";
                    continue;
                }
                // k < n here, so the index stays inside the scene list.
                const TExportedScene& scene = scenes_[std::size_t(k)];
                // number is the 1-based position in the list, not scene.Number. It makes the inner
                // table name, the frame name and the picture path unique per card.
                const QByteArray number = QByteArray::number(k + 1);
                body += "<table:table table:name=\"Scene" + number +
                        "\" table:style-name=\"Inner\"><table:table-column table:style-name=\"InnerCol\"/>";
                // First inner row: the caption paragraph.
                body += "<table:table-row><table:table-cell table:style-name=\"InnerCell\" "
                        "office:value-type=\"string\">" +
                        paragraph("PCard", CardCaption(scene.Number)) + "</table:table-cell></table:table-row>";
                body += "<table:table-row><table:table-cell table:style-name=\"InnerCell\" "
                        "office:value-type=\"string\">";
                // A scene without JPEG data gets a 1 pt empty paragraph instead, and no package or
                // manifest entry.
                if (!scene.Jpeg.isEmpty()) {
                    // The same path is used for the package entry, the manifest entry and the
                    // image's xlink:href, so all three must stay equal.
                    const QString picturePath = QStringLiteral("Pictures/scene%1.jpg").arg(k + 1);
                    package.Add(picturePath, scene.Jpeg, false);
                    manifestPictures += "<manifest:file-entry manifest:full-path=\"" + picturePath.toUtf8() +
                                        "\" manifest:media-type=\"image/jpeg\"/>";
                    const QSize size = scene.PictureSize;
                    // The height keeps the picture's proportions. For example, 640 x 360 gives 4.0
                    // * 360 / 640 = 2.25 cm. A zero width falls back to 3:4 of the width, 3.0 cm.
                    const double heightCm =
                        size.width() > 0 ? pictureCm * size.height() / size.width() : pictureCm * 3 / 4;
                    // The frame is anchored as a character inside a 1 pt paragraph, so the picture
                    // sits in the text flow of the cell and the paragraph's own line adds little
                    // height.
                    body += "<text:p text:style-name=\"PPicture\"><draw:frame draw:style-name=\"FPicture\" "
                            "draw:name=\"Picture" + number + "\" text:anchor-type=\"as-char\" svg:width=\"" +
                            Cm(pictureCm) + "\" svg:height=\"" + Cm(heightCm) +
                            "\" draw:z-index=\"0\"><draw:image xlink:href=\"" + picturePath.toUtf8() +
                            "\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/></draw:frame>"
                            "</text:p>";
                } else {
                    body += "<text:p text:style-name=\"PTiny\"/>";
                }
                body += "</table:table-cell></table:table-row><table:table-row><table:table-cell "
                        "table:style-name=\"InnerCell\" office:value-type=\"string\">";
                // Each detail line becomes its own PCard paragraph in the third inner row.
                for (const QString& line : CardDetails(scene))
                    body += paragraph("PCard", line);
                // Closes the third row, the inner card table and the outer cell holding it.
                body += "</table:table-cell></table:table-row></table:table></table:table-cell>";
            }
            body += "</table:table-row>";
        }
        body += "</table:table>";
    }

    // The font declaration is shared by content.xml and styles.xml, because each part declares the
    // fonts its styles name.
    const QByteArray fonts = "<office:font-face-decls><style:font-face style:name=\"Arial\" svg:font-family=\"Arial\" "
                             "style:font-family-generic=\"swiss\"/></office:font-face-decls>";
    // content.xml is put together only after the body, since the automatic styles must come before
    // office:body.
    QByteArray content = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content";
    content += OdfNamespaces;
    content += ">" + fonts + "<office:automatic-styles>";
    // The widths chain together: Outer is 17 cm and each OuterCol is 4.25 cm. OuterCell pads 0.075
    // cm per side, so Inner and InnerCol are 4.25 - 0.15 = 4.10 cm. InnerCell pads 0.025 cm per
    // side. Changing any padding means changing the picture width in writeDocument too.
    content += "<style:style style:name=\"Outer\" style:family=\"table\"><style:table-properties style:width=\"" +
               Cm(TextWidthCm) +
               "\" table:align=\"left\" fo:margin-left=\"0cm\" fo:margin-right=\"0cm\" fo:margin-top=\"0cm\" "
               "fo:margin-bottom=\"0cm\"/></style:style>"
               "<style:style style:name=\"OuterCol\" style:family=\"table-column\"><style:table-column-properties "
               "style:column-width=\"" + Cm(CardWidthCm) + "\"/></style:style>"
               "<style:style style:name=\"OuterRow\" style:family=\"table-row\"><style:table-row-properties "
               "fo:keep-together=\"always\"/></style:style>"
               "<style:style style:name=\"OuterCell\" style:family=\"table-cell\"><style:table-cell-properties "
               "fo:padding=\"0.075cm\" fo:border=\"none\"/></style:style>"
               "<style:style style:name=\"Inner\" style:family=\"table\"><style:table-properties style:width=\"" +
               Cm(CardWidthCm - 0.15) +
               "\" table:align=\"margins\" fo:margin-left=\"0cm\" fo:margin-right=\"0cm\" fo:margin-top=\"0cm\" "
               "fo:margin-bottom=\"0cm\" style:may-break-between-rows=\"false\"/></style:style>"
               "<style:style style:name=\"InnerCol\" style:family=\"table-column\"><style:table-column-properties "
               "style:column-width=\"" + Cm(CardWidthCm - 0.15) + "\"/></style:style>"
               "<style:style style:name=\"InnerCell\" style:family=\"table-cell\"><style:table-cell-properties "
               "fo:padding=\"0.025cm\" fo:border=\"none\"/></style:style>"
               "<style:style style:name=\"PTitle\" style:family=\"paragraph\"><style:text-properties "
               "style:font-name=\"Arial\" fo:font-size=\"16pt\" fo:font-weight=\"bold\" fo:font-style=\"normal\" "
               "fo:color=\"" + OdfColor(ColorDarkRed) + "\"/></style:style>"
               "<style:style style:name=\"PGap\" style:family=\"paragraph\"><style:text-properties "
               "fo:font-size=\"6pt\"/></style:style>"
               "<style:style style:name=\"PCard\" style:family=\"paragraph\"><style:paragraph-properties "
               "fo:text-align=\"start\"/><style:text-properties style:font-name=\"Arial\" fo:font-size=\"8pt\" "
               "fo:font-weight=\"normal\" fo:font-style=\"normal\"/></style:style>"
               "<style:style style:name=\"PPicture\" style:family=\"paragraph\"><style:text-properties "
               "fo:font-size=\"1pt\"/></style:style>"
               "<style:style style:name=\"PTiny\" style:family=\"paragraph\"><style:text-properties "
               "fo:font-size=\"1pt\"/></style:style>"
               "<style:style style:name=\"FPicture\" style:family=\"graphic\"><style:graphic-properties "
               "style:vertical-pos=\"top\" style:vertical-rel=\"baseline\" fo:border=\"none\"/></style:style>";
    // The body built above goes inside office:text.
    content += "</office:automatic-styles><office:body><office:text>" + body +
               "</office:text></office:body></office:document-content>";

    // styles.xml holds the Footer paragraph style, whose right tab at 17 cm pushes the page
    // numbers to the right edge of the text. It also holds the A4 portrait page layout and the
    // master page with the two footer lines.
    QByteArray styles = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-styles";
    styles += OdfNamespaces;
    styles += ">" + fonts +
              "<office:styles><style:style style:name=\"Standard\" style:family=\"paragraph\" style:class=\"text\"/>"
              "<style:style style:name=\"Footer\" style:family=\"paragraph\" style:parent-style-name=\"Standard\" "
              "style:class=\"extra\"><style:paragraph-properties><style:tab-stops><style:tab-stop "
              "style:position=\"17cm\" style:type=\"right\"/></style:tab-stops></style:paragraph-properties><style:text-properties "
              "style:font-name=\"Arial\" fo:font-size=\"8pt\" fo:font-style=\"italic\" fo:font-weight=\"normal\" "
              "fo:color=\"#000000\"/></style:style></office:styles>"
              "<office:automatic-styles><style:page-layout style:name=\"pm1\"><style:page-layout-properties "
              "fo:page-width=\"21cm\" fo:page-height=\"29.7cm\" style:print-orientation=\"portrait\" "
              "fo:margin-top=\"2cm\" fo:margin-bottom=\"1.5cm\" fo:margin-left=\"2cm\" fo:margin-right=\"2cm\"/>"
              "<style:footer-style><style:header-footer-properties fo:min-height=\"0cm\" fo:margin-top=\"0.3cm\"/>"
              "</style:footer-style></style:page-layout></office:automatic-styles>"
              "<office:master-styles><style:master-page style:name=\"Standard\" style:page-layout-name=\"pm1\">"
              "<style:footer><text:p text:style-name=\"Footer\">" +
              XmlText(FooterFileLine(videoPath_)) + "</text:p><text:p text:style-name=\"Footer\">" +
              XmlText(FooterMadeLine(info_)) +
              "<text:tab/>Page <text:page-number text:select-page=\"current\">1</text:page-number> on "
              "<text:page-count>1</text:page-count></text:p></style:footer></style:master-page>"
              "</office:master-styles></office:document-styles>";

    package.Add(QStringLiteral("content.xml"), content);
    package.Add(QStringLiteral("styles.xml"), styles);
    // The meta part receives the application title and the video's file name.
    AddOdfMeta(package, info_.ApplicationTitle(), ExtractFileName(videoPath_));
    // The manifest lists the picture entries gathered in the loop, besides what AddOdfManifest
    // writes itself.
    AddOdfManifest(package, OdtType, manifestPictures);
    return package.Write(path, error);
}

}  // namespace ts
