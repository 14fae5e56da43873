/*
 * Describes uncompressed picture layouts in sample buffers and converts pictures between them. A
 * seven-entry table maps each subtype to an FFmpeg pixel format, and RawLayout turns a subtype and
 * a signed DIB height into strides, plane offsets and an image size. PictureConverter drives the
 * FFmpeg scaler with a context cached per format and size, and sends buffers that lack padding
 * through padded scratch frames. DecodedPicture and DeferredPicture share one decoded frame among
 * samples; the sample count lets a sole holder draw on it after keeping the bytes it overwrites.
 * Rgb24Sampler reads chosen RGB24 bytes by gathering their pixels into a small 4:2:0 frame, once a
 * first-use test shows this matches whole-picture conversion.
 */
#include "platform/rawvideo.h"

#include "platform/formatblocks.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace ts {

namespace {

// I420 and YV12 share AV_PIX_FMT_YUV420P and differ only in chromaSwapped. The RGB entries use
// FFmpeg's BGR formats because a DIB stores blue, green, red in that byte order.
constexpr std::array<RawVideoFormat, 7> Formats = {{
    {Subtype::Rgb24, AV_PIX_FMT_BGR24, 24, true, false},
    {Subtype::Rgb32, AV_PIX_FMT_BGR0, 32, true, false},
    {Subtype::Yuy2, AV_PIX_FMT_YUYV422, 16, false, false},
    {Subtype::Uyvy, AV_PIX_FMT_UYVY422, 16, false, false},
    {Subtype::I420, AV_PIX_FMT_YUV420P, 12, false, false},
    {Subtype::Yv12, AV_PIX_FMT_YUV420P, 12, false, true},
    {Subtype::Y41b, AV_PIX_FMT_YUV411P, 12, false, false},
}};

}  // namespace

std::span<const RawVideoFormat> RawVideoFormats()
{
    // The span views static storage, so its pointers, like those FindRawVideoFormat returns, stay
    // valid for the whole run.
    return Formats;
}

const RawVideoFormat* FindRawVideoFormat(uint32_t subtype)
{
    for (const RawVideoFormat& f : Formats)
        if (f.subtype == subtype)
            return &f;
    return nullptr;
}

int RawPictureLayout::PlaneRows(int i) const
{
    // Only 4:2:0 halves the chroma rows; 4:1:1 chroma keeps full height and packed formats have a
    // single plane. For example, an I420 picture of height 576 gives 288 rows for planes 1 and 2.
    return i > 0 && format && format->pixelFormat == AV_PIX_FMT_YUV420P ? height / 2 : height;
}

void RawPictureLayout::Planes(uint8_t* base, uint8_t* data[4], int linesize[4]) const
{
    // Entries past `planes` stay null and zero, as FFmpeg expects for unused planes.
    for (int i = 0; i < 4; ++i) {
        data[i] = nullptr;
        linesize[i] = 0;
    }
    for (int i = 0; i < planes; ++i) {
        // FFmpeg's planar 4:2:0 is Y, U, V; a YV12 buffer holds V before U.
        const int plane = format->chromaSwapped && i > 0 ? 3 - i : i;
        const int rows = PlaneRows(i);
        if (bottomUp) {
            // For example, stride 304 and 2 rows give base + 304 and line size -304, so walking
            // down the rows walks back through memory. Only RGB layouts are bottom-up, and they
            // have a single plane.
            data[i] = base + offset[plane] + int64_t(rows - 1) * stride[plane];
            linesize[i] = -stride[plane];
        } else {
            data[i] = base + offset[plane];
            linesize[i] = stride[plane];
        }
    }
}

std::optional<RawPictureLayout> RawLayout(uint32_t subtype, int width, int height)
{
    const RawVideoFormat* format = FindRawVideoFormat(subtype);
    // std::abs of the most negative int would overflow, so that height is refused before it is
    // taken.
    if (!format || height == std::numeric_limits<int>::min())
        return std::nullopt;
    RawPictureLayout layout;
    layout.format = format;
    layout.width = width;
    layout.height = std::abs(height);
    // A YUV layout is top-down whatever the sign, and an RGB layout is bottom-up only for a
    // positive height.
    layout.bottomUp = format->rgb && height > 0;
    if (layout.width < 1 || layout.height < 1 || layout.width > RawPictureLayout::MaxDimension ||
        layout.height > RawPictureLayout::MaxDimension)
        return std::nullopt;
    const int w = layout.width;
    const int h = layout.height;
    switch (format->pixelFormat) {
    case AV_PIX_FMT_BGR24:
    case AV_PIX_FMT_BGR0:
        // DIB rows end on a 4-byte boundary.
        layout.stride[0] = (w * format->bitCount + 31) / 32 * 4;
        break;
    case AV_PIX_FMT_YUYV422:
    case AV_PIX_FMT_UYVY422:
        // Packed 4:2:2 stores two pixels per chroma pair, so an odd width cannot be held.
        if (w % 2)
            return std::nullopt;
        layout.stride[0] = w * 2;
        break;
    case AV_PIX_FMT_YUV420P:
        if (w % 2 || h % 2)
            return std::nullopt;
        layout.planes = 3;
        layout.stride[0] = w;
        layout.stride[1] = layout.stride[2] = w / 2;
        // For example, 720 x 576 gives U at 414720, V at 518400 and an image size of 622080. At
        // the 4096 limit every value still fits in int32.
        layout.offset[1] = w * h;
        layout.offset[2] = w * h + (w / 2) * (h / 2);
        layout.imageSize = w * h + 2 * (w / 2) * (h / 2);
        return layout;
    case AV_PIX_FMT_YUV411P:
        if (w % 4)
            return std::nullopt;
        layout.planes = 3;
        layout.stride[0] = w;
        layout.stride[1] = layout.stride[2] = w / 4;
        layout.offset[1] = w * h;
        // For example, 720 x 480 Y41B gives U at 345600, 86400 bytes per chroma plane, V at 432000
        // and an image size of 518400.
        layout.offset[2] = w * h + (w / 4) * h;
        layout.imageSize = w * h + 2 * (w / 4) * h;
        return layout;
    default:
        return std::nullopt;
    }
    // Only the single-plane RGB and packed cases reach this line; the planar cases return their
    // own sizes above.
    layout.imageSize = layout.stride[0] * h;
    return layout;
}

std::optional<RawPictureLayout> RawLayout(const MediaType& type)
{
    // Only VideoInfo format blocks are read; any other format type gives no layout even for a raw
    // subtype.
    if (type.majorType != MajorType::Video || type.formatType != FormatType::VideoInfo)
        return std::nullopt;
    const auto vih = DecodeVideoInfoHeader(type.format);
    if (!vih)
        return std::nullopt;
    // The bitmap height goes through with its sign, so the DIB orientation comes from the header.
    return RawLayout(type.subtype, vih->bmi.width, vih->bmi.height);
}

MediaType MakeRawVideoType(uint32_t subtype, int width, int height, int64_t avgTimePerFrame, bool topDown)
{
    const RawVideoFormat* format = FindRawVideoFormat(subtype);
    // The negative height only sets bottomUp; the image size is the same for either sign.
    const auto layout = RawLayout(subtype, width, format && format->rgb && topDown ? -height : height);
    VideoInfoHeader vih;
    vih.source = {0, 0, width, height};
    vih.target = vih.source;
    vih.avgTimePerFrame = avgTimePerFrame;
    // An unknown subtype or a size the layout refuses still yields a media type, with image size,
    // bit rate and bit count of 0.
    const uint32_t imageSize = layout ? uint32_t(layout->imageSize) : 0;
    if (avgTimePerFrame > 0) {
        // Bits per second are bytes per frame times 8 times the 10,000,000 units per second,
        // divided by the frame time. For example, 622080 bytes at 400000 units gives 124,416,000.
        const int64_t bitRate = int64_t(imageSize) * 8 * 10'000'000 / avgTimePerFrame;
        vih.bitRate = uint32_t(std::min<int64_t>(bitRate, std::numeric_limits<uint32_t>::max()));
    }
    vih.bmi.width = width;
    vih.bmi.height = format && format->rgb && topDown ? -height : height;
    vih.bmi.bitCount = format ? format->bitCount : 0;
    // BI_RGB for the DIBs, the four-character code for the YUV layouts.
    vih.bmi.compression = format && format->rgb ? 0 : subtype;
    vih.bmi.sizeImage = imageSize;
    return MakeVideoType(subtype, vih);
}

void FillBlack(uint8_t* picture, const RawPictureLayout& layout)
{
    // A layout without a format falls to the default, which zeroes imageSize bytes.
    switch (layout.format ? layout.format->pixelFormat : AV_PIX_FMT_NONE) {
    case AV_PIX_FMT_YUYV422:
    case AV_PIX_FMT_UYVY422: {
        const bool yFirst = layout.format->pixelFormat == AV_PIX_FMT_YUYV422;
        // YUYV runs Y U Y V, so even bytes get luma 16 and odd bytes chroma 128; UYVY runs U Y V
        // Y, so the two are reversed. An odd trailing byte is left as it is.
        for (int32_t i = 0; i + 1 < layout.imageSize; i += 2) {
            picture[i] = yFirst ? 16 : 128;
            picture[i + 1] = yFirst ? 128 : 16;
        }
        break;
    }
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUV411P:
        // Everything before offset[1] is the Y plane, and both chroma planes follow it up to
        // imageSize.
        std::fill_n(picture, layout.offset[1], uint8_t(16));
        std::fill(picture + layout.offset[1], picture + layout.imageSize, uint8_t(128));
        break;
    default:
        // RGB black is all zero bytes, row padding included.
        std::fill_n(picture, layout.imageSize, uint8_t(0));
        break;
    }
}

bool PictureConverter::CanRead(const RawPictureLayout& layout, int32_t capacity)
{
    // The sum is widened to 64 bits so that it cannot overflow. For example, an image size of
    // 622080 needs a capacity of at least 622144.
    return int64_t(capacity) >= int64_t(layout.imageSize) + PictureSlack;
}

bool PictureConverter::CanWrite(const RawPictureLayout& layout, int32_t capacity)
{
    // Rows of a multiple of 16 pixels are written exactly; others may spill into the next
    // row, which for a bottom-up picture has been written already.
    return CanRead(layout, capacity) && layout.width % 16 == 0;
}

PictureConverter::Picture PictureConverter::InSample(uint8_t* base, const RawPictureLayout& layout)
{
    Picture p;
    // The planes come from the layout, so YV12 chroma is swapped and a bottom-up picture gets
    // negative line sizes. This dereferences layout.format, and each Convert checks that it is set
    // before this is reached.
    layout.Planes(base, p.data, p.linesize);
    p.format = layout.format->pixelFormat;
    p.width = layout.width;
    p.height = layout.height;
    return p;
}

PictureConverter::Picture PictureConverter::InFrame(const AVFrame& frame)
{
    // Only pointers and line sizes are copied; no reference to the frame's buffers is taken.
    Picture p;
    for (int i = 0; i < 4; ++i) {
        p.data[i] = frame.data[i];
        p.linesize[i] = frame.linesize[i];
    }
    p.format = AVPixelFormat(frame.format);
    p.width = frame.width;
    p.height = frame.height;
    return p;
}

bool PictureConverter::Scratch(AvFramePtr& frame, AVPixelFormat format, int width, int height)
{
    // A kept frame of the same format and size is reused as it stands, with its old contents.
    if (frame && frame->format == format && frame->width == width && frame->height == height)
        return true;
    frame.reset(av_frame_alloc());
    if (!frame)
        return false;
    frame->format = format;
    frame->width = width;
    frame->height = height;
    // FFmpeg's own allocation: rows aligned, and padding after the last one.
    return av_frame_get_buffer(frame.get(), 0) >= 0;
}

void PictureConverter::Reset()
{
    // After this the next Scale builds a new context, which reads the current SetThreads value.
    context_.reset();
    sourceFrame_.reset();
    destinationFrame_.reset();
    sourceCopy_.reset();
    destinationCopy_.reset();
}

namespace {

// The scaler reads and writes frames that own their buffers; these frames only lend the
// pictures of the call, so their buffers free nothing.
void freeNothing(void*, uint8_t*) {}

bool lend(AVFrame& frame, uint8_t* const data[4], const int linesize[4], AVPixelFormat format, int width, int height)
{
    // The frame is reused across calls, so references to the previous call's pictures are dropped
    // first.
    av_frame_unref(&frame);
    // The buffer only wraps the caller's first plane with a no-op free; it marks the frame as
    // reference-counted without owning or freeing any picture memory.
    frame.buf[0] = av_buffer_create(data[0], 1, freeNothing, nullptr, 0);
    if (!frame.buf[0])
        return false;
    for (int i = 0; i < 4; ++i) {
        frame.data[i] = data[i];
        frame.linesize[i] = linesize[i];
    }
    frame.format = format;
    frame.width = width;
    frame.height = height;
    return true;
}

}  // namespace

bool PictureConverter::Scale(const Picture& source, const Picture& destination)
{
    if (source.width < 1 || source.height < 1 || destination.width < 1 || destination.height < 1)
        return false;
    // The context is rebuilt whenever any of the six values changes, and on the first call.
    // threads_ is read only during a rebuild.
    const int key[6] = {source.width, source.height, int(source.format),
                        destination.width, destination.height, int(destination.format)};
    if (!context_ || !std::equal(key, key + 6, contextKey_)) {
        // Bands of the picture on several threads: the scaler computes each output row the
        // same way whichever thread makes it.
        context_.reset(sws_alloc_context());
        SwsContext* c = context_.get();
        if (!c || av_opt_set_int(c, "srcw", source.width, 0) < 0 || av_opt_set_int(c, "srch", source.height, 0) < 0 ||
            av_opt_set_int(c, "src_format", source.format, 0) < 0 ||
            av_opt_set_int(c, "dstw", destination.width, 0) < 0 ||
            av_opt_set_int(c, "dsth", destination.height, 0) < 0 ||
            av_opt_set_int(c, "dst_format", destination.format, 0) < 0 ||
            av_opt_set_int(c, "sws_flags", SWS_BICUBIC, 0) < 0 ||
            av_opt_set_int(c, "threads", threads_ > 0 ? threads_ : CodecThreadCount(), 0) < 0 || sws_init_context(c, nullptr, nullptr) < 0) {
            // After a failure no context is left and the key is not updated, so the next call
            // tries again.
            context_.reset();
            return false;
        }
        std::copy(key, key + 6, contextKey_);
    }
    if (!sourceFrame_)
        sourceFrame_.reset(av_frame_alloc());
    if (!destinationFrame_)
        destinationFrame_.reset(av_frame_alloc());
    if (!sourceFrame_ || !destinationFrame_ ||
        !lend(*sourceFrame_, source.data, source.linesize, source.format, source.width, source.height) ||
        !lend(*destinationFrame_, destination.data, destination.linesize, destination.format, destination.width,
              destination.height))
        return false;
    const int result = sws_scale_frame(context_.get(), destinationFrame_.get(), sourceFrame_.get());
    // The lent frames are cleared so that no pointer into the caller's buffers outlives the call.
    av_frame_unref(sourceFrame_.get());
    av_frame_unref(destinationFrame_.get());
    return result >= 0;
}

bool PictureConverter::Run(const Picture& source, bool sourceSafe, const Picture& destination, bool destinationSafe)
{
    // An equal format and size takes this path whatever the safe flags say, since a row copy needs
    // no slack.
    if (source.format == destination.format && source.width == destination.width &&
        source.height == destination.height && source.width > 0 && source.height > 0) {
        // Nothing to convert: a copy row by row, which reads and writes no byte beyond them.
        av_image_copy(const_cast<uint8_t**>(destination.data), const_cast<int*>(destination.linesize),
                      const_cast<const uint8_t**>(source.data), source.linesize, source.format, source.width,
                      source.height);
        return true;
    }
    Picture from = source;
    // An unsafe source is first copied into a padded scratch frame, so the scaler reads only
    // memory FFmpeg allocated.
    if (!sourceSafe) {
        if (!Scratch(sourceCopy_, source.format, source.width, source.height))
            return false;
        av_image_copy(sourceCopy_->data, sourceCopy_->linesize, const_cast<const uint8_t**>(source.data),
                      source.linesize, source.format, source.width, source.height);
        from = InFrame(*sourceCopy_);
    }
    if (destinationSafe)
        return Scale(from, destination);
    // An unsafe destination is scaled into a padded scratch frame, then copied into the caller's
    // buffer row by row.
    if (!Scratch(destinationCopy_, destination.format, destination.width, destination.height) ||
        !Scale(from, InFrame(*destinationCopy_)))
        return false;
    // av_image_copy takes non-const pointer arrays, so the destination's pointers are copied into
    // locals.
    uint8_t* data[4];
    int linesize[4];
    for (int i = 0; i < 4; ++i) {
        data[i] = destination.data[i];
        linesize[i] = destination.linesize[i];
    }
    av_image_copy(data, linesize, const_cast<const uint8_t**>(destinationCopy_->data), destinationCopy_->linesize,
                  destination.format, destination.width, destination.height);
    return true;
}

bool PictureConverter::Convert(const AVFrame& source, uint8_t* destination, int32_t capacity,
                               const RawPictureLayout& layout)
{
    // The image must fit before any plane pointer is made. An FFmpeg frame source counts as safe
    // to read; the buffer counts as safe to write only with slack and a width that is a multiple
    // of 16.
    if (!layout.format || capacity < layout.imageSize)
        return false;
    return Run(InFrame(source), true, InSample(destination, layout), CanWrite(layout, capacity));
}

bool PictureConverter::Convert(const uint8_t* source, int32_t capacity, const RawPictureLayout& layout,
                               AVFrame& destination)
{
    if (!layout.format || capacity < layout.imageSize)
        return false;
    // The source is only read.
    return Run(InSample(const_cast<uint8_t*>(source), layout), CanRead(layout, capacity), InFrame(destination), true);
}

bool PictureConverter::Convert(const uint8_t* source, int32_t sourceCapacity, const RawPictureLayout& in,
                               uint8_t* destination, int32_t destinationCapacity, const RawPictureLayout& out)
{
    if (!in.format || !out.format || sourceCapacity < in.imageSize || destinationCapacity < out.imageSize)
        return false;
    // Each side is judged on its own: either, both or neither may go through a scratch copy.
    return Run(InSample(const_cast<uint8_t*>(source), in), CanRead(in, sourceCapacity), InSample(destination, out),
               CanWrite(out, destinationCapacity));
}

bool DeferredPicture::Fits(const AVFrame& frame, const RawPictureLayout& layout)
{
    // The sizes and pixel format must match exactly; the line sizes may differ, since WriteInto
    // copies row by row. A frame without buf[0] is refused.
    return layout.format && !layout.format->rgb && frame.format == layout.format->pixelFormat &&
           frame.width == layout.width && frame.height == layout.height && frame.buf[0];
}

std::unique_ptr<DeferredPicture> DeferredPicture::Of(const AVFrame& frame, const RawPictureLayout& layout)
{
    // av_frame_clone makes a new reference to the same buffers, so the sample shares the decoder's
    // picture rather than copying it.
    AvFramePtr reference(av_frame_clone(&frame));
    if (!reference)
        return nullptr;
    return Of(std::shared_ptr<DecodedPicture>(new DecodedPicture(std::move(reference))), layout);
}

std::unique_ptr<DeferredPicture> DeferredPicture::Of(std::shared_ptr<DecodedPicture> picture,
                                                     const RawPictureLayout& layout)
{
    if (!picture)
        return nullptr;
    return std::unique_ptr<DeferredPicture>(new DeferredPicture(std::move(picture), layout));
}

DeferredPicture::DeferredPicture(std::shared_ptr<DecodedPicture> picture, const RawPictureLayout& layout)
    : picture_(std::move(picture)), layout_(layout)
{
    // samples_ counts the live DeferredPictures over this picture; DrawableWithin allows drawing
    // only while it is exactly 1.
    ++picture_->samples_;
}

DeferredPicture::~DeferredPicture()
{
    --picture_->samples_;
}

std::shared_ptr<DecodedPicture> DecodedPicture::Take(AVFrame& frame)
{
    AvFramePtr own(av_frame_alloc());
    if (!own)
        return nullptr;
    // The reference moves out of `frame`, which is left empty, and into the new picture.
    av_frame_move_ref(own.get(), &frame);
    return std::shared_ptr<DecodedPicture>(new DecodedPicture(std::move(own)));
}

AVFrame* DecodedPicture::DrawableWithin(int x, int y, int width, int height)
{
    // Drawing is refused while more than one sample, or none, stands for the picture, and while
    // av_frame_is_writable reports the buffer shared.
    if (samples_.load() != 1 || !av_frame_is_writable(frame_.get()))
        return nullptr;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame_->format));
    // Only planar formats with three components pass, so planes 0 to 2 below are the Y, U and V
    // planes.
    if (!desc || (desc->flags & AV_PIX_FMT_FLAG_PLANAR) == 0 || desc->nb_components != 3)
        return nullptr;
    // x and y are clamped first and the far edges measured from them. For example, x 700 with
    // width 50 on a 720-wide frame gives right 720.
    x = std::clamp(x, 0, frame_->width);
    y = std::clamp(y, 0, frame_->height);
    const int right = std::clamp(x + std::max(width, 0), x, frame_->width);
    const int bottom = std::clamp(y + std::max(height, 0), y, frame_->height);
    for (int plane = 0; plane < 3; ++plane) {
        // Chroma samples cover several pixels: whatever covers the area at all.
        const int sx = plane ? desc->log2_chroma_w : 0, sy = plane ? desc->log2_chroma_h : 0;
        KeptArea area;
        area.plane = plane;
        area.x = x >> sx;
        area.y = y >> sy;
        // Edges round outward. For example, in 4:2:0 with x 3 and right 9, the chroma area starts
        // at 1 and is 4 samples wide, covering pixels 2 to 9.
        area.width = ((right + (1 << sx) - 1) >> sx) - area.x;
        area.rows = ((bottom + (1 << sy) - 1) >> sy) - area.y;
        if (area.width <= 0 || area.rows <= 0)
            continue;
        // The bytes are copied before the frame is returned, so they are the ones present before
        // this drawing.
        area.bytes.resize(std::size_t(area.width) * std::size_t(area.rows));
        for (int r = 0; r < area.rows; ++r)
            std::memcpy(area.bytes.data() + std::size_t(r) * std::size_t(area.width),
                        frame_->data[plane] + std::ptrdiff_t(area.y + r) * frame_->linesize[plane] + area.x,
                        std::size_t(area.width));
        // Each call appends its areas, even over ground already kept; AsDecoded relies on that
        // order.
        kept_.push_back(std::move(area));
    }
    return frame_.get();
}

std::shared_ptr<DecodedPicture> DecodedPicture::AsDecoded()
{
    // With nothing drawn the picture itself is shared, not copied.
    if (kept_.empty())
        return shared_from_this();
    AvFramePtr copy(av_frame_alloc());
    if (!copy)
        return nullptr;
    copy->format = frame_->format;
    copy->width = frame_->width;
    copy->height = frame_->height;
    if (av_frame_get_buffer(copy.get(), 0) < 0)
        return nullptr;
    av_image_copy(copy->data, copy->linesize, const_cast<const uint8_t**>(frame_->data), frame_->linesize,
                  AVPixelFormat(frame_->format), frame_->width, frame_->height);
    // The first bytes kept of each place are those the decoder left there.
    for (auto area = kept_.rbegin(); area != kept_.rend(); ++area)
        for (int r = 0; r < area->rows; ++r)
            std::memcpy(copy->data[area->plane] + std::ptrdiff_t(area->y + r) * copy->linesize[area->plane] + area->x,
                        area->bytes.data() + std::size_t(r) * std::size_t(area->width), std::size_t(area->width));
    // The copy starts with no kept areas and no samples, so it can be drawn on once a single
    // sample holds it.
    return std::shared_ptr<DecodedPicture>(new DecodedPicture(std::move(copy)));
}

void DeferredPicture::WriteInto(uint8_t* buffer, int32_t size) const
{
    // A buffer too small for the layout is left unwritten, and the caller is not told.
    if (size < layout_.imageSize)
        return;
    uint8_t* data[4];
    int linesize[4];
    layout_.Planes(buffer, data, linesize);
    const AVFrame& frame = picture_->Frame();
    // The copy uses the frame's own format and size, which Fits required to match the layout's.
    av_image_copy(data, linesize, const_cast<const uint8_t**>(frame.data), frame.linesize,
                  AVPixelFormat(frame.format), frame.width, frame.height);
}

}  // namespace ts

namespace ts {

namespace {

// A 4:2:0 frame with FFmpeg's own padded buffers.
bool newFrame(AvFramePtr& frame, int width, int height)
{
    // Each call replaces any frame held before, always as 4:2:0 at the given size.
    frame.reset(av_frame_alloc());
    if (!frame)
        return false;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    return av_frame_get_buffer(frame.get(), 0) >= 0;
}

int32_t rgb24Stride(int width)
{
    // This is the DIB rule RawLayout uses for RGB24: rows rounded up to 4 bytes.
    return (width * 24 + 31) / 32 * 4;
}

}  // namespace

Rgb24Sampler::Rgb24Sampler()
{
    // The gathered picture is small: a thread of its own would cost more than it saves.
    converter_.SetThreads(1);
}

void Rgb24Sampler::SetOffsets(int width, int height, std::vector<int32_t> offsets)
{
    width_ = width;
    height_ = height;
    // Every pixel starts with component -1, so an offset refused below reads as 0.
    pixels_.assign(offsets.size(), Pixel());
    const int32_t stride = rgb24Stride(width);
    const int64_t imageSize = int64_t(stride) * height;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        const int32_t offset = offsets[i];
        // A negative offset, one at or past the image size, or a width below 1 gives no pixel.
        if (offset < 0 || offset >= imageSize || width < 1)
            continue;
        const int32_t inRow = offset % stride;
        if (inRow >= width * 3)
            continue;
        // Bottom-up: the first row in memory is the bottom of the picture.
        pixels_[i].y = height - 1 - offset / stride;
        pixels_[i].x = inRow / 3;
        pixels_[i].component = inRow % 3;
    }
    // Rows as wide as it takes to keep the gathered picture within the size limit.
    gatherWidth_ = 64;
    while (gatherWidth_ < RawPictureLayout::MaxDimension &&
           int64_t(pixels_.size()) > int64_t(gatherWidth_ / 2) * (RawPictureLayout::MaxDimension / 2))
        gatherWidth_ *= 2;
    // The old gathered frame was sized for the old offsets, so it is dropped and made anew at the
    // next sample.
    gathered_.reset();
}

bool Rgb24Sampler::Sample(const uint8_t* picture, int32_t capacity, const RawPictureLayout& layout, uint8_t* values)
{
    // Only 4:2:0 at the size set by SetOffsets is read; YV12 works too, because Planes puts U
    // before V.
    if (!layout.format || layout.format->pixelFormat != AV_PIX_FMT_YUV420P || layout.width != width_ ||
        layout.height != height_ || capacity < layout.imageSize)
        return false;
    // The first accepted picture runs the check once, and its answer holds for every later call,
    // SetOffsets included.
    if (gathers_ < 0)
        gathers_ = CheckGathering() ? 1 : 0;
    if (!gathers_)
        return SampleWhole(picture, capacity, layout, values);
    uint8_t* data[4];
    int linesize[4];
    // Planes only computes pointers into the picture; nothing is written through them.
    layout.Planes(const_cast<uint8_t*>(picture), data, linesize);
    const uint8_t* planes[3] = {data[0], data[1], data[2]};
    return SampleGathered(planes, linesize, values);
}

bool Rgb24Sampler::SampleGathered(const uint8_t* const planes[3], const int strides[3], uint8_t* values)
{
    const int perRow = gatherWidth_ / 2;
    // There is always at least one block row. For example, 100 pixels at 32 per row give 4 block
    // rows, so 8 picture rows.
    const int64_t rows = std::max<int64_t>(1, (int64_t(pixels_.size()) + perRow - 1) / perRow) * 2;
    // gatherWidth_ stops growing at MaxDimension, so enough pixels can still need more rows than
    // the limit allows.
    if (rows > RawPictureLayout::MaxDimension)
        return false;
    if (!gathered_ && !newFrame(gathered_, gatherWidth_, int(rows)))
        return false;
    // A negative height makes the RGB result top-down, so block row k starts at picture row 2k in
    // rgb_.
    const auto layout = RawLayout(Subtype::Rgb24, gatherWidth_, -int(rows));
    if (!layout)
        return false;
    // gatherWidth_ is 64 times a power of two, a multiple of 16, and with the slack the converter
    // can write straight into rgb_.
    rgb_.resize(std::size_t(layout->imageSize) + PictureSlack);

    // Pixel i of the list goes to block (i mod perRow, i div perRow) of the gathered picture;
    // the block is followed along instead of divided out, which costs more than the copying.
    AVFrame& g = *gathered_;
    const int64_t lumaStride = strides[0], uStride = strides[1], vStride = strides[2];
    const int gLuma = g.linesize[0], gU = g.linesize[1], gV = g.linesize[2];
    int bx = 0, by = 0;
    for (const Pixel& p : pixels_) {
        // A padding entry still takes its place in the grid but writes nothing, leaving stale
        // bytes whose result is ignored.
        if (p.component >= 0) {
            // Each pixel gets a 2 x 2 block of its own, all four of its luma, with its chroma.
            const uint8_t luma = planes[0][p.y * lumaStride + p.x];
            uint8_t* top = g.data[0] + int64_t(by * 2) * gLuma + bx * 2;
            top[0] = top[1] = top[gLuma] = top[gLuma + 1] = luma;
            // The source chroma is the sample covering the pixel's own 2 x 2 block; in the
            // gathered frame the block at (bx, by) owns chroma sample (bx, by).
            const int64_t chroma = p.y / 2, column = p.x / 2;
            g.data[1][int64_t(by) * gU + bx] = planes[1][chroma * uStride + column];
            g.data[2][int64_t(by) * gV + bx] = planes[2][chroma * vStride + column];
        }
        if (++bx == perRow) {
            bx = 0;
            ++by;
        }
    }
    if (!converter_.Convert(g, rgb_.data(), int32_t(rgb_.size()), *layout))
        return false;
    // Each pixel is read back from its block's top-left RGB pixel: two RGB rows per block row, and
    // 2 pixels of 3 bytes per block.
    const std::size_t rowBytes = std::size_t(layout->stride[0]) * 2;  // a row of blocks
    const uint8_t* row = rgb_.data();
    bx = 0;
    for (std::size_t i = 0; i < pixels_.size(); ++i) {
        const Pixel& p = pixels_[i];
        values[i] = p.component < 0 ? 0 : row[bx * 2 * 3 + p.component];
        if (++bx == perRow) {
            bx = 0;
            row += rowBytes;
        }
    }
    return true;
}

bool Rgb24Sampler::SampleWhole(const uint8_t* picture, int32_t capacity, const RawPictureLayout& layout,
                               uint8_t* values)
{
    // A positive height makes this a bottom-up DIB, as the sampled offsets assume.
    const auto rgb = RawLayout(Subtype::Rgb24, width_, height_);
    if (!rgb)
        return false;
    rgb_.resize(std::size_t(rgb->imageSize) + PictureSlack);
    if (!whole_.Convert(picture, capacity, layout, rgb_.data(), int32_t(rgb_.size()), *rgb))
        return false;
    for (std::size_t i = 0; i < pixels_.size(); ++i) {
        const Pixel& p = pixels_[i];
        // In the bottom-up buffer, picture row y is memory row height - 1 - y.
        values[i] = p.component < 0 ? 0
                                    : rgb_[std::size_t(height_ - 1 - p.y) * rgb->stride[0] + p.x * 3 + p.component];
    }
    return true;
}

bool Rgb24Sampler::CheckGathering()
{
    // Every byte of a small picture of varied values, converted whole and gathered.
    constexpr int width = 64, height = 16;
    AvFramePtr test;
    if (!newFrame(test, width, height))
        return false;
    // A fixed seed makes the test picture the same on every run; only the top byte of each step is
    // stored.
    uint32_t seed = 12345;
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < (c ? height / 2 : height); ++y)
            for (int x = 0; x < (c ? width / 2 : width); ++x) {
                seed = seed * 1664525u + 1013904223u;
                test->data[c][y * test->linesize[c] + x] = uint8_t(seed >> 24);
            }
    const auto rgb = RawLayout(Subtype::Rgb24, width, height);
    if (!rgb)
        return false;
    std::vector<uint8_t> whole(std::size_t(rgb->imageSize) + PictureSlack);
    // The whole picture goes through whole_, the converter SampleWhole uses, so the gathered
    // result is compared with that path.
    if (!whole_.Convert(*test, whole.data(), int32_t(whole.size()), *rgb))
        return false;

    // SetOffsets overwrites the sampler's state, so the caller's state is saved here and restored
    // below.
    const int savedWidth = width_, savedHeight = height_, savedGatherWidth = gatherWidth_;
    std::vector<Pixel> saved = std::move(pixels_);
    // Every byte offset of the 64 x 16 RGB24 picture is read; its rows of 192 bytes have no
    // padding, so there are 3072 offsets.
    std::vector<int32_t> all(std::size_t(rgb->imageSize));
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = int32_t(i);
    SetOffsets(width, height, std::move(all));
    std::vector<uint8_t> gathered(pixels_.size());
    const uint8_t* planes[3] = {test->data[0], test->data[1], test->data[2]};
    // Gathering passes only if it succeeds and every one of the 3072 bytes equals the whole
    // conversion.
    const bool same = SampleGathered(planes, test->linesize, gathered.data()) &&
                      std::equal(gathered.begin(), gathered.end(), whole.begin());
    width_ = savedWidth;
    height_ = savedHeight;
    gatherWidth_ = savedGatherWidth;
    pixels_ = std::move(saved);
    // The gathered frame was sized for the test, and whole_ holds a scaler and copies made for it;
    // both are dropped so that real pictures build their own.
    gathered_.reset();
    whole_.Reset();
    return same;
}

}  // namespace ts
