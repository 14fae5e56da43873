/*
 * Implements the machinery every filter shares: finding pins by index or name, the stopped, paused
 * and running transitions that commit and decommit the output pools, error reporting to the graph,
 * and the default pin hooks. Every pin stays owned by owned_ for the filter's lifetime, while
 * pins_ holds only the visible order, so removing a pin takes it off the list but keeps it alive.
 * Pause from stopped clears the error flag and commits the pools, and Stop decommits them before
 * it marks the filter stopped. The default streaming hooks pass end of stream, new segments and
 * flushes on to every connected output.
 */
#include "platform/basefilter.h"

#include "platform/filtergraph.h"
#include "platform/platformlog.h"

#include <algorithm>

namespace ts {

BaseFilter::BaseFilter(QString name) : name_(std::move(name)) {}

// Only connections whose peer filter is stopped are broken here; other connections are left as
// they are.
BaseFilter::~BaseFilter()
{
    // Pins must not point at a filter that is gone; the graph has normally done this.
    for (Pin* pin : pins_)
        if (pin->IsConnected() && pin->ConnectedTo()->Filter().State() == FilterState::Stopped)
            pin->Disconnect();
}

Pin* BaseFilter::GetPin(int index) const
{
    // Any index outside the list, negative ones included, gives nullptr rather than failing.
    return index >= 0 && index < int(pins_.size()) ? pins_[size_t(index)] : nullptr;
}

InputPin* BaseFilter::GetInputPin(int index) const
{
    Pin* pin = GetPin(index);
    // The static_cast holds because Direction tells which class AddInputPin or AddOutputPin
    // created.
    return pin && pin->Direction() == PinDirection::Input ? static_cast<InputPin*>(pin) : nullptr;
}

OutputPin* BaseFilter::GetOutputPin(int index) const
{
    Pin* pin = GetPin(index);
    return pin && pin->Direction() == PinDirection::Output ? static_cast<OutputPin*>(pin) : nullptr;
}

Pin* BaseFilter::FindPin(const QString& name) const
{
    // If two pins share a name, the first one in pin order is returned.
    for (Pin* pin : pins_)
        if (pin->Name() == name)
            return pin;
    return nullptr;
}

HResult BaseFilter::Pause()
{
    // Only a start from stopped commits pools, and a pause from running just changes the state.
    // The error flag is cleared here so that NotifyProcessingFailure reports once per run. Outputs
    // without an allocator are skipped. When a commit fails, the state is left unchanged.
    if (State() == FilterState::Stopped) {
        errorNotified_.store(false);
        for (Pin* pin : pins_) {
            if (pin->Direction() != PinDirection::Output)
                continue;
            const auto& allocator = static_cast<OutputPin*>(pin)->Allocator();
            if (allocator) {
                const HResult hr = allocator->Commit();
                if (Failed(hr))
                    return hr;
            }
        }
    }
    SetState(FilterState::Paused);
    return S_OK;
}

HResult BaseFilter::Run(int64_t)
{
    // From stopped, Run goes through the virtual Pause, so a subclass's pause work and the pool
    // commit happen before the state becomes Running.
    if (State() == FilterState::Stopped) {
        const HResult hr = Pause();
        if (Failed(hr))
            return hr;
    }
    SetState(FilterState::Running);
    return S_OK;
}

HResult BaseFilter::Stop()
{
    // The qualified call runs only the base's work of decommitting each output pool, not a
    // subclass override; the graph runs those in its interrupt phase before any Stop.
    BaseFilter::InterruptStreaming();
    SetState(FilterState::Stopped);
    return S_OK;
}

void BaseFilter::InterruptStreaming()
{
    for (Pin* pin : pins_) {
        if (pin->Direction() != PinDirection::Output)
            continue;
        const auto& allocator = static_cast<OutputPin*>(pin)->Allocator();
        if (allocator)
            allocator->Decommit();
    }
}

InputPin* BaseFilter::AddInputPin(const QString& name, int position)
{
    // The pin is owned by owned_ and stays there after RemovePin, so a pointer to a removed pin
    // stays valid as long as the filter lives. Out-of-range positions append: with three pins,
    // position -1 or 7 both insert at index 3.
    auto pin = std::make_unique<InputPin>(*this, name);
    InputPin* raw = pin.get();
    owned_.push_back(std::move(pin));
    if (position < 0 || position > int(pins_.size()))
        position = int(pins_.size());
    pins_.insert(pins_.begin() + position, raw);
    return raw;
}

OutputPin* BaseFilter::AddOutputPin(const QString& name, int position)
{
    auto pin = std::make_unique<OutputPin>(*this, name);
    OutputPin* raw = pin.get();
    owned_.push_back(std::move(pin));
    if (position < 0 || position > int(pins_.size()))
        position = int(pins_.size());
    pins_.insert(pins_.begin() + position, raw);
    return raw;
}

void BaseFilter::RemovePin(Pin* pin)
{
    // A pin that is not in the list is ignored. A listed pin is disconnected while it is still
    // listed, and only then taken out.
    auto it = std::find(pins_.begin(), pins_.end(), pin);
    if (it == pins_.end())
        return;
    pin->Disconnect();
    pins_.erase(it);
}

void BaseFilter::NotifyError(HResult hr, const QString& message)
{
    // The flag is set first, so any later NotifyProcessingFailure on any thread stays silent until
    // the next start from stopped.
    errorNotified_.store(true);
    qCWarning(lcPlatform) << name_ << HResultText(hr) << message;
    if (graph_)
        graph_->OnStreamError(this, hr, message);
}

void BaseFilter::NotifyProcessingFailure(HResult hr)
{
    // Only the first failure reported since the start reaches the user, so a more specific
    // NotifyError message is not followed by this generic one.
    if (!errorNotified_.load())
        NotifyError(hr, QStringLiteral("%1: %2").arg(name_, ProcessingErrorText(hr)));
}

QString BaseFilter::ProcessingErrorText(HResult hr) const
{
    return QStringLiteral("a sample could not be processed (%1)").arg(HResultText(hr));
}

void BaseFilter::NotifyPosition(int64_t position)
{
    if (graph_)
        graph_->OnSamplePresented(position);
}

HResult BaseFilter::PinGetMediaType(const Pin&, int, MediaType*)
{
    return VFW_S_NO_MORE_ITEMS;
}

void BaseFilter::PinGetAllocatorRequirements(const InputPin&, AllocatorProperties*) {}

bool BaseFilter::PinHasOwnPool(const OutputPin&) const
{
    return true;
}

HResult BaseFilter::PinDecideBufferSize(const OutputPin& pin, const AllocatorProperties& request,
                                        AllocatorProperties* properties)
{
    properties->buffers = std::max(request.buffers, 1);
    // Worked case: a request for 0 bytes against a type with sampleSize 4096 gives one buffer of
    // 4096 bytes. A size above INT32_MAX is capped, and zero from both sides fails.
    const int64_t size = std::max<int64_t>(request.bufferSize, pin.CurrentMediaType().sampleSize);
    properties->bufferSize = int32_t(std::min<int64_t>(size, INT32_MAX));
    return properties->bufferSize > 0 ? S_OK : VFW_E_SIZENOTSET;
}

HResult BaseFilter::PinCompleteConnect(Pin&, Pin&)
{
    return S_OK;
}

void BaseFilter::PinBreakConnect(Pin&) {}

HResult BaseFilter::PinReceive(InputPin&, MediaSample&)
{
    return E_UNEXPECTED;
}

HResult BaseFilter::PinEndOfStream(InputPin&)
{
    for (Pin* pin : pins_)
        if (pin->Direction() == PinDirection::Output && pin->IsConnected())
            static_cast<OutputPin*>(pin)->DeliverEndOfStream();
    return S_OK;
}

HResult BaseFilter::PinNewSegment(InputPin&, int64_t start, int64_t stop, double rate)
{
    for (Pin* pin : pins_)
        if (pin->Direction() == PinDirection::Output && pin->IsConnected())
            static_cast<OutputPin*>(pin)->DeliverNewSegment(start, stop, rate);
    return S_OK;
}

HResult BaseFilter::PinBeginFlush(InputPin&)
{
    for (Pin* pin : pins_)
        if (pin->Direction() == PinDirection::Output && pin->IsConnected())
            static_cast<OutputPin*>(pin)->DeliverBeginFlush();
    return S_OK;
}

HResult BaseFilter::PinEndFlush(InputPin&)
{
    for (Pin* pin : pins_)
        if (pin->Direction() == PinDirection::Output && pin->IsConnected())
            static_cast<OutputPin*>(pin)->DeliverEndFlush();
    return S_OK;
}

ByteSource* BaseFilter::PinByteSource(const OutputPin&)
{
    return nullptr;
}

ByteSink* BaseFilter::PinByteSink(const InputPin&)
{
    return nullptr;
}

bool BaseFilter::PinWantsContent(const InputPin&) const
{
    return true;
}

QByteArray BaseFilter::PinPeekFirstSample(const OutputPin&, int64_t)
{
    return {};
}

}  // namespace ts
