/*
 * Carries out the per-file operations of the batch commands that the engine calls, and builds
 * their messages. Verification and confirmation run on the engine's main thread and settle the
 * Destination field, and Execute later reads that same field on the worker thread. So a Tcmd's
 * destination is the one computed when the file was verified; TRenameCmd instead computes it again
 * in Execute. Every Execute except TGraphCmd's runs inside guarded, which turns any exception into
 * an engine error, and TGraphCmd catches its own. After the work, each Execute updates the list
 * according to UpdateFile, or always renames the entry for TRenameCmd.
 */
#include "engine/commands.h"

#include "engine/commandengine.h"
#include "platform/filtergraph.h"

#include <QDateTime>
#include <QFile>
#include <QDir>
#include <QFileInfo>

#include <exception>

namespace ts {

// Copies the text and replaces %s with s, %d with d and %% with a single %; any other % is copied
// as it is. For example, "Pass %d of %s: 50%%" with s "a.ts" and d 2 gives "Pass 2 of a.ts: 50%",
// and "%x" stays "%x".
QString FormatCommandText(const QString& text, const QString& s, int d)
{
    QString out;
    out.reserve(text.size() + s.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The bounds test keeps a % at the very end as a plain character instead of reading past
        // the text.
        if (text[i] == u'%' && i + 1 < text.size()) {
            const QChar c = text[i + 1];
            if (c == u's') {
                out += s;
                ++i;
                continue;
            }
            if (c == u'd') {
                out += QString::number(d);
                ++i;
                continue;
            }
            if (c == u'%') {
                out += u'%';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// --- tAbstractCmd ---------------------------------------------------------------------

tAbstractCmd::tAbstractCmd(const QString& name, QObject* parent) : QObject(parent)
{
    setObjectName(name);
}

// Without a handler an abort does nothing more for the command.
void tAbstractCmd::DoAbort(TCommandEngine& ce)
{
    if (OnAbort)
        OnAbort(ce);
}

// A command without a condition handler can always run.
bool tAbstractCmd::CommandCondition(TCommandEngine& ce)
{
    return OnCommandCondition ? OnCommandCondition(ce) : true;
}

bool tAbstractCmd::CommandConfirmation(TCommandEngine& ce)
{
    return OnCommandConFirmation ? OnCommandConFirmation(ce) : true;
}

// Both flags start as true, so the handler only has to clear the ones that apply.
void tAbstractCmd::FileCondition(const TSRFichierPtr& fichier, bool& visible, bool& enabled)
{
    visible = true;
    enabled = true;
    if (OnFileCondition)
        OnFileCondition(fichier, visible, enabled);
}

// --- tCustomCmd -----------------------------------------------------------------------

void tCustomCmd::Execute(const TSRFichierPtr& fichier, const TCmdParams& params, int passe,
                         TCommandEngine& ce)
{
    if (OnExecution)
        OnExecution(fichier, params, ce, passe);
}

bool tCustomCmd::FileVerification(const TSRFichierPtr& fichier, const TCmdParams& params, int passe,
                                  TCommandEngine& ce)
{
    return OnFileVerification ? OnFileVerification(fichier, params, ce, passe) : true;
}

TModalResult tCustomCmd::FileConfirmation(const TSRFichierPtr& fichier, const TCmdParams& params,
                                          int passe, TCommandEngine& ce)
{
    // With no question handler the answer is Yes to All rather than Yes, so no question is asked
    // for this file.
    if (!OnFileConFirmation)
        return mrYesToAll;
    QString q = OnFileConFirmation(fichier, params, ce, passe);
    // The All buttons and the extra sentence are only offered when the run has more than one file.
    const bool several = ce.FileCount() > 1;
    if (several)
        q += QStringLiteral("\nIf you type \"Yes to All\" or \"No to All\" then no more confirmation will be asked for.");
    return ce.Confirm(q, several, TConfirmKind::Question);
}

// --- TFastcmd -------------------------------------------------------------------------

void TFastcmd::reportStart(const TSRFichierPtr& fichier, int passe, TCommandEngine& ce)
{
    if (!StartMessage.isEmpty())
        ce.MessageCommand(FormatCommandText(StartMessage, fichier ? fichier->Name : QString(), passe));
}

void TFastcmd::reportError(const TSRFichierPtr& fichier, int passe, TCommandEngine& ce,
                           const QString& reason)
{
    QString text;
    if (!ErrorMessage.isEmpty())
        text = FormatCommandText(ErrorMessage, fichier ? fichier->FileName : QString(), passe);
    // The reason goes on its own line only when there is a formatted message before it. For
    // example, ErrorMessage "Cannot convert %s" with FileName "/v/a.ts" and reason "disk full"
    // gives "Cannot convert /v/a.ts", a line break, then "disk full".
    if (!reason.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + reason;
    // A command without an error message still fails its file, so that a run never tells
    // success for work that was not done; the engine counts it either way.
    ce.ErrorCommand(text, etError);
}

void TFastcmd::guarded(const TSRFichierPtr& fichier, int passe, TCommandEngine& ce,
                       const std::function<void()>& work)
{
    // A std::exception passes its what() text as the reason; any other thrown value gives an empty
    // reason, so only ErrorMessage is reported.
    try {
        work();
    } catch (const std::exception& e) {
        reportError(fichier, passe, ce, QString::fromStdString(e.what()));
    } catch (...) {
        reportError(fichier, passe, ce, QString());
    }
}

// Only the updates that need no destination are handled here. ufAdd, ufReplace and ufRename have
// no effect on a TFastcmd.
void TFastcmd::updateList(TCommandEngine& ce)
{
    if (UpdateFile == ufRemove)
        ce.RemoveFichier();
    else if (UpdateFile == ufReload)
        ce.ReloadFichier();
}

void TFastcmd::Execute(const TSRFichierPtr& fichier, const TCmdParams& params, int passe,
                       TCommandEngine& ce)
{
    // A throw from the handler skips the list update, so a failed file keeps its entry as it was.
    guarded(fichier, passe, ce, [&] {
        reportStart(fichier, passe, ce);
        // The qualified name is needed because Tcmd hides this member with a handler that takes a
        // destination.
        if (tCustomCmd::OnExecution)
            tCustomCmd::OnExecution(fichier, params, ce, passe);
        updateList(ce);
    });
}

// --- Tcmd -----------------------------------------------------------------------------

void Tcmd::updateListWithDestination(TCommandEngine& ce, bool anyDestination)
{
    // An empty Destination blocks the add, replace and rename updates unless the caller passes
    // anyDestination. Remove and reload never depend on it.
    const bool dest = anyDestination || !Destination.isEmpty();
    switch (UpdateFile) {
    case ufAdd:
        if (dest)
            ce.AddFichier(Destination);
        break;
    case ufReplace:
        if (dest)
            ce.ReplaceFichier(Destination);
        break;
    case ufRename:
        if (dest)
            ce.RenameFichier(Destination);
        break;
    case ufRemove:
        ce.RemoveFichier();
        break;
    case ufReload:
        ce.ReloadFichier();
        break;
    case ufNone:
        break;
    }
}

void Tcmd::Execute(const TSRFichierPtr& fichier, const TCmdParams& params, int passe, TCommandEngine& ce)
{
    guarded(fichier, passe, ce, [&] {
        reportStart(fichier, passe, ce);
        // The folder is made before the handler runs, so the handler can write straight to
        // Destination.
        makeDestinationFolder();
        if (OnExecution)
            OnExecution(fichier, Destination, params, ce, passe);
        updateListWithDestination(ce, false);
    });
}

// mkpath makes every missing level of the folder; for example, "/out/new/a.ts" makes "/out/new".
void Tcmd::makeDestinationFolder() const
{
    // The save folder (by default the user's documents folder) is made at its first use.
    if (Destination.isEmpty())
        return;
    const QFileInfo info(Destination);
    if (!info.absoluteDir().exists())
        QDir().mkpath(info.absolutePath());
}

bool Tcmd::FileVerification(const TSRFichierPtr& fichier, const TCmdParams& params, int passe,
                            TCommandEngine&)
{
    // Without OnDestination, Destination keeps whatever value it already holds.
    if (!OnDestination)
        return true;
    // Destination is set here on the main thread, and Execute later reads it on the worker. The
    // result is false exactly when something already exists at that path, which is the case the
    // overwrite question is about.
    Destination = OnDestination(fichier, params, passe);
    return !QFileInfo::exists(Destination);
}

TModalResult Tcmd::FileConfirmation(const TSRFichierPtr&, const TCmdParams&, int, TCommandEngine& ce)
{
    QString q = QStringLiteral("Do you want to overwrite the existing file %1 ?").arg(Destination);
    const bool several = ce.FileCount() > 1;
    if (several)
        q += QStringLiteral("\r\nIf you answer \"All\" then no further confirmation will be requested");
    return ce.Confirm(q, several, TConfirmKind::Overwrite);
}

// --- TGraphCmd ------------------------------------------------------------------------

namespace {

// What was at the destination before the run, to tell afterwards whether the run wrote it.
struct OutputState {
    // False when nothing existed at the path, in which case modified and size are not used.
    bool existed = false;
    QDateTime modified;
    qint64 size = 0;
};

OutputState outputState(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return {true, info.lastModified(), info.size()};
}

// Removes the output of a run that did not finish: a file that was not there before, or
// one the run has begun to overwrite. Never the file the command works on.
void removePartialOutput(const QString& path, const QString& source, const OutputState& before)
{
    // Comparing canonical paths also catches the source reached through another spelling or a
    // link. A path that does not exist has an empty canonical form, but such a path is left alone
    // by the next test anyway.
    if (path.isEmpty() || QFileInfo(path).canonicalFilePath() == QFileInfo(source).canonicalFilePath())
        return;
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return;
    // An older file whose time and size are both unchanged is taken as untouched and kept.
    if (before.existed && info.lastModified() == before.modified && info.size() == before.size)
        return;
    QFile::remove(path);
}

}  // namespace

void TGraphCmd::Execute(const TSRFichierPtr& fichier, const TCmdParams& params, int passe,
                        TCommandEngine& ce)
{
    // Without a builder nothing happens at all: no start message, no error and no list update.
    if (!OnBuildGraph)
        return;
    const QString source = fichier ? fichier->FileName : QString();
    makeDestinationFolder();
    // The snapshot is taken after the folder exists and before the graph can write, so the cleanup
    // can tell new output from old.
    const OutputState before = outputState(Destination);
    FilterGraph* graph = nullptr;
    bool finished = false;
    try {
        reportStart(fichier, passe, ce);
        graph = OnBuildGraph(fichier, Destination, params, passe);
        if (graph) {
            // A non-zero Duree takes precedence over the graph's own length. A failed length query
            // counts as 0 and ends in the "no whole frame" error.
            int64_t length = Duree;
            if (length == 0 && Failed(graph->GetDuration(&length)))
                length = 0;
            // Nothing to read (no whole frame, no sample): nothing would be written, and a run
            // that makes nothing of what was asked is a failure, not a success.
            if (length <= 0)
                throw CommandError(QStringLiteral("%1 holds no whole frame: there is nothing to read")
                                       .arg(fichier ? fichier->Name : QStringLiteral("The file")));
            graph->SetSyncSource(nullptr);
            // The length is in units of 100 ns, divided by 1024 to fit an int. For example, 10 s
            // is 100,000,000 units, which gives a maximum of 97,656.
            ce.StartProgress(int(length / 1024));
            if (Failed(graph->Run())) {
                // A filter that refuses to start (an output that cannot be created) says why.
                QString why;
                graph->StreamError(&why);
                throw CommandError(why.isEmpty() ? QStringLiteral("The graph could not be started.") : why);
            }
            QString streamMessage;
            bool streamFailed = false;
            for (;;) {
                if (ce.Aborted())
                    break;
                int64_t p = 0;
                // The position is measured from Debut on the same scale, so the bar starts at 0
                // for a run that begins partway through.
                if (Succeeded(graph->GetCurrentPosition(&p)))
                    ce.SetProgress(int((p - Debut) / 1024));
                // The graph tells its own end; SignalGraphComplete serves builders that
                // watch the end themselves.
                if (graph->waitForCompletion(200) || ce.WaitGraphComplete(0)) {
                    finished = true;
                    break;
                }
                // A streaming failure never completes the graph: report it instead of
                // waiting for an abort that might never come.
                if (Failed(graph->StreamError(&streamMessage))) {
                    streamFailed = true;
                    break;
                }
            }
            // These steps are reached on each of the loop's three exits: abort, end, or streaming
            // failure.
            ce.EndProgress();
            graph->Stop();
            // An abort removes the partial output and returns with neither an error nor a list
            // update.
            if (!finished) {
                removePartialOutput(Destination, source, before);
                if (streamFailed)
                    throw CommandError(streamMessage.isEmpty() ? QStringLiteral("The stream failed.")
                                                               : streamMessage);
                // Aborted: the file is left out, without an error.
                return;
            }
            // A stream error is checked again after a normal end, and the output is removed before
            // the throw.
            if (Failed(graph->StreamError(&streamMessage))) {
                removePartialOutput(Destination, source, before);
                throw CommandError(streamMessage);
            }
            // OnRunEnd is asked only after Stop, because the handler's writers finish their files
            // at the stop.
            if (OnRunEnd) {
                const QString failure = OnRunEnd();
                if (!failure.isEmpty())
                    throw CommandError(failure);
            }
        }
        // anyDestination is true, so the list is updated even with an empty Destination. This
        // point is also reached when the builder returns nullptr.
        updateListWithDestination(ce, true);
    } catch (const std::exception& e) {
        // The graph is stopped here too because the throw may have come after Run succeeded but
        // before the graph was stopped.
        if (graph)
            graph->Stop();
        // Once the run has reached its end, the output is kept here even when OnRunEnd reports a
        // failure.
        if (!finished)
            removePartialOutput(Destination, source, before);
        reportError(fichier, passe, ce, QString::fromStdString(e.what()));
    } catch (...) {
        if (graph)
            graph->Stop();
        if (!finished)
            removePartialOutput(Destination, source, before);
        reportError(fichier, passe, ce, QString());
    }
}

// --- TRenameCmd -----------------------------------------------------------------------

bool TRenameCmd::FileVerification(const TSRFichierPtr& fichier, const TCmdParams& params, int passe,
                                  TCommandEngine& ce)
{
    // The handler receives Destination as it was last settled, here by FileConfirmation.
    return OnFileVerification ? OnFileVerification(Destination, fichier, params, ce, passe) : true;
}

TModalResult TRenameCmd::FileConfirmation(const TSRFichierPtr& fichier, const TCmdParams& params,
                                          int passe, TCommandEngine& ce)
{
    // The destination is computed while confirming, so the question can name it.
    if (OnDestination)
        Destination = OnDestination(fichier, params, passe);
    QString q = QStringLiteral("Do you want to rename %1 to %2 ?").arg(fichier ? fichier->Name : QString(), Destination);
    const bool several = ce.FileCount() > 1;
    if (several)
        q += QStringLiteral("\nIf you type \"All\", no more confirmation will be asked for.");
    return ce.Confirm(q, several, TConfirmKind::Question);
}

void TRenameCmd::Execute(const TSRFichierPtr& fichier, const TCmdParams& params, int passe,
                         TCommandEngine& ce)
{
    guarded(fichier, passe, ce, [&] {
        reportStart(fichier, passe, ce);
        // Execute computes the destination again rather than relying on the value set at
        // confirmation.
        if (OnDestination)
            Destination = OnDestination(fichier, params, passe);
        if (Tcmd::OnExecution)
            Tcmd::OnExecution(fichier, Destination, params, ce, passe);
        // An empty destination leaves the list entry unchanged; UpdateFile is not consulted.
        if (!Destination.isEmpty())
            ce.RenameFichier(Destination);
    });
}

// --- TcmdList -------------------------------------------------------------------------

tAbstractCmd* TcmdList::Find(const QString& name) const
{
    // With names that differ only in letter case, the first one in table order wins.
    for (const auto& c : items_)
        if (c->Name().compare(name, Qt::CaseInsensitive) == 0)
            return c.get();
    return nullptr;
}

}  // namespace ts
