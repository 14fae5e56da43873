#pragma once
// tapestamp-cli script: runs a script of the program headless.

#include <QStringList>

namespace ts {

// The arguments after "script"; the exit status (0 done, 1 the script did not compile,
// failed, was stopped or a command failed on a file, 2 a malformed command line).
int RunScriptCommand(const QStringList& args);

}  // namespace ts
