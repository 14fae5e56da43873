// Writes screenshots of the desktop program for a person to look at: the main window in
// each view mode with the files of a folder, the about page, the settings page, the help
// window, the dialogs and tool windows, and a command run with its progress, its abort and
// its report. Run under a real X server with a window manager (scripts/screenshots.sh uses
// xvfb-run and openbox); --dark gives the program the palette of a dark desktop theme, and
// QT_SCALE_FACTOR scales it.
//   app_screenshots [--dark] OUTDIR FOLDER

#include "app/appliman.h"
#include "app/conversiondialogs.h"
#include "app/duallistframe.h"
#include "app/helpform.h"
#include "app/optionsframe.h"
#include "app/riffform.h"
#include "app/runreport.h"
#include "ui/linkedit.h"
#include "app/scriptform.h"
#include "app/inlayeditor.h"
#include "app/intervalleform.h"
#include "app/sceneseditor.h"
#include "app/titleeditor.h"
#include "app/windowplacement.h"
#include "filelist/listfichierman.h"
#include "app/uiform.h"
#include "engine/dmaction.h"
#include "graphs/dmlist.h"
#include "graphs/viewdm.h"
#include "support/darkpalette.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QThread>

#include <cstdio>

namespace {

// Runs the event loop for the whole `ms`, in slices of at most 20 ms with a 10 ms sleep between
// them. Painting, layout, window-manager moves and the preview then get time to finish. There is
// no early exit, so each call costs its full length.
void settle(int ms)
{
    QDeadlineTimer until(ms);
    while (!until.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

// Polls `done` between event-loop slices until it holds or `ms` runs out. The result comes from a
// fresh call of `done`, so a condition that turns true just at the deadline still counts. Most
// callers ignore the result and shoot anyway.
bool waitFor(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer until(ms);
    while (!done() && !until.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return done();
}

// Waits 600 ms, then grabs the screen area under the window's frame geometry from the root window
// (window id 0). The shot therefore includes the window-manager border and anything lying over the
// window. On success the path goes to stdout; on failure a message goes to stderr, and the run
// goes on either way.
void shoot(QWidget* window, const QString& file)
{
    settle(600);
    const QRect frame = window->frameGeometry();
    const QPixmap shot = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    if (!shot.save(file))
        std::fprintf(stderr, "app_screenshots: cannot write %s\n", qPrintable(file));
    else
        std::printf("%s\n", qPrintable(file));
}

// The scenes editor on a real camcorder file (one scene cut in two) and on the demo file
// (cut at its recording breaks, titled with the Studio template), the title editor and the
// interval dialog. The edits are dropped at the end: no scn file is written.
void shootScenesEditor(ts::TUIForm& form, const QString& out)
{
    // Answers No to every question, so the edits are thrown away when the editor closes.
    struct DropChanges : ts::TConfirmer {
        ts::TModalResult Confirm(const QString&, bool, ts::TConfirmKind) override { return ts::mrNo; }
    } drop;
    // `drop` lives only in this function, which is why `Confirmer` is reset to null before the
    // function returns.
    form.Confirmer = &drop;
    auto* editor = form.ScenesEditor();
    auto* toggle = form.ActionAs<ts::TCheckAction>(QStringLiteral("caEditerScenes"));
    // Calls `SetActive` for every record whose name starts with `prefix`, in list order. It then
    // gives the preview 1.5 s to load the file.
    const auto activate = [&](const char* prefix) {
        for (int i = 0; i < form.lfModel().Count(); ++i)
            if (form.lfModel().Record(i)->Name.startsWith(QString::fromLatin1(prefix)))
                form.lfModel().SetActive(i);
        settle(1500);
    };
    // Moves the preview to `frame` and applies the insert-scene action there, so the cut falls on
    // that frame.
    const auto cutAt = [&](int64_t frame) {
        form.VueFrame()->GoTo(frame);
        form.ActionAs<ts::TNopeAction>(QStringLiteral("saInsererScene"))->Apply();
    };

    activate("dv-toolbox");
    toggle->SetChecked(true);
    settle(500);
    // A cut at frame 2 splits the camcorder file's single scene in two.
    cutAt(2);
    shoot(&form, out + QStringLiteral("/scenes-editor-sample.png"));
    toggle->SetChecked(false);

    activate("demo");
    toggle->SetChecked(true);
    settle(500);
    // At 25 frames a second, frames 175 and 350 are the 7 s and 14 s marks.
    cutAt(175);
    cutAt(350);
    // Frame 200 lies between the cuts at 175 and 350. Going there after selecting the scene lets
    // `ChooseThumbnail` take a picture from inside that scene.
    editor->SelectScene(1);
    form.VueFrame()->GoTo(200);
    editor->ChooseThumbnail();
    form.ActionAs<ts::TCheckAction>(QStringLiteral("caEditerTitres"))->SetChecked(true);
    // The Studio template is chosen before the all button is triggered.
    editor->EditerTitresForm()->tbStudio->trigger();
    editor->EditerTitresForm()->tbAll->trigger();
    settle(800);
    shoot(&form, out + QStringLiteral("/scenes-editor.png"));
    // Moved to a fixed place so its own shot does not depend on where it opened.
    editor->EditerTitresForm()->move(40, 40);
    shoot(editor->EditerTitresForm(), out + QStringLiteral("/scenes-title-editor.png"));
    // The title editor is closed first. The scenes editor is then closed while the No confirmer is
    // still set.
    form.ActionAs<ts::TCheckAction>(QStringLiteral("caEditerTitres"))->SetChecked(false);
    toggle->SetChecked(false);
    form.Confirmer = nullptr;

    // The interval dialog is shown without waiting, with 20 typed in, and hidden after its shot.
    ts::TIntervalleForm* interval = editor->IntervalleForm();
    interval->Edit1->setText(QStringLiteral("20"));
    interval->move(40, 40);
    interval->show();
    shoot(interval, out + QStringLiteral("/dialog-interval.png"));
    interval->hide();
}

}  // namespace

// Several files converted at once: the status bar while the run goes, after Abort all, and
// the report of the run.
void shootRun(ts::TUIForm& form, const QString& out)
{
    // Any question during the run gets Yes to all, so no question can block the conversion.
    struct Overwrite : ts::TConfirmer {
        ts::TModalResult Confirm(const QString&, bool, ts::TConfirmKind) override { return ts::mrYesToAll; }
    } overwrite;
    form.Confirmer = &overwrite;
    form.ActionAs<ts::TNopeAction>(QStringLiteral("naSelectionnerTout"))->trigger();
    // The select-all action is triggered a second time only when the first left some listed file
    // unselected.
    if (form.lfModel().SelectedCount() < form.lfModel().Count())
        form.ActionAs<ts::TNopeAction>(QStringLiteral("naSelectionnerTout"))->trigger();
    form.ActionAs<ts::TNopeAction>(QStringLiteral("ccRecompresserDV2"))->trigger();
    // The status text holds "left" once the run has a time-left estimate. After 30 s the progress
    // is shot anyway.
    waitFor([&] { return form.StatusProgress()->text().contains(u"left"); }, 30000);
    shoot(&form, out + QStringLiteral("/run-progress.png"));
    form.ActionAs<ts::TNopeAction>(QStringLiteral("naInterrompreTous"))->trigger();
    // Both the engine and the form must report nothing running before the aborted state is shot.
    waitFor([&] { return !form.ce().Running() && !form.CommandRunning(); }, 30000);
    shoot(&form, out + QStringLiteral("/run-aborted.png"));
    // The report is shot only when it is shown, and it is hidden in either case.
    if (form.RunReport()->isVisible())
        shoot(form.RunReport(), out + QStringLiteral("/run-report.png"));
    form.RunReport()->hide();
    form.Confirmer = nullptr;
}

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // `--dark` is recognised only as the first argument. It is dropped by shifting `argc` and
    // `argv`, so the checks below read the same positions with or without it.
    const bool dark = argc > 1 && QByteArray(argv[1]) == "--dark";
    if (dark) {
        QApplication::setPalette(ts::test::DarkPalette());
        --argc;
        ++argv;
    }
    // Exactly OUTDIR and FOLDER must remain; otherwise the program exits with 2.
    if (argc != 3) {
        std::fprintf(stderr, "usage: app_screenshots [--dark] OUTDIR FOLDER\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    // Preferences and the program file point into a temporary folder, so the run starts from
    // default settings. The folder is removed when `config` goes out of scope.
    QTemporaryDir config;
    ts::TUIFormPlaces places;
    places.Preferences.ExeFolder = config.path() + u'/';
    places.Preferences.UserFolder = config.path() + u'/';
    places.Preferences.ProgramFile = config.path() + QStringLiteral("/tapestamp");

    ts::Tviewdm viewdm;
    ts::TdmAction dm;
    ts::TdmList::Instance();
    // `viewdm` and `dm` are declared before `form`, so they are destroyed after it.
    ts::TUIForm form(viewdm, dm, {}, places);
    // The window is placed at the screen origin so its frame geometry maps straight onto the
    // grabbed screen.
    form.move(0, 0);
    form.show();
    settle(300);
    shoot(&form, out + QStringLiteral("/1-empty.png"));

    // Setting the value of the open-folder action lists the folder's files.
    form.ficman().waOpenFolder->SetValue(QString::fromLocal8Bit(argv[2]));
    // Waits up to 20 s for at least one record and for the opening to finish. Without a listed
    // file none of the later shots make sense, so the program exits with 1.
    if (!waitFor([&] { return form.lfModel().Count() > 0 && !form.lfModel().IsOpening(); }, 20000)) {
        std::fprintf(stderr, "app_screenshots: no file listed from %s\n", argv[2]);
        return 1;
    }
    // A PAL file in the middle of its picture.
    for (int i = 0; i < form.lfModel().Count(); ++i)
        if (form.lfModel().Record(i)->Name.startsWith(u"demo"))
            form.lfModel().SetActive(i);
    // The second-forward step is applied only after the preview has shown a picture, or after 10
    // s.
    waitFor([&] { return form.VueFrame()->Source()->PicturesShown() > 0; }, 10000);
    form.ActionAs<ts::TNopeAction>(QStringLiteral("naAvanceSeconde"))->Apply();
    shoot(&form, out + QStringLiteral("/0-normal.png"));

    // The list is moved to the right for one shot and put back on the left.
    form.ActionAs<ts::TCheckAction>(QStringLiteral("caListeGauche"))->SetChecked(false);
    shoot(&form, out + QStringLiteral("/0-normal-list-right.png"));
    form.ActionAs<ts::TCheckAction>(QStringLiteral("caListeGauche"))->SetChecked(true);

    // A 16:9 file.
    for (int i = 0; i < form.lfModel().Count(); ++i)
        if (form.lfModel().Record(i)->Name.startsWith(u"exiftool"))
            form.lfModel().SetActive(i);
    // Gives the newly active file 1.5 s to load into the preview.
    settle(1500);
    shoot(&form, out + QStringLiteral("/0-normal-16x9.png"));

    form.ActionAs<ts::TCheckAction>(QStringLiteral("caVideoSeule"))->SetChecked(true);
    shoot(&form, out + QStringLiteral("/2-video-only.png"));
    form.ActionAs<ts::TCheckAction>(QStringLiteral("caVideoSeule"))->SetChecked(false);

    form.ActionAs<ts::TCheckAction>(QStringLiteral("caVueReduite"))->SetChecked(true);
    shoot(&form, out + QStringLiteral("/3-reduced.png"));
    form.ActionAs<ts::TCheckAction>(QStringLiteral("caVueReduite"))->SetChecked(false);
    // Later shots of the main window are taken at this size, after `FitToScreen` has been applied
    // to it.
    form.resize(962, 751);
    ts::FitToScreen(&form);

    form.am().caAbout->SetChecked(true);
    shoot(&form, out + QStringLiteral("/about.png"));
    form.am().caOptions->SetChecked(true);
    shoot(&form, out + QStringLiteral("/settings.png"));
    form.am().caOptions->SetChecked(false);

    form.am().caHelp->SetChecked(true);
    shoot(form.am().HelpForm(), out + QStringLiteral("/help.png"));
    // Where the help opens, over the main window.
    {
        // Without a rectangle, `grabWindow(0)` grabs the whole screen, which shows the help
        // window's place over the main window.
        const QPixmap shot = form.screen()->grabWindow(0);
        shot.save(out + QStringLiteral("/help-placement.png"));
        std::printf("%s\n", qPrintable(out + QStringLiteral("/help-placement.png")));
    }
    form.am().HelpForm()->SearchBox()->setText(QStringLiteral("scene"));
    shoot(form.am().HelpForm(), out + QStringLiteral("/help-search.png"));
    // The search is cleared so later help shots show the unfiltered page.
    form.am().HelpForm()->SearchBox()->clear();
    form.am().caHelp->SetChecked(false);

    // The conversion dialogs, shown without waiting for an answer.
    const auto dialog = [&](QDialog* d, const QString& name) {
        d->move(40, 40);
        d->show();
        shoot(d, out + u'/' + name);
        d->hide();
    };
    form.DecalageForm()->Base = 40000.5;
    form.DecalageForm()->Target = 40000.5 + 1.5 / 24;
    form.DecalageForm()->SetAdvanced(false);
    // `Fill` is called after the fields and the mode are set, and again after each mode change, so
    // the dialog shows the current values.
    form.DecalageForm()->Fill();
    dialog(form.DecalageForm(), QStringLiteral("dialog-time-difference.png"));
    form.DecalageForm()->SetAdvanced(true);
    form.DecalageForm()->Fill();
    dialog(form.DecalageForm(), QStringLiteral("dialog-time-difference-advanced.png"));
    // Left in the simple mode for any later use.
    form.DecalageForm()->SetAdvanced(false);
    form.IntroduireForm()->Start = 40000.5;
    form.IntroduireForm()->Fill();
    dialog(form.IntroduireForm(), QStringLiteral("dialog-overwrite-datecode.png"));
    form.CodecForm()->Preselect(QStringLiteral("dvsd"));
    dialog(form.CodecForm(), QStringLiteral("dialog-codec.png"));
    form.FrequenceForm()->Preselect(25);
    dialog(form.FrequenceForm(), QStringLiteral("dialog-frame-rate.png"));

    form.ActionAs<ts::TCheckAction>(QStringLiteral("caFullscreen"))->SetChecked(true);
    // The full-screen window covers the screen, so after half a second the whole screen is
    // grabbed.
    settle(500);
    {
        const QPixmap shot = form.screen()->grabWindow(0);
        shot.save(out + QStringLiteral("/fullscreen.png"));
        std::printf("%s\n", qPrintable(out + QStringLiteral("/fullscreen.png")));
    }
    form.ActionAs<ts::TCheckAction>(QStringLiteral("caFullscreen"))->SetChecked(false);

    // The settings page, tab by tab, with the column chooser while editing; the help window
    // on the file-list manager's page; the RIFF viewer on the demo file.
    {
        // Found by object name. When it is not found, the tab loop and the column-chooser shot are
        // both skipped.
        auto* page = form.findChild<ts::TOptionsFrame*>(QStringLiteral("OptionsFrame"));
        form.am().caOptions->SetChecked(true);
        for (int i = 0; page && i < page->pagecontrol1->count(); ++i) {
            page->pagecontrol1->setCurrentIndex(i);
            // The name comes from the tab index and the lower-cased tab text; for example, index 2
            // on a tab called Display gives settings-2-display.png.
            shoot(&form, out + QStringLiteral("/settings-%1-%2.png").arg(i).arg(page->pagecontrol1->tabText(i).toLower()));
        }
        if (page) {
            page->pagecontrol1->setCurrentIndex(ts::TOptionsFrame::ExportTab);
            // Edit opens the column chooser, and row 1 of the chosen columns is selected for the
            // shot. Cancel then closes the chooser without changing the columns.
            page->DualListFrame->btnEdit->click();
            page->DualListFrame->DstList->setCurrentRow(1);
            shoot(&form, out + QStringLiteral("/settings-5-export-editing.png"));
            page->DualListFrame->btnCancel->click();
        }
        form.am().caOptions->SetChecked(false);

        form.am().caHelp->SetChecked(true);
        // Page 1 is shot, then page 0 is restored. The shortcut order is shot, then the
        // alphabetical order is restored, so the help opens as before.
        form.am().HelpForm()->pc()->setCurrentIndex(1);
        shoot(form.am().HelpForm(), out + QStringLiteral("/help-files.png"));
        form.am().HelpForm()->pc()->setCurrentIndex(0);
        form.am().HelpForm()->SortBy(ts::THelpSortOrder::Shortcut);
        shoot(form.am().HelpForm(), out + QStringLiteral("/help-by-shortcut.png"));
        form.am().HelpForm()->SortBy(ts::THelpSortOrder::Alphabetical);
        form.am().caHelp->SetChecked(false);

        for (int i = 0; i < form.lfModel().Count(); ++i)
            if (form.lfModel().Record(i)->Name.startsWith(u"demo"))
                form.lfModel().SetActive(i);
        settle(500);
        if (auto* riff = form.findChild<ts::TRiffForm*>(QStringLiteral("RiffForm"))) {
            form.ActionAs<ts::TNopeAction>(QStringLiteral("naRiffHeader"))->trigger();
            // The header reading may take time, so the viewer is shot only when it is no longer
            // busy, or after 20 s.
            waitFor([&] { return !riff->Busy(); }, 20000);
            shoot(riff, out + QStringLiteral("/riff-viewer.png"));
            {
                const QPixmap shot = form.screen()->grabWindow(0);
                shot.save(out + QStringLiteral("/riff-placement.png"));
                std::printf("%s\n", qPrintable(out + QStringLiteral("/riff-placement.png")));
            }
            // Scrolled to its last line for the second shot.
            riff->mm->verticalScrollBar()->setValue(riff->mm->verticalScrollBar()->maximum());
            shoot(riff, out + QStringLiteral("/riff-viewer-end.png"));
            riff->close();
        }
    }

    // The script window with a script that does not compile, its error in the pane and the
    // cursor at its place; then the same window recording a macro.
    if (auto* scripts = form.findChild<ts::TScriptForm*>(QStringLiteral("ScriptForm"))) {
        // Checking this action shows the script window.
        static_cast<ts::TCheckAction*>(form.am().FindByInternalId(QStringLiteral("caScript")))->SetChecked(true);
        scripts->move(0, 0);
        scripts->resize(760, 560);
        scripts->Editor->setPlainText(QStringLiteral(
            "// Lists the AVI files of a folder and opens them\n"
            "var f: widestring;\n    n: Integer;\n"
            "begin\n"
            "  n := 0;\n"
            "  f := findfirst('/home/me/Videos', '*.avi');\n"
            "  while f <> '' do begin\n"
            "    n := n + 1;\n"
            "    f := findnext\n"
            "  end;\n"
            "  findclose;\n"
            "  showmessage(IntToStr(n) + ' files') { a comment }\n"
            "  OpenFolder('/home/me/Videos');\n"
            "end."));
        // Executing the text tries to compile it, and the failure fills the error pane and places
        // the cursor.
        scripts->naExecuteMacro->trigger();
        shoot(scripts, out + QStringLiteral("/script-compile-error.png"));
        scripts->naStartMacro->trigger();
        // Mute is turned on and off while recording, so the recording shows actions taken in the
        // main window.
        form.ActionAs<ts::TCheckAction>(QStringLiteral("caMute"))->SetChecked(true);
        form.ActionAs<ts::TCheckAction>(QStringLiteral("caMute"))->SetChecked(false);
        shoot(scripts, out + QStringLiteral("/script-recording.png"));
        scripts->naStopMacro->trigger();
        scripts->hide();
    }
    // The inlay editor over a real camcorder file: the datecode, then a personal template
    // with an outline, centred as a subtitle.
    for (int i = 0; i < form.lfModel().Count(); ++i)
        if (form.lfModel().Record(i)->Name.startsWith(u"dv-toolbox"))
            form.lfModel().SetActive(i);
    settle(1500);
    // The editor is opened through its action and then found by type; without it the inlay shots
    // are skipped.
    form.ActionAs<ts::TCheckAction>(QStringLiteral("caEditerIncrust"))->SetChecked(true);
    if (auto* editor = form.findChild<ts::TEditIncrustForm*>()) {
        // The main window is shot with the editor out of its way.
        const QPoint beside(form.screen()->geometry().right() + 10, 0);
        editor->move(40, 40);
        shoot(editor, out + QStringLiteral("/inlay-editor.png"));
        editor->move(beside);
        shoot(&form, out + QStringLiteral("/inlay-editor-main.png"));
        // The template, kind, border, alignment and height are set through the named actions and
        // the editor's own method, not through its widgets.
        form.ActionAs<ts::TWidestringAction>(QStringLiteral("waperso2"))->SetValue(QStringLiteral("%D - %T"));
        form.ActionAs<ts::TWidestringAction>(QStringLiteral("waPerso1"))->SetValue(QStringLiteral("%F"));
        form.ActionAs<ts::TIntegerAction>(QStringLiteral("iaWhatIncrust"))->SetValue(2);
        form.ActionAs<ts::TIntegerAction>(QStringLiteral("iaBorderSize"))->SetValue(2);
        editor->SetAlignment(3);
        form.ActionAs<ts::TIntegerAction>(QStringLiteral("iaIncrustY"))->SetValue(950);
        shoot(&form, out + QStringLiteral("/inlay-editor-personal.png"));
        // Brought back onto the screen for its own shot.
        editor->move(40, 40);
        shoot(editor, out + QStringLiteral("/inlay-editor-personal-window.png"));
    }
    // The inlay editor is closed before the scenes editor opens.
    form.ActionAs<ts::TCheckAction>(QStringLiteral("caEditerIncrust"))->SetChecked(false);
    shootScenesEditor(form, out);
    shootRun(form, out);
    // The preview is closed while the form still exists, before the locals are destroyed in
    // reverse order.
    viewdm.ClosePreview();
    return 0;
}
