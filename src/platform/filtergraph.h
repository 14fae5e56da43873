#pragma once
// A graph of filters: adds and removes them under names, connects their pins directly,
// changes their states together, tells when a pause or a run has completed, and positions
// the stream through the filter that can seek (the splitter).
//
// Threads. Control methods (everything public except the waits) are called from one
// thread at a time: the thread that owns the graph or a worker; they are serialised by a
// lock and never wait for the main thread, so a worker may drive a graph while the main
// thread is busy. They must never be called from a streaming thread (a filter callback):
// Stop and SetPositions wait for the streaming threads to end. GetState, waitForCompletion,
// IsComplete and StreamError may be called from any thread.
//
// Signals are emitted on the thread that owns the graph object (queued), so handlers
// there need no locking: graphPaused() once a Pause() has completed, graphComplete() once
// every connected renderer has had its end of stream while running, graphError() when a
// filter reports a streaming failure. A completion that a Stop or seek made stale is not
// delivered. Threads without an event loop use GetState and waitForCompletion instead.
//
// Stopping is safe in this order: every filter is told to interrupt its streaming
// (renderers let go of held samples, pools are decommitted so no one stays blocked in
// GetBuffer, sources are asked to stop), every streaming thread is joined, and only then
// is each filter's Stop called, upstream filters first (so a filter may still write into a
// downstream file writer from its Stop). A filter's Stop never races its Transform.
//
// There is no reference clock: a running graph goes as fast as its filters do. A clock can
// be set (SetSyncSource) for the renderers to use once they honour it.
//
// Filters are shared: the graph keeps a reference while a filter is in it, so the program
// may keep its own filter instances across graphs. Removing a filter disconnects it.

#include "platform/basefilter.h"
#include "platform/hresult.h"
#include "platform/mediaseeking.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ts {

class BaseRenderer;
class ReferenceClock;

class FilterGraph : public QObject {
    Q_OBJECT

public:
    explicit FilterGraph(QObject* parent = nullptr);
    // Stops the graph and removes every filter.
    ~FilterGraph() override;

    // --- Filters -----------------------------------------------------------------------
    // An empty name takes the filter's own name. VFW_E_DUPLICATE_NAME when the name is
    // taken; E_INVALIDARG when the filter is in a graph already; VFW_E_NOT_STOPPED unless
    // the graph is stopped.
    HResult AddFilter(std::shared_ptr<BaseFilter> filter, const QString& name);
    // Disconnects every pin of the filter and drops the graph's reference.
    // VFW_E_NOT_FOUND when not in this graph; VFW_E_NOT_STOPPED unless stopped.
    HResult RemoveFilter(BaseFilter* filter);
    std::shared_ptr<BaseFilter> FindFilterByName(const QString& name) const;
    // The name the filter was added under; empty when it is not in this graph.
    QString FilterName(const BaseFilter* filter) const;
    // In the order they were added.
    std::vector<std::shared_ptr<BaseFilter>> Filters() const;

    // Direct connection of an output pin to an input pin, no filter inserted (pin.h gives
    // the negotiation and its results). E_POINTER, VFW_E_INVALID_DIRECTION, VFW_E_NOT_FOUND
    // (a filter not in this graph), VFW_E_NOT_STOPPED.
    HResult ConnectDirect(Pin* output, Pin* input, const MediaType* partial = nullptr);
    // Breaks the pin's connection (both sides).
    HResult Disconnect(Pin* pin);

    // --- States --------------------------------------------------------------------------
    // Pause from stopped starts the sources; it completes when every connected renderer
    // holds its first sample or has had its end of stream, or when every streaming thread
    // is held by a renderer (one thread feeding two renderers). A filter that fails to
    // pause fails the call, and the graph is stopped again.
    HResult Pause();
    // From stopped the graph is paused first, without waiting for that pause to complete.
    HResult Run();
    // Stopping a stopped graph does nothing (filters are not told twice).
    HResult Stop();
    // The state; while a pause is not complete, waits for it at most `timeoutMs` ms
    // (negative: no limit) and answers VFW_S_STATE_INTERMEDIATE if it still is not.
    HResult GetState(int timeoutMs, FilterState* state) const;
    // Stops and removes every filter.
    HResult ClearGraph();

    // True once the current run has completed (see graphComplete); waits at most
    // `timeoutMs` ms (negative: no limit). Reset by Stop, by a seek and by a new start.
    bool waitForCompletion(int timeoutMs);
    bool IsComplete() const;
    // The first streaming failure since the graph last left the stopped state: its code
    // and message; S_OK when there was none.
    HResult StreamError(QString* message = nullptr) const;

    // --- Seeking -------------------------------------------------------------------------
    // All values in the current time format (100 ns units by default). E_NOTIMPL when no
    // filter in the graph can seek; E_INVALIDARG for a format the stream does not have.
    HResult SetTimeFormat(TimeFormat format);
    TimeFormat GetTimeFormat() const;
    bool IsFormatSupported(TimeFormat format) const;
    HResult GetDuration(int64_t* duration) const;
    // The position of the last sample that reached a renderer; the start position before
    // the first one.
    HResult GetCurrentPosition(int64_t* position) const;
    HResult GetPositions(int64_t* start, int64_t* stop) const;
    HResult GetStopPosition(int64_t* stop) const;
    // Absolute start and stop; a missing value stays as it is. While paused or running the
    // stream goes on from the new start at once (a paused graph shows the new first sample).
    HResult SetPositions(std::optional<int64_t> start, std::optional<int64_t> stop);

    // --- Clock ---------------------------------------------------------------------------
    // nullptr (the default): no clock, as fast as possible. The clock is not owned.
    void SetSyncSource(ReferenceClock* clock);
    ReferenceClock* SyncSource() const { return clock_.load(); }

signals:
    void graphComplete();
    void graphPaused();
    void graphError(qint32 code, const QString& message);

private:
    friend class BaseFilter;
    friend class BaseRenderer;
    friend class PushSource;

    struct Entry {
        std::shared_ptr<BaseFilter> filter;
        QString name;
    };

    // Called by filters, from any thread.
    void OnStreamError(BaseFilter* filter, HResult hr, const QString& message);
    void OnRendererStateChanged();
    void OnPrerollWait(int delta);
    void OnSamplePresented(int64_t position);
    void OnStreamingThreadStarted();
    void OnStreamingThreadFinished();

    HResult PauseLocked(bool announce);
    HResult StopLocked();
    MediaSeeking* Seeker() const;
    std::vector<BaseFilter*> UpstreamFirst() const;
    const Entry* FindEntry(const BaseFilter* filter) const;
    HResult ToInternal(int64_t value, int64_t* internal) const;
    HResult FromInternal(int64_t internal, int64_t* value) const;
    // Under eventMutex_.
    bool PauseStable() const;
    bool AllRenderersEnded() const;
    void Evaluate();

    mutable std::recursive_mutex controlMutex_;
    std::vector<Entry> filters_;
    TimeFormat timeFormat_ = TimeFormat::MediaTime;

    mutable std::mutex eventMutex_;
    mutable std::condition_variable eventChanged_;
    FilterState state_ = FilterState::Stopped;
    bool busy_ = false;           // a state change or seek is under way: judge nothing yet
    bool pausePending_ = false;   // a Pause() waits for its completion signal
    bool completed_ = false;
    int activeStreams_ = 0;       // streaming threads running
    int heldStreams_ = 0;         // of which held by a paused renderer
    std::vector<BaseRenderer*> renderers_;  // the connected renderers of this run
    HResult error_ = S_OK;
    QString errorText_;

    std::atomic<int64_t> lastPosition_{0};
    std::atomic<bool> seeking_{false};
    std::atomic<uint64_t> runGeneration_{0};   // stale completions are not delivered
    std::atomic<uint64_t> stopGeneration_{0};  // stale pause signals are not delivered
    std::atomic<ReferenceClock*> clock_{nullptr};
};

}  // namespace ts
