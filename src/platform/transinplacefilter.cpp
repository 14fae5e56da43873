#include "platform/transinplacefilter.h"

namespace ts {

TransInPlaceFilter::TransInPlaceFilter(QString name)
    : StreamingFilter(std::move(name), QStringLiteral("Input"), QStringLiteral("Output"))
{
}

HResult TransInPlaceFilter::PinReceive(InputPin&, MediaSample& sample)
{
    const HResult hr = Transform(sample);
    if (hr == S_FALSE)
        return S_OK;  // dropped on purpose
    if (Failed(hr)) {
        NotifyProcessingFailure(hr);
        return hr;
    }
    return Output()->IsConnected() ? Output()->Deliver(sample) : S_OK;
}

HResult TransInPlaceFilter::PinCheckMediaType(const Pin& pin, const MediaType& type)
{
    const HResult hr = CheckInputType(type);
    if (hr != S_OK)
        return hr;
    // Whatever is connected first fixes the type for the other side.
    const Pin& other = &pin == Input() ? static_cast<const Pin&>(*Output()) : static_cast<const Pin&>(*Input());
    if (other.IsConnected() && !(other.CurrentMediaType() == type))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HResult TransInPlaceFilter::PinGetMediaType(const Pin& pin, int position, MediaType* type)
{
    // The output offers the input's type, the input the output's.
    const Pin& other = &pin == Output() ? static_cast<const Pin&>(*Input()) : static_cast<const Pin&>(*Output());
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0 || !other.IsConnected())
        return VFW_S_NO_MORE_ITEMS;
    *type = other.CurrentMediaType();
    return S_OK;
}

bool TransInPlaceFilter::PinHasOwnPool(const OutputPin&) const
{
    return false;
}

void TransInPlaceFilter::PinGetAllocatorRequirements(const InputPin&, AllocatorProperties* request)
{
    // The samples travel on, so whatever is downstream wants of them is asked here.
    if (InputPin* downstream = Output()->ConnectedInput())
        downstream->GetAllocatorRequirements(request);
}

}  // namespace ts
