#include "app/shellhelpers.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>

namespace ts {

void ShowInFileManager(const QString& path)
{
    const QString uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    const bool asked = QProcess::execute(QStringLiteral("dbus-send"),
                                         {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                          QStringLiteral("--reply-timeout=2000"),
                                          QStringLiteral("--dest=org.freedesktop.FileManager1"),
                                          QStringLiteral("/org/freedesktop/FileManager1"),
                                          QStringLiteral("org.freedesktop.FileManager1.ShowItems"),
                                          QStringLiteral("array:string:") + uri, QStringLiteral("string:")})
        == 0;
    if (!asked)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

QStringList TQtFileDialogs::OpenFiles(const QString& title, const QString& filter, const QString& folder)
{
    return QFileDialog::getOpenFileNames(parent_, title, folder, DialogNameFilters(filter).join(QStringLiteral(";;")));
}

QString TQtFileDialogs::OpenFile(const QString& title, const QString& filter, const QString& folder,
                                 const QString& fileName)
{
    const QString start = fileName.isEmpty() ? folder : fileName;
    return QFileDialog::getOpenFileName(parent_, title, start, DialogNameFilters(filter).join(QStringLiteral(";;")));
}

QString TQtFileDialogs::ChooseFolder(const QString& title, const QString& folder)
{
    return QFileDialog::getExistingDirectory(parent_, title, folder);
}

QString TQtFileDialogs::SaveFile(const QString& title, const QString& filter, const QString& defaultExtension,
                                 const QString& proposed)
{
    QFileDialog dialog(parent_, title, proposed, DialogNameFilters(filter).join(QStringLiteral(";;")));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultExtension);
    // The managers ask about replacing a file themselves.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!proposed.isEmpty())
        dialog.selectFile(proposed);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                  : QString();
}

bool TQtFileDialogs::AskYesNo(const QString& text)
{
    return QMessageBox::warning(parent_, QString(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

}  // namespace ts
