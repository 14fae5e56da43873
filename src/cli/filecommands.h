#pragma once
// tapestamp-cli frames, breaks, audio, copy and shift: the graphs of src/graphs run on one
// file, with their results printed (CSV lines on stdout, messages on stderr). Each takes its
// parsed command line and returns the exit status (0 done, 1 the file failed, 2 a malformed
// command line).

#include <QString>

namespace ts {

// The message for an output that exists while --overwrite is not given.
QString ExistingOutputText(const QString& output);

int RunFramesCommand(const QString& path, bool audio);
int RunBreaksCommand(const QString& path);
int RunAudioCommand(const QString& path, const QString& outPath, int pair, bool overwrite);
int RunCopyCommand(const QString& input, const QString& output, bool toType2, bool overwrite);
// `hours` as given on the command line.
int RunShiftCommand(const QString& input, const QString& output, const QString& hours, bool overwrite);

}  // namespace ts
