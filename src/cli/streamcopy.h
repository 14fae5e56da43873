#pragma once
// The copying graph of the command-line tool: FileSource -> AviSplitter -> AviMux (every
// stream) -> FileWriter. The streams are copied chunk for chunk, without decoding, into a
// new AVI file (OpenDML past 1 GiB); an existing output is never replaced.

#include <QString>

namespace ts {

// False with a message for the user when the copy failed; no output is then left behind.
// With `toType2`, interleaved DV streams are split on the way: the DV video goes to the file
// as a 'vids' stream and each stereo pair of its sound as a PCM 'auds' stream (DV type 1 ->
// type 2, frames untouched).
bool StreamCopy(const QString& input, const QString& output, QString* error, bool toType2 = false);

}  // namespace ts
