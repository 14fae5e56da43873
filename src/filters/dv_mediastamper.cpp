#include "filters/dv_mediastamper.h"

namespace ts {

TDV_MediaStamper::TDV_MediaStamper() : TransInPlaceFilter(QString::fromLatin1(FilterName)) {}

HResult TDV_MediaStamper::CheckInputType(const MediaType&)
{
    return S_OK;
}

HResult TDV_MediaStamper::Transform(MediaSample& sample)
{
    int64_t start = 0, stop = 0;
    // A sample without media times leaves the last values in place.
    if (Succeeded(sample.GetMediaTime(&start, &stop))) {
        mediaStart_.store(start, std::memory_order_relaxed);
        mediaStop_.store(stop, std::memory_order_relaxed);
    }
    return S_OK;
}

}  // namespace ts
