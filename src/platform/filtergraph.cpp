/*
 * Keeps the graph's filter list, direct connections, state changes, completion tracking, seeking
 * and stream clock. Control calls take the recursive controlMutex_, so Pause, Run and ClearGraph
 * can reach PauseLocked and StopLocked while holding it, and they take eventMutex_ in that order.
 * eventMutex_ guards the state, counters and renderer list that filters update through the On...
 * notifications from streaming threads. Pause and Run call filters downstream first, and
 * StopLocked interrupts, joins and stops them upstream first, both using the order UpstreamFirst
 * derives from the pin connections. Evaluate, run after each change, posts queued signals that
 * compare a generation counter, so a later stop or seek suppresses them.
 */
#include "platform/filtergraph.h"

#include "platform/audiorenderer.h"
#include "platform/baserenderer.h"
#include "platform/filterregistry.h"
#include "platform/platformlog.h"
#include "platform/videorenderer.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <map>

namespace ts {

FilterGraph::FilterGraph(QObject* parent) : QObject(parent) {}

FilterGraph::~FilterGraph()
{
    // The graph is stopped first because RemoveFilter refuses any filter that is not stopped.
    ClearGraph();
}

// --- Filters ------------------------------------------------------------------------------

const FilterGraph::Entry* FilterGraph::FindEntry(const BaseFilter* filter) const
{
    // Linear search by pointer identity; callers hold controlMutex_.
    for (const Entry& e : filters_)
        if (e.filter.get() == filter)
            return &e;
    return nullptr;
}

HResult FilterGraph::AddFilter(std::shared_ptr<BaseFilter> filter, const QString& name)
{
    if (!filter)
        return E_POINTER;
    std::lock_guard control(controlMutex_);
    // graph_ is set while a filter belongs to any graph, this one included, so adding a filter
    // twice is refused.
    if (filter->graph_)
        return E_INVALIDARG;
    {
        std::lock_guard lock(eventMutex_);
        if (state_ != FilterState::Stopped)
            return VFW_E_NOT_STOPPED;
    }
    // Names are compared exactly: two filters added with empty names and the same Name() clash,
    // and the second gets VFW_E_DUPLICATE_NAME.
    const QString actual = name.isEmpty() ? filter->Name() : name;
    for (const Entry& e : filters_)
        if (e.name == actual)
            return VFW_E_DUPLICATE_NAME;
    filter->graph_ = this;
    // The current volume is applied on entry, so an audio renderer added after SetVolume still
    // gets it.
    ApplyVolume(filter.get());
    filters_.push_back({std::move(filter), actual});
    return S_OK;
}

HResult FilterGraph::RemoveFilter(BaseFilter* filter)
{
    std::lock_guard control(controlMutex_);
    auto it = std::find_if(filters_.begin(), filters_.end(), [&](const Entry& e) { return e.filter.get() == filter; });
    if (it == filters_.end())
        return VFW_E_NOT_FOUND;
    // This checks the filter's own state, not the graph's.
    if (filter->State() != FilterState::Stopped)
        return VFW_E_NOT_STOPPED;
    // A copy: disconnecting a splitter's input takes its output pins out of the list.
    const std::vector<Pin*> pins = filter->Pins();
    for (Pin* pin : pins)
        pin->Disconnect();
    // Clearing the back pointer lets the filter be added to a graph again.
    filter->graph_ = nullptr;
    filters_.erase(it);
    return S_OK;
}

std::shared_ptr<BaseFilter> FilterGraph::FindFilterByName(const QString& name) const
{
    std::lock_guard control(controlMutex_);
    for (const Entry& e : filters_)
        if (e.name == name)
            return e.filter;
    return nullptr;
}

QString FilterGraph::FilterName(const BaseFilter* filter) const
{
    std::lock_guard control(controlMutex_);
    const Entry* e = FindEntry(filter);
    return e ? e->name : QString();
}

std::vector<std::shared_ptr<BaseFilter>> FilterGraph::Filters() const
{
    std::lock_guard control(controlMutex_);
    std::vector<std::shared_ptr<BaseFilter>> result;
    for (const Entry& e : filters_)
        result.push_back(e.filter);
    return result;
}

HResult FilterGraph::ConnectDirect(Pin* output, Pin* input, const MediaType* partial)
{
    if (!output || !input)
        return E_POINTER;
    if (output->Direction() != PinDirection::Output || input->Direction() != PinDirection::Input)
        return VFW_E_INVALID_DIRECTION;
    std::lock_guard control(controlMutex_);
    if (!FindEntry(&output->Filter()) || !FindEntry(&input->Filter()))
        return VFW_E_NOT_FOUND;
    // The casts hold because the directions were checked above.
    const HResult hr = static_cast<OutputPin*>(output)->Connect(*static_cast<InputPin*>(input), partial);
    if (Failed(hr))
        qCDebug(lcPlatform) << "connection" << output->Filter().Name() << output->Name() << "->"
                            << input->Filter().Name() << input->Name() << "refused:" << HResultText(hr);
    return hr;
}

HResult FilterGraph::Disconnect(Pin* pin)
{
    if (!pin)
        return E_POINTER;
    std::lock_guard control(controlMutex_);
    return pin->Disconnect();
}

// Sources first, then each filter after every filter that feeds it.
std::vector<BaseFilter*> FilterGraph::UpstreamFirst() const
{
    // Kahn ordering: each filter counts its inputs connected to filters of this graph, and an
    // input fed from outside the graph does not hold it back. For source -> decoder -> renderer
    // the counts are 0, 1, 1, so the order is source, decoder, renderer.
    std::map<BaseFilter*, int> feeds;  // number of connected inputs from filters of the graph
    for (const Entry& e : filters_)
        feeds[e.filter.get()] = 0;
    for (const Entry& e : filters_)
        for (Pin* pin : e.filter->Pins())
            if (pin->Direction() == PinDirection::Input && pin->IsConnected() && feeds.count(&pin->ConnectedTo()->Filter()))
                ++feeds[e.filter.get()];
    std::vector<BaseFilter*> order;
    std::vector<BaseFilter*> ready;
    for (const Entry& e : filters_)
        if (feeds[e.filter.get()] == 0)
            ready.push_back(e.filter.get());
    // ready is taken from the front, so filters that become ready together keep the order of
    // filters_.
    while (!ready.empty()) {
        BaseFilter* f = ready.front();
        ready.erase(ready.begin());
        order.push_back(f);
        for (Pin* pin : f->Pins()) {
            if (pin->Direction() != PinDirection::Output || !pin->IsConnected())
                continue;
            BaseFilter* next = &pin->ConnectedTo()->Filter();
            auto it = feeds.find(next);
            // The count drops once per connected output pin, matching the per-pin counting above,
            // so two pins feeding one filter release it only after both.
            if (it != feeds.end() && --it->second == 0)
                ready.push_back(next);
        }
    }
    // A cycle cannot be built by ordinary connections; keep such filters anyway.
    for (const Entry& e : filters_)
        if (std::find(order.begin(), order.end(), e.filter.get()) == order.end())
            order.push_back(e.filter.get());
    return order;
}

// --- States -------------------------------------------------------------------------------

HResult FilterGraph::Pause()
{
    std::lock_guard control(controlMutex_);
    return PauseLocked(true);
}

// announce says whether graphPaused is owed once the pause settles; Run passes false.
HResult FilterGraph::PauseLocked(bool announce)
{
    FilterState current;
    {
        std::lock_guard lock(eventMutex_);
        current = state_;
        // Already paused: no filter is called again; a pending signal is only requested and the
        // pause judged at once.
        if (current == FilterState::Paused) {
            pausePending_ = pausePending_ || announce;
            Evaluate();
            return S_OK;
        }
        // busy_ keeps Evaluate from judging a pause or completion while filters are changing
        // state.
        busy_ = true;
        // From stopped the run is fresh: its connected renderers are collected, completion and
        // error are cleared, and runGeneration_ is bumped so a completion queued by the previous
        // run is dropped.
        if (current == FilterState::Stopped) {
            renderers_.clear();
            for (const Entry& e : filters_)
                if (e.filter->IsRenderer())
                    if (auto* r = dynamic_cast<BaseRenderer*>(e.filter.get()); r && r->Input()->IsConnected())
                        renderers_.push_back(r);
            completed_ = false;
            error_ = S_OK;
            errorText_.clear();
            ++runGeneration_;
        }
    }
    // From stopped the position starts at the seeker's start and a clock is chosen. From running
    // the stream time is frozen so a later Run resumes it.
    if (current == FilterState::Stopped) {
        int64_t start = 0;
        if (MediaSeeking* seeker = Seeker())
            seeker->GetPositions(&start, nullptr);
        lastPosition_.store(start);
        ChooseClock();
    } else {
        if (int64_t position = 0; ClockPosition(&position))
            lastPosition_.store(position);
        FreezeStreamTime();
    }

    std::vector<BaseFilter*> order = UpstreamFirst();
    std::reverse(order.begin(), order.end());  // downstream first: ready before data comes
    for (BaseFilter* f : order) {
        const HResult hr = f->Pause();
        if (Failed(hr)) {
            qCWarning(lcPlatform) << "pause failed in" << FilterName(f) << HResultText(hr);
            {
                std::lock_guard lock(eventMutex_);
                state_ = FilterState::Paused;  // so that StopLocked undoes what was started
            }
            // StopLocked also stops the filters that had already paused before the failing one.
            StopLocked();
            return hr;
        }
    }
    std::lock_guard lock(eventMutex_);
    state_ = FilterState::Paused;
    // A pause reached through Run leaves pausePending_ false, so graphPaused is not emitted for
    // it.
    pausePending_ = announce;
    busy_ = false;
    Evaluate();
    return S_OK;
}

HResult FilterGraph::Run()
{
    std::lock_guard control(controlMutex_);
    FilterState current;
    {
        std::lock_guard lock(eventMutex_);
        current = state_;
    }
    if (current == FilterState::Running)
        return S_OK;
    if (current == FilterState::Stopped) {
        // Run does not wait for this pause to settle before running the filters.
        const HResult hr = PauseLocked(false);
        if (Failed(hr))
            return hr;
    }
    {
        std::lock_guard lock(eventMutex_);
        busy_ = true;
    }
    // runStart_ = now - pausedTime_: paused at stream time 3 s with the clock at 100 s gives
    // runStart_ 97 s, so the stream time resumes at 3 s.
    StartStreamTime();
    std::vector<BaseFilter*> order = UpstreamFirst();
    std::reverse(order.begin(), order.end());
    for (BaseFilter* f : order) {
        const HResult hr = f->Run(0);
        if (Failed(hr)) {
            qCWarning(lcPlatform) << "run failed in" << FilterName(f) << HResultText(hr);
            // busy_ is set, so StopLocked does not take its early return and stops every filter.
            StopLocked();
            return hr;
        }
    }
    std::lock_guard lock(eventMutex_);
    state_ = FilterState::Running;
    pausePending_ = false;
    busy_ = false;
    Evaluate();
    return S_OK;
}

HResult FilterGraph::Stop()
{
    std::lock_guard control(controlMutex_);
    return StopLocked();
}

HResult FilterGraph::StopLocked()
{
    {
        std::lock_guard lock(eventMutex_);
        // Stopping a stopped graph changes nothing: filters see one Stop per run, so their
        // end-of-run work (a detector's last scene) happens once.
        if (state_ == FilterState::Stopped && !busy_)
            return S_OK;
        busy_ = true;
        pausePending_ = false;
        // Captured before completed_ is cleared, so filters can read StoppedAfterCompletion from
        // their Stop calls below.
        stoppingCompleted_ = completed_ && error_ == S_OK;
        completed_ = false;
        // Both generations move on, so any queued graphComplete or graphPaused of this run is
        // dropped.
        ++runGeneration_;
        ++stopGeneration_;
    }
    // Playback stops where it is; a conversion starts again from its start.
    MediaSeeking* seeker = realTime_ ? Seeker() : nullptr;
    int64_t position = 0;
    // The clock position is used while running without a position-reporting renderer; otherwise
    // the last presented sample or start.
    if (seeker && !ClockPosition(&position))
        position = lastPosition_.load();
    {
        // The stream time stops and returns to 0 for the next start.
        std::lock_guard lock(timeMutex_);
        timeRunning_ = false;
        pausedTime_ = 0;
    }
    const std::vector<BaseFilter*> order = UpstreamFirst();
    // Nothing may stay blocked, then no streaming thread may remain, then filters stop.
    for (BaseFilter* f : order)
        f->InterruptStreaming();
    for (BaseFilter* f : order)
        f->JoinStreaming();
    HResult result = S_OK;
    for (BaseFilter* f : order) {
        const HResult hr = f->Stop();
        // Every filter is still stopped; the first failure becomes the result.
        if (Failed(hr) && Succeeded(result))
            result = hr;
    }
    if (seeker) {
        // The seek happens after the filters stopped, so the next pause starts where playback
        // stood.
        seeker->SetPositions(position, std::nullopt);
        lastPosition_.store(position);
    }
    std::lock_guard lock(eventMutex_);
    state_ = FilterState::Stopped;
    busy_ = false;
    // All streaming threads were joined, so the counters restart from zero; waiters in GetState
    // and waitForCompletion are woken.
    activeStreams_ = 0;
    heldStreams_ = 0;
    renderers_.clear();
    eventChanged_.notify_all();
    return result;
}

HResult FilterGraph::GetState(int timeoutMs, FilterState* state) const
{
    if (!state)
        return E_POINTER;
    std::unique_lock lock(eventMutex_);
    // Settled means not paused, or paused with no change under way and PauseStable. Waiters are
    // woken by Evaluate and StopLocked. A timeout leaves it unsettled and yields
    // VFW_S_STATE_INTERMEDIATE.
    auto settled = [this] { return state_ != FilterState::Paused || (!busy_ && PauseStable()); };
    if (timeoutMs < 0)
        eventChanged_.wait(lock, settled);
    else
        eventChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), settled);
    *state = state_;
    return settled() ? S_OK : VFW_S_STATE_INTERMEDIATE;
}

HResult FilterGraph::ClearGraph()
{
    std::lock_guard control(controlMutex_);
    StopLocked();
    // RemoveFilter takes controlMutex_ again, which the recursive mutex allows.
    while (!filters_.empty())
        RemoveFilter(filters_.back().filter.get());
    return S_OK;
}

bool FilterGraph::waitForCompletion(int timeoutMs)
{
    std::unique_lock lock(eventMutex_);
    // completed_ is set only by Evaluate and cleared by a stop, a seek or a start from stopped.
    if (timeoutMs < 0)
        eventChanged_.wait(lock, [this] { return completed_; });
    else
        eventChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return completed_; });
    return completed_;
}

bool FilterGraph::IsComplete() const
{
    std::lock_guard lock(eventMutex_);
    return completed_;
}

HResult FilterGraph::StreamError(QString* message) const
{
    std::lock_guard lock(eventMutex_);
    if (message)
        *message = errorText_;
    return error_;
}

bool FilterGraph::PauseStable() const
{
    // Every streaming thread is held by a paused renderer: nothing more can arrive.
    if (activeStreams_ == heldStreams_)
        return true;
    // Otherwise every renderer of the run must have prerolled; with no renderers the pause is
    // stable at once.
    for (BaseRenderer* r : renderers_)
        if (!r->IsPrerolled())
            return false;
    return true;
}

bool FilterGraph::AllRenderersEnded() const
{
    // With no connected renderers this is true, so such a run completes as soon as Evaluate runs
    // while running.
    for (BaseRenderer* r : renderers_)
        if (!r->HasEndOfStream())
            return false;
    return true;
}

void FilterGraph::Evaluate()
{
    // The call that clears busy_ calls Evaluate again, so no judgement is lost.
    if (busy_)
        return;
    if (state_ == FilterState::Paused && pausePending_ && PauseStable()) {
        pausePending_ = false;
        // The generation is taken now; the queued call runs later on the graph's thread and drops
        // the signal if a stop came between.
        const uint64_t generation = stopGeneration_.load();
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (generation == stopGeneration_.load())
                    emit graphPaused();
            },
            Qt::QueuedConnection);
    }
    if (state_ == FilterState::Running && !completed_ && AllRenderersEnded()) {
        // Set before posting, so graphComplete is queued once per run, seek or restart.
        completed_ = true;
        const uint64_t generation = runGeneration_.load();
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (generation == runGeneration_.load())
                    emit graphComplete();
            },
            Qt::QueuedConnection);
    }
    // Waiters are woken on every evaluation so they recheck their conditions.
    eventChanged_.notify_all();
}

// --- Notifications from filters -------------------------------------------------------------

void FilterGraph::OnStreamError(BaseFilter*, HResult hr, const QString& message)
{
    {
        std::lock_guard lock(eventMutex_);
        // Only the first failure since the last start from stopped is kept and signalled; later
        // ones are dropped silently.
        if (error_ != S_OK)
            return;
        error_ = hr;
        errorText_ = message;
    }
    // The error signal carries no generation check, so it is delivered even after a stop.
    QMetaObject::invokeMethod(
        this, [this, hr, message] { emit graphError(hr, message); }, Qt::QueuedConnection);
}

void FilterGraph::OnRendererStateChanged()
{
    std::lock_guard lock(eventMutex_);
    Evaluate();
}

void FilterGraph::OnPrerollWait(int delta)
{
    std::lock_guard lock(eventMutex_);
    // The pause is judged again with the new count of held streams.
    heldStreams_ += delta;
    Evaluate();
}

void FilterGraph::OnSamplePresented(int64_t position)
{
    // Samples presented during SetPositions belong to neither position and do not move it.
    if (!seeking_.load())
        lastPosition_.store(position);
}

void FilterGraph::OnStreamingThreadStarted()
{
    std::lock_guard lock(eventMutex_);
    ++activeStreams_;
}

void FilterGraph::OnStreamingThreadFinished()
{
    std::lock_guard lock(eventMutex_);
    // The guard keeps the count from going below zero.
    if (activeStreams_ > 0)
        --activeStreams_;
    Evaluate();
}

// --- Seeking ------------------------------------------------------------------------------

MediaSeeking* FilterGraph::Seeker() const
{
    // In upstream-first order, the first seeking filter with a connected output wins; otherwise
    // the first seeking filter found, even unconnected.
    MediaSeeking* fallback = nullptr;
    for (BaseFilter* f : UpstreamFirst()) {
        MediaSeeking* s = f->Seeking();
        if (!s)
            continue;
        for (Pin* pin : f->Pins())
            if (pin->Direction() == PinDirection::Output && pin->IsConnected())
                return s;
        if (!fallback)
            fallback = s;
    }
    return fallback;
}

HResult FilterGraph::ToInternal(int64_t value, int64_t* internal) const
{
    MediaSeeking* seeker = Seeker();
    if (!seeker)
        return E_NOTIMPL;
    // The caller's format converts to internal MediaTime through the seeker; FromInternal does the
    // reverse.
    return seeker->ConvertTimeFormat(internal, TimeFormat::MediaTime, value, timeFormat_);
}

HResult FilterGraph::FromInternal(int64_t internal, int64_t* value) const
{
    MediaSeeking* seeker = Seeker();
    if (!seeker)
        return E_NOTIMPL;
    return seeker->ConvertTimeFormat(value, timeFormat_, internal, TimeFormat::MediaTime);
}

HResult FilterGraph::SetTimeFormat(TimeFormat format)
{
    std::lock_guard control(controlMutex_);
    MediaSeeking* seeker = Seeker();
    // Without a seeker only MediaTime is accepted, as a no-op.
    if (!seeker)
        return format == TimeFormat::MediaTime ? S_OK : E_NOTIMPL;
    if (!seeker->IsFormatSupported(format))
        return E_INVALIDARG;
    timeFormat_ = format;
    return S_OK;
}

TimeFormat FilterGraph::GetTimeFormat() const
{
    std::lock_guard control(controlMutex_);
    return timeFormat_;
}

bool FilterGraph::IsFormatSupported(TimeFormat format) const
{
    std::lock_guard control(controlMutex_);
    MediaSeeking* seeker = Seeker();
    return seeker ? seeker->IsFormatSupported(format) : format == TimeFormat::MediaTime;
}

HResult FilterGraph::GetDuration(int64_t* duration) const
{
    if (!duration)
        return E_POINTER;
    std::lock_guard control(controlMutex_);
    MediaSeeking* seeker = Seeker();
    if (!seeker)
        return E_NOTIMPL;
    int64_t internal = 0;
    const HResult hr = seeker->GetDuration(&internal);
    return Failed(hr) ? hr : FromInternal(internal, duration);
}

HResult FilterGraph::GetCurrentPosition(int64_t* position) const
{
    if (!position)
        return E_POINTER;
    std::lock_guard control(controlMutex_);
    int64_t internal = 0;
    // Running against a clock the position is computed; otherwise the last presented sample or the
    // start.
    if (!ClockPosition(&internal))
        internal = lastPosition_.load();
    return FromInternal(internal, position);
}

HResult FilterGraph::GetPositions(int64_t* start, int64_t* stop) const
{
    std::lock_guard control(controlMutex_);
    MediaSeeking* seeker = Seeker();
    if (!seeker)
        return E_NOTIMPL;
    int64_t s = 0, e = 0;
    HResult hr = seeker->GetPositions(&s, &e);
    // The second conversion runs only if the first succeeded.
    if (Succeeded(hr) && start)
        hr = FromInternal(s, start);
    if (Succeeded(hr) && stop)
        hr = FromInternal(e, stop);
    return hr;
}

HResult FilterGraph::GetStopPosition(int64_t* stop) const
{
    if (!stop)
        return E_POINTER;
    return GetPositions(nullptr, stop);
}

HResult FilterGraph::SetPositions(std::optional<int64_t> start, std::optional<int64_t> stop)
{
    std::lock_guard control(controlMutex_);
    MediaSeeking* seeker = Seeker();
    if (!seeker)
        return E_NOTIMPL;
    std::optional<int64_t> internalStart, internalStop;
    // Both values are converted before anything changes, so a failed conversion leaves state and
    // positions untouched.
    if (start) {
        int64_t t = 0;
        if (const HResult hr = ToInternal(*start, &t); Failed(hr))
            return hr;
        internalStart = t;
    }
    if (stop) {
        int64_t t = 0;
        if (const HResult hr = ToInternal(*stop, &t); Failed(hr))
            return hr;
        internalStop = t;
    }
    {
        std::lock_guard lock(eventMutex_);
        // busy_ blocks judgement during the seek, and the new generation drops a completion queued
        // for the old segment.
        busy_ = true;
        completed_ = false;
        ++runGeneration_;
    }
    // Samples presented while the stream is being moved belong to neither position; the
    // stream time starts again with the new segment.
    seeking_.store(true);
    // Only a new start resets the stream time to 0; a stop-only change keeps it running.
    if (internalStart)
        RestartStreamTime();
    const HResult hr = seeker->SetPositions(internalStart, internalStop);
    if (internalStart) {
        int64_t newStart = 0;
        // The seeker's start after the call becomes the position, not the requested value.
        seeker->GetPositions(&newStart, nullptr);
        lastPosition_.store(newStart);
    }
    seeking_.store(false);
    std::lock_guard lock(eventMutex_);
    busy_ = false;
    // With busy_ cleared, the new segment may complete or settle a pause again.
    Evaluate();
    return hr;
}

// --- Clock and volume ---------------------------------------------------------------------

void FilterGraph::SetSyncSource(ReferenceClock* clock)
{
    std::lock_guard control(controlMutex_);
    // realTime_ false: ChooseClock keeps this clock and StopLocked no longer keeps the playback
    // position.
    realTime_ = false;
    clock_.store(clock);
}

void FilterGraph::SetDefaultSyncSource()
{
    std::lock_guard control(controlMutex_);
    realTime_ = true;
    clock_.store(&systemClock_);
}

void FilterGraph::ChooseClock()
{
    if (!realTime_)
        return;
    ReferenceClock* clock = &systemClock_;
    std::lock_guard lock(eventMutex_);
    // The first connected audio renderer with a device gives the clock; otherwise the system clock
    // stays.
    for (BaseRenderer* r : renderers_)
        if (auto* audio = dynamic_cast<AudioRenderer*>(r); audio && audio->HasDevice()) {
            clock = audio->Clock();
            break;
        }
    clock_.store(clock);
}

void FilterGraph::StartStreamTime()
{
    std::lock_guard lock(timeMutex_);
    if (ReferenceClock* clock = clock_.load()) {
        runStart_ = clock->GetTime() - pausedTime_;
        timeRunning_ = true;
    }
}

void FilterGraph::FreezeStreamTime()
{
    std::lock_guard lock(timeMutex_);
    ReferenceClock* clock = clock_.load();
    if (!clock || !timeRunning_)
        return;
    pausedTime_ = clock->GetTime() - runStart_;
    timeRunning_ = false;
}

void FilterGraph::RestartStreamTime()
{
    std::lock_guard lock(timeMutex_);
    pausedTime_ = 0;
    if (ReferenceClock* clock = clock_.load(); clock && timeRunning_)
        runStart_ = clock->GetTime();
}

bool FilterGraph::StreamTime(int64_t* time) const
{
    std::lock_guard lock(timeMutex_);
    ReferenceClock* clock = clock_.load();
    if (!clock)
        return false;
    *time = timeRunning_ ? clock->GetTime() - runStart_ : pausedTime_;
    return true;
}

bool FilterGraph::ClockPosition(int64_t* position) const
{
    {
        std::lock_guard lock(eventMutex_);
        if (state_ != FilterState::Running)
            return false;
        // A renderer that reports positions updates lastPosition_ itself, so the clock is not used
        // then.
        for (BaseRenderer* r : renderers_)
            if (r->ReportsPosition())
                return false;
    }
    MediaSeeking* seeker = Seeker();
    int64_t time = 0, start = 0, stop = 0;
    if (!seeker || !StreamTime(&time) || Failed(seeker->GetPositions(&start, &stop)))
        return false;
    *position = std::clamp(start + time, start, std::max(start, stop));
    return true;
}

HResult FilterGraph::SetVolume(int volume)
{
    std::lock_guard control(controlMutex_);
    // Out-of-range values are clamped, 12000 becoming 10000 and -5 becoming 0.
    volume_.store(std::clamp(volume, 0, 10000));
    for (const Entry& e : filters_)
        ApplyVolume(e.filter.get());
    return S_OK;
}

void FilterGraph::ApplyVolume(BaseFilter* filter) const
{
    // The linear value maps to 0..1: 5000 gives 0.5.
    if (auto* audio = dynamic_cast<AudioRenderer*>(filter))
        audio->SetVolume(volume_.load() / 10000.0);
}

}  // namespace ts
