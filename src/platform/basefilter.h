#pragma once
// The base of every filter: a name, a state, pins in a fixed order and the hooks through
// which pins reach their filter.
//
// State changes come from the graph on its controlling thread, one at a time:
//   Pause() from stopped: pools are committed, transform filters start streaming, sources
//     start their streaming thread (downstream filters are paused before upstream ones).
//   Run(): from paused (the graph pauses first when stopped).
//   Stop(): called by the graph only after every streaming thread of the graph has ended
//     (see FilterGraph::Stop), so Stop never runs at the same time as Receive/Transform.
// Subclasses override Stop/Pause/Run to add their own work and call the base's.
//
// Streaming hooks (PinReceive, PinEndOfStream, PinNewSegment) run on the streaming thread
// of the source upstream. Their rules:
//   - never block on the main thread or wait for the graph's controlling thread, and never
//     call graph control methods (Stop, Pause, Run, SetPositions): the controlling thread
//     may be waiting for this very thread to end;
//   - never throw: report failure with a result code (and NotifyError for the user's text);
//     a failure makes the source stop and end the stream;
//   - a callback into the program made from here runs on the streaming thread too.
// PinBeginFlush/PinEndFlush run on the controlling thread (see pin.h).

#include "platform/hresult.h"
#include "platform/mediatype.h"
#include "platform/memallocator.h"
#include "platform/pin.h"

#include <QString>

#include <atomic>
#include <memory>
#include <vector>

namespace ts {

class FilterGraph;
class MediaSeeking;

enum class FilterState { Stopped, Paused, Running };

class BaseFilter {
public:
    explicit BaseFilter(QString name);
    virtual ~BaseFilter();
    BaseFilter(const BaseFilter&) = delete;
    BaseFilter& operator=(const BaseFilter&) = delete;

    // The filter's own name ("Null Renderer"); the graph keeps the name it was added under.
    const QString& Name() const { return name_; }
    FilterState State() const { return state_.load(); }
    // The graph the filter is in; nullptr outside a graph.
    FilterGraph* Graph() const { return graph_; }

    // Pins in the filter's order (which may change after a connection: refresh).
    int PinCount() const { return int(pins_.size()); }
    Pin* GetPin(int index) const;
    InputPin* GetInputPin(int index) const;    // nullptr unless pin `index` is an input
    OutputPin* GetOutputPin(int index) const;  // nullptr unless pin `index` is an output
    const std::vector<Pin*>& Pins() const { return pins_; }
    Pin* FindPin(const QString& name) const;

    virtual HResult Stop();
    virtual HResult Pause();
    virtual HResult Run(int64_t startTime);

    // Renderers end streams: the graph completes when every connected renderer has had
    // its end of stream, and a pause completes when they hold their first sample.
    virtual bool IsRenderer() const { return false; }
    // The seeking interface of a filter that can position its stream (the splitters).
    virtual MediaSeeking* Seeking() { return nullptr; }

protected:
    // Pins are added in the position given (-1: at the end) and removed by the filter.
    InputPin* AddInputPin(const QString& name, int position = -1);
    OutputPin* AddOutputPin(const QString& name, int position = -1);
    // Disconnects the pin and takes it out of the list (see pin.h for its lifetime).
    void RemovePin(Pin* pin);

    // Stopping a graph is done in two phases before any filter's Stop (filtergraph.h):
    // InterruptStreaming makes every blocking wait of this filter return at once (renderers
    // release their held sample, pools are decommitted, sources are asked to stop);
    // JoinStreaming waits until this filter's own threads have ended. Subclasses that
    // override call the base's InterruptStreaming.
    virtual void InterruptStreaming();
    virtual void JoinStreaming() {}

    // Reports a failure of streaming, with a message for the user, to the graph (any thread).
    void NotifyError(HResult hr, const QString& message);
    // Reports a failure of this filter's own work on a sample (its Transform) that the filter
    // did not report itself with NotifyError, as "<filter name>: <ProcessingErrorText(hr)>",
    // so that the user reads which step failed rather than the source's "stopped reading".
    // The base classes of the transform filters call it; streaming thread.
    void NotifyProcessingFailure(HResult hr);
    // What NotifyProcessingFailure says after the filter's name; a filter that knows its
    // reason better (a missing font) says it here. The base names the result code.
    virtual QString ProcessingErrorText(HResult hr) const;
    // Tells the graph how far the stream has got (100 ns, absolute, not segment-relative),
    // for its current position: renderers do it for every sample they render; a filter
    // that stores the stream itself (a multiplexer writing its file) does it for what it
    // has stored. Streaming thread.
    void NotifyPosition(int64_t position);

    // --- Hooks called by this filter's pins ---------------------------------------------
    // Type checks during connection: only S_OK accepts the type.
    virtual HResult PinCheckMediaType(const Pin& pin, const MediaType& type) = 0;
    // Preferred types of a pin, in order: S_OK for `position` 0, 1, ..., then
    // VFW_S_NO_MORE_ITEMS. The base offers none.
    virtual HResult PinGetMediaType(const Pin& pin, int position, MediaType* type);
    // What an input pin wants of the pool feeding it (a renderer that keeps a sample asks
    // for one buffer more). The base asks nothing.
    virtual void PinGetAllocatorRequirements(const InputPin& pin, AllocatorProperties* request);
    // False when the output's connection needs no pool of its own: an in-place filter
    // delivers the samples that came in (the upstream pool's), a file source is pulled.
    virtual bool PinHasOwnPool(const OutputPin& pin) const;
    // Count and size of the buffers of an output's pool, given the downstream request.
    // The base takes at least one buffer of the type's fixed sample size, and fails with
    // VFW_E_SIZENOTSET when neither gives a size.
    virtual HResult PinDecideBufferSize(const OutputPin& pin, const AllocatorProperties& request,
                                        AllocatorProperties* properties);
    // After both pins agreed on a type (the pin's CurrentMediaType is set). A failure undoes
    // the connection and is returned by Connect.
    virtual HResult PinCompleteConnect(Pin& pin, Pin& peer);
    // The connection of `pin` is being broken (still readable during the call).
    virtual void PinBreakConnect(Pin& pin);
    // Streaming on an input pin. The defaults of EndOfStream, NewSegment, BeginFlush and
    // EndFlush pass the call to every connected output pin; Receive has no default.
    virtual HResult PinReceive(InputPin& pin, MediaSample& sample);
    virtual HResult PinEndOfStream(InputPin& pin);
    virtual HResult PinNewSegment(InputPin& pin, int64_t start, int64_t stop, double rate);
    virtual HResult PinBeginFlush(InputPin& pin);
    virtual HResult PinEndFlush(InputPin& pin);
    // Byte-stream access (file source output, file writer input); none by default.
    virtual ByteSource* PinByteSource(const OutputPin& pin);
    // The first sample an output will deliver from the start of its stream, read ahead (at
    // most `maxBytes` of it) on the controlling thread while the filter is stopped; empty
    // when the filter cannot tell. None by default.
    virtual QByteArray PinPeekFirstSample(const OutputPin& pin, int64_t maxBytes);
    virtual ByteSink* PinByteSink(const InputPin& pin);
    // Whether an input pin looks at the bytes of the samples it receives. A renderer that
    // only counts them answers false, and a source may then send samples with their times
    // and no content, without reading them. True by default.
    virtual bool PinWantsContent(const InputPin& pin) const;

    void SetState(FilterState state) { state_.store(state); }

private:
    friend class Pin;
    friend class InputPin;
    friend class OutputPin;
    friend class FilterGraph;

    QString name_;
    std::atomic<FilterState> state_{FilterState::Stopped};
    std::atomic<bool> errorNotified_{false};  // NotifyError since the last start from stopped
    FilterGraph* graph_ = nullptr;
    std::vector<Pin*> pins_;
    std::vector<std::unique_ptr<Pin>> owned_;  // every pin ever made, including removed ones
};

}  // namespace ts
