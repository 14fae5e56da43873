#pragma once
// The mark-up language of the program's notices, help and reports, parsed into plain text
// with styled runs, paragraph alignments and clickable spans. No widgets: TLinkEdit
// (linkedit.h) shows the result.
//
// A tag is the text between "<" and ">"; its name is the part before the first blank and
// its argument the rest, both trimmed and compared in upper case: B, I, U, S and their
// closing forms; COLOR name and /COLOR; SIZE n and /SIZE; FONT name and /FONT; URL, MAIL,
// LINK target and their closing forms; BR [LEFT|RIGHT|CENTER] for a line break. Unknown
// tags are ignored. A "<" inside a tag shows as a "<" in the text; a line break written in
// the mark-up breaks the line as BR does. A text run is styled by
// the tags before it; a BR's alignment goes to the line that the break ends.
//
// Positions count characters of Text, where each line break is one character ("\n").

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

namespace ts {

struct TLinkStyle {
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    QColor Color = Qt::black;
    int Size = 8;  // points; a SIZE tag without a whole number gives 0
    QString FontName;

    bool operator==(const TLinkStyle&) const = default;
};

// What the closing tags go back to, and the colours of the spans.
struct TLinkDefaults {
    TLinkStyle Style;  // the control's font: colour, size, name; no bold, italic...
    Qt::Alignment Alignment = Qt::AlignLeft;
    QColor UrlColor = QColor(0x00, 0x00, 0x80);   // navy
    QColor MailColor = QColor(0x00, 0x00, 0x80);
    QColor LinkColor = QColor(0x00, 0x00, 0x80);
};

enum class TLinkKind { Url, Mail, Custom };

struct TLinkRun {
    int Start = 0;
    int Length = 0;
    TLinkStyle Style;
};

struct TLinkSpan {
    int Start = 0;  // [Start, End) in Text
    int End = 0;
    TLinkKind Kind = TLinkKind::Url;
    QString Target;  // the tag's argument as written
};

struct TLinkLayout {
    QString Text;                           // lines separated by "\n"
    std::vector<TLinkRun> Runs;             // in order, never covering a "\n"
    std::vector<Qt::Alignment> Alignments;  // one per line of Text
    std::vector<TLinkSpan> Links;           // in the order their closing tags come

    // The text with CR LF for every break, as the control's plain text reads.
    QString PlainText() const;
    // The span of the first closing tag whose span holds `position`.
    const TLinkSpan* LinkAt(int position) const;
    // The style of the character at `position` (the default style outside every run).
    std::optional<TLinkStyle> StyleAt(int position) const;
};

// The colour of a name of the COLOR tag, upper case ("RED", "NAVY", "BTNFACE"...).
std::optional<QColor> LinkColorByName(const QString& upperName);

TLinkLayout LayoutLinkMarkup(const QString& markup, const TLinkDefaults& defaults);

}  // namespace ts
