#include "platform/transformfilter.h"

namespace ts {

TransformFilter::TransformFilter(QString name)
    : StreamingFilter(std::move(name), QStringLiteral("XForm In"), QStringLiteral("XForm Out"))
{
}

HResult TransformFilter::CompleteConnect(PinDirection, Pin&)
{
    return S_OK;
}

HResult TransformFilter::Receive(MediaSample& in)
{
    if (!Output()->IsConnected())
        return S_OK;
    SamplePtr out;
    HResult hr = Output()->GetDeliveryBuffer(&out);
    if (Failed(hr))
        return hr;
    out->CopyPropertiesFrom(in);
    hr = Transform(in, *out);
    if (hr == S_FALSE)
        return S_OK;
    if (Failed(hr)) {
        NotifyProcessingFailure(hr);
        return hr;
    }
    return Output()->Deliver(*out);
}

HResult TransformFilter::PinReceive(InputPin&, MediaSample& sample)
{
    return Receive(sample);
}

HResult TransformFilter::PinCheckMediaType(const Pin& pin, const MediaType& type)
{
    if (&pin == Input())
        return CheckInputType(type);
    if (!Input()->IsConnected())
        return VFW_E_NOT_CONNECTED;
    return CheckTransform(Input()->CurrentMediaType(), type);
}

HResult TransformFilter::PinGetMediaType(const Pin& pin, int position, MediaType* type)
{
    if (&pin != Output() || !Input()->IsConnected())
        return VFW_S_NO_MORE_ITEMS;
    if (position < 0)
        return E_INVALIDARG;
    return GetMediaType(position, type);
}

HResult TransformFilter::PinDecideBufferSize(const OutputPin&, const AllocatorProperties& request,
                                             AllocatorProperties* properties)
{
    *properties = request;
    return DecideBufferSize(properties);
}

HResult TransformFilter::PinCompleteConnect(Pin& pin, Pin& peer)
{
    return CompleteConnect(pin.Direction(), peer);
}

}  // namespace ts
