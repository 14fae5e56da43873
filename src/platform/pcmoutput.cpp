/*
 * Fills the output pool's buffers frame by frame for the filter. Room hands out the free part of
 * the current buffer, Written advances the count and delivers a buffer once it is full, and Flush
 * delivers one that is only partly full. DeliverCurrent stamps each buffer with times counted in
 * frames from the Rebase anchor, so a buffer's time depends only on the frames written since that
 * anchor.
 */
#include "platform/pcmoutput.h"

#include "platform/transformfilter.h"

namespace ts {

namespace {

constexpr int64_t UnitsPerSecond = 10'000'000;

}  // namespace

void PcmOutput::Start(uint32_t rate, int blockAlign)
{
    Clear();
    rate_ = rate;
    blockAlign_ = blockAlign;
    delivered_ = 0;
}

void PcmOutput::Rebase(const SampleTiming& timing, uint32_t inputRate)
{
    base_ = timing;
    // The media start is rescaled into frames of the output rate; for example, frame 96000 at
    // 48000 Hz becomes 64000 when rate_ is 32000.
    if (base_.hasMediaTime && inputRate > 0 && inputRate != rate_)
        base_.mediaStart = base_.mediaStart * int64_t(rate_) / int64_t(inputRate);
    based_ = true;
    sinceBase_ = 0;
}

HResult PcmOutput::Room(uint8_t** data, int* frames)
{
    if (!current_) {
        const HResult hr = filter_.GetOutputBuffer(&current_);
        if (Failed(hr))
            return hr;
        filled_ = 0;
        // Capacity counts whole frames only: a 4098-byte buffer with 4-byte frames holds 1024
        // frames and leaves two bytes unused.
        capacity_ = blockAlign_ > 0 ? current_->GetSize() / blockAlign_ : 0;
        if (capacity_ < 1) {
            current_.reset();
            return VFW_E_BUFFER_OVERFLOW;
        }
    }
    *data = current_->GetPointer() + int64_t(filled_) * blockAlign_;
    *frames = capacity_ - filled_;
    return S_OK;
}

HResult PcmOutput::Written(int frames)
{
    filled_ += frames;
    return filled_ >= capacity_ ? DeliverCurrent() : S_OK;
}

HResult PcmOutput::Flush()
{
    return current_ && filled_ > 0 ? DeliverCurrent() : S_OK;
}

void PcmOutput::Clear()
{
    current_.reset();
    filled_ = 0;
    capacity_ = 0;
    based_ = false;
    sinceBase_ = 0;
}

HResult PcmOutput::DeliverCurrent()
{
    SamplePtr sample = std::move(current_);
    const int frames = filled_;
    filled_ = 0;
    capacity_ = 0;
    sample->SetActualDataLength(frames * blockAlign_);
    sample->SetSyncPoint(true);
    sample->SetDiscontinuity(base_.discontinuity);
    sample->SetPreroll(base_.preroll);
    // The discontinuity flag goes out with one buffer only.
    base_.discontinuity = false;
    if (base_.hasTime && rate_ > 0)
        sample->SetTime(base_.start + sinceBase_ * UnitsPerSecond / rate_,
                        base_.start + (sinceBase_ + frames) * UnitsPerSecond / rate_);
    if (base_.hasMediaTime)
        sample->SetMediaTime(base_.mediaStart + sinceBase_, base_.mediaStart + sinceBase_ + frames);
    sinceBase_ += frames;
    delivered_ += frames;
    return filter_.SendOutput(*sample);
}

}  // namespace ts
