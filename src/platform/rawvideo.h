#pragma once
// Uncompressed pictures in samples, as the codec filters and the program's own picture
// filters exchange them, and the conversion of any decoded picture into one of them.
//
// Layouts (a VIDEOINFOHEADER describes every one; width and height from its bitmap header):
//   RGB24  3 bytes per pixel, blue, green, red; rows padded to a multiple of 4 bytes
//   RGB32  4 bytes per pixel, blue, green, red, unused
//          Both are Windows DIBs: bottom-up (the first row in memory is the bottom of the
//          picture) when biHeight is positive, as every decoder here delivers them; top-down
//          when biHeight is negative.
//   YUY2, UYVY  packed 4:2:2, 2 bytes per pixel, even width
//   I420, YV12  planar 4:2:0: the Y plane, then the two chroma planes of half width and
//          height (U before V for I420, V before U for YV12); even width and height
//   YUV layouts are always top-down; the sign of their biHeight is ignored.
// Sizes are limited to 4096 x 4096 pixels, so a damaged header cannot ask for more memory.

#include "platform/ffmpegutil.h"
#include "platform/mediatype.h"

#include <cstdint>
#include <optional>
#include <span>

namespace ts {

struct RawVideoFormat {
    uint32_t subtype;
    AVPixelFormat pixelFormat;
    uint16_t bitCount;     // biBitCount
    bool rgb;              // a DIB: orientation from the sign of biHeight
    bool chromaSwapped;    // planar with V before U
};

// Every layout above, in the order a converter offers them.
std::span<const RawVideoFormat> RawVideoFormats();
// nullptr for a subtype that is not one of them.
const RawVideoFormat* FindRawVideoFormat(uint32_t subtype);

struct RawPictureLayout {
    static constexpr int MaxDimension = 4096;

    const RawVideoFormat* format = nullptr;
    int width = 0;
    int height = 0;
    bool bottomUp = false;
    int planes = 1;
    int32_t offset[3] = {0, 0, 0};  // of each plane's first row in memory
    int32_t stride[3] = {0, 0, 0};  // bytes from one row in memory to the next
    int32_t imageSize = 0;

    // Plane pointers and line sizes as FFmpeg wants them, top row first: a bottom-up
    // picture is walked from its last row in memory with a negative line size.
    void Planes(uint8_t* base, uint8_t* data[4], int linesize[4]) const;
};

// The layout of `subtype` at this size (height signed as biHeight); none for an unknown
// subtype, a size beyond the limits or odd sizes that the layout cannot hold.
std::optional<RawPictureLayout> RawLayout(uint32_t subtype, int width, int height);
// The layout of a complete raw video type; none unless it has a VIDEOINFOHEADER whose
// size describes a picture of its subtype.
std::optional<RawPictureLayout> RawLayout(const MediaType& type);

// 'vids' of a raw subtype with its VIDEOINFOHEADER: source and target rectangles the whole
// picture, the image size, the bit rate at `avgTimePerFrame`. RGB is bottom-up unless
// `topDown`.
MediaType MakeRawVideoType(uint32_t subtype, int width, int height, int64_t avgTimePerFrame, bool topDown = false);

// Paints the whole picture black (YUV black is Y 16, U and V 128).
void FillBlack(uint8_t* picture, const RawPictureLayout& layout);

// Converts decoded pictures of any FFmpeg pixel format and size into a raw layout, scaling
// when the sizes differ (bicubic; BT.601 limited-range YUV, as DV and most AVI codecs use).
// The scaler is made at the first picture and kept while the formats stay the same.
class PictureConverter {
public:
    bool Convert(const AVFrame& source, uint8_t* destination, const RawPictureLayout& layout);
    // A picture laid out as `layout` into a frame whose buffers are allocated.
    bool Convert(const uint8_t* source, const RawPictureLayout& layout, AVFrame& destination);
    bool Convert(const uint8_t* const sourceData[4], const int sourceLinesize[4], AVPixelFormat sourceFormat,
                 int sourceWidth, int sourceHeight, uint8_t* const destinationData[4],
                 const int destinationLinesize[4], AVPixelFormat destinationFormat, int destinationWidth,
                 int destinationHeight);
    void Reset() { context_.reset(); }

private:
    SwsContextPtr context_;
};

}  // namespace ts
