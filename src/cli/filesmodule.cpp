// The module of the commands that read, list and copy files: frames, breaks, audio, copy,
// shift, info and riff. They need QtCore only, so loading this module loads no GUI library.

#include "cli/commandmodule.h"
#include "cli/filecommands.h"
#include "cli/info.h"
#include "cli/riffcmd.h"
#include "cli/settingscmd.h"

#include <array>

namespace ts {
namespace {

// frames takes one path and the optional --audio flag; as in each command here, an empty
// ParseCliCommand result means a malformed command line and gives status 2.
int frames(const QString& command, const QStringList& args)
{
    const auto a = ParseCliCommand(command, args, {"--audio"}, {}, 1);
    return a ? RunFramesCommand(a->Paths[0], a->Has("--audio")) : 2;
}

int breaks(const QString& command, const QStringList& args)
{
    const auto a = ParseCliCommand(command, args, {}, {}, 1);
    return a ? RunBreaksCommand(a->Paths[0]) : 2;
}

int audio(const QString& command, const QStringList& args)
{
    const auto a = ParseCliCommand(command, args, {OverwriteOption}, {"--pair"}, 2);
    if (!a)
        return 2;
    // --pair defaults to "1", and only the exact texts "1" and "2" pass, so "01" or " 2" is a
    // usage error and toInt below always gets a valid number.
    const QString pair = a->Values.value("--pair", "1");
    if (pair != "1" && pair != "2")
        return UsageError(QStringLiteral("audio: --pair is 1 or 2"));
    return RunAudioCommand(a->Paths[0], a->Paths[1], pair.toInt(), a->Has(OverwriteOption));
}

int copy(const QString& command, const QStringList& args)
{
    const auto a = ParseCliCommand(command, args, {"--type2", OverwriteOption}, {}, 2);
    return a ? RunCopyCommand(a->Paths[0], a->Paths[1], a->Has("--type2"), a->Has(OverwriteOption)) : 2;
}

int shift(const QString& command, const QStringList& args)
{
    const auto a = ParseCliCommand(command, args, {OverwriteOption}, {"--hours"}, 2);
    if (!a)
        return 2;
    // --hours has no default, so leaving it out is a usage error; its text goes to RunShiftCommand
    // unparsed.
    if (!a->Values.contains("--hours"))
        return UsageError(QStringLiteral("shift needs --hours H"));
    return RunShiftCommand(a->Paths[0], a->Paths[1], a->Values.value("--hours"), a->Has(OverwriteOption));
}

int info(const QString&, const QStringList& args)
{
    // info and riff parse their own arguments; info calls ApplyStoredDisplaySettings before its
    // listing starts.
    ApplyStoredDisplaySettings();
    return RunInfo(args);
}

int riff(const QString&, const QStringList& args)
{
    return RunRiffCommand(args);
}

// RunCliModuleCommand chooses the command from this table by name; the array size must equal the
// number of entries.
const std::array<CliModuleCommand, 7> Commands = {{
    {"frames", frames},
    {"breaks", breaks},
    {"audio", audio},
    {"copy", copy},
    {"shift", shift},
    {"info", info},
    {"riff", riff},
}};

}  // namespace
}  // namespace ts

// The entry the front end finds by name with dlsym. The QCoreApplication is built from the full
// argv before any command runs and stays alive while it runs, so a command can process Qt events.
extern "C" __attribute__((visibility("default"))) int tapestamp_cli_module_run(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return ts::RunCliModuleCommand(app, ts::Commands);
}
