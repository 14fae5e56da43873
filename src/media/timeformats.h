#pragma once
// The duration and position texts of the properties panel, the scene list, the SRT
// subtitles and the exports, and the names of WAVE format tags. Pure functions.
//
// Durations are 100 ns counts (10,000,000 per second); positions are frame counts with a
// frame rate in frames per second. A negative duration or frame count is written as "-"
// followed by the text of its magnitude.

#include <QString>

#include <cstdint>

namespace ts {

// "1h 00mn 00s 00fr", "3mn 05s 12fr", "1s 06fr" or "10fr": frameTime is the duration of one
// frame; the frames of the incomplete second are rounded to the nearest (carrying into the
// seconds when they make a whole second); with a frameTime of 0 or less they count as 0.
QString FormatFrameDuration(int64_t frameTime, int64_t duration);
// "1h 00mn 00s 000ms", "3mn 05s 120ms", "1s 060ms" or "123milliseconds".
QString FormatMsDuration(int64_t duration);
// "1:00:00:00", "01:00:00" or "03:15" (h:mm:ss:ff with the leading zero fields left out);
// "??" when fps is not a positive number.
QString FormatFramesColon(int32_t frames, double fps);
// "00.00.03.15" (hh.mm.ss.ff); "0:00:00:00" when fps is not a positive number.
QString FormatFramesDotted(int32_t frames, double fps);
// SRT time "00:00:00,033" (hh:mm:ss,mmm); a negative frame count or an fps that is not a
// positive number gives "00:00:00,000", as SRT has no negative times.
QString FormatSrtTime(int32_t frames, double fps);
// The name of a WAVE format tag ("PCM", "IEEE_FLOAT", "MP3"...), "Unknown" for others.
QString WaveFormatName(uint16_t tag);

}  // namespace ts
