#pragma once
// A filter that works on each sample in place and passes the same buffer on: input pin 0
// ("Input"), output pin 1 ("Output"). The output offers exactly the input's connection type
// and delivers the upstream pool's samples (no copy, no pool of its own).
//
// What a subclass writes, and when it runs:
//   CheckInputType(type)  controlling thread, during connection; S_OK accepts, anything
//                         else refuses (VFW_E_TYPE_NOT_ACCEPTED is the usual answer).
//   Transform(sample)     the streaming thread, once per sample. S_OK passes the sample
//                         on, S_FALSE drops it, a failure stops the stream (the source
//                         reports it and ends the stream). Rules: basefilter.h.
//   StartStreaming(), StopStreaming() and Stop(): streamingfilter.h.

#include "platform/streamingfilter.h"

namespace ts {

class TransInPlaceFilter : public StreamingFilter {
public:
    explicit TransInPlaceFilter(QString name);

protected:
    virtual HResult CheckInputType(const MediaType& type) = 0;
    virtual HResult Transform(MediaSample& sample) = 0;

    // Bookkeeping around Transform: skips it while flushing, passes the sample on.
    HResult PinReceive(InputPin& pin, MediaSample& sample) override;
    HResult PinCheckMediaType(const Pin& pin, const MediaType& type) override;
    HResult PinGetMediaType(const Pin& pin, int position, MediaType* type) override;
    bool PinHasOwnPool(const OutputPin& pin) const override;
    void PinGetAllocatorRequirements(const InputPin& pin, AllocatorProperties* request) override;
};

}  // namespace ts
