#pragma once
// tapestamp-cli script: runs a script of the program headless.

#include <QStringList>

#define TAPESTAMP_SCRIPT_USAGE                                                                  \
    "  script [--yes] [--overwrite] [--max-steps N] FILE [ARGS...]\n"                           \
    "                          compiles and runs the Pascal script FILE (ParamStr(1)... are\n"  \
    "                          the ARGS); showmessage prints on standard output; Ctrl-C\n"      \
    "                          stops it; --yes and --overwrite answer the commands' questions\n"

namespace ts {

// The arguments after "script"; the exit status (0 done, 1 the script did not compile,
// failed, was stopped or a command failed on a file, 2 a malformed command line).
int RunScriptCommand(const QStringList& args);

}  // namespace ts
