#pragma once
// The commands of tapestamp-cli as the program's usage text names them, without Qt: the
// front end (main.cpp) answers --help, a missing or unknown command from this table before
// it loads the module that holds the command.

#include <cstdio>
#include <span>

namespace ts {

// Where a command's code lives: the module of the commands that read and copy single files
// (QtCore only), or the one of the commands that need the rest of the program (the command
// table and engine, scripts, settings, pictures), which also loads Qt's GUI library.
enum class CliModule { Files, Batch };

struct CliCommandInfo {
    const char* Name;
    const char* Usage;  // its lines of the usage text
    CliModule Module;
};

// Every command, in the order of the usage text.
std::span<const CliCommandInfo> CliCommands();
// The command called `name`; none when there is no such command.
const CliCommandInfo* FindCliCommand(const char* name);
// Writes the whole usage text, each command's lines in order (no C++ library strings: the
// front end needs nothing of the C++ library).
void PrintUsage(std::FILE* out);
// Writes the usage of one command alone, for `tapestamp-cli COMMAND --help`: "usage:
// tapestamp-cli" with the command's synopsis, then what it does, indented.
void PrintCommandUsage(const CliCommandInfo& command, std::FILE* out);
// Writes "tapestamp-cli: MESSAGE" (when there is one) and the usage text on stderr; returns
// the exit status of a malformed command line, 2.
int UsageError(const char* message = nullptr);
// The line --version prints: "tapestamp-cli (Tapestamp) 1.0.0", the version of the project
// (the desktop program's and the package's).
extern const char* const CliVersion;

// The entry every command module exports under this name: it takes the program's whole
// command line, whose command the module holds, and returns the exit status.
#define TAPESTAMP_CLI_MODULE_ENTRY "tapestamp_cli_module_run"
using TCliModuleEntry = int (*)(int argc, char** argv);

// The usage lines of info, which its own messages repeat.
extern const char* const InfoUsage;

}  // namespace ts
