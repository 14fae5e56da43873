// tapestamp-cli: Tapestamp's commands without windows.
//
// Each command is a row of the table below: its name, its lines of the usage text and the
// function that takes the arguments after the name. Commands with options and paths parse
// them the same way (cli/arguments); the graphs and records they use live below src/cli.

#include "cli/arguments.h"
#include "cli/filecommands.h"
#include "cli/info.h"
#include "cli/riffcmd.h"
#include "cli/runcmd.h"
#include "cli/scriptcmd.h"
#include "cli/scenescmd.h"
#include "cli/settingscmd.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace ts {
namespace {

struct CliCommand {
    const char* name;
    const char* usage;  // its lines of the usage text
    int (*run)(const QString& command, const QStringList& args);
};

const char* const UsageHead =
    "usage: tapestamp-cli COMMAND [OPTIONS] FILE... (\"--\" ends the options)\n"
    "commands:\n";
const char* const UsageTail =
    "Commands that write (audio, copy, shift, scenes --thumbnails, run, riff --report) never\n"
    "replace an existing file unless --overwrite is given.\n"
    "FILE is a DV type 1 or type 2 AVI file or a raw .dv file (copy, shift: an AVI file).\n";

const QString Overwrite = QStringLiteral("--overwrite");

std::string usage();

int usageError(const QString& message = {})
{
    if (!message.isEmpty())
        std::fprintf(stderr, "tapestamp-cli: %s\n", qPrintable(message));
    std::fputs(usage().c_str(), stderr);
    return 2;
}

// The arguments of a command that takes the options `flags` and `valued` and `paths`
// paths; none after a usage message naming what is wrong.
std::optional<CommandArguments> parse(const QString& command, const QStringList& args, const QStringList& flags,
                                      const QStringList& valued, int paths)
{
    QString error;
    auto parsed = ParseCommandArguments(args, flags, valued, &error);
    if (!parsed) {
        usageError(QStringLiteral("%1: %2").arg(command, error));
        return std::nullopt;
    }
    if (parsed->Paths.size() != paths) {
        usageError(QStringLiteral("%1 needs %2").arg(command, paths == 1 ? QStringLiteral("one file")
                                                                        : QStringLiteral("a file and an output")));
        return std::nullopt;
    }
    return parsed;
}

int frames(const QString& command, const QStringList& args)
{
    const auto a = parse(command, args, {"--audio"}, {}, 1);
    return a ? RunFramesCommand(a->Paths[0], a->Has("--audio")) : 2;
}

int breaks(const QString& command, const QStringList& args)
{
    const auto a = parse(command, args, {}, {}, 1);
    return a ? RunBreaksCommand(a->Paths[0]) : 2;
}

int audio(const QString& command, const QStringList& args)
{
    const auto a = parse(command, args, {Overwrite}, {"--pair"}, 2);
    if (!a)
        return 2;
    const QString pair = a->Values.value("--pair", "1");
    if (pair != "1" && pair != "2")
        return usageError(QStringLiteral("audio: --pair is 1 or 2"));
    return RunAudioCommand(a->Paths[0], a->Paths[1], pair.toInt(), a->Has(Overwrite));
}

int copy(const QString& command, const QStringList& args)
{
    const auto a = parse(command, args, {"--type2", Overwrite}, {}, 2);
    return a ? RunCopyCommand(a->Paths[0], a->Paths[1], a->Has("--type2"), a->Has(Overwrite)) : 2;
}

int scenes(const QString& command, const QStringList& args)
{
    const auto a = parse(command, args, {"--details", Overwrite}, {"--thumbnails"}, 1);
    if (!a)
        return 2;
    TScenesRequest request;
    request.Video = a->Paths[0];
    request.Details = a->Has("--details");
    request.ThumbnailDir = a->Values.value("--thumbnails");
    request.Overwrite = a->Has(Overwrite);
    if (a->Values.contains("--thumbnails") && request.ThumbnailDir.isEmpty())
        return usageError(QStringLiteral("scenes: --thumbnails needs a folder"));
    return RunScenesCommand(request);
}

int shift(const QString& command, const QStringList& args)
{
    const auto a = parse(command, args, {Overwrite}, {"--hours"}, 2);
    if (!a)
        return 2;
    if (!a->Values.contains("--hours"))
        return usageError(QStringLiteral("shift needs --hours H"));
    return RunShiftCommand(a->Paths[0], a->Paths[1], a->Values.value("--hours"), a->Has(Overwrite));
}

// The commands that parse their own command line.
int info(const QString&, const QStringList& args)
{
    ApplyStoredDisplaySettings();
    return RunInfo(args);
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

int riff(const QString&, const QStringList& args)
{
    return RunRiffCommand(args);
}

int script(const QString&, const QStringList& args)
{
    return RunScriptCommand(args);
}

const std::array<CliCommand, 12> Commands = {{
    {"frames",
     "  frames [--audio] FILE   one CSV line per frame: frame,datecode,timecode,wide,ntsc,\n"
     "                          sample_rate,quantization,channels (after a header line);\n"
     "                          --audio adds audio_samples,audio_peak\n",
     frames},
    {"breaks", "  breaks FILE             one line per scene: first_frame,end_frame,datecode\n", breaks},
    {"audio",
     "  audio [--pair 1|2] FILE OUT\n"
     "                          writes the sound of stereo pair 1 (or 2) to OUT as raw\n"
     "                          16-bit little-endian interleaved samples\n",
     audio},
    {"copy",
     "  copy [--type2] FILE OUT copies every stream of an AVI file into a new AVI file;\n"
     "                          --type2 turns DV type 1 into type 2 on the way\n",
     copy},
    {"scenes",
     "  scenes [--details] [--thumbnails DIR] FILE\n"
     "                          the scenes of the file's scn file (or its single scene):\n"
     "                          scene,first_frame,end_frame,start,end,duration,title,subtitle;\n"
     "                          --details adds datecode,timecode of each first frame,\n"
     "                          --thumbnails writes DIR/scene_NNNN.png and adds thumbnail\n",
     scenes},
    {"shift", "  shift --hours H FILE OUT  copies a DV AVI file with every datecode moved by H hours\n", shift},
    {"info", TAPESTAMP_INFO_USAGE, info},
    {"settings", TAPESTAMP_SETTINGS_USAGE, settings},
    {"commands", TAPESTAMP_COMMANDS_USAGE, commands},
    {"run", TAPESTAMP_RUN_USAGE, run},
    {"riff", TAPESTAMP_RIFF_USAGE, riff},
    {"script", TAPESTAMP_SCRIPT_USAGE, script},
}};

std::string usage()
{
    std::string text = UsageHead;
    for (const CliCommand& c : Commands)
        text += c.usage;
    return text + UsageTail;
}

}  // namespace
}  // namespace ts

int main(int argc, char** argv)
{
    // The batch commands (run, and scripts that call them) may draw text into pictures (the
    // datecode inlay), which needs the GUI side of Qt, without any display.
    const bool gui = argc > 1 && (std::string(argv[1]) == "run" || std::string(argv[1]) == "script");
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
    QCoreApplication& app = *application;
    QStringList args = app.arguments().mid(1);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(ts::usage().c_str(), stdout);
        return 0;
    }
    if (args.isEmpty())
        return ts::usageError();
    const QString command = args.takeFirst();
    const qsizetype help = args.indexOf(QStringLiteral("--help"));
    if (help >= 0 && !args.mid(0, help).contains(QStringLiteral("--"))) {
        std::fputs(ts::usage().c_str(), stdout);
        return 0;
    }
    for (const ts::CliCommand& c : ts::Commands)
        if (command == QLatin1String(c.name))
            return c.run(command, args);
    std::fprintf(stderr, "tapestamp-cli: unknown command \"%s\"\n%s", qPrintable(command), ts::usage().c_str());
    return 2;
}
