/*
 * Implements a renderer's preroll and timing. While paused, Receive renders the first sample and
 * then holds the streaming thread on wake_ until the state changes. While running, it waits until
 * the graph's stream time reaches each sample's start. One mutex guards interrupted_ and the state
 * transitions. Every change that could release a waiting thread is followed by notify_all, and
 * every change of prerolled or end of stream is told to the graph. InterruptStreaming makes every
 * wait return S_FALSE until Stop clears it.
 */
#include "platform/baserenderer.h"

#include "platform/filtergraph.h"

#include <algorithm>
#include <chrono>

namespace ts {

BaseRenderer::BaseRenderer(QString name) : BaseFilter(std::move(name))
{
    input_ = AddInputPin(QStringLiteral("In"));
}

HResult BaseRenderer::Pause()
{
    HResult hr = S_OK;
    {
        // The lock makes a waiting Receive see the new state and the reset flags together. Setting
        // lastStop_ to INT64_MIN means no sample has been rendered yet, which makes PinEndOfStream
        // skip its wait for the clock.
        std::lock_guard lock(mutex_);
        if (State() == FilterState::Stopped) {
            interrupted_ = false;
            endOfStream_ = false;
            prerolled_ = false;
            lastStop_ = INT64_MIN;
        } else {
            // Coming from running: the pause is complete at the next sample (or the one
            // that is waiting for its time now).
            prerolled_ = endOfStream_.load();
        }
        hr = BaseFilter::Pause();
    }
    // The notify comes after the lock is released. A sample waiting in WaitForStreamTime then
    // finds the state no longer Running and returns S_FALSE, so Receive loops into the paused
    // branch and holds that sample.
    wake_.notify_all();
    TellGraph();
    return hr;
}

HResult BaseRenderer::Run(int64_t startTime)
{
    if (State() == FilterState::Stopped) {
        const HResult hr = Pause();
        if (Failed(hr))
            return hr;
    }
    HResult hr = S_OK;
    {
        std::lock_guard lock(mutex_);
        hr = BaseFilter::Run(startTime);
    }
    wake_.notify_all();
    TellGraph();
    return hr;
}

HResult BaseRenderer::Stop()
{
    HResult hr = S_OK;
    {
        std::lock_guard lock(mutex_);
        hr = BaseFilter::Stop();
        // interrupted_ is only cleared here, after the graph has joined the streaming threads, so
        // nothing still waits on it.
        interrupted_ = false;
        endOfStream_ = false;
        prerolled_ = false;
    }
    wake_.notify_all();
    return hr;
}

void BaseRenderer::InterruptStreaming()
{
    {
        std::lock_guard lock(mutex_);
        interrupted_ = true;
    }
    wake_.notify_all();
    BaseFilter::InterruptStreaming();
}

HResult BaseRenderer::WaitUntilDue(MediaSample& sample)
{
    int64_t start = 0;
    if (sample.GetTime(&start, nullptr) != S_OK)
        return S_OK;
    return WaitForStreamTime(start);
}

HResult BaseRenderer::WaitForStreamTime(int64_t time)
{
    // Longest single sleep: the clock may run at another pace than the system's.
    constexpr int64_t MaxSleep = 20'000;  // microseconds
    FilterGraph* graph = Graph();
    std::unique_lock lock(mutex_);
    for (;;) {
        // Every pass checks the reasons to give up again before reading the clock. No graph, or no
        // stream time available, counts as due.
        if (interrupted_ || input_->IsFlushing() || State() != FilterState::Running)
            return S_FALSE;
        int64_t now = 0;
        if (!graph || !graph->StreamTime(&now) || now >= time)
            return S_OK;
        // Times are in 100 ns units and the sleep is in microseconds, rounded up. Worked case: 25
        // 000 units ahead gives 2500 µs, while 1 s ahead is capped at 20 000 µs, so the clock is
        // read again every 20 ms.
        const int64_t sleep = std::clamp<int64_t>((time - now + 9) / 10, 1, MaxSleep);
        wake_.wait_for(lock, std::chrono::microseconds(sleep));
    }
}

HResult BaseRenderer::PinCheckMediaType(const Pin&, const MediaType& type)
{
    return CheckMediaType(type);
}

HResult BaseRenderer::PinReceive(InputPin& pin, MediaSample& sample)
{
    std::unique_lock lock(mutex_);
    // After end of stream, samples are refused until a flush or a stop resets the flag. Preroll
    // samples are accepted without being rendered.
    if (interrupted_ || pin.IsFlushing() || endOfStream_)
        return S_FALSE;
    if (sample.IsPreroll())
        return S_OK;

    for (;;) {
        if (interrupted_ || pin.IsFlushing() || State() == FilterState::Stopped)
            return S_FALSE;
        if (State() == FilterState::Paused) {
            // Render runs without the lock so that Pause, Stop or a flush is not kept waiting by
            // DoRenderSample.
            lock.unlock();
            const HResult hr = Render(pin, sample);
            lock.lock();
            prerolled_ = true;
            if (KeepsStreamingWhilePaused()) {
                lock.unlock();
                TellGraph();
                return hr;
            }
            FilterGraph* graph = Graph();
            // The graph counts the streaming threads held in a pause: one up before the wait and
            // one down after it.
            if (graph)
                graph->OnPrerollWait(+1);
            wake_.wait(lock, [&] { return State() != FilterState::Paused || interrupted_ || pin.IsFlushing(); });
            if (graph)
                graph->OnPrerollWait(-1);
            // A run returns the result of the render already done, without rendering the sample
            // again.
            if (interrupted_ || pin.IsFlushing() || State() == FilterState::Stopped)
                return S_FALSE;
            return hr;
        }
        lock.unlock();
        // The lock is released because WaitForStreamTime takes mutex_ itself.
        const HResult due = WaitUntilDue(sample);
        if (due == S_OK)
            return Render(pin, sample);
        if (Failed(due))
            return due;
        // Not due: stopped or flushed (answered above), or paused, which holds this sample.
        lock.lock();
    }
}

HResult BaseRenderer::Render(InputPin& pin, MediaSample& sample)
{
    const HResult hr = DoRenderSample(sample);
    samplesRendered_.fetch_add(1);
    int64_t start = 0, stop = 0;
    if (sample.GetTime(&start, &stop) == S_OK) {
        // The later of start and stop is stored, and that is the time PinEndOfStream waits for.
        // The position is made absolute by adding the segment start.
        lastStop_.store(std::max(start, stop));
        if (TimesAreStreamPositions() && ReportsPosition())
            NotifyPosition(pin.SegmentStart() + start);
    }
    return hr;
}

HResult BaseRenderer::PinEndOfStream(InputPin& pin)
{
    // Against a clock the stream ends when its last sample has had its time. A pause
    // during that wait keeps the end of stream for the next run.
    if (State() == FilterState::Running && lastStop_.load() != INT64_MIN)
        WaitForStreamTime(lastStop_.load());
    {
        // The result of the wait above is ignored, and the reason it ended is checked here. A
        // flush or interruption drops the end of stream, while a pause keeps it and counts it as
        // prerolled.
        std::lock_guard lock(mutex_);
        if (interrupted_ || pin.IsFlushing())
            return S_FALSE;
        endOfStream_ = true;
        prerolled_ = true;
    }
    TellGraph();
    return S_OK;
}

HResult BaseRenderer::PinBeginFlush(InputPin&)
{
    // The pin's flushing flag is already set; wake a held sample so it sees it.
    {
        // Taking and releasing the mutex means a Receive that checked IsFlushing under the lock is
        // already waiting, so this notify cannot be missed.
        std::lock_guard lock(mutex_);
    }
    wake_.notify_all();
    return S_OK;
}

HResult BaseRenderer::PinEndFlush(InputPin&)
{
    {
        std::lock_guard lock(mutex_);
        // The renderer is no longer prerolled, and the graph is told so that a pause waits for a
        // new first sample.
        endOfStream_ = false;
        prerolled_ = false;
        lastStop_ = INT64_MIN;
    }
    TellGraph();
    return S_OK;
}

void BaseRenderer::TellGraph()
{
    if (FilterGraph* graph = Graph())
        graph->OnRendererStateChanged();
}

}  // namespace ts
