/*
 * Manages one document at a time, with three states (none, new, open), a modified flag and a
 * fixed-length list of recent files, and exposes all of it as actions. The callbacks (OnOpenFile,
 * OnSaveFile, OnCloseFile, OnNewFile, OnTestExtension) do the actual reading and writing, and
 * Dialogs asks the user questions. Every path that replaces the document goes through Close first,
 * so that unsaved changes are asked about. Opening and saving under a new name both go through
 * putFirst, which reorders recent_ and refreshes each pair of recent-file actions. CreateActions
 * must run before WireActions, because the wiring dereferences the action pointers that
 * CreateActions fills in.
 */
#include "filelist/fichierman.h"

#include "base/text.h"
#include "filelist/fichierlistbox.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>

namespace ts {

namespace {

// Builds one action of type A under `list`, with category "internal" and the same hint as both
// tool tip and status tip; an empty `shortcut` string leaves the action without a shortcut.
template <typename A>
A* makeAction(TCustomVTActionList* list, const QString& id, const QString& caption, const char* shortcut,
              const QString& hint)
{
    auto* a = new A(id, list);
    a->setObjectName(id);
    a->Category = QStringLiteral("internal");
    a->setText(caption);
    if (*shortcut)
        a->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
    a->setToolTip(hint);
    a->setStatusTip(hint);
    return a;
}

// Adds a trailing "/" unless there is one already; an empty folder stays empty, so names built on
// it stay relative.
QString withSeparator(const QString& folder)
{
    return folder.isEmpty() || folder.endsWith(u'/') ? folder : folder + u'/';
}

}  // namespace

TFichierMan::TFichierMan(QObject* parent) : TVTActionComponent(parent)
{
    // Opens the folder that contains `path`, not the file itself, in the desktop's file manager,
    // detached from this process.
    ShowInFileManager = [](const QString& path) {
        QProcess::startDetached(QStringLiteral("xdg-open"), {QFileInfo(path).absolutePath()});
    };
    Created();
}

TFichierMan::~TFichierMan() = default;

void TFichierMan::SetInitialDir(const QString& folder)
{
    initialDir_ = withSeparator(folder);
}

void TFichierMan::SetRecentLength(int length)
{
    // Each recent caption is rebuilt, because ShortenPath uses recentLength_ to build it.
    recentLength_ = length;
    for (int i = 0; i < RecentCount; ++i)
        refreshRecent(i);
}

bool TFichierMan::Close()
{
    // Returns false only when the user chose to save and the document is still modified
    // afterwards; without Dialogs, changes are dropped without asking.
    if (state_ == None)
        return true;
    if (modified_ && Dialogs &&
        Dialogs->AskYesNo(QStringLiteral("Do you want to save the open file ?\r\nIf not, all changes will be lost"))) {
        if (state_ == New)
            SaveAs();
        else
            Save();
        // The user wanted the changes kept: a cancelled or failed save keeps the document.
        if (modified_)
            return false;
    }
    // Copied before fileName_ is cleared, so OnCloseFile receives the name of the document being
    // closed.
    const QString closed = fileName_;
    if (OnCloseFile)
        OnCloseFile(closed);
    fileName_.clear();
    state_ = None;
    modified_ = false;
    return true;
}

void TFichierMan::NewDocument()
{
    // With ExistingOnly set, no new document is made and the state stays as it was.
    if (ExistingOnly)
        return;
    // The name is placed under initialDir_, so an empty initialDir_ gives the bare file name.
    fileName_ = initialDir_ + ChangeFileExt(NewFileName, DefaultExtension);
    state_ = New;
    if (OnNewFile)
        OnNewFile();
    modified_ = false;
}

void TFichierMan::OpenDocument(const QString& path)
{
    if (path.isEmpty())
        return;
    // The test receives the lower-case extension with its dot (".txt"), or an empty string when
    // the file has none, together with the full path.
    if (OnTestExtension && !OnTestExtension(QFileInfo(path).suffix().isEmpty() ? QString()
                                                : u'.' + QFileInfo(path).suffix().toLower(), path))
        return;
    if (!QFileInfo(path).isFile())
        return;
    // The name and the Open state are set before OnOpenFile runs; a failed read only calls
    // OnErrorOpenFile, so the file still becomes open and still goes first in the recent list.
    fileName_ = path;
    state_ = Open;
    if (OnOpenFile && !OnOpenFile(path) && OnErrorOpenFile)
        OnErrorOpenFile(path);
    putFirst(path);
    modified_ = false;
}

void TFichierMan::Save()
{
    // A new document has no file yet, so saving it asks for a name.
    if (state_ == New) {
        SaveAs();
    } else if (state_ == Open) {
        // A failed write keeps the changes marked, so that closing still asks about them.
        if (!OnSaveFile || OnSaveFile(fileName_))
            modified_ = false;
    }
}

void TFichierMan::SaveAs()
{
    // Does nothing without a save callback, an open or new document, or a dialog provider.
    if (!OnSaveFile || state_ == None || !Dialogs)
        return;
    // The default extension is passed without its leading dot, and the suggested name is the first
    // unused numbered variant of the current name.
    const QString chosen = Dialogs->SaveFile(QStringLiteral("Select the target file"), Filter, DefaultExtension.mid(1),
                                             NextFreeName(fileName_));
    const QString name = acceptSaveName(chosen);
    if (!name.isEmpty())
        saveUnder(name);
}

// Returns the name to write to, or an empty string when the choice is cancelled or refused.
QString TFichierMan::acceptSaveName(QString name) const
{
    if (name.isEmpty())
        return {};
    // The new document's own name is kept for new documents: "script.txt" is saved as
    // "script1.txt".
    if (!NewFileName.isEmpty() && QFileInfo(name).fileName() == NewFileName) {
        const QFileInfo info(name);
        const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
        // completeBaseName keeps every dot but the last, so "/d/a.b.txt" would become
        // "/d/a.b1.txt".
        name = info.path() + u'/' + info.completeBaseName() + u'1' + suffix;
    }
    // An existing file is overwritten at once (ctAlways), refused (ctNever), or overwritten only
    // after the user says yes (ctAskif, and refused when there is no dialog provider).
    if (QFileInfo::exists(name)) {
        switch (DeleteExisting) {
        case ctAlways:
            break;
        case ctNever:
            return {};
        case ctAskif:
            if (!Dialogs || !Dialogs->AskYesNo(QStringLiteral("Do you want to overwrite the existing file:\r\n") + name +
                                               QStringLiteral(" ?")))
                return {};
        }
    }
    return name;
}

// The name is set before OnSaveFile runs so that the callback can read it as the current file
// name.
void TFichierMan::saveUnder(const QString& name)
{
    if (state_ == None)
        return;
    const QString previous = fileName_;
    fileName_ = name;
    if (OnSaveFile && !OnSaveFile(name)) {
        // Not written: the document keeps its name, its state and its changes.
        fileName_ = previous;
        return;
    }
    // Without OnSaveFile nothing is written, yet the document still counts as saved and open under
    // `name`.
    state_ = Open;
    // The recent list changes only when `name` exists on disk after the save.
    if (QFileInfo::exists(name)) {
        // The entry of the name saved from gives way to the new name.
        for (int i = 0; i + 1 < RecentCount; ++i)
            recent_[std::size_t(i)] = recent_[std::size_t(i + 1)];
        recent_[RecentCount - 1].clear();
        putFirst(name);
    }
    modified_ = false;
}

// Only the first local file is used; it is ignored when it matches the open document's name,
// compared without regard to case.
void TFichierMan::DropFiles(const QMimeData* data)
{
    const QStringList files = TAbstractFichierListBox::LocalFilesOf(data);
    if (files.isEmpty() || files.first().toLower() == fileName_.toLower())
        return;
    // The open document is closed first, so that its changes are not lost unasked.
    if (Close())
        OpenDocument(files.first());
}

// Returns `path` itself when nothing exists there, or else the first free name stem_NNN: for an
// existing "/d/a_007.txt" the old number is dropped and "/d/a_001.txt", "/d/a_002.txt" and so on
// are tried.
QString TFichierMan::NextFreeName(const QString& path)
{
    if (!QFileInfo::exists(path))
        return path;
    const QFileInfo info(path);
    const QString ext = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    QString stem = path.left(path.size() - ext.size());
    static const QRegularExpression numbered(QStringLiteral("_\\d\\d\\d$"));
    if (numbered.match(stem).hasMatch())
        stem.chop(4);
    for (int n = 1;; ++n) {
        // The width of 3 is only a minimum, so after "_999" comes "_1000".
        const QString candidate = QStringLiteral("%1_%2%3").arg(stem).arg(n, 3, 10, QChar(u'0')).arg(ext);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

// For length 20 and "/home/user/videos/film.avi", the name (8 characters) fits; the folder (18
// characters) exceeds 12, so it is cut to "/home/user/v" and the result is
// "/home/user/v.../film.avi".
QString TFichierMan::ShortenPath(const QString& path, int length)
{
    const QFileInfo info(path);
    QString name = info.fileName();
    QString folder = withSeparator(info.path());
    if (name.size() > length - 4)
        name = name.left(std::max(0, length - 4));
    if (folder.size() > length - name.size())
        folder = folder.left(std::max<qsizetype>(0, length - name.size())) + QStringLiteral(".../");
    return folder + name;
}

// For ["a","b","c"], putFirst("c") shifts a and b one place right, giving ["c","a","b"]; a path
// not in the list overwrites the last entry. A path that is first already changes nothing and
// refreshes nothing.
void TFichierMan::putFirst(const QString& path)
{
    auto it = std::find(recent_.begin(), recent_.end(), path);
    if (it == recent_.begin())
        return;
    if (it == recent_.end())
        it = recent_.end() - 1;
    std::move_backward(recent_.begin(), it, it + 1);
    recent_[0] = path;
    for (int i = 0; i < RecentCount; ++i)
        refreshRecent(i);
}

// The holder action keeps the name itself; the open action shows "N shortened-path" and is visible
// only while the entry names an existing file.
void TFichierMan::refreshRecent(int index)
{
    const QString& name = recent_[std::size_t(index)];
    if (TWidestringAction* holder = waRecentFilename[std::size_t(index)])
        holder->SetValueDirect(name);
    if (TNopeAction* open = naRecent[std::size_t(index)]) {
        open->setText(QStringLiteral("%1 %2").arg(index + 1).arg(ShortenPath(name, recentLength_)));
        open->setVisible(!name.isEmpty() && QFileInfo(name).isFile());
    }
}

// Every recent slot gets a hidden open action, left out of the preferences, and a name holder
// exposed under the script name "FilenameN" and applied on load.
void TFichierMan::CreateActions()
{
    naNewFile = makeAction<TNopeAction>(this, QStringLiteral("naNewFile"), QStringLiteral("New..."), "Ctrl+N",
                                        QStringLiteral("Open a new file"));
    waOpenFile = makeAction<TWidestringAction>(this, QStringLiteral("waOpenFile"), QStringLiteral("Open..."), "Ctrl+O",
                                               QStringLiteral("Open a file"));
    waCurrentFileName = makeAction<TWidestringAction>(this, QStringLiteral("waCurrentFileName"),
                                                      QStringLiteral("Current File"), "", QStringLiteral("Current open file"));
    baOpenLastFile = makeAction<TBooleanAction>(this, QStringLiteral("baOpenLastFile"), QStringLiteral("Previous file"), "",
                                                QStringLiteral("Open the previous file at launch"));
    // Reopening the previous file at launch is on by default.
    baOpenLastFile->DefaultValue = true;
    baOpenLastFile->SetValueDirect(true);
    baOpenLastFile->ApplyWhenLoad = true;
    waInitialDir = makeAction<TWidestringAction>(
        this, QStringLiteral("waInitialDir"), QStringLiteral("Initial Folder"), "",
        QStringLiteral("If you change this folder, then files to open will be searched in it"));
    naPasteFile = makeAction<TNopeAction>(this, QStringLiteral("naPasteFile"), QStringLiteral("Paste"), "Ctrl+V",
                                          QStringLiteral("Paste a file"));
    naSaveFile = makeAction<TNopeAction>(this, QStringLiteral("naSaveFile"), QStringLiteral("Save"), "Ctrl+S",
                                         QStringLiteral("Save the current file"));
    waSaveFileAs = makeAction<TWidestringAction>(this, QStringLiteral("waSaveFileAs"), QStringLiteral("Save as..."),
                                                 "Ctrl+Shift+S", QStringLiteral("Name and save the current file"));
    naCloseFile = makeAction<TNopeAction>(this, QStringLiteral("naCloseFile"), QStringLiteral("Close"), "Ctrl+F",
                                          QStringLiteral("Close the selected file"));
    naParentFolder = makeAction<TNopeAction>(this, QStringLiteral("naParentFolder"), QStringLiteral("Parent folder"), "F9",
                                             QStringLiteral("Open the parent folder of the selected file"));
    for (int i = 0; i < RecentCount; ++i) {
        naRecent[std::size_t(i)] = makeAction<TNopeAction>(this, QStringLiteral("naRecent%1").arg(i + 1), QString(), "",
                                                           QStringLiteral("Open the recent file"));
        naRecent[std::size_t(i)]->IncludePrefs = false;
        naRecent[std::size_t(i)]->setVisible(false);
        auto* holder = makeAction<TWidestringAction>(this, QStringLiteral("waRecentFilename%1").arg(i + 1), QString(), "",
                                                     QString());
        holder->ScriptName = QStringLiteral("Filename%1").arg(i + 1);
        holder->ApplyWhenLoad = true;
        waRecentFilename[std::size_t(i)] = holder;
    }
}

// Gives each action its handlers; every handler that replaces the document calls Close first.
void TFichierMan::WireActions()
{
    naNewFile->InternalApply = [this] {
        if (Close())
            NewDocument();
    };
    // Returning false when there is no dialog or the choice is cancelled leaves the value
    // unchanged.
    waOpenFile->InternalPrepare = [this](QString& value) {
        if (!Dialogs)
            return false;
        value = Dialogs->OpenFile(QStringLiteral("Select the file to open"), Filter, initialDir_, QString());
        return !value.isEmpty();
    };
    waOpenFile->InternalApply = [this](const QString& value) {
        if (Close())
            OpenDocument(value);
    };
    // Stores the current name only while a document exists and reopening is enabled, and stores an
    // empty string otherwise.
    waCurrentFileName->InternalBeforeSave = [this](QString& value) {
        value = state_ != None && baOpenLastFile->Value() ? fileName_ : QString();
        return true;
    };
    // A name that is no longer an existing file, including an empty one, is restored as a new
    // document.
    waCurrentFileName->InternalApply = [this](const QString& value) {
        fileName_ = value;
        state_ = QFileInfo(value).isFile() ? Open : New;
    };
    // Uses fileName_ as waCurrentFileName's apply left it: an existing file is opened, and
    // anything else starts a new document.
    baOpenLastFile->InternalApply = [this](const bool& reopen) {
        if (!reopen)
            return;
        if (!fileName_.isEmpty() && QFileInfo(fileName_).isFile())
            OpenDocument(fileName_);
        else
            NewDocument();
    };
    // When reopening is off, the document is closed at save time, and Close may ask about unsaved
    // changes.
    baOpenLastFile->InternalBeforeSave = [this](bool& value) {
        value = baOpenLastFile->Value();
        if (!value)
            Close();
        return true;
    };
    waInitialDir->InternalPrepare = [this](QString& value) {
        if (!Dialogs)
            return false;
        value = Dialogs->ChooseFolder(QStringLiteral("Select a folder"), initialDir_);
        return !value.isEmpty();
    };
    waInitialDir->InternalApply = [this](const QString& value) { SetInitialDir(value); };
    // The clipboard is read only under a QGuiApplication; otherwise the file list is empty.
    naPasteFile->InternalApply = [this] {
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        const QStringList files = app ? TAbstractFichierListBox::LocalFilesOf(app->clipboard()->mimeData()) : QStringList();
        if (Close() && !files.isEmpty())
            OpenDocument(files.first());
    };
    naSaveFile->InternalApply = [this] { Save(); };
    // Mirrors SaveAs, but the name is chosen and accepted here, and the apply handler only writes
    // it.
    waSaveFileAs->InternalPrepare = [this](QString& value) {
        if (!OnSaveFile || state_ == None || !Dialogs)
            return false;
        value = acceptSaveName(Dialogs->SaveFile(QStringLiteral("Select the target file"), Filter,
                                                 DefaultExtension.mid(1), NextFreeName(fileName_)));
        return !value.isEmpty();
    };
    waSaveFileAs->InternalApply = [this](const QString& value) {
        if (!value.isEmpty())
            saveUnder(value);
    };
    naCloseFile->InternalApply = [this] { Close(); };
    // Does nothing while no document exists.
    naParentFolder->InternalApply = [this] {
        if (state_ != None && ShowInFileManager)
            ShowInFileManager(fileName_);
    };
    for (int i = 0; i < RecentCount; ++i) {
        // A recent file replaces the open document after the question about its changes.
        naRecent[std::size_t(i)]->InternalApply = [this, i] {
            // Copied by value, because OpenDocument passes the name to putFirst, which moves the
            // entries of recent_.
            const QString name = recent_[std::size_t(i)];
            if (Close())
                OpenDocument(name);
        };
        // Restores one recent slot from its stored value and refreshes the caption and visibility
        // of that slot.
        waRecentFilename[std::size_t(i)]->InternalApply = [this, i](const QString& value) {
            recent_[std::size_t(i)] = value;
            refreshRecent(i);
        };
    }
}

}  // namespace ts
