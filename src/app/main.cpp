// tapestamp: the desktop program. Usage: tapestamp [FILES or FOLDERS...]

#include "app/appinfo.h"
#include "app/uiform.h"
#include "engine/dmaction.h"
#include "graphs/dmlist.h"
#include "graphs/viewdm.h"
#include "platform/sound/qtsoundoutput.h"

#include <QApplication>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // The preview plays its sound through Qt Multimedia (silently when there is no device).
    ts::InstallQtSoundOutput();
    QApplication::setApplicationName(QString::fromLatin1(ts::ApplicationShortTitle));
    QApplication::setApplicationDisplayName(QString::fromLatin1(ts::ApplicationShortTitle));
    QApplication::setApplicationVersion(ts::ApplicationVersion());
    QApplication::setOrganizationName(QString::fromLatin1(ts::ApplicationMaker));
    QApplication::setDesktopFileName(QStringLiteral("tapestamp"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tapestamp"), QIcon(QStringLiteral(":/tapestamp.svg"))));

    QStringList paths;
    bool options = true;
    for (const QString& arg : QApplication::arguments().mid(1)) {
        if (options && arg == u"--") {
            options = false;
        } else if (options && (arg == u"--help" || arg == u"-h")) {
            std::printf("Usage: tapestamp [FILES or FOLDERS...]\n"
                        "Lists, plays and converts the AVI files of DV camcorders. Files and folders\n"
                        "given are opened in the list (folders searched for .avi files).\n"
                        "  --version  print the version\n"
                        "  --help     print this help\n"
                        "The same commands without windows: tapestamp-cli --help\n");
            return 0;
        } else if (options && arg == u"--version") {
            std::printf("%s\n", qPrintable(ts::ApplicationTitle()));
            return 0;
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
