/*
 * A source filter that pushes samples from one long-lived thread. Pause from Stopped sends a new
 * segment on each connected output and wakes the thread, which runs ThreadMain once per start and
 * then parks. ThreadMain calls DeliverNext until it stops returning S_OK or a stop is requested,
 * then reports any failure and sends end of stream unless the run was interrupted. runPending_ and
 * quit_, guarded by threadMutex_ and signalled through threadChanged_, hand runs between the
 * controlling and streaming threads. SetPositions restarts a running stream by way of a flush.
 */
#include "platform/pushsource.h"

#include "platform/filtergraph.h"
#include "platform/platformlog.h"

#include <algorithm>

namespace ts {

PushSource::PushSource(QString name) : BaseFilter(std::move(name)) {}

PushSource::~PushSource()
{
    // The current run is stopped before the thread is told to quit, so ParkedLoop sees quit_ only
    // while it is parked.
    StopStreamingThread();
    {
        std::lock_guard lock(threadMutex_);
        quit_ = true;
    }
    threadChanged_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

HResult PushSource::Pause()
{
    const bool wasStopped = State() == FilterState::Stopped;
    const HResult hr = BaseFilter::Pause();
    // Only the move out of Stopped starts a run; pausing a filter that is already running starts
    // nothing.
    if (Failed(hr) || !wasStopped)
        return hr;
    StartThread();
    return hr;
}

HResult PushSource::Stop()
{
    StopStreamingThread();
    return BaseFilter::Stop();
}

void PushSource::StopStreamingThread()
{
    InterruptStreaming();
    JoinStreaming();
}

void PushSource::InterruptStreaming()
{
    stopRequested_.store(true);
    BaseFilter::InterruptStreaming();
}

void PushSource::JoinStreaming()
{
    std::unique_lock lock(threadMutex_);
    // Waits until ParkedLoop has cleared runPending_ after ThreadMain returned; it returns at once
    // when no run is pending.
    threadChanged_.wait(lock, [this] { return !runPending_; });
}

HResult PushSource::CommitPools()
{
    for (Pin* pin : Pins()) {
        if (pin->Direction() != PinDirection::Output)
            continue;
        const auto& allocator = static_cast<OutputPin*>(pin)->Allocator();
        if (allocator) {
            const HResult hr = allocator->Commit();
            if (Failed(hr))
                return hr;
        }
    }
    return S_OK;
}

void PushSource::StartThread()
{
    bool anyConnected = false;
    const int64_t stop = SegmentStop();
    for (Pin* pin : Pins()) {
        if (pin->Direction() == PinDirection::Output && pin->IsConnected()) {
            static_cast<OutputPin*>(pin)->DeliverNewSegment(start_, stop, 1.0);
            anyConnected = true;
        }
    }
    // With no connected output no run starts, and runPending_ stays false, so JoinStreaming will
    // not wait.
    if (!anyConnected)
        return;
    stopRequested_.store(false);
    if (FilterGraph* graph = Graph())
        graph->OnStreamingThreadStarted();
    // The thread is created once and reused; later starts only set runPending_ and wake it.
    if (!thread_.joinable())
        thread_ = std::thread([this] { ParkedLoop(); });
    {
        std::lock_guard lock(threadMutex_);
        runPending_ = true;
    }
    threadChanged_.notify_all();
}

// The streaming thread: one ThreadMain per start, parked in between.
void PushSource::ParkedLoop()
{
    std::unique_lock lock(threadMutex_);
    for (;;) {
        threadChanged_.wait(lock, [this] { return runPending_ || quit_; });
        // A pending run takes precedence over quit_, which ends the loop only while the thread is
        // idle.
        if (!runPending_)
            return;
        // The lock is released during the run, so the controlling thread can set flags and wait in
        // the meantime.
        lock.unlock();
        ThreadMain();
        lock.lock();
        runPending_ = false;
        threadChanged_.notify_all();
    }
}

void PushSource::ThreadMain()
{
    HResult hr = OnThreadStart();
    while (hr == S_OK && !stopRequested_.load())
        hr = DeliverNext();
    // A stop request suppresses both the error report and the end of stream, because a seek or
    // Stop ended the run.
    if (!stopRequested_.load()) {
        if (Failed(hr))
            NotifyError(hr, StreamErrorText(hr));
        for (Pin* pin : Pins()) {
            auto* output = pin->Direction() == PinDirection::Output ? static_cast<OutputPin*>(pin) : nullptr;
            // An output that already sent its end of stream during the run is not sent another.
            if (output && output->IsConnected() && !output->EndOfStreamDelivered())
                output->DeliverEndOfStream();
        }
    }
    if (FilterGraph* graph = Graph())
        graph->OnStreamingThreadFinished();
}

HResult PushSource::OnThreadStart()
{
    return S_OK;
}

QString PushSource::StreamErrorText(HResult hr) const
{
    return QStringLiteral("%1 stopped reading (%2).").arg(Name(), HResultText(hr));
}

int64_t PushSource::SegmentStop() const
{
    return stop_.value_or(StreamDuration());
}

bool PushSource::IsFormatSupported(TimeFormat format) const
{
    uint32_t rate = 0, scale = 0;
    return format == TimeFormat::MediaTime || (format == TimeFormat::Frame && FrameRate(&rate, &scale));
}

HResult PushSource::GetDuration(int64_t* duration) const
{
    if (!duration)
        return E_POINTER;
    *duration = StreamDuration();
    return S_OK;
}

HResult PushSource::GetPositions(int64_t* start, int64_t* stop) const
{
    if (start)
        *start = start_;
    if (stop)
        *stop = SegmentStop();
    return S_OK;
}

HResult PushSource::SetPositions(std::optional<int64_t> start, std::optional<int64_t> stop)
{
    // A negative start clamps to 0, and an unset start or stop keeps the current value.
    const int64_t newStart = std::max<int64_t>(0, start.value_or(start_));
    const std::optional<int64_t> newStop = stop ? stop : stop_;
    if (newStop && *newStop < newStart)
        return VFW_E_START_TIME_AFTER_END;

    if (State() == FilterState::Stopped) {
        start_ = newStart;
        stop_ = newStop;
        return S_OK;
    }

    // Streaming: end the current run without an end of stream, flush what is downstream,
    // and start again from the new position.
    stopRequested_.store(true);
    for (Pin* pin : Pins())
        if (pin->Direction() == PinDirection::Output && pin->IsConnected())
            static_cast<OutputPin*>(pin)->DeliverBeginFlush();
    BaseFilter::InterruptStreaming();
    JoinStreaming();
    start_ = newStart;
    stop_ = newStop;
    for (Pin* pin : Pins())
        if (pin->Direction() == PinDirection::Output && pin->IsConnected())
            static_cast<OutputPin*>(pin)->DeliverEndFlush();
    // The pools are committed again before the restart; a failure here returns without starting a
    // run.
    const HResult hr = CommitPools();
    if (Failed(hr))
        return hr;
    StartThread();
    return S_OK;
}

HResult PushSource::ConvertTimeFormat(int64_t* target, TimeFormat targetFormat, int64_t source,
                                      TimeFormat sourceFormat) const
{
    if (!target)
        return E_POINTER;
    if (!IsFormatSupported(targetFormat) || !IsFormatSupported(sourceFormat))
        return E_INVALIDARG;
    if (targetFormat == sourceFormat) {
        *target = source;
        return S_OK;
    }
    uint32_t rate = 0, scale = 0;
    FrameRate(&rate, &scale);
    *target = targetFormat == TimeFormat::Frame ? TimeToFrame(source, rate, scale) : FrameToTime(source, rate, scale);
    return S_OK;
}

}  // namespace ts
