#pragma once
// The program as scripts see it when no window is open: a file list, the command table
// and the command engine, reachable through the script names of the program's actions.
//
//   file list     OpenFiles(['a.avi', ...]) OpenFolder('dir') OpenPlayList('list.txt')
//                 FileNames([...]) ActiveFile('a.avi') SavePlayList('list.txt') Vider
//                 ClearSelected remove SelectAll Abort
//   commands      converttype1 converttype2 recompressdv2 fixtype2 convertntsc convertpal
//                 convert16x9 convert4x3 inlay extractaudio createscnbydate
//                 createscnbycontent createsrt cutscenes deletescn deletesrt delete
//                 exportscntext exportexcel exportword exportooocalc exportooowriter
//                 adddatecode addtimecode rename shorten changefiledate, and with a value
//                 timedifference(d) settimedifference(d) overwritedatecode(d) frequency(d)
//                 codec('dvsd') createscnbyinterval(s)
//   settings      setSameFolder(b)/SameFolder, DossierSave('dir'), TemplateRenommer('...'),
//                 FormatRenommerDatecode, FormatAjouterDatecode, DatecodeAvant(b),
//                 TimecodeAvant(b), NumberDigits(n), setselectwhenopen(b)/selectwhenopen
//
// A command runs on the selected files (files opened by a script are selected unless
// selectwhenopen is set to False) and the script waits for its end. The commands that
// start other programs (open with F3, F4, FrameSnap, the default player, the file
// manager) are not declared: scripts start no programs. Settings changed by a script last
// for the run; they are not stored.
//
// Threads: the main thread, which must have a QCoreApplication (the engine hands its events
// over through it).

#include "engine/commandengine.h"
#include "engine/dmaction.h"
#include "filelist/fichierlistbox.h"

#include <QObject>

#include <functional>

namespace ts {

class TVTScript;

class TScriptProgram : public QObject {
public:
    // `confirmer` answers the commands' questions (none: every question is answered Yes).
    explicit TScriptProgram(TConfirmer* confirmer = nullptr, QObject* parent = nullptr);
    ~TScriptProgram() override;

    TdmAction dm;
    TFichierListbox2 list;
    TCommandEngine ce;

    // Declares the procedures above in `script`; call it from the engine's OnCompile.
    void Register(TVTScript& script);

    // Looked at while a command or a search runs; true aborts it (the script's stop).
    std::function<bool()> Stopping;
    // The files of the commands run so far that failed.
    int FailedCount() const { return failed_; }

private:
    void runCommand(const QString& name, const QStringList& params);
    void waitForOpening();

    int failed_ = 0;
};

}  // namespace ts
