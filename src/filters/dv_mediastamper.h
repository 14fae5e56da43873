#pragma once
// The media time recorder: a pass-through in-place filter that remembers the media times of
// the last sample that went through it. The AVI splitter stamps video samples with their
// frame index, so a filter further down the same branch that does not know frame numbers
// (the content scene detector, behind a decoder) learns the index of the frame it is looking
// at. It accepts every type and never changes a sample.
//
// Threads: Transform writes on the streaming thread; the values may be read from any thread
// (they are atomic) and keep the last sample's until the next one, across runs.

#include "platform/transinplacefilter.h"

#include <atomic>
#include <cstdint>

namespace ts {

class TDV_MediaStamper : public TransInPlaceFilter {
public:
    static constexpr const char* FilterName = "Veltrane DV_Mediastamper";
    static constexpr const char* ClassId = "{775357D7-A918-4C06-875C-B60697623D34}";

    TDV_MediaStamper();

    // Media start and stop of the last sample that carried media times; 0 before any. For
    // AVI video the start is the frame index and the stop the index + 1.
    int64_t MediaStart() const { return mediaStart_.load(std::memory_order_relaxed); }
    int64_t MediaStop() const { return mediaStop_.load(std::memory_order_relaxed); }

protected:
    HResult CheckInputType(const MediaType& type) override;
    HResult Transform(MediaSample& sample) override;

private:
    std::atomic<int64_t> mediaStart_{0};
    std::atomic<int64_t> mediaStop_{0};
};

}  // namespace ts
