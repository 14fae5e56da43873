#pragma once
// The copying graph of the command-line tool: FileSource -> AviSplitter -> AviMux (every
// stream) -> FileWriter. The streams are copied chunk for chunk, without decoding, into a
// new AVI file (OpenDML past 1 GiB); an existing output is never replaced.

#include <QString>

namespace ts {

// False with a message for the user when the copy failed; no output is then left behind.
bool StreamCopy(const QString& input, const QString& output, QString* error);

}  // namespace ts
