#pragma once
// The sound graph: the PCM of one stereo pair of a file, written as
// raw 16-bit little-endian interleaved samples.
//   raw .dv, type 1 AVI ('iavs'), AVI with only a 'vids' DV stream:
//       FileSource -> DvStreamSplitter or AviSplitter -> DvSplitter -> audio output of the pair
//   type 2 AVI: FileSource -> AviSplitter -> the pair's 'auds' stream (the first for pair 1,
//       the second for pair 2), written as the file stores it (16-bit PCM only).
// The output appears only when the whole sound was read (OutputFile): a failure, an
// interruption or a kill leaves nothing. An existing output is replaced only with
// SetOverwrite(true); an output that names the input is refused.

#include "platform/filtergraph.h"

#include <QString>

namespace ts {

class DvAudioExport {
public:
    DvAudioExport() = default;
    ~DvAudioExport();

    void SetOverwrite(bool on) { overwrite_ = on; }
    // Writes pair `pair` (1 or 2) of `path` to `outPath`. False with a message for the user;
    // a file without one whole DV frame with sound is a failure.
    bool Run(const QString& path, const QString& outPath, int pair);
    QString ErrorText() const { return error_; }
    // What the user should know even when the run succeeded (a file cut short).
    QString WarningText() const { return warning_; }
    // After a failed run: the output existed and overwriting is off.
    bool RefusedExisting() const { return refusedExisting_; }

private:
    bool fail(const QString& message);

    FilterGraph graph_;
    QString error_;
    QString warning_;
    bool overwrite_ = false;
    bool refusedExisting_ = false;
};

}  // namespace ts
