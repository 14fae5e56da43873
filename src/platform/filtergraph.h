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
// Clock. By default there is none: a running graph goes as fast as its filters do (the
// conversions). A graph that plays in real time (the preview) calls SetDefaultSyncSource:
// at each start it takes the clock of a connected audio renderer that has a sound device,
// else the system clock. The clock gives the stream time (StreamTime): 0 when the stream
// starts from stopped or from a seek, running while the graph runs, frozen while it is
// paused; renderers show each sample when the stream time reaches its start. A graph
// playing in real time also keeps its position when stopped: the next start goes on from
// the sample last shown (so "stop, then pause" shows the picture where playback was).
//
// Building. Besides direct connections the graph connects intelligently (Connect), renders
// an output with a default chain (Render) and renders from a source through an optional
// middle filter into a sink (RenderStream); these insert decoders and converters from the
// filter registry (filterregistry.h) as needed. Render gives video to the video renderer
// the owner set (SetVideoRenderer) and audio to new audio renderers.
//
// Volume: linear, 0 (silent) to 10000 (full), applied to every audio renderer in the
// graph, also to those added later.
//
// Filters are shared: the graph keeps a reference while a filter is in it, so the program
// may keep its own filter instances across graphs. Removing a filter disconnects it.

#include "platform/basefilter.h"
#include "platform/hresult.h"
#include "platform/mediaseeking.h"
#include "platform/referenceclock.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ts {

class AudioRenderer;
class BaseRenderer;
class ReferenceClock;
class VideoRenderer;
struct FilterRegistration;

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

    // --- Building ----------------------------------------------------------------------
    // The longest chain of filters that Connect inserts between two pins.
    static constexpr int MaxInsertedFilters = 3;

    // Connects an output pin to an input pin: directly when they agree on a type, else
    // through filters of the registry that take the output's type (decoders, converters),
    // highest merit first, in chains of up to MaxInsertedFilters. Inserted filters are
    // added under their own names (with " 0001", " 0002"... when a name is taken); what a
    // failed attempt inserted is removed again. VFW_E_CANNOT_CONNECT when no chain works;
    // as ConnectDirect for pins that are wrong to begin with.
    HResult Connect(Pin* output, Pin* input);
    // Renders an unconnected output pin with the default chain, inserting decoders and
    // converters as Connect does: video goes to the video renderer of SetVideoRenderer (added
    // to the graph if it is not in it), or to a new Null Renderer when none was set or it
    // is connected already; audio goes to a new Audio Renderer; any other type goes through
    // a registry filter that takes it, whose outputs are rendered in turn. S_OK when all
    // got rendered, VFW_S_PARTIAL_RENDER when a filter's outputs were only partly rendered,
    // VFW_E_CANNOT_RENDER when nothing could be; nothing inserted stays after a failure.
    HResult Render(Pin* output);
    // Renders from a source into a sink, as a capture-graph builder does: the source is an
    // output pin, or a filter whose unconnected outputs are tried in order; with a major
    // type, only outputs that offer a type of it. The stream goes through `middle` when
    // given (into its first unconnected input, on from its unconnected outputs), then into
    // the first unconnected input of `sink`; without a sink it is rendered with the default
    // chain (Render). Each step is a Connect, so converters are inserted as needed. The
    // first source output that gets through wins; a failed try leaves nothing behind.
    // VFW_E_CANNOT_CONNECT (or VFW_E_CANNOT_RENDER) when none gets through.
    HResult RenderStream(FourCC majorType, Pin* source, BaseFilter* middle, BaseFilter* sink);
    HResult RenderStream(FourCC majorType, BaseFilter* source, BaseFilter* middle, BaseFilter* sink);

    // The renderer Render gives video to; the graph keeps a reference. nullptr: video is
    // rendered by a Null Renderer.
    void SetVideoRenderer(std::shared_ptr<VideoRenderer> renderer);
    std::shared_ptr<VideoRenderer> GetVideoRenderer() const;
    // The filters that Connect and Render may insert: the registry's by default; a test
    // gives its own list (an empty list: insert nothing). Set while the graph is stopped.
    void SetFilterCatalog(std::vector<FilterRegistration> catalog);
    void ResetFilterCatalog();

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
    // While the graph stops (from a filter's Stop) and after: whether the run being stopped
    // had completed without a streaming failure. A filter that finishes an output of its own
    // at the stop (a scene file) keeps it only then.
    bool StoppedAfterCompletion() const { return stoppingCompleted_.load(); }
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
    // A clock of the caller's (not owned), or nullptr (the default): no clock, as fast as
    // possible. Either ends the graph's own choice of SetDefaultSyncSource. Set it while
    // the graph is stopped.
    void SetSyncSource(ReferenceClock* clock);
    // Real-time playback: from the next start on, the graph takes an audio renderer's clock
    // when a connected one has a sound device, else the system clock (see above).
    void SetDefaultSyncSource();
    ReferenceClock* SyncSource() const { return clock_.load(); }
    // The stream time (100 ns, see above); false when the graph has no clock. Any thread.
    bool StreamTime(int64_t* time) const;

    // --- Volume --------------------------------------------------------------------------
    // Linear volume, clamped to 0..10000; 10000 at creation.
    HResult SetVolume(int volume);
    int Volume() const { return volume_.load(); }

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
    // Stream clock bookkeeping, under controlMutex_.
    void ChooseClock();
    void StartStreamTime();
    void FreezeStreamTime();
    void RestartStreamTime();
    // The position while running against a clock when no renderer reports one.
    bool ClockPosition(int64_t* position) const;
    void ApplyVolume(BaseFilter* filter) const;

    // Graph building (filtergraphbuild.cpp), under controlMutex_.
    struct Insertion;
    std::vector<const FilterRegistration*> CandidatesFor(const Pin& output) const;
    std::vector<MediaType> OfferedTypes(const Pin& output) const;
    HResult ConnectVia(OutputPin& output, InputPin& input, int depth, Insertion& inserted);
    HResult RenderVia(OutputPin& output, int depth, Insertion& inserted);
    HResult RenderStreamFrom(FourCC majorType, OutputPin& source, BaseFilter* middle, BaseFilter* sink);
    HResult InsertFilter(std::shared_ptr<BaseFilter> filter, Insertion& inserted);
    void Undo(Insertion& inserted, size_t keep = 0);
    QString UniqueName(const QString& name) const;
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

    std::atomic<bool> stoppingCompleted_{false};
    std::atomic<int64_t> lastPosition_{0};
    std::atomic<bool> seeking_{false};
    std::atomic<uint64_t> runGeneration_{0};   // stale completions are not delivered
    std::atomic<uint64_t> stopGeneration_{0};  // stale pause signals are not delivered
    std::atomic<ReferenceClock*> clock_{nullptr};
    bool realTime_ = false;  // SetDefaultSyncSource: the graph chooses its clock
    SystemClock systemClock_;
    mutable std::mutex timeMutex_;
    bool timeRunning_ = false;  // stream time runs (the graph runs with a clock)
    int64_t runStart_ = 0;      // clock time at which the stream time was 0
    int64_t pausedTime_ = 0;    // the stream time while it does not run

    std::atomic<int> volume_{10000};
    std::shared_ptr<VideoRenderer> videoRenderer_;
    std::shared_ptr<const std::vector<FilterRegistration>> catalog_;  // null: the registry
};

}  // namespace ts
