#pragma once
// The base of the filters with one input and one output that work on the samples passing
// through (TransInPlaceFilter, TransformFilter): input pin 0, output pin 1, and the start
// and stop of the filter's work for a run of the graph.
//
// What a subclass may write, and when it runs:
//   StartStreaming()  controlling thread, on the change from stopped to paused or running
//                     while the input is connected, before any sample; a failure fails the
//                     pause. The base returns S_OK.
//   StopStreaming()   from Stop, when StartStreaming had succeeded; the streaming thread
//                     has ended. The base returns S_OK.
//   Stop()            public and virtual: a subclass may override it to do its end-of-run
//                     work (final callbacks) and then call this Stop, which is safe at any
//                     time after the streaming thread has ended (the graph guarantees that)
//                     and also when nothing was started.

#include "platform/basefilter.h"

namespace ts {

class StreamingFilter : public BaseFilter {
public:
    HResult Stop() override;
    HResult Pause() override;

    InputPin* Input() const { return input_; }
    OutputPin* Output() const { return output_; }
    // The input's connection type with its format block; empty when not connected.
    const MediaType& InputMediaType() const { return input_->CurrentMediaType(); }

protected:
    StreamingFilter(QString name, const QString& inputName, const QString& outputName);

    virtual HResult StartStreaming();
    virtual HResult StopStreaming();

private:
    InputPin* input_;
    OutputPin* output_;
    bool streaming_ = false;  // StartStreaming succeeded and StopStreaming is due
};

}  // namespace ts
