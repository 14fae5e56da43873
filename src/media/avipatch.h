#pragma once
// Repairs of an AVI header in place: the video codec code (some DV files carry "dsvd",
// "CDVC"... which decoders refuse) and the video frame rate. A walk over the header part
// of the file locates the few bytes to change; the media data ('movi') is skipped by
// seeking, so a file of many gigabytes is located in a few small reads. Nothing is ever
// written at a position the walk did not find inside a stream header or format chunk.
//
// Files are opened for the walk, then again for the change, and closed at the end of each
// call. Only top-level RIFF chunks of form "AVI " or "AVIX" are walked, so a WAVE file or
// any other RIFF file is never changed.

#include "media/bytestream.h"
#include "media/fileerror.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace ts {

// File offsets of the fields the patches change; -1 when not found.
struct AviPatchPositions {
    // fccHandler (bytes 4-7 of the "strh" data) of the last "vids" or "iavs" stream.
    int64_t handler = -1;
    // dwScale (bytes 20-23, followed by dwRate at 24-27) of the same "strh" data.
    int64_t scale = -1;
    // biCompression (bytes 16-19 of the "strf" data) of that stream when it is "vids".
    int64_t compression = -1;
};

// The walk on its own, for any byte source. Never throws.
AviPatchPositions LocateAviPatchPositions(ByteSource& source);

// The video stream's fccHandler; nothing when the file, the stream or the read is missing.
std::optional<uint32_t> ReadCodecFourCC(const QString& path);

// Writes the first four characters of `code` (zero-padded) as the video fccHandler and, in
// a type 2 ("vids") file, as the format's biCompression. An interleaved (type 1) file gets
// only its handler. True when at least one field was written and nothing failed; every
// error is reported as false.
bool WriteCodecFourCC(const QString& path, const QString& code);

// Writes dwScale = Round(1,000,000 / fps) and dwRate = 1,000,000 into the video stream
// header; the main header is left alone. Returns false when the file has no video stream
// header (or does not exist). Throws std::invalid_argument for a rate that gives no valid
// scale (zero, negative, not finite, too small or too large), FileOpenError when the file
// exists but cannot be opened, FileIoError when the write fails.
bool WriteFrameRate(const QString& path, double fps);

}  // namespace ts
