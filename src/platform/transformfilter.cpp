/*
 * Builds the transform base on StreamingFilter: the pin callbacks route type checks, type offers
 * and buffer sizing to the subclass, and each received sample goes through Process, which by
 * default takes an output buffer, stamps it with the input's timing and lets Transform fill it.
 * deliveryFailed_ is cleared at the start of each receive or drain and set whenever
 * GetOutputBuffer or SendOutput meets a downstream failure, so ReportFailure reports only the
 * filter's own failures. For filters that pass samples on, connecting grows the upstream pool and
 * Writable hands back the input sample itself.
 */
#include "platform/transformfilter.h"

#include "platform/transinplacefilter.h"

#include <algorithm>

namespace ts {

namespace {

// In-place filters looked through for the pool upstream, a bound against a damaged graph.
constexpr int MaxInPlaceHops = 16;

}  // namespace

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
    // A size of 0 accepts any buffer the pool gives; the input's timing is applied before
    // Transform runs, so Transform only sets the data and its length.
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
    // A buffer smaller than asked is released here so no caller writes past it; deliveryFailed_
    // stays false, so the overflow counts as the filter's own failure.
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
    // Success codes other than S_OK from downstream become S_FALSE, so callers see only S_OK,
    // S_FALSE or a failure.
    return hr == S_OK || Failed(hr) ? hr : S_FALSE;
}

void TransformFilter::ReportFailure(HResult hr)
{
    if (Failed(hr) && !deliveryFailed_)
        NotifyProcessingFailure(hr);
}

HResult TransformFilter::PinReceive(InputPin&, MediaSample& sample)
{
    // With no output connected, samples are taken and dropped without any work.
    if (!Output()->IsConnected())
        return S_OK;
    // Cleared before each sample so that a downstream failure on an earlier sample cannot hide a
    // failure of this one.
    deliveryFailed_ = false;
    const HResult hr = Process(sample);
    ReportFailure(hr);
    return hr;
}

HResult TransformFilter::PinEndOfStream(InputPin& pin)
{
    if (Output()->IsConnected()) {
        deliveryFailed_ = false;
        // Runs before the base passes end of stream on, so the outputs still held back arrive
        // ahead of it.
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
    // Output types are judged against the input's current type, so the output cannot take a type
    // before the input is connected.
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
    const HResult hr = CompleteConnect(pin.Direction(), peer);
    // Whichever side connects second triggers the pool growth, since both must be connected.
    if (Succeeded(hr) && passesSamplesOn_ && Input()->IsConnected() && Output()->IsConnected())
        GrowUpstreamPool();
    return hr;
}

void TransformFilter::PinGetAllocatorRequirements(const InputPin&, AllocatorProperties* request)
{
    // The samples may travel on: what downstream wants of them is asked here too.
    if (InputPin* downstream = Output()->ConnectedInput(); passesSamplesOn_ && downstream)
        downstream->GetAllocatorRequirements(request);
}

void TransformFilter::GrowUpstreamPool()
{
    // The pool is the first one upstream: in-place filters pass on the samples they get.
    OutputPin* feeder = Input()->ConnectedOutput();
    // In-place filters have no pool, so the walk climbs through them to the first output pin with
    // one. Example: decoder, in-place filter, this filter: the in-place output has none, so feeder
    // becomes the decoder's output.
    for (int hops = 0; feeder && !feeder->Allocator() && hops < MaxInPlaceHops; ++hops) {
        const auto* inPlace = dynamic_cast<const TransInPlaceFilter*>(&feeder->Filter());
        feeder = inPlace ? inPlace->Input()->ConnectedOutput() : nullptr;
    }
    const std::shared_ptr<MemAllocator>& own = Output()->Allocator();
    if (!feeder || !feeder->Allocator() || !own)
        return;
    // Connections are made while stopped, so the pool is not committed and holds no sample;
    // a pool that cannot grow leaves the samples to be copied.
    const AllocatorProperties wanted = own->GetProperties();
    AllocatorProperties properties = feeder->Allocator()->GetProperties();
    if (properties.buffers >= wanted.buffers && properties.bufferSize >= wanted.bufferSize)
        return;
    // Each field grows on its own: upstream 2 buffers of 8000 bytes and own 3 of 6000 become 3 of
    // 8000.
    properties.buffers = std::max(properties.buffers, wanted.buffers);
    properties.bufferSize = std::max(properties.bufferSize, wanted.bufferSize);
    feeder->Allocator()->SetProperties(properties);
}

MediaSample* TransformFilter::Writable(const MediaSample& in) const
{
    if (!passesSamplesOn_ || !in.HasSoleOwner() || !in.Pool() || !Output()->Allocator())
        return nullptr;
    const AllocatorProperties own = Output()->Allocator()->GetProperties();
    const AllocatorProperties upstream = in.Pool()->GetProperties();
    // The size check uses this sample's own capacity, not the upstream pool's stated buffer size.
    if (upstream.buffers < own.buffers || in.GetSize() < own.bufferSize)
        return nullptr;
    // Nobody else holds it: the sample is this filter's to change while it carries it.
    return const_cast<MediaSample*>(&in);
}

}  // namespace ts
