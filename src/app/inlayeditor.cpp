/*
 * Builds the inlay editor window and wires the inlay setting actions to the shared inlay settings,
 * the preview's inlay filter and the view. The constructor lays out the controls, and each control
 * writes a named action on the main form. The handlers that WireInlayEditor installs on those
 * actions store the value, redraw the picture when the inlay shows, and call Fill so the controls
 * follow. Fill sets `filling_` while it writes the controls, so the signals it causes write
 * nothing back. WireInlayEditor also turns editing mode on and off through caEditerIncrust, and
 * handles placing the inlay with the view's sliders or with the mouse on the picture.
 */
#include "app/inlayeditor.h"

#include "app/uiform.h"
#include "app/vueframe.h"
#include "base/datetime.h"
#include "engine/dmaction.h"
#include "filters/inlaytext.h"
#include "graphs/avifichier.h"
#include "graphs/viewdm.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QFontComboBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace ts {

namespace {

const char* const Formats1[] = {"ddddd", "tt", "dddddd", "ddddd tt", "dddddd tt", "d mmm yyyy"};
const char* const Formats2[] = {"tt", "ddddd", "dddddd", "ddddd t", "dddddd tt", "d mmm yyyy"};
// Point sizes listed after the "auto" item (data -1) in cbSize. Fill finds a size by its item
// data, not by its text.
const int Sizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
// Indexed by iaBorderSize 0..5: menu item i writes i, and Fill shows the caption of the current
// value, or "Border" when the value is outside 0..5.
const char* const BorderCaptions[] = {"No border", "1 pixel", "2 pixels", "3 pixels", "4 pixels", "5 pixels"};

// TColorRef keeps red in the low byte, green in the next and blue in the third. For example,
// 0x00336699 gives red 0x99, green 0x66 and blue 0x33. The top byte is ignored.
QRgb RgbOf(TColorRef c)
{
    return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// The inverse of RgbOf: QRgb's alpha is dropped and the top byte stays zero, so qRgb(0x99, 0x66,
// 0x33) gives back 0x00336699.
TColorRef ColorRefOf(QRgb c)
{
    return TColorRef(qRed(c)) | (TColorRef(qGreen(c)) << 8) | (TColorRef(qBlue(c)) << 16);
}

// The icon is set only when a theme name is given and the current icon theme has it; otherwise the
// button shows its text alone. The button has no parent until a layout takes it.
QToolButton* makeButton(const QString& text, const QString& hint, const char* theme, bool checkable)
{
    auto* b = new QToolButton;
    b->setText(text);
    b->setToolTip(hint);
    if (theme) {
        const QIcon icon = QIcon::fromTheme(QString::fromLatin1(theme));
        if (!icon.isNull()) {
            b->setIcon(icon);
            b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        }
    }
    b->setCheckable(checkable);
    b->setAutoRaise(true);
    return b;
}

}  // namespace

// Copies the fields one by one; only the colour changes form, from TColorRef to QRgb.
TInlayFont InlayFontOf(const TFontValue& f)
{
    TInlayFont font;
    font.Name = f.Name;
    font.Size = f.Size;
    font.Bold = f.Bold;
    font.Italic = f.Italic;
    font.Underline = f.Underline;
    font.StrikeOut = f.StrikeOut;
    font.Color = RgbOf(f.Color);
    return font;
}

// Inverse of InlayFontOf: the colour goes back to a TColorRef.
TFontValue FontValueOf(const TInlayFont& font)
{
    TFontValue f;
    f.Name = font.Name;
    f.Size = font.Size;
    f.Bold = font.Bold;
    f.Italic = font.Italic;
    f.Underline = font.Underline;
    f.StrikeOut = font.StrikeOut;
    f.Color = ColorRefOf(font.Color);
    return f;
}

// Copies the file's display texts and datecode, so the personal templates can use them without
// keeping the file itself.
TInlayFileInfo InlayFileInfoOf(const TaviFichier& file)
{
    TInlayFileInfo info;
    info.BaseName = file.BaseName;
    info.Ext = file.Ext;
    info.Folder = file.Folder;
    info.Codec = file.Codec;
    info.ImageSizeText = file.ImageSizeText;
    info.AspectText = file.AspectText;
    info.AudioText = file.AudioText;
    info.DurationText = file.DurationText;
    info.Datecode = file.Datecode;
    info.TimecodeText = file.TimecodeText;
    return info;
}

// --- The window -----------------------------------------------------------------------------

TEditIncrustForm::TEditIncrustForm(TUIForm& form, Tviewdm& viewdm, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), form_(form), viewdm_(viewdm)
{
    setObjectName(QStringLiteral("EditIncrustForm"));
    setWindowTitle(QStringLiteral("Edit the inlay"));
    auto* root = new QVBoxLayout(this);

    // The font bar.
    auto* fontBar = new QHBoxLayout;
    cbFont = new QFontComboBox;
    cbFont->setObjectName(QStringLiteral("cbFont"));
    cbFont->setToolTip(QStringLiteral("Font of the inlay"));
    cbSize = new QComboBox;
    cbSize->setObjectName(QStringLiteral("cbSize"));
    cbSize->setToolTip(QStringLiteral("Size of the characters; auto follows the width of the picture"));
    // "auto" carries -1 as its data; choosing it writes Size -1 through changeFont, and Fill maps
    // any negative size back to this item.
    cbSize->addItem(QStringLiteral("auto"), -1);
    for (const int s : Sizes)
        cbSize->addItem(QString::number(s), s);
    // Checkable, and each is drawn in its own style, so the button shows the effect it toggles.
    tbBold = makeButton(QStringLiteral("B"), QStringLiteral("Bold"), nullptr, true);
    tbItalic = makeButton(QStringLiteral("I"), QStringLiteral("Italic"), nullptr, true);
    tbUnderline = makeButton(QStringLiteral("U"), QStringLiteral("Underline"), nullptr, true);
    QFont bold = tbBold->font();
    bold.setBold(true);
    tbBold->setFont(bold);
    QFont italic = tbItalic->font();
    italic.setItalic(true);
    tbItalic->setFont(italic);
    QFont underline = tbUnderline->font();
    underline.setUnderline(true);
    tbUnderline->setFont(underline);
    tbColor = makeButton(QStringLiteral("Colour"), QStringLiteral("Colour of the characters"), nullptr, false);
    tbFont = makeButton(QStringLiteral("Font..."), QStringLiteral("Choose the font in the font dialog"), nullptr, false);
    tbBorder = makeButton(QString(), QStringLiteral("Outline of the characters"), nullptr, false);
    // InstantPopup opens the border menu on any click, because the button has no action of its
    // own.
    tbBorder->setPopupMode(QToolButton::InstantPopup);
    auto* borderMenu = new QMenu(tbBorder);
    // One menu item per caption. The captured i is the value written to iaBorderSize; its chained
    // handler calls Fill, which renames tbBorder.
    for (int i = 0; i <= 5; ++i) {
        QAction* a = borderMenu->addAction(QString::fromLatin1(BorderCaptions[i]));
        connect(a, &QAction::triggered, this, [this, i] {
            form_.ActionAs<TIntegerAction>(QStringLiteral("iaBorderSize"))->SetValue(i);
        });
    }
    tbBorder->setMenu(borderMenu);
    for (QWidget* w : std::initializer_list<QWidget*>{cbFont, cbSize, tbBold, tbItalic, tbUnderline, tbColor, tbFont, tbBorder})
        fontBar->addWidget(w);
    fontBar->addStretch();
    root->addLayout(fontBar);

    // The alignment bar.
    auto* alignBar = new QHBoxLayout;
    // The button ids 0..3 are the InlayAlignment values, so Fill checks the button by the stored
    // alignment.
    AlignGroup = new QButtonGroup(this);
    const struct {
        const char* text;
        const char* hint;
        const char* theme;
    } aligns[] = {
        {"Left", "Align the 2 lines at left", "format-justify-left"},
        {"Centre", "Center the two lines together", "format-justify-center"},
        {"Right", "Align the two lines at right", "format-justify-right"},
        {"Subtitle", "Center the inlayed text in the video\r\nas if it was a subtitle", "format-justify-fill"},
    };
    alignBar->addWidget(new QLabel(QStringLiteral("Alignment:")));
    // The ids follow the order of `aligns`: 0 left, 1 centre, 2 right, 3 subtitle. SetAlignment
    // treats 3 on its own.
    for (int i = 0; i < 4; ++i) {
        QToolButton* b = makeButton(QString::fromLatin1(aligns[i].text), QString::fromLatin1(aligns[i].hint),
                                    aligns[i].theme, true);
        AlignGroup->addButton(b, i);
        alignBar->addWidget(b);
    }
    alignBar->addStretch();
    root->addLayout(alignBar);

    // What to show.
    auto* what = new QGroupBox(QStringLiteral("What to inlay"));
    auto* grid = new QGridLayout(what);
    // The ids 0, 1 and 2 are the iaWhatIncrust values. 2 (own template) is what makes template
    // edits rebuild the templates in WireInlayEditor.
    WhatGroup = new QButtonGroup(this);
    auto* rbDatecode = new QRadioButton(QStringLiteral("The datecode"));
    auto* rbTimecode = new QRadioButton(QStringLiteral("The timecode"));
    auto* rbPerso = new QRadioButton(QStringLiteral("My own template"));
    WhatGroup->addButton(rbDatecode, 0);
    WhatGroup->addButton(rbTimecode, 1);
    WhatGroup->addButton(rbPerso, 2);
    // Makes the three example labels. Auto-filled backgrounds let the Window colour that
    // RefreshExample sets paint behind the text, and plain text keeps template text from being
    // read as markup.
    const auto example = [] {
        auto* l = new QLabel;
        l->setMinimumHeight(44);
        l->setAlignment(Qt::AlignCenter);
        l->setTextFormat(Qt::PlainText);
        l->setAutoFillBackground(true);
        l->setWordWrap(true);
        l->setMinimumWidth(240);
        l->setMargin(4);
        return l;
    };
    cbDatecode1 = new QComboBox;
    cbDatecode2 = new QComboBox;
    // Editable, so currentTextChanged fires both on typing and on picking a preset.
    for (QComboBox* c : {cbDatecode1, cbDatecode2}) {
        c->setEditable(true);
        c->setToolTip(QStringLiteral("Format of the date: d, dd, ddd, dddd, ddddd, dddddd, m, mm, mmm, mmmm, yy, yyyy, "
                                     "h, hh, n, nn, s, ss, t, tt, am/pm"));
    }
    for (const char* f : Formats1)
        cbDatecode1->addItem(QString::fromLatin1(f));
    for (const char* f : Formats2)
        cbDatecode2->addItem(QString::fromLatin1(f));
    labExampleDatecode = example();
    labExampleTimecode = example();
    labExamplePerso = example();
    edPerso1 = new QLineEdit;
    edPerso2 = new QLineEdit;
    edPerso1->setObjectName(QStringLiteral("edPerso1"));
    edPerso1->setMinimumWidth(220);
    edPerso2->setMinimumWidth(220);
    edPerso2->setObjectName(QStringLiteral("edPerso2"));
    grid->addWidget(rbDatecode, 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Line 1:")), 0, 1);
    grid->addWidget(cbDatecode1, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Line 2:")), 1, 1);
    grid->addWidget(cbDatecode2, 1, 2);
    grid->addWidget(labExampleDatecode, 0, 3, 2, 1);
    grid->addWidget(rbTimecode, 2, 0);
    grid->addWidget(labExampleTimecode, 2, 3);
    grid->addWidget(rbPerso, 3, 0);
    grid->addWidget(new QLabel(QStringLiteral("Line 1:")), 3, 1);
    grid->addWidget(edPerso1, 3, 2);
    grid->addWidget(new QLabel(QStringLiteral("Line 2:")), 4, 1);
    grid->addWidget(edPerso2, 4, 2);
    grid->addWidget(labExamplePerso, 3, 3, 2, 1);
    // The legend of the codes a personal template may hold.
    auto* codes = new QLabel(QStringLiteral("%F = name of file (without extension) \n%E = extension of file (in principle .avi)\n"
                                            "%P = path of file\n%D = datecode - %T = timecode\n%C = codec - %U = duration\n"
                                            "%I = dimension of image\n%A = audio format "));
    codes->setTextFormat(Qt::PlainText);
    grid->addWidget(codes, 5, 2, 1, 2);
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(3, 1);
    root->addWidget(what);

    // When to show it.
    auto* when = new QGroupBox(QStringLiteral("When to inlay"));
    auto* whenRow = new QHBoxLayout(when);
    WhenGroup = new QButtonGroup(this);
    // The button ids 0..3 are the iaWhenIncrust values, in this order.
    const char* whens[] = {"permanently", "once", "on each new scene", "on each new day"};
    for (int i = 0; i < 4; ++i) {
        auto* b = new QRadioButton(QString::fromLatin1(whens[i]));
        WhenGroup->addButton(b, i);
        whenRow->addWidget(b);
    }
    whenRow->addSpacing(12);
    whenRow->addWidget(new QLabel(QStringLiteral("during")));
    edDuree = new QSpinBox;
    edDuree->setObjectName(QStringLiteral("edDuree"));
    // 214 s is 2,140,000,000 units of 100 ns, just under 2^31-1 (2,147,483,647); 215 s would not
    // fit.
    edDuree->setRange(1, 214);  // the filter counts the duration in 100-ns units on 32 bits
    edDuree->setSuffix(QStringLiteral(" s"));
    whenRow->addWidget(edDuree);
    whenRow->addStretch();
    root->addWidget(when);

    // Every control writes its setting; the setting's handler does the rest.
    const auto integer = [this](const char* n) { return form_.ActionAs<TIntegerAction>(QString::fromLatin1(n)); };
    const auto text = [this](const char* n) { return form_.ActionAs<TWidestringAction>(QString::fromLatin1(n)); };
    // Fill checks buttons with `filling_` set. The guard keeps programmatic changes from writing
    // values back and re-entering Fill through the actions' handlers; valueChanged and
    // currentTextChanged do fire on programmatic changes.
    connect(WhatGroup, &QButtonGroup::idClicked, this, [this, integer](int id) {
        if (!filling_)
            integer("iaWhatIncrust")->SetValue(id);
    });
    connect(WhenGroup, &QButtonGroup::idClicked, this, [this, integer](int id) {
        if (!filling_)
            integer("iaWhenIncrust")->SetValue(id);
    });
    connect(AlignGroup, &QButtonGroup::idClicked, this, [this](int id) {
        if (!filling_)
            SetAlignment(id);
    });
    connect(edDuree, &QSpinBox::valueChanged, this, [this, integer](int v) {
        if (!filling_)
            integer("iaDureeIncrustation")->SetValue(v);
    });
    // textEdited fires only when the user types, not on Fill's setText, so these two need no
    // `filling_` guard.
    connect(edPerso1, &QLineEdit::textEdited, this, [text](const QString& v) { text("waPerso1")->SetValue(v); });
    connect(edPerso2, &QLineEdit::textEdited, this, [text](const QString& v) { text("waperso2")->SetValue(v); });
    connect(cbDatecode1, &QComboBox::currentTextChanged, this, [this, text](const QString& v) {
        if (!filling_)
            text("waFormatdatecode1")->SetValue(v);
    });
    connect(cbDatecode2, &QComboBox::currentTextChanged, this, [this, text](const QString& v) {
        if (!filling_)
            text("waFormatDatecode2")->SetValue(v);
    });
    // Fill's setCurrentFont fires currentFontChanged; changeFont ignores it while `filling_` is
    // set.
    connect(cbFont, &QFontComboBox::currentFontChanged, this, [this](const QFont& f) {
        changeFont([&f](TFontValue& v) { v.Name = f.family(); });
    });
    // activated fires only on a choice by the user. The item's data is written, so "auto" stores
    // -1.
    connect(cbSize, &QComboBox::activated, this, [this](int index) {
        const int size = cbSize->itemData(index).toInt();
        changeFont([size](TFontValue& v) { v.Size = size; });
    });
    connect(tbBold, &QToolButton::toggled, this, [this](bool on) { changeFont([on](TFontValue& v) { v.Bold = on; }); });
    connect(tbItalic, &QToolButton::toggled, this, [this](bool on) { changeFont([on](TFontValue& v) { v.Italic = on; }); });
    connect(tbUnderline, &QToolButton::toggled, this,
            [this](bool on) { changeFont([on](TFontValue& v) { v.Underline = on; }); });
    // The dialog opens on the current colour. Cancel returns an invalid colour, and then nothing
    // is written.
    connect(tbColor, &QToolButton::clicked, this, [this] {
        const TFontValue current = form_.ActionAs<TFontAction>(QStringLiteral("faIncrustFont"))->Value();
        const QColor c = QColorDialog::getColor(QColor::fromRgb(RgbOf(current.Color)), this,
                                                QStringLiteral("Colour of the inlay"));
        if (c.isValid())
            changeFont([&c](TFontValue& v) { v.Color = ColorRefOf(c.rgb()); });
    });
    // An "auto" size (0 or less) opens the dialog at 16 points, because QFont needs a real size.
    connect(tbFont, &QToolButton::clicked, this, [this] {
        const TFontValue current = form_.ActionAs<TFontAction>(QStringLiteral("faIncrustFont"))->Value();
        QFont initial(current.Name, current.Size > 0 ? current.Size : 16, current.Bold ? QFont::Bold : QFont::Normal,
                      current.Italic);
        initial.setUnderline(current.Underline);
        initial.setStrikeOut(current.StrikeOut);
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, initial, this, QStringLiteral("Font of the inlay"));
        if (!ok)
            return;
        // If "auto" was set and the dialog still says 16, the user did not pick a size, so Size
        // stays as it was. For example, -1 with only Bold changed keeps -1, while picking 20
        // stores 20. std::max keeps at least 1 when pointSize() is -1, which it is for a font
        // sized in pixels.
        changeFont([&f, &current](TFontValue& v) {
            v.Name = f.family();
            // "auto" stays unless another size is chosen.
            if (current.Size <= 0 && f.pointSize() == 16)
                v.Size = current.Size;
            else
                v.Size = std::max(1, f.pointSize());
            v.Bold = f.bold();
            v.Italic = f.italic();
            v.Underline = f.underline();
            v.StrikeOut = f.strikeOut();
        });
    });
}

// Read, change, write of the whole font value, so changing one field keeps the others. Nothing is
// written while Fill runs.
void TEditIncrustForm::changeFont(const std::function<void(TFontValue&)>& change)
{
    if (filling_)
        return;
    auto* a = form_.ActionAs<TFontAction>(QStringLiteral("faIncrustFont"));
    TFontValue v = a->Value();
    change(v);
    a->SetValue(v);
}

// Alignment is not an action. It goes straight to the shared settings and the preview filter, and
// the picture is redrawn only when the inlay is displayed.
void TEditIncrustForm::SetAlignment(int alignment)
{
    if (alignment < 0 || alignment > 3)
        return;
    // As a subtitle the text is centred on the picture: the horizontal position goes to the
    // middle first, as placing it would turn a subtitle alignment back into "centred".
    if (alignment == 3)
        form_.ActionAs<TIntegerAction>(QStringLiteral("iaIncrustX"))->SetValue(500);
    UpdateInlaySettings([alignment](TInlaySettings& s) { s.InlayAlignment = uint8_t(alignment); });
    viewdm_.Superposer().SetAlignment(uint8_t(alignment));
    if (form_.ActionAs<TCheckAction>(QStringLiteral("caAfficherIncrustation"))->Checked())
        viewdm_.RefreshPicture();
    // Fill rechecks the button of the stored alignment, so the group shows what was kept.
    Fill();
}

// Writing a setting runs its handler, which calls Fill while the editor is visible. The line edits
// and combo texts are set only when they differ, so the text the user is typing is not replaced
// under the cursor.
void TEditIncrustForm::Fill()
{
    filling_ = true;
    const auto integer = [this](const char* n) { return form_.ActionAs<TIntegerAction>(QString::fromLatin1(n))->Value(); };
    const auto text = [this](const char* n) { return form_.ActionAs<TWidestringAction>(QString::fromLatin1(n))->Value(); };
    // button() returns null for an id with no button, so an out-of-range stored value leaves no
    // button checked.
    if (QAbstractButton* b = WhatGroup->button(integer("iaWhatIncrust")))
        b->setChecked(true);
    if (QAbstractButton* b = WhenGroup->button(integer("iaWhenIncrust")))
        b->setChecked(true);
    if (QAbstractButton* b = AlignGroup->button(CurrentInlaySettings().InlayAlignment))
        b->setChecked(true);
    edDuree->setValue(integer("iaDureeIncrustation"));
    if (edPerso1->text() != text("waPerso1"))
        edPerso1->setText(text("waPerso1"));
    if (edPerso2->text() != text("waperso2"))
        edPerso2->setText(text("waperso2"));
    if (cbDatecode1->currentText() != text("waFormatdatecode1"))
        cbDatecode1->setCurrentText(text("waFormatdatecode1"));
    if (cbDatecode2->currentText() != text("waFormatDatecode2"))
        cbDatecode2->setCurrentText(text("waFormatDatecode2"));
    const TFontValue f = form_.ActionAs<TFontAction>(QStringLiteral("faIncrustFont"))->Value();
    cbFont->setCurrentFont(QFont(f.Name));
    // Negative sizes select "auto". A size in the list is found by its item data; any other size
    // falls back to setting the text.
    const int sizeIndex = cbSize->findData(f.Size < 0 ? -1 : f.Size);
    if (sizeIndex >= 0)
        cbSize->setCurrentIndex(sizeIndex);
    else
        cbSize->setCurrentText(QString::number(f.Size));
    tbBold->setChecked(f.Bold);
    tbItalic->setChecked(f.Italic);
    tbUnderline->setChecked(f.Underline);
    const int border = integer("iaBorderSize");
    tbBorder->setText(border >= 0 && border <= 5 ? QString::fromLatin1(BorderCaptions[border]) : QStringLiteral("Border"));
    // A 16×16 swatch of the inlay colour becomes the colour button's icon.
    QPixmap swatch(16, 16);
    swatch.fill(QColor::fromRgb(RgbOf(f.Color)));
    tbColor->setIcon(QIcon(swatch));
    tbColor->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // `filling_` is cleared before RefreshExample, which writes no settings.
    filling_ = false;
    RefreshExample();
}

// The formats come from the combo boxes rather than the settings, so the example follows the text
// being typed. With no ExampleFile, the preview gets a null file and the current time.
void TEditIncrustForm::RefreshExample()
{
    const auto text = [this](const char* n) { return form_.ActionAs<TWidestringAction>(QString::fromLatin1(n))->Value(); };
    const QString f1 = cbDatecode1->currentText(), f2 = cbDatecode2->currentText();
    const TDateTime now = LocalNow();
    const TInlayFileInfo* file = ExampleFile.get();
    const auto preview = [&](const QString& pattern) { return PreviewInlayText(pattern, f1, f2, file, now); };
    labExampleDatecode->setText(preview(QStringLiteral("%D1")) + u'\n' + preview(QStringLiteral("%D2")));
    labExampleTimecode->setText(preview(QStringLiteral("%T")));
    // Each personal line is first expanded with its line number (1 or 2) and the file; then it is
    // previewed like the fixed patterns.
    labExamplePerso->setText(preview(ExpandPersonalTemplate(text("waPerso1"), 1, file)) + u'\n'
                             + preview(ExpandPersonalTemplate(text("waperso2"), 2, file)));
    // The examples in the inlay's colour over a dark picture.
    const TFontValue f = form_.ActionAs<TFontAction>(QStringLiteral("faIncrustFont"))->Value();
    for (QLabel* l : {labExampleDatecode, labExampleTimecode, labExamplePerso}) {
        QPalette p = l->palette();
        p.setColor(QPalette::Window, QColor(0x30, 0x38, 0x40));
        p.setColor(QPalette::WindowText, QColor::fromRgb(RgbOf(f.Color)));
        l->setPalette(p);
        QFont font(f.Name);
        font.setBold(f.Bold);
        font.setItalic(f.Italic);
        font.setUnderline(f.Underline);
        l->setFont(font);
    }
}

// The close is ignored so the window is never closed, only hidden. When editing mode is on,
// unchecking caEditerIncrust runs its false handler, which hides the window and also restores the
// view, so the check and the window stay in step.
void TEditIncrustForm::closeEvent(QCloseEvent* event)
{
    event->ignore();
    if (auto* a = form_.ActionAs<TCheckAction>(QStringLiteral("caEditerIncrust")); a && a->Checked())
        a->SetChecked(false);
    else
        hide();
}

// --- The handlers of the inlay settings -----------------------------------------------------

TEditIncrustForm* WireInlayEditor(TUIForm& form, Tviewdm& viewdm, TdmAction& dm)
{
    // The editor is a child of the form. The handlers below keep references to `form`, `viewdm`
    // and `dm`, so these must outlive the actions.
    auto* editor = new TEditIncrustForm(form, viewdm, &form);
    TVueFrame* vue = form.VueFrame();
    const auto check = [&form](const char* n) { return form.ActionAs<TCheckAction>(QString::fromLatin1(n)); };
    const auto integer = [&form](const char* n) { return form.ActionAs<TIntegerAction>(QString::fromLatin1(n)); };
    const auto text = [&form](const char* n) { return form.ActionAs<TWidestringAction>(QString::fromLatin1(n)); };
    auto* editing = check("caEditerIncrust");

    // The picture is redrawn when the inlay shows; the editor follows every change.
    const auto changed = [&viewdm, editor, check] {
        if (check("caAfficherIncrustation")->Checked())
            viewdm.RefreshPicture();
        if (editor->isVisible())
            editor->Fill();
    };
    // Rebuilds the inlay templates from the what-to-show mode and both personal templates, reading
    // their current values each time.
    const auto rebuild = [integer, text] {
        RebuildInlayTemplates(integer("iaWhatIncrust")->Value(), text("waPerso1")->Value(), text("waperso2")->Value());
    };
    // Chains a handler after the one the window set.
    const auto after = [](auto* action, auto then) {
        auto before = action->InternalApply;
        action->InternalApply = [before, then](const auto& v) {
            if (before)
                before(v);
            then(v);
        };
    };

    integer("iaWhatIncrust")->InternalApply = [rebuild, changed](const int32_t&) {
        rebuild();
        changed();
    };
    // A template edit rebuilds only in mode 2 (own template), where the templates are used.
    // Otherwise only the redraw and the refresh happen.
    for (const char* n : {"waPerso1", "waperso2"})
        text(n)->InternalApply = [rebuild, changed, integer](const QString&) {
            if (integer("iaWhatIncrust")->Value() == 2)
                rebuild();
            changed();
        };
    // Format changes keep their earlier handler and only add the refresh of the editor.
    for (const char* n : {"waFormatdatecode1", "waFormatDatecode2"})
        after(text(n), [editor](const QString&) {
            if (editor->isVisible())
                editor->Fill();
        });
    // Converts the stored font for the filter, stores it in the shared settings and passes it to
    // the preview.
    form.ActionAs<TFontAction>(QStringLiteral("faIncrustFont"))->InternalApply = [&viewdm, changed](const TFontValue& v) {
        const TInlayFont font = InlayFontOf(v);
        UpdateInlaySettings([&font](TInlaySettings& s) { s.InlayFont = font; });
        viewdm.Superposer().SetInlayFont(font);
        changed();
    };
    // While the editor is on the inlay shows permanently, whatever the setting says.
    integer("iaWhenIncrust")->InternalApply = [&viewdm, &dm, editing, changed](const int32_t& v) {
        const int mode = std::clamp(v, 0, 3);
        dm.Settings.Conversion.WhenIncrust = mode;
        if (!editing->Checked())
            viewdm.Superposer().SetDisplayMode(uint8_t(mode));
        changed();
    };
    after(integer("iaDureeIncrustation"), [&dm, changed](const int32_t& v) {
        dm.Settings.Conversion.DureeIncrustation = v;
        changed();
    });
    after(integer("iaBorderSize"), [editor](const int32_t&) {
        if (editor->isVisible())
            editor->Fill();
    });
    after(integer("iaIncrustX"), [&dm, integer](const int32_t&) { dm.Settings.Conversion.IncrustX = integer("iaIncrustX")->Value(); });
    after(integer("iaIncrustY"), [&dm, integer](const int32_t&) { dm.Settings.Conversion.IncrustY = integer("iaIncrustY")->Value(); });
    // Alignment has no action to apply at start-up, so the filter takes it from the shared
    // settings here.
    viewdm.Superposer().SetAlignment(CurrentInlaySettings().InlayAlignment);

    // The current file: its values for the personal templates and the example.
    QObject::connect(
        &form.lfModel(), &TAbstractFichierListBox::OnActiveChange, editor,
        [&form, editor, rebuild, changed] {
            std::shared_ptr<const TInlayFileInfo> info;
            if (const TaviFichierPtr& f = form.CurrentFile())
                info = std::make_shared<const TInlayFileInfo>(InlayFileInfoOf(*f));
            UpdateInlaySettings([&info](TInlaySettings& s) { s.InlayFile = info; });
            editor->ExampleFile = info;
            rebuild();
            changed();
        },
        Qt::QueuedConnection);

    // The editor on and off.
    editing->InternalTrueApply = [&form, &viewdm, vue, editor, check] {
        vue->labTimeStamp()->hide();
        viewdm.Superposer().SetDisplayMode(0);
        check("caAfficherIncrustation")->SetChecked(true);
        vue->incrustHorz()->show();
        vue->incrustVert()->show();
        vue->incrustHorz()->raise();
        vue->incrustVert()->raise();
        check("caCTRLShortcuts")->SetChecked(true);
        viewdm.SetLoopAtEnd(true);
        editor->Fill();
        if (!editor->isVisible()) {
            editor->adjustSize();
            const QRect main = form.frameGeometry();
            editor->move(main.left() + 40, std::max(0, main.bottom() - editor->height() - 60));
        }
        editor->show();
        editor->raise();
    };
    // Editing off reverses each step and reapplies the stored when-to-inlay mode, clamped the same
    // way as its handler.
    editing->InternalFalseApply = [&viewdm, vue, editor, check, integer] {
        viewdm.SetLoopAtEnd(false);
        viewdm.Superposer().SetDisplayMode(uint8_t(std::clamp(integer("iaWhenIncrust")->Value(), 0, 3)));
        vue->incrustHorz()->hide();
        vue->incrustVert()->hide();
        vue->labTimeStamp()->show();
        check("caCTRLShortcuts")->SetChecked(false);
        editor->hide();
        if (check("caAfficherIncrustation")->Checked())
            viewdm.RefreshPicture();
    };

    // The placement sliders: pressing one plays silently, so the inlay moves live; releasing
    // gives the sound back and pauses again.
    auto* sliderPlays = new bool(false);
    QObject::connect(editor, &QObject::destroyed, [sliderPlays] { delete sliderPlays; });
    for (QSlider* s : {vue->incrustHorz(), vue->incrustVert()}) {
        // Acts only when the preview is ready and paused; a playing preview is left alone, and the
        // flag stays false.
        QObject::connect(s, &QSlider::sliderPressed, editor, [&viewdm, sliderPlays] {
            if (!viewdm.PreviewReady() || viewdm.IsPlaying())
                return;
            *sliderPlays = true;
            viewdm.SetVolume(0);
            viewdm.Play();
        });
        QObject::connect(s, &QSlider::sliderReleased, editor, [&viewdm, sliderPlays, integer, check] {
            if (!*sliderPlays)
                return;
            *sliderPlays = false;
            // The volume comes back from the mute and volume settings rather than from a saved
            // value.
            viewdm.SetVolume(check("caMute")->Checked() ? 0 : integer("iaVolume")->Value());
            viewdm.PauseAndNotify();
        });
    }

    // Placing the inlay with the mouse on the picture while the editor is on (the scenes
    // editor takes the mouse while it is on).
    auto* wasPlaying = new int(-1);  // -1: no drag
    QObject::connect(editor, &QObject::destroyed, [wasPlaying] { delete wasPlaying; });
    // Maps the point to 0..1000 of the canvas, clamped to its edges. On an 800-px-wide canvas, x
    // 200 gives 200*1000/800 = 250, and x -30 gives 0. An empty canvas changes nothing.
    const auto place = [vue, integer](QPoint p) {
        const QSize size = vue->vw()->size();
        if (size.width() <= 0 || size.height() <= 0)
            return;
        integer("iaIncrustX")->SetValue(std::clamp(p.x(), 0, size.width()) * 1000 / size.width());
        integer("iaIncrustY")->SetValue(std::clamp(p.y(), 0, size.height()) * 1000 / size.height());
    };
    // Acts only in editing mode and not while the scenes editor is on. Playback starts so the
    // inlay is redrawn while it is dragged.
    QObject::connect(vue->vw(), &TVideoCanvas::mousePressed, editor, [&viewdm, editing, check, place, wasPlaying](QPoint p) {
        if (!editing->Checked() || check("caEditerScenes")->Checked())
            return;
        *wasPlaying = viewdm.IsPlaying() ? 1 : 0;
        place(p);
        if (viewdm.PreviewReady() && !viewdm.IsPlaying())
            viewdm.Play();
    });
    QObject::connect(vue->vw(), &TVideoCanvas::mouseMoved, editor, [place, wasPlaying](QPoint p) {
        if (*wasPlaying >= 0)
            place(p);
    });
    // Pauses only if the preview was paused before the press, then ends the drag so later moves do
    // nothing.
    QObject::connect(vue->vw(), &TVideoCanvas::mouseReleased, editor, [&viewdm, wasPlaying](QPoint) {
        if (*wasPlaying == 0 && viewdm.PreviewReady())
            viewdm.PauseAndNotify();
        *wasPlaying = -1;
    });

    // The corner square under the picture toggles the editor.
    QObject::connect(vue, &TVueFrame::shapeClicked, editor, [editing] { editing->SetChecked(!editing->Checked()); });
    return editor;
}

}  // namespace ts
