#pragma once
// Uncompressed sound as the audio filters handle it: the layout of a wave format type in
// FFmpeg's terms. Integer PCM of 8 (unsigned), 16, 24 or 32 bits and IEEE float of 32 or 64
// bits, interleaved, 1 to 8 channels, 1000 to 768000 frames per second; also when the
// format is WAVE_FORMAT_EXTENSIBLE with a PCM or float sub-format (the container size
// counts, not the valid bits).

#include "platform/memallocator.h"
#include "platform/mediatype.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <cstdint>
#include <optional>

namespace ts {

namespace WaveTag {
constexpr uint16_t Pcm = 0x0001;
constexpr uint16_t IeeeFloat = 0x0003;
constexpr uint16_t Extensible = 0xFFFE;
}  // namespace WaveTag

struct PcmFormat {
    static constexpr int MaxChannels = 8;
    static constexpr uint32_t MinRate = 1000;
    static constexpr uint32_t MaxRate = 768000;

    bool isFloat = false;
    int bits = 16;          // container bits per sample
    int channels = 2;
    uint32_t rate = 48000;

    int bytesPerFrame() const { return channels * (bits / 8); }
    // FFmpeg's packed sample format; 24-bit samples have none (they are widened to 32).
    AVSampleFormat sampleFormat() const;
    bool operator==(const PcmFormat&) const = default;
};

// The format tag of a wave type, the sub-format's for WAVE_FORMAT_EXTENSIBLE; 0 when the
// type has no wave format.
uint16_t WaveTagOf(const MediaType& type);
// The PCM layout of an audio type; none when it is compressed or outside the limits above.
std::optional<PcmFormat> PcmFormatOf(const MediaType& type);
// The wave type of a layout (WAVE_FORMAT_PCM or IEEE_FLOAT, its fields consistent).
MediaType MakePcmType(const PcmFormat& format);
// Buffers for sound of the PCM type `output` that a decoder or converter fills as it goes: at
// least four, each at least a quarter of a second (and 4 KiB) in whole sample frames, or what
// downstream asked for when that is more. Refuses a type that is not PCM.
HResult DecidePcmBufferSize(const MediaType& output, AllocatorProperties* properties);

}  // namespace ts
