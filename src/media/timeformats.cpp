/*
 * Turns 100 ns durations and frame counts into the text forms used in reports and subtitles, and
 * names WAVE format tags. Values are split on their magnitude, and WithSign prefixes the sign at
 * the end, so a negative value reads as '-' plus the positive text. SplitFrames turns a frame
 * count at a given rate into whole seconds and leftover frames before they are laid out as hours,
 * minutes and seconds. A rate that is zero, negative or not finite yields a fixed fallback text
 * instead.
 */
#include "media/timeformats.h"

#include "base/text.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ts {
namespace {

constexpr uint64_t UnitsPerSecond = 10'000'000;  // 100 ns units
constexpr uint64_t UnitsPerMs = 10'000;

// Writing 0 - uint64_t(value) avoids the overflow of negating INT64_MIN, whose magnitude 2^63 fits
// the unsigned type.
uint64_t Magnitude(int64_t value)
{
    return value < 0 ? 0 - uint64_t(value) : uint64_t(value);
}

QString WithSign(bool negative, const QString& text)
{
    return negative ? QLatin1Char('-') + text : text;
}

// NaN already fails fps > 0, so the isfinite test only adds the exclusion of infinity.
bool IsRate(double fps)
{
    return fps > 0 && std::isfinite(fps);
}

// Whole seconds and the frames left over of a frame count, the seconds rounded down.
struct SecondsAndFrames {
    int64_t seconds;
    int64_t frames;
};

// Seconds are truncated and the rest goes through Round. For example, 95 frames at 29.97 give
// 95/29.97 ≈ 3.17, so 3 s, and a rest of 95 − 89.91 = 5.09, so 5 frames.
SecondsAndFrames SplitFrames(int64_t frames, double fps)
{
    const int64_t seconds = Round(std::trunc(double(frames) / fps));
    const int64_t rest = Round(double(frames) - double(seconds) * fps);
    // The clamp at 0 keeps a rest that lands just below zero through floating-point error from
    // printing a negative frame field.
    return {seconds, std::max<int64_t>(rest, 0)};
}

struct WaveFormat {
    uint16_t tag;
    const char* name;
};

// WAVE format tags as registered for RIFF files (mmreg.h names without WAVE_FORMAT_).
constexpr std::array<WaveFormat, 64> WaveFormats = {{
    {1, "PCM"},
    {2, "ADPCM"},
    {3, "IEEE_FLOAT"},
    {5, "IBM_CVSD"},
    {6, "ALAW"},
    {7, "MULAW"},
    {16, "OKI_ADPCM"},
    {17, "DVI_ADPCM"},
    {18, "MEDIASPACE_ADPCM"},
    {19, "SIERRA_ADPCM"},
    {20, "G723_ADPCM"},
    {21, "DIGISTD"},
    {22, "DIGIFIX"},
    {23, "DIALOGIC_OKI_ADPCM"},
    {24, "MEDIAVISION_ADPCM"},
    {32, "YAMAHA_ADPCM"},
    {33, "SONARC"},
    {34, "DSPGROUP_TRUESPEECH"},
    {35, "ECHOSC1"},
    {36, "AUDIOFILE_AF36"},
    {37, "APTX"},
    {38, "AUDIOFILE_AF10"},
    {48, "DOLBY_AC2"},
    {49, "GSM610"},
    {50, "MSNAUDIO"},
    {51, "ANTEX_ADPCME"},
    {52, "CONTROL_RES_VQLPC"},
    {53, "DIGIREAL"},
    {54, "DIGIADPCM"},
    {55, "CONTROL_RES_CR10"},
    {56, "NMS_VBXADPCM"},
    {57, "CS_IMAADPCM"},
    {58, "ECHOSC3"},
    {59, "ROCKWELL_ADPCM"},
    {60, "ROCKWELL_DIGITALK"},
    {61, "XEBEC"},
    {64, "G721_ADPCM"},
    {65, "G728_CELP"},
    {80, "MPEG"},
    {85, "MP3"},
    {96, "CIRRUS"},
    {97, "ESPCM"},
    {98, "VOXWARE"},
    {99, "CANOPUS_ATRAC"},
    {100, "G726_ADPCM"},
    {101, "G722_ADPCM"},
    {102, "DSAT"},
    {103, "DSAT_DISPLAY"},
    {117, "VOXWARE"},
    {128, "SOFTSOUND"},
    {256, "RHETOREX_ADPCM"},
    {512, "CREATIVE_ADPCM"},
    {514, "CREATIVE_FASTSPEECH8"},
    {515, "CREATIVE_FASTSPEECH10"},
    {544, "QUARTERDECK"},
    {768, "FM_TOWNS_SND"},
    {1024, "BTV_DIGITAL"},
    {4096, "OLIGSM"},
    {4097, "OLIADPCM"},
    {4098, "OLICELP"},
    {4099, "OLISBC"},
    {4100, "OLIOPR"},
    {4352, "LH_CODEC"},
    {5120, "NORRIS"},
}};
// Every one of the 64 rows is filled (a missing row would be a zero tag).
static_assert(std::ranges::none_of(WaveFormats, [](const WaveFormat& f) { return f.tag == 0; }));

}  // namespace

QString FormatFrameDuration(int64_t frameTime, int64_t duration)
{
    const uint64_t d = Magnitude(duration);
    uint64_t total = d / UnitsPerSecond;
    qulonglong f = 0;
    if (frameTime > 0) {
        // Frame times are rounded to 100 ns (333667 for NTSC), so n frames may last a little
        // less than n frame times: the frames are rounded to the nearest (ties to even), not
        // truncated. A rest that rounds to a whole second's worth of frames carries into the
        // seconds.
        const uint64_t t = uint64_t(frameTime);
        const uint64_t rest = d % UnitsPerSecond;
        f = rest / t;
        const uint64_t over = rest % t;
        if (over > t - over || (over == t - over && f % 2 == 1))  // ties to even
            ++f;
        // For example, rest 9,999,000 with t = 333667 gives f = 29 and over = 322,657, which
        // exceeds 11,010, so f becomes 30. Since 30 × 333667 ≥ 10,000,000, the seconds go up by
        // one and f returns to 0.
        if (f * t >= UnitsPerSecond) {
            ++total;
            f = 0;
        }
    }
    const qulonglong h = total / 3600, m = total / 60 % 60, s = total % 60;
    QString text;
    // Leading zero units are dropped: the largest non-zero unit comes first, unpadded, and the
    // rest take two digits. Under one second only the frames remain, as in "7fr".
    if (h > 0)
        text = QString::asprintf("%lluh %.2llumn %.2llus %.2llufr", h, m, s, f);
    else if (m > 0)
        text = QString::asprintf("%llumn %.2llus %.2llufr", m, s, f);
    else if (s == 0)
        text = QString::asprintf("%llufr", f);
    else
        text = QString::asprintf("%llus %.2llufr", s, f);
    return WithSign(duration < 0, text);
}

QString FormatMsDuration(int64_t duration)
{
    const uint64_t d = Magnitude(duration);
    // Milliseconds are truncated, not rounded; for example, 12,349,999 units give 1 s and 234 ms.
    const qulonglong ms = (d % UnitsPerSecond) / UnitsPerMs;
    const uint64_t total = d / UnitsPerSecond;
    const qulonglong h = total / 3600, m = total / 60 % 60, s = total % 60;
    QString text;
    if (h > 0)
        text = QString::asprintf("%lluh %.2llumn %.2llus %.3llums", h, m, s, ms);
    else if (m > 0)
        text = QString::asprintf("%llumn %.2llus %.3llums", m, s, ms);
    else if (s == 0)
        text = QString::asprintf("%llumilliseconds", ms);
    else
        text = QString::asprintf("%llus %.3llums", s, ms);
    return WithSign(duration < 0, text);
}

QString FormatFramesColon(int32_t frames, double fps)
{
    if (!IsRate(fps))
        return QStringLiteral("??");
    // The magnitude of an int32, even INT32_MIN, fits in int64, so the cast back is exact.
    const auto [seconds, f] = SplitFrames(int64_t(Magnitude(frames)), fps);
    const qlonglong h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    QString text;
    if (h > 0)
        text = QString::asprintf("%lld:%.2lld:%.2lld:%.2lld", h, m, s, qlonglong(f));
    else if (m > 0)
        text = QString::asprintf("%.2lld:%.2lld:%.2lld", m, s, qlonglong(f));
    else
        text = QString::asprintf("%.2lld:%.2lld", s, qlonglong(f));
    return WithSign(frames < 0, text);
}

QString FormatFramesDotted(int32_t frames, double fps)
{
    if (!IsRate(fps))
        return QStringLiteral("0:00:00:00");
    // Hours always appear here with at least two digits, unlike FormatFramesColon, which drops
    // leading zero units.
    const auto [seconds, f] = SplitFrames(int64_t(Magnitude(frames)), fps);
    const QString text = QString::asprintf("%.2lld.%.2lld.%.2lld.%.2lld", qlonglong(seconds / 3600),
                                           qlonglong(seconds / 60 % 60), qlonglong(seconds % 60),
                                           qlonglong(f));
    return WithSign(frames < 0, text);
}

QString FormatSrtTime(int32_t frames, double fps)
{
    // Zero or negative frames and bad rates all give 00:00:00,000; for example, 100 frames at 25
    // fps give 4000 ms, shown as 00:00:04,000.
    const int64_t ms = frames > 0 && IsRate(fps) ? Round(double(frames) * 1000.0 / fps) : 0;
    const int64_t seconds = ms / 1000;
    return QString::asprintf("%.2lld:%.2lld:%.2lld,%.3lld", qlonglong(seconds / 3600),
                             qlonglong(seconds / 60 % 60), qlonglong(seconds % 60),
                             qlonglong(ms % 1000));
}

QString WaveFormatName(uint16_t tag)
{
    // A linear search over the 64 rows; any tag not listed, including 0, yields "Unknown".
    const auto it = std::find_if(WaveFormats.begin(), WaveFormats.end(),
                                 [tag](const WaveFormat& f) { return f.tag == tag; });
    return it != WaveFormats.end() ? QString::fromLatin1(it->name) : QStringLiteral("Unknown");
}

}  // namespace ts
