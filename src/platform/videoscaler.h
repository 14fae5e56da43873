#pragma once
// "Video Scaler": uncompressed pictures of one layout and size of rawvideo.h to another
// layout and size chosen by the graph's builder, in one pass of libswscale (bicubic, BT.601
// limited range), as a change of television standard needs: 720 x 576 4:2:0 to 720 x 480
// 4:1:1 and back, without going through RGB.
//
// Until SetOutput names a layout the filter offers the input's own. Each picture keeps its
// times and flags; a sample shorter than its picture gives a black picture (logged). The
// conversion runs in horizontal bands on as many threads as there are cores.
//
// Threads: SetOutput while stopped; everything else on the streaming thread.

#include "platform/rawvideo.h"
#include "platform/transformfilter.h"

namespace ts {

class VideoScaler : public TransformFilter {
public:
    VideoScaler();
    ~VideoScaler() override;

    // The layout and size of the output pictures. E_INVALIDARG for a layout that
    // rawvideo.h cannot hold at that size; VFW_E_NOT_STOPPED unless stopped.
    HResult SetOutput(uint32_t subtype, int width, int height);

protected:
    HResult CheckInputType(const MediaType& in) override;
    HResult CheckTransform(const MediaType& in, const MediaType& out) override;
    HResult GetMediaType(int position, MediaType* out) override;
    HResult DecideBufferSize(AllocatorProperties* properties) override;
    HResult StartStreaming() override;
    HResult StopStreaming() override;
    HResult Transform(const MediaSample& in, MediaSample& out) override;

private:
    uint32_t subtype_ = 0;
    int width_ = 0;
    int height_ = 0;
    // Streaming.
    RawPictureLayout in_;
    RawPictureLayout out_;
    PictureConverter converter_;
};

}  // namespace ts
