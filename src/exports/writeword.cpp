// The scene cards as a Word document (.docx): the video's file name as a centred dark red
// title, then a table of four 120-point columns in which each pair of rows holds four
// cards, a caption row ("Scene n°k") kept with the row under it, which holds the picture and
// the detail lines. Rows do not break across pages. The page footer names the file, the
// program and the time of the export.

#include "exports/sceneexports.h"
#include "exports/zippackage.h"

#include "base/text.h"

namespace ts {
namespace {

// At 20 twips a point, 2400 twips is 120 points. Four columns make the 9600-twip table width.
constexpr int ColumnTwips = 2400;       // 120 points
constexpr int CellMarginTwips = 108;    // Word's default left and right cell margins
// 914400 / 1440 = 635 EMU for each twip.
constexpr long long EmuPerTwip = 635;   // 914400 EMU an inch, 1440 twips an inch

// These namespaces are placed on the root elements of document.xml, footer1.xml and styles.xml.
const QByteArray WordNamespaces =
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"";

// A run of text in the given run properties; line ends become line breaks.
QByteArray run(const QByteArray& properties, const QString& text)
{
    // The properties go right after <w:r> as its run properties. Each line after the first starts
    // with <w:br/>, each tab becomes <w:tab/>, and empty pieces produce no <w:t>. For example,
    // "a\tb\nc" gives a, tab, b, break, c. xml:space="preserve" keeps leading and trailing spaces.
    QByteArray out = "<w:r>" + properties;
    const QStringList lines = TextLines(text);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i)
            out += "<w:br/>";
        // Tabs have an element of their own.
        const QStringList pieces = lines[i].split(u'\t');
        for (qsizetype k = 0; k < pieces.size(); ++k) {
            if (k)
                out += "<w:tab/>";
            if (!pieces[k].isEmpty())
                out += "<w:t xml:space=\"preserve\">" + XmlText(pieces[k]) + "</w:t>";
        }
    }
    return out + "</w:r>";
}

// w:sz counts half-points, so 16 means 8 pt Arial for captions and details.
const QByteArray Small = "<w:rPr><w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:cs=\"Arial\"/><w:sz w:val=\"16\"/>"
                         "<w:szCs w:val=\"16\"/></w:rPr>";

QByteArray picture(int id, const QSize& size)
{
    // As wide as the card less its margins, the height following the picture's shape.
    const long long cx = (ColumnTwips - 2 * CellMarginTwips - 20) * EmuPerTwip;
    // cx = (2400 - 216 - 20) * 635 = 1,374,140 EMU. For 640 x 360, cy = 1,374,140 * 360 / 640,
    // truncated to 772,953. A zero width gives cx * 3 / 4 = 1,030,605. Multiplying before dividing
    // keeps the precision, and long long holds the product.
    const long long cy = size.width() > 0 ? cx * size.height() / size.width() : cx * 3 / 4;
    // id serves as the docPr id, the cNvPr id and the suffix of rIdPic. It must match the
    // relationship the caller adds for the same picture.
    const QByteArray n = QByteArray::number(id);
    const QByteArray extent = "cx=\"" + QByteArray::number(cx) + "\" cy=\"" + QByteArray::number(cy) + "\"";
    // The same extent appears in wp:extent and in a:ext. noChangeAspect locks the picture's
    // proportions when it is resized in Word.
    return "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent " + extent +
           "/><wp:docPr id=\"" + n + "\" name=\"Picture " + n +
           "\"/><wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"1\"/></wp:cNvGraphicFramePr>"
           "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic>"
           "<pic:nvPicPr><pic:cNvPr id=\"" + n + "\" name=\"scene" + n + ".jpeg\"/><pic:cNvPicPr/></pic:nvPicPr>"
           "<pic:blipFill><a:blip r:embed=\"rIdPic" + n + "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
           "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext " + extent +
           "/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData>"
           "</a:graphic></wp:inline></w:drawing></w:r>";
}

}  // namespace

TWriteWord::TWriteWord(const QString& videoPath, const QString& outputPath, const TExportInfo& info)
    : TSceneExportWriter(videoPath, outputPath, info, true)
{
}

TWriteWord::~TWriteWord() = default;

// Builds the body while adding each picture to the package and its relationship to rels. Then it
// writes the document, footer, styles, relationship, content-type and core parts. The result and
// the error text come from package.Write.
bool TWriteWord::writeDocument(const QString& path, QString& error)
{
    TZipPackage package;
    QByteArray rels;
    QByteArray body;

    // The title is centred, bold, colour 800000 and 16 pt (32 half-points). The two empty 8 pt
    // paragraphs after it act as spacing.
    body += "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr>" +
            run("<w:rPr><w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:cs=\"Arial\"/><w:b/><w:color w:val=\"800000\"/>"
                "<w:sz w:val=\"32\"/><w:szCs w:val=\"32\"/></w:rPr>",
                ExtractFileName(videoPath_)) +
            "</w:p><w:p><w:pPr><w:rPr><w:sz w:val=\"16\"/></w:rPr></w:pPr></w:p>"
            "<w:p><w:pPr><w:rPr><w:sz w:val=\"16\"/></w:rPr></w:pPr></w:p>";

    // Word wants at least one row in a table; a list without scenes gets no table.
    const int n = Count();
    if (n > 0) {
        // The table borders are single lines of w:sz 4, which is in eighths of a point, so 0.5 pt.
        // They are drawn on the outer sides and between all cells.
        body += "<w:tbl><w:tblPr><w:tblW w:w=\"" + QByteArray::number(4 * ColumnTwips) +
                "\" w:type=\"dxa\"/><w:tblBorders>";
        for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"})
            body += QByteArray("<w:") + side + " w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>";
        // Fixed layout keeps every column at 2400 twips whatever the cells hold.
        body += "</w:tblBorders><w:tblLayout w:type=\"fixed\"/></w:tblPr><w:tblGrid>";
        for (int c = 0; c < 4; ++c)
            body += "<w:gridCol w:w=\"" + QByteArray::number(ColumnTwips) + "\"/>";
        body += "</w:tblGrid>";

        // Every cell, fillers included, is given the column's width.
        const QByteArray cellStart = "<w:tc><w:tcPr><w:tcW w:w=\"" + QByteArray::number(ColumnTwips) +
                                     "\" w:type=\"dxa\"/></w:tcPr>";
        // cantSplit stops a row from breaking across a page.
        const QByteArray rowStart = "<w:tr><w:trPr><w:cantSplit/></w:trPr>";
        // Each group of four scenes yields two rows, captions and cards. They are built side by
        // side and appended one after the other once the group is done.
        for (int first = 0; first < n; first += 4) {
            QByteArray captions = rowStart;
            QByteArray cards = rowStart;
            for (int c = 0; c < 4; ++c) {
                const int k = first + c;
                // Word needs a paragraph in every cell, so filler cells at the end of the last
                // group get an empty one in both rows.
                if (k >= n) {
                    captions += cellStart + "<w:p/></w:tc>";
                    cards += cellStart + "<w:p/></w:tc>";
                    continue;
                }
                const TExportedScene& scene = scenes_[std::size_t(k)];
                // keepNext on the caption paragraph keeps the caption row on the same page as the
                // card row under it.
                captions += cellStart + "<w:p><w:pPr><w:keepNext/></w:pPr>" + run(Small, CardCaption(scene.Number)) +
                            "</w:p></w:tc>";
                cards += cellStart;
                if (!scene.Jpeg.isEmpty()) {
                    // id is the 1-based position in the list. The relationship target is relative
                    // to word/, so the package path carries that prefix.
                    const int id = k + 1;
                    const QString media = QStringLiteral("media/scene%1.jpeg").arg(id);
                    package.Add(QStringLiteral("word/") + media, scene.Jpeg, false);
                    rels += "<Relationship Id=\"rIdPic" + QByteArray::number(id) +
                            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
                            "Target=\"" + media.toUtf8() + "\"/>";
                    // The picture gets a paragraph of its own above the details. A scene without
                    // JPEG data gets only the details paragraph.
                    cards += "<w:p>" + picture(id, scene.PictureSize) + "</w:p>";
                }
                // Joining the details with line ends lets run turn them into line breaks within a
                // single paragraph.
                cards += "<w:p>" + run(Small, CardDetails(scene).join(u'\n')) + "</w:p></w:tc>";
            }
            body += captions + "</w:tr>" + cards + "</w:tr>";
        }
        // The empty paragraph keeps the body from ending on the table just before sectPr.
        body += "</w:tbl><w:p/>";
    }

    // A4 portrait with 2 cm margins, so that the four 120-point columns fit between them.
    body += "<w:sectPr><w:footerReference w:type=\"default\" r:id=\"rIdFooter\"/><w:pgSz w:w=\"11906\" "
            "w:h=\"16838\"/><w:pgMar w:top=\"1134\" w:right=\"1134\" w:bottom=\"1134\" w:left=\"1134\" "
            "w:header=\"567\" w:footer=\"567\" w:gutter=\"0\"/></w:sectPr>";

    QByteArray document = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document" +
                          WordNamespaces + "><w:body>" + body + "</w:body></w:document>";

    const QByteArray footerRun = "<w:rPr><w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:cs=\"Arial\"/><w:i/>"
                                 "<w:sz w:val=\"16\"/><w:szCs w:val=\"16\"/></w:rPr>";
    // The footer holds two italic 8 pt paragraphs, the file line and the line naming the program
    // and the export time. sectPr reaches it through rIdFooter.
    QByteArray footer = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:ftr" + WordNamespaces +
                        "><w:p>" + run(footerRun, FooterFileLine(videoPath_)) + "</w:p><w:p>" +
                        run(footerRun, FooterMadeLine(info_)) + "</w:p></w:ftr>";

    // The document defaults are 10 pt Arial (20 half-points), no space after paragraphs and single
    // line spacing (240).
    QByteArray styles =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:styles" + WordNamespaces +
        "><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:cs=\"Arial\" "
        "w:eastAsia=\"Arial\"/><w:sz w:val=\"20\"/><w:szCs w:val=\"20\"/><w:lang w:val=\"en-GB\"/></w:rPr>"
        "</w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr>"
        "</w:pPrDefault></w:docDefaults><w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
        "<w:name w:val=\"Normal\"/></w:style></w:styles>";

    const QByteArray relsHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
                                "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    // rIdStyles and rIdFooter are fixed. The picture relationships gathered in the loop follow
    // them, each Id matching the r:embed of its drawing.
    QByteArray documentRels =
        relsHead +
        "<Relationship Id=\"rIdStyles\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "styles\" Target=\"styles.xml\"/><Relationship Id=\"rIdFooter\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer\" Target=\"footer1.xml\"/>" +
        rels + "</Relationships>";
    // The package relationships point to the main document and the core properties.
    QByteArray packageRels =
        relsHead +
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "officeDocument\" Target=\"word/document.xml\"/><Relationship Id=\"rId2\" "
        "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
        "Target=\"docProps/core.xml\"/></Relationships>";
    // The jpeg Default covers every word/media/sceneN.jpeg. Each XML part with its own content
    // type gets an Override.
    QByteArray contentTypes =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
        "<Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
        "<Override PartName=\"/word/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
        "<Override PartName=\"/word/footer1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml\"/>"
        "<Override PartName=\"/docProps/core.xml\" "
        "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/></Types>";
    // The title is the video's file name and the creator is the application title, both
    // XML-escaped.
    QByteArray core =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<cp:coreProperties "
        "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>" +
        XmlText(ExtractFileName(videoPath_)) + "</dc:title><dc:creator>" + XmlText(info_.ApplicationTitle()) +
        "</dc:creator></cp:coreProperties>";

    package.Add(QStringLiteral("[Content_Types].xml"), contentTypes);
    package.Add(QStringLiteral("_rels/.rels"), packageRels);
    package.Add(QStringLiteral("docProps/core.xml"), core);
    package.Add(QStringLiteral("word/document.xml"), document);
    package.Add(QStringLiteral("word/styles.xml"), styles);
    package.Add(QStringLiteral("word/footer1.xml"), footer);
    package.Add(QStringLiteral("word/_rels/document.xml.rels"), documentRels);
    // All parts are in the package by now, so the zip is written in one go.
    return package.Write(path, error);
}

}  // namespace ts
