#include "platform/transformfilter.h"

namespace ts {

TransformFilter::TransformFilter(QString name) : BaseFilter(std::move(name))
{
    input_ = AddInputPin(QStringLiteral("XForm In"));
    output_ = AddOutputPin(QStringLiteral("XForm Out"));
}

HResult TransformFilter::Pause()
{
    if (State() == FilterState::Stopped && input_->IsConnected()) {
        const HResult hr = StartStreaming();
        if (Failed(hr))
            return hr;
        streaming_ = true;
    }
    return BaseFilter::Pause();
}

HResult TransformFilter::Stop()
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

HResult TransformFilter::StartStreaming()
{
    return S_OK;
}

HResult TransformFilter::StopStreaming()
{
    return S_OK;
}

HResult TransformFilter::CompleteConnect(PinDirection, Pin&)
{
    return S_OK;
}

HResult TransformFilter::Receive(MediaSample& in)
{
    if (!output_->IsConnected())
        return S_OK;
    SamplePtr out;
    HResult hr = output_->GetDeliveryBuffer(&out);
    if (Failed(hr))
        return hr;
    out->CopyPropertiesFrom(in);
    hr = Transform(in, *out);
    if (hr == S_FALSE)
        return S_OK;
    if (Failed(hr))
        return hr;
    return output_->Deliver(*out);
}

HResult TransformFilter::PinReceive(InputPin&, MediaSample& sample)
{
    return Receive(sample);
}

HResult TransformFilter::PinCheckMediaType(const Pin& pin, const MediaType& type)
{
    if (&pin == input_)
        return CheckInputType(type);
    if (!input_->IsConnected())
        return VFW_E_NOT_CONNECTED;
    return CheckTransform(input_->CurrentMediaType(), type);
}

HResult TransformFilter::PinGetMediaType(const Pin& pin, int position, MediaType* type)
{
    if (&pin != output_ || !input_->IsConnected())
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
