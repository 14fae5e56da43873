#pragma once
// The output side of the audio filters that make new PCM (the FFmpeg audio decoder and the
// audio converter): fills the output pin's buffers with whole sound frames and delivers
// them, timed by the frames delivered before them.
//
// Timing: Rebase() anchors the stream at an input sample (the first one, and the first after
// a discontinuity); every buffer then starts at anchor + frames since the anchor, in 100 ns
// units and in frames of the output rate as media times. A filter flushes at the end of each
// input sample, so a buffer never waits for the next sample to fill it.
//
// Buffers are taken and delivered through the filter's output calls (transformfilter.h), so
// that a failure downstream is told apart from the filter's own.
//
// Used on the streaming thread only; Clear() on the controlling thread once streaming stopped.

#include "platform/hresult.h"
#include "platform/mediasample.h"
#include "platform/sampletiming.h"

#include <cstdint>

namespace ts {

class TransformFilter;

class PcmOutput {
public:
    explicit PcmOutput(TransformFilter& filter) : filter_(filter) {}

    // The format delivered from now on; drops anything begun.
    void Start(uint32_t rate, int blockAlign);
    // Times from `timing` (its start, and its media start given in frames of `inputRate`)
    // for what follows; its discontinuity flag goes with the next buffer.
    void Rebase(const SampleTiming& timing, uint32_t inputRate);
    bool HasBase() const { return based_; }

    // Room for `*frames` whole frames at `*data`, taking a buffer when none is begun.
    HResult Room(uint8_t** data, int* frames);
    // `frames` of that room were filled; a full buffer is delivered.
    HResult Written(int frames);
    // Delivers the buffer begun, if any.
    HResult Flush();
    // Drops the buffer begun and the anchor.
    void Clear();

    int64_t FramesDelivered() const { return delivered_; }

private:
    HResult DeliverCurrent();

    TransformFilter& filter_;
    uint32_t rate_ = 0;
    int blockAlign_ = 0;
    SamplePtr current_;
    int filled_ = 0;    // frames in current_
    int capacity_ = 0;  // frames current_ can hold
    bool based_ = false;
    SampleTiming base_;
    int64_t sinceBase_ = 0;  // frames delivered since the anchor
    int64_t delivered_ = 0;
};

}  // namespace ts
