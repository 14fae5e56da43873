#pragma once
// "Frame Rate Converter": uncompressed pictures at one frame rate to the same pictures at
// another, by repeating or leaving out whole pictures, as a standards converter does when
// it turns 25 frames per second into 29.97 (or back). The length of the stream stays what
// it was, so sound that goes beside it stays in step over the whole stream: the DV muxer
// gives each output frame the sound of its own time.
//
// Input: any uncompressed layout of rawvideo.h with a video information header, or video
// whose every sample is a whole picture that stands alone (DV), so that pictures can be
// repeated or left out before decoding or after encoding. Output: the same type, with the
// target rate as AvgTimePerFrame. Output picture k starts at k output
// frame times from the start of the stream and shows the input picture whose time covers
// that start; the times are exact fractions (25/1, 30000/1001), so a long stream never
// drifts. Output samples carry the times and media times (the output picture number) of
// their place, or, with SetSourceMediaTimes, the media times of the input picture they show
// (a filter downstream that finds the metadata of the source frame by its number); the
// output ends with the last picture that starts before the input's end.
// The input's rate is the AvgTimePerFrame of its type unless SetSourceRate names another (an
// encoder's output type carries the rate of its system, whatever the rate of the pictures
// it is given). Until a rate is set, or when the rates agree, pictures pass one for one.
// An input whose type declares pictures longer than LongestFrameTime, with no source rate
// named, is refused: no video has such a rate, only a damaged header, and converting it
// would repeat one picture for hours.
//
// A picture leaves in the sample it came in (its last showing, when it is shown more than
// once) unless another filter still holds that sample or its pool is too small for what
// downstream asks (transformfilter.h, passing samples on); it is copied otherwise.
//
// Threads: SetTargetRate while stopped; everything else on the streaming thread.

#include "platform/transformfilter.h"

#include <cstdint>

namespace ts {

class FrameRateConverter : public TransformFilter {
public:
    FrameRateConverter();

    // The longest time one input picture may last (100 ns units): a minute.
    static constexpr int64_t LongestFrameTime = int64_t(60) * 10'000'000;

    // Frames per second as the fraction num / den (30000 / 1001 for 525/60). A rate of 0
    // keeps the input's rate.
    HResult SetTargetRate(int64_t num, int64_t den);
    // The rate of the input pictures, num / den; 0 takes it from the input type.
    HResult SetSourceRate(int64_t num, int64_t den);
    // Whether output samples carry the media times of the input picture they show (see above).
    void SetSourceMediaTimes(bool on) { sourceMediaTimes_ = on; }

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
    // A copy of the picture, where it cannot go on in its own sample.
    HResult Transform(const MediaSample& in, MediaSample& out) override;
    void Discard() override;

private:
    bool Converting() const;

    int64_t outNum_ = 0, outDen_ = 1;
    int64_t sourceNum_ = 0, sourceDen_ = 1;
    bool sourceMediaTimes_ = false;
    // Streaming.
    int64_t inNum_ = 25, inDen_ = 1;
    int64_t inputs_ = 0;   // input pictures received
    int64_t outputs_ = 0;  // output pictures sent
};

}  // namespace ts
