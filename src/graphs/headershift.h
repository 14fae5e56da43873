#pragma once
// The time-shift graph, wired as the program's header rewriting graphs are: FileSource ->
// AviSplitter -> (the first stream it takes) DV header filter with a time shift -> AviMux,
// the first and second sound streams of a type 2 file through an audio converter each ->
// AviMux -> FileWriter. The DV frames keep their picture and sound;
// only the recording date and time in their packs move. The output is a new file of the
// same DV type; an existing one is replaced only when the caller allows it.

#include "graphs/streamcopy.h"

#include <QString>

namespace ts {

// Shifts the datecode of every frame of `input` by `days` into the new file `output`
// (replacing an existing one only with `overwrite`), keeping the file's INFO list and video
// properties. False with `result.Error` when it failed; no output is then left behind.
bool ShiftDatecode(const QString& input, const QString& output, double days, bool overwrite,
                   FileGraphResult& result);

}  // namespace ts
