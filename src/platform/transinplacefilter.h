#pragma once
// A filter that works on each sample in place and passes the same buffer on: input pin 0,
// output pin 1. The output offers exactly the input's connection type and delivers the
// upstream pool's samples (no copy, no pool of its own).
//
// What a subclass writes, and when it runs:
//   CheckInputType(type)  controlling thread, during connection; S_OK accepts, anything
//                         else refuses (VFW_E_TYPE_NOT_ACCEPTED is the usual answer).
//   StartStreaming()      controlling thread, on the change from stopped to paused or
//                         running while the input is connected, before any sample; a
//                         failure fails the pause. The base returns S_OK.
//   Transform(sample)     the streaming thread, once per sample. S_OK passes the sample
//                         on, S_FALSE drops it, a failure stops the stream (the source
//                         reports it and ends the stream). Rules: basefilter.h.
//   StopStreaming()       from Stop, when StartStreaming had succeeded; the streaming
//                         thread has ended.
//   Stop()                public and virtual: a subclass may override it to do its
//                         end-of-run work (final callbacks) and then call this Stop, which
//                         is safe at any time after the streaming thread has ended (the
//                         graph guarantees that) and also when nothing was started.

#include "platform/basefilter.h"

namespace ts {

class TransInPlaceFilter : public BaseFilter {
public:
    explicit TransInPlaceFilter(QString name);

    HResult Stop() override;
    HResult Pause() override;

    InputPin* Input() const { return input_; }
    OutputPin* Output() const { return output_; }
    // The input's connection type with its format block; empty when not connected.
    const MediaType& InputMediaType() const { return input_->CurrentMediaType(); }

protected:
    virtual HResult CheckInputType(const MediaType& type) = 0;
    virtual HResult Transform(MediaSample& sample) = 0;
    virtual HResult StartStreaming();
    virtual HResult StopStreaming();

    // Bookkeeping around Transform: skips it while flushing, passes the sample on.
    HResult PinReceive(InputPin& pin, MediaSample& sample) override;
    HResult PinCheckMediaType(const Pin& pin, const MediaType& type) override;
    HResult PinGetMediaType(const Pin& pin, int position, MediaType* type) override;
    bool PinHasOwnPool(const OutputPin& pin) const override;
    void PinGetAllocatorRequirements(const InputPin& pin, AllocatorProperties* request) override;

private:
    InputPin* input_;
    OutputPin* output_;
    bool streaming_ = false;  // StartStreaming succeeded and StopStreaming is due
};

}  // namespace ts
