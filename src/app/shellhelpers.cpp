/*
 * Answers what the program needs from the desktop through Qt's standard paths, freedesktop
 * conventions and the platform's dialogs. The folder functions fall back from the videos folder to
 * the documents folder to "/" when the desktop names none. The Send To entry is built in three
 * steps: SendToShortcutPath names the file, SendToShortcutText fills a desktop-entry template with
 * the program path quoted by DesktopExecArgument, and CreateSendToShortcut writes it through
 * QSaveFile. ShowInFileManager asks the FileManager1 service on the session bus without blocking,
 * and opens the folder instead when the bus or the call fails. TQtFileDialogs maps the list
 * managers' questions onto Qt dialogs over one parent widget.
 */
#include "app/shellhelpers.h"

#include "app/appinfo.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace ts {

namespace {

// The types the installed tapestamp.desktop offers the program for.
constexpr const char* SendToMimeTypes = "video/x-msvideo;video/avi;video/msvideo;video/dv;video/x-dv;";

// Opens the folder that holds `path`, not the file itself; this is the fallback when no file
// manager answers.
void openFolderOf(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

}  // namespace

QString PersonalFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // An empty location means the platform names no documents folder; the root is returned so that
    // callers never build paths on an empty string.
    return folder.isEmpty() ? QStringLiteral("/") : folder;
}

QString MyVideoFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    return folder.isEmpty() ? PersonalFolder() : folder;
}

QString SendToFolder()
{
    // No folder is created here; CreateSendToShortcut makes it with mkpath before writing.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications");
}

QString SendToShortcutPath(const QString& programPath)
{
    // completeBaseName drops only the last extension and the folder: "/usr/bin/tapestamp" gives
    // "<SendToFolder>/tapestamp-sendto.desktop".
    return SendToFolder() + u'/' + QFileInfo(programPath).completeBaseName() + QStringLiteral("-sendto.desktop");
}

QString DesktopExecArgument(const QString& argument)
{
    // The characters whose presence forces the whole argument into double quotes under the desktop
    // entry rules for Exec.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString arg = argument;
    // A "%" would start a field code, so each literal one is doubled first; the quoting below then
    // only sees "%%".
    arg.replace(u'%', QStringLiteral("%%"));
    // An empty argument is quoted as well, so that it stays one empty argument rather than
    // vanishing.
    const bool quote = arg.isEmpty() || std::any_of(arg.begin(), arg.end(), [](QChar c) { return reserved.contains(c); });
    if (quote) {
        QString quoted;
        for (QChar c : arg) {
            // Inside double quotes only these four characters take a backslash. Example:
            // "/home/me/my app" has a space and becomes "\"/home/me/my app\"", with no inner
            // escapes.
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                quoted += u'\\';
            quoted += c;
        }
        arg = u'"' + quoted + u'"';
    }
    // The key's value is itself an escaped string: its backslashes are doubled, and the
    // characters that would end the line are written as escapes.
    arg.replace(u'\\', QStringLiteral("\\\\"));
    // Line ends and tabs are written as the key's own escapes, so that the value stays on the
    // entry's single line.
    arg.replace(u'\n', QStringLiteral("\\n"));
    arg.replace(u'\r', QStringLiteral("\\r"));
    arg.replace(u'\t', QStringLiteral("\\t"));
    return arg;
}

QString SendToShortcutText(const QString& programPath)
{
    const QString name = QFileInfo(programPath).completeBaseName();
    // %F has no digit, so arg leaves it for the desktop to replace by the chosen files; the four
    // numbered markers are filled in one pass, so a "%" inside the program path is never taken for
    // a later marker.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Comment=Shortcut to %2\n"
                          "Exec=%3 %F\n"
                          "Icon=tapestamp\n"
                          "Terminal=false\n"
                          "NoDisplay=true\n"
                          "MimeType=%4\n")
        .arg(QString::fromLatin1(ApplicationShortTitle), name,
             DesktopExecArgument(QFileInfo(programPath).absoluteFilePath()), QString::fromLatin1(SendToMimeTypes));
}

bool CreateSendToShortcut(const QString& programPath)
{
    // mkpath also succeeds when the folder already exists, so only a folder that cannot be made
    // fails here.
    if (programPath.isEmpty() || !QDir().mkpath(SendToFolder()))
        return false;
    QSaveFile file(SendToShortcutPath(programPath));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(SendToShortcutText(programPath).toUtf8());
    // commit replaces the target only when every write succeeded; on failure any earlier entry
    // stays as it was.
    return file.commit();
}

bool RemoveSendToShortcut(const QString& programPath)
{
    const QString path = SendToShortcutPath(programPath);
    QFileInfo info(path);
    // A dangling symlink does not exist for QFileInfo but is still removed, so both tests are
    // needed; with nothing at the path the result is success.
    if (!info.exists() && !info.isSymLink())
        return true;
    QFile file(path);
    // The owner's write permission is added first so that a read-only entry can still be removed.
    file.setPermissions(file.permissions() | QFileDevice::WriteOwner);
    return file.remove();
}

void ShowInFileManager(const QString& path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolderOf(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id; the empty string sends no startup id.
    call << QStringList{QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded)}
         << QString();
    // Asked without waiting: a file manager that is slow to start must not hold the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    // The call gives up after 5000 ms and a timeout arrives as an error, so a missing or stalled
    // file manager also ends in opening the folder.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [path](QDBusPendingCallWatcher* w) {
        if (w->isError())
            openFolderOf(path);
        // The watcher has no parent; it deletes itself once the answer or the error has arrived.
        w->deleteLater();
    });
}

void OpenDocument(const QString& text)
{
    QString t = text;
    // A single trailing NUL character is dropped before the text is tested as a path.
    if (t.endsWith(QChar(0)))
        t.chop(1);
    if (t.isEmpty())
        return;
    // An existing path opens as a local file; any other text goes through fromUserInput, which
    // turns a bare host name into a web address.
    const QUrl url = QFileInfo::exists(t) ? QUrl::fromLocalFile(QFileInfo(t).absoluteFilePath()) : QUrl::fromUserInput(t);
    QDesktopServices::openUrl(url);
}

bool DeleteToRecycleBin(const QString& path)
{
    if (path.isEmpty())
        return false;
    QFile file(path);
    // moveToTrash returns false when the file cannot be moved to a trash; the file then stays
    // where it was.
    return file.moveToTrash();
}

QString UniqueFileName(const QString& path)
{
    if (!QFileInfo::exists(path))
        return path;
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    // The base keeps the folder, so "/v/clip.avi" yields "/v/clip_001.avi", "/v/clip_002.avi" and
    // so on; a name without a suffix gets the number at its end.
    const QString base = suffix.isEmpty() ? path : path.left(path.size() - suffix.size() - 1);
    const QString ext = suffix.isEmpty() ? QString() : u'.' + suffix;
    for (int n = 1;; ++n) {
        // Width 3 with fill '0' pads to at least three digits; from 1000 on the number simply
        // grows. The loop has no bound and stops at the first free name.
        const QString candidate = base + QStringLiteral("_%1").arg(n, 3, 10, QChar(u'0')) + ext;
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

int TextToInt(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    // toInt rejects text such as "12abc" and values beyond int's range; both give 0.
    return ok ? v : 0;
}

double TextToFloat(const QString& text)
{
    bool ok = false;
    // The user's locale is tried first, so a comma locale reads "3,5"; the C locale then accepts
    // "3.5" in any locale.
    double v = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        v = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok ? v : 0;
}

QStringList TQtFileDialogs::OpenFiles(const QString& title, const QString& filter, const QString& folder)
{
    // The manager's filter string is turned into Qt name filters, which the static dialog takes
    // joined by ";;".
    return QFileDialog::getOpenFileNames(parent_, title, folder, DialogNameFilters(filter).join(QStringLiteral(";;")));
}

QString TQtFileDialogs::OpenFile(const QString& title, const QString& filter, const QString& folder,
                                 const QString& fileName)
{
    // A proposed file name wins over the folder, so that the dialog opens on that file.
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
    // A dialog object is used instead of the static call so that the default suffix and the
    // overwrite option can be set.
    QFileDialog dialog(parent_, title, proposed, DialogNameFilters(filter).join(QStringLiteral(";;")));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultExtension);
    // The managers ask about replacing a file themselves.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!proposed.isEmpty())
        dialog.selectFile(proposed);
    // Cancelling, or accepting with nothing selected, returns an empty string.
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                  : QString();
}

bool TQtFileDialogs::AskYesNo(const QString& text)
{
    // No is the default button, so pressing Enter does not confirm.
    return QMessageBox::warning(parent_, QString(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

}  // namespace ts
