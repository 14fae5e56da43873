// The module of the commands that need the rest of the program: scenes (pictures),
// settings, commands and run (the command table and engine) and script. Loading it loads
// Qt's GUI library as well; run and script get a QGuiApplication, since the batch commands
// may draw text into pictures (the datecode inlay).

#include "cli/commandmodule.h"
#include "cli/runcmd.h"
#include "cli/scenescmd.h"
#include "cli/scriptcmd.h"
#include "cli/settingscmd.h"

#include <QGuiApplication>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

namespace ts {
namespace {

int scenes(const QString& command, const QStringList& args)
{
    const auto a = ParseCliCommand(command, args, {"--details", OverwriteOption}, {"--thumbnails"}, 1);
    if (!a)
        return 2;
    TScenesRequest request;
    request.Video = a->Paths[0];
    request.Details = a->Has("--details");
    request.ThumbnailDir = a->Values.value("--thumbnails");
    request.Overwrite = a->Has(OverwriteOption);
    if (a->Values.contains("--thumbnails") && request.ThumbnailDir.isEmpty())
        return UsageError(QStringLiteral("scenes: --thumbnails needs a folder"));
    return RunScenesCommand(request);
}

int settings(const QString&, const QStringList& args)
{
    return RunSettingsCommand(args);
}

int commands(const QString&, const QStringList& args)
{
    return RunCommandsList(args);
}

int run(const QString&, const QStringList& args)
{
    return RunBatchCommand(args);
}

int script(const QString&, const QStringList& args)
{
    return RunScriptCommand(args);
}

// The GUI application of a batch run, left alive at exit (reachable, not leaked).
QCoreApplication* keptApplication = nullptr;

const std::array<CliModuleCommand, 5> Commands = {{
    {"scenes", scenes},
    {"settings", settings},
    {"commands", commands},
    {"run", run},
    {"script", script},
}};

}  // namespace
}  // namespace ts

extern "C" __attribute__((visibility("default"))) int tapestamp_cli_module_run(int argc, char** argv)
{
    // The batch commands (run, and scripts that call them) may draw text into pictures,
    // which needs the GUI side of Qt, without any display.
    const bool gui = argc > 1 && (std::strcmp(argv[1], "run") == 0 || std::strcmp(argv[1], "script") == 0);
    if (gui && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (gui && qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        // Outside a desktop session (a server, root in a container) Qt would make this
        // folder itself and warn about it on every run.
        const std::string runtime = "/tmp/runtime-" + std::to_string(getuid());
        mkdir(runtime.c_str(), 0700);
        struct stat st {};
        if (stat(runtime.c_str(), &st) == 0 && st.st_uid == getuid() && (st.st_mode & 0777) == 0700)
            qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime));
    }
    std::unique_ptr<QCoreApplication> application =
        gui ? std::make_unique<QGuiApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    const int code = ts::RunCliModuleCommand(*application, ts::Commands);
    if (gui) {
        // Destroying the GUI application loads the font configuration (a tenth of a second)
        // even when no text was drawn; the process ends here, so it is kept instead.
        ts::keptApplication = application.release();
    }
    return code;
}
