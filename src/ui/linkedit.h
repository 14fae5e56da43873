#pragma once
// TLinkEdit: a read-only text view that shows mark-up (linkmarkup.h) and reports clicks on
// its URL, MAIL and LINK spans. The default style is the widget's font and text colour;
// Alignment is the default alignment of its lines. Colours the mark-up names are shown
// lightened or darkened, keeping their hue, where they would not stand out from the view's
// background (navy on a dark theme), and the view renders again when its palette changes.

#include "ui/linkmarkup.h"

#include <QTextEdit>

#include <functional>

namespace ts {

class TLinkEdit : public QTextEdit {
public:
    explicit TLinkEdit(QWidget* parent = nullptr);

    // Assigning the mark-up replaces the whole content.
    const QString& RichText() const { return richText_; }
    void SetRichText(const QString& markup);

    QColor UrlColor = QColor(0x00, 0x00, 0x80);  // navy
    QColor MailColor = QColor(0x00, 0x00, 0x80);
    QColor LinkColor = QColor(0x00, 0x00, 0x80);
    Qt::Alignment Alignment = Qt::AlignLeft;
    // The view shows the hand over links itself (otherwise only when a hint is asked).
    bool UseInternalCursor = false;

    // Asked for the hint of the span under the mouse; the handler fills `hint`.
    using HintEvent = std::function<void(const QString& link, QString& hint)>;
    using ClickEvent = std::function<void(const QString& link)>;
    HintEvent OnUrlHint, OnMailHint, OnCustomLinkHint;
    ClickEvent OnUrlClick, OnMailClick, OnCustomLinkClick;

    const TLinkLayout& Layout() const { return layout_; }
    // The span under a point of the viewport, or none.
    const TLinkSpan* LinkAtPoint(const QPoint& viewportPoint) const;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Render();

    QString richText_;
    TLinkLayout layout_;
};

}  // namespace ts
