#pragma once
// Sound conversion for the audio filters: any FFmpeg sample layout (planar or packed, any
// channel count and rate) to a PcmFormat, through libswresample, written into a PcmOutput.
// Identical packed layouts are copied as they are. Channel counts that differ are mixed by
// libswresample's standard matrices; 24-bit input is widened to 32 bits on the way.
//
// Used on the streaming thread; Open on the controlling thread at the start of streaming.

#include "platform/ffmpegutil.h"
#include "platform/pcmformat.h"
#include "platform/pcmoutput.h"

#include <vector>

namespace ts {

class PcmConverter {
public:
    PcmConverter();
    ~PcmConverter();

    // From `inFormat` with `inLayout` at `inRate` to `out` (8, 16 or 32-bit integer or
    // float). `in24` marks packed 24-bit input. False when the conversion cannot be made.
    bool Open(AVSampleFormat inFormat, const AVChannelLayout& inLayout, uint32_t inRate, const PcmFormat& out,
              bool in24 = false);
    bool IsOpen() const { return passThrough_ || swr_; }
    // Whether an open converter takes exactly this input.
    bool Takes(AVSampleFormat inFormat, const AVChannelLayout& inLayout, uint32_t inRate) const;
    void Close();

    // Converts `frames` frames (planes as FFmpeg lays them out: one pointer for packed
    // sound) into `output`. A full output buffer is delivered on the way.
    HResult Convert(const uint8_t* const* planes, int frames, PcmOutput& output);
    // The frames the resampler still holds (end of stream).
    HResult Drain(PcmOutput& output);
    // Forgets what the resampler holds (a seek).
    void Reset();

private:
    HResult ConvertPiece(const uint8_t* const* planes, int frames, PcmOutput& output);

    SwrContextPtr swr_;
    bool passThrough_ = false;
    bool in24_ = false;
    AVSampleFormat inFormat_ = AV_SAMPLE_FMT_NONE;
    AVChannelLayout inLayout_{};
    uint32_t inRate_ = 0;
    PcmFormat out_;
    std::vector<int32_t> widened_;  // 24-bit input widened to 32
};

}  // namespace ts
