#pragma once
// "DV Video Encoder": uncompressed pictures to DV frames ('vids' dvsd, one whole frame of
// 144000 or 120000 bytes per sample) through libavcodec's dvvideo encoder.
//
// Input: any layout of rawvideo.h (RGB24 from the decoder and the program's picture filters,
// bottom-up or top-down), of any size up to 4096 x 4096. The encoder converts it itself
// (libswscale), so a picture filter can feed it directly: to the chroma sampling of the
// system (4:2:0 for 625/50, 4:1:1 for 525/60, BT.601 limited range) and, when the input is
// not the system's full size, scaled to 720 x 576 or 720 x 480. Pictures are coded as
// interlaced, bottom field first, with the choice of DCT mode per block that interlaced
// material needs.
//
// Output: the full-size frames of the chosen system, without audio or DV information block
// (the DV muxer adds the sound, the DV header filter the packs). Each frame carries the
// times and flags of its picture, in order; the type's frame time is the system's. A sample
// shorter than its picture is coded as the previous picture (logged), so the frame count
// never changes.
//
// Pictures already in the system's chroma sampling and size (I420 for PAL from the DV
// decoder) are not copied: the codec reads them in their samples, which it holds (and so
// keeps from the pool upstream) until it has coded them.
//
// Threads: the codec codes several frames at once (one thread per core, plus one), while
// the streaming thread converts the next picture; so the frames of the last few pictures
// come out at the end of the stream. A seek drops the frames under way.

#include "media/dvsystem.h"
#include "platform/ffmpegutil.h"
#include "platform/rawvideo.h"
#include "platform/sampletiming.h"
#include "platform/transformfilter.h"

#include <atomic>
#include <deque>

namespace ts {

class DvVideoEncoder : public TransformFilter {
public:
    DvVideoEncoder();
    ~DvVideoEncoder() override;

    // The system of the frames made: PAL (625/50) unless set. VFW_E_NOT_STOPPED unless the
    // filter is stopped; VFW_E_ALREADY_CONNECTED when the output is connected with frames of
    // the other system.
    HResult SetSystem(const DvSystem& system);
    const DvSystem& System() const { return *system_; }

    // Pictures given as the previous one because their sample was short, since the last start.
    int64_t RepeatedPictures() const { return repeated_.load(); }

protected:
    HResult CheckInputType(const MediaType& in) override;
    HResult CheckTransform(const MediaType& in, const MediaType& out) override;
    HResult GetMediaType(int position, MediaType* out) override;
    HResult DecideBufferSize(AllocatorProperties* properties) override;
    HResult StartStreaming() override;
    HResult StopStreaming() override;
    // Frames are delivered as the codec finishes them, the last ones at the end.
    HResult Process(const MediaSample& in) override;
    HResult Drain() override;
    void Discard() override;
    // Pictures with room for the converter's vector reads, so that it reads them in place.
    void PinGetAllocatorRequirements(const InputPin& pin, AllocatorProperties* request) override;

private:
    HResult OpenCodec();
    bool AllocatePicture(AVFrame* frame);
    HResult NextPicture(const MediaSample& in);
    // Gives the codec the decoder's own picture that `in` stands for, unwritten, when it is
    // in the codec's format and size; false otherwise.
    bool TakeDecodedPicture(const MediaSample& in);
    // Lends `in` to the codec as the picture when it is in the codec's own layout; false
    // when it is not (it is then converted). True with no picture buffer when out of memory.
    bool LendSample(const MediaSample& in);
    HResult ReceiveFrames();
    void Reset();

    const DvSystem* system_ = &DvPal;
    AvCodecContextPtr codec_;
    AVBufferPool* pictures_ = nullptr;  // picture buffers, reused once the codec lets go
    AvFramePtr picture_;                // the picture being sent
    AvFramePtr last_;                   // the last picture sent, for short samples
    AvPacketPtr packet_;
    RawPictureLayout input_;
    PictureConverter converter_;
    std::deque<SampleTiming> pending_;  // pictures sent whose frame is not out, in order
    int64_t frameIndex_ = 0;
    std::atomic<int64_t> repeated_{0};
};

}  // namespace ts
