#pragma once
// Reference clocks for real-time playback (the preview). Graphs made for conversions run
// with no clock, as fast as their filters go. A graph that has a clock turns it into a
// stream time: 0 when the stream starts (from stopped or after a seek), running while the
// graph runs, frozen while it is paused. Renderers wait in BaseRenderer::WaitUntilDue
// until the stream time reaches a sample's start time (see filtergraph.h).
//
// Clocks are read from any thread; GetTime never goes backwards.

#include <cstdint>
#include <mutex>

namespace ts {

class ReferenceClock {
public:
    virtual ~ReferenceClock() = default;
    // Monotonic time in 100 ns units.
    virtual int64_t GetTime() const = 0;
};

// The system's monotonic time, in 100 ns units.
int64_t SystemTimeNow();

// The clock of a graph that plays without a sound device.
class SystemClock final : public ReferenceClock {
public:
    int64_t GetTime() const override { return SystemTimeNow(); }
};

// A clock that keeps the pace of a device that consumes samples (a sound card, whose crystal
// is not the system's) while that device plays, and of the system clock while it does not.
// The device reports how much media it has played; the clock moves towards that position
// smoothly, never faster or slower than 1/8 off the system pace, and never backwards, so
// devices that take their data in bursts do not make pictures jump.
class SlavedClock final : public ReferenceClock {
public:
    int64_t GetTime() const override;
    // The same, at a given system time (for tests; times before the last reading count as
    // that reading).
    int64_t TimeAt(int64_t systemTime) const;

    // The device starts or resumes playing; `devicePosition` is the media it has played so
    // far (100 ns units), from which its progress is measured from now on.
    void DeviceStarted(int64_t devicePosition) { DeviceStartedAt(SystemTimeNow(), devicePosition); }
    // The media the device has played so far (100 ns units); any thread.
    void DevicePlayed(int64_t devicePosition);
    // The device stops or pauses: the clock goes on at the system's pace.
    void DeviceStopped() { DeviceStoppedAt(SystemTimeNow()); }

    void DeviceStartedAt(int64_t systemTime, int64_t devicePosition);
    void DeviceStoppedAt(int64_t systemTime);

private:
    int64_t AdvanceLocked(int64_t systemTime) const;

    mutable std::mutex mutex_;
    mutable bool started_ = false;
    mutable int64_t lastSystem_ = 0;
    mutable int64_t lastValue_ = 0;
    bool deviceActive_ = false;
    int64_t anchorValue_ = 0;   // the clock's value when the device started
    int64_t anchorDevice_ = 0;  // the device's position then
    int64_t devicePosition_ = 0;
};

}  // namespace ts
