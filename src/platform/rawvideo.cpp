#include "platform/rawvideo.h"

#include "platform/formatblocks.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

namespace ts {

namespace {

constexpr std::array<RawVideoFormat, 6> Formats = {{
    {Subtype::Rgb24, AV_PIX_FMT_BGR24, 24, true, false},
    {Subtype::Rgb32, AV_PIX_FMT_BGR0, 32, true, false},
    {Subtype::Yuy2, AV_PIX_FMT_YUYV422, 16, false, false},
    {Subtype::Uyvy, AV_PIX_FMT_UYVY422, 16, false, false},
    {Subtype::I420, AV_PIX_FMT_YUV420P, 12, false, false},
    {Subtype::Yv12, AV_PIX_FMT_YUV420P, 12, false, true},
}};

}  // namespace

std::span<const RawVideoFormat> RawVideoFormats()
{
    return Formats;
}

const RawVideoFormat* FindRawVideoFormat(uint32_t subtype)
{
    for (const RawVideoFormat& f : Formats)
        if (f.subtype == subtype)
            return &f;
    return nullptr;
}

void RawPictureLayout::Planes(uint8_t* base, uint8_t* data[4], int linesize[4]) const
{
    for (int i = 0; i < 4; ++i) {
        data[i] = nullptr;
        linesize[i] = 0;
    }
    for (int i = 0; i < planes; ++i) {
        // FFmpeg's planar 4:2:0 is Y, U, V; a YV12 buffer holds V before U.
        const int plane = format->chromaSwapped && i > 0 ? 3 - i : i;
        const int rows = i == 0 ? height : height / 2;
        if (bottomUp) {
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
    if (!format || height == std::numeric_limits<int>::min())
        return std::nullopt;
    RawPictureLayout layout;
    layout.format = format;
    layout.width = width;
    layout.height = std::abs(height);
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
        layout.offset[1] = w * h;
        layout.offset[2] = w * h + (w / 2) * (h / 2);
        layout.imageSize = w * h + 2 * (w / 2) * (h / 2);
        return layout;
    default:
        return std::nullopt;
    }
    layout.imageSize = layout.stride[0] * h;
    return layout;
}

std::optional<RawPictureLayout> RawLayout(const MediaType& type)
{
    if (type.majorType != MajorType::Video || type.formatType != FormatType::VideoInfo)
        return std::nullopt;
    const auto vih = DecodeVideoInfoHeader(type.format);
    if (!vih)
        return std::nullopt;
    return RawLayout(type.subtype, vih->bmi.width, vih->bmi.height);
}

MediaType MakeRawVideoType(uint32_t subtype, int width, int height, int64_t avgTimePerFrame, bool topDown)
{
    const RawVideoFormat* format = FindRawVideoFormat(subtype);
    const auto layout = RawLayout(subtype, width, format && format->rgb && topDown ? -height : height);
    VideoInfoHeader vih;
    vih.source = {0, 0, width, height};
    vih.target = vih.source;
    vih.avgTimePerFrame = avgTimePerFrame;
    const uint32_t imageSize = layout ? uint32_t(layout->imageSize) : 0;
    if (avgTimePerFrame > 0) {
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
    switch (layout.format ? layout.format->pixelFormat : AV_PIX_FMT_NONE) {
    case AV_PIX_FMT_YUYV422:
    case AV_PIX_FMT_UYVY422: {
        const bool yFirst = layout.format->pixelFormat == AV_PIX_FMT_YUYV422;
        for (int32_t i = 0; i + 1 < layout.imageSize; i += 2) {
            picture[i] = yFirst ? 16 : 128;
            picture[i + 1] = yFirst ? 128 : 16;
        }
        break;
    }
    case AV_PIX_FMT_YUV420P:
        std::fill_n(picture, layout.offset[1], uint8_t(16));
        std::fill(picture + layout.offset[1], picture + layout.imageSize, uint8_t(128));
        break;
    default:
        std::fill_n(picture, layout.imageSize, uint8_t(0));
        break;
    }
}

bool PictureConverter::Convert(const AVFrame& source, uint8_t* destination, const RawPictureLayout& layout)
{
    if (!layout.format)
        return false;
    uint8_t* data[4];
    int linesize[4];
    layout.Planes(destination, data, linesize);
    return Convert(source.data, source.linesize, AVPixelFormat(source.format), source.width, source.height, data,
                   linesize, layout.format->pixelFormat, layout.width, layout.height);
}

bool PictureConverter::Convert(const uint8_t* source, const RawPictureLayout& layout, AVFrame& destination)
{
    if (!layout.format)
        return false;
    uint8_t* data[4];
    int linesize[4];
    // The source is only read.
    layout.Planes(const_cast<uint8_t*>(source), data, linesize);
    return Convert(data, linesize, layout.format->pixelFormat, layout.width, layout.height, destination.data,
                   destination.linesize, AVPixelFormat(destination.format), destination.width,
                   destination.height);
}

bool PictureConverter::Convert(const uint8_t* const sourceData[4], const int sourceLinesize[4],
                               AVPixelFormat sourceFormat, int sourceWidth, int sourceHeight,
                               uint8_t* const destinationData[4], const int destinationLinesize[4],
                               AVPixelFormat destinationFormat, int destinationWidth, int destinationHeight)
{
    if (sourceWidth < 1 || sourceHeight < 1 || destinationWidth < 1 || destinationHeight < 1)
        return false;
    context_.reset(sws_getCachedContext(context_.release(), sourceWidth, sourceHeight, sourceFormat,
                                        destinationWidth, destinationHeight, destinationFormat, SWS_BICUBIC, nullptr,
                                        nullptr, nullptr));
    if (!context_)
        return false;
    return sws_scale(context_.get(), sourceData, sourceLinesize, 0, sourceHeight, destinationData,
                     destinationLinesize) == destinationHeight;
}

}  // namespace ts
