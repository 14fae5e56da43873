// The mark-up language: text, styles, alignments and links, parsed and shown by TLinkEdit.

#include "actions/usaveprefs.h"
#include "ui/linkedit.h"
#include "ui/linkmarkup.h"

#include <QApplication>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace ts::test {
namespace {

// Black 9-point Arial. The run tests compare styles against this one.
TLinkDefaults defaults()
{
    TLinkDefaults d;
    d.Style.Color = Qt::black;
    d.Style.Size = 9;
    d.Style.FontName = "Arial";
    return d;
}

struct TextCase {
    const char* markup;
    const char* plain;  // \r\n for every break
};

TEST(LinkMarkup, PlainTextLeavesTheTagsOutAndShowsALessThanInsideATag)
{
    const TextCase cases[] = {
        {"<b>bold</b> text", "bold text"},
        {"The file<br><br><b><color blue>x.avi</color></b><br>is not found.",
         "The file\r\n\r\nx.avi\r\nis not found."},
        {"<<>", "<"},                       // an empty tag holding "<" shows one "<"
        {"a<b<c>d", "a<d"},
        {"<BR >x<br center>y<Br>", "\r\nx\r\ny\r\n"},
        {"<brx>a<br\tx>b", "ab"},           // neither is a break
        {"tail <b", "tail "},               // an unclosed tag shows nothing
        {"a > b", "a > b"},
        {"x\r\ny\rz\n<b\n>w", "x\r\ny\r\nz\r\nw"},  // breaks written in the mark-up
        {"", ""},
    };
    // The mark-up is printed with any failing case.
    for (const TextCase& c : cases)
        EXPECT_EQ(LayoutLinkMarkup(c.markup, defaults()).PlainText(), QString(c.plain)) << c.markup;
}

TEST(LinkMarkup, RunsAreStyledByTheTagsBeforeThem)
{
    const TLinkLayout l = LayoutLinkMarkup(
        "n<B >b<i>bi</b>i</I><u>u</u><s>s</s><Color Maroon>m<COLOR nosuch>m</color>"
        "<size 14>big<SIZE x>zero</size><font courier>f</font>",
        defaults());
    auto at = [&](const char* text) { return *l.StyleAt(int(l.Text.indexOf(text))); };
    EXPECT_EQ(at("n"), defaults().Style);
    EXPECT_TRUE(at("b").Bold && !at("b").Italic);
    EXPECT_TRUE(at("bi").Bold && at("bi").Italic);
    // The text begins "nbbii": "b" is at 1, "bi" at 2 to 3, and the "i" after `</b>` at 4.
    EXPECT_FALSE(l.StyleAt(4)->Bold);  // the "i" after </b>
    EXPECT_TRUE(at("u").Underline);
    EXPECT_TRUE(at("s").StrikeOut && !at("s").Underline);
    // An unknown colour name changes nothing; names ignore letter case.
    EXPECT_EQ(at("mm").Color, QColor(0x80, 0, 0));
    // The second "m" follows `<COLOR nosuch>` yet keeps the maroon.
    EXPECT_EQ(l.StyleAt(int(l.Text.indexOf("mm")) + 1)->Color, QColor(0x80, 0, 0));
    EXPECT_EQ(at("big").Size, 14);
    // A size that is not a number gives 0.
    EXPECT_EQ(at("zero").Size, 0);
    // The font name comes out upper-cased, and the size and colour stay those of the defaults.
    EXPECT_EQ(at("f").FontName, "COURIER");
    EXPECT_EQ(at("f").Size, 9);
    EXPECT_EQ(at("f").Color, QColor(Qt::black));
    EXPECT_EQ(LinkColorByName("BLUE"), QColor(0, 0, 0xFF));
    EXPECT_EQ(LinkColorByName("SKYBLUE"), QColor(0xA6, 0xCA, 0xF0));
    EXPECT_FALSE(LinkColorByName("blue"));  // callers upper-case the name
}

TEST(LinkMarkup, ABreakAlignsTheLineItEnds)
{
    TLinkDefaults d = defaults();
    d.Alignment = Qt::AlignRight;
    // Five lines: the first three breaks give centre, left and right. The plain break and the last
    // line, whose `<br nonsense` is unclosed and shows nothing, take the default right alignment.
    const TLinkLayout l = LayoutLinkMarkup("c<br center>l<br LEFT>r<br right>x<br>last<br nonsense", d);
    EXPECT_EQ(l.Alignments, (std::vector<Qt::Alignment>{Qt::AlignHCenter, Qt::AlignLeft, Qt::AlignRight,
                                                        Qt::AlignRight, Qt::AlignRight}));
}

TEST(LinkMarkup, LinksCoverTheirTextAndKeepTheTargetsCase)
{
    const TLinkLayout l = LayoutLinkMarkup(
        "<b>see <url https://Example.org/A>site</url> or <mail Ann@x.org>mail</MAIL> "
        "<link Help>help</url> end</link></b>",
        defaults());
    const int site = int(l.Text.indexOf("site"));
    ASSERT_TRUE(l.LinkAt(site));
    EXPECT_EQ(l.LinkAt(site)->Target, "https://Example.org/A");
    EXPECT_EQ(l.LinkAt(site + 3)->Kind, TLinkKind::Url);
    EXPECT_FALSE(l.LinkAt(site + 4));
    EXPECT_FALSE(l.LinkAt(0));
    EXPECT_EQ(l.LinkAt(int(l.Text.indexOf("mail")))->Target, "Ann@x.org");
    // A closing tag of another kind ends no span; the span's own closing tag does.
    EXPECT_EQ(l.LinkAt(int(l.Text.indexOf("help")))->Kind, TLinkKind::Custom);
    EXPECT_TRUE(l.LinkAt(int(l.Text.indexOf("end"))));
    // Inside the span: the link colour and underline; after it, the style from before.
    EXPECT_TRUE(l.StyleAt(site)->Underline && l.StyleAt(site)->Bold);
    EXPECT_EQ(l.StyleAt(site)->Color, QColor(0, 0, 0x80));
    EXPECT_FALSE(l.StyleAt(int(l.Text.indexOf(" or")))->Underline);
}

TEST(LinkMarkup, TheSavePreferencesQuestionReadsAsItsTextSays)
{
    const TLinkLayout l = LayoutLinkMarkup(QString::fromUtf8(SavePrefsText), defaults());
    const QStringList lines = l.PlainText().split("\r\n");
    // The question text lays out as nine lines separated by breaks.
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[1], "Do you want to save your preferences and find them again on next start?");
    EXPECT_EQ(lines[3], "Click on your choice:");
    EXPECT_EQ(lines[5], "* either to save them in the registry (normal mode).");
    const TLinkStyle question = *l.StyleAt(int(l.Text.indexOf("Click")));
    EXPECT_TRUE(question.Italic);
    EXPECT_EQ(question.Size, 10);
    const TLinkStyle choice = *l.StyleAt(int(l.Text.indexOf("* either")));
    EXPECT_FALSE(choice.Italic);
    EXPECT_EQ(choice.Size, 10);
}

// Only one application may exist, so the first test to call this creates it. The offscreen
// platform is used unless another platform is set.
void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: QTest's mouse device goes away at exit after a static application
    // would, and must not find it half gone.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

TEST(LinkEdit, ShowsTheMarkupAndRaisesTheClickOfTheSpanUnderTheMouse)
{
    ensureApplication();
    TLinkEdit view;
    view.resize(400, 200);
    view.Alignment = Qt::AlignLeft;
    QStringList clicked;
    view.OnUrlClick = [&](const QString& target) { clicked << "url " + target; };
    view.OnMailClick = [&](const QString& target) { clicked << "mail " + target; };
    view.SetRichText("<br><br><br><b><i><SIZE 14>Video not available</size></i></b>"
                     "<br center>go <url http://Veltrane.example/>there</url> now");
    view.show();
    EXPECT_TRUE(view.isEnabled());
    // `toPlainText` separates blocks with "\n", where `PlainText` gives "\r\n".
    EXPECT_EQ(view.toPlainText(), "\n\n\nVideo not available\ngo there now");
    const QTextDocument* doc = view.document();
    // The three leading breaks make blocks 0 to 2 empty, so the title is block 3. It is centred by
    // the `<br center>` that ends its line.
    const QTextBlock title = doc->findBlockByNumber(3);
    EXPECT_EQ(title.blockFormat().alignment(), Qt::AlignHCenter);
    const QTextCharFormat f = title.begin().fragment().charFormat();
    EXPECT_EQ(f.fontWeight(), QFont::Bold);
    EXPECT_TRUE(f.fontItalic());
    EXPECT_EQ(f.fontPointSize(), 14);

    // The middle between the cursor rectangles before and after a character is that character's
    // centre.
    auto centreOf = [&](int position) {
        QTextCursor c(view.document());
        c.setPosition(position);
        const QRect before = view.cursorRect(c);
        c.setPosition(position + 1);
        const QRect after = view.cursorRect(c);
        return QPoint((before.left() + after.left()) / 2, before.center().y());
    };
    const int there = int(view.Layout().Text.indexOf("there"));
    // The first click lands on the third letter of "there", inside the link. The second lands on
    // the "o" of "go", outside it, so only one click is recorded.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, centreOf(there + 2));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, centreOf(there - 2));
    EXPECT_EQ(clicked, QStringList{"url http://Veltrane.example/"});
}



// The view renders while disabled; plain text must still take the active text colour,
// not the grey of a disabled widget.
TEST(LinkEdit, PlainTextTakesTheActiveTextColour)
{
    ensureApplication();
    TLinkEdit view;
    QPalette p = view.palette();
    p.setColor(QPalette::Active, QPalette::Text, QColor(0x10, 0x20, 0x30));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0xA0, 0xA0, 0xA0));
    view.setPalette(p);
    view.SetRichText(QStringLiteral("plain"));
    QTextCursor cursor(view.document());
    // Moving past the first character makes `charFormat` report that character's format.
    cursor.movePosition(QTextCursor::NextCharacter);
    EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(0x10, 0x20, 0x30));
}

}  // namespace
}  // namespace ts::test
