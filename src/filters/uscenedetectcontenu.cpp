#include "filters/uscenedetectcontenu.h"

#include <algorithm>
#include <cstdlib>

namespace ts {

TSceneDetectContenu::TSceneDetectContenu() : TransInPlaceFilter(QString::fromLatin1(FilterName)) {}

namespace {

bool isPlanar420(uint32_t subtype)
{
    return subtype == Subtype::I420 || subtype == Subtype::Yv12;
}

}  // namespace

HResult TSceneDetectContenu::CheckInputType(const MediaType& type)
{
    if (type.majorType != MajorType::Video)
        return E_FAIL;
    if (type.subtype == Subtype::Rgb24)
        return S_OK;
    if (isPlanar420(type.subtype) && RawLayout(type))
        return S_OK;
    return E_FAIL;
}

HResult TSceneDetectContenu::StartStreaming()
{
    // The samples and history are kept on purpose; only the run's own frame count restarts.
    framesThisRun_ = 0;
    yuv_.reset();
    const MediaType& type = Input()->CurrentMediaType();
    if (isPlanar420(type.subtype)) {
        yuv_ = RawLayout(type);
        const auto rgb = yuv_ ? RawLayout(Subtype::Rgb24, yuv_->width, yuv_->height) : std::nullopt;
        if (!rgb)
            return E_UNEXPECTED;
        rgbLength_ = std::size_t(rgb->imageSize);
        std::vector<int32_t> offsets(SampleCount(rgbLength_));
        for (std::size_t i = 0; i < offsets.size(); ++i)
            offsets[i] = int32_t(i * SampleStep);
        sampler_.SetOffsets(yuv_->width, yuv_->height, std::move(offsets));
    }
    return TransInPlaceFilter::StartStreaming();
}

HResult TSceneDetectContenu::Transform(MediaSample& sample)
{
    // The picture's own frame index: a decoder that works on several frames at once delivers
    // each picture some samples after the recorder saw its frame, so the recorder may already
    // be further on.
    int64_t start = 0;
    const bool stamped = sample.GetMediaTime(&start, nullptr) == S_OK;
    const uint32_t frame = stamped ? uint32_t(start) : CurrentFrame();
    if (!yuv_) {
        CompareRgb(std::span<const uint8_t>(sample.GetPointer(), std::size_t(sample.GetActualDataLength())), frame);
        return S_OK;
    }
    // A picture that cannot be read (a short sample) still counts as a frame of the run.
    if (sample.GetActualDataLength() >= yuv_->imageSize &&
        sampler_.Sample(sample.GetPointer(), sample.GetSize(), *yuv_, current_.data()))
        Compare(SampleCount(rgbLength_), rgbLength_, frame);
    else
        ++framesThisRun_;
    return S_OK;
}

uint32_t TSceneDetectContenu::CurrentFrame() const
{
    return recorder_ ? uint32_t(recorder_->MediaStart()) : framesThisRun_;
}

std::size_t TSceneDetectContenu::SampleCount(std::size_t length)
{
    // Every step-th byte from 0 while below the length, at most MaxSamples of them.
    return std::min<std::size_t>((length + SampleStep - 1) / SampleStep, MaxSamples);
}

void TSceneDetectContenu::ProcessFrame(std::span<const uint8_t> picture)
{
    CompareRgb(picture, CurrentFrame());
}

void TSceneDetectContenu::CompareRgb(std::span<const uint8_t> picture, uint32_t frame)
{
    const std::size_t count = SampleCount(picture.size());
    for (std::size_t i = 0; i < count; ++i)
        current_[i] = picture[i * SampleStep];
    Compare(count, picture.size(), frame);
}

void TSceneDetectContenu::Compare(std::size_t count, std::size_t length, uint32_t frame)
{
    // The share is taken of length div step samples, though the byte at 0 makes one more.
    const std::size_t share = std::min<std::size_t>(length / SampleStep, MaxSamples);
    uint32_t changed = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t value = current_[i];
        if (std::abs(int(value) - int(previous_[i])) > ChangeThreshold)
            ++changed;
        previous_[i] = value;
    }

    const bool cut = changed > ShareThreshold * double(share) &&
                     std::all_of(history_.begin(), history_.end(),
                                 [&](uint32_t before) { return changed > HistoryFactor * uint64_t(before); });
    if (cut && OnContentScene)
        OnContentScene(frame);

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
