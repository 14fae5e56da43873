#pragma once
// Choosing the format of a filter's output: the stream configuration that the audio
// converter offers on its output pin, and the two helpers of the conversion graphs that
// force the sampling rate of such an output.

#include "platform/hresult.h"
#include "platform/mediatype.h"

namespace ts {

class BaseFilter;
class Pin;

class StreamConfig {
public:
    // The output delivers `type` from now on. The empty type goes back to the filter's own
    // choice. A connected output is connected again to the same input with the new type
    // (while the graph is stopped); when the input refuses it, the old connection is
    // restored and its refusal returned. E_INVALIDARG for a type the filter cannot make,
    // VFW_E_NOT_STOPPED unless stopped.
    virtual HResult SetFormat(const MediaType& type) = 0;
    // The type set, or the one the output would offer first; VFW_E_NOT_CONNECTED when
    // there is none yet.
    virtual HResult GetFormat(MediaType* type) const = 0;
    // The pin whose format this sets.
    virtual const Pin* ConfiguredPin() const = 0;

protected:
    ~StreamConfig() = default;
};

// The stream configuration of `pin`; nullptr when its filter offers none there.
StreamConfig* GetStreamConfig(const Pin* pin);

// Forces the sampling rate of a filter's output: takes the connection type of the filter's
// first pin, sets its rate to `rate` (and the average bytes per second to match) when it
// is a wave format, and gives that type to the stream configuration of the filter's second
// pin. An unconnected first pin gives the empty type, which leaves the output to the
// filter's own choice. False when the filter is in no graph, has no such pins or no stream
// configuration, or when the format is refused.
bool SetAudioRate(BaseFilter* filter, int rate);
// The same for an audio converter of a conversion graph: its input and its output pin.
bool SetAcmRate(BaseFilter* filter, int rate);

}  // namespace ts
