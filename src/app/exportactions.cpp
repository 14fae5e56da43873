#include "app/exportactions.h"

#include "app/baseframe.h"
#include "app/shellhelpers.h"
#include "app/uiform.h"
#include "base/text.h"
#include "engine/commands.h"
#include "graphs/avifichier.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QStandardPaths>
#include <QUrl>

#include <atomic>

namespace ts {

namespace {

const QString ExportingText = QStringLiteral("While exporting the list of videos");

// The scene exports whose documents are opened after their run: the office documents, not
// the text beside the video.
bool OpensItsDocument(const QString& command)
{
    static const QStringList names = {QStringLiteral("ExporterScenesExcel"), QStringLiteral("ExporterScenesWord"),
                                      QStringLiteral("ExporterScenesCalc"), QStringLiteral("ExporterScenesWriter")};
    return names.contains(command, Qt::CaseInsensitive);
}

// `path` with the extension of its kind: a sheet is always .xlsx (an ".xls" typed out of
// habit becomes ".xlsx"), a name without extension gets ".csv".
QString WithExtension(TFileListExportKind kind, const QString& path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    if (kind == TFileListExportKind::Excel) {
        if (suffix == u"xlsx")
            return path;
        if (suffix == u"xls")
            return path + u'x';
        return path + QStringLiteral(".xlsx");
    }
    return suffix.isEmpty() ? path + QStringLiteral(".csv") : path;
}

// A copy of `r` that the export thread can read while the window changes the original
// (records are not copyable as a whole: the list owns their identity).
TaviFichierPtr CopyForExport(const TaviFichier& r)
{
    auto c = std::make_shared<TaviFichier>(r.FileName);
    c->SizeHigh = r.SizeHigh;
    c->SizeLow = r.SizeLow;
    c->Created = r.Created;
    c->Modified = r.Modified;
    c->Accessed = r.Accessed;
    c->Attributes = r.Attributes;
    c->ReadOnly = r.ReadOnly;
    c->OpenError = r.OpenError;
    c->DatecodeText = r.DatecodeText;
    c->Datecode = r.Datecode;
    c->DisplayShift = r.DisplayShift;
    c->DisplayShiftText = r.DisplayShiftText;
    c->TimecodeText = r.TimecodeText;
    c->Codec = r.Codec;
    c->DVType = r.DVType;
    c->DVInterleavedType2 = r.DVInterleavedType2;
    c->ImageSizeText = r.ImageSizeText;
    c->AspectText = r.AspectText;
    c->PictureWidth = r.PictureWidth;
    c->PictureHeight = r.PictureHeight;
    c->Duration = r.Duration;
    c->DurationText = r.DurationText;
    c->FrameCount = r.FrameCount;
    c->FrameRate = r.FrameRate;
    c->AudioText = r.AudioText;
    c->AudioDurationText = r.AudioDurationText;
    c->DVVideoSource = r.DVVideoSource;
    c->BitRate = r.BitRate;
    c->AudioFormatText = r.AudioFormatText;
    c->Standard = r.Standard;
    c->HasScn = r.HasScn;
    c->HasSrt = r.HasSrt;
    c->IsDV = r.IsDV;
    c->Wide = r.Wide;
    c->SampleRate = r.SampleRate;
    c->BitsPerSample = r.BitsPerSample;
    c->ChannelsText = r.ChannelsText;
    return c;
}

}  // namespace

// What the export thread and the window share: the window makes everything before the
// thread starts and sets AbortFlag; the thread writes Done, Error and Aborted, which the
// window reads (but Done) only after the thread has ended.
struct TExportActions::Job {
    TFileListExportKind Kind = TFileListExportKind::Csv;
    QString Path;
    QStringList Selected;
    bool Replacing = false;
    std::vector<TaviFichierPtr> Sources;  // the list's records (main thread only)
    std::vector<TaviFichierPtr> Records;  // their copies, for the thread
    std::atomic<bool> AbortFlag{false};
    std::atomic<int> Done{0};
    int Count = 0;
    QString Error;
    bool Aborted = false;
};

TExportActions::TExportActions(TUIForm& form) : QObject(&form), form_(form)
{
    setObjectName(QStringLiteral("ExportActions"));
    ownDialogs_ = std::make_unique<TQtFileDialogs>(&form);
    Dialogs = ownDialogs_.get();
    OpenDocument = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    ShowInFolder = ShowInFileManager;
    Today = [] { return LocalNow(); };

    progress_.setInterval(100);
    connect(&progress_, &QTimer::timeout, this, [this] {
        if (job_)
            form_.BaseFrame()->Gauge1->setValue(job_->Done.load());
    });

    const auto prepareFor = [this](TFileListExportKind kind) {
        return [this, kind](QString& value) { return Prepare(kind, value); };
    };
    auto* excel = form.ActionAs<TWidestringAction>(QStringLiteral("waExportExcel"));
    auto* csv = form.ActionAs<TWidestringAction>(QStringLiteral("waExportCSV"));
    excel->setToolTip(QStringLiteral("Export the list of videos to an Excel workbook (.xlsx)"));
    csv->setToolTip(QStringLiteral("Export the list of videos to a CSV file"));
    excel->InternalPrepare = prepareFor(TFileListExportKind::Excel);
    csv->InternalPrepare = prepareFor(TFileListExportKind::Csv);
    // A value given by a script goes straight to the export, with the kind of the action.
    excel->InternalApply = [this](const QString& v) {
        if (!v.isEmpty())
            Start(TFileListExportKind::Excel, WithExtension(TFileListExportKind::Excel, v));
    };
    csv->InternalApply = [this](const QString& v) {
        if (!v.isEmpty())
            Start(TFileListExportKind::Csv, v);
    };

    // Abort and Abort all stop the export too.
    for (const char* name : {"naInterrompre", "naInterrompreTous"})
        if (auto* a = form.ActionAs<TNopeAction>(QString::fromLatin1(name))) {
            std::function<void()> before = a->InternalApply;
            a->InternalApply = [this, before] {
                Abort();
                if (before)
                    before();
            };
        }
    watchSceneExports();
}

TExportActions::~TExportActions()
{
    if (job_)
        job_->AbortFlag = true;
    if (thread_.joinable())
        thread_.join();
}

bool TExportActions::Prepare(TFileListExportKind kind, QString& path)
{
    std::vector<TaviFichierPtr> records;
    for (int i = 0; i < form_.lfModel().Count(); ++i)
        if (auto r = std::dynamic_pointer_cast<TaviFichier>(form_.lfModel().Record(i)))
            records.push_back(std::move(r));
    const bool excel = kind == TFileListExportKind::Excel;
    auto* folderAction = form_.ActionAs<TWidestringAction>(QStringLiteral("waDossierExcel"));
    const QString folder = excel && folderAction && !folderAction->Value().isEmpty()
                               ? folderAction->Value()
                               : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The user's documents folder may not exist yet on a new account: it is made when an
    // export first proposes it, so that the proposal can be taken as it is.
    if (!folder.isEmpty() && !QFileInfo(folder).exists())
        QDir().mkpath(folder);
    const QString extension = excel ? QStringLiteral("xlsx") : QStringLiteral("csv");
    const QString proposed = IncludeTrailingPathDelimiter(folder) + ProposedExportName(records, Today()) + u'.' + extension;
    QString chosen = excel ? Dialogs->SaveFile(QStringLiteral("Export the video data to Excel"),
                                               QStringLiteral("Excel workbooks (*.xlsx)|*.xlsx|All files (*.*)|*.*"),
                                               extension, proposed)
                           : Dialogs->SaveFile(QStringLiteral("Export the video data to CSV format"),
                                               QStringLiteral("CSV files (*.csv)|*.csv|All files (*.*)|*.*"), extension,
                                               proposed);
    if (chosen.isEmpty())
        return false;
    chosen = WithExtension(kind, chosen);
    if (excel && folderAction)
        folderAction->SetValue(IncludeTrailingPathDelimiter(QFileInfo(chosen).absolutePath()));
    if (QFileInfo::exists(chosen)) {
        const bool replace = Dialogs->AskYesNo(
            QStringLiteral("A file with the same name already exists. Do you want to replace it ?\r\nIf not, a number "
                           "will be added to the name of the new file"));
        // Yes: the export puts the old file in the Trash (see Start).
        if (!replace)
            chosen = FreeExportName(chosen);
    }
    path = chosen;
    return true;
}

bool TExportActions::Start(TFileListExportKind kind, const QString& path)
{
    if (job_ || form_.lfModel().Count() == 0)
        return false;
    auto job = std::make_shared<Job>();
    job->Kind = kind;
    job->Path = path;
    for (int i = 0; i < form_.lfModel().Count(); ++i)
        if (auto r = std::dynamic_pointer_cast<TaviFichier>(form_.lfModel().Record(i)))
            job->Sources.push_back(std::move(r));
    job->Count = int(job->Sources.size());
    job->Selected = form_.ActionAs<TWStringsAction>(QStringLiteral("saSelected"))->Value();
    // A file in the way is put in the Trash once every row is made, as the user asked to
    // replace it; until then it stays untouched.
    job->Replacing = QFileInfo::exists(path);
    job_ = job;

    form_.ShowStatus(ExportingText, TUIForm::CommandColour);
    QProgressBar* gauge = form_.BaseFrame()->Gauge1;
    gauge->setRange(0, std::max(1, job->Count));
    gauge->setValue(0);
    gauge->show();
    progress_.start();
    QMetaObject::invokeMethod(this, &TExportActions::copyStep, Qt::QueuedConnection);
    return true;
}

void TExportActions::copyStep()
{
    // The export thread reads copies of the records, as the window goes on changing them
    // (display shifts, renames). They are made here, on the main thread, a slice per turn
    // of the event loop, so that a long list does not hold the window up.
    if (!job_)
        return;
    Job& job = *job_;
    if (job.AbortFlag.load()) {
        job.Aborted = true;
        finish();
        return;
    }
    QElapsedTimer slice;
    slice.start();
    while (job.Records.size() < job.Sources.size() && slice.elapsed() < 10)
        for (int n = 0; n < 50 && job.Records.size() < job.Sources.size(); ++n)
            job.Records.push_back(CopyForExport(*job.Sources[job.Records.size()]));
    if (job.Records.size() < job.Sources.size()) {
        QMetaObject::invokeMethod(this, &TExportActions::copyStep, Qt::QueuedConnection);
        return;
    }
    job.Sources.clear();

    std::shared_ptr<Job> shared = job_;
    thread_ = std::thread([this, shared] {
        Job& job = *shared;
        std::unique_ptr<TExportMode> mode;
        if (job.Kind == TFileListExportKind::Excel)
            mode = std::make_unique<TExcelExportMode>(job.Path, job.Selected);
        else
            mode = std::make_unique<TCSVExportMode>(job.Path, job.Selected);
        const QStringList joined = JoinedPositions(job.Records);
        bool ok = mode->Begin();
        for (std::size_t i = 0; ok && i < job.Records.size(); ++i) {
            if (job.AbortFlag.load()) {
                job.Aborted = true;
                break;
            }
            ok = mode->AddRecord(*job.Records[i], joined[qsizetype(i)]);
            job.Done = int(i) + 1;
        }
        if (!job.Aborted) {
            // The document it replaces goes to the Trash, where the user can get it back
            // should the new one not be written after all.
            if (job.Replacing && ok)
                QFile(job.Path).moveToTrash();
            if (!(ok && mode->Finish()))
                job.Error = mode->ErrorText().isEmpty() ? CannotWriteText(job.Path, QStringLiteral("unknown error"))
                                                        : mode->ErrorText();
        }
        // The mode and its temporary file go here, on this thread.
        mode.reset();
        QMetaObject::invokeMethod(this, &TExportActions::finish, Qt::QueuedConnection);
    });
}

void TExportActions::Abort()
{
    if (job_)
        job_->AbortFlag = true;
}

void TExportActions::finish()
{
    if (thread_.joinable())
        thread_.join();
    const std::shared_ptr<Job> job = std::move(job_);
    job_.reset();
    progress_.stop();
    form_.BaseFrame()->Gauge1->hide();
    if (!form_.CommandRunning())
        form_.ShowStatus(QStringLiteral("Ready"), TUIForm::ReadyColour);
    if (!job)
        return;
    if (job->Aborted) {
        emit exportFinished(job->Path, QString());
        return;
    }
    if (!job->Error.isEmpty()) {
        form_.ShowError(job->Error);
        emit exportFinished(job->Path, job->Error);
        return;
    }
    if (ShowInFolder)
        ShowInFolder(job->Path);
    auto* keepOpen = form_.ActionAs<TBooleanAction>(QStringLiteral("baKeepOpen"));
    if (job->Kind == TFileListExportKind::Excel && keepOpen && keepOpen->Value() && OpenDocument)
        OpenDocument(job->Path);
    emit exportFinished(job->Path, QString());
}

void TExportActions::watchSceneExports()
{
    TCommandEngine& ce = form_.ce();
    const auto exporting = [&ce] {
        const tAbstractCmd* cmd = ce.Command();
        return cmd && OpensItsDocument(cmd->Name()) ? dynamic_cast<const Tcmd*>(cmd) : nullptr;
    };
    connect(&ce, &TCommandEngine::OnStartCommand, this, [this] { sceneDocuments_.clear(); });
    connect(&ce, &TCommandEngine::OnStartFichier, this, [this, exporting](const TSRFichierPtr&, const QStringList&, int) {
        const Tcmd* cmd = exporting();
        sceneDocument_ = cmd ? cmd->Destination : QString();
        sceneFailed_ = false;
    });
    connect(&ce, &TCommandEngine::OnErrorCommand, this, [this](const QString&, int) { sceneFailed_ = true; });
    connect(&ce, &TCommandEngine::OnEndFichier, this, [this, &ce](const TSRFichierPtr&, const QStringList&, int) {
        // An aborted export leaves no document (or the older one it would have replaced).
        if (!sceneDocument_.isEmpty() && !sceneFailed_ && !ce.Aborted() && QFileInfo::exists(sceneDocument_))
            sceneDocuments_ << sceneDocument_;
        sceneDocument_.clear();
    });
    connect(&ce, &TCommandEngine::OnEndCommand, this, [this] {
        const QStringList documents = std::exchange(sceneDocuments_, {});
        if (OpenDocument)
            for (const QString& d : documents)
                OpenDocument(d);
    });
}

TExportActions* WireExportActions(TUIForm& form)
{
    return new TExportActions(form);
}

}  // namespace ts
