/*
 * Runs the subclass's StartStreaming on a pause from stopped and its StopStreaming on the
 * following Stop.
 */
#include "platform/streamingfilter.h"

namespace ts {

StreamingFilter::StreamingFilter(QString name, const QString& inputName, const QString& outputName)
    : BaseFilter(std::move(name))
{
    input_ = AddInputPin(inputName);
    output_ = AddOutputPin(outputName);
}

HResult StreamingFilter::Pause()
{
    if (State() == FilterState::Stopped && input_->IsConnected()) {
        const HResult hr = StartStreaming();
        if (Failed(hr))
            return hr;
        // Set only on success, so a failed start never gets a StopStreaming.
        streaming_ = true;
    }
    return BaseFilter::Pause();
}

HResult StreamingFilter::Stop()
{
    // The base stops first, and StopStreaming runs after it.
    HResult hr = BaseFilter::Stop();
    if (streaming_) {
        streaming_ = false;
        const HResult stopHr = StopStreaming();
        // A failing StopStreaming replaces the base's result.
        if (Failed(stopHr))
            hr = stopHr;
    }
    return hr;
}

HResult StreamingFilter::StartStreaming()
{
    return S_OK;
}

HResult StreamingFilter::StopStreaming()
{
    return S_OK;
}

}  // namespace ts
