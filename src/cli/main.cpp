// tapestamp-cli: Tapestamp's commands without windows.
//
// This front end is plain C++ without Qt: it answers --help (of the program or of a command),
// --version and a missing or unknown command itself, from the table of commands in
// cli/usage, and hands every other command line to the module that holds the command, loaded
// only then. The module of the commands that read and copy files needs QtCore only; the one
// of the batch commands, scripts, settings and scenes loads Qt's GUI library too. A run that
// does nothing thus loads no Qt at all, and a listing no GUI library.

#include "cli/usage.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// The file name of each module.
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

// Loads a module from beside the program (the build, a copy with its modules) or else from
// the library folder of an installation, TAPESTAMP_CLI_MODULE_DIR relative to the program.
// By full path: neither LD_LIBRARY_PATH nor a sanitizer's interception of dlopen (which
// loses the program's run path) changes which file is loaded.
void* loadModule(ts::CliModule module)
{
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return dlopen(moduleFile(module), RTLD_LAZY | RTLD_LOCAL);
    self[n] = 0;
    const size_t folder = size_t(std::strrchr(self, '/') - self);
    char path[PATH_MAX];
    std::snprintf(path, sizeof path, "%.*s/%s", int(folder), self, moduleFile(module));
    if (access(path, F_OK) != 0)
        std::snprintf(path, sizeof path, "%.*s/%s/%s", int(folder), self, TAPESTAMP_CLI_MODULE_DIR, moduleFile(module));
    // Symbols are bound when first called (most of a module's are never called in one run);
    // the module's own symbols stay out of the global scope.
    return dlopen(path, RTLD_LAZY | RTLD_LOCAL);
}

}  // namespace

int main(int argc, char** argv)
{
    const auto isHelp = [](const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; };
    if (argc == 2 && isHelp(argv[1])) {
        ts::PrintUsage(stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts(ts::CliVersion);
        return 0;
    }
    if (argc < 2)
        return ts::UsageError();
    const ts::CliCommandInfo* command = ts::FindCliCommand(argv[1]);
    if (!command) {
        std::fprintf(stderr, "tapestamp-cli: unknown command \"%s\"\n", argv[1]);
        ts::PrintUsage(stderr);
        return 2;
    }
    // --help anywhere before "--" shows the command's usage instead of running it.
    for (int i = 2; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        if (isHelp(argv[i])) {
            ts::PrintCommandUsage(*command, stdout);
            return 0;
        }
    void* module = loadModule(command->Module);
    const auto entry = module ? reinterpret_cast<ts::TCliModuleEntry>(dlsym(module, TAPESTAMP_CLI_MODULE_ENTRY)) : nullptr;
    if (!entry) {
        std::fprintf(stderr, "tapestamp-cli: cannot load the %s command: %s\n", command->Name, dlerror());
        return 1;
    }
    return entry(argc, argv);
}
