#pragma once
// The script window `TScriptForm`: an editor of scripts with line numbers and Pascal
// colours, the message pane under it, Execute (F5) and Break (Shift+F5), macro recording
// (Start F3, Stop F4) and the file commands of its document manager `ficman_script` (new,
// open, paste, save, save as, recent files). Nothing of the window is kept between runs.
//
// Scripts run on the main thread: the actions and commands they call drive the main
// window and its models, which live there. So that the window stays live, a run lets the
// pending events through between two statements about every 20 ms, and waits with the
// event loop running while `sleep` waits and while a command or a search that the script
// started is at work. Break ends the script before its next statement and aborts that
// work. While a script runs it cannot be compiled or run again.

#include "actions/uscriptaction.h"
#include "filelist/fichierman.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QToolBar;

namespace ts {

class TFileDialogs;
class TUIForm;
class TVTScript;

class TScriptForm : public QMainWindow {
public:
    explicit TScriptForm(QWidget* parent = nullptr);
    ~TScriptForm() override;

    // The engine of the window's scripts: its own until SetScript gives another (not
    // while a script runs).
    TVTScript& VTScript() { return *script_; }
    void SetScript(TVTScript* script);

    void ShowScripts();
    void HideScripts();
    // The file manager's new-file step: the five lines of a new script.
    void NewScript();

    // naExecuteMacro: compiles the editor's text and runs it; the messages in the pane, the
    // cursor at the place of the first error.
    void Execute();
    bool Running() const { return running_; }
    // Break: the running script ends before its next statement.
    void StopScript();
    // Runs a procedure of the program for a script, then waits for the work it started.
    void RunProgramCall(const std::function<void()>& call);

    // The colour of the editor: NormalColour, or white while a macro is recorded.
    void SetEditorColour(const QColor& colour);
    static QColor NormalColour();

    // showmessage; a message box by default.
    std::function<void(const QString& text)> ShowMessage;
    // File errors of open and save; an error box by default.
    std::function<void(const QString& text)> ShowError;
    // The work of the program's actions: true while a command or a search runs; a call
    // from a script waits until it is false, and a stop meanwhile runs AbortWork.
    std::function<bool()> Busy;
    std::function<void()> AbortWork;
    // The page button and closing the window (the main window unchecks caScript).
    std::function<void()> OnClosePage;

    // --- Controls and components ---------------------------------------------------------
    QToolBar* ScriptBar = nullptr;
    QPlainTextEdit* Editor = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QWidget* Panel = nullptr;
    QPushButton* ExecuteBtn = nullptr;
    QPushButton* BreakBtn = nullptr;
    QPushButton* StartMacroBtn = nullptr;
    QPushButton* StopMacroBtn = nullptr;
    QLabel* StatusFile = nullptr;      // the file name
    QLabel* StatusState = nullptr;     // New, Open, Modified, Saved, Running
    QLabel* StatusPosition = nullptr;  // the cursor's line and column
    QAction* ScriptPageBtn = nullptr;
    QMenu* ScriptsMenu = nullptr;

    TVTActionList al_script;
    TNopeAction* naExecuteMacro;
    TNopeAction* naStartMacro;
    TNopeAction* naStopMacro;
    TNopeAction* naBreakScript;
    TFichierMan* ficman_script;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createWidgets();
    void createActions();
    void setupConnections();
    void setStatus(const QString& state);
    void updateRunState();
    void appendMessages(const QStringList& lines);
    // Puts the cursor at the "(line:col)" of an error message; false without one.
    bool gotoMessagePlace(const QString& message);
    void startMacro();
    void stopMacro();
    void showRecordedLines();
    bool openFile(const QString& path);
    bool saveFile(const QString& path);
    void waitWhile(const std::function<bool()>& busy);

    std::unique_ptr<TVTScript> ownScript_;
    TVTScript* script_;
    std::unique_ptr<TFileDialogs> dialogs_;
    bool running_ = false;
    bool loading_ = false;
    // The lines of the recording (the recorder appends to them) and how many of them the
    // editor shows.
    QStringList recording_;
    qsizetype recordingShown_ = 0;
    bool recordingOn_ = false;
    QTimer* recordingTimer_ = nullptr;
};

// The main window's script window: creates it with the action caScript (F12) of the
// application manager, which shows and hides it, and declares the program's actions to its
// scripts (but those that start other programs).
TScriptForm* InstallScriptWindow(TUIForm& form);

}  // namespace ts
