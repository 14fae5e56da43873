#include "filters/uscenedetectcontenu.h"

#include <algorithm>
#include <cstdlib>

namespace ts {

TSceneDetectContenu::TSceneDetectContenu() : TransInPlaceFilter(QString::fromLatin1(FilterName)) {}

HResult TSceneDetectContenu::CheckInputType(const MediaType& type)
{
    if (type.majorType == MajorType::Video && type.subtype == Subtype::Rgb24)
        return S_OK;
    return E_FAIL;
}

HResult TSceneDetectContenu::StartStreaming()
{
    // The samples and history are kept on purpose; only the run's own frame count restarts.
    framesThisRun_ = 0;
    return TransInPlaceFilter::StartStreaming();
}

HResult TSceneDetectContenu::Transform(MediaSample& sample)
{
    ProcessFrame(std::span<const uint8_t>(sample.GetPointer(), std::size_t(sample.GetActualDataLength())));
    return S_OK;
}

void TSceneDetectContenu::ProcessFrame(std::span<const uint8_t> picture)
{
    const std::size_t length = picture.size();
    // The share is taken of length div step samples, though the byte at 0 makes one more.
    const std::size_t share = std::min<std::size_t>(length / SampleStep, MaxSamples);
    uint32_t changed = 0;
    for (std::size_t i = 0; i < MaxSamples && i * SampleStep < length; ++i) {
        const uint8_t value = picture[i * SampleStep];
        if (std::abs(int(value) - int(previous_[i])) > ChangeThreshold)
            ++changed;
        previous_[i] = value;
    }

    const bool cut = changed > ShareThreshold * double(share) &&
                     std::all_of(history_.begin(), history_.end(),
                                 [&](uint32_t before) { return changed > HistoryFactor * uint64_t(before); });
    if (cut && OnContentScene)
        OnContentScene(recorder_ ? uint32_t(recorder_->MediaStart()) : framesThisRun_);

    history_ = {changed, history_[0], history_[1]};
    ++framesThisRun_;
}

HResult TSceneDetectContenu::Stop()
{
    // The last scene ends after the last frame read: the recorder's media stop of that frame.
    // A run that read no frame has nothing to close and reports 0.
    if (OnContentScene) {
        uint32_t end = framesThisRun_;
        if (recorder_ && framesThisRun_ > 0)
            end = uint32_t(recorder_->MediaStop());
        OnContentScene(end);
    }
    if (OnContentEnd)
        OnContentEnd();
    framesThisRun_ = 0;
    return TransInPlaceFilter::Stop();
}

}  // namespace ts
