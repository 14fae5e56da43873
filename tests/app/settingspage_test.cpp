// GUI tests of the settings page, the column chooser, the "Send To" entry and the help
// window, offscreen: every control of the page reaches its action and the store, and a
// window started on that store shows the values again.

#include "apptesting.h"
#include "actions/programsettings.h"
#include "actions/upreferences.h"
#include "app/appliman.h"
#include "app/duallistframe.h"
#include "app/helpform.h"
#include "app/optionsframe.h"
#include "app/shellhelpers.h"
#include "app/uiform.h"
#include "base/formatdatetime.h"
#include "engine/dmaction.h"
#include "filelist/listfichierman.h"
#include "graphs/dmlist.h"
#include "graphs/viewdm.h"
#include "ui/linkedit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace ts::test {
namespace {

// The exit status of desktop-file-validate on `path` with its messages, or nothing when the
// program is not installed.
std::optional<std::pair<int, QString>> validateDesktopEntry(const QString& path)
{
    // findExecutable answers an empty string when the validator is not on the search path; the
    // caller then skips instead of failing.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (program.isEmpty())
        return std::nullopt;
    QProcess p;
    p.start(program, {path});
    // Waits at most 30 seconds; the exit code and output are read whether or not the program
    // finished in time.
    p.waitForFinished(30000);
    // Standard output and standard error are joined, so the caller can demand that both are silent
    // with a single emptiness check.
    return std::pair{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
}

// A main window whose settings and per-user desktop entries live in folders of the test.
class PageFixture : public ::testing::Test {
protected:
    // The data home is pointed at the test's own folder before the application starts, so any
    // desktop entry written later lands under data/applications (the Send To test checks this),
    // and the settings are kept in the config folder through places.
    void SetUp() override
    {
        qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
        ensureApplication();
        TdmList::Instance();
        keepSettingsIn(places, config.path());
    }

    // The form is only destroyed after WaitForEnd returns; a test that already reset the form
    // skips the wait.
    void TearDown() override
    {
        if (form)
            form->ce().WaitForEnd();
        form.reset();
    }

    // Builds a fresh window on the same places, so a second call sees whatever the first window
    // stored; the old form is destroyed first so two windows never share the store at once.
    void makeForm()
    {
        form.reset();
        form = std::make_unique<TUIForm>(viewdm, dm, QStringList(), places);
        // Every error text is collected so a test can demand none; information messages are
        // dropped so no dialog blocks the offscreen run.
        form->ShowError = [this](const QString& text) { errors << text; };
        form->ShowInformation = [](const QString&) {};
        form->show();
        QCoreApplication::processEvents();
        page = form->findChild<TOptionsFrame*>(QStringLiteral("OptionsFrame"));
        ASSERT_NE(page, nullptr);
        // Both dialogs answer with `chosen`, so a test sets it before clicking a browse button.
        page->ChooseFolder = [this](const QString&, const QString&) { return chosen; };
        page->ChooseFile = [this](const QString&, const QString&) { return chosen; };
        // Options is switched on for every test; the help test switches it off again to compare
        // keys with the page closed.
        form->am().caOptions->SetChecked(true);
    }

    // Looks a control up by object name below the page; a miss is reported with the name but the
    // test goes on, so one bad row does not hide the others.
    template <class W>
    W* control(const QString& name)
    {
        W* w = page->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << qPrintable(name);
        return w;
    }

    // Looks an action up by name and type through the form; a wrong name or type both give nullptr
    // and a failure naming it.
    template <class A>
    A* action(const char* name)
    {
        A* a = form->ActionAs<A>(QString::fromLatin1(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    }

    // config holds the settings store of each window the test makes; data is the XDG data home for
    // the per-user desktop entries.
    QTemporaryDir config, data;
    TUIFormPlaces places;
    Tviewdm viewdm;
    TdmAction dm;
    std::unique_ptr<TUIForm> form;
    TOptionsFrame* page = nullptr;
    QString chosen;  // what the folder and file dialogs answer
    // Texts passed to ShowError while a window is open; checked empty at the end of the first
    // test.
    QStringList errors;
};

// How a control is changed as a user would, and read back.
enum class Kind { Check, Text, Combo, Folder, Program, Radio, Spin, Choice };

// One row drives the whole round trip: how the control is changed, where the value must appear in
// the store, and how the page shows it again.
struct ControlCase {
    const char* control;
    const char* setting;   // its script or action name in the store
    Kind kind;
    const char* input;     // typed, chosen, or the state / index / number set
    const char* stored;    // the stored value's text (SettingText)
};

// Rows can differ between input and stored text, as for cbExcelFormat, where combo index 1 is kept
// as 29, so the stored column is compared literally and never derived from the input.
const ControlCase ControlCases[] = {
    {"cbSelection", "caSelectionnerOuverts", Kind::Check, "1", "True"},
    {"cbOpenLastFiles", "baOpenlastFiles", Kind::Check, "0", "False"},
    {"cbDeinterlace", "caDeinterlace", Kind::Check, "1", "True"},
    {"cbAfficherDatecode", "waFormatAfficherDatecode", Kind::Combo, "yyyy-mm-dd hh:nn", "yyyy-mm-dd hh:nn"},
    {"cbAjouterDatecode", "waFormatAjouterDatecode", Kind::Combo, "yyyymmdd", "yyyymmdd"},
    {"cbDatecodeavant", "baDatecodeAvant", Kind::Check, "1", "True"},
    {"cbTimecodeavant", "baTimecodeAvant", Kind::Check, "1", "True"},
    {"edDossierOuvrir", "waDossierOuvrir", Kind::Folder, "/srv/videos/open", "/srv/videos/open"},
    {"edDossierFavori", "waDossierFavori", Kind::Text, "/srv/videos/best", "/srv/videos/best"},
    {"edDossierPlayList", "waDossierPlayList", Kind::Folder, "/srv/lists", "/srv/lists"},
    {"cbsameFolder", "caSameFolder", Kind::Check, "0", "False"},
    {"edDossierSave", "waDossierSave", Kind::Folder, "/srv/converted", "/srv/converted"},
    {"feFrameSnap", "waFichierFrameSnap", Kind::Program, "/opt/snap/framesnap", "/opt/snap/framesnap"},
    {"feFichierF3", "waFichierF3", Kind::Program, "/usr/bin/vlc", "/usr/bin/vlc"},
    {"feFichierF4", "waFichierF4", Kind::Program, "/usr/bin/mpv", "/usr/bin/mpv"},
    {"rgfrequenceDV", "iaFrequenceDV", Kind::Radio, "0", "0"},
    {"rgStandardDV", "iaStandardDV", Kind::Radio, "1", "1"},
    {"rgRatioDV", "iaRatioDV", Kind::Radio, "1", "1"},
    {"edIntervalle", "iaIntervalle", Kind::Text, "45", "45"},
    {"rgFormatDuree", "iaFormatDuree", Kind::Radio, "2", "2"},
    {"cbExcelFormat", "iaExcelFormat", Kind::Choice, "1", "29"},
    {"cbKeepOpen", "baKeepOpen", Kind::Check, "1", "True"},
    {"deDossierExcel", "waDossierExcel", Kind::Folder, "/srv/sheets", "/srv/sheets"},
    {"edTemplateRenommer", "waTemplateRenommer", Kind::Text, "Trip %N", "Trip %N"},
    {"seNumberDigits", "iaNumberDigits", Kind::Spin, "4", "4"},
    {"cbRenommerDatecode", "waFormatRenommerDatecode", Kind::Combo, "yyyy", "yyyy"},
};

TEST_F(PageFixture, EveryControlReachesTheStoreAndShowsItAgain)
{
    makeForm();
    // Selecting all and pressing Backspace empties the edit, then each character is typed, so the
    // control sees user key presses rather than a setText call.
    const auto type = [](QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    };
    for (const ControlCase& c : ControlCases) {
        const QString name = QString::fromLatin1(c.control), input = QString::fromLatin1(c.input);
        switch (c.kind) {
        // "1" means checked and anything else unchecked, so "0" rows test the unchecked state.
        case Kind::Check: control<QCheckBox>(name)->setChecked(input == u"1"); break;
        case Kind::Text: type(control<QLineEdit>(name), input); break;
        // Typing goes into the combo's own line edit, so only editable combos can use Kind::Combo.
        case Kind::Combo: type(control<QComboBox>(name)->lineEdit(), input); break;
        case Kind::Folder:
        case Kind::Program:
            // The dialog lambdas answer `chosen`, so it must be set before the browse button,
            // named control + "Btn", is clicked, as in edDossierOuvrirBtn.
            chosen = input;
            control<QToolButton>(name + QStringLiteral("Btn"))->click();
            break;
        // A radio group is a set of buttons named with the index appended: rgRatioDV with input
        // "1" clicks rgRatioDV1.
        case Kind::Radio: control<QRadioButton>(name + input)->click(); break;
        case Kind::Spin: control<QSpinBox>(name)->setValue(input.toInt()); break;
        case Kind::Choice: control<QComboBox>(name)->setCurrentIndex(input.toInt()); break;
        }
    }
    // The store is chosen on the page too.
    control<QRadioButton>(QStringLiteral("rgPrefs") + QString::number(int(spPortable)))->click();
    // The store mode changes as soon as the radio is clicked, before the window closes.
    EXPECT_EQ(form->gp().Mode(), spPortable);
    // Closing and destroying the window before opening the store alone means the checks below read
    // what was kept, not the live actions.
    form->close();
    form.reset();

    {
        // A separate preferences object on the same places must detect the portable store by
        // itself, just as a new start would.
        TVeltranePreferences gp(places.Preferences);
        gp.OpenDetectedStore();
        ASSERT_EQ(gp.Mode(), spPortable);
        ASSERT_TRUE(gp.OpenKey(QString::fromLatin1(SettingsKey)));
        for (const ControlCase& c : ControlCases) {
            // Each setting is looked up by its script or action name; a null result means the
            // table names a setting the program does not know.
            const TSettingInfo* info = FindProgramSetting(QString::fromLatin1(c.setting));
            ASSERT_NE(info, nullptr) << c.setting;
            const auto value = ReadStoredSetting(gp, *info);
            ASSERT_TRUE(value.has_value()) << c.control;
            // SettingText turns the stored value into text, so a checked box reads "True" and
            // radio index 1 reads "1".
            EXPECT_EQ(SettingText(*value), QString::fromLatin1(c.stored)) << c.control;
        }
    }

    // A new window loads the store; its page shows every value.
    makeForm();
    // The second window must come up with the portable store already selected on the page.
    EXPECT_TRUE(control<QRadioButton>(QStringLiteral("rgPrefs") + QString::number(int(spPortable)))->isChecked());
    for (const ControlCase& c : ControlCases) {
        const QString name = QString::fromLatin1(c.control), input = QString::fromLatin1(c.input);
        switch (c.kind) {
        case Kind::Check: EXPECT_EQ(control<QCheckBox>(name)->isChecked(), input == u"1") << c.control; break;
        case Kind::Text:
        // A folder is read back from the line edit named like the control itself, without the
        // "Btn" of its browse button.
        case Kind::Folder: EXPECT_EQ(control<QLineEdit>(name)->text(), input) << c.control; break;
        case Kind::Combo: EXPECT_EQ(control<QComboBox>(name)->currentText(), input) << c.control; break;
        case Kind::Program:
            // The program shows by its name, its path as the hint.
            EXPECT_EQ(control<QLineEdit>(name)->text(), QFileInfo(input).fileName()) << c.control;
            // For example, "/usr/bin/vlc" shows as "vlc" with the full path in the tooltip.
            EXPECT_EQ(control<QLineEdit>(name)->toolTip(), input) << c.control;
            break;
        case Kind::Radio: EXPECT_TRUE(control<QRadioButton>(name + input)->isChecked()) << c.control; break;
        case Kind::Spin: EXPECT_EQ(control<QSpinBox>(name)->value(), input.toInt()) << c.control; break;
        // The combo shows index 1 again even though the store holds 29 for it.
        case Kind::Choice: EXPECT_EQ(control<QComboBox>(name)->currentIndex(), input.toInt()) << c.control; break;
        }
    }
    // Converting beside the source is off, so the save folder can be edited.
    EXPECT_TRUE(control<QLineEdit>(QStringLiteral("edDossierSave"))->isEnabled());
    // Changing the action from outside the page, not through the checkbox, must still update the
    // page's enabled states.
    action<TCheckAction>("caSameFolder")->SetChecked(true);
    EXPECT_FALSE(control<QLineEdit>(QStringLiteral("edDossierSave"))->isEnabled());
    // Joined with newlines so every collected error appears in one failure message.
    EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join(u'\n'));
}

TEST_F(PageFixture, ChoosingASaveFolderTurnsConvertingBesideTheSourceOffAndAnIntervalMustBeANumber)
{
    makeForm();
    // In a fresh store, converting beside the source starts switched on.
    ASSERT_TRUE(action<TCheckAction>("caSameFolder")->Checked());
    chosen = data.path();
    // Picking a save folder through its browse button stores the folder and also switches
    // converting beside the source off, in both the action and its checkbox.
    control<QToolButton>(QStringLiteral("edDossierSaveBtn"))->click();
    EXPECT_EQ(action<TWidestringAction>("waDossierSave")->Value(), data.path());
    EXPECT_FALSE(action<TCheckAction>("caSameFolder")->Checked());
    EXPECT_FALSE(control<QCheckBox>(QStringLiteral("cbsameFolder"))->isChecked());

    auto* interval = control<QLineEdit>(QStringLiteral("edIntervalle"));
    interval->selectAll();
    // The field is selected and overwritten with "3x"; like "12a" for TextToInt below, it is not a
    // whole number.
    QTest::keyClicks(interval, QStringLiteral("3x"));
    // The action must still hold 20 afterwards, not 3 or 0.
    EXPECT_EQ(action<TIntegerAction>("iaIntervalle")->Value(), 20);
}

TEST(TemplateExample, NamesAsTheRenameCommandsMakeThem)
{
    // Starts at 0 and is filled by TryEncodeDateTime; the assertion stops the cases from running
    // on an unset date, 2024-03-09 14:05:06.
    TDateTime now = 0;
    ASSERT_TRUE(TryEncodeDateTime(DateParts{2024, 3, 9, 14, 5, 6}, now));
    // Each case gives the template, the date format for %D, the width of %N and the expected name.
    struct Case {
        const char* templ;
        const char* format;
        int digits;
        const char* expected;
    } cases[] = {
        {"Clip%N_%D", "yyyy-mm-dd", 3, "Clip001_2024-03-09"},
        {"%d at %D", "hh:nn", 1, "14.05 at 14.05"},  // letter case ignored; ":" is no file name character
        {"%F %T %C %I %A %U", "", 2, "Video 0.54.32.10 dvsd 640x480 48000Hz 16bits stereo 30s 12fr"},
        {"a<b>c\"d/e\\f|g", "", 3, "a_b_c_d_e_f_g"},
        {"%N", "", 0, "1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TemplateExample(QString::fromLatin1(c.templ), QString::fromLatin1(c.format), c.digits, now),
                  QString::fromLatin1(c.expected))
            << c.templ;
}

TEST_F(PageFixture, ExamplesFollowTheirSettingsAndTheRecommendedFormatsLeaveOtherTabsAlone)
{
    // The default rename label starts with ClipDV_ and today's date, checked against LocalNow, so
    // the test assumes the date does not change while it runs.
    makeForm();
    // The default rename settings give a name a user would choose: the template's words and
    // the date, no date codes read out of them.
    EXPECT_TRUE(page->LabRenommer->text().startsWith(QStringLiteral("ClipDV_")
                                                     + FormatDateTime(QStringLiteral("yyyy-mm-dd_"), LocalNow())))
        << page->LabRenommer->text().toStdString();
    // No placeholder may be left unreplaced in the default label.
    EXPECT_FALSE(page->LabRenommer->text().contains(u'%'));
    const QString today = FormatDateTime(QStringLiteral("ddddd"), LocalNow());
    action<TWidestringAction>("waFormatAjouterDatecode")->SetValue(QStringLiteral("ddddd"));
    // With the date code placed before, the label is today's date, "_" and the sample name Video.
    action<TBooleanAction>("baDatecodeAvant")->SetValue(true);
    EXPECT_EQ(page->LabAjouterDatecode->text(), today + QStringLiteral("_Video"));
    action<TBooleanAction>("baTimecodeAvant")->SetValue(false);
    // With the time code placed after, the label is the sample name, "_" and the sample time code.
    EXPECT_EQ(page->LabAjouterTimecode->text(), QStringLiteral("Video_0.54.32.10"));
    action<TWidestringAction>("waTemplateRenommer")->SetValue(QStringLiteral("Clip%N_%D"));
    action<TWidestringAction>("waFormatRenommerDatecode")->SetValue(QStringLiteral("yyyy-mm-dd"));
    action<TIntegerAction>("iaNumberDigits")->SetValue(3);
    // Each action change updates the label at once: width 3 gives Clip001_ followed by today's
    // date.
    EXPECT_EQ(page->LabRenommer->text(), QStringLiteral("Clip001_") + FormatDateTime(QStringLiteral("yyyy-mm-dd"), LocalNow()));
    action<TIntegerAction>("iaNumberDigits")->SetValue(5);
    // Width 5 pads the same number to 00001.
    EXPECT_TRUE(page->LabRenommer->text().startsWith(u"Clip00001_"));

    // The favourite folder and the DV frequency are set aside so the recommended-formats button
    // can be shown to leave other tabs alone.
    const QString favourite = action<TWidestringAction>("waDossierFavori")->Value();
    action<TIntegerAction>("iaFrequenceDV")->SetValue(1);
    // The button sets all four date and rename formats and turns the date code before off.
    control<QPushButton>(QStringLiteral("formatdefautBtn"))->click();
    EXPECT_EQ(action<TWidestringAction>("waFormatAjouterDatecode")->Value(), "yyyy.mm.dd_hh.nn.ss_am/pm");
    EXPECT_EQ(action<TWidestringAction>("waFormatAfficherDatecode")->Value(), "ddddd tt");
    EXPECT_EQ(action<TWidestringAction>("waFormatRenommerDatecode")->Value(), "yyyymmdd hh.nn.ss");
    EXPECT_EQ(action<TWidestringAction>("waTemplateRenommer")->Value(), "myvideo %D");
    EXPECT_FALSE(action<TBooleanAction>("baDatecodeAvant")->Value());
    // With the date code no longer before, the label starts with the sample name.
    EXPECT_TRUE(page->LabAjouterDatecode->text().startsWith(u"Video_"));
    EXPECT_EQ(action<TWidestringAction>("waDossierFavori")->Value(), favourite);
    EXPECT_EQ(action<TIntegerAction>("iaFrequenceDV")->Value(), 1);
}

TEST_F(PageFixture, ColumnChooserMovesOrdersKeepsAndPutsBack)
{
    makeForm();
    // Options is switched off first, to show the column command switches it back on and opens the
    // export tab.
    form->am().caOptions->SetChecked(false);
    action<TNopeAction>("naSelectColumns")->Apply();
    EXPECT_TRUE(form->am().caOptions->Checked());
    EXPECT_EQ(page->pagecontrol1->currentIndex(), TOptionsFrame::ExportTab);

    TDualListFrame* chooser = page->DualListFrame;
    auto* available = action<TWStringsAction>("saAvailable");
    auto* selected = action<TWStringsAction>("saSelected");
    // Both lists are saved so Cancel can be compared against them later.
    const QStringList availableBefore = available->Value(), selectedBefore = selected->Value();
    // The chooser starts with exactly the selected columns of the action.
    EXPECT_EQ(chooser->Selected(), selectedBefore);
    // Browsing: nothing moves.
    EXPECT_FALSE(chooser->btnAllRight->isEnabled());
    // Until Edit is pressed the move buttons are disabled and Ok is hidden.
    EXPECT_FALSE(chooser->btnOk->isVisible());

    chooser->btnEdit->click();
    EXPECT_TRUE(chooser->btnOk->isVisible());
    // While editing, the page's close link is hidden, so the page cannot be left with an edit
    // open.
    EXPECT_FALSE(page->CloseLink->isVisible());
    EXPECT_FALSE(chooser->btnRight->isEnabled());  // nothing selected on the left
    // Two items moved right arrive in reverse order; the next item on the left is selected.
    const auto select = [](QListWidget* list, std::initializer_list<QString> items) {
        list->clearSelection();
        for (const QString& t : items)
            list->findItems(t, Qt::MatchExactly).value(0)->setSelected(true);
    };
    select(chooser->SrcList, {QStringLiteral("Codec"), QStringLiteral("FileName")});
    chooser->btnRight->click();
    QStringList expected = selectedBefore;
    expected << QStringLiteral("FileName") << QStringLiteral("Codec");
    // Moved items go to the end of the selected list, after the columns that were already there.
    EXPECT_EQ(chooser->Selected(), expected);
    ASSERT_EQ(chooser->SrcList->selectedItems().size(), 1);
    // The left list keeps a selection, CreationDate, so repeated clicks of Right keep moving
    // items.
    EXPECT_EQ(chooser->SrcList->selectedItems()[0]->text(), "CreationDate");

    // Up swaps the first selected item with the one above; nothing happens at the top.
    select(chooser->DstList, {QStringLiteral("Codec")});
    chooser->btnUp->click();
    // Codec was last, after FileName; Up swaps them, so the list now ends FileName before...
    // reversed: Codec before FileName.
    expected.swapItemsAt(expected.size() - 1, expected.size() - 2);
    EXPECT_EQ(chooser->Selected(), expected);
    // The example lists the current values (the descriptions without a file), the selected
    // column marked.
    EXPECT_TRUE(page->leExemple->RichText().contains(u"<B><color Maroon>Codec</color></B><br>"));
    // The example starts with the first column's description, Short name, and marks the selected
    // column in bold maroon.
    EXPECT_TRUE(page->leExemple->RichText().startsWith(u"Short name<br>"));
    select(chooser->DstList, {expected.first()});
    // At the top, Up is disabled; calling MoveUp directly must not change the order either.
    EXPECT_FALSE(chooser->btnUp->isEnabled());
    chooser->MoveUp();
    EXPECT_EQ(chooser->Selected(), expected);

    // Cancel puts both lists back as they were before Edit.
    chooser->btnCancel->click();
    // Cancel restores both lists as they were before Edit, including the items moved right and the
    // order change.
    EXPECT_EQ(chooser->Available(), availableBefore);
    EXPECT_EQ(chooser->Selected(), selectedBefore);
    EXPECT_FALSE(chooser->btnOk->isVisible());
    // After Cancel the chooser is back to browsing and the page's close link is shown again.
    EXPECT_TRUE(page->CloseLink->isVisible());

    // Ok keeps them.
    chooser->btnEdit->click();
    chooser->btnAllLeft->click();
    EXPECT_TRUE(chooser->Selected().isEmpty());
    // All Left moves every column back: 18 in all, none selected, and the example is empty.
    EXPECT_EQ(chooser->Available().size(), 18);
    EXPECT_TRUE(page->leExemple->RichText().isEmpty());
    select(chooser->SrcList, {QStringLiteral("Timecode")});
    chooser->btnRight->click();
    chooser->btnOk->click();
    // Ok writes the chooser's lists to the actions: Timecode selected and the other 17 available.
    EXPECT_EQ(selected->Value(), QStringList{"Timecode"});
    EXPECT_EQ(available->Value().size(), 17);
    EXPECT_FALSE(available->Value().contains(u"Timecode"));
}

TEST_F(PageFixture, SendToEntryIsMadeValidAndRemovedWithItsSetting)
{
    makeForm();
    // The test program's own path is used, so the entry points at a file that exists.
    const QString program = QCoreApplication::applicationFilePath();
    const QString entry = SendToShortcutPath(program);
    // The entry lives under the data home set in SetUp, in its applications folder.
    EXPECT_TRUE(entry.startsWith(data.path() + QStringLiteral("/applications/")));
    EXPECT_FALSE(QFile::exists(entry));
    control<QCheckBox>(QStringLiteral("cbSendTo"))->setChecked(true);
    EXPECT_TRUE(action<TCheckAction>("caSendTo")->Checked());
    // Checking the box switches the action on and writes the entry file; unchecking removes it.
    ASSERT_TRUE(QFile::exists(entry));
    control<QCheckBox>(QStringLiteral("cbSendTo"))->setChecked(false);
    EXPECT_FALSE(QFile::exists(entry));

    // A program whose path needs quoting still gives an entry that runs it.
    const QString odd = data.path() + QStringLiteral("/my progs/100% $HOME \"tape\"/tapestamp");
    ASSERT_TRUE(CreateSendToShortcut(odd));
    const QString oddEntry = SendToShortcutPath(odd);
    QFile f(oddEntry);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // The path is double-quoted, % is doubled, and $ and " get a backslash that is itself doubled
    // when the file is read as a string, so 100% $HOME becomes 100%% \\$HOME; %F passes the chosen
    // files.
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"") + data.path()
                              + QStringLiteral("/my progs/100%% \\\\$HOME \\\\\"tape\\\\\"/tapestamp\" %F\n")))
        << qPrintable(text);
    EXPECT_TRUE(text.contains(u"MimeType=video/x-msvideo;"));

    // Both our entries pass the desktop's own validator.
    const QString installed = QStringLiteral(TAPESTAMP_APP_SOURCE_DIR "/tapestamp.desktop");
    for (const QString& path : {oddEntry, installed}) {
        const auto result = validateDesktopEntry(path);
        if (!result)
            GTEST_SKIP() << "desktop-file-validate is not installed";
        EXPECT_EQ(result->first, 0) << qPrintable(path) << qPrintable(result->second);
        // Besides exit status 0, the validator must print nothing, so warnings fail too.
        EXPECT_TRUE(result->second.trimmed().isEmpty()) << qPrintable(result->second);
    }
    EXPECT_TRUE(RemoveSendToShortcut(odd));
    EXPECT_FALSE(QFile::exists(oddEntry));
    // Removing an entry that is already gone still reports success.
    EXPECT_TRUE(RemoveSendToShortcut(odd));  // nothing to remove is no failure
}

TEST(ShellHelpers, UniqueFileNameTakesTheFirstFreeNumber)
{
    QTemporaryDir dir;
    const QString a = dir.path() + QStringLiteral("/a.xls");
    // A free name comes back unchanged.
    EXPECT_EQ(UniqueFileName(a), a);
    for (const char* name : {"a.xls", "a_001.xls"}) {
        QFile f(dir.path() + u'/' + QString::fromLatin1(name));
        // Opening for writing creates an empty file; it is closed when f goes out of scope at the
        // end of each pass.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // With a.xls and a_001.xls taken, the first free number is 002, padded to three digits.
    EXPECT_EQ(UniqueFileName(a), dir.path() + QStringLiteral("/a_002.xls"));
    // Surrounding spaces are ignored, but a trailing letter makes the whole text 0, and so does
    // text that is not a number for TextToFloat.
    EXPECT_EQ(TextToInt(QStringLiteral(" 12 ")), 12);
    EXPECT_EQ(TextToInt(QStringLiteral("12a")), 0);
    EXPECT_EQ(TextToFloat(QStringLiteral("x")), 0);
}

TEST_F(PageFixture, HelpListsEveryActionWithItsKeys)
{
    makeForm();
    THelpForm* help = form->am().HelpForm();
    // The help window has exactly two pages, Commands and Files, in that order.
    ASSERT_EQ(help->pc()->count(), 2);
    EXPECT_EQ(help->pc()->tabText(0), "Commands");
    EXPECT_EQ(help->pc()->tabText(1), "Files");
    // Every framework action of the given lists must be on the page, and the page may hold no more
    // than their total count.
    const auto expectListed = [&](const QString& page, std::vector<const TCustomVTActionList*> lists) {
        const std::vector<TCustomAbstractAction*> listed = help->PageActions(page);
        size_t count = 0;
        for (const TCustomVTActionList* list : lists)
            for (TCustomAbstractAction* a : list->FrameworkActions()) {
                ++count;
                EXPECT_NE(std::find(listed.begin(), listed.end(), a), listed.end())
                    << qPrintable(page) << ": " << qPrintable(a->objectName()) << " missing";
            }
        EXPECT_EQ(listed.size(), count) << qPrintable(page);
    };
    // The Commands page gathers two action lists; the Files page lists the file list's actions.
    expectListed(QStringLiteral("Commands"), {&form->am(), &form->al()});
    expectListed(QStringLiteral("Files"), {&form->ficman()});

    // Each item shows its action's keys as the window has them now.
    form->am().caOptions->SetChecked(false);  // the page's Ctrl forms of four keys are off again
    QListWidget* list = help->PageList(QStringLiteral("Commands"));
    for (int i = 0; i < list->count(); ++i) {
        // Clearing the row first makes each setCurrentRow a real change, so row 0, already
        // current, also refreshes the views on the right.
        list->setCurrentRow(-1);
        list->setCurrentRow(i);
        TCustomAbstractAction* a = THelpForm::ItemAction(list->item(i));
        const QString keys = a->shortcut().toString(QKeySequence::NativeText);
        // The name line is the caption, four spaces and the keys in the platform's native text;
        // with no key it ends in the four spaces.
        EXPECT_EQ(help->leName->Layout().Text, THelpForm::Caption(*a) + QStringLiteral("    ") + keys)
            << qPrintable(a->objectName());
        if (a->Switch.isEmpty()) {
            EXPECT_EQ(help->leSwitch->Layout().Text, "Switch:    N/A");
        } else {
            // A switch is shown with a single leading slash; a switch text that already starts
            // with one must not give two.
            EXPECT_TRUE(help->leSwitch->Layout().Text.startsWith(QStringLiteral("Switch:    /") + a->Switch))
                << qPrintable(help->leSwitch->Layout().Text);
            EXPECT_FALSE(help->leSwitch->Layout().Text.contains(QStringLiteral("//")));
        }
        // The explanation is never empty: at least the keys, and where the action is.
        const QString explained = help->leCommentaire->Layout().Text;
        // Keys reads "none" when the action has no shortcut, so the explanation always has this
        // part.
        EXPECT_TRUE(explained.contains(QStringLiteral("Keys: ") + (keys.isEmpty() ? QStringLiteral("none") : keys)))
            << qPrintable(a->objectName()) << ": " << qPrintable(explained);
        if (!a->ScriptName.isEmpty()) {
            EXPECT_TRUE(explained.contains(QStringLiteral("In scripts and macros: ") + a->ScriptName));
        }
    }
    // Checked after the options page is off, when naRiffHeader must still have its key.
    EXPECT_FALSE(action<TNopeAction>("naRiffHeader")->shortcut().isEmpty());

    // A double click runs the item's action as its menu entry would.
    for (int i = 0; i < list->count(); ++i)
        if (THelpForm::ItemAction(list->item(i)) == form->am().caAbout)
            emit list->itemDoubleClicked(list->item(i));
    // The double click switches About on; Options, switched off above, stays off.
    EXPECT_TRUE(form->am().caAbout->Checked());
    EXPECT_FALSE(form->am().caOptions->Checked());

    // Sorted by shortcut, the actions without one come last, in the order of what they do.
    help->SortBy(THelpSortOrder::Shortcut);
    const std::vector<TCustomAbstractAction*> sorted = help->PageActions(QStringLiteral("Commands"));
    bool without = false;
    QString previous;
    for (TCustomAbstractAction* a : sorted) {
        if (a->shortcut().isEmpty()) {
            if (without) {
                // Among actions without a key, each caption sorts at or after the one before it,
                // ignoring letter case.
                EXPECT_LE(previous.compare(THelpForm::Caption(*a), Qt::CaseInsensitive), 0);
            }
            without = true;
            previous = THelpForm::Caption(*a);
        } else {
            // An action with a key after one without fails the ordering: all keyed actions come
            // first.
            EXPECT_FALSE(without) << qPrintable(a->objectName()) << " with a key after those without";
        }
    }
}

// The help window as a user reads it: each item says what its action does, with its keys
// beside it; typing in the search box keeps the items that hold every word typed, found
// in what they do, their keys or their script name.
TEST_F(PageFixture, HelpIsASearchableListOfWhatEachActionDoes)
{
    makeForm();
    THelpForm* help = form->am().HelpForm();
    // Switching caHelp on shows the help window so that typing in its search box works as for a
    // user.
    form->am().caHelp->SetChecked(true);
    QListWidget* list = help->PageList(QStringLiteral("Commands"));
    ASSERT_NE(list, nullptr);
    QStringList captions;
    for (int i = 0; i < list->count(); ++i) {
        const TCustomAbstractAction* a = THelpForm::ItemAction(list->item(i));
        EXPECT_EQ(list->item(i)->text(), THelpForm::Caption(*a));
        captions << list->item(i)->text();
    }
    QStringList sorted = captions;
    // A stable, case-insensitive sort of the captions must leave them unchanged, so the list
    // starts in caption order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QString& x, const QString& y) { return x.compare(y, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(captions, sorted);
    auto* next = action<TNopeAction>("naAvanceScene");
    EXPECT_TRUE(captions.contains(QStringLiteral("Next scene")));

    // Collects the actions of the items the search left visible, in list order.
    const auto shown = [&] {
        std::vector<TCustomAbstractAction*> actions;
        for (int i = 0; i < list->count(); ++i)
            if (!list->item(i)->isHidden())
                actions.push_back(THelpForm::ItemAction(list->item(i)));
        return actions;
    };
    // Letter case does not count, and each typed word must be found in the item.
    QTest::keyClicks(help->SearchBox(), QStringLiteral("next SCENE"));
    const std::vector<TCustomAbstractAction*> found = shown();
    EXPECT_NE(std::find(found.begin(), found.end(), next), found.end());
    // The search must narrow the list, to under a quarter of all items.
    EXPECT_LT(found.size(), std::size_t(list->count()) / 4);
    // The views on the right show a match.
    EXPECT_FALSE(list->currentItem()->isHidden());
    // The current item stays on a visible match, and the name line shows that item.
    EXPECT_TRUE(help->leName->Layout().Text.startsWith(THelpForm::Caption(*THelpForm::ItemAction(list->currentItem()))));

    // A key finds its action; a script name too.
    auto* rename = action<TNopeAction>("ccRenommer");
    ASSERT_FALSE(rename->shortcut().isEmpty());
    // The shortcut text of rename, typed as a search, must keep rename visible.
    help->SearchBox()->setText(THelpForm::ShortcutText(*rename));
    std::vector<TCustomAbstractAction*> byKey = shown();
    EXPECT_NE(std::find(byKey.begin(), byKey.end(), rename), byKey.end());
    help->SearchBox()->setText(QStringLiteral("avscn"));
    // This text must leave the next-scene action alone visible.
    EXPECT_EQ(shown(), std::vector<TCustomAbstractAction*>{next});
    help->SearchBox()->clear();
    // Clearing the box shows every item again.
    EXPECT_EQ(shown().size(), std::size_t(list->count()));

    // The menus an action is in are part of its explanation.
    help->ShowAction(rename);
    // Showing rename's item lists its menus in the explanation, so Rename must appear as a menu.
    EXPECT_TRUE(help->leCommentaire->Layout().Text.contains(QStringLiteral("Menu: Rename")))
        << qPrintable(help->leCommentaire->Layout().Text);
}

}  // namespace
}  // namespace ts::test
