#pragma once
// The sound graph of the command-line tool: the PCM of one stereo pair of a file, written as
// raw 16-bit little-endian interleaved samples.
//   raw .dv, type 1 AVI ('iavs'), AVI with only a 'vids' DV stream:
//       FileSource -> DvStreamSplitter or AviSplitter -> DvSplitter -> audio output of the pair
//   type 2 AVI: FileSource -> AviSplitter -> the pair's 'auds' stream (the first for pair 1,
//       the second for pair 2), written as the file stores it (16-bit PCM only).
// The output is written to a temporary file beside it and replaces it only when the whole
// sound was read; an output that names the input is refused.

#include "platform/filtergraph.h"

#include <QString>

namespace ts {

class DvAudioExport {
public:
    DvAudioExport() = default;
    ~DvAudioExport();

    // Writes pair `pair` (1 or 2) of `path` to `outPath`. False with a message for the user.
    bool Run(const QString& path, const QString& outPath, int pair);
    QString ErrorText() const { return error_; }

private:
    bool fail(const QString& message);

    FilterGraph graph_;
    QString error_;
};

}  // namespace ts
