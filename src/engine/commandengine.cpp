/*
 * Runs a batch command over records of the source file list on a worker std::thread, while every
 * list change, signal and question runs on the engine's own thread through onMain's blocking
 * queued calls. ExecuteCommand picks the files by the command's Nombre, resets the per-run state
 * and starts run(), which loops over the files (with fnNone, over the passes alone) and hands each
 * to runFile. runFile asks confirmationStep before each pass, calls Execute and fills that file's
 * TRunOutcome in report_. Meanwhile the command reports back through ErrorCommand, the progress
 * methods and the *Fichier methods, and Abort or AbortAll set flags the loops check.
 */
#include "engine/commandengine.h"

#include "filelist/fichierlistbox.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>

namespace ts {

// Registering the record pointer type lets signals that carry one, such as OnStartFichier, go
// through queued connections.
TCommandEngine::TCommandEngine(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<ts::TSRFichierPtr>();
}

// A running worker is aborted and waited for with events pumped; a finished one is still joined,
// since destroying a joinable std::thread ends the program.
TCommandEngine::~TCommandEngine()
{
    if (running_.load()) {
        AbortAll();
        WaitForEnd();
    }
    if (worker_.joinable())
        worker_.join();
}

// Must be called on the engine's thread: the worker's onMain calls block until this thread handles
// them, so a plain join would never return. Each round waits at most 20 ms for events.
void TCommandEngine::WaitForEnd()
{
    // The worker hands its events to this thread and waits, so keep delivering them.
    while (running_.load())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (worker_.joinable())
        worker_.join();
}

// Returns false, starting nothing, when the command is missing, a run is in progress, either list
// is unset, the command's own condition refuses, or its choice of files finds none.
bool TCommandEngine::ExecuteCommand(tAbstractCmd* cmd, const TCmdParams& params)
{
    if (!cmd || running_.load() || !SourceFichierListbox || !DestFichierListbox)
        return false;
    if (!cmd->CommandCondition(*this))
        return false;
    // The last run's thread has ended once running_ is false but must still be joined, since
    // assigning to a joinable std::thread ends the program.
    if (worker_.joinable())
        worker_.join();

    cmd->Engine = this;
    files_.clear();
    TAbstractFichierListBox& list = *SourceFichierListbox;
    // fnSingle takes the current record; fnSelect and fnAll take records in list order and clear
    // their selection as they go; fnNone takes none.
    switch (cmd->Nombre) {
    case fnSingle: {
        const TSRFichierPtr r = list.Record(list.CurrentIndex());
        if (!r)
            return false;
        files_.push_back(r);
        break;
    }
    case fnSelect:
        if (list.SelectedCount() == 0)
            return false;
        for (int i = 0; i < list.Count(); ++i)
            if (list.IsSelected(i)) {
                files_.push_back(list.Record(i));
                list.SetSelected(i, false);
            }
        break;
    case fnAll:
        if (list.Count() == 0)
            return false;
        for (int i = 0; i < list.Count(); ++i) {
            files_.push_back(list.Record(i));
            list.SetSelected(i, false);
        }
        break;
    case fnNone:
        break;
    }
    fileCount_ = int(files_.size());
    report_.clear();
    // One NotReached entry per file, so files the run never gets to, after AbortAll, Cancel or an
    // etAllError, keep that outcome.
    for (const TSRFichierPtr& f : files_)
        report_.push_back(TRunOutcome{f ? f->FileName : QString(), TRunOutcome::NotReached, QString()});
    stopped_ = false;
    params_ = params;
    command_ = cmd;
    abortCurrent_.store(false);
    abortAll_.store(false);
    failed_ = 0;
    errorKind_ = etNoError;
    errorText_.clear();
    // Completions left over from an earlier run mean nothing to this one.
    graphComplete_.tryAcquire(graphComplete_.available());
    // Set before the thread starts so a second ExecuteCommand is refused even before run() begins.
    running_.store(true);
    worker_ = std::thread([this] { run(); });
    return true;
}

// On any other thread the caller blocks until the engine's thread has run f, which is why callers
// can capture locals by reference and read them afterwards.
void TCommandEngine::onMain(const std::function<void()>& f)
{
    if (QThread::currentThread() == thread())
        f();
    else
        QMetaObject::invokeMethod(this, f, Qt::BlockingQueuedConnection);
}

void TCommandEngine::run()
{
    // Clears a Yes to All or No to All left from an earlier run.
    answer_ = mrYes;
    tAbstractCmd* cmd = command_.load();
    try {
        onMain([this, cmd] {
            // The list stays as it is while the run takes its files; a view shows that
            // the list is busy from OnStartCommand to OnEndCommand.
            (void)cmd;
            emit OnStartCommand();
        });
        // Without files the passes run with a null record and current_ cleared; No skips one pass,
        // while Cancel or an etAllError ends the run.
        if (cmd->Nombre == fnNone) {
            current_.reset();
            for (int passe = 1;; ++passe) {
                passe_ = passe;
                const TModalResult answer = confirmationStep(nullptr, passe);
                if (answer == mrCancel)
                    break;
                if (answer != mrNo && answer != mrNoToAll) {
                    errorKind_ = etNoError;
                    cmd->Execute(nullptr, params_, passe, *this);
                    if (errorKind_ == etAllError)
                        break;
                }
                if (passe >= cmd->NbPasses)
                    break;
            }
        } else {
            for (int i = 0; i < int(files_.size()); ++i) {
                if (abortAll_.load()) {
                    stopped_ = true;
                    break;
                }
                // A pending Abort is consumed here: this file is marked Aborted without running
                // and the loop goes on to the next.
                if (abortCurrent_.exchange(false)) {
                    stopped_ = true;
                    report_[std::size_t(i)].What = TRunOutcome::Aborted;
                    report_[std::size_t(i)].Detail = QStringLiteral("skipped by Abort");
                    continue;
                }
                runFile(i);
                if (answer_ == mrCancel) {
                    stopped_ = true;
                    break;
                }
                if (errorKind_ == etAllError)
                    break;
            }
        }
    } catch (...) {
        // A failure outside a file's work ends the run; the end step still runs.
    }
    // With 3 files the last progress is 3 of 3, after 0, 1 and 2 of 3 from runFile; udFinal
    // refreshes the list once here rather than after each file.
    onMain([this, cmd] {
        emit OnOverallProgress(fileCount_, fileCount_);
        if (cmd->UpdateDisplay == udFinal && SourceFichierListbox) {
            SourceFichierListbox->UpdateActive();
            SourceFichierListbox->UpdateCounts();
        }
        emit OnEndCommand();
    });
    // running_ is cleared last, after OnEndCommand has been handled, so WaitForEnd keeps pumping
    // until then and an ExecuteCommand made from an OnEndCommand handler is refused.
    command_ = nullptr;
    running_.store(false);
}

// The per-file state (current_, fileFailed_, updateNote_) is reset before any question; a file its
// FileCondition disables is Skipped without being asked about.
void TCommandEngine::runFile(int index)
{
    tAbstractCmd* cmd = command_.load();
    const TSRFichierPtr file = files_[std::size_t(index)];
    TRunOutcome& outcome = report_[std::size_t(index)];
    fileIndex_ = index;
    current_ = file;
    fileFailed_ = false;
    updateNote_.clear();
    onMain([this, index] { emit OnOverallProgress(index, fileCount_); });
    bool visible = true, enabled = true;
    cmd->FileCondition(file, visible, enabled);
    if (!enabled) {
        outcome.What = TRunOutcome::Skipped;
        outcome.Detail = QStringLiteral("the command does not apply to this file");
        return;
    }
    // Only commands of type Tcmd have a Destination; after each pass it is listed as an output if
    // it exists on disk.
    auto* withDestination = dynamic_cast<Tcmd*>(cmd);
    int passesRun = 0;
    QString declined;
    QStringList outputs;
    for (int passe = 1;; ++passe) {
        passe_ = passe;
        const TModalResult answer = confirmationStep(current_, passe);
        if (answer == mrCancel) {
            declined = QStringLiteral("cancelled at the question");
            break;
        }
        // No and No to All skip this pass only; the reason is kept for a file where no pass runs.
        if (answer != mrNo && answer != mrNoToAll) {
            ++passesRun;
            onMain([this, cmd, passe] {
                if (SourceFichierListbox) {
                    SourceFichierListbox->SelectRecord(current_);
                    if (cmd->UpdateDisplay == udEach)
                        SourceFichierListbox->UpdateActive();
                }
                emit OnStartFichier(current_, params_, passe);
            });
            errorKind_ = etNoError;
            cmd->Execute(current_, params_, passe, *this);
            if (withDestination && !withDestination->Destination.isEmpty()
                && QFileInfo::exists(withDestination->Destination))
                outputs << withDestination->Destination;
            // An etAllError leaves the pass loop before OnEndFichier; run() then sees it and
            // stops.
            if (errorKind_ == etAllError)
                break;
            onMain([this, passe] { emit OnEndFichier(current_, params_, passe); });
        } else {
            declined = withDestination && !withDestination->Destination.isEmpty()
                           ? QStringLiteral("kept the existing %1").arg(withDestination->Destination)
                           : QStringLiteral("answered No");
        }
        if (passe >= cmd->NbPasses || abortAll_.load())
            break;
    }
    // Any error of this file makes it Failed; otherwise an Abort after a pass ran makes it
    // Aborted, no pass run makes it Skipped, and else it is Done, whose detail prefers the last
    // *Fichier note, then the outputs, so two passes writing X give 'wrote X' once.
    if (fileFailed_) {
        ++failed_;
        outcome.What = TRunOutcome::Failed;
        outcome.Detail = errorText_.simplified();
    } else if (passesRun > 0 && abortCurrent_.load()) {
        stopped_ = true;
        outcome.What = TRunOutcome::Aborted;
        outcome.Detail = QStringLiteral("stopped by Abort, nothing kept");
    } else if (passesRun == 0) {
        outcome.What = TRunOutcome::Skipped;
        outcome.Detail = declined;
    } else {
        outcome.What = TRunOutcome::Done;
        outputs.removeDuplicates();
        if (!updateNote_.isEmpty())
            outcome.Detail = updateNote_;
        else if (!outputs.isEmpty())
            outcome.Detail = QStringLiteral("wrote ") + outputs.join(QStringLiteral(", "));
        else
            outcome.Detail = QStringLiteral("done");
    }
}

void TCommandEngine::noteUpdate(const QString& what)
{
    updateNote_ = what;
}

TModalResult TCommandEngine::confirmationStep(const TSRFichierPtr& fichier, int passe)
{
    // A pass that needs no question runs, whatever was answered for an earlier file: a No
    // to one file's question skips that file only. Yes to All and No to All answer every
    // later question of the run; Cancel ends it.
    TModalResult result = mrYes;
    onMain([this, fichier, passe, &result] {
        tAbstractCmd* cmd = command_.load();
        // A true FileVerification means no question is needed: result stays mrYes and answer_
        // keeps any standing to-all answer.
        if (cmd->FileVerification(fichier, params_, passe, *this))
            return;
        if (answer_ != mrNoToAll && answer_ != mrYesToAll)
            answer_ = cmd->FileConfirmation(fichier, params_, passe, *this);
        result = answer_;
    });
    return result;
}

TModalResult TCommandEngine::Confirm(const QString& text, bool withAll, TConfirmKind kind)
{
    // Without a Confirmer every question is answered Yes.
    TModalResult r = mrYes;
    onMain([&] {
        if (Confirmer)
            r = Confirmer->Confirm(text, withAll, kind);
    });
    return r;
}

void TCommandEngine::Abort()
{
    abortCurrent_.store(true);
    if (tAbstractCmd* cmd = command_.load(); cmd && running_.load()) {
        // Exceptions from DoAbort are swallowed so Abort never throws into its caller.
        try {
            cmd->DoAbort(*this);
        } catch (...) {
        }
    }
}

void TCommandEngine::AbortAll()
{
    // Set before Abort so the run loop's next check ends the run instead of only marking one file
    // Aborted.
    abortAll_.store(true);
    Abort();
}

void TCommandEngine::MessageCommand(const QString& text)
{
    messageText_ = text;
    onMain([this, text] { emit OnMessageCommand(text); });
}

void TCommandEngine::ErrorCommand(const QString& text, TErrorType kind)
{
    errorText_ = text;
    errorKind_ = kind;
    // Any kind but etNoError fails the file; etAllError also ends the run through the checks in
    // run and runFile.
    if (kind != etNoError)
        fileFailed_ = true;
    onMain([this, text, kind] { emit OnErrorCommand(text, int(kind)); });
}

void TCommandEngine::StartProgress(int max)
{
    progressMax_ = max;
    progressPos_ = 0;
    onMain([this, max] { emit OnStartProgress(max); });
}

void TCommandEngine::SetProgress(int value)
{
    progressPos_ = value;
    onMain([this, value] { emit OnSetProgress(value); });
}

void TCommandEngine::EndProgress()
{
    onMain([this] { emit OnEndProgress(); });
}

void TCommandEngine::SignalGraphComplete()
{
    // One release per finished graph; WaitGraphComplete takes one or returns false after `ms`
    // milliseconds.
    graphComplete_.release();
}

bool TCommandEngine::WaitGraphComplete(int ms)
{
    return graphComplete_.tryAcquire(1, ms);
}

TSRFichierPtr TCommandEngine::makeRecord(const QString& path) const
{
    return CreateFichier(FichierClass ? FichierClass : FichierClassOf<TSRFichier>(), path);
}

void TCommandEngine::AddFichier(const QString& destination)
{
    // Nothing happens for an empty destination or one missing on disk; lastUpdated_ changes only
    // when the destination list accepted the record.
    if (destination.isEmpty() || !QFileInfo::exists(destination))
        return;
    const TSRFichierPtr record = makeRecord(destination);
    onMain([this, record] {
        if (DestFichierListbox && DestFichierListbox->AddFichier(record, false) >= 0)
            lastUpdated_ = record;
    });
    noteUpdate(QStringLiteral("wrote ") + destination);
}

void TCommandEngine::ReplaceFichier(const QString& destination)
{
    if (destination.isEmpty() || !QFileInfo::exists(destination) || !current_)
        return;
    // The old file is deleted unless the destination is the same file by canonical path, so
    // replacing a file by itself keeps it.
    if (QFileInfo(destination).canonicalFilePath() != QFileInfo(current_->FileName).canonicalFilePath())
        QFile::remove(current_->FileName);
    const TSRFichierPtr record = makeRecord(destination);
    const TSRFichierPtr old = current_;
    onMain([this, old, record] {
        if (SourceFichierListbox)
            SourceFichierListbox->ReplaceFichier(old, record);
        lastUpdated_ = record;
    });
    // Later passes of this file work on the new record.
    current_ = record;
    noteUpdate(QStringLiteral("replaced by ") + destination);
}

void TCommandEngine::RenameFichier(const QString& destination)
{
    if (destination.isEmpty() || !current_)
        return;
    if (current_->FileName != destination && QFileInfo::exists(current_->FileName))
        QFile::rename(current_->FileName, destination);
    // The list follows what the disk holds: a move that failed keeps the old name.
    if (!QFileInfo::exists(destination))
        return;
    // The record object stays the same; only its name changes in the list.
    const TSRFichierPtr record = current_;
    onMain([this, record, destination] {
        if (SourceFichierListbox)
            SourceFichierListbox->RenameFichier(record, destination);
        lastUpdated_ = record;
    });
    noteUpdate(QStringLiteral("renamed to ") + destination);
}

void TCommandEngine::ReloadFichier()
{
    if (!current_)
        return;
    // Re-reads the record from the same path; no note is set, so the outcome detail is left as it
    // was.
    const TSRFichierPtr record = makeRecord(current_->FileName);
    const TSRFichierPtr old = current_;
    onMain([this, old, record] {
        if (SourceFichierListbox)
            SourceFichierListbox->ReplaceObject(old, record);
        lastUpdated_ = record;
    });
    current_ = record;
}

void TCommandEngine::RemoveFichier()
{
    if (!current_)
        return;
    const TSRFichierPtr old = current_;
    onMain([this, old] {
        if (SourceFichierListbox)
            SourceFichierListbox->RemoveFichier(old);
    });
    noteUpdate(QStringLiteral("removed from the list"));
}

}  // namespace ts
