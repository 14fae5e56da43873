#include "filters/dv_deinter.h"

namespace ts {

namespace {

// The planar YUV layouts the filter works on.
bool planarYuv(const MediaType& type)
{
    const auto layout = RawLayout(type);
    return layout && layout->planes == 3;
}

}  // namespace

Tdv_deinter::Tdv_deinter() : TransInPlaceFilter(QString::fromLatin1(FilterName)) {}

HResult Tdv_deinter::CheckInputType(const MediaType& type)
{
    if (type.majorType == MajorType::Video && (type.subtype == Subtype::Rgb24 || planarYuv(type)))
        return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HResult Tdv_deinter::StartStreaming()
{
    const HResult hr = TransInPlaceFilter::StartStreaming();
    if (Failed(hr))
        return hr;
    layout_.reset();
    yuv_.reset();
    int width = 0, height = 0;
    if (planarYuv(InputMediaType())) {
        yuv_ = RawLayout(InputMediaType());
        width = yuv_->width;
        height = yuv_->height;
    } else {
        layout_ = RgbFrameLayout(InputMediaType());
        if (!layout_)
            return S_FALSE;
        width = layout_->width;
        height = layout_->height;
    }
    // Sized once per start of streaming; the frames then reuse the same memory.
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    combMask_.assign(pixels, 0);
    cleanMask_.assign(pixels, 0);
    return S_OK;
}

HResult Tdv_deinter::Transform(MediaSample& sample)
{
    if (yuv_) {
        if (sample.GetActualDataLength() < yuv_->imageSize)
            return E_FAIL;
        TYuvPicture picture;
        uint8_t* data[4];
        int linesize[4];
        yuv_->Planes(sample.GetPointer(), data, linesize);
        for (int i = 0; i < 3; ++i) {
            picture.plane[i] = data[i];
            picture.stride[i] = linesize[i];
        }
        picture.width = yuv_->width;
        picture.height = yuv_->height;
        const bool quarter = yuv_->format->pixelFormat == AV_PIX_FMT_YUV411P;
        picture.chromaShiftX = quarter ? 2 : 1;
        picture.chromaShiftY = quarter ? 0 : 1;
        return Deinterlace(picture, combMask_, cleanMask_) ? S_OK : E_FAIL;
    }
    if (!layout_ || sample.GetActualDataLength() < layout_->frameBytes)
        return E_FAIL;
    // The procedure works in place, so the sample's own pixels are the source and the
    // result: no copy in or out.
    const TRgbPicture picture = layout_->pictureIn(sample.GetPointer());
    return Deinterlace(picture, picture, combMask_, cleanMask_) ? S_OK : E_FAIL;
}

}  // namespace ts
