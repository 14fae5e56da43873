/*
 * Builds ficman's actions and gives each one its dialog and its work on the list box set by
 * SetFichierListBox. Setting actions come from the stored program settings through setting<A>;
 * plain commands are TNopeAction objects made by nope. The constructor then fills in their
 * InternalPrepare steps, which fill the value from a dialog and report whether one was given, and
 * their InternalApply steps, which call the list box. The apply steps that reach the list check
 * list_ first, so they do nothing until a list box is set. saFileNames, baOpenlastFiles and
 * waActiveFile together save and restore the last run's files and active file.
 */
#include "app/listfichierman.h"

#include "actions/programsettings.h"
#include "base/text.h"
#include "filelist/fichierlistbox.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace ts {

namespace {

// Filter of every playlist dialog, so playlists are picked and saved as .txt files.
const QString TextFilter = QStringLiteral("Text files (*.txt)");

}  // namespace

void ShowInFileManager(const QString& path)
{
    // The path goes to the freedesktop FileManager1 ShowItems call as one fully encoded file URI,
    // so spaces and other special characters stay inside a single dbus-send argument. The reply
    // timeout is 2000 ms.
    const QString uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    const bool asked = QProcess::execute(QStringLiteral("dbus-send"),
                                         {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                          QStringLiteral("--reply-timeout=2000"),
                                          QStringLiteral("--dest=org.freedesktop.FileManager1"),
                                          QStringLiteral("/org/freedesktop/FileManager1"),
                                          QStringLiteral("org.freedesktop.FileManager1.ShowItems"),
                                          QStringLiteral("array:string:") + uri, QStringLiteral("string:")})
        == 0;
    // QProcess::execute gives the tool's exit status, or a negative number when it crashes or
    // cannot start. Anything but 0 falls back to opening the containing folder, where the file is
    // not selected.
    if (!asked)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void TListFichierMan::saveList(const QString& file)
{
    // A playlist that cannot be written is said so; the list itself is not touched.
    try {
        // Titre and Slogan are written with the list. An exception from SaveList becomes a message
        // through OnError, and when no OnError is set the failure passes without a word.
        list_->SaveList(file, Titre, Slogan);
    } catch (const std::exception& e) {
        if (OnError)
            OnError(QStringLiteral("The playlist %1 could not be saved:\n%2").arg(file, QString::fromStdString(e.what())));
    }
}

TNopeAction* TListFichierMan::nope(const char* name, const char* caption, const QKeySequence& key, const char* hint,
                                   const char* script)
{
    // The name serves as both the action's identity and its objectName, and ScriptName comes from
    // the last argument, e.g. "Vider" for naVider.
    auto* a = new TNopeAction(QString::fromLatin1(name), this);
    a->setObjectName(QString::fromLatin1(name));
    a->setText(QString::fromLatin1(caption));
    a->setShortcut(key);
    a->setToolTip(QString::fromLatin1(hint));
    a->ScriptName = QString::fromLatin1(script);
    return a;
}

template <class A>
A* TListFichierMan::setting(const char* name, const char* caption, const QKeySequence& key, const char* hint)
{
    // The setting is looked up by name and dereferenced, so the name must exist among the program
    // settings. The result is cast to A without a check, so A must match that setting's kind.
    // Category is set to "internal" whatever the setting held.
    auto* a = static_cast<A*>(CreateSettingAction(*FindProgramSetting(QString::fromLatin1(name)), *this));
    a->Category = QStringLiteral("internal");
    a->setText(QString::fromLatin1(caption));
    a->setShortcut(key);
    a->setToolTip(QString::fromLatin1(hint));
    return a;
}

TListFichierMan::TListFichierMan(QObject* parent) : TVTActionList(parent)
{
    // Each call here only creates an action. The behaviour is attached below once every pointer
    // exists, because some lambdas use other actions, e.g. baOpenlastFiles applies saFileNames and
    // waActiveFile.
    saFileNames = setting<TWStringsAction>("saFileNames", "FileNames", {}, "");
    baOpenlastFiles = setting<TBooleanAction>("baOpenlastFiles", "ReOpen", {}, "ReOpen the files");
    waActiveFile = setting<TWidestringAction>("waActiveFile", "Active File", {}, "Change the active file");
    saOpenFiles = setting<TWStringsAction>("saOpenFiles", "Open...", QKeySequence(QStringLiteral("Ctrl+O")), "Open files");
    waOpenFolder = setting<TWidestringAction>("waOpenFolder", "Folder", QKeySequence(QStringLiteral("Ctrl+F")), "Open a folder");
    waOpenPlayList = setting<TWidestringAction>("waOpenPlayList", "Playlist", QKeySequence(QStringLiteral("Ctrl+U")),
                                                "Open a playlist");
    naOpenPreferredFolder = nope("naOpenPreferredFolder", "Preferred Folder", QKeySequence(QStringLiteral("F7")),
                                 "Open the preferred folder", "OpenPreferredFolder");
    naOpenPreferredPlayList = nope("naOpenPreferredPlayList", "Preferred playlist", QKeySequence(QStringLiteral("F8")),
                                   "Open the preferred playlist", "OpenPreferredPlayList");
    naPasteFiles = nope("naPasteFiles", "Paste", QKeySequence(QStringLiteral("Ctrl+V")), "Paste files", "PasteFiles");
    naOpenAll = nope("naOpenAll", "All", QKeySequence(QStringLiteral("Ctrl+Shift+F7")), "Open all files", "OpenAll");
    naVider = nope("naVider", "Empty", QKeySequence(QStringLiteral("Ctrl+Shift+X")), "Empty the list", "Vider");
    naClearSelected = nope("naClearSelected", "Remove", QKeySequence(QStringLiteral("Ctrl+X")),
                           "Remove the selected files without destroying them", "ClearSelected");
    naAbort = nope("naAbort", "Abort", QKeySequence(QStringLiteral("Esc")), "Abort the current operations", "Abort");
    waSavePlayList = setting<TWidestringAction>("waSavePlayList", "Save as...", QKeySequence(QStringLiteral("Ctrl+Shift+S")),
                                                "Save the list of files in a text file");
    naSavePreferredPlayList = nope("naSavePreferredPlayList", "Save", QKeySequence(QStringLiteral("Ctrl+S")),
                                   "Save the playlist", "SavePreferredPlayList");
    naParentFolder = nope("naParentFolder", "Parent folder", QKeySequence(QStringLiteral("F9")),
                          "Open the parent folder of the selected file", "ParentFolder");
    waPreferredFolderName = setting<TWidestringAction>("waPreferredFolderName", "Preferred Folder",
                                                       QKeySequence(QStringLiteral("Ctrl+Shift+F")),
                                                       "Change the name of the preferred folder");
    waPreferredPlayListName = setting<TWidestringAction>("waPreferredPlayListName", "Preferred playlist",
                                                         QKeySequence(QStringLiteral("Ctrl+Shift+L")),
                                                         "Change the name of the preferred Playlist");

    // --- Reopening the last run's files --------------------------------------------------
    saFileNames->InternalBeforeSave = [this](QStringList& value) {
        // Before saving, the stored list is rebuilt from the list box's current paths. It is left
        // empty when reopening is off or no list box is set, and the step always returns true.
        value.clear();
        if (list_ && baOpenlastFiles->Value())
            list_->AddPathsTo(value);
        return true;
    };
    saFileNames->InternalApply = [this](const QStringList& value) {
        // At load the saved paths are opened again; an empty list opens nothing.
        if (list_ && !value.isEmpty())
            list_->OpenPaths(value);
    };
    baOpenlastFiles->InternalApply = [this](const bool& value) {
        // Turning reopening on re-applies saFileNames and then waActiveFile, in that order.
        // Turning it off clears both stored values instead.
        if (value) {
            saFileNames->Apply();
            waActiveFile->Apply();
        } else {
            saFileNames->SetValueDirect({});
            waActiveFile->SetValueDirect({});
        }
    };
    waActiveFile->InternalBeforeSave = [this](QString& value) {
        // The active file is kept only when a current row exists and is selected. A current index
        // of -1 or an unselected current row saves an empty string.
        value.clear();
        if (list_ && list_->CurrentIndex() >= 0 && list_->IsSelected(list_->CurrentIndex()))
            value = list_->ActivePath();
        return true;
    };
    waActiveFile->InternalApply = [this](const QString& value) {
        // An empty path, or one that is no longer an existing regular file, is skipped.
        if (!list_ || value.isEmpty() || !QFileInfo(value).isFile())
            return;
        const TSRFichierPtr record = list_->AddFile(value);
        const int index = list_->AddFichier(record, false);
        // A negative index from AddFichier ends the step without activating anything.
        if (index < 0)
            return;
        // Row 0 is unselected first. The row to activate is then found again by IndexOfRecord
        // rather than taken from AddFichier's result.
        if (list_->Count() > 0)
            list_->SetSelected(0, false);
        list_->SetActive(list_->IndexOfRecord(record));
    };

    // --- Opening -------------------------------------------------------------------------
    saOpenFiles->InternalPrepare = [this](QStringList& value) {
        // A cancelled dialog gives an empty list and false. This dialog starts in InitialDir and
        // uses Filter, both public fields the owner may set.
        value = QFileDialog::getOpenFileNames(nullptr, QStringLiteral("Select the files to open"), InitialDir, Filter);
        return !value.isEmpty();
    };
    saOpenFiles->InternalApply = [this](const QStringList& value) {
        if (list_ && !value.isEmpty())
            list_->OpenPaths(value);
    };
    waOpenFolder->InternalPrepare = [this](QString& value) {
        value = QFileDialog::getExistingDirectory(nullptr, QStringLiteral("Select a folder"), InitialDir);
        return !value.isEmpty();
    };
    waOpenFolder->InternalApply = [this](const QString& value) {
        if (list_ && !value.isEmpty())
            list_->OpenFolder(value);
    };
    waOpenPlayList->InternalPrepare = [](QString& value) {
        // Playlist dialogs open with no starting folder and show only text files.
        value = QFileDialog::getOpenFileName(nullptr, QStringLiteral("Select the playlist to open"), QString(), TextFilter);
        return !value.isEmpty();
    };
    waOpenPlayList->InternalApply = [this](const QString& value) {
        if (list_ && !value.isEmpty())
            list_->OpenPlayList(value);
    };
    // Each plain command forwards to a single list box call and does nothing while no list box is
    // set.
    naOpenPreferredFolder->InternalApply = [this] {
        if (list_)
            list_->OpenPreferredFolder();
    };
    naOpenPreferredPlayList->InternalApply = [this] {
        if (list_)
            list_->OpenPreferredPlayList();
    };
    naPasteFiles->InternalApply = [this] {
        if (list_)
            list_->PasteFiles();
    };
    naOpenAll->InternalApply = [this] {
        if (list_)
            list_->ScanFixedDrives();
    };
    naVider->InternalApply = [this] {
        if (list_)
            list_->ClearList();
    };
    naClearSelected->InternalApply = [this] {
        if (list_)
            list_->RemoveSelected();
    };
    naAbort->InternalApply = [this] {
        if (list_)
            list_->StopOpening();
    };

    // --- Playlists and folders -------------------------------------------------------------
    waSavePlayList->InternalPrepare = [](QString& value) {
        value = QFileDialog::getSaveFileName(nullptr, QStringLiteral("Save the playlist as..."), QString(), TextFilter);
        return !value.isEmpty();
    };
    waSavePlayList->InternalApply = [this](const QString& value) {
        // An empty name, possible when the value is set directly, saves nothing; errors are
        // reported through saveList.
        if (list_ && !value.isEmpty())
            saveList(value);
    };
    naSavePreferredPlayList->InternalApply = [this] {
        // Skipped when the list box names no preferred playlist; otherwise it saves there exactly
        // as Save as does.
        if (list_ && !list_->PreferredPlayList().isEmpty())
            saveList(list_->PreferredPlayList());
    };
    naParentFolder->InternalApply = [this] {
        // Shows the active file in the file manager, and nothing happens while there is no current
        // row.
        if (list_ && list_->CurrentIndex() >= 0)
            ShowInFileManager(list_->ActivePath());
    };
    waPreferredFolderName->InternalPrepare = [](QString& value) {
        // Unlike the other dialogs, these two start from the current value, so the dialog opens
        // where the folder or playlist already chosen lies.
        value = QFileDialog::getExistingDirectory(nullptr, QStringLiteral("Select a folder"), value);
        return !value.isEmpty();
    };
    waPreferredFolderName->InternalApply = [this](const QString& value) {
        // There is no empty check here, so a value set directly reaches the list box even when it
        // is empty.
        if (list_)
            list_->SetPreferredFolder(value);
    };
    waPreferredPlayListName->InternalPrepare = [](QString& value) {
        value = QFileDialog::getOpenFileName(nullptr, QStringLiteral("Choose the preferred playlist"), value, TextFilter);
        return !value.isEmpty();
    };
    waPreferredPlayListName->InternalApply = [this](const QString& value) {
        if (list_)
            list_->SetPreferredPlayList(value);
    };
}

}  // namespace ts
