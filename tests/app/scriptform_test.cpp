// GUI tests of the script window, offscreen: a script opened, compiled with an error shown
// at its place, fixed, run and saved; a running script stopped from the window while the
// window stays live; macro recording; scripts that drive the main window's actions; and
// files copied in a file manager pasted into the main window's list.

#include "apptesting.h"
#include "app/appliman.h"
#include "app/scriptform.h"
#include "app/uiform.h"
#include "engine/dmaction.h"
#include "filelist/listfichierman.h"
#include "graphs/dmlist.h"
#include "graphs/viewdm.h"
#include "script/vtscript.h"
#include "support/avibuilder.h"
#include "support/dvframebuilder.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include <unistd.h>

namespace ts::test {
namespace {

// Drives the script window offscreen and checks its editor, status labels, output pane and the
// files it writes. ScriptWindowTest builds a lone TScriptForm whose file dialogs answer from
// queues and whose messages and errors collect into lists. MainScriptTest builds the main window
// with its settings kept in a temporary folder, finds the script window among its children by
// object name, and runs scripts against the program's actions and clipboard. When a file cannot be
// opened, readText returns a marker text rather than an empty string, so a comparison with
// expected contents fails visibly.
QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<unreadable>");
}

// A failed open records a fatal failure and returns from this helper only; the calling test goes
// on.
void writeText(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The file dialogs' answers, given in advance.
class ScriptedDialogs : public TFileDialogs {
public:
    // Consumed front first by each of the four file-returning overrides, one entry per call; once
    // empty, they get an empty string.
    std::deque<QString> files;
    // Answers for AskYesNo in order; once empty, every further question gets false.
    std::deque<bool> answers;
    // Always a one-element list, so an exhausted queue gives a list holding one empty string, not
    // an empty list.
    QStringList OpenFiles(const QString&, const QString&, const QString&) override { return {take()}; }
    QString OpenFile(const QString&, const QString&, const QString&, const QString&) override { return take(); }
    QString ChooseFolder(const QString&, const QString&) override { return take(); }
    QString SaveFile(const QString&, const QString&, const QString&, const QString&) override { return take(); }
    bool AskYesNo(const QString&) override
    {
        if (answers.empty())
            return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }

private:
    QString take()
    {
        if (files.empty())
            return {};
        QString f = files.front();
        files.pop_front();
        return f;
    }
};

// The output pane, where compile and run results go, as opposed to Editor, which holds the script.
QString memoText(const TScriptForm& w)
{
    return w.Memo->toPlainText();
}

// Declared after dialogs, window is destroyed before them, so the pointer it holds to dialogs
// never outlives them.
class ScriptWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        window = std::make_unique<TScriptForm>();
        // Set before show so that nothing the window does on showing reaches a real dialog.
        window->ficman_script->Dialogs = &dialogs;
        window->ShowMessage = [this](const QString& text) { shown << text; };
        window->ShowError = [this](const QString& text) { errors << text; };
        window->show();
    }

    // Types `text` in place of the editor's line `line` (1-based), as the user would.
    void replaceLine(int line, const QString& text)
    {
        // Blocks are 0-based; editing through a cursor changes the live document, which is what
        // clears the error mark and sets Modified in the test below.
        QTextCursor c(window->Editor->document()->findBlockByNumber(line - 1));
        c.select(QTextCursor::LineUnderCursor);
        c.insertText(text);
    }

    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    std::unique_ptr<TScriptForm> window;
    QStringList shown, errors;
};

TEST_F(ScriptWindowTest, ANewScriptCompilesAndRuns)
{
    // The new script's template; the editor text has no trailing newline.
    EXPECT_EQ(window->Editor->toPlainText(),
              "//Write a script between begin and end.\n//Don't forget to finish each command by ;\nbegin\n\nend.");
    EXPECT_EQ(window->StatusFile->text(), "script.txt");
    EXPECT_EQ(window->StatusState->text(), "New");
    window->naExecuteMacro->trigger();
    // Even the empty template compiles and runs, and running does not mark the script modified.
    EXPECT_EQ(memoText(*window), "*** Compilation succeeded ***\n*** Successfully Executed ***");
    EXPECT_FALSE(window->ficman_script->Modified());
}

// Open a script with an error: the pane names it with its line and column and the cursor
// goes there; fixed, it runs with its output; saved, the file is replaced through a new
// file renamed over it (a hard link to the old file keeps the old text).
TEST_F(ScriptWindowTest, OpenCompileWithAnErrorFixRunAndSave)
{
    const QString path = dir.filePath("count.txt");
    writeText(path, "var i: Integer;\nbegin\n  for i := 1 to 3 do\n    showmesage(IntToStr(i));\nend.\n");
    window->ficman_script->waOpenFile->SetValue(path);
    // The file's final newline does not appear in the editor, yet it is written back on save (see
    // the check after the save).
    EXPECT_EQ(window->Editor->toPlainText(),
              "var i: Integer;\nbegin\n  for i := 1 to 3 do\n    showmesage(IntToStr(i));\nend.");
    EXPECT_EQ(window->StatusFile->text(), "count.txt");
    EXPECT_EQ(window->StatusState->text(), "Open");

    window->naExecuteMacro->trigger();
    const QStringList failed = memoText(*window).split(u'\n');
    ASSERT_EQ(failed.size(), 3) << memoText(*window).toStdString();
    // Positions are 1-based line:column; the cursor checks below add 1 to Qt's 0-based block and
    // column.
    EXPECT_TRUE(failed[0].startsWith("[Error] (4:5): ")) << failed[0].toStdString();
    EXPECT_TRUE(failed[0].contains("showmesage")) << failed[0].toStdString();
    EXPECT_EQ(failed[1], "### Compilation Failed");
    EXPECT_EQ(failed[2], "### Compilation not Ready");
    const QTextCursor at = window->Editor->textCursor();
    EXPECT_EQ(at.blockNumber() + 1, 4);
    EXPECT_EQ(at.positionInBlock() + 1, 5);
    EXPECT_EQ(window->StatusPosition->text(), "Line 4, Col 5");
    ASSERT_EQ(window->Editor->extraSelections().size(), 1);  // the line is marked
    EXPECT_EQ(window->Editor->extraSelections()[0].cursor.blockNumber() + 1, 4);
    EXPECT_TRUE(shown.isEmpty());

    // Editing the marked line removes the mark and sets Modified.
    replaceLine(4, "    showmessage('n=' + IntToStr(i));");
    EXPECT_TRUE(window->Editor->extraSelections().isEmpty());
    EXPECT_TRUE(window->ficman_script->Modified());
    EXPECT_EQ(window->StatusState->text(), "Modified");
    window->naExecuteMacro->trigger();
    EXPECT_EQ(memoText(*window), "*** Compilation succeeded ***\n*** Successfully Executed ***");
    // Each showmessage reaches the ShowMessage hook, in loop order.
    EXPECT_EQ(shown, QStringList({"n=1", "n=2", "n=3"}));

    // A run-time error: its place too.
    replaceLine(4, "    showmessage(IntToStr(10 div (i - 2)));");
    window->naExecuteMacro->trigger();
    // At i = 2 the divisor i - 2 is 0; "div" starts at column 29 (4 spaces, "showmessage(" to 16,
    // "IntToStr(" to 25, "10 " to 28).
    EXPECT_TRUE(memoText(*window).endsWith("### Error while executing: [Runtime Error] (4:29): Division by zero"))
        << memoText(*window).toStdString();
    EXPECT_EQ(window->StatusPosition->text(), "Line 4, Col 29");

    const QString link = dir.filePath("old-link.txt");
    // A hard link is a second name for the same file data: had the save rewritten the file in
    // place, the link would show the new text too.
    ASSERT_EQ(::link(qPrintable(path), qPrintable(link)), 0);
    window->ficman_script->naSaveFile->trigger();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(readText(path), "var i: Integer;\nbegin\n  for i := 1 to 3 do\n    showmessage(IntToStr(10 div (i - 2)));\nend.\n");
    EXPECT_EQ(readText(link), "var i: Integer;\nbegin\n  for i := 1 to 3 do\n    showmesage(IntToStr(i));\nend.\n");
    EXPECT_FALSE(window->ficman_script->Modified());
    EXPECT_EQ(window->StatusState->text(), "Saved");
    // Hidden is included so that a leftover temporary dot-file beside the script would appear
    // here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"count.txt", "old-link.txt"}));

    // Saving where no file can be written: reported, the changes stay marked, no file left.
    replaceLine(1, "var i: Integer; // changed");
    // The folder does not exist; the save must fail without creating it.
    dialogs.files = {dir.filePath("missing/folder/count.txt")};
    window->ficman_script->waSaveFileAs->trigger();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Cannot save the script " + dir.filePath("missing/folder/count.txt")));
    EXPECT_TRUE(window->ficman_script->Modified());
    // A failed Save As keeps the old file name.
    EXPECT_EQ(window->ficman_script->FileName(), path);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing")));
}

// An endless loop and a long sleep are stopped from the window's Break button, which the
// running script lets through; Execute is off while it runs.
TEST_F(ScriptWindowTest, BreakStopsARunningScriptAndTheWindowStaysLive)
{
    // A busy loop, then a sleep of 600000 ms; both must end well before either would on its own.
    for (const char* source : {"var i: Integer;\nbegin\n  i := 0;\n  while True do\n    i := i + 1;\nend.",
                               "begin\n  sleep(600000);\n  showmessage('late');\nend."}) {
        window->Editor->setPlainText(QString::fromUtf8(source));
        bool executeOff = false, breakOn = false, clicked = false;
        // Fires while trigger() is still running the script, so it shows the window processing
        // events during a run; it checks the buttons and state, then presses Break.
        QTimer::singleShot(150, window.get(), [&] {
            executeOff = !window->ExecuteBtn->isEnabled();
            breakOn = window->BreakBtn->isEnabled();
            EXPECT_EQ(window->StatusState->text(), "Running");
            clicked = true;
            window->BreakBtn->click();
        });
        QElapsedTimer took;
        took.start();
        window->naExecuteMacro->trigger();
        EXPECT_TRUE(clicked);
        // Far under the sleep's length, so the sleep itself was interrupted.
        EXPECT_LT(took.elapsed(), 5000);
        EXPECT_TRUE(executeOff);
        EXPECT_TRUE(breakOn);
        EXPECT_TRUE(memoText(*window).endsWith("Script stopped")) << memoText(*window).toStdString();
        EXPECT_TRUE(window->ExecuteBtn->isEnabled());
        EXPECT_FALSE(window->BreakBtn->isEnabled());
        EXPECT_TRUE(shown.isEmpty());
    }
    // Closing the window stops its script as well.
    window->Editor->setPlainText("begin\n  while True do ;\nend.");
    // Closing the window during the run must stop the script like Break.
    QTimer::singleShot(100, window.get(), [&] { window->close(); });
    window->naExecuteMacro->trigger();
    EXPECT_TRUE(memoText(*window).endsWith("Script stopped")) << memoText(*window).toStdString();
}

// Ctrl+V in the editor pastes text; elsewhere in the window it opens a copied script file.
TEST_F(ScriptWindowTest, CtrlVPastesTextInTheEditorAndAFileElsewhere)
{
    const QString path = dir.filePath("copied.txt");
    writeText(path, "begin\n  showmessage('copied');\nend.\n");
    window->activateWindow();
    window->Editor->setFocus();
    QGuiApplication::clipboard()->setText(QStringLiteral("// pasted"));
    // With the editor focused, Ctrl+V inserts clipboard text and leaves the document New.
    QTest::keyClick(window->Editor, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(window->Editor->toPlainText().contains("// pasted")) << window->Editor->toPlainText().toStdString();
    EXPECT_EQ(window->ficman_script->DocumentState(), TFichierMan::New);

    // setMimeData below hands this object to the clipboard, which owns it from then on.
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(path)});
    QGuiApplication::clipboard()->setMimeData(data);
    // Clears the flag the text paste set, so the file paste meets an unmodified document.
    window->ficman_script->SetModified(false);
    window->ficman_script->naPasteFile->trigger();
    EXPECT_EQ(window->ficman_script->FileName(), path);
    EXPECT_EQ(window->Editor->toPlainText(), "begin\n  showmessage('copied');\nend.");
}

// Recording: the editor turns white and gets the header, each value change of an action
// its line, and Stop the "end." that makes it a script again.
TEST_F(ScriptWindowTest, AMacroRecordsActionChangesBetweenStartAndStop)
{
    TVTActionList list;
    auto* folder = new TWidestringAction(QStringLiteral("waFolder"), &list);
    // The name the recorder writes for this action's value change.
    folder->ScriptName = QStringLiteral("OpenFolder");
    window->naStartMacro->trigger();
    // Recording changes the editor's background to white; Stop restores the normal colour.
    EXPECT_EQ(window->Editor->palette().color(QPalette::Base), QColor(Qt::white));
    folder->SetValue(QStringLiteral("/videos"));
    window->naStopMacro->trigger();
    const QStringList lines = window->Editor->toPlainText().split(u'\n');
    ASSERT_EQ(lines.size(), 5) << window->Editor->toPlainText().toStdString();
    EXPECT_TRUE(lines[0].startsWith("//Macro saved on "));
    EXPECT_EQ(lines.mid(1), QStringList({"", "begin", "    OpenFolder('/videos');", "end."}));
    EXPECT_EQ(window->Editor->palette().color(QPalette::Base), TScriptForm::NormalColour());
    // Stop detaches the recorder, so the later SetValue adds no line.
    EXPECT_EQ(MacroRecorder().Target, nullptr);
    folder->SetValue(QStringLiteral("/later"));
    EXPECT_EQ(window->Editor->toPlainText().split(u'\n').size(), 5);
}

// --- With the main window -----------------------------------------------------------------------

class MainScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        TdmList::Instance();
        keepSettingsIn(places, config.path());
        form = std::make_unique<TUIForm>(viewdm, dm, QStringList(), places);
        form->ShowError = [this](const QString& text) { errors << text; };
        form->show();
        QCoreApplication::processEvents();
        // Found by object name; the form owns this window, so the fixture keeps a plain pointer.
        window = form->findChild<TScriptForm*>(QStringLiteral("ScriptForm"));
        ASSERT_NE(window, nullptr);
        window->ShowMessage = [this](const QString& text) { shown << text; };
    }
    void TearDown() override
    {
        // Waits for the command engine before the form is destroyed.
        form->ce().WaitForEnd();
        form.reset();
    }

    // A 10-frame PAL type 2 file; EXPECT rather than ASSERT so the path is returned even when
    // writing fails.
    QString recording(const QString& name)
    {
        const QString path = files.filePath(name);
        DvStreamBuilder stream(DvPal);
        stream.recording(DvDateTime{2005, 6, 7, 8, 9, 10}, 10);
        QString error;
        EXPECT_TRUE(writeDvAvi(path, DvAviType::Type2, stream, {}, &error)) << qPrintable(error);
        return path;
    }

    QTemporaryDir config, files;
    TUIFormPlaces places;
    Tviewdm viewdm;
    TdmAction dm;
    std::unique_ptr<TUIForm> form;
    TScriptForm* window = nullptr;
    QStringList errors, shown;
};

TEST_F(MainScriptTest, CaScriptShowsAndHidesTheWindowAndClosingItUnchecksIt)
{
    // dynamic_cast gives null if the action exists but is not a check action, which the next line
    // catches.
    TCheckAction* caScript = dynamic_cast<TCheckAction*>(form->am().FindByInternalId("caScript"));
    ASSERT_NE(caScript, nullptr);
    EXPECT_EQ(caScript->shortcut(), QKeySequence(Qt::Key_F12));
    EXPECT_FALSE(window->isVisible());
    caScript->SetChecked(true);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->windowTitle().startsWith("Scripts for Tapestamp ")) << window->windowTitle().toStdString();
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(caScript->Checked());
    caScript->SetChecked(true);
    // This button hides the window and unchecks caScript, as closing does.
    window->ScriptPageBtn->trigger();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(caScript->Checked());
}

// The program's actions are declared: a script opens a folder, waits for the search and
// reads what was found; the actions that start other programs are not declared.
TEST_F(MainScriptTest, ScriptsDriveTheProgramsActionsAndWaitForTheirWork)
{
    recording("a.avi");
    recording("b.avi");
    window->naExecuteMacro->trigger();
    EXPECT_EQ(memoText(*window), "*** Compilation succeeded ***\n*** Successfully Executed ***");

    // Vider empties the list; ParamStr(1) is the folder given in Params next, index 0 being
    // "script".
    window->Editor->setPlainText("begin\n  Vider;\n  OpenFolder(ParamStr(1));\n  showmessage('listed');\n  SelectAll;\nend.");
    window->VTScript().Interpreter().Params = {"script", files.path()};
    window->naExecuteMacro->trigger();
    EXPECT_TRUE(memoText(*window).endsWith("*** Successfully Executed ***")) << memoText(*window).toStdString();
    EXPECT_EQ(shown, QStringList{"listed"});
    // Checked right after the run returns with no waiting, so OpenFolder must itself wait for the
    // search to finish.
    EXPECT_EQ(form->lfModel().Count(), 2);

    // Actions that start other programs are not declared, so naming one fails compilation.
    for (const char* starter : {"openf3", "framesnap", "defaultplayer", "ParentFolder"}) {
        window->Editor->setPlainText(QStringLiteral("begin\n  %1;\nend.").arg(QLatin1StringView(starter)));
        window->naExecuteMacro->trigger();
        EXPECT_TRUE(memoText(*window).contains("### Compilation Failed")) << starter;
    }
}

// Files copied in a file manager, in each of the clipboard forms file managers use, are
// listed by Paste.
TEST_F(MainScriptTest, PastedFilesFromAFileManagerAreListed)
{
    // The space in "b b.avi" makes the encoded URI carry an escape, which each clipboard form must
    // decode.
    const QString a = recording("a.avi"), b = recording("b b.avi");
    const QByteArray uris = QUrl::fromLocalFile(a).toEncoded() + "\n" + QUrl::fromLocalFile(b).toEncoded();
    struct Form {
        const char* name;
        std::function<QMimeData*()> make;
    };
    // The same two files in each form: a URL list, the gnome-copied-files format and the nautilus
    // header in plain text.
    const Form forms[] = {
        {"text/uri-list",
         [&] {
             auto* m = new QMimeData;
             m->setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
             return m;
         }},
        {"x-special/gnome-copied-files",
         [&] {
             auto* m = new QMimeData;
             m->setData("x-special/gnome-copied-files", "copy\n" + uris);
             return m;
         }},
        {"nautilus text",
         [&] {
             auto* m = new QMimeData;
             m->setText(QString::fromUtf8("x-special/nautilus-clipboard\ncopy\n" + uris + "\n"));
             return m;
         }},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        // Empties the list so each form is checked on its own.
        form->ficman().naVider->Apply();
        QGuiApplication::clipboard()->setMimeData(f.make());
        form->ficman().naPasteFiles->trigger();
        ASSERT_TRUE(waitFor([&] { return !form->lfModel().IsOpening() && form->lfModel().Count() == 2; }));
        QStringList listed;
        for (int i = 0; i < form->lfModel().Count(); ++i)
            listed << form->lfModel().Record(i)->FileName;
        // Sorted, so the order in which the files are listed is not part of the check.
        listed.sort();
        EXPECT_EQ(listed, QStringList({a, b}));
    }
    // Plain text that is no list of files pastes nothing.
    form->ficman().naVider->Apply();
    // Plain text without the nautilus header line is not read as a file list.
    QGuiApplication::clipboard()->setText(QStringLiteral("copy\n") + a);
    form->ficman().naPasteFiles->trigger();
    // The wait's result is not checked; only the count that follows is.
    waitFor([&] { return !form->lfModel().IsOpening(); });
    EXPECT_EQ(form->lfModel().Count(), 0);
}

}  // namespace
}  // namespace ts::test
