#pragma once
// The command engine: takes one command and the file list, collects the files the command
// applies to, and processes them one after the other on a worker thread of its own.
//
// Threads. The engine lives on the thread that owns the list (the main thread), which must
// run an event loop (the desktop program's, or the CLI's QCoreApplication). Every signal is
// emitted there: the worker hands each event over with a blocking queued call and waits
// until it has been handled, so handlers may touch the list and the user interface. The
// confirmations are asked there too. The abort flags are atomics set from the main thread
// and read by the worker between files and by the work of a file (Aborted()).
//
// Only one run at a time: ExecuteCommand returns false while a run is active.

#include "engine/commands.h"

#include <QObject>
#include <QSemaphore>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace ts {

class TAbstractFichierListBox;

// What a confirmation is about: the overwriting of an existing output, or the command's
// own question (delete, rename, patch...).
enum class TConfirmKind { Overwrite, Question };

// Asks the user. Called on the engine's thread. `withAll` adds the No to All and Yes to
// All buttons (the run has several files).
class TConfirmer {
public:
    virtual ~TConfirmer() = default;
    virtual TModalResult Confirm(const QString& text, bool withAll, TConfirmKind kind) = 0;
};

// What happened to one file of a run, for the run's report.
struct TRunOutcome {
    enum Kind { Done, Skipped, Failed, Aborted, NotReached };
    QString FileName;
    Kind What = NotReached;
    QString Detail;  // the output made, or why the file was skipped or failed
};

class TCommandEngine : public QObject {
    Q_OBJECT

public:
    explicit TCommandEngine(QObject* parent = nullptr);
    // Aborts a run and waits for its worker.
    ~TCommandEngine() override;

    TAbstractFichierListBox* SourceFichierListbox = nullptr;
    TAbstractFichierListBox* DestFichierListbox = nullptr;
    // The class of records made for new and reloaded files; unset: TSRFichier.
    TlfCLass FichierClass;
    // Not owned; unset: every question is answered Yes.
    TConfirmer* Confirmer = nullptr;

    // Starts a run; false when it cannot start (no list, command condition false, no file
    // to take, a run active). Main thread.
    bool ExecuteCommand(tAbstractCmd* cmd, const TCmdParams& params = {});
    bool Running() const { return running_.load(); }
    // Waits for the worker of the last run; the caller's loop must still deliver the
    // worker's hand-overs, so this processes events while it waits.
    void WaitForEnd();

    void Abort();
    void AbortAll();
    bool Aborted() const { return abortCurrent_.load(std::memory_order_relaxed); }

    // --- For the work of a file (worker thread) -----------------------------------------
    void MessageCommand(const QString& text);
    void ErrorCommand(const QString& text, TErrorType kind);
    void StartProgress(int max);
    void SetProgress(int value);
    void EndProgress();
    void SignalGraphComplete();
    bool WaitGraphComplete(int ms);
    void AddFichier(const QString& destination);
    void ReplaceFichier(const QString& destination);
    void RenameFichier(const QString& destination);
    void ReloadFichier();
    void RemoveFichier();
    // Asks the confirmer on the engine's thread (from any thread).
    TModalResult Confirm(const QString& text, bool withAll, TConfirmKind kind);

    // --- Run state ----------------------------------------------------------------------
    tAbstractCmd* Command() const { return command_.load(); }
    TSRFichierPtr CurrentFichier() const { return current_; }
    int FileCount() const { return fileCount_; }
    int FileIndex() const { return fileIndex_; }  // 0-based index of the file being processed
    int Passe() const { return passe_; }
    TErrorType ErrorKind() const { return errorKind_; }
    QString ErrorText() const { return errorText_; }
    QString MessageText() const { return messageText_; }
    int ProgressMax() const { return progressMax_; }
    int ProgressPosition() const { return progressPos_; }
    TSRFichierPtr LastUpdated() const { return lastUpdated_; }
    const TCmdParams& Params() const { return params_; }
    // Files of the run that failed (an error was reported while processing them).
    int FailedCount() const { return failed_; }
    // Every file of the last run with what happened to it, in run order; filled while the
    // run goes and complete when OnEndCommand is emitted; kept until the next run starts.
    const std::vector<TRunOutcome>& RunReport() const { return report_; }
    // The last run was stopped by Abort or Abort all, or cancelled at a question.
    bool RunStopped() const { return stopped_; }

signals:
    void OnStartCommand();
    void OnEndCommand();
    void OnStartFichier(const ts::TSRFichierPtr& fichier, const QStringList& params, int passe);
    void OnEndFichier(const ts::TSRFichierPtr& fichier, const QStringList& params, int passe);
    void OnMessageCommand(const QString& msg);
    void OnErrorCommand(const QString& msg, int errorType);
    void OnStartProgress(int max);
    void OnSetProgress(int progress);
    void OnEndProgress();
    // Files done of the run, before each file and at the end.
    void OnOverallProgress(int done, int count);

private:
    void run();
    void runFile(int index);
    // The answer for this pass: Yes without a question, else the question's (or the run's
    // Yes to All / No to All).
    TModalResult confirmationStep(const TSRFichierPtr& fichier, int passe);
    // Runs `f` on the engine's thread and waits (directly when already there).
    void onMain(const std::function<void()>& f);
    TSRFichierPtr makeRecord(const QString& path) const;
    // Records what the list update of the current file did, for the report.
    void noteUpdate(const QString& what);

    std::atomic<tAbstractCmd*> command_{nullptr};
    std::thread worker_;
    std::vector<TSRFichierPtr> files_;
    TCmdParams params_;
    int fileCount_ = 0;
    int fileIndex_ = 0;
    TSRFichierPtr current_;
    int passe_ = 0;
    TModalResult answer_ = mrYes;
    TErrorType errorKind_ = etNoError;
    QString errorText_;
    QString messageText_;
    int progressMax_ = 0;
    int progressPos_ = 0;
    TSRFichierPtr lastUpdated_;
    int failed_ = 0;
    bool fileFailed_ = false;
    std::vector<TRunOutcome> report_;
    QString updateNote_;  // what the list update of the current file did
    bool stopped_ = false;
    std::atomic<bool> running_{false};
    std::atomic<bool> abortCurrent_{false};
    std::atomic<bool> abortAll_{false};
    QSemaphore graphComplete_;
};

}  // namespace ts
