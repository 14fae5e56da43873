/*
 * Shows link mark-up in a read-only QTextEdit. SetRichText keeps the mark-up, and Render lays it
 * out with LayoutLinkMarkup, taking the widget's font, text colour and alignment as defaults.
 * Render then rebuilds the document run by run, with one block per line of the layout. The kept
 * layout_ maps mouse positions to spans, so hover hints and clicks find their span by document
 * position. A palette change renders again, so colours stay readable on the new background.
 */
#include "ui/linkedit.h"

#include "ui/readablecolour.h"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolTip>

namespace ts {
namespace {

// Turns a run's style into a character format; the colour goes through ReadableOn against the
// background the text is drawn on.
QTextCharFormat charFormat(const TLinkStyle& s, const QColor& background)
{
    QTextCharFormat f;
    f.setFontWeight(s.Bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(s.Italic);
    f.setFontUnderline(s.Underline);
    f.setFontStrikeOut(s.StrikeOut);
    f.setForeground(ReadableOn(s.Color, background));
    // A size of 0 or less (a SIZE tag without a number) shows as the smallest text.
    f.setFontPointSize(std::max(s.Size, 1));
    // An empty name keeps the document's default family.
    if (!s.FontName.isEmpty())
        f.setFontFamilies({s.FontName});
    return f;
}

}  // namespace

TLinkEdit::TLinkEdit(QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    // Without tracking, move events come only while a button is held, and hover hints would not
    // show.
    viewport()->setMouseTracking(true);
}

void TLinkEdit::SetRichText(const QString& markup)
{
    richText_ = markup;
    // The enabled state is put back as it was, so a view its owner disabled stays disabled.
    const bool wasEnabled = isEnabled();
    setEnabled(false);
    Render();
    setEnabled(wasEnabled);
}

void TLinkEdit::Render()
{
    TLinkDefaults d;
    const QFont f = font();
    d.Style.FontName = f.family();
    // A font set in pixels has pointSize -1, so it is converted at the screen's DPI: 16 px at 96
    // dpi gives 16 × 72 / 96 = 12 points. The max guards against a DPI of zero.
    d.Style.Size = f.pointSize() > 0 ? f.pointSize()
                                     : qRound(f.pixelSize() * 72.0 / std::max(1, logicalDpiY()));
    // The active colour: the view is disabled while it renders (see SetRichText).
    d.Style.Color = palette().color(QPalette::Active, QPalette::Text);
    d.Alignment = Alignment;
    d.UrlColor = UrlColor;
    d.MailColor = MailColor;
    d.LinkColor = LinkColor;
    layout_ = LayoutLinkMarkup(richText_, d);

    // What the text is drawn on: the view's base, or the window behind a see-through view.
    const QColor background =
        palette().color(QPalette::Active, viewport()->autoFillBackground() ? QPalette::Base : QPalette::Window);
    QTextDocument* doc = document();
    doc->clear();
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    int at = 0;
    // Moves `at` up to `position`, turning every "\n" on the way into a new block. For example,
    // Text "ab\ncd" with runs at 0 and 3 inserts "ab", then a block for the break at 2, then "cd".
    // A document counts each block break as one position, so document positions match positions in
    // Text.
    auto breaksUpTo = [&](int position) {
        for (; at < position; ++at)
            if (layout_.Text[at] == u'\n')
                cursor.insertBlock();
    };
    for (const TLinkRun& run : layout_.Runs) {
        breaksUpTo(run.Start);
        cursor.insertText(layout_.Text.mid(run.Start, run.Length), charFormat(run.Style, background));
        at = run.Start + run.Length;
    }
    // Inserts the breaks after the last run, such as trailing empty lines.
    breaksUpTo(int(layout_.Text.size()));
    std::size_t line = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next(), ++line) {
        QTextCursor c(block);
        QTextBlockFormat format = block.blockFormat();
        // Lines beyond the layout's alignments take the widget's Alignment.
        format.setAlignment(line < layout_.Alignments.size() ? layout_.Alignments[line] : Alignment);
        c.setBlockFormat(format);
    }
    cursor.endEditBlock();
}

const TLinkSpan* TLinkEdit::LinkAtPoint(const QPoint& viewportPoint) const
{
    // Viewport coordinates plus the scroll offsets give document coordinates.
    const QPointF inDocument(viewportPoint.x() + horizontalScrollBar()->value(),
                             viewportPoint.y() + verticalScrollBar()->value());
    // ExactHit returns -1 off the text, which maps to no span.
    const int position = document()->documentLayout()->hitTest(inDocument, Qt::ExactHit);
    return position < 0 ? nullptr : layout_.LinkAt(position);
}

void TLinkEdit::mouseMoveEvent(QMouseEvent* event)
{
    QTextEdit::mouseMoveEvent(event);
    const TLinkSpan* link = LinkAtPoint(event->position().toPoint());
    if (!link) {
        if (UseInternalCursor)
            viewport()->setCursor(Qt::ArrowCursor);
        else
            viewport()->unsetCursor();
        setToolTip(QString());
        QToolTip::hideText();
        return;
    }
    if (UseInternalCursor)
        viewport()->setCursor(Qt::PointingHandCursor);
    // LINK spans (the Custom kind) use the custom handler.
    const HintEvent& hint = link->Kind == TLinkKind::Url    ? OnUrlHint
                            : link->Kind == TLinkKind::Mail ? OnMailHint
                                                            : OnCustomLinkHint;
    if (hint) {
        // A hint handler shows the hand even when UseInternalCursor is off.
        viewport()->setCursor(Qt::PointingHandCursor);
        QString text;
        hint(link->Target, text);
        setToolTip(text);
        QToolTip::showText(event->globalPosition().toPoint(), text, this);
    }
}

void TLinkEdit::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    // Rendering disables and enables the view, which is itself a change: only a new
    // palette renders again.
    if (event->type() == QEvent::PaletteChange && !richText_.isEmpty())
        Render();
}

void TLinkEdit::mouseReleaseEvent(QMouseEvent* event)
{
    QTextEdit::mouseReleaseEvent(event);
    const TLinkSpan* link = LinkAtPoint(event->position().toPoint());
    if (!link)
        return;
    const ClickEvent& click = link->Kind == TLinkKind::Url    ? OnUrlClick
                              : link->Kind == TLinkKind::Mail ? OnMailClick
                                                              : OnCustomLinkClick;
    // The handler runs only if the button is released over a span; where it was pressed is not
    // checked.
    if (click)
        click(link->Target);
}

}  // namespace ts
