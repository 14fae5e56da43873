#pragma once
// The editor of the script window: a plain-text editor with the line numbers in a gutter at
// its left, and the colours of the scripts' Pascal dialect (reserved words, comments,
// the preprocessor's "{$...}", strings and numbers).

#include <QPlainTextEdit>

class QTextDocument;

namespace ts {

class TScriptEditor : public QPlainTextEdit {
public:
    explicit TScriptEditor(QWidget* parent = nullptr);

    int GutterWidth() const;
    // The numbers of the visible lines, in the editor's font, painted on `gutter`.
    void PaintGutter(QWidget* gutter, const QRect& area);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* gutter_;
};

// Colours `document` as a script; the highlighter belongs to the document.
void HighlightPascal(QTextDocument* document);

}  // namespace ts
