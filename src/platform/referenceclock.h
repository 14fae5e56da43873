#pragma once
// A reference clock for real-time playback (the preview). Graphs made for conversions run
// with no clock, as fast as the filters go; that is the only mode so far. A renderer in
// the running state will wait in BaseRenderer::WaitUntilDue until its sample is due
// against the graph's clock once one is set.

#include <cstdint>

namespace ts {

class ReferenceClock {
public:
    virtual ~ReferenceClock() = default;
    // Monotonic time in 100 ns units.
    virtual int64_t GetTime() const = 0;
};

}  // namespace ts
