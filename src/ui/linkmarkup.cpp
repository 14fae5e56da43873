/*
 * Parses link mark-up in one pass. LayoutLinkMarkup splits the input into text characters and tag
 * bodies and feeds them to a Builder. The Builder collects pending characters and flushes them as
 * a run whenever a tag or line break may change the style. It keeps the current style, one saved
 * style and one open span, and appends one alignment per line, so Text, Runs, Alignments and Links
 * are built together. The lookups on the finished layout are linear scans.
 */
#include "ui/linkmarkup.h"

#include <QGuiApplication>
#include <QPalette>

#include <array>

namespace ts {
namespace {

struct NamedColor {
    const char* name;
    // Red is the low byte and blue the third, and fromRef unpacks them in that order.
    uint32_t ref;  // 0x00BBGGRR
};

constexpr std::array<NamedColor, 22> ColorTable{{
    {"RED", 0x0000FF},     {"MAROON", 0x000080},     {"GREEN", 0x008000},
    {"NAVY", 0x800000},    {"YELLOW", 0x00FFFF},     {"LTGRAY", 0xC0C0C0},
    {"BLUE", 0xFF0000},    {"MEDGRAY", 0xA4A0A0},    {"BLACK", 0x000000},
    {"SILVER", 0xC0C0C0},  {"WHITE", 0xFFFFFF},      {"TEAL", 0x808000},
    {"AQUA", 0xFFFF00},    {"MONEYGREEN", 0xC0DCC0}, {"DKGRAY", 0x808080},
    {"CREAM", 0xF0FBFF},   {"OLIVE", 0x008080},      {"SKYBLUE", 0xF0CAA6},
    {"PURPLE", 0x800080},  {"FUCHSIA", 0xFF00FF},    {"GRAY", 0x808080},
    {"LIME", 0x00FF00},
}};

QColor fromRef(uint32_t ref)
{
    return QColor(int(ref & 0xFF), int((ref >> 8) & 0xFF), int((ref >> 16) & 0xFF));
}

// The system colours, from the desktop's palette when there is one.
QColor systemColor(QPalette::ColorRole role, uint32_t fallback)
{
    // Only a GUI application carries a desktop palette; with a core application or none, the fixed
    // fallback is used.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QGuiApplication::palette().color(role);
    return fromRef(fallback);
}

class Builder {
public:
    explicit Builder(const TLinkDefaults& d) : defaults_(d), style_(d.Style), saved_(d.Style)
    {
        // The first line's alignment exists before any text, so Alignments always has one entry
        // more than Text has breaks.
        layout_.Alignments.push_back(d.Alignment);
    }

    // A character of the text. Line breaks written into the mark-up itself (CR LF, CR, LF
    // or a paragraph separator) break the line as a BR does; the text document's own frame
    // marks cannot be shown and become replacement characters.
    void Char(QChar c)
    {
        const bool lf = c == u'\n';
        // For CR LF the CR already broke the line, so "a\r\nb" gives Text "a\nb" with one break.
        if (lf && afterCr_) {
            afterCr_ = false;
            return;
        }
        afterCr_ = c == u'\r';
        if (afterCr_ || lf || c == QChar::ParagraphSeparator) {
            // The text before the break becomes a run first, since runs never cover a "\n".
            Flush();
            layout_.Text += u'\n';
            layout_.Alignments.push_back(defaults_.Alignment);
            return;
        }
        if (c.unicode() == 0xFDD0 || c.unicode() == 0xFDD1)
            c = QChar::ReplacementCharacter;
        pending_ += c;
    }

    // A tag: the text before it gets the current style, then the tag changes it.
    void Tag(const QString& tag, bool closed)
    {
        // A tag between CR and LF makes the LF a break of its own.
        afterCr_ = false;
        Flush();
        const QString upper = tag.toUpper();
        // Decided on the whole upper-cased tag, before the name is split off.
        const bool lineBreak = closed && (upper == u"BR" || upper.startsWith(u"BR "));
        const qsizetype blank = tag.indexOf(u' ');
        const QString name = (blank < 0 ? tag : tag.left(blank)).trimmed().toUpper();
        const QString arg = blank < 0 ? QString() : tag.mid(blank + 1).trimmed();
        const QString argUpper = arg.toUpper();

        if (name == u"B") style_.Bold = true;
        else if (name == u"/B") style_.Bold = false;
        else if (name == u"I") style_.Italic = true;
        else if (name == u"/I") style_.Italic = false;
        else if (name == u"U") style_.Underline = true;
        else if (name == u"/U") style_.Underline = false;
        else if (name == u"S") style_.StrikeOut = true;
        else if (name == u"/S") style_.StrikeOut = false;
        else if (name == u"COLOR") {
            if (const auto color = LinkColorByName(argUpper))
                style_.Color = *color;
        } else if (name == u"/COLOR") style_.Color = defaults_.Style.Color;
        else if (name == u"SIZE") {
            bool ok = false;
            const int size = arg.toInt(&ok);
            // A SIZE with no whole number gives 0, which charFormat draws at 1 point.
            style_.Size = ok ? size : 0;
        } else if (name == u"/SIZE") style_.Size = defaults_.Style.Size;
        else if (name == u"FONT") style_.FontName = argUpper;
        else if (name == u"/FONT") style_.FontName = defaults_.Style.FontName;
        else if (name == u"URL") OpenSpan(TLinkKind::Url, defaults_.UrlColor, arg);
        else if (name == u"MAIL") OpenSpan(TLinkKind::Mail, defaults_.MailColor, arg);
        else if (name == u"LINK") OpenSpan(TLinkKind::Custom, defaults_.LinkColor, arg);
        else if (name == u"/URL") CloseSpan(TLinkKind::Url);
        else if (name == u"/MAIL") CloseSpan(TLinkKind::Mail);
        else if (name == u"/LINK") CloseSpan(TLinkKind::Custom);
        else if (name == u"BR" && closed) {
            // An unclosed break at the very end shows nothing and changes nothing.
            Qt::Alignment align = defaults_.Alignment;
            if (argUpper == u"LEFT") align = Qt::AlignLeft;
            else if (argUpper == u"RIGHT") align = Qt::AlignRight;
            else if (argUpper == u"CENTER") align = Qt::AlignHCenter;
            // The alignment goes to the line being ended, before the new line's default is pushed:
            // "a<BR RIGHT>b" gives Alignments [Right, default].
            layout_.Alignments.back() = align;
        }
        if (lineBreak) {
            layout_.Text += u'\n';
            layout_.Alignments.push_back(defaults_.Alignment);
        }
    }

    TLinkLayout Finish()
    {
        Flush();
        // The layout is moved out, so Finish is the builder's last call.
        return std::move(layout_);
    }

private:
    void Flush()
    {
        if (pending_.isEmpty())
            return;
        // A run starts at the current end of Text and keeps the style that was in force when its
        // characters came.
        layout_.Runs.push_back({int(layout_.Text.size()), int(pending_.size()), style_});
        layout_.Text += pending_;
        pending_.clear();
    }

    // One slot keeps the colour and style from before a span: spans do not nest.
    void OpenSpan(TLinkKind kind, const QColor& color, const QString& target)
    {
        // A second open span before a close overwrites both the saved style and the span.
        saved_ = style_;
        style_.Color = color;
        style_.Underline = true;
        span_ = TLinkSpan{int(layout_.Text.size()), 0, kind, target};
    }

    void CloseSpan(TLinkKind kind)
    {
        // Only the colour and the four flags come back; a SIZE or FONT set inside a span stays
        // after it.
        style_.Color = saved_.Color;
        style_.Bold = saved_.Bold;
        style_.Italic = saved_.Italic;
        style_.Underline = saved_.Underline;
        style_.StrikeOut = saved_.StrikeOut;
        // A close of another kind restores the style but records no link, and a span with no text
        // is dropped.
        if (span_ && span_->Kind == kind) {
            TLinkSpan done = *span_;
            done.End = int(layout_.Text.size());
            if (done.End > done.Start)
                layout_.Links.push_back(done);
        }
    }

    // This is a reference, and the Builder lives only inside LayoutLinkMarkup, within the lifetime
    // of the call's defaults.
    const TLinkDefaults& defaults_;
    TLinkStyle style_;
    TLinkStyle saved_;
    std::optional<TLinkSpan> span_;
    QString pending_;
    bool afterCr_ = false;
    TLinkLayout layout_;
};

}  // namespace

std::optional<QColor> LinkColorByName(const QString& upperName)
{
    // Expects the name already in upper case; the table is searched before the two system names.
    for (const NamedColor& c : ColorTable)
        if (upperName == QLatin1String(c.name))
            return fromRef(c.ref);
    if (upperName == u"BTNFACE")
        return systemColor(QPalette::Button, 0xF0F0F0);
    if (upperName == u"APPWORKSPACE")
        return systemColor(QPalette::Dark, 0xABABAB);
    return std::nullopt;
}

QString TLinkLayout::PlainText() const
{
    // Copies Text, then widens each break, so "a\nb" reads "a\r\nb".
    return QString(Text).replace(u'\n', QStringLiteral("\r\n"));
}

const TLinkSpan* TLinkLayout::LinkAt(int position) const
{
    for (const TLinkSpan& span : Links)
        if (position >= span.Start && position < span.End)
            return &span;
    return nullptr;
}

std::optional<TLinkStyle> TLinkLayout::StyleAt(int position) const
{
    // Positions outside every run, such as a "\n" or past the end, give nullopt.
    for (const TLinkRun& run : Runs)
        if (position >= run.Start && position < run.Start + run.Length)
            return run.Style;
    return std::nullopt;
}

TLinkLayout LayoutLinkMarkup(const QString& markup, const TLinkDefaults& defaults)
{
    Builder builder(defaults);
    bool inTag = false;
    QString tag;
    // Outside a tag each character is text; inside one, characters collect until ">" ends the tag.
    for (const QChar c : markup) {
        if (!inTag) {
            if (c == u'<') {
                inTag = true;
                tag.clear();
            } else {
                builder.Char(c);
            }
        } else if (c == u'<') {
            // For example, "<a<b>" shows "<" and ends with the tag "ab".
            builder.Char(c);  // shown; the tag stays open
        } else if (c == u'>') {
            builder.Tag(tag, true);
            inTag = false;
        } else {
            tag += c;
        }
    }
    if (inTag)
        builder.Tag(tag, false);
    return builder.Finish();
}

}  // namespace ts
