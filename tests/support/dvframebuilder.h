#pragma once
// Builds whole DV frames (consumer DV, IEC 61834, 25 Mbit/s) with chosen metadata packs, so
// that every test can make the frames it needs. The builder writes every pack byte itself,
// independently of the program's own pack code, so tests can use it as an oracle.
//
// Frame layout written (per DIF sequence of 150 blocks of 80 bytes):
//   block 0        header: DSF bit (625/50), APT 0 (IEC 61834 consumer DV)
//   blocks 1, 2    subcode: 6 sync blocks each, packs TC, DATE, TIME, TC, DATE, TIME
//   blocks 3, 4, 5 VAUX: 15 packs each, 45 per sequence counted from 0; the main packs (0x60
//                  source, 0x61 source control, 0x62 date, 0x63 time) are packs 39-42 in
//                  even sequences (block 5, so the date sits at byte 458 and the time at
//                  byte 463 of sequence 0) and packs 0-3 in odd sequences (block 3)
//   block 6+16k    audio, k = 0..8: AAUX pack in bytes 3-7 (0x50 source, 0x51 source control
//                  at k = 3, 4 in even sequences and k = 0, 1 in odd ones), then 72 bytes of
//                  samples: zero (silence), or a tone placed by the program's DV audio encoder
//                  (src/media/dvaudio.h), whose placement FFmpeg checks in the tests
//   other blocks   video, copied from one picture encoded once by libavcodec's dvvideo encoder
// Unused packs hold 0xFF. Every DIF block carries its ID: section type, DIF sequence number and
// DIF block number.

#include "media/dvsystem.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace ts::test {

using DvFrame = std::vector<uint8_t>;
using DvPack = std::array<uint8_t, 5>;

QByteArray toByteArray(const DvFrame& frame);

// Recording date and time as a camcorder writes it. Values are written digit by digit into
// the pack's BCD fields; a value too large for its field loses the excess tens bits.
struct DvDateTime {
    int year = 2004, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
    friend bool operator==(const DvDateTime&, const DvDateTime&) = default;
};

// The date-time `seconds` later (or earlier); needs a valid date-time.
DvDateTime addSeconds(const DvDateTime& t, int64_t seconds);

// Tape timecode. Drop-frame counting (525/60 only) skips frame numbers 0 and 1 at the start of
// every minute except each tenth.
struct DvTimecode {
    int hours = 0, minutes = 0, seconds = 0, frames = 0;
    bool dropFrame = false;
    friend bool operator==(const DvTimecode&, const DvTimecode&) = default;
};

// The timecode `count` frames later, wrapping at 24 hours.
DvTimecode advanceTimecode(const DvTimecode& tc, const DvSystem& system, int64_t count = 1);

enum class DatecodePlace {
    Both,     // subcode and VAUX 0x62/0x63 packs in every sequence, as camcorders write them
    Subcode,  // subcode packs only
    Vaux,     // VAUX packs only
    IdsZero,  // only the date and time packs at bytes 458 and 463 of the frame (sequence 0,
              // the 12th and 13th pack of VAUX block 5), with their id bytes 0x00
};

// AAUX source pack PC2 (SM, CHN, PA, audio mode), the same value in both audio blocks (the
// first and second half of the DIF sequences). A reader that counts channels as
// (CHN 0 ? 2 : 1) x (PA 1 ? 2 : 1) finds 2, 2 and 4 for these three layouts.
enum class DvAudioChannels {
    Stereo,        // 0x00: one channel per audio block, the two blocks a stereo pair
    FourChannels,  // 0x30: two channels per audio block, blocks independent (12-bit 32 kHz
                   // four-channel recording: pair 1 in the first half, pair 2 in the second)
    DualMono,      // 0x10: one channel per audio block, blocks independent
};

struct DvAudioSpec {
    int sampleRate = 48000;  // 48000, 44100 or 32000
    int bits = 16;           // 16 (linear) or 12 (non-linear)
    DvAudioChannels channels = DvAudioChannels::Stereo;
    bool locked = false;     // locked mode (LF bit 0); camcorders record unlocked
    int samples = 0;         // samples in this frame (AF_SIZE); 0: the standard count for the
                             // frame's place in its sequence (see dvAudioSamplesInFrame)
    bool tone = false;       // a sine per channel (dvToneSample) instead of silence, placed in
                             // the audio blocks by the program's own DV audio encoder
    int64_t firstSample = 0; // the tone's position at the frame's first sample (DvStreamBuilder
                             // counts it, so the tone runs on from frame to frame)
};

// Sample `index` of the tone of `channel` (0..3): a sine of 440 x (channel + 2) / 2 Hz at half
// of full scale. 12-bit frames carry it rounded to the nearest 12-bit code.
int16_t dvToneSample(int channel, int64_t index, int sampleRate);

enum class DvPicture { Grey, Black, White, Bars };

constexpr uint8_t DisplaySelect4x3 = 0;
constexpr uint8_t DisplaySelect16x9 = 2;

struct DvFrameSpec {
    const DvSystem* system = &DvPal;
    std::optional<DvDateTime> recDate;  // none: no date or time pack anywhere
    DatecodePlace datecodePlace = DatecodePlace::Both;
    std::optional<DvTimecode> timecode; // subcode 0x13 packs
    std::optional<DvAudioSpec> audio = DvAudioSpec{};  // none: no AAUX packs
    bool videoPacks = true;              // VAUX 0x60 source and 0x61 source control
    uint8_t displaySelect = DisplaySelect4x3;  // 0x61 DISP field: 0 = 4:3, 2 = 16:9
    bool blank = false;                  // every pack 0xFF, as on a blank stretch of tape
                                         // (FFmpeg's decoder needs an earlier frame to place it)
    DvPicture picture = DvPicture::Grey;
    int64_t frameIndex = 0;              // position in the stream: picks the audio sample count
};

// Throws std::invalid_argument for audio no DV frame can carry (another rate, quantization, or
// a sample count outside the AF_SIZE range) and std::runtime_error when libavcodec cannot
// encode the picture.
DvFrame buildDvFrame(const DvFrameSpec& spec);

// Samples per frame of the standard audio sequences: 625/50 a fixed count; 525/60 at 48 kHz the
// five-frame sequence 1600, 1602, 1602, 1602, 1602; 525/60 at 44.1 and 32 kHz the counts that
// keep the exact average rate (cumulative rounding down).
int dvAudioSamplesInFrame(const DvSystem& system, int sampleRate, int64_t frameIndex);
// The smallest AF_SIZE base (samples = minimum + AF_SIZE).
int dvAudioMinSamples(const DvSystem& system, int sampleRate);

// The packs as the builder writes them.
DvPack dvDatePack(const DvDateTime& t, uint8_t id = 0x62);
DvPack dvTimePack(const DvDateTime& t, uint8_t id = 0x63);
DvPack dvTimecodePack(const DvTimecode& tc);
DvPack dvAudioSourcePack(const DvSystem& system, const DvAudioSpec& audio, int samples);
DvPack dvAudioControlPack();
DvPack dvVideoSourcePack(const DvSystem& system);
DvPack dvVideoControlPack(uint8_t displaySelect);

// Byte offsets inside a frame, for tests that read or patch single packs.
constexpr int dvSubcodePackOffset(int sequence, int syncBlock /* 0..11 */)
{
    return int(DifSubcodePackOffset(sequence, syncBlock));
}
constexpr int dvVauxPackOffset(int sequence, int pack /* 0..44 */)
{
    return int(DifVauxPackOffset(sequence, pack));
}
constexpr int dvAudioBlockOffset(int sequence, int k /* 0..8 */)
{
    return int(DifAudioBlockOffset(sequence, k));
}
// Where the main VAUX and AAUX packs sit in a sequence.
constexpr int dvVauxMainPack(int sequence, int index /* 0 = 0x60 .. 3 = 0x63 */)
{
    return (sequence % 2 == 0 ? 39 : 0) + index;
}
constexpr int dvAauxMainBlock(int sequence, int index /* 0 = 0x50, 1 = 0x51 */)
{
    return (sequence % 2 == 0 ? 3 : 0) + index;
}

// A stream of frames built recording by recording. Frames added take the current format
// (system, audio, aspect, datecode place, picture); the tape timecode and the audio tone run
// on from frame to frame (the timecode unless switched off); the recording clock gives each frame the second it falls in
// (625/50: 25 frames per second; 525/60: 30000/1001).
class DvStreamBuilder {
public:
    explicit DvStreamBuilder(const DvSystem& system = DvPal);

    // The format of frames added from now on; recDate, timecode and frameIndex are ignored.
    DvFrameSpec& format() { return format_; }
    // The next frame's timecode; none: frames without timecode from now on.
    DvStreamBuilder& setTimecode(std::optional<DvTimecode> next);

    // A new recording: `frames` frames whose clock starts at `start` (a recording break when
    // the date does not follow the previous frames).
    DvStreamBuilder& recording(const DvDateTime& start, int frames);
    // More frames of the current recording, the clock running on without a jump.
    DvStreamBuilder& recording(int frames);
    // Frames without date or time packs (the datecode is lost); the clock runs on.
    DvStreamBuilder& undated(int frames);
    // Frames of blank tape: no packs at all.
    DvStreamBuilder& blank(int frames);
    // One frame exactly as given but for its frame index; the timecode and clock run on.
    DvStreamBuilder& frame(DvFrameSpec spec);

    const std::vector<DvFrameSpec>& specs() const { return specs_; }
    int size() const { return int(specs_.size()); }
    DvFrame build(int index) const { return buildDvFrame(specs_[std::size_t(index)]); }
    std::vector<DvFrame> build() const;

private:
    void add(DvFrameSpec spec);
    std::optional<DvDateTime> clockAt(int64_t frame) const;

    DvFrameSpec format_;
    std::optional<DvTimecode> timecode_;
    std::optional<DvDateTime> clockStart_;
    int64_t clockFrames_ = 0;  // frames since clockStart_
    int64_t audioSamples_ = 0; // samples per channel of the frames so far
    std::vector<DvFrameSpec> specs_;
};

}  // namespace ts::test
