#pragma once
// The program's script engine: the interpreter of pascal.h with the declarations that every
// script may use (file search, messages, waiting, folders, names, the Trash, constants
// and types), the registration step in which action lists declare their actions
// (OnCompile), and the plain lines that tell how compiling and running went.
//
//   CompileScript: Messages := the compiler's messages, then "*** Compilation succeeded ***"
//                  or "### Compilation Failed"
//   RunScript:     "*** Successfully Executed ***", "### Error while executing: ..." or,
//                  without a successful compilation, "### Compilation not Ready"
//
// A script reaches only these declarations, the standard routines of the dialect and the
// procedures registered through TScriptHost (the program's actions and commands): it cannot
// start programs, and deleting sends files to the Trash.
//
// Threads: scripts run on the thread that calls RunScript (the main thread: actions and
// commands live there). Stop() may be called from any thread or a signal handler; the
// script ends before its next statement.

#include "actions/uscriptaction.h"
#include "script/pascal.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace ts {

class TVTScript : public TScriptHost {
public:
    TVTScript();
    ~TVTScript() override;

    // The text compiled by CompileScript.
    QString Script;
    // The lines of the last step.
    QStringList Messages;
    // Called at the end of the registration step of every compilation; action lists
    // connected to the engine declare their actions here.
    std::function<void()> OnCompile;
    // showmessage: a message box in the desktop program; by default the text and a line
    // end on standard output.
    std::function<void(const QString& text)> OnShowMessage;
    // processmessages: by default the pending events of the QCoreApplication, if any.
    std::function<void()> OnProcessMessages;
    // sleep: by default waits, looking at the stop flag every 20 ms.
    std::function<void(uint32_t ms)> OnSleep;

    bool CompileScript();
    bool RunScript();
    bool Compiled() const { return compiled_; }
    void Stop() { interp_.Stop(); }

    // Declares a procedure of the program (an action) for the next compilations; called
    // from OnCompile. False when the declaration is refused.
    bool AddProcedure(const QString& declaration, Procedure call) override;
    // The same for a routine that reads its arguments and returns a result itself.
    bool AddRoutine(const QString& declaration, pascal::Native call);

    // The interpreter, for its limits (MaxSteps, MaxMemory), Params and stop flag.
    pascal::Interpreter& Interpreter() { return interp_; }

private:
    void registration();
    void declareFiles();
    void declareConstantsAndTypes();

    pascal::Interpreter interp_;
    bool compiled_ = false;
    // The search of findfirst / findnext.
    QString findFolder_;
    QStringList found_;
    qsizetype foundIndex_ = 0;
};

// Macro recording, as the script window runs it: Start makes `lines` the recorder's
// target, empties it and writes "//Macro saved on <date> at <time>", an empty line and
// "begin"; every action value change then appends its line; Stop appends "end." and ends
// the recording. Starting again while recording starts over with `lines`.
void StartMacroRecording(QStringList& lines);
void StopMacroRecording();

}  // namespace ts
