#include "filters/dv_dvheader.h"

#include "media/dvpacks.h"
#include "media/dvsystem.h"

#include <cstring>

namespace ts {
namespace {

// Byte 3 of a header block: the DSF bit (bit 7: 0 for 525/60, 1 for 625/50), a zero bit and
// six reserved bits set.
constexpr uint8_t HeaderByte525 = 0x3F;
constexpr uint8_t HeaderByte625 = 0xBF;

// Every DIF block starts with 3 ID bytes: section type, DIF sequence number, block number.
constexpr int DifIdSize = 3;
constexpr int HeaderAreaBlocks = DifHeaderAreaSize / DifBlockSize;  // header, 2 subcode, 3 VAUX

// Writes the date-time into every recording date and time pack of the frame: subcode and
// VAUX, and the copy some camcorders keep in the audio blocks, so that no reader finds the
// old value anywhere. A value outside years 1 to 9999 is no date-time: nothing is written.
void WriteDatecode(std::span<uint8_t> frame, int sequences, TDateTime value)
{
    const TDVRecDate date = RecDateFromDateTime(value);  // to the millisecond, then dropped
    if (date.Year < 1 || date.Year > 9999)
        return;
    WriteRecDate(frame, sequences, date);
    WriteAauxRecDate(frame, sequences, date);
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

HResult Tdv_DVheader::Transform(MediaSample& sample)
{
    ProcessFrame(std::span<uint8_t>(sample.GetPointer(), std::size_t(sample.GetActualDataLength())));
    return S_OK;
}

void Tdv_DVheader::ProcessFrame(std::span<uint8_t> frame)
{
    const DvSystem* system = DvSystemForFrameSize(frame.size());
    if (!system)
        return;
    const int n = system->sequences;

    if (RestoreHeaders)
        restoreHeaders(frame, n);
    if (timeShift_ != 0)
        shiftTime(frame, n);
    if (ChangeAspect)
        SetWide(frame, n, Wide);
    if (Overwrite) {
        WriteDatecode(frame, n, NextDatecode());
        ++(system->ntsc ? overwritten525_ : overwritten625_);
    }
}

void Tdv_DVheader::restoreHeaders(std::span<uint8_t> frame, int n) const
{
    // Before the detector has seen a DV frame its snapshots are zeros, not headers.
    const int kept = detector_ ? detector_->SnapshotSequences() : 0;
    if (kept == 0)
        return;
    const auto& snapshots = detector_->Snapshots();
    for (int s = 0; s < n; ++s) {
        // A 625/50 frame after a 525/60 source has two sequences more than were kept: they
        // get the first sequence's metadata.
        const TDVHeaderSnapshot& from = snapshots[std::size_t(s < kept ? s : 0)];
        uint8_t* sequence = frame.data() + std::size_t(s) * DifSequenceSize;
        // The payload of each block; the ID bytes stay the frame's own, so that no block
        // claims the sequence number of the one it was copied from.
        for (int b = 0; b < HeaderAreaBlocks; ++b) {
            const int at = b * DifBlockSize + DifIdSize;
            std::memcpy(sequence + at, from.data() + at, DifBlockSize - DifIdSize);
        }
        // The DSF bit follows this frame's system, whatever the source's was.
        sequence[3] = n == DvNtsc.sequences ? HeaderByte525 : HeaderByte625;
    }
}

void Tdv_DVheader::shiftTime(std::span<uint8_t> frame, int n) const
{
    TDVRecDate date;
    TDateTime recorded = 0;
    if (!ReadRecDate(frame, n, date) || !RecDateToDateTime(date, recorded))
        return;  // no datecode to shift
    WriteDatecode(frame, n, recorded + timeShift_);
}

}  // namespace ts
