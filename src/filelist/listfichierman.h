#pragma once
// The file-list manager: the actions that open files, folders and playlists into a file
// list box, paste, empty, remove, stop, save playlists, keep the preferred folder and
// playlist, show the current file's folder, and reopen at start the files listed at the
// last exit. Each action is a typed action (menus, keys, scripts, preferences); the work is
// the list box's own (fichierlistbox.h), the questions go through TFileDialogs.
//
// The preferred playlist: saving writes it with the extension every playlist gets
// (".txt", so "tapestamp.list" is saved as "tapestamp.txt"); opening reads the preferred
// name when that file exists, else the saved one, so what was saved opens again.

#include "actions/usuperaction.h"
#include "filelist/filedialogs.h"

#include <QPointer>

#include <functional>

namespace ts {

class TAbstractFichierListBox;

class TListFichierMan : public TVTActionComponent {
public:
    explicit TListFichierMan(QObject* parent = nullptr);
    ~TListFichierMan() override;

    QString Titre;    // first header line of saved playlists
    QString Slogan;   // second header line
    QString Filter = QStringLiteral("All files (*.*)|*.*");  // first filter of the open dialog
    TFileDialogs* Dialogs = nullptr;
    // Shows a file selected in the file manager; the default opens its folder.
    std::function<void(const QString& path)> ShowInFileManager;
    // A playlist that could not be written; without a handler the failure is only logged.
    std::function<void(const QString& message)> OnError;

    QString InitialDir() const { return initialDir_; }
    // Kept with a trailing separator.
    void SetInitialDir(const QString& folder);

    TAbstractFichierListBox* FichierListBox() const { return listBox_; }
    // Attaching sets the box's record class to plain file records; a program listing other
    // records sets its own class afterwards.
    void SetFichierListBox(TAbstractFichierListBox* box);

    static constexpr const char* PlayListFilter = "Text files (*.txt)|*.txt";

    TWStringsAction* saFileNames = nullptr;
    TBooleanAction* baOpenlastFiles = nullptr;
    TWidestringAction* waActiveFile = nullptr;
    TWStringsAction* saOpenFiles = nullptr;
    TWidestringAction* waOpenFolder = nullptr;
    TWidestringAction* waOpenPlayList = nullptr;
    TNopeAction* naOpenPreferredFolder = nullptr;
    TNopeAction* naOpenPreferredPlayList = nullptr;
    TNopeAction* naPasteFiles = nullptr;
    TNopeAction* naOpenAll = nullptr;
    TNopeAction* naVider = nullptr;
    TNopeAction* naClearSelected = nullptr;
    TNopeAction* naAbort = nullptr;
    TWidestringAction* waSavePlayList = nullptr;
    TNopeAction* naSavePreferredPlayList = nullptr;
    TNopeAction* naParentFolder = nullptr;
    TWidestringAction* waPreferredFolderName = nullptr;
    TWidestringAction* waPreferredPlayListName = nullptr;

protected:
    void CreateActions() override;
    void WireActions() override;

private:
    void saveList(const QString& file);

    QPointer<TAbstractFichierListBox> listBox_;
    QString initialDir_;
};

}  // namespace ts
