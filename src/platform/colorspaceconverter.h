#pragma once
// "Color Space Converter": uncompressed pictures from one layout of rawvideo.h to another at
// the same size (libswscale): RGB24 from the program's picture filters to the RGB32 of a
// video window, YUV from a decoder to the RGB24 of a picture filter, a top-down DIB to a
// bottom-up one.
//
// Output types offered, in order: RGB32, RGB24, YUY2, UYVY, I420, YV12 (bottom-up RGB), at
// the input's size; a downstream pin may ask for any layout of rawvideo.h at that size,
// including the input's own and top-down RGB. Each picture keeps its times and flags; a
// sample shorter than its picture gives a black picture (logged).

#include "platform/rawvideo.h"
#include "platform/transformfilter.h"

namespace ts {

class ColorSpaceConverter : public TransformFilter {
public:
    ColorSpaceConverter();
    ~ColorSpaceConverter() override;

protected:
    HResult CheckInputType(const MediaType& in) override;
    HResult CheckTransform(const MediaType& in, const MediaType& out) override;
    HResult GetMediaType(int position, MediaType* out) override;
    HResult DecideBufferSize(AllocatorProperties* properties) override;
    HResult StartStreaming() override;
    HResult StopStreaming() override;
    HResult Transform(const MediaSample& in, MediaSample& out) override;

private:
    RawPictureLayout in_;
    RawPictureLayout out_;
    PictureConverter converter_;
};

}  // namespace ts
