#pragma once
// The batch commands. A command carries its settings (which files a run takes, what the
// list shows afterwards, its messages) and handlers that do the work for one file; the
// engine (commandengine.h) runs it over the files. The class tree:
//   tAbstractCmd   settings, conditions, abort; the operations the engine calls
//   tCustomCmd     a plain execution handler, an optional verification and question
//   TFastcmd       + start and error messages, the list update after each file
//   Tcmd           + a destination per file, with the overwrite question
//   TGraphCmd      + runs a media graph built per file (measures progress, cleans up)
//   TRenameCmd     + the rename question; moves the file and updates its list entry
//
// Threads. FileCondition, Execute and the handlers it calls (OnExecution, OnDestination
// inside Execute, OnBuildGraph) run on the engine's worker thread. FileVerification and
// FileConfirmation run on the engine's thread (the main thread), which is also where
// CommandCondition is asked. A handler reports a failure of its file by throwing; the
// command turns it into the engine's error with its ErrorMessage.

#include "filelist/listfichier.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace ts {

class FilterGraph;
class TCommandEngine;

enum TcmdNombre : uint8_t { fnNone, fnSingle, fnSelect, fnAll };
enum TUpdateDisplay : uint8_t { udNone, udFinal, udEach };
enum TUpdateFile : uint8_t { ufNone, ufAdd, ufRemove, ufReload, ufReplace, ufRename };
enum TErrorType : uint8_t { etNoError, etError, etAllError };
// The answers of a confirmation.
enum TModalResult : uint8_t { mrYes, mrNo, mrCancel, mrNoToAll, mrYesToAll };

using TCmdParams = QStringList;

using TExecutionEvent = std::function<void(const TSRFichierPtr& fichier, const TCmdParams& params,
                                           TCommandEngine& ce, int passe)>;
using TDestExecutionEvent =
    std::function<void(const TSRFichierPtr& fichier, const QString& destination,
                       const TCmdParams& params, TCommandEngine& ce, int passe)>;
using TFileConditionEvent = std::function<void(const TSRFichierPtr& fichier, bool& visible, bool& enabled)>;
using TAbortEvent = std::function<void(TCommandEngine& ce)>;
using TCommandConditionEvent = std::function<bool(TCommandEngine& ce)>;
using TFileVerificationEvent = std::function<bool(const TSRFichierPtr& fichier, const TCmdParams& params,
                                                  TCommandEngine& ce, int passe)>;
// The question to ask about a file.
using TFileConfirmationEvent = std::function<QString(const TSRFichierPtr& fichier, const TCmdParams& params,
                                                     TCommandEngine& ce, int passe)>;
// The output path of a file (empty: none).
using TDestinationEvent =
    std::function<QString(const TSRFichierPtr& fichier, const TCmdParams& params, int passe)>;
// Builds the graph of one file and pass into the command's Filtergraph and returns it
// ready to run, or nullptr when there is nothing to run.
using TBuildGraphEvent = std::function<FilterGraph*(const TSRFichierPtr& fichier, const QString& wDest,
                                                    const TCmdParams& params, int passe)>;
using TDestFileVerificationEvent =
    std::function<bool(const QString& destination, const TSRFichierPtr& fichier,
                       const TCmdParams& params, TCommandEngine& ce, int passe)>;

// The error a handler throws to fail its file with a reason of its own; the command's
// ErrorMessage comes first, then this reason on a line of its own.
class CommandError : public std::runtime_error {
public:
    explicit CommandError(const QString& reason) : std::runtime_error(reason.toStdString()) {}
};

class tAbstractCmd : public QObject {
    Q_OBJECT

public:
    explicit tAbstractCmd(const QString& name, QObject* parent = nullptr);

    QString Caption;
    QString Category;
    bool ShowProgress = false;  // a stored setting; nothing reads it
    int32_t NbPasses = 0;       // read again after every pass; 0 and 1 both mean one pass
    TcmdNombre Nombre = fnSelect;
    TUpdateDisplay UpdateDisplay = udNone;
    TAbortEvent OnAbort;
    TCommandConditionEvent OnCommandCondition;
    TFileConditionEvent OnFileCondition;
    TCommandConditionEvent OnCommandConFirmation;
    TCommandEngine* Engine = nullptr;  // set by the engine when it starts a run

    QString Name() const { return objectName(); }

    virtual void Execute(const TSRFichierPtr& fichier, const TCmdParams& params, int passe,
                         TCommandEngine& ce) = 0;
    virtual void DoAbort(TCommandEngine& ce);
    virtual bool FileVerification(const TSRFichierPtr& fichier, const TCmdParams& params, int passe,
                                  TCommandEngine& ce) = 0;
    virtual TModalResult FileConfirmation(const TSRFichierPtr& fichier, const TCmdParams& params,
                                          int passe, TCommandEngine& ce) = 0;
    virtual bool CommandCondition(TCommandEngine& ce);
    virtual bool CommandConfirmation(TCommandEngine& ce);
    virtual void FileCondition(const TSRFichierPtr& fichier, bool& visible, bool& enabled);
};

class tCustomCmd : public tAbstractCmd {
    Q_OBJECT

public:
    using tAbstractCmd::tAbstractCmd;

    TExecutionEvent OnExecution;
    TFileVerificationEvent OnFileVerification;
    TFileConfirmationEvent OnFileConFirmation;

    void Execute(const TSRFichierPtr& fichier, const TCmdParams& params, int passe,
                 TCommandEngine& ce) override;
    bool FileVerification(const TSRFichierPtr& fichier, const TCmdParams& params, int passe,
                          TCommandEngine& ce) override;
    // Yes to All when the command asks nothing; else its question, with the "All"
    // buttons when the run has several files.
    TModalResult FileConfirmation(const TSRFichierPtr& fichier, const TCmdParams& params, int passe,
                                  TCommandEngine& ce) override;
};

class TFastcmd : public tCustomCmd {
    Q_OBJECT

public:
    using tCustomCmd::tCustomCmd;

    QString StartMessage;  // %s the file name without folder, %d the pass
    QString ErrorMessage;  // %s the full path, %d the pass
    TUpdateFile UpdateFile = ufNone;

    void Execute(const TSRFichierPtr& fichier, const TCmdParams& params, int passe,
                 TCommandEngine& ce) override;

protected:
    // The start message, then `work`, then the list update; a failure is reported with
    // ErrorMessage as an etError and goes no further.
    void guarded(const TSRFichierPtr& fichier, int passe, TCommandEngine& ce,
                 const std::function<void()>& work);
    void reportStart(const TSRFichierPtr& fichier, int passe, TCommandEngine& ce);
    void reportError(const TSRFichierPtr& fichier, int passe, TCommandEngine& ce, const QString& reason);
    // ufRemove and ufReload.
    void updateList(TCommandEngine& ce);
};

class Tcmd : public TFastcmd {
    Q_OBJECT

public:
    using TFastcmd::TFastcmd;

    // Hides the plain execution handler of tCustomCmd: a Tcmd's work gets its destination.
    TDestExecutionEvent OnExecution;
    TDestinationEvent OnDestination;
    QString Destination;  // of the current file and pass, settled while confirming

    void Execute(const TSRFichierPtr& fichier, const TCmdParams& params, int passe,
                 TCommandEngine& ce) override;
    // Without OnDestination, true; else computes Destination and is true when nothing of
    // that name exists.
    bool FileVerification(const TSRFichierPtr& fichier, const TCmdParams& params, int passe,
                          TCommandEngine& ce) override;
    // The overwrite question.
    TModalResult FileConfirmation(const TSRFichierPtr& fichier, const TCmdParams& params, int passe,
                                  TCommandEngine& ce) override;

protected:
    // Makes the folder of Destination when it does not exist yet.
    void makeDestinationFolder() const;
    // Every list update, the destination ones only for a non-empty destination unless
    // `anyDestination`.
    void updateListWithDestination(TCommandEngine& ce, bool anyDestination);
};

class TGraphCmd : public Tcmd {
    Q_OBJECT

public:
    using Tcmd::Tcmd;

    TBuildGraphEvent OnBuildGraph;
    FilterGraph* Filtergraph = nullptr;  // the graph the handler builds into (not owned)
    int64_t Duree = 0;                   // 100 ns; 0 the whole graph
    int64_t Debut = 0;
    // After a run that reached its end and stopped: why an output that the handler's own
    // writers finish at the stop (a scn or srt file) could not be finished; empty when all
    // is well. A text fails the file with it.
    std::function<QString()> OnRunEnd;

    // Builds, runs to the end with progress (the position divided by 1024), stops the
    // graph, updates the list. An abort, a streaming error or any failure removes the
    // output the run had begun and reports the error with ErrorMessage.
    void Execute(const TSRFichierPtr& fichier, const TCmdParams& params, int passe,
                 TCommandEngine& ce) override;
};

class TRenameCmd : public Tcmd {
    Q_OBJECT

public:
    using Tcmd::Tcmd;

    TDestFileVerificationEvent OnFileVerification;  // hides tCustomCmd's

    void Execute(const TSRFichierPtr& fichier, const TCmdParams& params, int passe,
                 TCommandEngine& ce) override;
    bool FileVerification(const TSRFichierPtr& fichier, const TCmdParams& params, int passe,
                          TCommandEngine& ce) override;
    TModalResult FileConfirmation(const TSRFichierPtr& fichier, const TCmdParams& params, int passe,
                                  TCommandEngine& ce) override;
};

// The commands of a table, in their order; owns them.
class TcmdList {
public:
    template <class C>
    C* Add(const QString& name)
    {
        auto* cmd = new C(name);
        items_.emplace_back(cmd);
        return cmd;
    }
    int Count() const { return int(items_.size()); }
    tAbstractCmd* At(int index) const { return items_[std::size_t(index)].get(); }
    // By name, letter case ignored; nullptr when none.
    tAbstractCmd* Find(const QString& name) const;

private:
    std::vector<std::unique_ptr<tAbstractCmd>> items_;
};

// A message of a command with its %s and %d filled in (either may be missing).
QString FormatCommandText(const QString& text, const QString& s, int d);

}  // namespace ts
