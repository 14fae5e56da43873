#include "filters/dv_deinter.h"

namespace ts {

Tdv_deinter::Tdv_deinter() : TransInPlaceFilter(QString::fromLatin1(FilterName)) {}

HResult Tdv_deinter::CheckInputType(const MediaType& type)
{
    if (type.majorType == MajorType::Video && type.subtype == Subtype::Rgb24)
        return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HResult Tdv_deinter::StartStreaming()
{
    const HResult hr = TransInPlaceFilter::StartStreaming();
    if (Failed(hr))
        return hr;
    layout_ = RgbFrameLayout(InputMediaType());
    if (!layout_)
        return S_FALSE;
    // Sized once per start of streaming; the frames then reuse the same memory.
    const std::size_t pixels = std::size_t(layout_->width) * std::size_t(layout_->height);
    combMask_.assign(pixels, 0);
    cleanMask_.assign(pixels, 0);
    return S_OK;
}

HResult Tdv_deinter::Transform(MediaSample& sample)
{
    if (!layout_ || sample.GetActualDataLength() < layout_->frameBytes)
        return E_FAIL;
    // The procedure works in place, so the sample's own pixels are the source and the
    // result: no copy in or out.
    const TRgbPicture picture = layout_->pictureIn(sample.GetPointer());
    return Deinterlace(picture, picture, combMask_, cleanMask_) ? S_OK : E_FAIL;
}

}  // namespace ts
