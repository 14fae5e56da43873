#pragma once
// The common part of the video decoders on libavcodec (DvVideoDecoder, FfmpegVideoDecoder):
// compressed video in, one uncompressed picture out per input sample.
//
// Output types, in order of preference: RGB24 (bottom-up DIB: blue, green, red, the bottom
// row first, positive biHeight), then RGB32, at the picture size the subclass names for the
// input, with the input's AvgTimePerFrame. A downstream pin may also ask for top-down RGB
// (negative biHeight) or a YUV layout of rawvideo.h at the same size. A picture whose coded
// size differs from the output's (a stream that changes size) is scaled to it.
//
// Timing: each picture carries the times, media times and flags of the input sample it
// stands for; a codec that holds pictures back (B-frames) delivers them later, in input
// order, and the last ones at the end of the stream.
//
// Damaged input never stops the stream: a sample that does not decode, and an empty sample
// (a dropped frame in an AVI file), give the previous picture again (black before the first),
// so that the stream keeps one picture per frame and its sound stays in step. Such
// repetitions are counted (RepeatedPictures) and logged.
//
// Threads: the codec is opened at each start of streaming. With frame threads (SetFrameThreads,
// on by default for DV, off for the other codecs) a codec that supports it decodes several
// whole frames at once, one thread more than the cores, and holds the last few
// pictures back until the next samples or the end of the stream; a filter downstream that needs
// what a filter upstream knew of a picture's frame asks for it by the picture's media times (the
// inlay filter takes the datecode detector's record of its picture's frame that way), never
// for the upstream filter's current state, which may be some frames further on. Without frame
// threads the codec works on slices with one thread per core, and each picture leaves before
// the next sample is taken. Everything else, the conversion to the output's layout included,
// runs on the streaming thread (basefilter.h).

#include "platform/ffmpegutil.h"
#include "platform/rawvideo.h"
#include "platform/sampletiming.h"
#include "platform/transformfilter.h"

#include <QByteArray>

#include <atomic>
#include <deque>

namespace ts {

class VideoDecoder : public TransformFilter {
public:
    ~VideoDecoder() override;

    // Pictures given again in place of a sample that did not decode, since the last start.
    int64_t RepeatedPictures() const { return repeated_.load(); }

    // Whole-frame threads, from the next start of streaming (see above);
    // the subclass chooses the default.
    void SetFrameThreads(bool on) { frameThreads_ = on; }
    bool FrameThreads() const { return frameThreads_; }

protected:
    // What the subclass makes of an input type: the codec, the size of the pictures
    // delivered and what the codec needs to know of the stream.
    struct CodecSetup {
        AVCodecID codec = AV_CODEC_ID_NONE;
        int width = 0;
        int height = 0;
        uint32_t codecTag = 0;
        int bitsPerCodedSample = 0;
        QByteArray extradata;
    };

    explicit VideoDecoder(QString name);

    // False refuses the type.
    virtual bool DescribeInput(const MediaType& in, CodecSetup* setup) const = 0;

    HResult CheckInputType(const MediaType& in) override;
    HResult CheckTransform(const MediaType& in, const MediaType& out) override;
    HResult GetMediaType(int position, MediaType* out) override;
    HResult DecideBufferSize(AllocatorProperties* properties) override;
    HResult StartStreaming() override;
    HResult StopStreaming() override;
    // None, one or several pictures per sample; the rest at the end of the stream.
    HResult Process(const MediaSample& in) override;
    HResult Drain() override;
    void Discard() override;

private:
    struct Pending {
        SampleTiming timing;
        int64_t number = 0;   // of the sample since the start, the packet's pts
        bool repeat = false;  // no picture will come for it: give the previous one
    };

    HResult SendPacket(const AVPacket* packet);
    HResult ReceivePictures();
    HResult DeliverRepeats();
    HResult DeliverPicture(const std::shared_ptr<DecodedPicture>& picture, const SampleTiming& timing);
    void Reset();

    AvCodecContextPtr codec_;
    AvPacketPtr packet_;
    PacketBuffer packetBuffer_;
    AvFramePtr frame_;
    // The last picture delivered, given again (as decoded) for damaged samples.
    std::shared_ptr<DecodedPicture> last_;
    RawPictureLayout layout_;
    PictureConverter converter_;
    std::deque<Pending> pending_;  // input samples whose picture is not out yet, in order
    int64_t nextNumber_ = 0;
    bool answersAtOnce_ = false;   // a picture or a failure for each sample before the next
    bool inOrder_ = false;         // pictures come out in the order of their samples
    std::atomic<int64_t> repeated_{0};
    bool frameThreads_ = false;
};

}  // namespace ts
