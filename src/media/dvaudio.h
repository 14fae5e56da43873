#pragma once
// The sound of consumer DV frames (IEC 61834-2 and -4): where each sample sits in the audio
// DIF blocks (the shuffling), the 12-bit non-linear companding, the AAUX source and source
// control packs, and how many samples a frame carries.
//
// Where the sound is. Every DIF sequence has 9 audio blocks (blocks 6 + 16k, k = 0..8); a
// block holds its AAUX pack in bytes 3..7 and 72 bytes of samples in bytes 8..79. The
// sequences fall into two halves (5 + 5 for 525/60, 6 + 6 for 625/50), the two "audio
// blocks" of the frame:
//   16-bit linear  one channel per half: the left channel in the first half, the right in
//                  the second. 36 big-endian samples per block.
//   12-bit         two channels per half, one stereo pair each: pair 1 in the first half,
//   non-linear     pair 2 in the second (32 kHz only). 24 groups of 3 bytes per block, each
//                  holding the left and right sample of one instant: byte 0 the left
//                  sample's high 8 bits, byte 1 the right's, byte 2 the left's low nibble
//                  (high half) and the right's (low half).
// Sample n of a channel lies in the half's sequence (n/3 + 2(n%3)) mod H, audio block
// 3(n%3) + (n mod 9H)/3H, sample slot n/9H, with H the sequences per half.
//
// Error marks: a sample the recorder could not recover is written as 0x8000 (16-bit) or
// 0x800 (12-bit). Decoding turns it into DvAudioErrorSample, a value no real sample has, and
// ConcealDvAudioErrors replaces it; encoding never writes an error mark.
//
// Every function is pure (no state, no allocation) and safe on any thread. Functions taking a
// frame need a whole frame of the given system and do nothing (or report nothing) otherwise.

#include "media/dvpacks.h"
#include "media/dvsystem.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ts {

// The sample rates of DV audio, indexed by the AAUX SMP code.
inline constexpr std::array<int, 3> DvAudioRates = {48000, 44100, 32000};

// What a frame's AAUX source packs say about its sound.
struct DvAudioFormat {
    int sampleRate = 0;       // 48000, 44100 or 32000
    int bits = 16;            // 16 (linear) or 12 (non-linear, 32 kHz only)
    bool locked = false;      // locked mode: the sample clock is tied to the video clock
    int samples = 0;          // samples per channel in this frame
    bool secondPair = false;  // 12-bit: the second half carries a stereo pair of its own

    // Stereo pairs the frame carries.
    int pairs() const { return bits == 12 && secondPair ? 2 : 1; }
    friend bool operator==(const DvAudioFormat&, const DvAudioFormat&) = default;
};

// A decoded sample that the frame marked as an error. No valid DV sample decodes to it, and
// the encoder writes it as -32767.
constexpr int16_t DvAudioErrorSample = INT16_MIN;

// --- Sample counts ---------------------------------------------------------------------

// The fewest and the most samples per channel a frame of `system` carries at `rate`: the base
// of the AF_SIZE field and its limit. 0 for a rate DV does not have.
int DvAudioMinSamples(const DvSystem& system, int rate);
int DvAudioMaxSamples(const DvSystem& system, int rate);
// Samples per channel of frame `frameIndex` of a stream in the standard sequences: 625/50 a
// fixed count (1920, 1764, 1280); 525/60 at 48 kHz the five-frame sequence 1600, 1602, 1602,
// 1602, 1602 (8008 samples per 5 frames); at 44.1 and 32 kHz the count that keeps the exact
// average rate (rounding down the running total). 0 for another rate.
int DvAudioStandardSamples(const DvSystem& system, int rate, int64_t frameIndex);

// --- Packs -------------------------------------------------------------------------------

// The format an AAUX source pack (PC0..PC4) describes for a frame of `system`; nullopt when
// the pack is not a source pack or names sound DV cannot carry (a reserved rate, 20-bit or
// reserved quantization, 12-bit at another rate than 32 kHz). The AF_SIZE count is limited
// to DvAudioMaxSamples. secondPair is left false (see ReadDvAudioFormat).
std::optional<DvAudioFormat> ParseAauxSource(const DvPack& pack, const DvSystem& system);
// True when the pack's audio mode (PC2 bits 3-0) is 0xF: no sound in that half.
bool AauxSourceSaysNoAudio(const DvPack& pack);

// The frame's sound: the first AAUX source pack of the frame gives the format; for 12-bit
// sound the second pair is present when the first source pack of the second half does not
// say "no audio". nullopt when the frame has no usable source pack.
std::optional<DvAudioFormat> ReadDvAudioFormat(std::span<const uint8_t> frame, const DvSystem& system);

// The source pack written for `format` into half `half` (0 or 1) of a frame of `system`.
DvPack MakeAauxSourcePack(const DvSystem& system, const DvAudioFormat& format, int half);
// The source control pack of a half: copy free, an original recording that neither starts
// nor ends here, forward at normal speed. `audio` false marks the half as not recorded.
DvPack MakeAauxSourceControlPack(bool audio);
// Writes the AAUX packs of every audio block: in each sequence the source pack, the source
// control pack and, when given, the recording date and time packs (ids 0x52, 0x53) in the
// four main places (blocks 3-6 of even sequences, 0-3 of odd ones), 0xFF in the others.
void WriteAauxPacks(std::span<uint8_t> frame, const DvSystem& system, const DvAudioFormat& format,
                    const DvPack* recDate, const DvPack* recTime);
// The first VAUX pack (blocks 3, 4, 5 of each sequence) with this id.
bool FindVauxPack(std::span<const uint8_t> frame, const DvSystem& system, uint8_t id, DvPack& pack);

// --- Samples -----------------------------------------------------------------------------

// Byte offset in a frame of `system` of sample n (0 <= n < the capacity of the block half)
// of `channel`: for 16-bit channel 0 (left) or 1 (right), the sample's first (high) byte; for
// 12-bit channel 0..3 (pair = channel / 2), the first byte of its 3-byte group. -1 when n is
// out of range.
int DvAudioSampleOffset(const DvSystem& system, int bits, int channel, int n);

// 12-bit non-linear code (0..0xFFF, two's complement) to a 16-bit sample; 0x800 (the error
// mark) gives DvAudioErrorSample.
int16_t DvAudioExpand12(uint16_t code);
// The nearest 12-bit code of a 16-bit sample; never 0x800. Exact for every expanded code.
uint16_t DvAudioCompress12(int16_t sample);

// Decodes stereo pair `pair` (0, or 1 for the second pair of 12-bit sound) of the frame:
// format.samples sample frames, left and right interleaved, into `out`, which must hold
// 2 x format.samples values. Error marks come out as DvAudioErrorSample; the result is their
// number. Nothing is written (result -1) for a frame of another size, a pair the format does
// not have, or a too small `out`.
int DecodeDvAudioPair(std::span<const uint8_t> frame, const DvSystem& system, const DvAudioFormat& format,
                      int pair, std::span<int16_t> out);
// Writes format.samples sample frames (left and right interleaved) of pair `pair` into the
// frame's audio blocks; other sample slots are left alone. False (nothing written) under the
// same conditions as DecodeDvAudioPair.
bool EncodeDvAudioPair(std::span<uint8_t> frame, const DvSystem& system, const DvAudioFormat& format, int pair,
                       std::span<const int16_t> in);
// Zeroes the sample bytes of every audio block: silence in either quantization.
void ClearDvAudioSamples(std::span<uint8_t> frame, const DvSystem& system);

// Replaces every DvAudioErrorSample of `samples` (`channels` values per sample frame): a run
// of errors between two good samples of the channel by the straight line between them; a run
// with no good sample after it by the last good one (held). `lastGood` holds one value per
// channel: the last good sample of the previous block of this stream (0 at its start) on
// entry, this block's on return.
void ConcealDvAudioErrors(std::span<int16_t> samples, int channels, std::span<int16_t> lastGood);

}  // namespace ts
