/*
 * Pins keep the connection state, the peer and the negotiated type, and pass every streaming and
 * negotiation call on to their filter's Pin hooks. OutputPin::Connect drives negotiation by
 * enumerating proposed types. TryType checks one type with both filters, links the pair, builds
 * the output's buffer pool when the filter has its own, and then lets both filters complete; any
 * failure unlinks both sides. Disconnect and Unlink undo the same state. Flushing is tracked on
 * the input pin, so Receive and EndOfStream can refuse while a seek is in progress.
 */
#include "platform/pin.h"

#include "platform/basefilter.h"
#include "platform/platformlog.h"

namespace ts {

namespace {
// A filter that keeps offering types would otherwise keep a connection attempt going forever.
constexpr int MaxTypesTried = 256;
}  // namespace

Pin::Pin(BaseFilter& filter, QString name, PinDirection direction)
    : filter_(filter), name_(std::move(name)), direction_(direction)
{
}

Pin::~Pin() = default;

HResult Pin::ConnectionMediaType(MediaType* type) const
{
    if (!type)
        return E_POINTER;
    if (!peer_) {
        *type = MediaType();
        return VFW_E_NOT_CONNECTED;
    }
    *type = type_;
    return S_OK;
}

HResult Pin::Disconnect()
{
    if (!peer_)
        return S_FALSE;
    // Both filters must be stopped, since a streaming thread could otherwise still be delivering
    // through this connection.
    if (filter_.State() != FilterState::Stopped || peer_->filter_.State() != FilterState::Stopped)
        return VFW_E_NOT_STOPPED;
    // Works from either end: the output and the input are picked by this pin's direction, so the
    // same teardown runs whichever pin was asked.
    OutputPin& output = static_cast<OutputPin&>(direction_ == PinDirection::Output ? *this : *peer_);
    InputPin& input = static_cast<InputPin&>(direction_ == PinDirection::Input ? *this : *peer_);
    qCDebug(lcPlatform) << "disconnect" << output.Filter().Name() << output.Name() << "->"
                        << input.Filter().Name() << input.Name();
    // Each filter is told before the link is cleared, so its hook still sees the peer and the
    // type.
    output.Filter().PinBreakConnect(output);
    input.Filter().PinBreakConnect(input);
    output.Unlink(input);
    return S_OK;
}

// --- InputPin -------------------------------------------------------------------------------

InputPin::InputPin(BaseFilter& filter, QString name) : Pin(filter, std::move(name), PinDirection::Input) {}

OutputPin* InputPin::ConnectedOutput() const
{
    return static_cast<OutputPin*>(ConnectedTo());
}

HResult InputPin::Receive(MediaSample& sample)
{
    if (!IsConnected() || Filter().State() == FilterState::Stopped)
        return VFW_E_WRONG_STATE;
    // While flushing, samples are dropped and S_FALSE tells the sender to stop.
    if (flushing_.load())
        return S_FALSE;
    return Filter().PinReceive(*this, sample);
}

HResult InputPin::EndOfStream()
{
    if (!IsConnected())
        return VFW_E_NOT_CONNECTED;
    if (flushing_.load())
        return S_FALSE;
    return Filter().PinEndOfStream(*this);
}

HResult InputPin::NewSegment(int64_t start, int64_t stop, double rate)
{
    segmentStart_ = start;
    segmentStop_ = stop;
    segmentRate_ = rate;
    return Filter().PinNewSegment(*this, start, stop, rate);
}

HResult InputPin::BeginFlush()
{
    // The flag is raised before the filter hook runs, so samples arriving during the filter's own
    // flush are already refused.
    flushing_.store(true);
    return Filter().PinBeginFlush(*this);
}

HResult InputPin::EndFlush()
{
    // The flag is lowered only after the filter has finished its end-of-flush work, so no sample
    // reaches the filter halfway through it.
    const HResult hr = Filter().PinEndFlush(*this);
    flushing_.store(false);
    return hr;
}

void InputPin::GetAllocatorRequirements(AllocatorProperties* request)
{
    Filter().PinGetAllocatorRequirements(*this, request);
}

ByteSink* InputPin::GetByteSink()
{
    return Filter().PinByteSink(*this);
}

bool InputPin::WantsContent() const
{
    return Filter().PinWantsContent(*this);
}

// --- OutputPin ------------------------------------------------------------------------------

OutputPin::OutputPin(BaseFilter& filter, QString name) : Pin(filter, std::move(name), PinDirection::Output) {}

InputPin* OutputPin::ConnectedInput() const
{
    return static_cast<InputPin*>(ConnectedTo());
}

HResult OutputPin::Connect(InputPin& input, const MediaType* partial)
{
    // A filter cannot connect to itself.
    if (&input.Filter() == &Filter())
        return E_INVALIDARG;
    if (IsConnected() || input.IsConnected())
        return VFW_E_ALREADY_CONNECTED;
    if (Filter().State() != FilterState::Stopped || input.Filter().State() != FilterState::Stopped)
        return VFW_E_NOT_STOPPED;

    // A complete type skips enumeration, and TryType alone decides.
    if (partial && !partial->isPartial() && partial->formatType != FormatType::None)
        return TryType(input, *partial);

    bool matched = false;
    HResult refusal = VFW_E_TYPE_NOT_ACCEPTED;
    // The output's own types first, then what the input proposes.
    for (Pin* proposer : {static_cast<Pin*>(this), static_cast<Pin*>(&input)}) {
        // Enumeration of a proposer stops at the first position its filter does not answer with
        // S_OK, or after MaxTypesTried.
        for (int position = 0; position < MaxTypesTried; ++position) {
            MediaType type;
            if (proposer->Filter().PinGetMediaType(*proposer, position, &type) != S_OK)
                break;
            // Empty types and types not matching `partial` are skipped without setting matched, so
            // when none match the result is VFW_E_NO_ACCEPTABLE_TYPES.
            if (type.isEmpty() || (partial && !type.matches(*partial)))
                continue;
            matched = true;
            const HResult hr = TryType(input, type);
            if (Succeeded(hr))
                return hr;
            // A type refused is the usual outcome; any other failure is worth reporting.
            if (hr != VFW_E_TYPE_NOT_ACCEPTED)
                refusal = hr;
        }
    }
    return matched ? refusal : VFW_E_NO_ACCEPTABLE_TYPES;
}

HResult OutputPin::TryType(InputPin& input, const MediaType& type)
{
    if (Filter().PinCheckMediaType(*this, type) != S_OK || input.Filter().PinCheckMediaType(input, type) != S_OK)
        return VFW_E_TYPE_NOT_ACCEPTED;

    Pin& self = *this;
    Pin& other = input;
    // The link is set before the pool and completion hooks run, so they can query the peer and the
    // connection type.
    self.peer_ = &input;
    other.peer_ = this;
    self.type_ = type;
    other.type_ = type;

    if (Filter().PinHasOwnPool(*this)) {
        AllocatorProperties request;
        input.GetAllocatorRequirements(&request);
        // The output filter starts from the input's request and may change it; a failure here or
        // from SetProperties unlinks the pair.
        AllocatorProperties properties = request;
        HResult hr = Filter().PinDecideBufferSize(*this, request, &properties);
        std::shared_ptr<MemAllocator> allocator = MemAllocator::Create();
        if (Succeeded(hr))
            hr = allocator->SetProperties(properties);
        if (Failed(hr)) {
            qCWarning(lcPlatform) << Filter().Name() << Name() << "buffer size:" << HResultText(hr);
            Unlink(input);
            return hr;
        }
        // The pool is stored only once it is configured, so a failed attempt leaves no allocator
        // behind.
        allocator_ = std::move(allocator);
    }

    HResult hr = Filter().PinCompleteConnect(*this, input);
    if (Succeeded(hr)) {
        hr = input.Filter().PinCompleteConnect(input, *this);
        // When the input filter refuses, the output filter, which has already completed, gets
        // PinBreakConnect, so both sides end up unconnected.
        if (Failed(hr))
            Filter().PinBreakConnect(*this);
    }
    if (Failed(hr)) {
        Unlink(input);
        return hr;
    }
    qCDebug(lcPlatform) << "connected" << Filter().Name() << Name() << "->" << input.Filter().Name() << input.Name()
                        << type.describe();
    return S_OK;
}

void OutputPin::Unlink(InputPin& input)
{
    Pin& self = *this;
    Pin& other = input;
    self.peer_ = nullptr;
    other.peer_ = nullptr;
    self.type_ = MediaType();
    other.type_ = MediaType();
    // The pool belongs to the connection and goes with it.
    allocator_.reset();
}

HResult OutputPin::GetDeliveryBuffer(SamplePtr* sample)
{
    if (!IsConnected())
        return VFW_E_NOT_CONNECTED;
    if (!allocator_)
        return E_UNEXPECTED;
    return allocator_->GetBuffer(sample);
}

HResult OutputPin::Deliver(MediaSample& sample)
{
    InputPin* input = ConnectedInput();
    return input ? input->Receive(sample) : VFW_E_NOT_CONNECTED;
}

HResult OutputPin::DeliverEndOfStream()
{
    InputPin* input = ConnectedInput();
    if (!input)
        return VFW_E_NOT_CONNECTED;
    // The flag is set even if the input refuses the end of stream; only a new segment or an end of
    // flush clears it.
    eosDelivered_.store(true);
    return input->EndOfStream();
}

HResult OutputPin::DeliverNewSegment(int64_t start, int64_t stop, double rate)
{
    eosDelivered_.store(false);
    InputPin* input = ConnectedInput();
    return input ? input->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}

HResult OutputPin::DeliverBeginFlush()
{
    InputPin* input = ConnectedInput();
    return input ? input->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HResult OutputPin::DeliverEndFlush()
{
    eosDelivered_.store(false);
    InputPin* input = ConnectedInput();
    return input ? input->EndFlush() : VFW_E_NOT_CONNECTED;
}

ByteSource* OutputPin::GetByteSource()
{
    return Filter().PinByteSource(*this);
}

QByteArray OutputPin::PeekFirstSample(int64_t maxBytes)
{
    // A size of zero or less returns empty without asking the filter.
    return maxBytes > 0 ? Filter().PinPeekFirstSample(*this, maxBytes) : QByteArray();
}

}  // namespace ts
