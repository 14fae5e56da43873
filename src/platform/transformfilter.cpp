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

HResult TransformFilter::Process(const MediaSample& in)
{
    return DeliverOutput(SampleTiming::Of(in), 0, [&](MediaSample& out) { return Transform(in, out); });
}

HResult TransformFilter::Transform(const MediaSample&, MediaSample&)
{
    return E_NOTIMPL;
}

HResult TransformFilter::Drain()
{
    return S_OK;
}

void TransformFilter::Discard() {}

HResult TransformFilter::GetOutputBuffer(SamplePtr* out, int32_t size)
{
    const HResult hr = Output()->GetDeliveryBuffer(out);
    if (Failed(hr)) {
        deliveryFailed_ = true;
        return hr;
    }
    if ((*out)->GetSize() < size) {
        out->reset();
        return VFW_E_BUFFER_OVERFLOW;
    }
    return S_OK;
}

HResult TransformFilter::SendOutput(MediaSample& out)
{
    const HResult hr = Output()->Deliver(out);
    if (Failed(hr))
        deliveryFailed_ = true;
    return hr == S_OK || Failed(hr) ? hr : S_FALSE;
}

void TransformFilter::ReportFailure(HResult hr)
{
    if (Failed(hr) && !deliveryFailed_)
        NotifyProcessingFailure(hr);
}

HResult TransformFilter::PinReceive(InputPin&, MediaSample& sample)
{
    if (!Output()->IsConnected())
        return S_OK;
    deliveryFailed_ = false;
    const HResult hr = Process(sample);
    ReportFailure(hr);
    return hr;
}

HResult TransformFilter::PinEndOfStream(InputPin& pin)
{
    if (Output()->IsConnected()) {
        deliveryFailed_ = false;
        ReportFailure(Drain());
    }
    return StreamingFilter::PinEndOfStream(pin);
}

HResult TransformFilter::PinEndFlush(InputPin& pin)
{
    Discard();
    return StreamingFilter::PinEndFlush(pin);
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
