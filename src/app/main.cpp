// tapestamp: the desktop program. Usage: tapestamp [OPTIONS] [FILES or FOLDERS...]

#include "app/appinfo.h"
#include "app/uiform.h"
#include "engine/dmaction.h"
#include "graphs/dmlist.h"
#include "graphs/viewdm.h"
#include "platform/sound/qtsoundoutput.h"

#include <QApplication>
#include <QByteArray>
#include <QFileInfo>
#include <QList>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

const char* const HelpText =
    "Usage: tapestamp [OPTIONS] [FILES or FOLDERS...]\n"
    "Lists, plays and converts the AVI files of DV camcorders. Files and folders given are\n"
    "opened in the list (folders searched for .avi files).\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "  --         end of the options (for a path that begins with a dash)\n"
    "The same commands without windows: tapestamp-cli --help\n";

// --help and --version are answered before Qt starts, so that they need no display.
// Returns the exit status when the program has nothing more to do.
std::optional<int> answerInformationOptions(int argc, char* argv[])
{
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(HelpText, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s\n", qPrintable(ts::ApplicationTitle()));
            return 0;
        }
    }
    return std::nullopt;
}

const char* const WithoutDisplay = "tapestamp-cli runs the same commands without one";

bool isSet(const char* variable)
{
    const char* value = std::getenv(variable);
    return value && *value;
}

// Qt ends the process with a page of text about its platform plugins when the window system
// cannot be reached. While the application starts, its platform messages are held back and a
// fatal one becomes a single line and exit status 1; once it has started, what was held goes
// out as it would have.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
QList<HeldMessage> heldMessages;

void holdStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        const char* display = isSet("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : std::getenv("DISPLAY");
        if (platform && *platform)
            std::fprintf(stderr, "tapestamp: the window system \"%s\" cannot be started; %s\n", platform, WithoutDisplay);
        else
            std::fprintf(stderr, "tapestamp: cannot open the display \"%s\"; %s\n", display ? display : "", WithoutDisplay);
        std::_Exit(1);
    }
    heldMessages.append({type, QByteArray(context.category), text});
}

void releaseStartupMessages()
{
    qInstallMessageHandler(nullptr);
    for (const HeldMessage& m : std::as_const(heldMessages))
        qt_message_output(m.type, QMessageLogContext(nullptr, 0, nullptr, m.category.constData()), m.text);
    heldMessages.clear();
}

}  // namespace

int main(int argc, char* argv[])
{
    if (const std::optional<int> status = answerInformationOptions(argc, argv))
        return *status;
    if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY") && !isSet("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "tapestamp: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); %s\n", WithoutDisplay);
        return 1;
    }
    qInstallMessageHandler(holdStartupMessage);
    QApplication app(argc, argv);
    releaseStartupMessages();
    // The preview plays its sound through Qt Multimedia (silently when there is no device).
    ts::InstallQtSoundOutput();
    QApplication::setApplicationName(QString::fromLatin1(ts::ApplicationShortTitle));
    // No display name: the desktop would add it to every window title, and the main
    // window's title already begins with the program's name.
    QApplication::setApplicationVersion(ts::ApplicationVersion());
    QApplication::setOrganizationName(QString::fromLatin1(ts::ApplicationMaker));
    QApplication::setDesktopFileName(QStringLiteral("tapestamp"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tapestamp"), QIcon(QStringLiteral(":/tapestamp.svg"))));

    QStringList paths;
    bool options = true;
    for (const QString& arg : QApplication::arguments().mid(1)) {
        if (options && arg == u"--") {
            options = false;
        } else if (options && arg.startsWith(u"--")) {
            std::fprintf(stderr, "tapestamp: unknown option %s (see tapestamp --help)\n", qPrintable(arg));
            return 2;
        } else {
            paths << arg;
        }
    }

    // The modules in the order the windows rely on: the preview, the command table and the
    // whole-file reader, then the main window.
    ts::Tviewdm viewdm;
    ts::TdmAction dm;
    ts::TdmList::Instance();
    ts::TUIForm form(viewdm, dm, paths);
    form.show();
    return app.exec();
}
