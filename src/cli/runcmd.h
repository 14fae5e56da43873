#pragma once
// tapestamp-cli commands and run: the desktop program's batch commands (the command table
// and engine of src/engine) from the command line.

#include <QStringList>

namespace ts {

// The arguments after "commands" / "run"; the exit status (0 every file done, 1 a file
// failed or was left out, 2 a malformed command line).
int RunCommandsList(const QStringList& args);
int RunBatchCommand(const QStringList& args);

}  // namespace ts
