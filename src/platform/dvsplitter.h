#pragma once
// DV Splitter: takes DV frames and sends their picture and their sound out separately.
//
// Input (pin 0): 'iavs' dvsd frames with a DVINFO block (a type 1 AVI stream, a raw DV file)
// or 'vids' dvsd frames (a VIDEOINFOHEADER, DVINFO after its bitmap header when present).
// Once the input is connected the outputs follow, in this order:
//   1     video: every frame unchanged, 'vids' dvsd with the VIDEOINFOHEADER of its DV system
//         (AvgTimePerFrame 400000 or 333667): the input's samples themselves, passed on
//         without a copy;
//   2, 3  audio: one output per stereo pair, 16-bit stereo PCM at the stream's rate.
// Disconnecting the input removes the outputs.
//
// Which pairs exist, and the rate of the sound, are decided when the input connects, from the
// first frame's AAUX source packs when the upstream filter can read it ahead (PeekFirstSample,
// pin.h), else from the DVINFO: pair 1 when the format is usable (48, 44.1 or 32 kHz), pair 2
// when that sound is 12-bit and the second half of the frame (the second audio block of the
// DVINFO) does not say "no audio". The frames win over the DVINFO because some capture
// programs write a DVINFO that does not describe them (32 kHz 12-bit for 48 kHz frames). A
// 'vids' type without a DVINFO and without a readable first frame takes the DVINFO given by
// SetFallbackDvInfo; without any of these, there is no audio output.
//
// For each input frame every connected audio output gets one sample with the frame's start
// and stop times (media times: sample frames since the segment started). Each frame's sound
// is read at the rate its own AAUX source pack names:
//   - a frame at the output's rate: the count of samples that pack gives (locked or
//     unlocked), decoded from the audio blocks (src/media/dvaudio.h); samples marked as
//     errors are concealed: interpolated between the good samples around them, or the last
//     good sample held where none follows in the frame;
//   - a frame at another rate: decoded and concealed the same way, then converted to the
//     output's rate (pcmrateconverter.h), so its sound is heard, not replaced by silence; the
//     converter's history joins such frames without a gap, and what it holds comes out before
//     the next frame at the output's rate (or at the end of the stream);
//   - the second pair of a frame carrying one pair: silence of the frame's count;
//   - a frame without audio packs, or of a size no DV frame has: silence of the standard
//     count for that place in the stream (DvAudioStandardSamples), so the sound stays in
//     step with the picture.
// The frame index used for the standard counts is the input's media time, when set.
//
// Threads: everything per frame runs on the streaming thread that delivers to the input, under
// the rules of basefilter.h; it allocates nothing, except when the sound changes rate.

#include "media/dvaudio.h"
#include "platform/basefilter.h"
#include "platform/formatblocks.h"
#include "platform/pcmrateconverter.h"

#include <array>
#include <optional>
#include <vector>

namespace ts {

// The DV system of a 'vids' dvsd type: by its image size, else its picture height; nullptr
// when neither is a DV system's.
const DvSystem* DvSystemOfVideoType(const MediaType& type);
// The DVINFO block some type 2 writers put after the bitmap header of a 'vids' dvsd type.
std::optional<DvInfo> DvInfoOfVideoType(const MediaType& type);

class DvSplitter : public BaseFilter {
public:
    static constexpr int VideoPoolBuffers = 4;
    static constexpr int AudioPoolBuffers = 8;

    DvSplitter();

    InputPin* Input() const { return input_; }
    // nullptr until the input is connected (and for a pair the stream does not have).
    OutputPin* VideoOutput() const { return video_; }
    OutputPin* AudioOutput(int pair) const;
    int AudioPairs() const;

    // The DVINFO used for a 'vids' input whose type carries none; set before connecting.
    void SetFallbackDvInfo(std::optional<DvInfo> info) { fallback_ = info; }
    // What the connected input holds; nullptr / 0 before a connection.
    const DvSystem* System() const { return system_; }
    int SampleRate() const { return rate_; }

    HResult Pause() override;

protected:
    HResult PinCheckMediaType(const Pin& pin, const MediaType& type) override;
    HResult PinGetMediaType(const Pin& pin, int position, MediaType* type) override;
    HResult PinDecideBufferSize(const OutputPin& pin, const AllocatorProperties& request,
                                AllocatorProperties* properties) override;
    HResult PinCompleteConnect(Pin& pin, Pin& peer) override;
    void PinBreakConnect(Pin& pin) override;
    HResult PinReceive(InputPin& pin, MediaSample& sample) override;
    // The frames travel on to the video output: its downstream may keep some.
    void PinGetAllocatorRequirements(const InputPin& pin, AllocatorProperties* request) override;
    HResult PinNewSegment(InputPin& pin, int64_t start, int64_t stop, double rate) override;
    HResult PinEndFlush(InputPin& pin) override;
    HResult PinEndOfStream(InputPin& pin) override;

private:
    struct Pair {
        OutputPin* pin = nullptr;
        MediaType type;
        // Streaming thread only.
        std::array<int16_t, 2> lastGood{};
        int64_t samplesSent = 0;
        PcmRateConverter converter;  // frames at another rate than the output's
        std::vector<int16_t> pcm;    // the current frame's sound at its own rate
        int samples = 0;             // in pcm
        int rate = 0;                // of pcm
    };

    // What an input type says: its DV system and DVINFO; false when it is not DV.
    bool ReadInputType(const MediaType& type, const DvSystem** system, std::optional<DvInfo>* info) const;
    void ResetStream();
    HResult DeliverVideo(MediaSample& in);
    // The pair's sound of `frame` into pair.pcm, read before the frame goes on (a filter
    // downstream may change the frame in place).
    void DecodeAudio(Pair& pair, int index, std::span<const uint8_t> frame, const DvSystem* frameSystem,
                     const std::optional<DvAudioFormat>& format, int64_t frameIndex);
    // pair.pcm at the output's rate, timed by `in`.
    HResult DeliverAudio(Pair& pair, const MediaSample& in);
    // Sends out_ (sample frames at the output's rate) on the pair's pin, timed by `in` when
    // given.
    HResult SendPcm(Pair& pair, const MediaSample* in);
    // The sound format of the stream: the first frame's when it can be read ahead, else the
    // DVINFO's.
    std::optional<DvAudioFormat> StreamAudioFormat(const std::optional<DvInfo>& info) const;

    InputPin* input_;
    OutputPin* video_ = nullptr;
    std::array<Pair, 2> pairs_;
    MediaType videoType_;
    const DvSystem* system_ = nullptr;
    int rate_ = 0;
    std::optional<DvInfo> fallback_;
    // Streaming thread only.
    int64_t framesSeen_ = 0;
    std::vector<int16_t> out_;  // what goes out at the output's rate
};

}  // namespace ts
