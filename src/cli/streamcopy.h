#pragma once
// The copying graph of the command-line tool: FileSource -> AviSplitter -> AviMux (every
// stream) -> FileWriter. The streams are copied chunk for chunk, without decoding, into a
// new AVI file (OpenDML past 1 GiB); an existing output is never replaced.

#include <QString>

namespace ts {

class AviMux;
class AviSplitter;
class FileSource;
class InputPin;
class FileWriter;
class FilterGraph;

// The message for an output that exists while overwriting is off.
QString ExistingOutputText(const QString& output);

// Loads `input` into `source` and connects it to `splitter`, both already in `graph`; false
// with a message for the user when the file cannot be read as AVI or holds no frame.
// `warning` gets what the user should know even when the copy succeeds (a file cut short).
bool OpenAviInput(FilterGraph& graph, FileSource& source, AviSplitter& splitter, const QString& input,
                  QString* error, QString* warning = nullptr);
// Gives `mux` the INFO list and the video properties ('vprp') of the file `splitter` reads,
// for the stream of splitter output `stream` going into mux input `input`.
void KeepStreamHeaders(const AviSplitter& splitter, AviMux& mux);
void KeepVideoProperties(const AviSplitter& splitter, int stream, AviMux& mux, const InputPin* input);
// Runs a graph that ends in `writer` to its end; false with a message when a stream failed or
// the file was not written (the writer then leaves no output).
bool RunToFile(FilterGraph& graph, const FileWriter& writer, QString* error);

// False with a message for the user when the copy failed; no output is then left behind.
// With `toType2`, interleaved DV streams are split on the way: the DV video goes to the file
// as a 'vids' stream and each stereo pair of its sound as a PCM 'auds' stream (DV type 1 ->
// type 2, frames untouched). The file's INFO list and video properties are kept. An existing
// output is replaced only with `overwrite`. A warning for the user (a file cut short) goes
// to `warning`.
bool StreamCopy(const QString& input, const QString& output, QString* error, bool toType2 = false,
                bool overwrite = false, QString* warning = nullptr);

}  // namespace ts
