#pragma once
// What the desktop program asks of the desktop around it: showing a file in the file
// manager, and the file dialogs and questions of the list managers.

#include "filelist/filedialogs.h"

#include <QString>

class QWidget;

namespace ts {

// Shows `path` selected in the desktop's file manager, or opens its folder when no file
// manager answers on the session bus.
void ShowInFileManager(const QString& path);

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
