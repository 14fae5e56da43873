#pragma once
// The base of filters that read a file on a streaming thread of their own and push the
// samples out of their output pins (the AVI and DV stream splitters). One thread per
// filter; every downstream Transform and Receive runs on it. The thread is made at the
// first start and then parked between runs until the filter is destroyed, so a graph that
// is paused and stopped over and over (one probe per file) does not make and end a thread
// each time.
//
// Life of the thread:
//   Pause from stopped, with at least one output connected: NewSegment(start, stop) is
//     sent down every connected output, then the thread starts: OnThreadStart(), then
//     DeliverNext() until it answers S_FALSE (end of the segment), fails, or a stop is
//     asked. At the end (not after a stop or seek) every connected output that has not had
//     its end of stream gets one; a failure is also reported to the graph.
//   Stop, seek: StopRequested() becomes true, downstream is flushed (seek) and the pools
//     are decommitted, so DeliverNext returns soon; the run is then waited for (the thread
//     parks again). A seek starts a new run at the new start position.
//
// Positions are in 100 ns units; start defaults to 0 and stop to the duration. Samples
// carry times relative to the segment start, as downstream filters expect.
//
// A subclass whose DeliverNext uses its own members calls StopStreamingThread() in its
// destructor, because by the time this base is destroyed those members are gone.

#include "platform/basefilter.h"
#include "platform/mediaseeking.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace ts {

class PushSource : public BaseFilter, public MediaSeeking {
public:
    explicit PushSource(QString name);
    ~PushSource() override;

    HResult Pause() override;
    HResult Stop() override;
    MediaSeeking* Seeking() override { return this; }

    bool IsFormatSupported(TimeFormat format) const override;
    HResult GetDuration(int64_t* duration) const override;
    HResult GetPositions(int64_t* start, int64_t* stop) const override;
    HResult SetPositions(std::optional<int64_t> start, std::optional<int64_t> stop) override;
    HResult ConvertTimeFormat(int64_t* target, TimeFormat targetFormat, int64_t source,
                              TimeFormat sourceFormat) const override;

protected:
    // Length of the stream in 100 ns units (of the connected streams, when it matters).
    virtual int64_t StreamDuration() const = 0;
    // The video frame rate as rate/scale; false when the stream has none (frames are then
    // not a supported time format).
    virtual bool FrameRate(uint32_t* rate, uint32_t* scale) const = 0;
    // Streaming thread: get ready to read from SegmentStart().
    virtual HResult OnThreadStart();
    // Streaming thread: read and deliver the next sample. S_OK to go on, S_FALSE at the end
    // of the segment, a failure to abort.
    virtual HResult DeliverNext() = 0;
    // The text reported to the graph with a failure of DeliverNext; the base's is generic.
    virtual QString StreamErrorText(HResult hr) const;

    bool StopRequested() const { return stopRequested_.load(); }
    int64_t SegmentStart() const { return start_; }
    // The stop position; the duration when none was set.
    int64_t SegmentStop() const;
    // Stops the streaming run and waits until it has ended; harmless when none runs.
    void StopStreamingThread();

    void InterruptStreaming() override;
    void JoinStreaming() override;

private:
    void StartThread();
    void ParkedLoop();
    void ThreadMain();
    HResult CommitPools();

    std::thread thread_;
    // Between the controlling thread and the parked thread: a run is asked for or going,
    // and the thread is to end (destruction).
    std::mutex threadMutex_;
    std::condition_variable threadChanged_;
    bool runPending_ = false;
    bool quit_ = false;
    std::atomic<bool> stopRequested_{false};
    int64_t start_ = 0;
    std::optional<int64_t> stop_;
};

}  // namespace ts
