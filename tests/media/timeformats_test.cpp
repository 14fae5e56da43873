/*
 * Checks the time and format-tag text functions against tables of inputs and exact expected
 * strings, including zero, negative, non-finite and extreme values. The durations in the tables
 * count 10,000,000 units per second; for example, 36,000,000,000 is shown as one hour. Frame
 * positions are given as a frame count and a frame rate, and are checked in three notations at
 * once.
 */
#include "media/timeformats.h"

#include "support/printers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ts {
namespace {

constexpr double Nan = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Example: 12,400,000 units at 400,000 per frame is 31 frames, shown as 1 s and 6 frames. For
// 9,900,000 units, 24.75 frames rounds to 25, which carries into "1s 00fr". A zero frame time
// shows whole seconds only, and a negative frame time shows 0 frames.
TEST(TimeFormats, FrameDuration)
{
    struct Case {
        int64_t frameTime, duration;
        const char* text;
    } cases[] = {
        {400000, 36'000'000'000, "1h 00mn 00s 00fr"},
        {400000, 4'200'000, "10fr"},
        {400000, 12'400'000, "1s 06fr"},
        {400000, 0, "0fr"},
        {400000, 1'852'000'000, "3mn 05s 05fr"},
        {333667, 10'010'010, "1s 00fr"},
        {333667, 19'999'999, "2s 00fr"},   // 59.94 frames: rounded, a whole second carried
        {333667, 7'340'733, "22fr"},       // 22 NTSC frames last a little less than 22 x 333667
        {333667, 9'676'333, "29fr"},
        {400000, 9'900'000, "1s 00fr"},
        {400000, 123 * 36'000'000'000 + 65 * 10'000'000, "123h 01mn 05s 00fr"},
        {400000, -12'400'000, "-1s 06fr"},
        {0, 12'400'000, "1s 00fr"},        // no frame time: no frames
        {-400000, 4'200'000, "0fr"},
        {400000, std::numeric_limits<int64_t>::min(), "-256204778h 48mn 05s 12fr"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatFrameDuration(c.frameTime, c.duration), QString::fromLatin1(c.text))
            << c.frameTime << " " << c.duration;
}

TEST(TimeFormats, MsDuration)
{
    struct Case {
        int64_t duration;
        const char* text;
    } cases[] = {
        {1'234'567, "123milliseconds"},
        {0, "0milliseconds"},
        {12'345'678, "1s 234ms"},
        {600'000'000, "1mn 00s 000ms"},
        {36'000'000'000 + 10'000, "1h 00mn 00s 001ms"},
        {-1'234'567, "-123milliseconds"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatMsDuration(c.duration), QString::fromLatin1(c.text)) << c.duration;
}

TEST(TimeFormats, FramePositions)
{
    struct Case {
        int32_t frames;
        double fps;
        const char* colon;
        const char* dotted;
        const char* srt;
    } cases[] = {
        {90, 25, "03:15", "00.00.03.15", "00:00:03,600"},
        {90000, 25, "1:00:00:00", "01.00.00.00", "01:00:00,000"},
        {1525, 25, "01:01:00", "00.01.01.00", "00:01:01,000"},
        {0, 25, "00:00", "00.00.00.00", "00:00:00,000"},
        {1, 29.97, "00:01", "00.00.00.01", "00:00:00,033"},
        {30, 29.97, "01:00", "00.00.01.00", "00:00:01,001"},
        {29, 29.97, "00:29", "00.00.00.29", "00:00:00,968"},
        {-90, 25, "-03:15", "-00.00.03.15", "00:00:00,000"},
        {5, 0, "??", "0:00:00:00", "00:00:00,000"},
        {5, -25, "??", "0:00:00:00", "00:00:00,000"},
        {5, Nan, "??", "0:00:00:00", "00:00:00,000"},
        {5, Inf, "??", "0:00:00:00", "00:00:00,000"},
        {std::numeric_limits<int32_t>::max(), 25, "23860:55:45:22", "23860.55.45.22",
         "23860:55:45,880"},
        {90, 0.001, "25:00:00:00", "25.00.00.00", "25:00:00,000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatFramesColon(c.frames, c.fps), QString::fromLatin1(c.colon))
            << c.frames << " at " << c.fps;
        EXPECT_EQ(FormatFramesDotted(c.frames, c.fps), QString::fromLatin1(c.dotted))
            << c.frames << " at " << c.fps;
        EXPECT_EQ(FormatSrtTime(c.frames, c.fps), QString::fromLatin1(c.srt))
            << c.frames << " at " << c.fps;
    }
}

// Tags 98 and 117 must both give VOXWARE. The loop over all 65,536 tags fixes the number of named
// ones at exactly 64, so adding or removing a name changes this count.
TEST(TimeFormats, WaveFormatNames)
{
    EXPECT_EQ(WaveFormatName(1), QStringLiteral("PCM"));
    EXPECT_EQ(WaveFormatName(85), QStringLiteral("MP3"));
    EXPECT_EQ(WaveFormatName(98), QStringLiteral("VOXWARE"));
    EXPECT_EQ(WaveFormatName(117), QStringLiteral("VOXWARE"));
    EXPECT_EQ(WaveFormatName(5120), QStringLiteral("NORRIS"));
    EXPECT_EQ(WaveFormatName(0), QStringLiteral("Unknown"));
    EXPECT_EQ(WaveFormatName(255), QStringLiteral("Unknown"));
    EXPECT_EQ(WaveFormatName(0xFFFE), QStringLiteral("Unknown"));
    int known = 0;
    for (int tag = 0; tag <= 0xFFFF; ++tag)
        known += WaveFormatName(uint16_t(tag)) != QStringLiteral("Unknown");
    EXPECT_EQ(known, 64);
}

}  // namespace
}  // namespace ts
