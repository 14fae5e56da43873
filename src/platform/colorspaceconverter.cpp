/*
 * Converts raw video pictures between the RGB and YUV layouts in OfferedSubtypes, keeping the
 * picture size. Any input that RawLayout can describe is accepted, and outputs are offered in list
 * order at the input's size and frame time. StartStreaming stores both layouts in in_ and out_.
 * For each sample, Transform then copies the picture, converts it, or fills the output with black.
 */
#include "platform/colorspaceconverter.h"

#include "platform/formatblocks.h"
#include "platform/platformlog.h"

#include <algorithm>
#include <cstring>

namespace ts {

namespace {

constexpr int32_t MinOutputBuffers = 3;

// The order of this list is the order of preference that GetMediaType offers.
constexpr uint32_t OfferedSubtypes[] = {Subtype::Rgb32, Subtype::Rgb24, Subtype::Yuy2,
                                        Subtype::Uyvy,  Subtype::I420,  Subtype::Yv12};

}  // namespace

ColorSpaceConverter::ColorSpaceConverter() : TransformFilter(QStringLiteral("Color Space Converter"))
{
    RouteFfmpegLogging();
}

ColorSpaceConverter::~ColorSpaceConverter() = default;

HResult ColorSpaceConverter::CheckInputType(const MediaType& in)
{
    return RawLayout(in) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HResult ColorSpaceConverter::CheckTransform(const MediaType& in, const MediaType& out)
{
    const auto from = RawLayout(in);
    const auto to = RawLayout(out);
    if (!from || !to || from->width != to->width || from->height != to->height)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HResult ColorSpaceConverter::GetMediaType(int position, MediaType* out)
{
    const auto in = RawLayout(InputMediaType());
    if (!in || position < 0)
        return VFW_S_NO_MORE_ITEMS;
    // Layouts the size does not allow (odd sizes for YUV) are left out.
    int index = 0;
    // position counts only the layouts this size allows. If only Rgb32 and Rgb24 passed, position
    // 2 would give VFW_S_NO_MORE_ITEMS.
    for (uint32_t subtype : OfferedSubtypes) {
        if (!RawLayout(subtype, in->width, in->height))
            continue;
        if (index++ == position) {
            *out = MakeRawVideoType(subtype, in->width, in->height, AvgTimePerFrame(InputMediaType()));
            return S_OK;
        }
    }
    return VFW_S_NO_MORE_ITEMS;
}

HResult ColorSpaceConverter::DecideBufferSize(AllocatorProperties* properties)
{
    const auto out = RawLayout(OutputMediaType());
    if (!out)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // At least three buffers, each holding a whole output picture plus PictureSlack. Larger
    // downstream requests are kept.
    properties->buffers = std::max(properties->buffers, MinOutputBuffers);
    properties->bufferSize = std::max(properties->bufferSize, out->imageSize + PictureSlack);
    return S_OK;
}

HResult ColorSpaceConverter::StartStreaming()
{
    // Any converter state from an earlier run is dropped. When the output is not connected, out_
    // stays a default layout.
    converter_.Reset();
    const auto in = RawLayout(InputMediaType());
    if (!in)
        return VFW_E_TYPE_NOT_ACCEPTED;
    in_ = *in;
    out_ = RawPictureLayout();
    if (Output()->IsConnected()) {
        const auto out = RawLayout(OutputMediaType());
        if (!out)
            return VFW_E_TYPE_NOT_ACCEPTED;
        out_ = *out;
    }
    return S_OK;
}

HResult ColorSpaceConverter::StopStreaming()
{
    converter_.Reset();
    return S_OK;
}

HResult ColorSpaceConverter::Transform(const MediaSample& in, MediaSample& out)
{
    // The output buffer must hold a whole picture. A short input is logged and answered with
    // black, which keeps the stream going. Matching format and orientation need only a byte copy.
    if (!out_.format || out.GetSize() < out_.imageSize)
        return E_UNEXPECTED;
    if (in.GetActualDataLength() < in_.imageSize) {
        qCInfo(lcPlatform) << Name() << "short picture sample:" << in.GetActualDataLength() << "bytes";
        FillBlack(out.GetPointer(), out_);
    } else if (in_.format == out_.format && in_.bottomUp == out_.bottomUp) {
        std::memcpy(out.GetPointer(), in.GetPointer(), std::size_t(out_.imageSize));
    } else if (!converter_.Convert(in.GetPointer(), in.GetSize(), in_, out.GetPointer(), out.GetSize(), out_)) {
        // The error is reported here with NotifyError, which keeps NotifyProcessingFailure from
        // adding a second message.
        NotifyError(E_FAIL, QStringLiteral("The picture cannot be converted."));
        return E_FAIL;
    }
    return out.SetActualDataLength(out_.imageSize);
}

}  // namespace ts
