#pragma once
// DV Muxer: writes sound into DV frames and sends them out as one interleaved stream.
//
// Pins: the video input first (index 0) and the output last. Once the video input has been
// connected an audio input sits just before the output, and after each audio connection a new
// free audio input is added there: the free input is always PinCount() - 2 and the output
// PinCount() - 1. Pins are never removed (a builder may disconnect an input and connect it
// again).
//
// Types:
//   video input   'vids' dvsd frames of a DV system (VIDEOINFOHEADER).
//   audio inputs  16-bit PCM, mono (played on both channels) or stereo, 48, 44.1 or 32 kHz.
//                 The first connected audio input (in pin order) is pair 1, the next pair 2.
//                 Two pairs must both be 32 kHz (12-bit four-channel sound); a second input
//                 that does not fit, or a third, is refused.
//   output        'iavs' dvsd; its DVINFO describes the sound written (and the VAUX packs of
//                 a DVINFO block the video type carries after its bitmap header).
//
// Per video frame, in arrival order (no frame is ever dropped):
//   - with no audio input connected the frame passes unchanged;
//   - otherwise the frame keeps every byte but its audio blocks, which receive the sound:
//       when its own AAUX source pack names the inputs' rate (and 12-bit sound when two
//       pairs come in), its AAUX packs and its sample count stay as they are and only the
//       samples of that count are written, so that splitting and muxing again gives the same
//       frame, unlocked sound included (packs that say the second half holds no sound are
//       rewritten, with the frame's count, when a second pair comes in);
//       otherwise fresh source and source control packs are written (16-bit for one pair,
//       12-bit for two; locked at 48 and 32 kHz), with the recording date and time packs of
//       the frame's VAUX copied as AAUX packs, the standard count of samples for the frame's
//       place in the stream (DvAudioStandardSamples) and the unused sample slots zeroed;
//   - a pair without input, or whose input has ended, is silent (missing sound at the end
//     is padded with silence; sound beyond the last frame is dropped);
//   - a sample of a size no DV frame has passes unchanged and takes the standard count of
//     sound with it, so what follows stays in step.
//
// Sound and pictures are matched by position: each frame takes the next samples of every
// pair. At the start of a segment the sound is placed by its start time against the first
// frame's (sound that starts earlier is cut, sound that starts later is preceded by silence),
// which matters when a stream was positioned in the middle of a file.
//
// Buffering: frames wait until every connected audio input has brought their sound
// or ended, and sound waits until its frames come, so video and audio may arrive in any
// interleaving from one streaming thread. Both waits are bounded (MaxQueuedFrames,
// MaxQueuedSeconds): beyond them the oldest frame goes out with the sound there is and the
// missing samples are skipped when they come, or the oldest sound is dropped and its frames
// get silence in its place; either way the stream stays in step. A waiting frame keeps the
// sample it came in (up to HeldFrames of them, when the pool upstream has room to spare for
// them) and is copied only beyond that. A frame goes out in the sample it came in when the
// muxer holds that sample alone by then (the usual case of a frame that waited for its
// sound) or leaves the frame unchanged; otherwise it is copied into a buffer of the output.
//
// Threads: the inputs may be fed by one streaming thread or several; one lock serialises the
// per-sample work, and frames are delivered downstream under it. Flushes are passed on first.

#include "media/dvaudio.h"
#include "platform/basefilter.h"
#include "platform/mediasample.h"

#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace ts {

class DvMuxer : public BaseFilter {
public:
    static constexpr int MaxQueuedFrames = 125;
    static constexpr int MaxQueuedSeconds = 30;
    static constexpr int PoolBuffers = 4;
    // Waiting frames that keep the upstream sample instead of a copy.
    static constexpr int HeldFrames = 2;
    static constexpr int MaxAudioPairs = 2;

    DvMuxer();

    InputPin* VideoInput() const { return video_; }
    OutputPin* Output() const { return output_; }
    // The first audio input not connected (PinCount() - 2 unless one was disconnected);
    // nullptr before the video input was first connected.
    InputPin* FreeAudioInput() const;

    HResult Stop() override;
    HResult Pause() override;

protected:
    HResult PinCheckMediaType(const Pin& pin, const MediaType& type) override;
    HResult PinGetMediaType(const Pin& pin, int position, MediaType* type) override;
    HResult PinDecideBufferSize(const OutputPin& pin, const AllocatorProperties& request,
                                AllocatorProperties* properties) override;
    HResult PinCompleteConnect(Pin& pin, Pin& peer) override;
    HResult PinReceive(InputPin& pin, MediaSample& sample) override;
    void PinGetAllocatorRequirements(const InputPin& pin, AllocatorProperties* request) override;
    HResult PinEndOfStream(InputPin& pin) override;
    HResult PinNewSegment(InputPin& pin, int64_t start, int64_t stop, double rate) override;
    HResult PinBeginFlush(InputPin& pin) override;
    HResult PinEndFlush(InputPin& pin) override;

private:
    // One pair's sound, placed by position: sample frame p of the segment belongs to the
    // frame whose sound covers p.
    struct Track {
        InputPin* pin = nullptr;
        int channels = 2;
        int64_t segmentStart = 0;
        // Streaming (under mutex_). Sound is placed by position in the video's count of
        // sample frames: frame k takes positions [taken, taken + its count). The input's own
        // samples are counted from its segment's first one; sample i has position offset + i.
        std::vector<int16_t> queue;  // stereo samples waiting
        std::size_t head = 0;        // first waiting value in queue
        int64_t base = 0;            // the input's index of queue[head] (or of the next sample)
        bool sawSample = false;
        std::optional<int64_t> firstTime;  // absolute start time of the segment's first sample
        bool placed = false;         // offset is known (the first frame has come)
        int64_t offset = 0;
        int64_t taken = 0;           // positions already given to frames
        bool ended = false;

        int64_t waiting() const { return int64_t(queue.size() - head) / 2; }
        int64_t queued() const { return offset + base; }  // position of queue[head]
        int64_t arrived() const { return queued() + waiting(); }
    };

    struct PendingFrame {
        SamplePtr held;              // the sample as it came, or
        std::vector<uint8_t> data;   // a copy of it
        int32_t length = 0;
        const DvSystem* system = nullptr;  // nullptr: not a DV frame, passed unchanged
        std::optional<DvAudioFormat> kept; // the frame's own format, kept
        bool announceSecondPair = false;   // kept 12-bit packs that deny the second pair
        int samples = 0;                   // sound it takes per pair
        int64_t index = 0;                 // place in the segment
        bool hasTime = false, hasMediaTime = false;
        int64_t start = 0, stop = 0, mediaStart = 0, mediaStop = 0;
        bool sync = false, discontinuity = false, preroll = false;

        std::span<const uint8_t> bytes() const
        {
            return {held ? held->GetPointer() : data.data(), std::size_t(length)};
        }
    };

    void EnsureFreeAudioInput();
    std::vector<InputPin*> ConnectedAudioInputs(const InputPin* except = nullptr) const;
    int InputRate(const InputPin& pin) const;
    MediaType OutputType() const;
    static DvAudioFormat FreshFormat(const DvSystem& system, int rate, int pairs, int64_t index);

    // Under mutex_. Each input's segment start or flush resets what belongs to it.
    void ResetStreaming();
    void ResetVideo();
    static void ResetTrack(Track& track);
    static void DropBefore(Track& track, int64_t position);
    static void Compact(Track& track);
    HResult ReceiveVideo(MediaSample& sample);
    HResult ReceiveAudio(Track& track, const MediaSample& sample);
    void PlaceTrack(Track& track);
    bool FrameReady(const PendingFrame& frame) const;
    HResult EmitReady();
    HResult Emit(PendingFrame& frame);
    static void Take(Track& track, int samples, std::vector<int16_t>& out);
    HResult MaybeEndStream();
    Track* FindTrack(const Pin& pin);

    InputPin* video_;
    OutputPin* output_;
    std::vector<InputPin*> audioPins_;

    mutable std::mutex mutex_;
    // Set when streaming starts.
    std::vector<Track> tracks_;  // connected audio inputs in pin order, at most MaxAudioPairs
    int rate_ = 0;
    const DvSystem* connectedSystem_ = nullptr;
    std::vector<int16_t> pcm_[MaxAudioPairs];
    // Streaming (under mutex_).
    int64_t videoSegmentStart_ = 0;
    bool videoStarted_ = false;
    std::optional<int64_t> firstVideoTime_;  // absolute start of the segment's first frame
    std::deque<PendingFrame> pending_;
    std::vector<std::vector<uint8_t>> spare_;  // frame buffers for reuse
    int64_t framesReceived_ = 0;
    bool videoEnded_ = false;
    bool endDelivered_ = false;
};

}  // namespace ts
