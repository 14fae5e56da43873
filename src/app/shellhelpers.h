#pragma once
// What the desktop program asks of the desktop around it: the user's folders, the "Send To"
// entry that offers the program for AVI and DV files in the file manager's "Open With"
// lists, showing a file in the file manager, opening a document in its default
// application, the Trash, free file names, and the file dialogs and questions of the list
// managers.

#include "filelist/filedialogs.h"

#include <QString>

class QWidget;

namespace ts {

// The user's documents folder; "/" when the desktop names none.
QString PersonalFolder();
// The user's videos folder; PersonalFolder when the desktop names none.
QString MyVideoFolder();

// The folder of the per-user desktop entries: $XDG_DATA_HOME/applications
// (~/.local/share/applications by default).
QString SendToFolder();
// The desktop entry that CreateSendToShortcut writes for `programPath`:
// SendToFolder()/<program name without folder and extension>-sendto.desktop.
QString SendToShortcutPath(const QString& programPath);
// The text of that entry: runs `programPath` on the files given, offered for AVI and DV
// files, hidden from the application menus (the installed entry is the one shown there).
QString SendToShortcutText(const QString& programPath);
// Writes the entry (complete or not at all); false when it could not be written.
bool CreateSendToShortcut(const QString& programPath);
// Removes the entry when it exists; false when it exists and could not be removed.
bool RemoveSendToShortcut(const QString& programPath);
// `argument` as one argument of a desktop entry's Exec key: quoted when it needs it, with
// the entry's own escapes, "%" doubled.
QString DesktopExecArgument(const QString& argument);

// Shows `path` selected in the desktop's file manager (org.freedesktop.FileManager1 on the
// session bus), or opens its folder when no file manager answers. Never waits.
void ShowInFileManager(const QString& path);
// Opens a file, a folder or a web address in the user's default application.
void OpenDocument(const QString& text);
// Moves `path` to the freedesktop Trash; true when it is there.
bool DeleteToRecycleBin(const QString& path);
// `path` when no file has that name; otherwise the first free "<base>_001<ext>",
// "<base>_002<ext>"... (at least three digits).
QString UniqueFileName(const QString& path);
// The trimmed text as a number; 0 when it is not one.
int TextToInt(const QString& text);
double TextToFloat(const QString& text);

// The managers' questions as the platform's file dialogs and message boxes over `parent`.
class TQtFileDialogs : public TFileDialogs {
public:
    explicit TQtFileDialogs(QWidget* parent = nullptr) : parent_(parent) {}

    QStringList OpenFiles(const QString& title, const QString& filter, const QString& folder) override;
    QString OpenFile(const QString& title, const QString& filter, const QString& folder, const QString& fileName) override;
    QString ChooseFolder(const QString& title, const QString& folder) override;
    QString SaveFile(const QString& title, const QString& filter, const QString& defaultExtension,
                     const QString& proposed) override;
    bool AskYesNo(const QString& text) override;

private:
    QWidget* parent_;
};

}  // namespace ts
