#include "filters/dv_dvheader.h"

#include "base/formatdatetime.h"
#include "media/difblocks.h"
#include "media/dvpacks.h"
#include "media/dvsystem.h"

#include <cstring>

namespace ts {
namespace {

// Writes the date into every recording date and time pack of the frame: subcode and VAUX,
// and the copy some camcorders keep in the audio blocks, so that no reader finds the old
// value anywhere. fillUnused: see WriteRecDate.
void WriteDatecode(std::span<uint8_t> frame, int sequences, const TDVRecDate& date, bool fillUnused)
{
    WriteRecDate(frame, sequences, date, fillUnused);
    WriteAauxRecDate(frame, sequences, date);
}

QString DateTimeText(TDateTime value)
{
    return FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), value);
}

// Whether the value can be shown as a date at all (a huge shift gives years past 9999).
bool Printable(TDateTime value)
{
    TDateTime first = 0;
    TDateTime end = 0;
    TryEncodeDate(1, 1, 1, first);
    TryEncodeDate(9999, 12, 31, end);
    return value >= first && value < end + 1;
}

}  // namespace

Tdv_DVheader::Tdv_DVheader(std::shared_ptr<const Tdv_sceneDetect> detector)
    : TransInPlaceFilter(QString::fromLatin1(FilterName)), detector_(std::move(detector))
{
}

void Tdv_DVheader::SetNextDatecode(TDateTime at)
{
    overwriteStart_ = at;
    overwritten525_ = 0;
    overwritten625_ = 0;
}

TDateTime Tdv_DVheader::NextDatecode() const
{
    const double seconds = double(overwritten525_) * double(DvNtsc.scale) / double(DvNtsc.rate) +
                           double(overwritten625_) * double(DvPal.scale) / double(DvPal.rate);
    return overwriteStart_ + seconds / SecondsPerDay;
}

HResult Tdv_DVheader::CheckInputType(const MediaType& type)
{
    if (type.majorType == MajorType::Interleaved)
        return S_OK;
    if (type.majorType == MajorType::Video && type.subtype == Subtype::Dvsd)
        return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HResult Tdv_DVheader::StartStreaming()
{
    frameNumber_ = 0;
    return S_OK;
}

HResult Tdv_DVheader::Transform(MediaSample& sample)
{
    QString error;
    int64_t mediaStart = -1;
    if (sample.GetMediaTime(&mediaStart, nullptr) != S_OK)
        mediaStart = -1;
    if (ProcessFrame(std::span<uint8_t>(sample.GetPointer(), std::size_t(sample.GetActualDataLength())), &error,
                     mediaStart))
        return S_OK;
    NotifyError(E_FAIL, error);
    return E_FAIL;
}

bool Tdv_DVheader::ProcessFrame(std::span<uint8_t> frame, QString* error, int64_t mediaFrame)
{
    const DvSystem* system = DvSystemForFrameSize(frame.size());
    if (!system)
        return true;
    const int n = system->sequences;
    const int64_t number = frameNumber_++;

    if (RestoreHeaders)
        restoreHeaders(frame, n, mediaFrame);
    if (timeShift_ != 0 && !shiftTime(frame, n, number, error))
        return false;
    if (ChangeAspect)
        SetWide(frame, n, Wide);
    if (Overwrite) {
        const TDateTime next = NextDatecode();
        TDVRecDate date;
        if (!DatecodeFromDateTime(next, date)) {
            if (error)
                *error = QStringLiteral("Frame %1: the datecode %2 is outside the years %3 to %4 "
                                        "that a DV datecode can hold.")
                             .arg(number)
                             .arg(Printable(next) ? DateTimeText(next) : QStringLiteral("asked for"))
                             .arg(DvFirstYear)
                             .arg(DvLastYear);
            return false;
        }
        WriteDatecode(frame, n, date, true);  // frames without a datecode get one
        ++(system->ntsc ? overwritten525_ : overwritten625_);
    }
    return true;
}

void Tdv_DVheader::restoreHeaders(std::span<uint8_t> frame, int n, int64_t mediaFrame) const
{
    if (!detector_)
        return;
    const auto restore = [&](const std::array<TDVHeaderSnapshot, 12>& snapshots, int kept) {
        // Before the detector has seen a DV frame its snapshots are zeros, not headers.
        if (kept == 0)
            return;
        for (int s = 0; s < n; ++s) {
            // A 625/50 frame after a 525/60 source has two sequences more than were kept:
            // they get the first sequence's metadata.
            const TDVHeaderSnapshot& from = snapshots[std::size_t(s < kept ? s : 0)];
            uint8_t* sequence = frame.data() + std::size_t(s) * DifSequenceSize;
            // The payload of each block; the ID bytes stay the frame's own, so that no block
            // claims the sequence number of the one it was copied from.
            for (int b = 0; b < DifHeaderAreaBlocks; ++b) {
                const int at = b * DifBlockSize + DifIdSize;
                std::memcpy(sequence + at, from.data() + at, DifBlockSize - DifIdSize);
            }
            // The DSF bit follows this frame's system, whatever the source's was.
            sequence[DifHeaderDsfByte] = DifHeaderByte(n == DvNtsc.sequences);
        }
        // So does the field rate the VAUX source packs give.
        if (kept != n)
            SetVauxSystem(frame, n, n == DvNtsc.sequences);
    };
    if (!detector_->WithSnapshotsAt(mediaFrame, restore))
        restore(detector_->Snapshots(), detector_->SnapshotSequences());
}

bool Tdv_DVheader::shiftTime(std::span<uint8_t> frame, int n, int64_t number, QString* error) const
{
    TDVRecDate date;
    TDateTime recorded = 0;
    if (!ReadRecDate(frame, n, date) || !RecDateToDateTime(date, recorded))
        return true;  // no datecode to shift
    const TDateTime shifted = recorded + timeShift_;
    TDVRecDate moved;
    if (!DatecodeFromDateTime(shifted, moved)) {
        // Written anyway, the year would read back in another century.
        if (error) {
            *error = QStringLiteral("Frame %1: the datecode %2 moved by %3 hours would be %4, outside "
                                    "the years %5 to %6 that a DV datecode can hold.")
                         .arg(number)
                         .arg(DateTimeText(recorded))
                         .arg(timeShift_ * 24, 0, 'g', 12)
                         .arg(Printable(shifted) ? DateTimeText(shifted) : QStringLiteral("past any year"))
                         .arg(DvFirstYear)
                         .arg(DvLastYear);
        }
        return false;
    }
    // Only the packs the frame has: a shift moves a datecode, it does not add one.
    WriteDatecode(frame, n, moved, false);
    return true;
}

}  // namespace ts
