#pragma once
// tapestamp-cli riff: the RIFF report of a file (its chunks, lists and AVI header fields,
// with the damage met), as the desktop program's RIFF viewer shows it, in plain text.

#include <QStringList>

namespace ts {

// Returns the exit status: 0 a whole report, 1 the file ended inside a structure or could
// not be read (or OUT not written), 2 a malformed command line.
int RunRiffCommand(const QStringList& args);

}  // namespace ts
