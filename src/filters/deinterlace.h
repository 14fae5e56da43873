#pragma once
// 24-bit RGB pictures in memory and the deinterlacing procedure shared by the deinterlacing
// filter and the inlay filter.
//
// Deinterlacing removes the comb that motion leaves between the two fields of an interlaced
// frame and leaves still parts of the picture alone. Rows are numbered from 0 at the top of
// the picture; the odd rows (1, 3, 5...) form one field. An odd-row pixel is "combed" when
// it differs from the pixels above and below in the same direction:
//   D = 3 dR(above) dR(below) + 6 dG(above) dG(below) + dB(above) dB(below) > 3000,
// with each d the neighbour's channel minus the pixel's. A combed pixel is repaired, as the
// average of the pixels above and below, only when a horizontal neighbour is combed too, so
// isolated marks (a one-pixel line, noise) stay. Even rows and the bottom row never change.

#include "platform/formatblocks.h"
#include "platform/mediatype.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ts {

// A picture of 3-byte pixels (blue, green, red). `top` is the first byte of the top row and
// `stride` the distance in bytes to the row below it: negative for bottom-up storage.
struct TRgbPicture {
    uint8_t* top = nullptr;
    std::ptrdiff_t stride = 0;
    int width = 0;
    int height = 0;

    uint8_t* row(int y) const { return top + std::ptrdiff_t(y) * stride; }
};

// The layout of the frames of an uncompressed 24-bit video type: a device-independent
// bitmap, bottom-up when the bitmap header's height is positive, top-down when negative,
// rows padded to 4 bytes.
struct TRgbFrameLayout {
    int width = 0;
    int height = 0;           // always positive
    bool bottomUp = true;
    int rowBytes = 0;         // with padding
    int32_t frameBytes = 0;   // rowBytes x height

    // The picture in a buffer of frameBytes bytes laid out this way.
    TRgbPicture pictureIn(uint8_t* buffer) const;
};

// Pictures larger than this on either side are refused: the sizes come from files.
constexpr int MaxRgbFrameSide = 8192;

// The layout from a type's video information header; nothing when the type has none or its
// picture is empty or larger than MaxRgbFrameSide.
std::optional<TRgbFrameLayout> RgbFrameLayout(const MediaType& type);

// Copies `from` into `to`, row by row, as far as both reach (the smaller width and height).
void CopyPicture(const TRgbPicture& from, const TRgbPicture& to);

// Deinterlaces `source` into `result` (same size; they may be the same picture, the
// procedure then works in place with the same outcome). The masks are work areas of at
// least width x height bytes: the comb mask gets 1 for each combed odd-row pixel, the clean
// mask 1 for each repaired one. False, and nothing done, when sizes do not fit.
bool Deinterlace(const TRgbPicture& source, const TRgbPicture& result, std::span<uint8_t> combMask,
                 std::span<uint8_t> cleanMask);

// A planar YUV picture (BT.601, limited range), top row first: the luma plane and two chroma
// planes, each chroma sample covering 2^chromaShiftX columns and 2^chromaShiftY rows.
struct TYuvPicture {
    uint8_t* plane[3] = {};       // Y, U, V
    std::ptrdiff_t stride[3] = {};
    int width = 0;
    int height = 0;
    int chromaShiftX = 0;
    int chromaShiftY = 0;
};

// The same procedure on the planes of a YUV picture, in place, so that pictures need not go
// through RGB: the comb test is the one above on the RGB differences that the BT.601 matrix
// gives for the YUV differences (the pixels' own chroma, as a conversion to RGB would take
// it), and a repaired pixel's luma becomes the average of the luma above and below. Chroma
// is repaired where it belongs to one row alone (4:1:1, 4:2:2), when at least half of the
// pixels it covers are repaired; chroma shared by a row and the even row above it (4:2:0)
// stays, since changing it would change the even row. False, and nothing done, when sizes do
// not fit.
bool Deinterlace(const TYuvPicture& picture, std::span<uint8_t> combMask, std::span<uint8_t> cleanMask);

}  // namespace ts
