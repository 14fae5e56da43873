#pragma once
// The copying graph: FileSource -> AviSplitter -> AviMux (every stream) -> FileWriter. The
// streams are copied chunk for chunk, without decoding, into a new AVI file (OpenDML past
// 1 GiB); an existing output is replaced only when the caller allows it. The helpers below
// serve every graph that reads an AVI file into a new one (the time shift too).

#include "platform/filtergraph.h"

#include <QString>

#include <memory>

namespace ts {

class AviMux;
class AviSplitter;
class BaseFilter;
class FileSource;
class InputPin;
class FileWriter;

// What a graph that writes a file tells its caller besides success or failure.
struct FileGraphResult {
    QString Error;                  // why the run failed, for the user
    QString Warning;                // worth telling even after success (a file cut short)
    bool RefusedExisting = false;   // failed because the output exists and overwriting is off
};

// Loads `input` into `source` and connects it to `splitter`, both already in `graph`; false
// with `result.Error` when the file cannot be read as AVI or holds no frame.
// `result.Warning` gets what the user should know even when the copy succeeds (a file cut
// short).
bool OpenAviInput(FilterGraph& graph, FileSource& source, AviSplitter& splitter, const QString& input,
                  FileGraphResult& result);
// Gives `mux` the INFO list and the video properties ('vprp') of the file `splitter` reads,
// for the stream of splitter output `stream` going into mux input `input`.
void KeepStreamHeaders(const AviSplitter& splitter, AviMux& mux);
void KeepVideoProperties(const AviSplitter& splitter, int stream, AviMux& mux, const InputPin* input);
// Runs a graph that ends in `writer` to its end; false with `result.Error` when a stream
// failed or the file was not written (the writer then leaves no output).
bool RunToFile(FilterGraph& graph, const FileWriter& writer, FileGraphResult& result);

// The frame of every graph that reads an AVI file into a new one: FileSource -> AviSplitter
// ... AviMux -> FileWriter. The graph builder connects what lies between splitter and mux.
struct AviRewriteGraph {
    AviRewriteGraph();
    FilterGraph graph;
    std::shared_ptr<FileSource> source;
    std::shared_ptr<AviSplitter> splitter;
    std::shared_ptr<AviMux> mux;
    std::shared_ptr<FileWriter> writer;

    // Adds the filters (`middle`, when given, after the splitter under `middleName`), opens
    // `input` and gives the mux the file's INFO list. False with `result.Error` when the
    // file cannot be read as AVI; the graph is then cleared.
    bool Open(const QString& input, FileGraphResult& result, const std::shared_ptr<BaseFilter>& middle = {},
              const QString& middleName = {});
    // Ends a failed set-up: `result.Error` = message, the graph cleared; returns false.
    bool Fail(const QString& message, FileGraphResult& result);
    // Connects the mux to the writer for `output` and runs the graph to its end; false with
    // `result.Error` when nothing whole was written. The graph is cleared in every case.
    bool WriteTo(const QString& output, bool overwrite, FileGraphResult& result);
};

// False with `result.Error` when the copy failed; no output is then left behind.
// With `toType2`, interleaved DV streams are split on the way: the DV video goes to the file
// as a 'vids' stream and each stereo pair of its sound as a PCM 'auds' stream (DV type 1 ->
// type 2, frames untouched). The file's INFO list and video properties are kept. An existing
// output is replaced only with `overwrite`.
bool StreamCopy(const QString& input, const QString& output, bool toType2, bool overwrite,
                FileGraphResult& result);

}  // namespace ts
