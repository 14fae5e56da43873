#pragma once
// The sound of one stereo pair, 16-bit interleaved, brought to one fixed rate from whatever
// rate each piece of it comes at (libswresample, as the audio converter uses it). The DV
// splitter gives its sound the rate of the stream's first frame and sends every frame
// recorded at another rate through one of these, so a tape that mixes 48 and 32 kHz
// recordings plays on at one rate instead of falling silent.
//
// The resampler's history is kept from call to call, so consecutive pieces at one rate join
// without a gap or a click. When the input rate changes, the samples still held for the old
// rate come out first (Drain), then the new rate's. A piece already at the output rate is
// not resampled: the caller appends it itself after draining.
//
// Streaming thread only. Opening a resampler (at a change of input rate) allocates; a call
// at an unchanged rate does not, once `out` has the capacity MaxOutput asks for.

#include "platform/ffmpegutil.h"

#include <cstdint>
#include <span>
#include <vector>

namespace ts {

class PcmRateConverter {
public:
    PcmRateConverter() = default;

    // The rate everything is converted to; forgets what is held.
    void SetOutputRate(int rate);
    int OutputRate() const { return outRate_; }

    // Appends to `out` the sound of `in` (sample frames of two channels at `inRate`) at the
    // output rate. False, appending nothing, for a rate of 0 or below or when libswresample
    // cannot convert.
    bool Convert(std::span<const int16_t> in, int inRate, std::vector<int16_t>& out);
    // Appends what the resampler still holds and closes it.
    void Drain(std::vector<int16_t>& out);
    // True while a resampler is open: the next piece at the output rate must wait for Drain.
    bool Holding() const { return swr_ != nullptr; }
    // Forgets what is held (a seek, a new segment).
    void Reset();

    // The most sample frames one Convert of `frames` at `inRate`, after a Drain, can append.
    int MaxOutput(int frames, int inRate) const;

private:
    SwrContextPtr swr_;
    int inRate_ = 0;
    int outRate_ = 0;
};

}  // namespace ts
