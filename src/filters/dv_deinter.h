#pragma once
// The deinterlacing filter: an in-place filter on uncompressed 24-bit RGB frames, placed
// after the DV decoder in the graphs that re-encode the picture. Each frame is deinterlaced
// where it moves (see deinterlace.h) and passed on in the same buffer. It takes the planar
// YUV layouts of rawvideo.h as well (I420, YV12, Y41B), so that a graph that re-encodes DV
// keeps the decoder's own pictures from decoder to encoder.
//
// Threads: as every in-place filter (transinplacefilter.h); it has no settings.

#include "filters/deinterlace.h"
#include "platform/rawvideo.h"
#include "platform/transinplacefilter.h"

#include <cstdint>
#include <vector>

namespace ts {

class Tdv_deinter : public TransInPlaceFilter {
public:
    static constexpr const char* FilterName = "Veltrane dv_deinter";
    static constexpr const char* ClassId = "{4D5B0165-D80F-4620-BC2D-F9C84F518C84}";

    Tdv_deinter();

    // The frame layout taken at the last start of streaming; nothing before one, or when
    // the input type had no usable format.
    const std::optional<TRgbFrameLayout>& Layout() const { return layout_; }

protected:
    // Video, RGB24 or planar YUV.
    HResult CheckInputType(const MediaType& type) override;
    // Takes the frame size from the input's video information header and sizes the work
    // areas; S_FALSE, and no deinterlacing, when the type has no usable format.
    HResult StartStreaming() override;
    // E_FAIL for a sample shorter than a frame, or when the filter could not size itself.
    HResult Transform(MediaSample& sample) override;

private:
    std::optional<TRgbFrameLayout> layout_;
    std::optional<RawPictureLayout> yuv_;  // instead of layout_ for YUV pictures
    std::vector<uint8_t> combMask_;
    std::vector<uint8_t> cleanMask_;
};

}  // namespace ts
