/*
 * Keeps the display timing and builds the display texts of the inlay and the subtitles.
 * TInlayDisplayTiming turns a duration in seconds into a frame count using the input's frame time.
 * Under its mutex it runs a countdown that NextFrame lowers once per frame and that the scene and
 * day modes refill. ComposeInlayLines fills the date and timecode codes of the shared templates on
 * each frame; ExpandPersonalTemplate and InlayTemplatesFor build those templates once per file,
 * and RebuildInlayTemplates stores them under the settings lock. PreviewInlayText fills a template
 * for the editor without any streaming.
 */
#include "filters/inlaytext.h"

#include "base/formatdatetime.h"
#include "base/text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ts {

// --- Display timing -----------------------------------------------------------------------

void TInlayDisplayTiming::updateFrames()
{
    // Nothing is computed until both a duration and a known frame time exist; until then frames_
    // keeps its last value (125 at first).
    if (!seconds_ || frameTime_ <= 0)
        return;
    // In 64 bits and clamped: a long duration must not wrap around into a negative count.
    const double frames = Round(double(int64_t(*seconds_) * 10'000'000) / double(frameTime_));
    frames_ = int32_t(std::clamp<double>(frames, 0, std::numeric_limits<int32_t>::max()));
}

void TInlayDisplayTiming::SetDisplaySeconds(int seconds)
{
    std::lock_guard lock(mutex_);
    seconds_ = seconds;
    updateFrames();
    // Restarts the countdown; in Once mode this restart is the only time it is filled.
    countdown_ = frames_ - 1;
}

void TInlayDisplayTiming::SetDisplayMode(uint8_t mode)
{
    std::lock_guard lock(mutex_);
    mode_ = mode;
    countdown_ = frames_ - 1;
}

void TInlayDisplayTiming::StartStreaming(int64_t frameTime)
{
    std::lock_guard lock(mutex_);
    frameTime_ = frameTime;
    updateFrames();
    countdown_ = frames_ - 1;
}

void TInlayDisplayTiming::ClearCountdown()
{
    std::lock_guard lock(mutex_);
    // Zero hides the text from the next frame on, in every mode but Permanently.
    countdown_ = 0;
}

bool TInlayDisplayTiming::NextFrame(bool dateValid, double recordedAt)
{
    std::lock_guard lock(mutex_);
    // The countdown is lowered before any trigger is looked at, so a trigger on this frame still
    // leaves the full frames_: with 125, the trigger frame and the 124 after it are shown.
    if (countdown_ > 0)
        --countdown_;
    if (dateValid) {
        // A new scene: the recording time jumps forward or goes back.
        // Compared in whole seconds, like the scene detector's jumps: a step of exactly 2 s
        // is not a new scene however the two times round as fractions of a day.
        const int64_t step = WholeSeconds(recordedAt) - WholeSeconds(lastDate_);
        // In scene mode, a jump of more than 2 s or any step back restarts the countdown.
        if (mode_ == OnEachNewScene && (step > 2 || step < 0))
            countdown_ = frames_;
        // Day mode triggers on a change of calendar day, or on a gap of more than one day even
        // when the day number comes out equal.
        if (mode_ == OnEachNewDay &&
            (DecodeDateTime(recordedAt).day != DecodeDateTime(lastDate_).day ||
             std::fabs(recordedAt - lastDate_) > 1.0))
            countdown_ = frames_;
    }
    // A frame without a date stores 0, so the next dated frame is compared with 0 rather than with
    // the last dated one.
    lastDate_ = dateValid ? recordedAt : 0;
    // Permanently shows every frame whatever the countdown says; Once only counts down from the
    // last restart.
    return mode_ == Permanently || countdown_ > 0;
}

uint8_t TInlayDisplayTiming::DisplayMode() const
{
    std::lock_guard lock(mutex_);
    return mode_;
}

int32_t TInlayDisplayTiming::DisplayFrames() const
{
    std::lock_guard lock(mutex_);
    return frames_;
}

int64_t TInlayDisplayTiming::FrameTime() const
{
    std::lock_guard lock(mutex_);
    return frameTime_;
}

// --- Texts --------------------------------------------------------------------------------

TInlayLines ComposeInlayLines(const TInlaySettings& settings, bool dateValid, double recordedAt,
                              bool timecodeValid, const TDVTimecode& timecode)
{
    QString d1, d2, t;
    if (dateValid) {
        // The shift is added before formatting, so it can move the shown day.
        const double shown = recordedAt + settings.CurrentDisplayShift;
        d1 = FormatDateTime(settings.InlayDateFormat1, shown);
        d2 = FormatDateTime(settings.InlayDateFormat2, shown);
    }
    if (timecodeValid)
        t = TimecodeText(timecode);
    auto expand = [&](const QString& pattern) {
        // Codes are replaced in the order %D1, %D2, %T, each pass working on the whole result of
        // the one before.
        return ReplaceAllIgnoreCase(
            ReplaceAllIgnoreCase(ReplaceAllIgnoreCase(pattern, QStringLiteral("%D1"), d1),
                                 QStringLiteral("%D2"), d2),
            QStringLiteral("%T"), t);
    };
    return {expand(settings.InlayLine1Template), expand(settings.InlayLine2Template)};
}

QString ExpandPersonalTemplate(const QString& pattern, int lineNumber, const TInlayFileInfo* file)
{
    // Without a file no code is replaced, not even %D.
    if (!file)
        return pattern;
    QString out;
    out.reserve(pattern.size() + 64);
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        // A % that is the last character has no code after it and is copied as it is.
        if (pattern[i] != u'%' || i + 1 >= pattern.size()) {
            out += pattern[i];
            continue;
        }
        // The code letter is compared upper-cased, so %f and %F are the same code.
        switch (pattern[i + 1].toUpper().unicode()) {
        case u'D':
            // The date stays a code: it is filled in on every frame.
            out += lineNumber == 1 ? QStringLiteral("%D1") : QStringLiteral("%D2");
            break;
        case u'F': out += file->BaseName; break;
        case u'E': out += file->Ext; break;
        case u'P': out += file->Folder; break;
        case u'C': out += file->Codec; break;
        case u'I': out += file->ImageSizeText + file->AspectText; break;
        case u'A': out += file->AudioText; break;
        case u'U': out += file->DurationText; break;
        default:
            // Not a file code ("%T", or a lone "%"): kept, and the next character is read
            // on its own.
            out += pattern[i];
            // continue skips the ++i below, so only the % itself is consumed.
            continue;
        }
        // Skips the code letter that has just been used.
        ++i;
    }
    return out;
}

std::optional<TInlayLines> InlayTemplatesFor(int whatIncrust, const QString& perso1,
                                             const QString& perso2, const TInlayFileInfo* file)
{
    switch (whatIncrust) {
    case 0: return TInlayLines{QStringLiteral("%D1"), QStringLiteral("%D2")};
    case 1: return TInlayLines{QString(), QStringLiteral("%T")};
    case 2: return TInlayLines{ExpandPersonalTemplate(perso1, 1, file), ExpandPersonalTemplate(perso2, 2, file)};
    default: return std::nullopt;
    }
}

void RebuildInlayTemplates(int whatIncrust, const QString& perso1, const QString& perso2)
{
    UpdateInlaySettings([&](TInlaySettings& settings) {
        // This runs under the settings lock and takes the file from the same settings it writes,
        // so the new templates match the InlayFile in place. An unknown whatIncrust leaves the
        // templates as they were.
        if (const auto lines = InlayTemplatesFor(whatIncrust, perso1, perso2, settings.InlayFile.get())) {
            settings.InlayLine1Template = lines->Line1;
            settings.InlayLine2Template = lines->Line2;
        }
    });
}

QString PreviewInlayText(const QString& pattern, const QString& dateFormat1, const QString& dateFormat2,
                         const TInlayFileInfo* file, TDateTime now)
{
    // A Datecode of 0 means the file has none.
    const double date = file && file->Datecode != 0 ? file->Datecode : now;
    // Placeholders such as N/A, - or an empty text are at most 3 characters long, so they give way
    // to the zero timecode.
    const QString timecode = file && file->TimecodeText.size() > 3 ? file->TimecodeText
                                                                   : QStringLiteral("0:00:00:00");
    QString out = ReplaceAllIgnoreCase(pattern, QStringLiteral("%D1"), FormatDateTime(dateFormat1, date));
    out = ReplaceAllIgnoreCase(out, QStringLiteral("%D2"), FormatDateTime(dateFormat2, date));
    return ReplaceAllIgnoreCase(out, QStringLiteral("%T"), timecode);
}

}  // namespace ts
