/*
 * Runs the DV scene detector in place on each frame. Transform passes the sample's bytes and media
 * start to ProcessFrame, which saves the last record, decodes the new one, updates the display
 * lines, checks for format and datecode breaks, then publishes the record and copies each DIF
 * sequence's header area. StartStreaming resets timing, the sent lines, the frame counter and the
 * kept records. Stop reports the open scene, blanks a shown display, signals the end and then
 * resets the scene state for the next run. Kept records sit in a ring indexed by media frame
 * modulo KeptFrames, under keptMutex_, so FrameInfoAt and WithSnapshotsAt can be called from other
 * threads.
 */
#include "filters/dv_scenedetect.h"

#include "base/datetime.h"
#include "base/formatdatetime.h"
#include "base/text.h"
#include "platform/formatblocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ts {

Tdv_sceneDetect::Tdv_sceneDetect()
    : TransInPlaceFilter(QString::fromLatin1(FilterName))
{
}

namespace {

// The average frame time of the input: from the video information header of a DV video
// stream, or, for an interleaved DV stream whose format is a DV information block, from the
// 50/60 Hz flag of its VAUX source pack (bit 21 set means 50 Hz). 0 when neither says.
int64_t FrameTimeOf(const MediaType& type)
{
    // A DV video stream carries the frame time in its video information header.
    if (type.formatType == FormatType::VideoInfo)
        return AvgTimePerFrame(type);
    if (type.formatType == FormatType::DvInfo) {
        const auto info = DecodeDvInfo(type.format);
        // A zero VAUX source payload counts as absent, so the frame time falls through to 0.
        if (info && info->vauxSrc != 0)
            return DvSystemOfSourcePayload(info->vauxSrc).avgTimePerFrame;
    }
    return 0;
}

}  // namespace

HResult Tdv_sceneDetect::CheckInputType(const MediaType& type)
{
    // Interleaved streams are accepted whatever their subtype; plain video only as DVSD.
    if (type.majorType == MajorType::Interleaved)
        return S_OK;
    if (type.majorType == MajorType::Video && type.subtype == Subtype::Dvsd)
        return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HResult Tdv_sceneDetect::StartStreaming()
{
    const MediaType& type = InputMediaType();
    // Without a format block there is nothing to take the frame time from, so the base class is
    // not started.
    if (type.format.isEmpty())
        return S_FALSE;
    timing_.StartStreaming(FrameTimeOf(type));
    // The sent lines are cleared so the first lines shown in this run reach the display callback
    // even if they equal the last run's.
    sentLine1_.clear();
    sentLine2_.clear();
    current_.FrameNumber = 0;
    // Emptied so records from an earlier run cannot answer for a media time that repeats in this
    // one.
    forgetKeptFrames();
    return TransInPlaceFilter::StartStreaming();
}

HResult Tdv_sceneDetect::Transform(MediaSample& sample)
{
    int64_t mediaStart = -1;
    // A sample without media times keeps -1, so ProcessFrame keeps no record for it.
    if (sample.GetMediaTime(&mediaStart, nullptr) != S_OK)
        mediaStart = -1;
    ProcessFrame(std::span<const uint8_t>(sample.GetPointer(), std::size_t(sample.GetActualDataLength())),
                 mediaStart);
    return S_OK;
}

void Tdv_sceneDetect::ProcessFrame(std::span<const uint8_t> frame, int64_t mediaFrame)
{
    const DvSystem* system = DvSystemForFrameSize(frame.size());
    // A frame of any other size returns before previous_, the snapshots or the frame counter
    // change.
    if (!system)
        return;
    const int n = system->sequences;

    // Copied before decode overwrites current_: the aspect check and checkDatecode compare the new
    // frame against this copy.
    previous_ = current_;
    decode(frame, n);
    updateDisplay();
    checkFormatChange();
    checkDatecode();
    // On a run's first frame, sceneStart_ was reset to FormatKnown false and current_.DateValid to
    // true, so neither check can break; only then does the scene start here.
    if (firstFramePending_) {
        sceneStart_ = current_;
        firstFramePending_ = false;
    }
    published_ = current_;
    for (int s = 0; s < n; ++s)
        std::memcpy(snapshots_[s].data(), frame.data() + std::size_t(s) * DifSequenceSize, DifHeaderAreaSize);
    snapshotSequences_ = n;
    // This must follow the snapshot copy, because keepFrame stores snapshotSequences_ and the
    // snapshots just taken.
    if (mediaFrame >= 0)
        keepFrame(mediaFrame);
    // Incremented last, so the published and kept records hold this frame's own 0-based number.
    ++current_.FrameNumber;
}

void Tdv_sceneDetect::keepFrame(int64_t mediaFrame)
{
    std::lock_guard lock(keptMutex_);
    // For example, media frame 40 lands in slot 8 and replaces whatever frame 8 left there.
    KeptFrame& slot = kept_[std::size_t(mediaFrame % KeptFrames)];
    slot.mediaFrame = mediaFrame;
    slot.info = current_;
    slot.sequences = snapshotSequences_;
    // Only the frame's own sequences are copied; later entries keep older data, and `sequences`
    // says how many are valid.
    std::copy_n(snapshots_.begin(), snapshotSequences_, slot.snapshots.begin());
}

void Tdv_sceneDetect::forgetKeptFrames()
{
    std::lock_guard lock(keptMutex_);
    // -1 marks a slot empty; keptAt rejects negative numbers, so an empty slot never matches.
    for (KeptFrame& slot : kept_)
        slot.mediaFrame = -1;
}

const Tdv_sceneDetect::KeptFrame* Tdv_sceneDetect::keptAt(int64_t frameNumber) const
{
    // Returning early for negatives also keeps the modulo from giving a negative index.
    if (frameNumber < 0)
        return nullptr;
    const KeptFrame& slot = kept_[std::size_t(frameNumber % KeptFrames)];
    // The slot must hold exactly the frame asked for: after frame 40 overwrote slot 8, asking for
    // 8 gives nullptr.
    return slot.mediaFrame == frameNumber ? &slot : nullptr;
}

bool Tdv_sceneDetect::FrameInfoAt(int64_t frameNumber, TDVFrameInfo* out) const
{
    std::lock_guard lock(keptMutex_);
    const KeptFrame* slot = keptAt(frameNumber);
    if (slot)
        *out = slot->info;
    return slot;
}

bool Tdv_sceneDetect::WithSnapshotsAt(int64_t frameNumber, const SnapshotsUse& use) const
{
    std::lock_guard lock(keptMutex_);
    const KeptFrame* slot = keptAt(frameNumber);
    // `use` runs while keptMutex_, a std::mutex, is held, so it must not call FrameInfoAt or
    // WithSnapshotsAt on this detector.
    if (slot)
        use(slot->snapshots, slot->sequences);
    return slot;
}

void Tdv_sceneDetect::decode(std::span<const uint8_t> frame, int n)
{
    TDVRecDate date{};
    TDateTime at = 0;
    // A date counts only when the pack is read and also converts to a date-time; otherwise
    // RecordedAt is 0, as TDVFrameInfo requires.
    if (ReadRecDate(frame, n, date) && RecDateToDateTime(date, at)) {
        current_.RecordedAt = at;
        current_.DateValid = true;
    } else {
        current_.RecordedAt = 0;
        current_.DateValid = false;
    }
    // These readers write into current_, which still holds the previous frame's values; that is
    // how the fields documented as kept survive a frame without their pack.
    current_.TimecodeValid = ReadTimecode(frame, n, current_.Timecode);
    const bool audioFound =
        ReadAudioInfo(frame, n, current_.SampleRate, current_.Quantization, current_.Channels);
    const bool controlFound = ReadWide(frame, n, current_.Wide);
    // Also called on a run's first frame if its aspect differs from the last frame of the previous
    // run.
    if (current_.Wide != previous_.Wide && OnAspectChanged)
        OnAspectChanged(current_.Wide);
    ReadNTSC(frame, current_.NTSC);
    // checkFormatChange compares formats only when both records have this set.
    current_.FormatKnown = audioFound && controlFound;
}

void Tdv_sceneDetect::updateDisplay()
{
    // The timing is advanced on every frame, whether or not anything is shown.
    const bool shown = timing_.NextFrame(current_.DateValid, current_.RecordedAt);
    if (!shown) {
        line1_.clear();
        line2_.clear();
        // The blanking call is made once, and only after something non-empty was sent.
        if (onDisplay_ && (!sentLine1_.isEmpty() || !sentLine2_.isEmpty())) {
            onDisplay_(current_, QString(), QString());
            sentLine1_.clear();
            sentLine2_.clear();
        }
        return;
    }

    const uint64_t generation = InlaySettingsGeneration();
    // The settings are copied only when their generation changes, not on every frame.
    if (generation != settingsGeneration_) {
        settings_ = CurrentInlaySettings();
        settingsGeneration_ = generation;
    }
    const TInlayLines lines = ComposeInlayLines(settings_, current_.DateValid, current_.RecordedAt,
                                                current_.TimecodeValid, current_.Timecode);
    line1_ = lines.Line1;
    line2_ = lines.Line2;
    // The callback runs only when a line differs from what it last received.
    if (onDisplay_ && (line1_ != sentLine1_ || line2_ != sentLine2_)) {
        onDisplay_(current_, line1_, line2_);
        sentLine1_ = line1_;
        sentLine2_ = line2_;
    }
}

void Tdv_sceneDetect::sceneBreak()
{
    // The scene reported ends before the current frame, which then starts the next one.
    if (OnScene)
        OnScene(sceneStart_, current_);
    sceneStart_ = current_;
}

void Tdv_sceneDetect::checkFormatChange()
{
    // Channels are not compared: a camcorder may switch pairs within one recording.
    if (sceneStart_.FormatKnown && current_.FormatKnown &&
        (sceneStart_.Wide != current_.Wide || sceneStart_.NTSC != current_.NTSC ||
         sceneStart_.SampleRate != current_.SampleRate ||
         sceneStart_.Quantization != current_.Quantization)) {
        sceneBreak();
        // The next dated frame must not be compared with a date from before the format change.
        datePairSeen_ = false;
    }
}

void Tdv_sceneDetect::checkDatecode()
{
    if (!current_.DateValid && previous_.DateValid) {
        // The datecode is lost (a stretch without date starts).
        if (current_.FrameNumber > 0)
            sceneBreak();
    } else if (!previous_.DateValid && current_.DateValid) {
        // The datecode returns: a new recording unless the undated stretch was short.
        const int64_t gap = int64_t(current_.FrameNumber) - int64_t(sceneStart_.FrameNumber);
        // Example: the date is lost at frame 100, which breaks and starts a scene there; it
        // returns at 108, a gap of 8 ≤ 12, so there is no break; a return at 120 would break.
        if (std::llabs(gap) > int64_t(gapThreshold_))
            sceneBreak();
        // The next dated frame compares against this date, not against the one before the gap.
        lastDate_ = current_.RecordedAt;
    } else if (previous_.DateValid && current_.DateValid) {
        // The datecode continues: a jump means the camcorder was paused in between.
        // Whole seconds: as fractions of a day, two times 5 s apart often differ by a
        // little more than 5/86400.
        if (datePairSeen_ && std::llabs(WholeSeconds(current_.RecordedAt) - WholeSeconds(lastDate_)) >
                                 dateJumpThresholdSeconds_)
            sceneBreak();
        // Example: 10:00:00 then 10:00:07 differ by 7 whole seconds, more than 5, so the scene
        // breaks.
        lastDate_ = current_.RecordedAt;
        datePairSeen_ = true;
    }
}

HResult Tdv_sceneDetect::Stop()
{
    // Reported even when no frame came; both records then have frame number 0, which gives an
    // empty scene.
    if (OnScene)
        OnScene(sceneStart_, current_);
    if (onDisplay_ && (!sentLine1_.isEmpty() || !sentLine2_.isEmpty()))
        onDisplay_(current_, QString(), QString());
    if (OnEnd)
        OnEnd();
    // The callbacks read the last run's records, so the reset follows them and the base Stop.
    const HResult result = TransInPlaceFilter::Stop();
    resetAfterStop();
    return result;
}

void Tdv_sceneDetect::resetAfterStop()
{
    sceneStart_.FrameNumber = 0;
    sceneStart_.DateValid = false;
    sceneStart_.TimecodeValid = false;
    // With FormatKnown false, the next run's first frame cannot trigger a format break.
    sceneStart_.FormatKnown = false;
    firstFramePending_ = true;
    current_.FrameNumber = 0;
    // A run that starts without datecode must not count its first frame as a lost datecode.
    current_.DateValid = true;
    lastDate_ = 0;
    dateJumpThresholdSeconds_ = 5;
    datePairSeen_ = false;
    timing_.ClearCountdown();
    sentLine1_.clear();
    sentLine2_.clear();
    // A display callback must be set again before each run.
    onDisplay_ = nullptr;
    forgetKeptFrames();
}

}  // namespace ts
