/*
 * Runs the file list's File actions. CreateActions builds each action, taking the stored ones from
 * the program's settings table. WireActions gives each one lambdas: InternalPrepare asks the user
 * through Dialogs, InternalApply acts on the list box, and InternalBeforeSave captures state to
 * store. Every apply step checks listBox_, so the actions do nothing until SetFichierListBox gives
 * a box, and every prepare step fails while Dialogs is null. Playlists are written through
 * saveList, which turns a thrown error into a message. The file also holds DialogNameFilters,
 * which turns the managers' "Description|patterns" filters into file-dialog name filters.
 */
#include "filelist/listfichierman.h"

#include "actions/programsettings.h"
#include "base/text.h"
#include "filelist/fichierlistbox.h"
#include "filelist/playlist.h"

#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QProcess>

namespace ts {

namespace {

// The id is the object name and the key into the settings table. The script name is the name
// scripts use. The hint serves as both tooltip and status tip.
template <typename A>
A* makeAction(TCustomVTActionList* list, const char* id, const char* caption, const char* shortcut, const char* hint,
              const char* scriptName)
{
    // The stored ones are made from the program's settings table (script name, default,
    // applied at load), the others here.
    const TSettingInfo* setting = FindProgramSetting(QString::fromLatin1(id));
    // The cast relies on the settings table holding an action of type A for this id.
    A* a = setting ? static_cast<A*>(CreateSettingAction(*setting, *list)) : new A(QString::fromLatin1(id), list);
    a->setObjectName(QString::fromLatin1(id));
    a->Category = QStringLiteral("internal");
    a->setText(QString::fromLatin1(caption));
    // An empty shortcut string leaves the action without a key.
    if (*shortcut)
        a->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
    a->setToolTip(QString::fromLatin1(hint));
    a->setStatusTip(QString::fromLatin1(hint));
    a->ScriptName = QString::fromLatin1(scriptName);
    return a;
}

}  // namespace

TListFichierMan::TListFichierMan(QObject* parent) : TVTActionComponent(parent)
{
    // By default the folder that holds the file is opened with xdg-open. It is started detached,
    // so the program does not wait for it.
    ShowInFileManager = [](const QString& path) {
        QProcess::startDetached(QStringLiteral("xdg-open"), {QFileInfo(path).absolutePath()});
    };
    Created();
}

TListFichierMan::~TListFichierMan() = default;

void TListFichierMan::SetInitialDir(const QString& folder)
{
    // Example: "/home/a" becomes "/home/a/", while "" and "/home/a/" stay as they are.
    initialDir_ = folder.isEmpty() || folder.endsWith(u'/') ? folder : folder + u'/';
}

void TListFichierMan::SetFichierListBox(TAbstractFichierListBox* box)
{
    listBox_ = box;
    // This replaces any record class given to the box before. A null box detaches the manager and
    // leaves every action a no-op.
    if (box)
        box->SetFichierClass(FichierClassOf<TSRFichier>());
}

void TListFichierMan::CreateActions()
{
    saFileNames = makeAction<TWStringsAction>(this, "saFileNames", "FileNames", "", "", "FileNames");
    baOpenlastFiles = makeAction<TBooleanAction>(this, "baOpenlastFiles", "ReOpen", "", "ReOpen the files", "OpenlastFiles");
    waActiveFile = makeAction<TWidestringAction>(this, "waActiveFile", "Active File", "", "Change the active file", "ActiveFile");
    saOpenFiles = makeAction<TWStringsAction>(this, "saOpenFiles", "Open...", "Ctrl+O", "Open files", "OpenFiles");
    waOpenFolder = makeAction<TWidestringAction>(this, "waOpenFolder", "Folder", "Ctrl+F", "Open a folder", "OpenFolder");
    waOpenPlayList = makeAction<TWidestringAction>(this, "waOpenPlayList", "Playlist", "Ctrl+U", "Open a playlist", "OpenPlayList");
    naOpenPreferredFolder = makeAction<TNopeAction>(this, "naOpenPreferredFolder", "Preferred Folder", "F7",
                                                    "Open the preferred folder", "OpenPreferredFolder");
    naOpenPreferredPlayList = makeAction<TNopeAction>(this, "naOpenPreferredPlayList", "Preferred playlist", "F8",
                                                      "Open the preferred playlist", "OpenPreferredPlayList");
    naPasteFiles = makeAction<TNopeAction>(this, "naPasteFiles", "Paste", "Ctrl+V", "Paste files", "PasteFiles");
    naOpenAll = makeAction<TNopeAction>(this, "naOpenAll", "All", "Ctrl+Shift+F7", "Open all files", "OpenAll");
    naVider = makeAction<TNopeAction>(this, "naVider", "Empty", "Ctrl+Shift+X", "Empty the list", "Vider");
    naClearSelected = makeAction<TNopeAction>(this, "naClearSelected", "Remove", "Ctrl+X",
                                              "Remove the selected files without destroying them", "ClearSelected");
    naAbort = makeAction<TNopeAction>(this, "naAbort", "Abort", "Esc", "Abort the current operations", "Abort");
    waSavePlayList = makeAction<TWidestringAction>(this, "waSavePlayList", "Save as...", "Ctrl+Shift+S",
                                                   "Save the list of files in a text file", "SavePlayList");
    naSavePreferredPlayList = makeAction<TNopeAction>(this, "naSavePreferredPlayList", "Save", "Ctrl+S",
                                                      "Save the playlist", "SavePreferredPlayList");
    naParentFolder = makeAction<TNopeAction>(this, "naParentFolder", "Parent folder", "F9",
                                             "Open the parent folder of the selected file", "ParentFolder");
    waPreferredFolderName = makeAction<TWidestringAction>(this, "waPreferredFolderName", "Preferred Folder", "Ctrl+Shift+F",
                                                          "Change the name of the preferred folder", "PreferredFolderName");
    waPreferredPlayListName = makeAction<TWidestringAction>(this, "waPreferredPlayListName", "Preferred playlist",
                                                            "Ctrl+Shift+L", "Change the name of the preferred Playlist",
                                                            "PreferredPlayListName");
}

void TListFichierMan::WireActions()
{
    // The filter is converted once and captured by value in the lambdas that use it.
    const QString playListFilter = QString::fromLatin1(PlayListFilter);

    // The files listed at the last exit, and the one that was active.
    saFileNames->InternalBeforeSave = [this](QStringList& value) {
        value.clear();
        if (listBox_)
            listBox_->AddPathsTo(value);
        return true;
    };
    saFileNames->InternalApply = [this](const QStringList& value) {
        if (listBox_ && !value.isEmpty())
            listBox_->OpenPaths(value);
    };
    // When reopening is off, the stored file names are emptied, so nothing is kept for the next
    // start.
    baOpenlastFiles->InternalBeforeSave = [this](bool& value) {
        value = baOpenlastFiles->Value();
        if (!value)
            saFileNames->SetValueDirect({});
        return true;
    };
    // The list is reopened before its active file is applied. When reopening is off, both values
    // are emptied, so a later apply of either one opens nothing.
    baOpenlastFiles->InternalApply = [this](const bool& reopen) {
        if (reopen) {
            saFileNames->Apply();
            waActiveFile->Apply();
        } else {
            saFileNames->SetValueDirect({});
            waActiveFile->SetValueDirect({});
        }
    };
    // A file is stored only when the current item is also selected; otherwise the active file is
    // empty.
    waActiveFile->InternalBeforeSave = [this](QString& value) {
        value.clear();
        if (listBox_ && listBox_->IsSelected(listBox_->CurrentIndex()))
            if (const TSRFichierPtr r = listBox_->Record(listBox_->CurrentIndex()))
                value = r->FileName;
        return true;
    };
    waActiveFile->InternalApply = [this](const QString& path) {
        // Only a path that still names a regular file is restored; a removed file is skipped
        // without a message.
        if (!listBox_ || path.isEmpty() || !QFileInfo(path).isFile())
            return;
        // AddFile gives the record in the list, or null when nothing was added, and its index then
        // makes it the active item.
        const TSRFichierPtr r = listBox_->AddFile(path);
        if (!r)
            return;
        listBox_->SetSelected(0, false);
        listBox_->SetActive(listBox_->IndexOfRecord(r));
    };

    // Prepare fails when there is no dialog or the user cancels (an empty answer), so apply does
    // not run.
    saOpenFiles->InternalPrepare = [this](QStringList& value) {
        if (!Dialogs)
            return false;
        value = Dialogs->OpenFiles(QStringLiteral("Select the files to open"), Filter, initialDir_);
        return !value.isEmpty();
    };
    saOpenFiles->InternalApply = [this](const QStringList& value) {
        if (listBox_ && !value.isEmpty())
            listBox_->OpenPaths(value);
    };
    waOpenFolder->InternalPrepare = [this](QString& value) {
        if (!Dialogs)
            return false;
        // The dialog starts from the action's own value when it has one, else from the initial
        // folder.
        value = Dialogs->ChooseFolder(QStringLiteral("Select a folder"), value.isEmpty() ? initialDir_ : value);
        return !value.isEmpty();
    };
    waOpenFolder->InternalApply = [this](const QString& value) {
        if (listBox_ && !value.isEmpty())
            listBox_->OpenFolder(value);
    };
    waOpenPlayList->InternalPrepare = [this, playListFilter](QString& value) {
        if (!Dialogs)
            return false;
        value = Dialogs->OpenFile(QStringLiteral("Select the playlist to open"), playListFilter, initialDir_, QString());
        return !value.isEmpty();
    };
    waOpenPlayList->InternalApply = [this](const QString& value) {
        if (listBox_ && !value.isEmpty())
            listBox_->OpenPlayList(value);
    };
    naOpenPreferredFolder->InternalApply = [this] {
        if (listBox_)
            listBox_->OpenPreferredFolder();
    };
    naOpenPreferredPlayList->InternalApply = [this] {
        if (!listBox_)
            return;
        // An unset preferred playlist does nothing.
        const QString preferred = listBox_->PreferredPlayList();
        if (preferred.isEmpty())
            return;
        // The preferred name is tried as a file first, then as the name PlayListFileName makes
        // from it. When neither file exists, nothing happens and no message is shown.
        if (QFileInfo(preferred).isFile())
            listBox_->OpenPlayList(preferred);
        else if (QFileInfo(PlayListFileName(preferred)).isFile())
            listBox_->OpenPlayList(PlayListFileName(preferred));
    };
    naPasteFiles->InternalApply = [this] {
        if (listBox_)
            listBox_->PasteFiles();
    };
    naOpenAll->InternalApply = [this] {
        if (listBox_)
            listBox_->ScanFixedDrives();
    };
    naVider->InternalApply = [this] {
        if (listBox_)
            listBox_->ClearList();
    };
    naClearSelected->InternalApply = [this] {
        if (listBox_)
            listBox_->RemoveSelected();
    };
    naAbort->InternalApply = [this] {
        if (listBox_)
            listBox_->StopOpening();
    };
    waSavePlayList->InternalPrepare = [this, playListFilter](QString& value) {
        if (!Dialogs)
            return false;
        // The extension is passed without its dot, as SaveFile expects, and the action's current
        // value is proposed as the name.
        value = Dialogs->SaveFile(QStringLiteral("Save the playlist as..."), playListFilter, QStringLiteral("txt"), value);
        return !value.isEmpty();
    };
    waSavePlayList->InternalApply = [this](const QString& value) {
        if (listBox_ && !value.isEmpty())
            saveList(value);
    };
    naSavePreferredPlayList->InternalApply = [this] {
        // The preferred playlist is overwritten without asking; nothing happens when none is set.
        if (listBox_ && !listBox_->PreferredPlayList().isEmpty())
            saveList(listBox_->PreferredPlayList());
    };
    naParentFolder->InternalApply = [this] {
        if (!listBox_ || !ShowInFileManager)
            return;
        // The current item is used whether or not it is selected, unlike waActiveFile.
        if (const TSRFichierPtr r = listBox_->Record(listBox_->CurrentIndex()))
            ShowInFileManager(r->FileName);
    };
    waPreferredFolderName->InternalPrepare = [this](QString& value) {
        if (!Dialogs)
            return false;
        // With a box, the dialog starts from its preferred folder.
        value = Dialogs->ChooseFolder(QStringLiteral("Select a folder"),
                                      listBox_ ? listBox_->PreferredFolder() : initialDir_);
        return !value.isEmpty();
    };
    waPreferredFolderName->InternalApply = [this](const QString& value) {
        // The value is passed on as given, an empty one included, when the action is applied
        // without the dialog.
        if (listBox_)
            listBox_->SetPreferredFolder(value);
    };
    waPreferredPlayListName->InternalPrepare = [this, playListFilter](QString& value) {
        if (!Dialogs)
            return false;
        value = Dialogs->OpenFile(QStringLiteral("Choose the preferred playlist"), playListFilter, initialDir_,
                                  listBox_ ? listBox_->PreferredPlayList() : QString());
        return !value.isEmpty();
    };
    waPreferredPlayListName->InternalApply = [this](const QString& value) {
        if (listBox_)
            listBox_->SetPreferredPlayList(value);
    };
}

// Callers check listBox_ first; this method dereferences it.
void TListFichierMan::saveList(const QString& file)
{
    // A playlist that cannot be written is said so; the list itself is not touched.
    try {
        // Only std::exception is caught here. The message goes to OnError when one is set, else to
        // the Qt warning log.
        listBox_->SaveList(file, Titre, Slogan);
    } catch (const std::exception& e) {
        const QString message =
            QStringLiteral("The playlist %1 could not be saved:\n%2").arg(file, QString::fromStdString(e.what()));
        if (OnError)
            OnError(message);
        else
            qWarning("%s", qPrintable(message));
    }
}

TFileDialogs::~TFileDialogs() = default;

QStringList DialogNameFilters(const QString& filter)
{
    QStringList result;
    const QStringList parts = filter.split(u'|');
    bool everything = false;
    // Parts are taken two at a time, so a trailing description without patterns is dropped. An
    // empty filter splits into one part and yields only "All files (*.*)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        QString patterns = parts[i + 1].trimmed();
        // Example: "Text|*.txt;*.lst" gives "Text (*.txt *.lst)"; a description that already has
        // "(" is kept unchanged.
        patterns.replace(u';', u' ');
        // Only patterns that are exactly "*.*" or "*" count as all files. "*.txt;*.*" does not, so
        // "All files" is still added.
        if (patterns == u"*.*" || patterns == u"*")
            everything = true;
        result << (description.contains(u'(') ? description : QStringLiteral("%1 (%2)").arg(description, patterns));
    }
    if (!everything)
        result << QStringLiteral("All files (*.*)");
    return result;
}

}  // namespace ts
