// tapestamp-cli: Tapestamp's commands without windows.
//
// This front end is plain C++ without Qt: it answers --help and a missing or unknown command
// itself, from the table of commands in cli/usage, and hands every other command line to
// the module that holds the command, loaded only then. The module of the commands that read
// and copy files needs QtCore only; the one of the batch commands, scripts, settings and
// scenes loads Qt's GUI library too. A run that does nothing thus loads no Qt at all, and a
// listing no GUI library.

#include "cli/usage.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace {

// The file name of each module; the program finds them through its run path (beside it in
// the build, in the library folder of an installation).
const char* moduleFile(ts::CliModule module)
{
    switch (module) {
    case ts::CliModule::Files:
        return "libtapestamp-cli-files.so";
    case ts::CliModule::Batch:
        return "libtapestamp-cli-batch.so";
    }
    return "";
}

}  // namespace

int main(int argc, char** argv)
{
    const auto isHelp = [](const char* arg) { return std::strcmp(arg, "--help") == 0; };
    if (argc == 2 && (isHelp(argv[1]) || std::strcmp(argv[1], "-h") == 0)) {
        ts::PrintUsage(stdout);
        return 0;
    }
    if (argc < 2)
        return ts::UsageError();
    // --help anywhere before "--" shows the usage instead of running the command.
    for (int i = 2; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        if (isHelp(argv[i])) {
            ts::PrintUsage(stdout);
            return 0;
        }
    const ts::CliCommandInfo* command = ts::FindCliCommand(argv[1]);
    if (!command) {
        std::fprintf(stderr, "tapestamp-cli: unknown command \"%s\"\n", argv[1]);
        ts::PrintUsage(stderr);
        return 2;
    }
    // Symbols are bound when first called (most of a module's are never called in one run);
    // the module's own symbols stay out of the global scope.
    void* module = dlopen(moduleFile(command->Module), RTLD_LAZY | RTLD_LOCAL);
    const auto entry = module ? reinterpret_cast<ts::TCliModuleEntry>(dlsym(module, TAPESTAMP_CLI_MODULE_ENTRY)) : nullptr;
    if (!entry) {
        std::fprintf(stderr, "tapestamp-cli: cannot load the %s command: %s\n", command->Name, dlerror());
        return 1;
    }
    return entry(argc, argv);
}
