#pragma once
// "Frame Rate Converter": uncompressed pictures at one frame rate to the same pictures at
// another, by repeating or leaving out whole pictures, as a standards converter does when
// it turns 25 frames per second into 29.97 (or back). The length of the stream stays what
// it was, so sound that goes beside it stays in step over the whole stream: the DV muxer
// gives each output frame the sound of its own time.
//
// Input: any uncompressed layout of rawvideo.h with a video information header. Output: the
// same layout, with the target rate as AvgTimePerFrame. Output picture k starts at k output
// frame times from the start of the stream and shows the input picture whose time covers
// that start; the times are exact fractions (25/1, 30000/1001), so a long stream never
// drifts. Output samples carry the times and media times (the output picture number) of
// their place; the output ends with the last picture that starts before the input's end.
// Until a rate is set, or when the rates agree, pictures pass
// one for one.
//
// Threads: SetTargetRate while stopped; everything else on the streaming thread.

#include "platform/transformfilter.h"

#include <cstdint>

namespace ts {

class FrameRateConverter : public TransformFilter {
public:
    FrameRateConverter();

    // Frames per second as the fraction num / den (30000 / 1001 for 525/60). A rate of 0
    // keeps the input's rate.
    HResult SetTargetRate(int64_t num, int64_t den);

    // The input picture that output picture `k` shows, the input at inNum / inDen frames per
    // second and the output at outNum / outDen.
    static int64_t SourcePicture(int64_t k, int64_t inNum, int64_t inDen, int64_t outNum, int64_t outDen);
    // The number of output pictures that cover `inputPictures` input pictures.
    static int64_t OutputPictures(int64_t inputPictures, int64_t inNum, int64_t inDen, int64_t outNum,
                                  int64_t outDen);

protected:
    HResult CheckInputType(const MediaType& in) override;
    HResult CheckTransform(const MediaType& in, const MediaType& out) override;
    HResult GetMediaType(int position, MediaType* out) override;
    HResult DecideBufferSize(AllocatorProperties* properties) override;
    HResult StartStreaming() override;
    // Each picture given as many times as output pictures start within its time.
    HResult Process(const MediaSample& in) override;
    // A copy of the picture.
    HResult Transform(const MediaSample& in, MediaSample& out) override;
    void Discard() override;

private:
    bool Converting() const;

    int64_t outNum_ = 0, outDen_ = 1;
    // Streaming.
    int64_t inNum_ = 25, inDen_ = 1;
    int64_t inputs_ = 0;   // input pictures received
    int64_t outputs_ = 0;  // output pictures sent
};

}  // namespace ts
