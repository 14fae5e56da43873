#pragma once
// A video renderer that keeps a copy of every frame it is given, for tests of graphs that
// show pictures (the preview's, seeking, stepping). Thread-safe: frames are added on the
// streaming thread and read from the test's.

#include "platform/videorenderer.h"

#include <QByteArray>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace ts {

class TestVideoRenderer : public VideoRenderer {
public:
    struct Frame {
        VideoFrameFormat format;
        QByteArray pixels;  // rows as in the sample (see VideoFrameFormat::bottomUp)
        int64_t start = 0, stop = 0;
        bool hasTime = false;
        int64_t mediaStart = -1;
    };

    TestVideoRenderer();

    std::vector<Frame> Frames() const;
    int FrameCount() const;
    // The frame indexes (media start times) of the frames so far, in order.
    std::vector<int64_t> MediaTimes() const;
    void Clear();
    // Waits until at least `count` frames have come; false when the time ran out.
    bool WaitForFrames(int count, int timeoutMs) const;

protected:
    void PresentFrame(const VideoFrame& frame) override;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable added_;
    std::vector<Frame> frames_;
};

}  // namespace ts
