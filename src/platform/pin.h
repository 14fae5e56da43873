#pragma once
// Pins: the connection points of filters. An output pin connects to an input pin of another
// filter; the two agree on one media type and, unless the output passes its upstream
// samples through (in-place filters), on a buffer pool owned by the connection.
//
// Threads:
// - Connect, Disconnect: the controlling thread, with both filters stopped.
// - Receive, EndOfStream, NewSegment and the Deliver... calls that lead to them: the
//   streaming thread of the source upstream, one call at a time per pin.
// - BeginFlush, EndFlush: the controlling thread (a seek), possibly while the streaming
//   thread is inside Receive; BeginFlush must make a blocked Receive return soon (renderers
//   do), EndFlush comes after the streaming thread has left.
// Pins forward all of these to their filter's Pin... hooks (basefilter.h); filters do not
// subclass pins.
//
// Pin objects belong to their filter. A pin that a filter removes (a splitter whose input
// is disconnected) is disconnected and leaves the pin list, but the object lives on until
// the filter is destroyed, so a pointer kept by graph-building code never dangles.

#include "platform/hresult.h"
#include "platform/mediasample.h"
#include "platform/mediatype.h"
#include "platform/memallocator.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>

namespace ts {

class BaseFilter;
class ByteSink;
class ByteSource;
class InputPin;
class OutputPin;

enum class PinDirection { Input, Output };

class Pin {
public:
    virtual ~Pin();
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;

    BaseFilter& Filter() const { return filter_; }
    const QString& Name() const { return name_; }
    PinDirection Direction() const { return direction_; }

    bool IsConnected() const { return peer_ != nullptr; }
    Pin* ConnectedTo() const { return peer_; }
    // The negotiated type with its format block; VFW_E_NOT_CONNECTED (and an emptied type)
    // when the pin is not connected.
    HResult ConnectionMediaType(MediaType* type) const;
    // The same, as a reference; the empty type when not connected. Stable while connected.
    const MediaType& CurrentMediaType() const { return type_; }

    // Breaks the connection on both sides. S_FALSE when not connected, VFW_E_NOT_STOPPED
    // unless both filters are stopped.
    HResult Disconnect();

protected:
    Pin(BaseFilter& filter, QString name, PinDirection direction);

private:
    friend class OutputPin;
    BaseFilter& filter_;
    QString name_;
    PinDirection direction_;
    Pin* peer_ = nullptr;
    MediaType type_;
};

class InputPin final : public Pin {
public:
    InputPin(BaseFilter& filter, QString name);

    OutputPin* ConnectedOutput() const;

    // Streaming. Receive returns S_FALSE while flushing (the sender stops sending) and
    // VFW_E_WRONG_STATE when the filter is stopped or the pin not connected; otherwise what
    // the filter answers. The caller keeps its reference to the sample.
    HResult Receive(MediaSample& sample);
    HResult EndOfStream();
    HResult NewSegment(int64_t start, int64_t stop, double rate);
    HResult BeginFlush();
    HResult EndFlush();
    bool IsFlushing() const { return flushing_.load(); }

    // The current segment (set by NewSegment): sample times are relative to its start,
    // in 100 ns units, and the segment ends at its stop.
    int64_t SegmentStart() const { return segmentStart_; }
    int64_t SegmentStop() const { return segmentStop_; }
    double SegmentRate() const { return segmentRate_; }

    // What the filter wants of the pool that feeds this pin (basefilter.h).
    void GetAllocatorRequirements(AllocatorProperties* request);

    // A seekable byte sink into which an upstream filter may write directly (a file
    // writer's input offers its file); nullptr when the filter offers none.
    ByteSink* GetByteSink();

    // False when the filter only counts the samples and never reads their bytes (a null
    // renderer without a callback): a sender may then deliver empty samples with their times.
    bool WantsContent() const;

private:
    std::atomic<bool> flushing_{false};
    int64_t segmentStart_ = 0;
    int64_t segmentStop_ = std::numeric_limits<int64_t>::max();
    double segmentRate_ = 1.0;
};

class OutputPin final : public Pin {
public:
    OutputPin(BaseFilter& filter, QString name);

    InputPin* ConnectedInput() const;

    // Direct connection with media-type negotiation; no filter is ever inserted.
    // With `partial`, only types matching it are tried; a complete type (major, subtype
    // and format type set) is tried alone. The output filter's types are tried in order,
    // then the input filter's; the first that both filters accept (S_OK) wins.
    // Results: S_OK; VFW_E_ALREADY_CONNECTED; VFW_E_NOT_STOPPED; VFW_E_NO_ACCEPTABLE_TYPES
    // when no type matched `partial`; VFW_E_TYPE_NOT_ACCEPTED when matching types were
    // refused; or the failure a filter gave while completing the connection (a splitter
    // that cannot parse its file).
    HResult Connect(InputPin& input, const MediaType* partial = nullptr);

    // A free buffer of this connection's pool (blocks while none is free; fails with
    // VFW_E_NOT_COMMITTED when stopping). VFW_E_NOT_CONNECTED when unconnected;
    // E_UNEXPECTED on a pin without a pool of its own (in-place output, byte stream).
    HResult GetDeliveryBuffer(SamplePtr* sample);
    // Downstream calls; VFW_E_NOT_CONNECTED when unconnected.
    HResult Deliver(MediaSample& sample);
    HResult DeliverEndOfStream();
    HResult DeliverNewSegment(int64_t start, int64_t stop, double rate);
    HResult DeliverBeginFlush();
    HResult DeliverEndFlush();
    // True after DeliverEndOfStream, until the next NewSegment or EndFlush.
    bool EndOfStreamDelivered() const { return eosDelivered_.load(); }

    // The connection's pool; null when unconnected or when samples come from upstream.
    const std::shared_ptr<MemAllocator>& Allocator() const { return allocator_; }

    // The pull interface of a byte-stream output (a file source's); nullptr otherwise.
    ByteSource* GetByteSource();
    // The bytes of the first sample this output will deliver, for a downstream filter that
    // settles its own types from what the stream holds rather than from what its headers say
    // (the DV splitter takes the sound format of the first frame). Controlling thread, filters
    // stopped; empty when the filter cannot read ahead (see BaseFilter::PinPeekFirstSample).
    QByteArray PeekFirstSample(int64_t maxBytes);

private:
    friend class Pin;
    HResult TryType(InputPin& input, const MediaType& type);
    void Unlink(InputPin& input);

    std::shared_ptr<MemAllocator> allocator_;
    std::atomic<bool> eosDelivered_{false};
};

}  // namespace ts
