#pragma once
// A renderer that accepts every type and throws the samples away, counting them. It ends
// the graphs that only read (scene detection, whole-file probing). A callback may watch
// each sample as it is dropped, on the streaming thread (rules: basefilter.h).

#include "platform/baserenderer.h"

#include <functional>

namespace ts {

class NullRenderer : public BaseRenderer {
public:
    NullRenderer();

    // Called for every rendered sample; set it while the graph is stopped.
    void SetSampleCallback(std::function<void(const MediaSample&)> callback) { callback_ = std::move(callback); }

protected:
    HResult CheckMediaType(const MediaType& type) override;
    HResult DoRenderSample(MediaSample& sample) override;
    // Without a callback nothing reads the samples' bytes.
    bool PinWantsContent(const InputPin& pin) const override;

private:
    std::function<void(const MediaSample&)> callback_;
};

}  // namespace ts
