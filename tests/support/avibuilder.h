#pragma once
// AVI files of DV frames for tests, written through the program's AviWriter:
//   type 1: one interleaved 'iavs' stream whose DVINFO comes from the first frame's packs;
//   type 2: 'vids' dvsd plus 16-bit stereo PCM at the first frame's audio rate (48 kHz when it
//           has no AAUX source pack). Each frame's audio chunk holds as many samples as its
//           AAUX source pack says, decoded from the frame by the program's DV audio decoder, or
//           silence of the standard count for its place when the pack is missing or names
//           another rate. With audioPairs 2, a second PCM stream carries the second pair of
//           12-bit frames (silence where a frame has none).
// Frames are taken one at a time from a source, so long files cost no memory per frame.

#include "media/aviwriter.h"
#include "media/fourcc.h"
#include "support/dvframebuilder.h"
#include "support/dvsamples.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace ts::test {

enum class DvAviType { Type1 = 1, Type2 = 2 };

struct AviBuildOptions {
    int64_t riffLimit = AviWriter::DefaultRiffLimit;  // lower it to make small OpenDML files
    std::vector<std::pair<FourCC, QString>> info;     // INFO list items
    QByteArray videoProperties;                       // 'vprp' of the video stream, when not empty
    bool audio = true;                                // type 2: with the PCM stream
    int audioPairs = 1;                               // type 2: PCM streams (1 or 2)
};

using DvFrameSource = std::function<DvFrame(int64_t index)>;

// False, with the writer's message, when the file cannot be written.
bool writeDvAvi(const QString& path, DvAviType type, int64_t frameCount, const DvFrameSource& frames,
                const AviBuildOptions& options = {}, QString* error = nullptr);
bool writeDvAvi(const QString& path, DvAviType type, const std::vector<DvFrame>& frames,
                const AviBuildOptions& options = {}, QString* error = nullptr);
bool writeDvAvi(const QString& path, DvAviType type, const DvStreamBuilder& stream,
                const AviBuildOptions& options = {}, QString* error = nullptr);

// Samples in the audio chunk of a type 2 file for this frame (see above).
int pcmSamplesForFrame(const DvFrame& frame, int streamRate, int64_t frameIndex);
// The sample rate of the frame's AAUX source pack; 0 without one.
int frameAudioRate(const DvFrame& frame);

// Overwrites the sound fields of a type 1 file's DVINFO (its 'iavs' stream format) with what
// dvgrab writes whatever the frames hold: 32 kHz 12-bit in both halves. False when the file
// has no such format.
bool writeDvgrabSoundDvInfo(const QString& path);

// Written into a new temporary file; a failure to write fails the running test.
TempFile makeDvAvi(DvAviType type, const std::vector<DvFrame>& frames, const AviBuildOptions& options = {});
TempFile makeDvAvi(DvAviType type, const DvStreamBuilder& stream, const AviBuildOptions& options = {});

}  // namespace ts::test
