#pragma once
// The base of filters that end a stream (null renderer, file writer, video and audio
// output): one input pin, index 0.
//
// Behaviour towards the graph:
//   paused   the first sample that arrives is rendered at once (it is the picture shown
//            while paused) and then held: Receive does not return until the graph runs,
//            stops or flushes. So exactly one sample passes through the filters upstream
//            before a pause completes, and the streaming thread waits here. A renderer
//            that buffers (sound) may instead take samples while it has room
//            (KeepsStreamingWhilePaused), so that a stream thread it shares with a video
//            renderer still brings the picture.
//   running  each sample is rendered when it is due: at once when the graph has no clock,
//            else when the graph's stream time reaches the sample's start (WaitUntilDue).
//            A pause that comes while a sample waits makes that sample the held one.
//   end of stream  counts as the held sample for a pause; while running (or at the next
//            run) it tells the graph that this renderer is complete, with a clock only
//            once the last sample's stop time has come.
//   flush    a held sample is let go, end of stream is forgotten, Receive answers S_FALSE
//            until EndFlush; after it a paused renderer waits for a new first sample.
// Samples flagged preroll are dropped without rendering.
//
// DoRenderSample runs on the streaming thread under the rules of basefilter.h; it may
// keep a reference to the sample (see mediasample.h).

#include "platform/basefilter.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace ts {

class BaseRenderer : public BaseFilter {
public:
    explicit BaseRenderer(QString name);

    HResult Stop() override;
    HResult Pause() override;
    HResult Run(int64_t startTime) override;
    bool IsRenderer() const override { return true; }

    InputPin* Input() const { return input_; }

    // Thread-safe state, read by the graph.
    // Holds its first sample while paused, or has had its end of stream.
    bool IsPrerolled() const { return prerolled_.load(); }
    bool HasEndOfStream() const { return endOfStream_.load(); }
    // Samples rendered since the filter was created.
    int64_t SamplesRendered() const { return samplesRendered_.load(); }
    // Whether the renderer's samples tell the graph its current position (the base: yes).
    // A renderer that takes samples ahead of their time (into a device buffer) says no.
    virtual bool ReportsPosition() const { return true; }

protected:
    virtual HResult CheckMediaType(const MediaType& type) = 0;
    virtual HResult DoRenderSample(MediaSample& sample) = 0;
    // Streaming thread, while running: waits until the sample is due against the graph's
    // clock (S_OK; at once without a clock or without sample times); S_FALSE when the
    // renderer is stopped, flushed or paused first. The base waits for the sample's start
    // time with WaitForStreamTime; a renderer paced otherwise (a sound device) overrides.
    virtual HResult WaitUntilDue(MediaSample& sample);
    // False for sinks whose sample times are no stream positions (a file writer's are byte
    // offsets in its file): their samples then leave the graph's current position alone.
    virtual bool TimesAreStreamPositions() const { return true; }
    // Waits until the graph's stream time reaches `time` (100 ns, relative to the segment
    // start like sample times): S_OK when it has, or at once when the graph has no clock;
    // S_FALSE as soon as the renderer is no longer running or is flushed or interrupted.
    HResult WaitForStreamTime(int64_t time);
    // Streaming thread, paused, after a sample was rendered: true lets the stream go on
    // instead of holding it (the renderer counts as ready all the same). The base holds.
    virtual bool KeepsStreamingWhilePaused() { return false; }

    HResult PinCheckMediaType(const Pin& pin, const MediaType& type) override;
    HResult PinReceive(InputPin& pin, MediaSample& sample) override;
    HResult PinEndOfStream(InputPin& pin) override;
    HResult PinBeginFlush(InputPin& pin) override;
    HResult PinEndFlush(InputPin& pin) override;
    void InterruptStreaming() override;

private:
    HResult Render(InputPin& pin, MediaSample& sample);
    void TellGraph();

    InputPin* input_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool interrupted_ = false;  // the graph is stopping: let go of everything
    std::atomic<bool> prerolled_{false};
    std::atomic<bool> endOfStream_{false};
    std::atomic<int64_t> samplesRendered_{0};
    std::atomic<int64_t> lastStop_{INT64_MIN};  // stop time of the last sample rendered
};

}  // namespace ts
