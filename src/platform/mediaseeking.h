#pragma once
// Positioning a stream. The filter that reads the file (a splitter) implements it; the
// graph forwards its own seeking calls to that filter and converts between time formats.
// Positions given to and returned by a MediaSeeking are always in 100 ns units; the
// conversions to frames are the filter's, because only it knows the frame rate.
// Called on the graph's controlling thread.

#include "platform/hresult.h"

#include <cstdint>
#include <optional>

namespace ts {

enum class TimeFormat {
    MediaTime,  // 100 ns units
    Frame,      // frame numbers of the video stream
};

class MediaSeeking {
public:
    virtual ~MediaSeeking() = default;

    virtual bool IsFormatSupported(TimeFormat format) const = 0;
    virtual HResult GetDuration(int64_t* duration) const = 0;
    // The start and stop positions of the current segment.
    virtual HResult GetPositions(int64_t* start, int64_t* stop) const = 0;
    // Absolute positions; a missing value stays as it is. While the graph streams, the
    // filter flushes downstream and goes on from the new start at once.
    virtual HResult SetPositions(std::optional<int64_t> start, std::optional<int64_t> stop) = 0;
    // E_INVALIDARG when either format is unsupported.
    virtual HResult ConvertTimeFormat(int64_t* target, TimeFormat targetFormat, int64_t source,
                                      TimeFormat sourceFormat) const = 0;
};

// Frame <-> 100 ns conversions for a frame rate of rate/scale frames per second, exact in
// both directions: TimeToFrame(FrameToTime(n)) == n.
// The start time of frame n, rounded down.
int64_t FrameToTime(int64_t frame, uint32_t rate, uint32_t scale);
// The frame whose span [FrameToTime(n), FrameToTime(n + 1)) holds `time`.
int64_t TimeToFrame(int64_t time, uint32_t rate, uint32_t scale);
// The first frame that starts at or after `time`.
int64_t TimeToFrameCeil(int64_t time, uint32_t rate, uint32_t scale);

}  // namespace ts
