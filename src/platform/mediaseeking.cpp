#include "platform/mediaseeking.h"

namespace ts {

namespace {
constexpr __int128 Units = 10000000;  // 100 ns units per second

// Floor division for a positive divisor.
__int128 FloorDiv(__int128 a, __int128 b)
{
    __int128 q = a / b;
    if ((a % b != 0) && (a < 0))
        --q;
    return q;
}
}  // namespace

int64_t FrameToTime(int64_t frame, uint32_t rate, uint32_t scale)
{
    if (rate == 0)
        return 0;
    return int64_t(FloorDiv(__int128(frame) * scale * Units, rate));
}

int64_t TimeToFrame(int64_t time, uint32_t rate, uint32_t scale)
{
    if (rate == 0 || scale == 0)
        return 0;
    // Largest n with floor(n * scale * Units / rate) <= time, that is
    // n * scale * Units < (time + 1) * rate.
    return int64_t(FloorDiv((__int128(time) + 1) * rate - 1, __int128(scale) * Units));
}

int64_t TimeToFrameCeil(int64_t time, uint32_t rate, uint32_t scale)
{
    if (rate == 0 || scale == 0)
        return 0;
    const int64_t n = TimeToFrame(time, rate, scale);
    return FrameToTime(n, rate, scale) >= time ? n : n + 1;
}

}  // namespace ts
