/*
 * Fans one input out to output pins that are added on demand with rising numbers. The type checks
 * tie every output to the input's current type. Connecting the last free output adds a new one.
 * The allocator request of the input is the largest of what the connected branches ask. Each
 * received sample is delivered to every connected output in pin order, and the branch results are
 * merged into one.
 */
#include "platform/infinitepintee.h"

#include <algorithm>

namespace ts {

InfinitePinTee::InfinitePinTee() : BaseFilter(QStringLiteral("Infinite Pin Tee"))
{
    input_ = AddInputPin(QStringLiteral("Input"));
    // nextNumber_ starts at 1, so the first output is "Output1" and the next added pin will be
    // "Output2".
    AddOutputPin(QStringLiteral("Output%1").arg(nextNumber_++));
}

HResult InfinitePinTee::PinCheckMediaType(const Pin& pin, const MediaType& type)
{
    // The input is checked against the types of the outputs already connected, so it can be
    // reconnected only with that same type.
    if (&pin == input_) {
        // A new input type must suit the branches already connected.
        for (Pin* p : Pins())
            if (p != input_ && p->IsConnected() && !(p->CurrentMediaType() == type))
                return VFW_E_TYPE_NOT_ACCEPTED;
        return type.isEmpty() ? VFW_E_TYPE_NOT_ACCEPTED : S_OK;
    }
    // Before the input is connected, no output accepts any type.
    return input_->IsConnected() && input_->CurrentMediaType() == type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HResult InfinitePinTee::PinGetMediaType(const Pin& pin, int position, MediaType* type)
{
    // The input offers no types, and an output offers only position 0. With the input unconnected,
    // even a negative position gets VFW_S_NO_MORE_ITEMS.
    if (&pin == input_ || position > 0 || !input_->IsConnected())
        return VFW_S_NO_MORE_ITEMS;
    if (position < 0)
        return E_INVALIDARG;
    *type = input_->CurrentMediaType();
    return S_OK;
}

bool InfinitePinTee::PinHasOwnPool(const OutputPin&) const
{
    // Outputs forward the upstream sample itself, so no output has a pool of its own.
    return false;
}

void InfinitePinTee::PinGetAllocatorRequirements(const InputPin&, AllocatorProperties* request)
{
    // Samples travel on to every branch: the pool must satisfy the most demanding.
    AllocatorProperties wanted = *request;
    for (Pin* p : Pins()) {
        if (p->Direction() != PinDirection::Output || !p->IsConnected())
            continue;
        // Each branch starts from the original request, so one branch never sees another's raise.
        // The maximum is then taken field by field: branches asking 3×1000 and 8×500 give 8×1000.
        AllocatorProperties branch = *request;
        static_cast<OutputPin*>(p)->ConnectedInput()->GetAllocatorRequirements(&branch);
        wanted.buffers = std::max(wanted.buffers, branch.buffers);
        wanted.bufferSize = std::max(wanted.bufferSize, branch.bufferSize);
    }
    *request = wanted;
}

HResult InfinitePinTee::PinCompleteConnect(Pin& pin, Pin&)
{
    // Connecting the input never adds pins.
    if (pin.Direction() != PinDirection::Output)
        return S_OK;
    // Keep one free output at the end.
    for (Pin* p : Pins())
        if (p->Direction() == PinDirection::Output && p != &pin && !p->IsConnected())
            return S_OK;
    // A new output is added only when no other unconnected output remains. The pin being connected
    // is excluded from that search.
    AddOutputPin(QStringLiteral("Output%1").arg(nextNumber_++));
    return S_OK;
}

HResult InfinitePinTee::PinReceive(InputPin&, MediaSample& sample)
{
    HResult result = S_OK;
    bool anyTaken = false;
    const std::vector<Pin*>& pins = Pins();
    for (Pin* p : pins) {
        if (p->Direction() != PinDirection::Output || !p->IsConnected())
            continue;
        // Every branch gets the same sample object. The first failure stops delivery to later
        // branches and is returned at once.
        const HResult hr = static_cast<OutputPin*>(p)->Deliver(sample);
        if (Failed(hr))
            return hr;
        // One S_OK from any branch makes the whole call S_OK. Otherwise the last success code
        // other than S_OK is returned, and S_OK is returned when no output is connected.
        if (hr == S_OK)
            anyTaken = true;
        else
            result = hr;
    }
    // The stream goes on while any branch still takes samples.
    return anyTaken ? S_OK : result;
}

}  // namespace ts
