/*
 * Converts uncompressed pictures between the layouts and sizes of rawvideo.h inside the transform
 * framework. SetOutput, while stopped, records the target in subtype_, width_ and height_; subtype
 * 0 means none chosen, so CheckTransform and GetMediaType then stick to the input's own type.
 * StartStreaming caches both connected layouts in in_ and out_ for Transform to use on every
 * sample, and it and StopStreaming both reset converter_.
 */
#include "platform/videoscaler.h"

#include "platform/formatblocks.h"
#include "platform/platformlog.h"

#include <algorithm>
#include <cstring>

namespace ts {

namespace {

constexpr int32_t MinOutputBuffers = 3;

}  // namespace

VideoScaler::VideoScaler() : TransformFilter(QStringLiteral("Video Scaler"))
{
    RouteFfmpegLogging();
}

VideoScaler::~VideoScaler() = default;

HResult VideoScaler::SetOutput(uint32_t subtype, int width, int height)
{
    if (State() != FilterState::Stopped)
        return VFW_E_NOT_STOPPED;
    if (!RawLayout(subtype, width, height))
        return E_INVALIDARG;
    subtype_ = subtype;
    width_ = width;
    height_ = height;
    return S_OK;
}

HResult VideoScaler::CheckInputType(const MediaType& in)
{
    return RawLayout(in) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HResult VideoScaler::CheckTransform(const MediaType& in, const MediaType& out)
{
    const auto from = RawLayout(in);
    const auto to = RawLayout(out);
    if (!from || !to)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // With no output chosen the filter only passes pictures through, so the output must match the
    // input's layout and size.
    if (subtype_ == 0)
        return to->format == from->format && to->width == from->width && to->height == from->height
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    return out.subtype == subtype_ && to->width == width_ && to->height == height_ ? S_OK
                                                                                   : VFW_E_TYPE_NOT_ACCEPTED;
}

HResult VideoScaler::GetMediaType(int position, MediaType* out)
{
    const auto in = RawLayout(InputMediaType());
    if (!in || position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    // Position 0 is the only type offered: the input's own, or the chosen layout at the chosen
    // size with the input's frame duration.
    if (subtype_ == 0)
        *out = InputMediaType();
    else
        *out = MakeRawVideoType(subtype_, width_, height_, AvgTimePerFrame(InputMediaType()));
    return S_OK;
}

HResult VideoScaler::DecideBufferSize(AllocatorProperties* properties)
{
    const auto out = RawLayout(OutputMediaType());
    if (!out)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // The allocator's proposed count and size are raised to these minimums, never lowered.
    properties->buffers = std::max(properties->buffers, MinOutputBuffers);
    // Room for the converter to write in place, and for the one downstream to read in place.
    properties->bufferSize = std::max(properties->bufferSize, out->imageSize + PictureSlack);
    return S_OK;
}

HResult VideoScaler::StartStreaming()
{
    converter_.Reset();
    const auto in = RawLayout(InputMediaType());
    const auto out = RawLayout(OutputMediaType());
    if (!in || !out)
        return VFW_E_TYPE_NOT_ACCEPTED;
    in_ = *in;
    out_ = *out;
    return S_OK;
}

HResult VideoScaler::StopStreaming()
{
    converter_.Reset();
    return S_OK;
}

HResult VideoScaler::Transform(const MediaSample& in, MediaSample& out)
{
    // E_UNEXPECTED when out_ holds no format or the output buffer is smaller than one picture.
    if (!out_.format || out.GetSize() < out_.imageSize)
        return E_UNEXPECTED;
    if (in.GetActualDataLength() < in_.imageSize) {
        qCInfo(lcPlatform) << Name() << "short picture sample:" << in.GetActualDataLength() << "bytes";
        // A short input yields a black picture rather than an error, and streaming goes on.
        FillBlack(out.GetPointer(), out_);
    } else if (in_.format == out_.format && in_.width == out_.width && in_.height == out_.height &&
               in_.bottomUp == out_.bottomUp) {
        // Same layout, size and row order: a plain copy of one picture, with no libswscale pass.
        std::memcpy(out.GetPointer(), in.GetPointer(), std::size_t(out_.imageSize));
    } else if (!converter_.Convert(in.GetPointer(), in.GetSize(), in_, out.GetPointer(), out.GetSize(), out_)) {
        // A failed conversion is reported to the graph and ends this sample with E_FAIL.
        NotifyError(E_FAIL, QStringLiteral("The picture cannot be scaled."));
        return E_FAIL;
    }
    return out.SetActualDataLength(out_.imageSize);
}

}  // namespace ts
