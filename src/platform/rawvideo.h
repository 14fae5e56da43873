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
//   Y41B   planar 4:1:1 (the sampling of 525/60 DV): the Y plane, then U and V planes of a
//          quarter of the width and the full height; a width that is a multiple of 4
//   YUV layouts are always top-down; the sign of their biHeight is ignored.
// Sizes are limited to 4096 x 4096 pixels, so a damaged header cannot ask for more memory.

#include "platform/ffmpegutil.h"
#include "platform/mediasample.h"
#include "platform/mediatype.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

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

    // Rows of plane `i` (as FFmpeg orders them: Y, U, V).
    int PlaneRows(int i) const;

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

// FFmpeg's converters read and write whole vectors: up to this many bytes past the end of a
// picture, and past the end of each row unless its width is a multiple of 16 pixels.
// Filters that make pictures give their buffers this much room beyond the image size, so
// that the converter downstream can work on them in place.
constexpr int32_t PictureSlack = 64;

// Converts pictures of any FFmpeg pixel format and size into another, scaling when the
// sizes differ (bicubic; BT.601 limited-range YUV, as DV and most AVI codecs use). Pictures
// in sample buffers are given with the buffer's capacity: one without the room FFmpeg needs
// (PictureSlack, and for writing a width that is a multiple of 16) goes through a padded
// copy, so that no conversion ever touches memory outside its buffer. The scaler and the
// copies are made at the first picture and kept while the formats stay the same. A picture
// is converted in horizontal bands on as many threads as there are cores (SetThreads). A
// picture of the same format and size is copied as it is.
class PictureConverter {
public:
    // Threads of the next scaler made; 0, the default, is one per core.
    void SetThreads(int count) { threads_ = count; }
    // A decoded picture into a sample buffer laid out as `layout`.
    bool Convert(const AVFrame& source, uint8_t* destination, int32_t capacity, const RawPictureLayout& layout);
    // A sample buffer into a frame whose buffers FFmpeg may overrun (rows aligned to 32
    // bytes, PictureSlack after the last).
    bool Convert(const uint8_t* source, int32_t capacity, const RawPictureLayout& layout, AVFrame& destination);
    // One sample buffer into another.
    bool Convert(const uint8_t* source, int32_t sourceCapacity, const RawPictureLayout& in, uint8_t* destination,
                 int32_t destinationCapacity, const RawPictureLayout& out);
    void Reset();

    // Whether FFmpeg may read or write a picture of `layout` in place in a buffer of `capacity` bytes.
    static bool CanRead(const RawPictureLayout& layout, int32_t capacity);
    static bool CanWrite(const RawPictureLayout& layout, int32_t capacity);

private:
    struct Picture {
        uint8_t* data[4] = {};
        int linesize[4] = {};
        AVPixelFormat format = AV_PIX_FMT_NONE;
        int width = 0;
        int height = 0;
    };
    static Picture InSample(uint8_t* base, const RawPictureLayout& layout);
    static Picture InFrame(const AVFrame& frame);
    // A padded frame of that format and size, kept in `frame`.
    static bool Scratch(AvFramePtr& frame, AVPixelFormat format, int width, int height);
    bool Scale(const Picture& source, const Picture& destination);
    // Reads from `source` or a padded copy of it; writes to `destination` or through a
    // padded copy.
    bool Run(const Picture& source, bool sourceSafe, const Picture& destination, bool destinationSafe);

    SwsContextPtr context_;
    int threads_ = 0;
    // What context_ converts: source and destination format and size.
    int contextKey_[6] = {};
    AvFramePtr sourceFrame_, destinationFrame_;  // the pictures handed to the scaler
    AvFramePtr sourceCopy_;
    AvFramePtr destinationCopy_;
};

// A decoder's picture, shared by the samples it stands for and by the decoder, which gives it
// again for a damaged sample. The one sample that stands for it may be drawn on where the
// decoder left it (DrawableWithin): the bytes of the area drawn on are kept first, so that the
// decoder can still give the picture as decoded (AsDecoded).
// Threads: drawing and AsDecoded on the streaming thread; Frame() is read by any thread
// that holds a sample standing for the picture.
class DecodedPicture : public std::enable_shared_from_this<DecodedPicture> {
public:
    // Takes the reference `frame` holds (frame is left empty); null when out of memory.
    static std::shared_ptr<DecodedPicture> Take(AVFrame& frame);

    const AVFrame& Frame() const { return *frame_; }
    // The picture to draw on within the rectangle, in pixels, once its bytes there are kept;
    // null when another sample stands for the picture too, or someone else holds its buffer
    // (a codec keeping it as a reference).
    AVFrame* DrawableWithin(int x, int y, int width, int height);
    // The picture as decoded: this one when nothing was drawn on it, else a copy with the
    // kept bytes put back; null when out of memory.
    std::shared_ptr<DecodedPicture> AsDecoded();

private:
    friend class DeferredPicture;
    explicit DecodedPicture(AvFramePtr frame) : frame_(std::move(frame)) {}
    struct KeptArea {
        int plane = 0, x = 0, y = 0, width = 0, rows = 0;  // in bytes and rows of the plane
        std::vector<uint8_t> bytes;
    };
    AvFramePtr frame_;
    std::vector<KeptArea> kept_;  // in the order drawn
    std::atomic<int> samples_{0};  // samples standing for the picture
};

// A decoded picture standing for a sample's bytes (MediaSample::SetDeferred): written into the
// sample, laid out as `layout`, only when someone asks for the bytes. Only for a picture that
// goes into the layout as a plain copy (Fits), which any thread can make. An encoder of the
// same format takes Frame() itself and no copy is made.
class DeferredPicture final : public DeferredBytes {
public:
    // A new reference to `frame`; null when out of memory.
    static std::unique_ptr<DeferredPicture> Of(const AVFrame& frame, const RawPictureLayout& layout);
    static std::unique_ptr<DeferredPicture> Of(std::shared_ptr<DecodedPicture> picture, const RawPictureLayout& layout);
    // Whether `frame` is `layout` but for the line sizes: same pixel format and size, YUV.
    static bool Fits(const AVFrame& frame, const RawPictureLayout& layout);

    ~DeferredPicture() override;
    const AVFrame& Frame() const { return picture_->Frame(); }
    DecodedPicture& Picture() { return *picture_; }
    void WriteInto(uint8_t* buffer, int32_t size) const override;

private:
    DeferredPicture(std::shared_ptr<DecodedPicture> picture, const RawPictureLayout& layout);
    std::shared_ptr<DecodedPicture> picture_;
    RawPictureLayout layout_;
};

// Chosen bytes of the RGB24 picture (a bottom-up DIB) that PictureConverter would make of a
// planar 4:2:0 picture (I420 or YV12) of the same size, without making the whole picture:
// for a filter that reads a sparse sample of an RGB picture behind a decoder whose pictures
// are 4:2:0. The pixels the bytes belong to are gathered into a small 4:2:0 picture (each
// with the chroma of its 2 x 2 block), converted by the same scaler and read back. The
// scaler turns 4:2:0 into RGB pixel by pixel, so the gathered pixels come out exactly as in
// the whole picture; the first picture checks that on a test picture, and when the scaler
// at hand does otherwise, every picture is converted whole and the bytes read from it.
// Bytes in the padding at the end of an RGB row read as 0.
class Rgb24Sampler {
public:
    Rgb24Sampler();
    // The offsets to read into the RGB24 picture of width x height; each below its image size.
    void SetOffsets(int width, int height, std::vector<int32_t> offsets);
    // One picture in a sample buffer laid out as `layout` (4:2:0 at the size given) into
    // values[0 .. the number of offsets); false when it cannot be read.
    bool Sample(const uint8_t* picture, int32_t capacity, const RawPictureLayout& layout, uint8_t* values);
    // Whether pictures are sampled through the gathered picture (known after the first).
    bool Gathers() const { return gathers_ == 1; }

private:
    struct Pixel {
        int x = 0, y = 0;     // in the picture, top row 0
        int component = -1;  // 0 blue, 1 green, 2 red; -1 row padding
    };
    bool CheckGathering();
    bool SampleGathered(const uint8_t* const planes[3], const int strides[3], uint8_t* values);
    bool SampleWhole(const uint8_t* picture, int32_t capacity, const RawPictureLayout& layout, uint8_t* values);

    int width_ = 0, height_ = 0;
    std::vector<Pixel> pixels_;
    int gatherWidth_ = 64;  // pixels of the gathered picture's rows, two per pixel read
    int gathers_ = -1;  // unknown, 0 or 1
    PictureConverter converter_;  // of the gathered picture
    PictureConverter whole_;      // of whole pictures
    AvFramePtr gathered_;
    std::vector<uint8_t> rgb_;
};

}  // namespace ts
