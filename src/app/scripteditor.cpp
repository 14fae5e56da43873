/*
 * Draws line numbers in a gutter beside a plain-text editor and colours Pascal-style script text.
 * The editor reserves the gutter's width as a left viewport margin and keeps the gutter matched to
 * its contents rectangle on resize. It scrolls or repaints the gutter on each updateRequest, and
 * the gutter's paintEvent calls back into PaintGutter. The highlighter works one block at a time
 * and carries an open multi-line comment into the next block through the block state. On a palette
 * change the editor finds the highlighter among its document's children and recomputes the colours
 * against the new base colour.
 */
#include "app/scripteditor.h"

#include "ui/readablecolour.h"

#include <QPaintEvent>
#include <QPainter>
#include <QSyntaxHighlighter>
#include <QTextBlock>

#include <set>

namespace ts {

namespace {

// The strip at the editor's left that shows the line numbers.
class Gutter : public QWidget {
public:
    // The gutter is a child widget of the editor, so Qt deletes it together with the editor.
    explicit Gutter(TScriptEditor* editor) : QWidget(editor), editor_(editor) {}

protected:
    // Painting is handed to the editor, which knows the blocks' geometry; only the damaged
    // rectangle is passed on.
    void paintEvent(QPaintEvent* event) override { editor_->PaintGutter(this, event->rect()); }

private:
    TScriptEditor* editor_;
};

// The colours of the dialect: reserved words, comments ("//", "{ }", "(* *)"), the
// preprocessor's "{$...}", strings and numbers.
class TPascalHighlighter : public QSyntaxHighlighter {
public:
    explicit TPascalHighlighter(QTextDocument* document) : QSyntaxHighlighter(document)
    {
        reserved_.setFontWeight(QFont::Bold);
        comment_.setFontItalic(true);
        // Starts with colours for a white background; TScriptEditor::changeEvent calls
        // SetBackground again whenever the palette changes.
        SetBackground(Qt::white);
    }

    // The colours, made readable on the editor's background (lighter on a dark theme).
    void SetBackground(const QColor& background)
    {
        reserved_.setForeground(ReadableOn(QColor(0x00, 0x00, 0x80), background));
        comment_.setForeground(ReadableOn(QColor(0x00, 0x80, 0x00), background));
        preprocessor_.setForeground(ReadableOn(QColor(0x80, 0x00, 0x80), background));
        string_.setForeground(ReadableOn(QColor(0xA0, 0x00, 0x00), background));
        number_.setForeground(ReadableOn(QColor(0x00, 0x60, 0xA0), background));
        // rehighlight runs highlightBlock again over the whole document, so the new formats also
        // reach text that is already coloured.
        rehighlight();
    }

protected:
    // The block state stored for the next line tells which multi-line comment is still open at the
    // end of this line; Qt's -1 for "no state yet" is read as Plain.
    enum State { Plain = 0, Brace = 1, ParenStar = 2 };

    void highlightBlock(const QString& text) override
    {
        static const std::set<QString> words = {
            "and", "array", "begin", "break", "case", "const", "continue", "div", "do", "downto", "else", "end",
            "exit", "for", "forward", "function", "if", "in", "mod", "not", "of", "or", "procedure", "program",
            "record", "repeat", "set", "shl", "shr", "then", "to", "type", "until", "uses", "var", "while", "xor"};
        qsizetype i = 0;
        const qsizetype n = text.size();
        int state = previousBlockState() < 0 ? Plain : previousBlockState();
        while (i < n) {
            // Inside an open comment, colour up to and including the closer, or to the line's end
            // if it does not close here, in which case the state stays open for the next block.
            // E.g. "x } y" in Brace state gives end=2 and stop=3, so columns 0..2 are coloured and
            // scanning resumes at " y".
            if (state != Plain) {
                const QString close = state == Brace ? QStringLiteral("}") : QStringLiteral("*)");
                const qsizetype end = text.indexOf(close, i);
                const qsizetype stop = end < 0 ? n : end + close.size();
                setFormat(int(i), int(stop - i), comment_);
                i = stop;
                if (end >= 0)
                    state = Plain;
                continue;
            }
            const QChar c = text[i];
            // A "//" comment runs to the end of the line and never carries over to the next one.
            if (c == u'/' && i + 1 < n && text[i + 1] == u'/') {
                setFormat(int(i), int(n - i), comment_);
                break;
            }
            // Tested before the plain brace so that directives get their own colour; an unclosed
            // "{$" is coloured to the line's end and the state stays Plain, so directives never
            // span lines.
            if (c == u'{' && i + 1 < n && text[i + 1] == u'$') {
                const qsizetype end = text.indexOf(u'}', i);
                const qsizetype stop = end < 0 ? n : end + 1;
                setFormat(int(i), int(stop - i), preprocessor_);
                i = stop;
                continue;
            }
            // Only the opener is coloured here; the next turn of the loop colours the body through
            // the open-comment branch, so a one-line "{ a }" and a comment spanning lines share
            // one path.
            if (c == u'{' || (c == u'(' && i + 1 < n && text[i + 1] == u'*')) {
                state = c == u'{' ? Brace : ParenStar;
                const qsizetype open = c == u'{' ? 1 : 2;
                setFormat(int(i), int(open), comment_);
                i += open;
                continue;
            }
            // A doubled quote inside a string is an escaped quote and does not end it: in 'it''s'
            // the pair is skipped and the scan stops at the last quote. For an unclosed string j
            // reaches n, and min keeps stop at n.
            if (c == u'\'') {
                qsizetype j = i + 1;
                while (j < n) {
                    if (text[j] == u'\'') {
                        if (j + 1 < n && text[j + 1] == u'\'') {
                            j += 2;
                            continue;
                        }
                        break;
                    }
                    ++j;
                }
                const qsizetype stop = std::min(n, j + 1);
                setFormat(int(i), int(stop - i), string_);
                i = stop;
                continue;
            }
            // A number starts with a digit, or with $ followed by a hex digit; the run then takes
            // letters, digits and dots, so 1.5e3 and $FF are each coloured whole.
            if (c.isDigit() || (c == u'$' && i + 1 < n && isxdigit(text[i + 1].toLatin1()))) {
                qsizetype j = i + 1;
                while (j < n && (text[j].isLetterOrNumber() || text[j] == u'.'))
                    ++j;
                setFormat(int(i), int(j - i), number_);
                i = j;
                continue;
            }
            // Identifiers are lowercased before the lookup, so BEGIN and Begin both match; other
            // identifiers are passed over uncoloured.
            if (c.isLetter() || c == u'_') {
                qsizetype j = i + 1;
                while (j < n && (text[j].isLetterOrNumber() || text[j] == u'_'))
                    ++j;
                if (words.count(text.mid(i, j - i).toLower()))
                    setFormat(int(i), int(j - i), reserved_);
                i = j;
                continue;
            }
            // Any other character, such as an operator or a space, keeps the default format.
            ++i;
        }
        // Storing the state lets Qt re-highlight the following blocks when an edit opens or closes
        // a comment that spans lines.
        setCurrentBlockState(state);
    }

private:
    QTextCharFormat reserved_, comment_, preprocessor_, string_, number_;
};

}  // namespace

// The margin is set once here and again whenever the block count changes, because more lines may
// need a wider gutter.
TScriptEditor::TScriptEditor(QWidget* parent) : QPlainTextEdit(parent), gutter_(new Gutter(this))
{
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { setViewportMargins(GutterWidth(), 0, 0, 0); });
    // A non-zero dy means the view scrolled by that many pixels, so the gutter scrolls with it;
    // otherwise only the strip beside the updated rectangle is repainted.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (dy)
            gutter_->scroll(0, dy);
        else
            gutter_->update(0, rect.y(), gutter_->width(), rect.height());
    });
    setViewportMargins(GutterWidth(), 0, 0, 0);
}

int TScriptEditor::GutterWidth() const
{
    // The width comes from the digits of the highest line number, with at least three, plus 10
    // pixels. E.g. 1234 lines gives 10 + 4 × the advance of '9', and 20 lines still reserve 3
    // digits.
    const int digits = int(QString::number(std::max(1, blockCount())).size());
    return 10 + fontMetrics().horizontalAdvance(u'9') * std::max(digits, 3);
}

void TScriptEditor::resizeEvent(QResizeEvent* event)
{
    // The base class lays out the viewport first; the gutter then fills the left margin that
    // setViewportMargins reserved, over the contents' full height.
    QPlainTextEdit::resizeEvent(event);
    const QRect r = contentsRect();
    gutter_->setGeometry(r.left(), r.top(), GutterWidth(), r.height());
}

void TScriptEditor::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    // A new font changes the width of the digits, so the margin is computed again.
    if (event->type() == QEvent::FontChange)
        setViewportMargins(GutterWidth(), 0, 0, 0);
    // QSyntaxHighlighter takes the document as its parent, which is why the highlighter is found
    // among the document's children.
    if (event->type() == QEvent::PaletteChange)
        for (QObject* child : document()->children())
            if (auto* colours = dynamic_cast<TPascalHighlighter*>(child))
                colours->SetBackground(palette().color(QPalette::Base));
}

void TScriptEditor::PaintGutter(QWidget* gutter, const QRect& area)
{
    QPainter p(gutter);
    p.fillRect(area, gutter->palette().color(QPalette::Window));
    p.setPen(gutter->palette().color(QPalette::PlaceholderText));
    p.setFont(font());
    // Walks the blocks from the first visible one, keeping each block's top in viewport
    // coordinates, until it passes the bottom of the area. Hidden blocks and blocks that end above
    // the area are not drawn, but they still move top down.
    QTextBlock block = firstVisibleBlock();
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    const int lineHeight = fontMetrics().height();
    while (block.isValid() && top <= area.bottom()) {
        const int height = qRound(blockBoundingRect(block).height());
        if (block.isVisible() && top + height >= area.top())
            p.drawText(0, top, gutter->width() - 5, lineHeight, Qt::AlignRight, QString::number(block.blockNumber() + 1));
        block = block.next();
        top += height;
    }
}

void HighlightPascal(QTextDocument* document)
{
    // No pointer is kept: the document is the highlighter's parent and deletes it, and changeEvent
    // finds it again among the document's children.
    new TPascalHighlighter(document);
}

}  // namespace ts
