#pragma once
// A filter that makes new output samples from its input samples (decoders, encoders,
// converters): input pin 0 ("XForm In"), output pin 1 ("XForm Out"), the output connection
// with a pool of its own.
//
// What a subclass writes (threads and rules as for TransInPlaceFilter):
//   CheckInputType(in)          the input accepts `in` (S_OK) or not.
//   CheckTransform(in, out)     `out` can be made from `in` (S_OK) or not; also checks
//                               types proposed to the output.
//   GetMediaType(position, out) the output's types in order of preference, once the input
//                               is connected; VFW_S_NO_MORE_ITEMS after the last.
//   DecideBufferSize(props)     count and size of the output buffers; `props` holds the
//                               downstream request on entry.
//   StartStreaming(), StopStreaming() and Stop(): streamingfilter.h.
//   CompleteConnect(direction, peer)  after a connection; the base does nothing.
// and the work on the samples, in one of two ways:
//   Transform(in, out)          one output per input: fills `out` and sets its data length;
//                               the base has copied times, media times and flags. S_FALSE:
//                               nothing to deliver. Used by the base's Process.
//   Process(in)                 any number of outputs per input (codecs that hold samples
//                               back, converters that split or join buffers): delivers each
//                               with DeliverOutput, or with GetOutputBuffer and SendOutput.
//                               Answers S_OK, S_FALSE when downstream wants no more (a
//                               delivery's S_FALSE is passed up), or a failure. A filter
//                               may also override it to keep books around the base's.
// The streaming thread calls Process for each sample while the output is connected, and
// Drain() at the end of the stream, before it is passed on: the filter delivers what it
// still holds (a codec's last pictures). Discard() runs at the end of a flush (a seek) on
// the controlling thread, after the streaming thread has left: the filter drops what it
// holds and makes ready for the next sample. Both do nothing in the base.
//
// Passing samples on: a filter that may change a picture where it lies instead of filling
// a new buffer (a copy that changes nothing, text drawn over a picture) calls
// SetPassesSamplesOn(true) in its constructor. Its input then asks upstream for what
// downstream asks of this filter's pool, and once both sides are connected the upstream
// pool gets at least as many and as large buffers as the output's own, so that the
// upstream samples can travel on. In Process, Writable(in) gives the input sample to
// change and deliver with SendOutput, when that is safe; otherwise the filter fills an
// output buffer as usual.
//
// Failures: a failure of Process or Drain that is the filter's own (not a delivery's, which
// is downstream's to report) and that the filter did not report with NotifyError is reported
// under the filter's name (NotifyProcessingFailure); the stream stops on it as always.

#include "platform/sampletiming.h"
#include "platform/streamingfilter.h"

namespace ts {

class TransformFilter : public StreamingFilter {
public:
    explicit TransformFilter(QString name);

    const MediaType& OutputMediaType() const { return Output()->CurrentMediaType(); }

protected:
    virtual HResult CheckInputType(const MediaType& in) = 0;
    virtual HResult CheckTransform(const MediaType& in, const MediaType& out) = 0;
    virtual HResult GetMediaType(int position, MediaType* out) = 0;
    virtual HResult DecideBufferSize(AllocatorProperties* properties) = 0;
    virtual HResult CompleteConnect(PinDirection direction, Pin& peer);

    // The work on one input sample; the base's delivers one output made by Transform.
    virtual HResult Process(const MediaSample& in);
    // One output per input, for the base's Process; E_NOTIMPL in the base.
    virtual HResult Transform(const MediaSample& in, MediaSample& out);
    // What is held back, delivered at the end of the stream; S_OK in the base.
    virtual HResult Drain();
    // What is held back, dropped at the end of a flush.
    virtual void Discard();

    // A buffer of the output's pool of at least `size` bytes (VFW_E_BUFFER_OVERFLOW when the
    // pool's are smaller), its properties cleared; streaming thread.
    HResult GetOutputBuffer(SamplePtr* out, int32_t size = 0);
    // Delivers `out` downstream: S_OK, S_FALSE when downstream takes no more now, or its
    // failure.
    HResult SendOutput(MediaSample& out);

    // See "Passing samples on" above; set before the pins connect.
    void SetPassesSamplesOn(bool on) { passesSamplesOn_ = on; }
    // `in` itself, writable, when this filter passes samples on, nobody else holds `in`
    // (filters upstream do not look at a sample once they delivered it) and its pool has as
    // many and as large buffers as this filter's output pool, so that downstream, which may
    // keep samples, gets what it asked for. nullptr otherwise: fill an output buffer.
    MediaSample* Writable(const MediaSample& in) const;
    // One output: a buffer of at least `size` bytes stamped with `timing`, filled by
    // `fill(out)` (which sets the data length; S_FALSE drops the buffer, a failure is
    // returned), then delivered.
    template <typename Fill>
    HResult DeliverOutput(const SampleTiming& timing, int32_t size, Fill&& fill)
    {
        SamplePtr out;
        HResult hr = GetOutputBuffer(&out, size);
        if (Failed(hr))
            return hr;
        timing.ApplyTo(*out);
        hr = fill(*out);
        if (hr != S_OK)
            return Failed(hr) ? hr : S_OK;
        return SendOutput(*out);
    }

    HResult PinReceive(InputPin& pin, MediaSample& sample) override;
    HResult PinEndOfStream(InputPin& pin) override;
    HResult PinEndFlush(InputPin& pin) override;
    HResult PinCheckMediaType(const Pin& pin, const MediaType& type) override;
    HResult PinGetMediaType(const Pin& pin, int position, MediaType* type) override;
    HResult PinDecideBufferSize(const OutputPin& pin, const AllocatorProperties& request,
                                AllocatorProperties* properties) override;
    HResult PinCompleteConnect(Pin& pin, Pin& peer) override;
    void PinGetAllocatorRequirements(const InputPin& pin, AllocatorProperties* request) override;

private:
    friend class PcmOutput;  // delivers for the audio filters through the two calls above

    // Reports `hr` of Process or Drain under the filter's name unless it came from downstream.
    void ReportFailure(HResult hr);

    // Gives the pool feeding the input the count and size of the output's pool.
    void GrowUpstreamPool();

    bool deliveryFailed_ = false;  // the last failure of the current step was downstream's
    bool passesSamplesOn_ = false;
};

}  // namespace ts
