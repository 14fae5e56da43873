#include "platform/transinplacefilter.h"

namespace ts {

TransInPlaceFilter::TransInPlaceFilter(QString name) : BaseFilter(std::move(name))
{
    input_ = AddInputPin(QStringLiteral("Input"));
    output_ = AddOutputPin(QStringLiteral("Output"));
}

HResult TransInPlaceFilter::Pause()
{
    if (State() == FilterState::Stopped && input_->IsConnected()) {
        const HResult hr = StartStreaming();
        if (Failed(hr))
            return hr;
        streaming_ = true;
    }
    return BaseFilter::Pause();
}

HResult TransInPlaceFilter::Stop()
{
    HResult hr = BaseFilter::Stop();
    if (streaming_) {
        streaming_ = false;
        const HResult stopHr = StopStreaming();
        if (Failed(stopHr))
            hr = stopHr;
    }
    return hr;
}

HResult TransInPlaceFilter::StartStreaming()
{
    return S_OK;
}

HResult TransInPlaceFilter::StopStreaming()
{
    return S_OK;
}

HResult TransInPlaceFilter::PinReceive(InputPin&, MediaSample& sample)
{
    const HResult hr = Transform(sample);
    if (hr == S_FALSE)
        return S_OK;  // dropped on purpose
    if (Failed(hr))
        return hr;
    return output_->IsConnected() ? output_->Deliver(sample) : S_OK;
}

HResult TransInPlaceFilter::PinCheckMediaType(const Pin& pin, const MediaType& type)
{
    const HResult hr = CheckInputType(type);
    if (hr != S_OK)
        return hr;
    // Whatever is connected first fixes the type for the other side.
    const Pin& other = &pin == input_ ? static_cast<const Pin&>(*output_) : static_cast<const Pin&>(*input_);
    if (other.IsConnected() && !(other.CurrentMediaType() == type))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HResult TransInPlaceFilter::PinGetMediaType(const Pin& pin, int position, MediaType* type)
{
    // The output offers the input's type, the input the output's.
    const Pin& other = &pin == output_ ? static_cast<const Pin&>(*input_) : static_cast<const Pin&>(*output_);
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
    if (InputPin* downstream = output_->ConnectedInput())
        downstream->GetAllocatorRequirements(request);
}

}  // namespace ts
