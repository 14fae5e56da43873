#pragma once
// A filter that makes a new output sample from each input sample (decoders, encoders,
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
//   Transform(in, out)          fills `out` and sets its data length; the base has copied
//                               times, media times and flags. S_FALSE: nothing to deliver.
//   StartStreaming(), StopStreaming() and Stop(): streamingfilter.h.
//   CompleteConnect(direction, peer)  after a connection; the base does nothing.
//   Receive(in)                 the whole per-sample step; overriding it allows
//                               bookkeeping around the base's Receive (which gets an output
//                               buffer, calls Transform and delivers).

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
    virtual HResult Transform(const MediaSample& in, MediaSample& out) = 0;
    virtual HResult CompleteConnect(PinDirection direction, Pin& peer);
    virtual HResult Receive(MediaSample& in);

    HResult PinReceive(InputPin& pin, MediaSample& sample) override;
    HResult PinCheckMediaType(const Pin& pin, const MediaType& type) override;
    HResult PinGetMediaType(const Pin& pin, int position, MediaType* type) override;
    HResult PinDecideBufferSize(const OutputPin& pin, const AllocatorProperties& request,
                                AllocatorProperties* properties) override;
    HResult PinCompleteConnect(Pin& pin, Pin& peer) override;
};

}  // namespace ts
