#pragma once
// Copies one stream to any number of branches: input pin 0, outputs from pin 1. There is
// always one free output at the end: when the last output gets connected, a new one is
// added after it ("Output1", "Output2", ...), so builders connect output 1, refresh the
// pins, then connect output 2.
//
// Outputs connect only once the input is, with the input's type. Every connected output
// gets each sample, in pin order, on the streaming thread: the same sample, not a copy, so
// filters after a tee must not change the samples they get (writers and renderers do not).
// End of stream, segments and flushes go to every connected output. The pool feeding the
// input is sized for the most demanding branch.

#include "platform/basefilter.h"

namespace ts {

class InfinitePinTee : public BaseFilter {
public:
    InfinitePinTee();

    InputPin* Input() const { return input_; }
    // Output `n` (1 for the first), nullptr beyond the last.
    OutputPin* Output(int n) const { return GetOutputPin(n); }

protected:
    HResult PinCheckMediaType(const Pin& pin, const MediaType& type) override;
    HResult PinGetMediaType(const Pin& pin, int position, MediaType* type) override;
    bool PinHasOwnPool(const OutputPin& pin) const override;
    void PinGetAllocatorRequirements(const InputPin& pin, AllocatorProperties* request) override;
    HResult PinCompleteConnect(Pin& pin, Pin& peer) override;
    HResult PinReceive(InputPin& pin, MediaSample& sample) override;

private:
    InputPin* input_;
    int nextNumber_ = 1;
};

}  // namespace ts
