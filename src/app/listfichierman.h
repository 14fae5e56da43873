#pragma once
// The file-list manager `ficman`: the actions that open files, folders and playlists into
// the main window's list, paste, empty and remove, save playlists, name the preferred
// folder and playlist, open the parent folder, and reopen at start the files of the last
// run. Dialogs are asked in the prepare steps; setting an action's value (from a script, a
// test or the command line) skips them.

#include "actions/uscriptaction.h"

#include <QString>

#include <functional>

namespace ts {

class TAbstractFichierListBox;

class TListFichierMan : public TVTActionList {
public:
    explicit TListFichierMan(QObject* parent = nullptr);

    QString Titre = QStringLiteral("Tapestamp");
    QString Slogan = QStringLiteral("Playlist of DV videos");
    QString Filter = QStringLiteral("Avi Files (*.avi);;All files (*)");
    QString InitialDir;

    // Tells the user about a failure (a playlist that could not be written).
    std::function<void(const QString& text)> OnError;

    TAbstractFichierListBox* FichierListBox() const { return list_; }
    void SetFichierListBox(TAbstractFichierListBox* list) { list_ = list; }

    TWStringsAction* saFileNames;
    TBooleanAction* baOpenlastFiles;
    TWidestringAction* waActiveFile;
    TWStringsAction* saOpenFiles;
    TWidestringAction* waOpenFolder;
    TWidestringAction* waOpenPlayList;
    TNopeAction* naOpenPreferredFolder;
    TNopeAction* naOpenPreferredPlayList;
    TNopeAction* naPasteFiles;
    TNopeAction* naOpenAll;
    TNopeAction* naVider;
    TNopeAction* naClearSelected;
    TNopeAction* naAbort;
    TWidestringAction* waSavePlayList;
    TNopeAction* naSavePreferredPlayList;
    TNopeAction* naParentFolder;
    TWidestringAction* waPreferredFolderName;
    TWidestringAction* waPreferredPlayListName;

private:
    void saveList(const QString& file);
    TNopeAction* nope(const char* name, const char* caption, const QKeySequence& key, const char* hint,
                      const char* script);
    template <class A>
    A* setting(const char* name, const char* caption, const QKeySequence& key, const char* hint);

    TAbstractFichierListBox* list_ = nullptr;
};

// Shows `path` selected in the desktop's file manager, or opens its folder when no file
// manager answers on the session bus.
void ShowInFileManager(const QString& path);

}  // namespace ts
