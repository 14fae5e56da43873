/*
 * Writes one worksheet of an .xlsx workbook through libxlsxwriter and prepares texts for it. Every
 * writer first checks sheet_. That pointer stays null when the constructor could not make the
 * workbook or the sheet, so later calls do nothing and Close reports the error kept then. Cell
 * texts pass through cellText, which drops forbidden characters, caps the length and protects
 * "_xHHHH_". Formats come from format, which builds one lxw_format per distinct style and reuses
 * it. check keeps only the first failure, and Close writes the file once and hands that error
 * back.
 */
#include "exports/xlsxsheet.h"

#include "exports/zippackage.h"

#include <QFile>
#include <QRegularExpression>

#include <xlsxwriter.h>

namespace ts {

// Keeps max-1 characters around the ellipsis, the extra one at the end: "abcdefgh" with max 5
// gives head 2 and tail 2, so "ab…gh". A cut inside a surrogate pair drops that half too, so the
// result may be one or two characters under max. A max of 1 gives the ellipsis alone; 0 or less
// gives an empty string.
QString ElideMiddle(const QString& text, int max)
{
    if (text.size() <= max)
        return text;
    if (max <= 1)
        return max == 1 ? QStringLiteral("\u2026") : QString();
    qsizetype head = (max - 1) / 2;
    qsizetype tail = max - 1 - head;
    if (head > 0 && text[head - 1].isHighSurrogate())
        --head;
    if (tail > 0 && text[text.size() - tail].isLowSurrogate())
        --tail;
    return text.left(head) + QStringLiteral("\u2026") + text.right(tail);
}

namespace {

// Cell texts are XML and may use Excel's escapes "_xHHHH_" for characters XML cannot carry,
// so a literal "_x0041_" would be read as "A": its underscore is written as such an escape
// itself ("_x005F_x0041_"). The characters XML forbids are left out: the library would pass
// U+FFFE and U+FFFF into the document unescaped, and the C string it takes ends at a NUL.
QString escapedUnderscores(const QString& text)
{
    // Matches, by lookahead, only an underscore that starts a lowercase-x escape: "_x0041_"
    // becomes "_x005F_x0041_", while "_x41_" and "_X0041_" stay as they are.
    static const QRegularExpression escape(QStringLiteral("_(?=x[0-9A-Fa-f]{4}_)"));
    // Quick exit for texts without any "_x" in either case; the pattern decides the rest.
    if (!text.contains(QLatin1String("_x"), Qt::CaseInsensitive))
        return text;
    QString out = text;
    return out.replace(escape, QStringLiteral("_x005F_"));
}

QByteArray cellText(const QString& text)
{
    QString t = XmlChars(text);
    if (t.size() > XlsxCellMax)
        t.truncate(XlsxCellMax);
    // Only the cap can leave a high surrogate last, since XmlChars keeps surrogates only in pairs.
    if (!t.isEmpty() && t.back().isHighSurrogate())
        t.chop(1);
    return escapedUnderscores(t).toUtf8();
}

}  // namespace

QString TextFormulaOf(const QString& text)
{
    // What Excel accepts: string constants of 255 characters, formulas of 8192.
    constexpr qsizetype ConstantMax = 255;
    constexpr qsizetype FormulaMax = 8192;
    QStringList parts;
    // Each line becomes quoted constants of at most ConstantMax characters, with a CHAR(10)
    // between lines: "ab\ncd" gives ="ab"&CHAR(10)&"cd", and "a\n" gives ="a"&CHAR(10).
    const QStringList lines = text.split(u'\n');
    for (qsizetype l = 0; l < lines.size(); ++l) {
        const QString& line = lines[l];
        // The second condition lets a text of one empty line yield =""; an empty line among
        // several adds no constant, only its CHAR(10).
        for (qsizetype i = 0; i < line.size() || (i == 0 && lines.size() == 1);) {
            qsizetype n = std::min(ConstantMax, line.size() - i);
            // A chunk that would end between the halves of a pair ends one character sooner, and
            // the pair opens the next chunk.
            if (n > 0 && i + n < line.size() && line[i + n - 1].isHighSurrogate())
                --n;
            QString piece = line.mid(i, n);
            // Line feeds were split out above, so any other control character here (CR, tab, DEL),
            // or U+FFFE or U+FFFF, makes the text unfit for a formula.
            for (const QChar c : piece)
                if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF)
                    return QString();
            // Quotes inside a constant are doubled, as formula syntax needs: a"b becomes "a""b".
            parts << u'"' + piece.replace(u'"', QStringLiteral("\"\"")) + u'"';
            // Advances at least one character, so the single pass for an empty line ends.
            i += std::max<qsizetype>(n, 1);
        }
        if (l + 1 < lines.size())
            parts << QStringLiteral("CHAR(10)");
    }
    const QString formula = u'=' + parts.join(u'&');
    // The limit is checked on the whole formula, with "=", quotes, "&" and CHAR(10) counted.
    return formula.size() > FormulaMax ? QString() : formula;
}

TXlsxSheet::TXlsxSheet(const QString& path, const QString& sheetName)
{
    // A null workbook leaves sheet_ null too, so every writer does nothing and Close returns this
    // message.
    book_ = workbook_new(QFile::encodeName(path).constData());
    if (!book_) {
        error_ = QStringLiteral("cannot create the workbook");
        return;
    }
    const QByteArray name = sheetName.toUtf8();
    // A null name makes the library pick its default sheet name.
    sheet_ = workbook_add_worksheet(book_, sheetName.isEmpty() ? nullptr : name.constData());
    if (!sheet_)
        error_ = QStringLiteral("cannot add the sheet");
}

TXlsxSheet::~TXlsxSheet()
{
    // Close nulls book_, so the workbook is closed only once.
    if (book_)
        workbook_close(book_);
}

void TXlsxSheet::check(int code, const char* what)
{
    // Only the first failure is kept, with `what` naming the step before the library's text, as in
    // "cell: ...".
    if (code != LXW_NO_ERROR && error_.isEmpty())
        error_ = QStringLiteral("%1: %2").arg(QLatin1String(what), QLatin1String(lxw_strerror(lxw_error(code))));
}

lxw_format* TXlsxSheet::format(const TXlsxStyle& style)
{
    if (!book_)
        return nullptr;
    // Styles equal in every field of key() share one format, so the workbook gets one format per
    // distinct combination.
    const auto found = formats_.find(style);
    if (found != formats_.end())
        return found->second;
    lxw_format* f = workbook_add_format(book_);
    if (style.fontColor >= 0)
        format_set_font_color(f, lxw_color_t(style.fontColor));
    if (style.background >= 0) {
        // The background is given as a solid fill in that colour.
        format_set_pattern(f, LXW_PATTERN_SOLID);
        format_set_bg_color(f, lxw_color_t(style.background));
    }
    if (style.fontSize > 0)
        format_set_font_size(f, style.fontSize);
    if (style.bold)
        format_set_bold(f);
    if (style.wrap)
        format_set_text_wrap(f);
    if (style.alignTop)
        format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
    if (style.left)
        format_set_left(f, LXW_BORDER_THIN);
    if (style.right)
        format_set_right(f, LXW_BORDER_THIN);
    if (style.top)
        format_set_top(f, LXW_BORDER_THIN);
    if (style.bottom)
        format_set_bottom(f, LXW_BORDER_THIN);
    if (style.align == 1)
        format_set_align(f, LXW_ALIGN_LEFT);
    else if (style.align == 3)
        format_set_align(f, LXW_ALIGN_RIGHT);
    if (style.indent > 0)
        format_set_indent(f, uint8_t(style.indent));
    if (!style.numberFormat.isEmpty())
        format_set_num_format(f, style.numberFormat.toUtf8().constData());
    formats_.emplace(style, f);
    return f;
}

void TXlsxSheet::Text(int row, int col, const QString& text, const TXlsxStyle& style)
{
    if (!sheet_)
        return;
    // An empty text is written as a blank cell, so its format still shows.
    if (text.isEmpty()) {
        Blank(row, col, style);
        return;
    }
    check(worksheet_write_string(sheet_, lxw_row_t(row), lxw_col_t(col), cellText(text).constData(), format(style)),
          "cell");
}

void TXlsxSheet::TextFormula(int row, int col, const QString& text, const TXlsxStyle& style)
{
    if (!sheet_)
        return;
    // LibreOffice drops the white space at either end of a formula's stored result (the
    // file cannot mark it to be kept there), so such a text goes into a text cell.
    // The text cell also takes what needs the cell text's escapes (a literal "_x0041_",
    // characters XML cannot carry).
    const bool padded = !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
    // Text that XmlChars would change holds characters a formula constant cannot carry, and any
    // "_x" in either case is sent to the text cell, where the underscore escape applies.
    const bool escaped = text.contains(QLatin1String("_x"), Qt::CaseInsensitive) || XmlChars(text) != text;
    const QString formula = padded || escaped ? QString() : TextFormulaOf(text);
    if (formula.isEmpty()) {
        Text(row, col, text, style);
        return;
    }
    // The stored result is the same text made into a cell text: filtered, capped and
    // underscore-escaped.
    check(worksheet_write_formula_str(sheet_, lxw_row_t(row), lxw_col_t(col), formula.toUtf8().constData(),
                                      format(style), cellText(text).constData()),
          "cell");
}

void TXlsxSheet::Number(int row, int col, double value, const TXlsxStyle& style)
{
    if (sheet_)
        check(worksheet_write_number(sheet_, lxw_row_t(row), lxw_col_t(col), value, format(style)), "cell");
}

void TXlsxSheet::Blank(int row, int col, const TXlsxStyle& style)
{
    if (sheet_)
        check(worksheet_write_blank(sheet_, lxw_row_t(row), lxw_col_t(col), format(style)), "cell");
}

void TXlsxSheet::ColumnWidth(int col, double chars, const TXlsxStyle* style)
{
    // A null style leaves the column without a format.
    if (sheet_)
        check(worksheet_set_column(sheet_, lxw_col_t(col), lxw_col_t(col), chars, style ? format(*style) : nullptr),
              "column");
}

void TXlsxSheet::Landscape()
{
    if (sheet_)
        worksheet_set_landscape(sheet_);
}

void TXlsxSheet::PaperA4()
{
    if (sheet_)
        worksheet_set_paper(sheet_, 9);
}

void TXlsxSheet::FitToPageWidth()
{
    if (sheet_)
        worksheet_fit_to_pages(sheet_, 1, 0);
}

void TXlsxSheet::Margins(double left, double right, double top, double bottom)
{
    if (sheet_)
        worksheet_set_margins(sheet_, left, right, top, bottom);
}

void TXlsxSheet::RowHeight(int row, double points)
{
    if (sheet_)
        check(worksheet_set_row(sheet_, lxw_row_t(row), points, nullptr), "row");
}

QString TXlsxSheet::Literal(const QString& text)
{
    QString out = text;
    // Example: "R&D" becomes "R&&D".
    return out.replace(u'&', QStringLiteral("&&"));
}

void TXlsxSheet::Header(const QString& codes)
{
    // Characters XML forbids are dropped from the codes before they reach the library.
    if (sheet_)
        check(worksheet_set_header(sheet_, XmlChars(codes).toUtf8().constData()), "page header");
}

void TXlsxSheet::Footer(const QString& codes)
{
    if (sheet_)
        check(worksheet_set_footer(sheet_, XmlChars(codes).toUtf8().constData()), "page footer");
}

bool TXlsxSheet::Close(QString& error)
{
    if (book_) {
        // workbook_close writes the file and ends the workbook; the pointers are cleared so that
        // neither the destructor nor a second Close touches it again.
        const lxw_error code = workbook_close(book_);
        book_ = nullptr;
        sheet_ = nullptr;
        check(code, "saving");
    }
    // The result covers earlier cell, row and column failures too, since check kept the first one.
    error = error_;
    return error_.isEmpty();
}

}  // namespace ts
