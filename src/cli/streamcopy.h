#pragma once
// The copying graph of the command-line tool: FileSource -> AviSplitter -> AviMux (every
// stream) -> FileWriter. The streams are copied chunk for chunk, without decoding, into a
// new AVI file (OpenDML past 1 GiB); an existing output is never replaced.

#include <QString>

namespace ts {

class AviSplitter;
class FileSource;
class FileWriter;
class FilterGraph;

// Loads `input` into `source` and connects it to `splitter`, both already in `graph`; false
// with a message for the user when the file cannot be read as AVI.
bool OpenAviInput(FilterGraph& graph, FileSource& source, AviSplitter& splitter, const QString& input,
                  QString* error);
// Runs a graph that ends in `writer` to its end; false with a message when a stream failed or
// the file was not written (the writer then leaves no output).
bool RunToFile(FilterGraph& graph, const FileWriter& writer, QString* error);

// False with a message for the user when the copy failed; no output is then left behind.
// With `toType2`, interleaved DV streams are split on the way: the DV video goes to the file
// as a 'vids' stream and each stereo pair of its sound as a PCM 'auds' stream (DV type 1 ->
// type 2, frames untouched).
bool StreamCopy(const QString& input, const QString& output, QString* error, bool toType2 = false);

}  // namespace ts
