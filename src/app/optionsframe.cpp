/*
 * Builds the main window's settings page: a tab widget whose controls mirror program actions, plus
 * a link that closes the page. The Mirrors helper ties each control to its action both ways. The
 * control sets the action when the user edits it, and a pull function copies the action's value
 * back into the control. Pulls run after every apply of their action, and PullAll runs all of
 * them, collected in pulls_, when the page is built and each time it shows. Examples under Formats
 * and Rename are rebuilt from the stored settings, and the Export preview uses column values of
 * the list's active file.
 */
#include "app/optionsframe.h"

#include "app/appliman.h"
#include "app/duallistframe.h"
#include "app/shellhelpers.h"
#include "app/uiform.h"
#include "base/formatdatetime.h"
#include "exports/filelistexport.h"
#include "filelist/listfichierman.h"
#include "ui/linkedit.h"
#include "ui/readablecolour.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace ts {

namespace {

// Runs `pull` after every apply of the action, before the handlers set earlier.
template <class A>
void afterApply(A* action, std::function<void()> pull)
{
    // The old handler is captured by value, so tying two controls to one action runs both pulls,
    // the latest tied first.
    auto previous = action->OnAfterApply;
    action->OnAfterApply = [pull, previous](const auto& value) {
        pull();
        if (previous)
            previous(value);
    };
}

void afterApply(TCheckAction* action, std::function<void()> pull)
{
    // Check actions report true and false applies through separate handlers, so the pull is
    // chained into both of them.
    auto previousTrue = action->OnAfterTrueApply, previousFalse = action->OnAfterFalseApply;
    action->OnAfterTrueApply = [pull, previousTrue] {
        pull();
        if (previousTrue)
            previousTrue();
    };
    action->OnAfterFalseApply = [pull, previousFalse] {
        pull();
        if (previousFalse)
            previousFalse();
    };
}

// The widgets side by side, the one at `stretchOf` taking the room left (none: a blank
// after them takes it).
QWidget* row(QWidget* parent, std::initializer_list<QWidget*> widgets, int stretchOf = 0)
{
    // With three widgets and stretchOf 0, the first gets stretch 1 and the others 0. With
    // stretchOf -1 none stretch and a trailing stretch is added, which keeps a lone button at its
    // natural width.
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    int i = 0;
    for (QWidget* w : widgets)
        layout->addWidget(w, i++ == stretchOf ? 1 : 0);
    if (stretchOf < 0)
        layout->addStretch(1);
    return holder;
}

// Formats and templates are short: their boxes keep a reading width.
constexpr int ShortFieldWidth = 320;

QLabel* exampleLabel(const char* name, QWidget* parent)
{
    // Example labels are selectable so their text can be copied, and their colour goes through
    // SetReadableColour.
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SetReadableColour(label, QPalette::WindowText, QColor(0x00, 0x00, 0x80));
    return label;
}

// The iaExcelFormat values in the order of the combo box items in buildExcel, so a list index is
// also the combo index.
constexpr int ExcelFormats[] = {16, 29, 33, 39, 43};

}  // namespace

QString TemplateExample(const QString& templateText, const QString& dateFormat, int digits, TDateTime now)
{
    // Fills a rename template with sample values. Each code is replaced without regard to case, so
    // %f works like %F. %N is the number 1 padded with zeros to `digits`, at least 1 wide, and %D
    // is `now` in `dateFormat`. Characters not allowed in file names then become underscores and
    // colons become dots. E.g. "myvideo %N" with 3 digits gives "myvideo 001", and a date format
    // that yields "12:30" shows as "12.30".
    QString s = templateText;
    const auto put = [&s](const char* code, const QString& value) {
        s.replace(QString::fromLatin1(code), value, Qt::CaseInsensitive);
    };
    put("%F", QStringLiteral("Video"));
    put("%N", QStringLiteral("%1").arg(1, std::max(1, digits), 10, QChar(u'0')));
    put("%D", FormatDateTime(dateFormat, now));
    put("%T", QStringLiteral("0.54.32.10"));
    put("%C", QStringLiteral("dvsd"));
    put("%I", QStringLiteral("640x480"));
    put("%A", QStringLiteral("48000Hz 16bits stereo"));
    put("%U", QStringLiteral("30s 12fr"));
    for (QChar c : {u'<', u'>', u'"', u'/', u'\\', u'|'})
        s.replace(c, u'_');
    s.replace(u':', u'.');
    return s;
}

TOptionsFrame::TOptionsFrame(TUIForm& form, QWidget* parent) : QWidget(parent), form_(form)
{
    setObjectName(QStringLiteral("OptionsFrame"));
    setAutoFillBackground(true);
    // The folder and program rows ask for a path only through these two callbacks, so whatever
    // they are set to decides the chosen path.
    ChooseFolder = [this](const QString& title, const QString& folder) {
        return QFileDialog::getExistingDirectory(this, title, folder);
    };
    ChooseFile = [this](const QString& title, const QString& folder) {
        return QFileDialog::getOpenFileName(this, title, folder);
    };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 12, 16, 8);
    auto* title = new QLabel(QStringLiteral("<b>Settings</b>"), this);
    QFont big = title->font();
    big.setPointSize(big.pointSize() + 4);
    title->setFont(big);
    outer->addWidget(title);

    pagecontrol1 = new QTabWidget(this);
    pagecontrol1->setObjectName(QStringLiteral("pagecontrol1"));
    outer->addWidget(pagecontrol1, 1);
    // Each page is filled by its builder before addTab. Tab indexes follow the order of these
    // calls, e.g. Export is index 5, and page object names are "ts" plus the caption, e.g.
    // "tsExport".
    const auto tab = [this](const char* caption, void (TOptionsFrame::*build)(QWidget*)) {
        auto* page = new QWidget(pagecontrol1);
        page->setObjectName(QStringLiteral("ts") + QString::fromLatin1(caption));
        (this->*build)(page);
        pagecontrol1->addTab(page, QString::fromLatin1(caption));
    };
    tab("Preferences", &TOptionsFrame::buildPreferences);
    tab("Formats", &TOptionsFrame::buildFormats);
    tab("Folders", &TOptionsFrame::buildFolders);
    tab("Files", &TOptionsFrame::buildFiles);
    tab("DV", &TOptionsFrame::buildDv);
    tab("Export", &TOptionsFrame::buildExport);
    tab("Excel", &TOptionsFrame::buildExcel);
    tab("Rename", &TOptionsFrame::buildRename);

    CloseLink = new TLinkEdit(this);
    CloseLink->setObjectName(QStringLiteral("CloseLink"));
    CloseLink->setFrameShape(QFrame::NoFrame);
    CloseLink->setFixedHeight(34);
    CloseLink->Alignment = Qt::AlignRight;
    // The link sits on the page: its base is the page's window colour.
    CloseLink->setAutoFillBackground(false);
    CloseLink->viewport()->setAutoFillBackground(false);
    SetReadableColour(CloseLink, QPalette::Text, QColor(0x80, 0x00, 0x00), QPalette::Window);
    // The link's target closeOptions is the text that OnCustomLinkClick matches.
    CloseLink->SetRichText(QStringLiteral("<b><i>Type %1 to close this page or <link %2>click here</link>.</i></b>")
                               .arg(QStringLiteral("F10"), QStringLiteral("closeOptions")));
    CloseLink->OnCustomLinkHint = [](const QString&, QString& hint) {
        hint = QStringLiteral("Click to close that page\nand return to the application");
    };
    // Closing goes through the caOptions action rather than hiding the page directly. The form is
    // captured by reference and must outlive the frame.
    CloseLink->OnCustomLinkClick = [&form](const QString& link) {
        if (link == u"closeOptions")
            form.am().caOptions->SetChecked(false);
    };
    outer->addWidget(CloseLink);

    // The chooser's hints and example follow the current file.
    const auto stale = [this] {
        // While the page is hidden a change only marks the values as stale; showEvent refreshes
        // them when the page next appears.
        valuesStale_ = true;
        if (isVisible())
            refreshColumnValues();
    };
    connect(&form.lfModel(), &TAbstractFichierListBox::OnActiveChange, this, stale);
    connect(&form.ce(), &TCommandEngine::OnEndCommand, this, stale);

    // Every tab exists by now, so one pass sets every control from its action; the page then
    // starts hidden.
    PullAll();
    hide();
}

// --- Mirrors ----------------------------------------------------------------------------

namespace {

// The control kinds of the page, each tied to its action both ways. `pulls` collects the
// action-to-control updates (run after every apply and when the page shows); `after` runs
// after every update of the control from its action.
struct Mirrors {
    // A Mirrors is made anew in each tab builder, but every one appends to the frame's pulls_, so
    // all tabs' pulls end up in a single list.
    TUIForm& form;
    std::vector<std::function<void()>>& pulls;
    TOptionsFrame& frame;

    template <class A>
    A* action(const char* name)
    {
        // The name must exist; Q_ASSERT stops a debug build when it does not.
        auto* a = form.ActionAs<A>(QString::fromLatin1(name));
        Q_ASSERT(a);
        return a;
    }

    void tie(TCheckAction* a, std::function<void()> pull)
    {
        // Each tie registers the pull in two places: in pulls_ for PullAll, and after the action's
        // applies.
        pulls.push_back(pull);
        afterApply(a, pull);
    }
    template <class A>
    void tie(A* a, std::function<void()> pull)
    {
        pulls.push_back(pull);
        afterApply(a, pull);
    }

    QCheckBox* check(const char* control, const QString& text, TCheckAction* a, QWidget* parent)
    {
        auto* box = new QCheckBox(text, parent);
        box->setObjectName(QString::fromLatin1(control));
        tie(a, [box, a] {
            // The blocker stops setChecked from emitting toggled, which would otherwise call
            // SetChecked on the action again.
            const QSignalBlocker block(box);
            box->setChecked(a->Checked());
        });
        // A toggle reaches the action only when it differs from it, so an apply that pulls back
        // the same state ends there.
        QObject::connect(box, &QCheckBox::toggled, box, [a](bool on) {
            if (a->Checked() != on)
                a->SetChecked(on);
        });
        return box;
    }

    QCheckBox* boolean(const char* control, const QString& text, TBooleanAction* a, QWidget* parent,
                       std::function<void()> after = {})
    {
        auto* box = new QCheckBox(text, parent);
        box->setObjectName(QString::fromLatin1(control));
        tie(a, [box, a, after] {
            {
                const QSignalBlocker block(box);
                box->setChecked(a->Value());
            }
            // `after` runs once the box is updated and outside the blocker, e.g. to refresh the
            // examples that depend on this flag.
            if (after)
                after();
        });
        QObject::connect(box, &QCheckBox::toggled, box, [a](bool on) {
            if (a->Value() != on)
                a->SetValue(on);
        });
        return box;
    }

    QLineEdit* text(const char* control, TWidestringAction* a, QWidget* parent, std::function<void()> after = {})
    {
        auto* edit = new QLineEdit(parent);
        edit->setObjectName(QString::fromLatin1(control));
        tie(a, [edit, a, after] {
            // Each keystroke applies and pulls back the same text. Replacing the text only when it
            // differs keeps the cursor where the user is typing.
            if (edit->text() != a->Value()) {
                const QSignalBlocker block(edit);
                edit->setText(a->Value());
            }
            if (after)
                after();
        });
        // textEdited fires only for user edits, never for setText, so pulls never call SetValue.
        QObject::connect(edit, &QLineEdit::textEdited, edit, [a](const QString& t) {
            if (a->Value() != t)
                a->SetValue(t);
        });
        return edit;
    }

    QComboBox* combo(const char* control, TWidestringAction* a, const QStringList& items, QWidget* parent,
                     std::function<void()> after = {})
    {
        auto* box = new QComboBox(parent);
        box->setObjectName(QString::fromLatin1(control));
        // Editable with NoInsert: the items are suggestions, the typed text is the value, and
        // typing never adds items.
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setMinimumWidth(ShortFieldWidth);
        box->setMaximumWidth(ShortFieldWidth);
        box->addItems(items);
        tie(a, [box, a, after] {
            if (box->currentText() != a->Value()) {
                const QSignalBlocker block(box);
                box->setEditText(a->Value());
            }
            if (after)
                after();
        });
        // editTextChanged also fires when a suggestion is picked from the list, so a pick sets the
        // action too.
        QObject::connect(box, &QComboBox::editTextChanged, box, [a](const QString& t) {
            if (a->Value() != t)
                a->SetValue(t);
        });
        return box;
    }

    // A folder: its path, editable, and "..." to choose it. `chosen` runs after a choice.
    QWidget* folder(const char* control, TWidestringAction* a, const QString& title, QWidget* parent,
                    std::function<void()> chosen = {})
    {
        // The path can also be typed, through text(); the button sets the same action, and its
        // pull then updates the edit.
        QLineEdit* edit = text(control, a, parent);
        auto* browse = new QToolButton(parent);
        browse->setObjectName(QString::fromLatin1(control) + QStringLiteral("Btn"));
        browse->setText(QStringLiteral("..."));
        browse->setToolTip(title);
        TOptionsFrame* f = &frame;
        // A cancelled dialog returns an empty path and changes nothing. `chosen` runs only after a
        // real choice, e.g. to uncheck caSameFolder.
        QObject::connect(browse, &QToolButton::clicked, edit, [f, a, title, chosen] {
            const QString path = f->ChooseFolder(title, a->Value());
            if (path.isEmpty())
                return;
            a->SetValue(path);
            if (chosen)
                chosen();
        });
        return row(parent, {edit, browse});
    }

    // A program: its file name (the whole path as hint), "..." to choose it and a button
    // that clears it.
    QWidget* program(const char* control, TWidestringAction* a, const QString& title, QWidget* parent)
    {
        auto* edit = new QLineEdit(parent);
        edit->setObjectName(QString::fromLatin1(control));
        // Read-only: the value changes only through the two buttons. The pull shows the file name,
        // with the full path as tooltip.
        edit->setReadOnly(true);
        edit->setPlaceholderText(QStringLiteral("No program chosen"));
        tie(a, [edit, a] {
            edit->setText(QFileInfo(a->Value()).fileName());
            edit->setToolTip(a->Value());
        });
        auto* browse = new QToolButton(parent);
        browse->setObjectName(QString::fromLatin1(control) + QStringLiteral("Btn"));
        browse->setText(QStringLiteral("..."));
        browse->setToolTip(title);
        auto* clear = new QToolButton(parent);
        clear->setObjectName(QString::fromLatin1(control) + QStringLiteral("Clear"));
        clear->setText(QStringLiteral("x"));
        clear->setToolTip(QStringLiteral("No program"));
        TOptionsFrame* f = &frame;
        QObject::connect(browse, &QToolButton::clicked, edit, [f, a, title] {
            // The dialog starts in the program's folder.
            const QString path = f->ChooseFile(title, a->Value().isEmpty() ? QString() : QFileInfo(a->Value()).absolutePath());
            if (!path.isEmpty())
                a->SetValue(path);
        });
        // Clearing a value that is already empty is skipped, so no needless apply runs.
        QObject::connect(clear, &QToolButton::clicked, edit, [a] {
            if (!a->Value().isEmpty())
                a->SetValue(QString());
        });
        return row(parent, {edit, browse, clear});
    }

    // A radio group: the item index is the value.
    QGroupBox* radios(const char* control, const QString& caption, const QStringList& items, TIntegerAction* a,
                      QWidget* parent, bool vertical = false)
    {
        auto* box = new QGroupBox(caption, parent);
        box->setObjectName(QString::fromLatin1(control));
        QBoxLayout* layout = vertical ? static_cast<QBoxLayout*>(new QVBoxLayout(box)) : new QHBoxLayout(box);
        auto* group = new QButtonGroup(box);
        for (int i = 0; i < items.size(); ++i) {
            auto* radio = new QRadioButton(items[i], box);
            radio->setObjectName(QString::fromLatin1(control) + QString::number(i));
            // Button ids are the item indexes 0 to n-1, which is the stored value.
            group->addButton(radio, i);
            layout->addWidget(radio);
        }
        if (!vertical)
            layout->addStretch();
        // A value with no button leaves every button unchecked, e.g. 5 on three items. Exclusivity
        // is turned off briefly because an exclusive group will not uncheck its checked button.
        tie(a, [group, a] {
            if (QAbstractButton* b = group->button(a->Value()))
                b->setChecked(true);
            else if (QAbstractButton* checked = group->checkedButton()) {
                group->setExclusive(false);
                checked->setChecked(false);
                group->setExclusive(true);
            }
        });
        // idClicked fires only on user clicks, so setChecked in the pull never reaches the action.
        QObject::connect(group, &QButtonGroup::idClicked, box, [a](int id) {
            if (a->Value() != id)
                a->SetValue(id);
        });
        return box;
    }
};

}  // namespace

void TOptionsFrame::PullAll()
{
    for (const auto& pull : pulls_)
        pull();
    // Runs after every pull, because the examples read several actions at once.
    RefreshExamples();
}

void TOptionsFrame::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Settings loaded without being applied (iaRatioDV) show as they are stored.
    PullAll();
    // Values marked stale while the page was hidden are rebuilt now that it shows.
    if (valuesStale_)
        refreshColumnValues();
}

// --- Tabs -------------------------------------------------------------------------------

void TOptionsFrame::buildPreferences(QWidget* tab)
{
    Mirrors m{form_, pulls_, *this};
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(m.check("cbSelection", QStringLiteral("Select when opening"),
                              m.action<TCheckAction>("caSelectionnerOuverts"), tab));
    layout->addWidget(m.boolean("cbOpenLastFiles", QStringLiteral("Keep the list of avi files"),
                                form_.ficman().baOpenlastFiles, tab));
    auto* sendTo = m.check("cbSendTo", QStringLiteral("Offer Tapestamp in the desktop's \"Open With\""), m.action<TCheckAction>("caSendTo"), tab);
    sendTo->setToolTip(QStringLiteral("Offer %1 in the file manager's \"Open With\" list of AVI and DV files")
                           .arg(QStringLiteral("Tapestamp")));
    layout->addWidget(sendTo);
    layout->addWidget(m.check("cbDeinterlace", QStringLiteral("Deinterlace the video"),
                              m.action<TCheckAction>("caDeinterlace"), tab));

    auto* prefs = new QGroupBox(QStringLiteral("How to save the preferences when quit"), tab);
    prefs->setObjectName(QStringLiteral("rgPrefs"));
    auto* prefsLayout = new QVBoxLayout(prefs);
    auto* group = new QButtonGroup(prefs);
    // Each button id is the TSavePreferences value itself, so Mode and SetMode map straight to
    // ids.
    const std::pair<TSavePreferences, const char*> modes[] = {{spRegistre, "Per-user settings (in ~/.config)"},
                                                              {spPortable, "Portable settings beside the program"},
                                                              {spNone, "Do not save when quit"}};
    for (const auto& [mode, text] : modes) {
        auto* radio = new QRadioButton(QString::fromLatin1(text), prefs);
        radio->setObjectName(QStringLiteral("rgPrefs") + QString::number(int(mode)));
        group->addButton(radio, int(mode));
        prefsLayout->addWidget(radio);
    }
    TVeltranePreferences& gp = form_.gp();
    const auto showMode = [group, &gp] {
        // A mode that has no button leaves the current check as it is.
        if (QAbstractButton* b = group->button(int(gp.Mode())))
            b->setChecked(true);
    };
    pulls_.push_back(showMode);
    connect(group, &QButtonGroup::idClicked, this, [&gp](int id) { gp.SetMode(TSavePreferences(id)); });
    // A mode changed elsewhere reaches the radios through OnChangeMode, chained in front of any
    // handler already set.
    auto previous = gp.OnChangeMode;
    gp.OnChangeMode = [showMode, previous](TSavePreferences mode) {
        showMode();
        if (previous)
            previous(mode);
    };
    layout->addWidget(prefs);
    layout->addStretch();
}

void TOptionsFrame::buildFormats(QWidget* tab)
{
    Mirrors m{form_, pulls_, *this};
    auto* layout = new QFormLayout(tab);
    const auto refresh = [this] { RefreshExamples(); };
    const QStringList display = {"tt", "ddddd", "dddddd", "ddddd t", "dddddd tt", "d mmm yyyy"};
    const QStringList adding = {"ddddd", "tt", "dddddd", "ddddd tt", "dddddd tt", "d mmm yyyy"};
    LabAfficherDatecode = exampleLabel("LabAfficherDatecode", tab);
    LabAjouterDatecode = exampleLabel("LabAjouterDatecode", tab);
    LabAjouterTimecode = exampleLabel("LabAjouterTimecode", tab);
    layout->addRow(QStringLiteral("Format of the datecode displayed"),
                   m.combo("cbAfficherDatecode", m.action<TWidestringAction>("waFormatAfficherDatecode"), display, tab, refresh));
    layout->addRow(QStringLiteral("Example"), LabAfficherDatecode);
    layout->addRow(QStringLiteral("Format of the datecode added to names"),
                   m.combo("cbAjouterDatecode", m.action<TWidestringAction>("waFormatAjouterDatecode"), adding, tab, refresh));
    layout->addRow(QString(), m.boolean("cbDatecodeavant", QStringLiteral("Datecode before the name"),
                                        m.action<TBooleanAction>("baDatecodeAvant"), tab, refresh));
    layout->addRow(QStringLiteral("Example"), LabAjouterDatecode);
    layout->addRow(QString(), m.boolean("cbTimecodeavant", QStringLiteral("Timecode before the name"),
                                        m.action<TBooleanAction>("baTimecodeAvant"), tab, refresh));
    layout->addRow(QStringLiteral("Example"), LabAjouterTimecode);

    auto* defaults = new QPushButton(QStringLiteral("Recommended formats"), tab);
    defaults->setObjectName(QStringLiteral("formatdefautBtn"));
    defaults->setToolTip(QStringLiteral("Put the recommended values for tab \"Formats\".\r\nNothing is changed under other tabs."));
    connect(defaults, &QPushButton::clicked, this, [this] {
        // Each value goes through its control, as if typed, so it reaches its action.
        const auto setCombo = [this](const char* name, const QString& value) {
            // setEditText emits editTextChanged, which applies each action. cbRenommerDatecode
            // lives on the Rename tab, built later in the constructor, but it exists by the time
            // anyone can click.
            if (auto* box = findChild<QComboBox*>(QString::fromLatin1(name)))
                box->setEditText(value);
        };
        setCombo("cbAjouterDatecode", QStringLiteral("yyyy.mm.dd_hh.nn.ss_am/pm"));
        setCombo("cbAfficherDatecode", QStringLiteral("ddddd tt"));
        setCombo("cbRenommerDatecode", QStringLiteral("yyyymmdd hh.nn.ss"));
        // setText does not emit textEdited, so the signal is sent by hand to reach the action;
        // this is skipped when the text already matches.
        if (auto* edit = findChild<QLineEdit*>(QStringLiteral("edTemplateRenommer")); edit && edit->text() != u"myvideo %D") {
            edit->setText(QStringLiteral("myvideo %D"));
            emit edit->textEdited(edit->text());
        }
        // Unchecking emits toggled, which applies both flags; boxes already unchecked send
        // nothing.
        for (const char* name : {"cbDatecodeavant", "cbTimecodeavant"})
            if (auto* box = findChild<QCheckBox*>(QString::fromLatin1(name)))
                box->setChecked(false);
        RefreshExamples();
    });
    layout->addRow(QString(), row(tab, {defaults}, -1));
}

void TOptionsFrame::buildFolders(QWidget* tab)
{
    Mirrors m{form_, pulls_, *this};
    auto* layout = new QFormLayout(tab);
    layout->addRow(QStringLiteral("Folder opened first"),
                   m.folder("edDossierOuvrir", m.action<TWidestringAction>("waDossierOuvrir"),
                            QStringLiteral("Folder opened first"), tab));
    layout->addRow(QStringLiteral("Preferred folder"),
                   m.folder("edDossierFavori", m.action<TWidestringAction>("waDossierFavori"),
                            QStringLiteral("Preferred folder"), tab));
    layout->addRow(QStringLiteral("Folder of the preferred playlist"),
                   m.folder("edDossierPlayList", m.action<TWidestringAction>("waDossierPlayList"),
                            QStringLiteral("Folder of the preferred playlist"), tab));
    auto* same = m.action<TCheckAction>("caSameFolder");
    QCheckBox* sameBox = m.check("cbsameFolder", QStringLiteral("Convert into the same folder"), same, tab);
    layout->addRow(QString(), sameBox);
    // Choosing a folder for the converted files means not converting beside the source.
    QWidget* save = m.folder("edDossierSave", m.action<TWidestringAction>("waDossierSave"),
                             QStringLiteral("Folder of the converted files"), tab, [same] {
                                 // It is unchecked only when checked, so a choice made with it
                                 // already off applies nothing more.
                                 if (same->Checked())
                                     same->SetChecked(false);
                             });
    layout->addRow(QStringLiteral("Otherwise convert into"), save);
    // The folder's text is locked while converting beside the source; its "..." stays, as
    // choosing a folder is the way out of it.
    auto* saveEdit = save->findChild<QLineEdit*>(QStringLiteral("edDossierSave"));
    // A second pull on caSameFolder, run on each of its applies and by PullAll, keeps the edit's
    // enabled state in step.
    m.tie(same, [saveEdit, same] { saveEdit->setEnabled(!same->Checked()); });
}

void TOptionsFrame::buildFiles(QWidget* tab)
{
    Mirrors m{form_, pulls_, *this};
    auto* layout = new QFormLayout(tab);
    layout->addRow(QStringLiteral("FrameSnap (F2)"),
                   m.program("feFrameSnap", m.action<TWidestringAction>("waFichierFrameSnap"),
                             QStringLiteral("Program that opens a video with F2"), tab));
    layout->addRow(QStringLiteral("Program of F3"),
                   m.program("feFichierF3", m.action<TWidestringAction>("waFichierF3"),
                             QStringLiteral("Program that opens the selected videos with F3"), tab));
    layout->addRow(QStringLiteral("Program of F4"),
                   m.program("feFichierF4", m.action<TWidestringAction>("waFichierF4"),
                             QStringLiteral("Program that opens the selected videos with F4"), tab));
}

void TOptionsFrame::buildDv(QWidget* tab)
{
    Mirrors m{form_, pulls_, *this};
    auto* layout = new QVBoxLayout(tab);
    // The radio index is the stored value, e.g. iaFrequenceDV 2 checks the third button.
    layout->addWidget(m.radios("rgfrequenceDV", QStringLiteral("DV Frequency"), {"32000", "44100", "48000"},
                               m.action<TIntegerAction>("iaFrequenceDV"), tab));
    layout->addWidget(m.radios("rgStandardDV", QStringLiteral("Default Standard"), {"Pal", "Ntsc"},
                               m.action<TIntegerAction>("iaStandardDV"), tab));
    layout->addWidget(m.radios("rgRatioDV", QStringLiteral("Image ratio"), {"4x3", "16x9"},
                               m.action<TIntegerAction>("iaRatioDV"), tab));
    auto* interval = m.action<TIntegerAction>("iaIntervalle");
    auto* edit = new QLineEdit(tab);
    edit->setObjectName(QStringLiteral("edIntervalle"));
    edit->setMaximumWidth(80);
    // A text that is not a number gives the default length.
    const auto lengthOf = [](const QString& t) {
        // E.g. " 15 " gives 15, while "abc" or an empty box gives 20.
        bool ok = false;
        const int v = t.trimmed().toInt(&ok);
        return ok ? v : 20;
    };
    // While the user types, the text stays as typed (an emptied box means 20 but shows empty).
    auto typing = std::make_shared<bool>(false);
    // The pull skips the box while `typing` is set, so the apply started by a keystroke leaves the
    // typed text alone. The shared flag lives on after this function returns, for both lambdas.
    m.tie(interval, [edit, interval, typing] {
        if (!*typing && edit->text() != QString::number(interval->Value())) {
            const QSignalBlocker block(edit);
            edit->setText(QString::number(interval->Value()));
        }
    });
    connect(edit, &QLineEdit::textEdited, this, [interval, lengthOf, typing](const QString& t) {
        // Text that maps to the current value applies nothing, e.g. typing "abc" while the value
        // is 20.
        if (interval->Value() == lengthOf(t))
            return;
        *typing = true;
        interval->SetValue(lengthOf(t));
        *typing = false;
    });
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Length of the scenes of fixed duration (seconds)"), edit);
    layout->addLayout(form);
    layout->addWidget(m.radios("rgFormatDuree", QStringLiteral("Format used to display the duration of scenes"),
                               {"h:mm:ss.ff", "h:mm:ss:ff", "h hours m minutes s seconds f frames"},
                               m.action<TIntegerAction>("iaFormatDuree"), tab, true));
    layout->addStretch();
}

void TOptionsFrame::buildExport(QWidget* tab)
{
    auto* layout = new QHBoxLayout(tab);
    DualListFrame = new TDualListFrame(tab);
    layout->addWidget(DualListFrame, 3);
    auto* side = new QVBoxLayout;
    side->addWidget(new QLabel(QStringLiteral("Example"), tab));
    leExemple = new TLinkEdit(tab);
    leExemple->setObjectName(QStringLiteral("leExemple"));
    side->addWidget(leExemple, 1);
    memoHelp = new QLabel(QStringLiteral("Select columns on the left and move them with > or >>.\n"
                                         "Order them with Up and Down.\n"
                                         "Click Ok to keep them, Cancel to put them back."),
                          tab);
    memoHelp->setObjectName(QStringLiteral("memoHelp"));
    memoHelp->setWordWrap(true);
    side->addWidget(memoHelp);
    layout->addLayout(side, 2);

    auto* available = form_.ActionAs<TWStringsAction>(QStringLiteral("saAvailable"));
    auto* selected = form_.ActionAs<TWStringsAction>(QStringLiteral("saSelected"));
    const auto fill = [this, available, selected] {
        // Both lists go to the frame together, then the example is redrawn from the new selection.
        DualListFrame->SetItems(available->Value(), selected->Value());
        refreshExample();
    };
    pulls_.push_back([this, fill] {
        // While editing, the lists are the user's until Ok or Cancel.
        if (!DualListFrame->Editing())
            fill();
    });
    // An apply of either list refills both right away, even while editing; only the PullAll path
    // waits for the editing to end.
    afterApply(available, fill);
    afterApply(selected, fill);
    DualListFrame->ItemHint = [this](const QString& id) {
        const int n = ColumnNumber(id);
        // ColumnNumber counts from 1, and a value of 0 or less means no column, which shows an
        // empty value.
        return id + QStringLiteral(":\r\n") + (n > 0 ? values_.value(n - 1) : QString());
    };
    DualListFrame->OnChanged = [this] { refreshExample(); };
    DualListFrame->OnOk = [this, available, selected] {
        // Kept as they are: the lists show them already.
        available->SetValueDirect(DualListFrame->Available());
        selected->SetValueDirect(DualListFrame->Selected());
    };
    DualListFrame->OnCancel = [available, selected] {
        // Cancel re-applies the stored lists, and the after-apply fill then puts them back into
        // the frame.
        available->Apply();
        selected->Apply();
    };
    DualListFrame->OnEditingChanged = [this](bool editing) {
        // The help shows only while editing, and the close link only while not.
        memoHelp->setVisible(editing);
        CloseLink->setVisible(!editing);
        // Editing shows in the colour of a workspace, browsing in the page's own.
        QPalette p = palette();
        const QPalette app = QApplication::palette();
        // While editing, dark palettes take their Mid colour and others a fixed grey. Browsing
        // returns to the application's window colour.
        p.setColor(QPalette::Window, editing ? (IsDarkPalette(app) ? app.color(QPalette::Mid) : QColor(0xAB, 0xAB, 0xAB))
                                             : app.color(QPalette::Window));
        setPalette(p);
        if (!editing)
            refreshExample();
    };
    // The page starts out browsing, so the help is hidden until editing begins.
    memoHelp->hide();
}

void TOptionsFrame::buildExcel(QWidget* tab)
{
    Mirrors m{form_, pulls_, *this};
    auto* layout = new QFormLayout(tab);
    auto* format = m.action<TIntegerAction>("iaExcelFormat");
    auto* box = new QComboBox(tab);
    box->setObjectName(QStringLiteral("cbExcelFormat"));
    box->setMaximumWidth(ShortFieldWidth);
    box->addItems({"Excel version 2.0 (1987)", "Excel version 3.0 (1990)", "Excel version 4.0 (1992)",
                   "Excel version 5.0 (1994)", "Excel versions 95 and 97"});
    m.tie(format, [box, format] {
        // A value not in ExcelFormats gives index -1, an empty box, and the blocker keeps that
        // from being written back.
        const auto it = std::find(std::begin(ExcelFormats), std::end(ExcelFormats), format->Value());
        const QSignalBlocker block(box);
        box->setCurrentIndex(it == std::end(ExcelFormats) ? -1 : int(it - std::begin(ExcelFormats)));
    });
    connect(box, &QComboBox::currentIndexChanged, this, [format](int i) {
        // Index -1, which a pull can leave in the box, stores 0.
        const int v = i >= 0 && i < int(std::size(ExcelFormats)) ? ExcelFormats[i] : 0;
        if (format->Value() != v)
            format->SetValue(v);
    });
    layout->addRow(QStringLiteral("Format of the spreadsheet files"), box);
    layout->addRow(QString(), m.boolean("cbKeepOpen", QStringLiteral("Keep the Excel workbook open"),
                                        m.action<TBooleanAction>("baKeepOpen"), tab));
    layout->addRow(QStringLiteral("Folder proposed for exporting Excel files"),
                   m.folder("deDossierExcel", m.action<TWidestringAction>("waDossierExcel"),
                            QStringLiteral("Folder proposed for exporting Excel files"), tab));
}

void TOptionsFrame::buildRename(QWidget* tab)
{
    Mirrors m{form_, pulls_, *this};
    auto* layout = new QFormLayout(tab);
    const auto refresh = [this] { RefreshExamples(); };
    QLineEdit* templ = m.text("edTemplateRenommer", m.action<TWidestringAction>("waTemplateRenommer"), tab, refresh);
    templ->setMaximumWidth(ShortFieldWidth);
    layout->addRow(QStringLiteral("Template to rename the videos"), templ);
    auto* digits = m.action<TIntegerAction>("iaNumberDigits");
    auto* spin = new QSpinBox(tab);
    spin->setObjectName(QStringLiteral("seNumberDigits"));
    // Digits are limited to 1 through 9. The pull also calls refresh, so the Rename example
    // follows a change made elsewhere.
    spin->setRange(1, 9);
    spin->setMaximumWidth(80);
    m.tie(digits, [spin, digits, refresh] {
        const QSignalBlocker block(spin);
        spin->setValue(digits->Value());
        refresh();
    });
    connect(spin, &QSpinBox::valueChanged, this, [digits](int v) {
        if (digits->Value() != v)
            digits->SetValue(v);
    });
    layout->addRow(QStringLiteral("Number of digits for renaming with %N"), spin);
    layout->addRow(QStringLiteral("Format of datecode if using %D"),
                   m.combo("cbRenommerDatecode", m.action<TWidestringAction>("waFormatRenommerDatecode"),
                           {"ddddd", "tt", "dddddd", "ddddd tt", "dddddd tt", "d mmm yyyy"}, tab, refresh));
    LabRenommer = exampleLabel("LabRenommer", tab);
    layout->addRow(QStringLiteral("Example"), LabRenommer);
    auto* help = new QLabel(QStringLiteral("%F the file name, %N a counter, %D the datecode, %T the timecode, "
                                           "%C the codec, %I the image size, %A the audio, %U the duration"),
                            tab);
    help->setWordWrap(true);
    layout->addRow(QString(), help);
}

// --- Examples ---------------------------------------------------------------------------

void TOptionsFrame::RefreshExamples()
{
    // Values are read from the actions, not from the controls, so the examples show what is
    // stored.
    const auto text = [this](const char* n) { return form_.ActionAs<TWidestringAction>(QString::fromLatin1(n))->Value(); };
    const auto flag = [this](const char* n) { return form_.ActionAs<TBooleanAction>(QString::fromLatin1(n))->Value(); };
    const int digits = form_.ActionAs<TIntegerAction>(QStringLiteral("iaNumberDigits"))->Value();
    const TDateTime now = LocalNow();
    // The labels stay null until both the Formats and Rename tabs exist, and until then nothing is
    // written.
    if (!LabRenommer || !LabAfficherDatecode)
        return;  // still being built
    LabRenommer->setText(TemplateExample(text("waTemplateRenommer"), text("waFormatRenommerDatecode"), digits, now));
    LabAfficherDatecode->setText(FormatDateTime(text("waFormatAfficherDatecode"), now));
    // The sample name "Video" gets the datecode on the chosen side, e.g. with baDatecodeAvant off
    // it reads "Video_" followed by the formatted date.
    LabAjouterDatecode->setText(TemplateExample(flag("baDatecodeAvant") ? QStringLiteral("%D_%F") : QStringLiteral("%F_%D"),
                                                text("waFormatAjouterDatecode"), digits, now));
    LabAjouterTimecode->setText(TemplateExample(flag("baTimecodeAvant") ? QStringLiteral("%T_%F") : QStringLiteral("%F_%T"),
                                                QString(), digits, now));
}

void TOptionsFrame::ShowColumnValues(const QStringList& values)
{
    values_.clear();
    // A list of any other size, an empty one included, falls back to each column's description, so
    // the preview shows names when there is no current file.
    for (int i = 0; i < ExportColumnCount; ++i)
        values_ << (values.size() == ExportColumnCount ? values[i] : QString::fromLatin1(ExportColumns()[i].Description));
    valuesStale_ = false;
    refreshExample();
}

void TOptionsFrame::refreshColumnValues()
{
    const TaviFichierPtr& current = form_.CurrentFile();
    if (!current) {
        ShowColumnValues({});
        return;
    }
    // Only TaviFichier records count. The current record's position among them picks its entry in
    // JoinedPositions, and when it is not found an empty string is used.
    std::vector<TaviFichierPtr> records;
    int index = -1;
    for (int i = 0; i < form_.lfModel().Count(); ++i)
        if (auto r = std::dynamic_pointer_cast<TaviFichier>(form_.lfModel().Record(i))) {
            if (r == current)
                index = int(records.size());
            records.push_back(std::move(r));
        }
    const QStringList joined = JoinedPositions(records);
    ShowColumnValues(ts::ColumnValues(*current, index >= 0 ? joined.value(index) : QString()));
}

QString TOptionsFrame::columnValue(const QString& identifier) const
{
    const int n = ColumnNumber(identifier);
    // An identifier that names no column is shown as itself.
    return n > 0 ? values_.value(n - 1) : identifier;
}

void TOptionsFrame::refreshExample()
{
    if (!leExemple || !DualListFrame)
        return;
    const QStringList items = DualListFrame->Selected();
    const QStringList marked = DualListFrame->SelectedOfSelected();
    QString markup;
    // One line per selected column, in order. Columns also marked in the selected list are drawn
    // bold and coloured in TLinkEdit markup.
    for (const QString& id : items) {
        const QString value = columnValue(id);
        markup += marked.contains(id) ? QStringLiteral("<B><color Maroon>") + value + QStringLiteral("</color></B><br>")
                                      : value + QStringLiteral("<br>");
    }
    leExemple->SetRichText(markup);
}

TOptionsFrame* CreateOptionsFrame(TUIForm& form, QWidget* parent)
{
    auto* frame = new TOptionsFrame(form, parent);
    if (auto* a = form.ActionAs<TNopeAction>(QStringLiteral("naSelectColumns")))
        a->InternalApply = [&form, frame] {
            // naSelectColumns opens the settings page at the Export tab; the lambda keeps raw
            // pointers to the form and the frame.
            form.am().caOptions->SetChecked(true);
            frame->pagecontrol1->setCurrentIndex(TOptionsFrame::ExportTab);
        };
    if (auto* a = form.ActionAs<TCheckAction>(QStringLiteral("caSendTo"))) {
        // The check state of caSendTo adds or removes the desktop's Open With entry for this
        // executable's path.
        a->InternalTrueApply = [] { CreateSendToShortcut(QCoreApplication::applicationFilePath()); };
        a->InternalFalseApply = [] { RemoveSendToShortcut(QCoreApplication::applicationFilePath()); };
    }
    return frame;
}

}  // namespace ts
