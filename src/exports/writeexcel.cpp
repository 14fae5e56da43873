// The scene list as an .xlsx sheet: the video path in A4, the header row B7:I7, one row per
// scene from row 8 with every second scene shaded, a closing line two rows under the last
// scene, thin borders around the table, landscape pages with the path in the header.

#include "exports/sceneexports.h"
#include "exports/xlsxsheet.h"

#include <algorithm>
#include <cmath>

namespace ts {

TWriteExcel::TWriteExcel(const QString& videoPath, const QString& outputPath, const TExportInfo& info)
    : TSceneExportWriter(videoPath, outputPath, info, false)
{
}

TWriteExcel::~TWriteExcel() = default;

bool TWriteExcel::writeDocument(const QString& path, QString& error)
{
    TXlsxSheet sheet(path);
    const QString lowerPath = videoPath_.toLower();

    // The footer holds the path once; a long path is shortened there so that the footer
    // stays within what Excel takes.
    const QString footerHead = QStringLiteral("&LList of scenes of the video file:\n");
    const QString footerTail = QStringLiteral("\nexported by Tapestamp version %1 %2&RPage &P on &N")
                                   .arg(TXlsxSheet::Literal(info_.Version), TXlsxSheet::Literal(info_.Language));
    const int room = XlsxHeaderFooterMax - int(footerHead.size() + footerTail.size());
    QString footerPath = ElideMiddle(lowerPath, std::max(room, 1));
    while (footerPath.size() > 1 && TXlsxSheet::Literal(footerPath).size() > room)
        footerPath = ElideMiddle(footerPath, int(footerPath.size()) - 1);
    sheet.Footer(footerHead + TXlsxSheet::Literal(footerPath) + footerTail);
    QString headerPath = ElideMiddle(lowerPath, XlsxHeaderFooterMax - 2);
    while (headerPath.size() > 1 && TXlsxSheet::Literal(headerPath).size() > XlsxHeaderFooterMax - 2)
        headerPath = ElideMiddle(headerPath, int(headerPath.size()) - 1);
    sheet.Header(QStringLiteral("&C") + TXlsxSheet::Literal(headerPath));
    sheet.Landscape();
    sheet.PaperA4();
    sheet.FitToPageWidth();
    sheet.Margins(-1, -1, -1, 1.0);  // room for the footer's three lines

    TXlsxStyle pathStyle;
    pathStyle.fontColor = int(ColorBlue);
    pathStyle.fontSize = 12;
    pathStyle.bold = true;
    sheet.Text(3, 0, lowerPath, pathStyle);

    // Columns B to I. The table has a thin line left of every cell and right of column I,
    // above and below the header row and below the last scene.
    static const char* const labels[] = {"Number", "Start", "End", "Duration", "Datecode", "Timecode", "Caption",
                                         "SubTitle"};
    const int last = Count() + 7;  // sheet row (from 1) of the last scene, 7 without scenes
    const auto borders = [&](TXlsxStyle& s, int row, int col) {
        s.left = true;
        s.right = col == 8;
        s.bottom = row == last;
    };
    // Each column as wide as its longest value; the caption and subtitle columns stop at a
    // readable width and wrap within it, their rows made as high as the wrapped lines.
    std::vector<double> widths(8, 0);
    for (int c = 0; c < 8; ++c)
        widths[std::size_t(c)] = ColumnChars(QString::fromLatin1(labels[c])) * 1.2;  // the header's larger font
    for (const TExportedScene& scene : scenes_) {
        const QStringList texts = SheetTexts(scene);
        for (int c = 0; c < 8; ++c)
            widths[std::size_t(c)] = std::max(widths[std::size_t(c)], ColumnChars(texts[c]));
    }
    for (int c = 0; c < 8; ++c) {
        widths[std::size_t(c)] = std::clamp(widths[std::size_t(c)] + 2, 6.0, c >= 6 ? 40.0 : 30.0);
        sheet.ColumnWidth(c + 1, widths[std::size_t(c)]);
    }

    for (int c = 0; c < 8; ++c) {
        TXlsxStyle s;
        s.fontColor = int(ColorBlue);
        s.background = int(ColorLightYellow);
        s.fontSize = 12;
        s.top = true;
        borders(s, 7, c + 1);
        s.bottom = true;
        sheet.Text(6, c + 1, QString::fromLatin1(labels[c]), s);
    }

    int counter = 0;
    for (const TExportedScene& scene : scenes_) {
        ++counter;
        const int row = counter + 7;
        const QStringList texts = SheetTexts(scene);
        int lines = 1;
        for (int c = 0; c < 8; ++c) {
            TXlsxStyle s;
            if (counter % 2 == 0)
                s.background = int(ColorGreyExcel);
            borders(s, row, c + 1);
            s.alignTop = true;
            const double chars = ColumnChars(texts[c]);
            if (c >= 6) {
                s.wrap = true;
                // Most letters are narrower than the digit the column width counts in.
                if (chars > widths[std::size_t(c)] - 2)
                    lines = std::max(lines, int(std::ceil(chars * 0.85 / (widths[std::size_t(c)] - 1))));
            }
            sheet.TextFormula(row - 1, c + 1, texts[c], s);
        }
        // Excel sizes wrapped rows itself; other programs keep the height the file gives.
        if (lines > 1)
            sheet.RowHeight(row - 1, 15.0 * lines);
    }

    sheet.Text(counter + 8, 0,
               QStringLiteral("Terminated at ") +
                   FormatDateTime(QStringLiteral("dddddd 'at' hh:mm:ss"), info_.Now, info_.Formats));

    return sheet.Close(error);
}

}  // namespace ts
