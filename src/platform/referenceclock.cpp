/*
 * Gives the system's steady time in 100 ns ticks and runs the slaved clock on it. Every public
 * call takes the mutex and goes through AdvanceLocked, which keeps the last reading so each later
 * reading continues from it. DevicePlayed only stores a newer position, which the next reading
 * steers towards.
 */
#include "platform/referenceclock.h"

#include <algorithm>
#include <chrono>

namespace ts {

int64_t SystemTimeNow()
{
    using Hundreds = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
    return std::chrono::duration_cast<Hundreds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int64_t SlavedClock::GetTime() const
{
    return TimeAt(SystemTimeNow());
}

int64_t SlavedClock::TimeAt(int64_t systemTime) const
{
    std::lock_guard lock(mutex_);
    return AdvanceLocked(systemTime);
}

// The clock starts at the system time and from then on moves by the elapsed system time,
// corrected towards the device's position by at most 1/8 of that elapsed time.
int64_t SlavedClock::AdvanceLocked(int64_t systemTime) const
{
    if (!started_) {
        started_ = true;
        lastSystem_ = systemTime;
        lastValue_ = systemTime;
        return lastValue_;
    }
    // An earlier system time counts as no elapsed time.
    const int64_t elapsed = std::max<int64_t>(0, systemTime - lastSystem_);
    int64_t value = lastValue_ + elapsed;
    if (deviceActive_) {
        const int64_t target = anchorValue_ + (devicePosition_ - anchorDevice_);
        // The correction is at most elapsed/8, so the value never falls below lastValue_: with 8
        // ms elapsed (80 000) the clock moves between 70 000 and 90 000.
        const int64_t limit = elapsed / 8;
        value += std::clamp<int64_t>(target - value, -limit, limit);
    }
    lastSystem_ = std::max(lastSystem_, systemTime);
    lastValue_ = value;
    return value;
}

void SlavedClock::DevicePlayed(int64_t devicePosition)
{
    std::lock_guard lock(mutex_);
    devicePosition_ = devicePosition;
}

void SlavedClock::DeviceStartedAt(int64_t systemTime, int64_t devicePosition)
{
    std::lock_guard lock(mutex_);
    // The anchor is the clock's own advanced value, so starting the device causes no jump.
    anchorValue_ = AdvanceLocked(systemTime);
    anchorDevice_ = devicePosition;
    devicePosition_ = devicePosition;
    deviceActive_ = true;
}

void SlavedClock::DeviceStoppedAt(int64_t systemTime)
{
    std::lock_guard lock(mutex_);
    AdvanceLocked(systemTime);
    deviceActive_ = false;
}

}  // namespace ts
