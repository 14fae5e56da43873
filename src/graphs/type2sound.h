#pragma once
// Which stream holds the sound of a DV type 2 file. Such a file carries its sound twice: in
// the audio blocks of its DV frames and in a PCM stream beside them, whose header declares
// one rate for the whole file. A tape whose sound changes rate (48 kHz, then a stretch
// recorded at 32 kHz) is written by capture programs with each frame's samples in that PCM
// stream as they come, under the first rate: the stretch then plays too high and ends early,
// and everything after it is out of step. The frames still hold each frame's sound with its
// own rate.
//
// Type2SoundOf reads the AAUX source pack of every frame (the first DIF sequence of each,
// through the AVI index: a small part of the file) and compares the frames with the PCM
// stream: a frame recorded at another rate than the stream's header, or, when every frame
// has sound at that rate, a PCM stream that holds more or fewer samples than the frames by
// more than one frame's worth (DV's own variation from frame to frame stays below that), and
// the PCM stream is not to be trusted. The graphs then take the sound from the frames, as
// they do for type 1 files (each frame at its own rate, brought to one).
//
// Pure reading; any thread.

#include "media/dvaudio.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace ts {

struct TType2Sound {
    // The frames carry sound and the PCM stream disagrees with them: read the frames.
    bool FromFrames = false;
    // Why, in words for the user (empty when the PCM stream is used).
    QString Reason;
    // The frames read and those with sound; for tests and messages.
    int64_t Frames = 0;
    int64_t FramesWithSound = 0;
    // The sound of the first frame that has any, for a splitter whose first frame is silent.
    std::optional<DvAudioFormat> FirstSound;
};

// The DV 'vids' stream and the first PCM 'auds' stream of the AVI file at `path`. A file
// that is not of that shape, or cannot be read, gives FromFrames false (the PCM stream, as
// before).
TType2Sound Type2SoundOf(const QString& path);

}  // namespace ts
