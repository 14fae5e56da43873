#pragma once
// Media types of the graph built from the AVI format blocks (media/formatblocks.h): video,
// audio, interleaved DV and DV video types.

#include "media/dvsystem.h"
#include "media/formatblocks.h"
#include "platform/mediatype.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace ts {

// AvgTimePerFrame of a video type (100 ns), 0 when the type has no VIDEOINFOHEADER of at
// least 48 bytes.
int64_t AvgTimePerFrame(const MediaType& type);

// Complete media types.
MediaType MakeVideoType(uint32_t subtype, const VideoInfoHeader& vih, const QByteArray& bitmapExtra = {});
// Subtype from the format tag; PCM gets fixed-size samples of nBlockAlign bytes.
MediaType MakeAudioType(const WaveFormatEx& wfx, const QByteArray& extra = {});
// 'iavs'/'dvsd' with a DVINFO block; frameSize 0 when the frames' system is not known.
MediaType MakeDvInterleavedType(const DvInfo& info, uint32_t frameSize);
// 'vids'/'dvsd' for frames of `system`: 720 pixels wide, 24 bits, image size = frame size.
MediaType MakeDvVideoType(const DvSystem& system);

}  // namespace ts
