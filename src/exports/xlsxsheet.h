#pragma once
// A thin layer over libxlsxwriter for the two sheets Tapestamp writes (the scene list and
// the file list): cell formats made once per combination, texts from QString, the page's
// header and footer texts made safe, and the first error kept.

#include <QString>

#include <map>
#include <tuple>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace ts {

// How a cell looks. Colours are 0xRRGGBB, -1 for none.
struct TXlsxStyle {
    int fontColor = -1;
    int background = -1;
    double fontSize = 0;  // 0: the default
    bool bold = false;
    bool wrap = false;
    bool alignTop = false;
    bool left = false, right = false, top = false, bottom = false;  // thin borders
    int align = 0;        // 0 general, 1 left, 3 right
    int indent = 0;
    QString numberFormat;

    auto key() const
    {
        return std::tie(fontColor, background, fontSize, bold, wrap, alignTop, left, right, top, bottom, align,
                        indent, numberFormat);
    }
    friend bool operator<(const TXlsxStyle& a, const TXlsxStyle& b) { return a.key() < b.key(); }
};

class TXlsxSheet {
public:
    // Opens a workbook at `path` with one sheet named `sheetName` (empty: "Sheet1").
    TXlsxSheet(const QString& path, const QString& sheetName = QString());
    ~TXlsxSheet();  // closes the workbook when Close was not called; nothing is reported then

    TXlsxSheet(const TXlsxSheet&) = delete;
    TXlsxSheet& operator=(const TXlsxSheet&) = delete;

    // Rows and columns count from 0.
    void Text(int row, int col, const QString& text, const TXlsxStyle& style = {});
    void Number(int row, int col, double value, const TXlsxStyle& style = {});
    // A formula that yields `text` (="abc"), with the text as its stored result: the
    // spreadsheet keeps the value as text, never reading it as a number, date or time. A
    // text no formula can hold (control characters, longer than a formula may be) or with
    // white space at either end (which LibreOffice would drop from the stored result) is
    // written as a plain text cell.
    void TextFormula(int row, int col, const QString& text, const TXlsxStyle& style = {});
    // An empty cell that still shows its format (colour, borders).
    void Blank(int row, int col, const TXlsxStyle& style);
    void ColumnWidth(int col, double chars, const TXlsxStyle* style = nullptr);
    void Landscape();
    void PaperA4();
    // Prints every column on one page width, as many pages down as the rows need.
    void FitToPageWidth();
    // Page margins in inches; a negative value keeps the default.
    void Margins(double left, double right, double top, double bottom);
    // The height of a row (from 0) in points.
    void RowHeight(int row, double points);
    // Header and footer texts in Excel's code language: "&L", "&C", "&R" start the
    // sections, "&P" and "&N" are the page number and count. Use Literal for any text that
    // comes from outside.
    void Header(const QString& codes);
    void Footer(const QString& codes);
    // `text` with "&" doubled, so the header shows it as it is.
    static QString Literal(const QString& text);

    // Writes the file. False with `error` set when anything failed.
    bool Close(QString& error);

private:
    lxw_format* format(const TXlsxStyle& style);
    void check(int code, const char* what);

    lxw_workbook* book_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    std::map<TXlsxStyle, lxw_format*> formats_;
    QString error_;
};

// Excel allows this many characters in a header or a footer, codes included.
constexpr int XlsxHeaderFooterMax = 255;
// Excel allows this many characters in a cell.
constexpr int XlsxCellMax = 32767;
// The formula ="..." that yields `text`: string constants of at most 255 characters joined
// by "&", line feeds as CHAR(10). Empty when the text cannot be written as a formula.
QString TextFormulaOf(const QString& text);

// `text` shortened to `max` characters by an ellipsis in its middle, never splitting a
// surrogate pair.
QString ElideMiddle(const QString& text, int max);

}  // namespace ts
