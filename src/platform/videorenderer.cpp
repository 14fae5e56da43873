/*
 * Accepts only uncompressed 24- or 32-bit RGB video types and turns each sample into a VideoFrame
 * for PresentFrame. LayoutOf is the single check: CheckMediaType asks it about a proposed type,
 * PinCompleteConnect stores its result in format_ for DoRenderSample, and PinBreakConnect resets
 * format_ so FrameFormat reports width 0.
 */
#include "platform/videorenderer.h"

#include "platform/formatblocks.h"
#include "platform/platformlog.h"

#include <cstdlib>

namespace ts {

VideoRenderer::VideoRenderer(QString name) : BaseRenderer(std::move(name)) {}

bool VideoRenderer::LayoutOf(const MediaType& type, VideoFrameFormat* format)
{
    if (type.majorType != MajorType::Video || type.formatType != FormatType::VideoInfo)
        return false;
    if (type.subtype != Subtype::Rgb24 && type.subtype != Subtype::Rgb32)
        return false;
    const std::optional<VideoInfoHeader> vih = DecodeVideoInfoHeader(type.format);
    if (!vih)
        return false;
    const int bits = type.subtype == Subtype::Rgb24 ? 24 : 32;
    const int64_t width = vih->bmi.width;
    // A negative height marks a top-down picture; the row count is its absolute value, taken in 64
    // bits.
    const int64_t height = std::llabs(int64_t(vih->bmi.height));
    if (vih->bmi.bitCount != bits || width <= 0 || height <= 0 || width > MaxSide || height > MaxSide)
        return false;
    format->width = int(width);
    format->height = int(height);
    format->bitsPerPixel = bits;
    // Rows are rounded up to 4 bytes: width 721 at 24 bits gives 2163 bytes, plus 3 is 2166, and
    // clearing the low two bits gives 2164.
    format->stride = int((width * bits / 8 + 3) & ~int64_t(3));
    format->bottomUp = vih->bmi.height > 0;
    format->avgTimePerFrame = vih->avgTimePerFrame;
    return true;
}

HResult VideoRenderer::CheckMediaType(const MediaType& type)
{
    VideoFrameFormat format;
    return LayoutOf(type, &format) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HResult VideoRenderer::PinCompleteConnect(Pin& pin, Pin& peer)
{
    if (!LayoutOf(pin.CurrentMediaType(), &format_))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return BaseRenderer::PinCompleteConnect(pin, peer);
}

void VideoRenderer::PinBreakConnect(Pin& pin)
{
    format_ = VideoFrameFormat();
    BaseRenderer::PinBreakConnect(pin);
}

HResult VideoRenderer::DoRenderSample(MediaSample& sample)
{
    // A short sample is dropped, yet S_OK lets the stream go on.
    if (sample.GetActualDataLength() < format_.ImageBytes()) {
        qCDebug(lcPlatform) << Name() << "frame of" << sample.GetActualDataLength() << "bytes, expected"
                            << format_.ImageBytes() << ": not shown";
        return S_OK;
    }
    VideoFrame frame;
    frame.format = format_;
    frame.data = sample.GetPointer();
    // hasTime is set only on an exact S_OK from GetTime.
    frame.hasTime = sample.GetTime(&frame.start, &frame.stop) == S_OK;
    int64_t mediaStop = 0;
    if (sample.GetMediaTime(&frame.mediaStart, &mediaStop) != S_OK)
        frame.mediaStart = -1;
    PresentFrame(frame);
    return S_OK;
}

}  // namespace ts
