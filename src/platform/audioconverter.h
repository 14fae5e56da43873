#pragma once
// "Audio Converter": uncompressed sound to uncompressed sound of another sampling rate,
// sample size or channel count (libswresample), the format of its output chosen through
// its stream configuration (streamconfig.h). The conversion graphs put one in each audio
// path and force the rate of its output with SetAcmRate.
//
// Input: the layouts of pcmformat.h (integer PCM of 8 to 32 bits, float, extensible).
// Output: integer PCM of 8, 16 or 32 bits or 32-bit float. Until a format is set the output
// offers the input's own layout (16-bit PCM for 24-bit or 64-bit input), then 16-bit PCM at
// the input's rate and channels. Once a format is set it is the only one offered or
// accepted; identical input and output layouts are copied as they are.
//
// Timing: the first sample, and every discontinuity, anchors the output's times; buffers are
// timed by the frames delivered since (pcmoutput.h), one or more buffers per input sample.
// A trailing partial frame of an input sample is dropped. At the end of the stream the
// resampler's last frames are delivered; a seek empties it.

#include "platform/pcmconverter.h"
#include "platform/pcmformat.h"
#include "platform/pcmoutput.h"
#include "platform/streamconfig.h"
#include "platform/transformfilter.h"

#include <optional>

namespace ts {

class AudioConverter : public TransformFilter, public StreamConfig {
public:
    AudioConverter();
    ~AudioConverter() override;

    HResult SetFormat(const MediaType& type) override;
    HResult GetFormat(MediaType* type) const override;
    const Pin* ConfiguredPin() const override { return Output(); }

    // Whether the converter can deliver this layout.
    static bool CanOutput(const PcmFormat& format);

protected:
    HResult CheckInputType(const MediaType& in) override;
    HResult CheckTransform(const MediaType& in, const MediaType& out) override;
    HResult GetMediaType(int position, MediaType* out) override;
    HResult DecideBufferSize(AllocatorProperties* properties) override;
    HResult StartStreaming() override;
    HResult StopStreaming() override;
    // As many buffers as the converted sound fills; the resampler's last frames at the end.
    HResult Process(const MediaSample& in) override;
    HResult Drain() override;
    void Discard() override;

private:
    // The format offered first for the current input.
    std::optional<PcmFormat> DefaultOutput() const;
    // Copies the frames of an input in the output's own layout into the output's buffers.
    HResult CopyThrough(const uint8_t* data, int frames);

    std::optional<PcmFormat> configured_;
    PcmFormat in_;
    PcmFormat out_;
    PcmConverter converter_;
    // Input and output have the same layout: the sound is copied without libswresample
    // (and FFmpeg is not loaded at all).
    bool copyThrough_ = false;
    PcmOutput output_;
};

}  // namespace ts
