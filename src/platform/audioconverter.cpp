/*
 * Implements the converter filter. SetFormat stores a wanted output layout in configured_; when
 * both pins are connected, it reconnects the output to the same peer with that layout and restores
 * the previous one if this fails. GetMediaType offers configured_ or a default taken from the
 * input. CheckTransform rejects every other output once a layout is configured. StartStreaming
 * reads in_ and out_ from the connected types and either opens converter_ or chooses a plain copy.
 * Process, Drain and Discard then send the sound through converter_ or CopyThrough into output_,
 * which times and delivers the buffers.
 */
#include "platform/audioconverter.h"

#include "platform/platformlog.h"

#include <algorithm>
#include <cstring>

namespace ts {

AudioConverter::AudioConverter() : TransformFilter(QStringLiteral("Audio Converter")), output_(*this) {}

AudioConverter::~AudioConverter() = default;

bool AudioConverter::CanOutput(const PcmFormat& format)
{
    // Float is accepted only at 32 bits, integer at 8, 16 or 32, so 24-bit integer and 64-bit
    // float input make DefaultOutput fall back to 16-bit integer.
    return format.isFloat ? format.bits == 32 : (format.bits == 8 || format.bits == 16 || format.bits == 32);
}

std::optional<PcmFormat> AudioConverter::DefaultOutput() const
{
    // No format when the input type has no PCM layout; GetFormat then returns VFW_E_NOT_CONNECTED
    // and GetMediaType offers nothing.
    auto format = PcmFormatOf(InputMediaType());
    if (format && !CanOutput(*format)) {
        format->isFloat = false;
        format->bits = 16;
    }
    return format;
}

HResult AudioConverter::SetFormat(const MediaType& type)
{
    if (State() != FilterState::Stopped)
        return VFW_E_NOT_STOPPED;
    std::optional<PcmFormat> wanted;
    // An empty type clears the configuration and brings back the default offers.
    if (!type.isEmpty()) {
        wanted = PcmFormatOf(type);
        if (!wanted || !CanOutput(*wanted))
            return E_INVALIDARG;
    }
    const std::optional<PcmFormat> previous = configured_;
    // Set before reconnecting, because GetMediaType and CheckTransform read configured_ during the
    // new connection.
    configured_ = wanted;
    if (!Output()->IsConnected() || !Input()->IsConnected())
        return S_OK;

    // Connect the output again, to the same input, with the new format.
    MediaType next;
    if (GetMediaType(0, &next) != S_OK) {
        configured_ = previous;
        return E_INVALIDARG;
    }
    // Same layout as the current connection: nothing to reconnect.
    if (PcmFormatOf(next) == PcmFormatOf(OutputMediaType()))
        return S_OK;
    // Peer and old type are taken before Disconnect drops the connection.
    InputPin* peer = Output()->ConnectedInput();
    const MediaType old = OutputMediaType();
    HResult hr = Output()->Disconnect();
    if (Failed(hr)) {
        configured_ = previous;
        return hr;
    }
    hr = Output()->Connect(*peer, &next);
    if (Failed(hr)) {
        qCInfo(lcPlatform) << Name() << "the downstream pin refuses" << next.describe() << HResultText(hr);
        configured_ = previous;
        // The old type is reconnected, but its result is ignored; the refusal's code is returned.
        Output()->Connect(*peer, &old);
    }
    return hr;
}

HResult AudioConverter::GetFormat(MediaType* type) const
{
    if (configured_) {
        *type = MakePcmType(*configured_);
        return S_OK;
    }
    const auto format = DefaultOutput();
    if (!format)
        return VFW_E_NOT_CONNECTED;
    *type = MakePcmType(*format);
    return S_OK;
}

HResult AudioConverter::CheckInputType(const MediaType& in)
{
    return PcmFormatOf(in) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HResult AudioConverter::CheckTransform(const MediaType& in, const MediaType& out)
{
    const auto output = PcmFormatOf(out);
    if (!PcmFormatOf(in) || !output || !CanOutput(*output) || (configured_ && *output != *configured_))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HResult AudioConverter::GetMediaType(int position, MediaType* out)
{
    // Example: 32-bit float input with nothing configured offers float at position 0 and 16-bit
    // PCM at position 1. For 24-bit input, position 0 is already 16-bit, so position 1 is not
    // offered.
    const auto first = configured_ ? configured_ : DefaultOutput();
    if (!first)
        return VFW_S_NO_MORE_ITEMS;
    if (position == 0) {
        *out = MakePcmType(*first);
        return S_OK;
    }
    PcmFormat pcm16 = *first;
    pcm16.isFloat = false;
    pcm16.bits = 16;
    if (position == 1 && !configured_ && pcm16 != *first) {
        *out = MakePcmType(pcm16);
        return S_OK;
    }
    return VFW_S_NO_MORE_ITEMS;
}

HResult AudioConverter::DecideBufferSize(AllocatorProperties* properties)
{
    return DecidePcmBufferSize(OutputMediaType(), properties);
}

HResult AudioConverter::StartStreaming()
{
    // Cleared first, so a start that fails leaves no open converter or buffered frames.
    converter_.Close();
    output_.Clear();
    const auto in = PcmFormatOf(InputMediaType());
    if (!in)
        return VFW_E_TYPE_NOT_ACCEPTED;
    in_ = *in;
    if (!Output()->IsConnected())
        return S_OK;
    const auto out = PcmFormatOf(OutputMediaType());
    if (!out)
        return VFW_E_TYPE_NOT_ACCEPTED;
    out_ = *out;
    // 24-bit input always goes through converter_, even when the layouts match.
    copyThrough_ = in_ == out_ && in_.bits != 24;
    if (copyThrough_) {
        output_.Start(out_.rate, out_.bytesPerFrame());
        return S_OK;
    }
    RouteFfmpegLogging();
    // Default layout for the channel count, freed once Open returns, whether or not it succeeded.
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, in_.channels);
    const bool opened = converter_.Open(in_.sampleFormat(), layout, in_.rate, out_, in_.bits == 24);
    av_channel_layout_uninit(&layout);
    if (!opened) {
        qCWarning(lcPlatform) << Name() << "cannot convert" << InputMediaType().describe() << "to"
                              << OutputMediaType().describe();
        return E_FAIL;
    }
    output_.Start(out_.rate, out_.bytesPerFrame());
    return S_OK;
}

HResult AudioConverter::StopStreaming()
{
    copyThrough_ = false;
    converter_.Close();
    output_.Clear();
    return S_OK;
}

HResult AudioConverter::CopyThrough(const uint8_t* data, int frames)
{
    const int frameBytes = in_.bytesPerFrame();
    // Fills as many output buffers as needed. Example: 1000 frames with room for 400 per buffer
    // take passes of 400, 400 and 200.
    for (int done = 0; done < frames;) {
        uint8_t* to = nullptr;
        int room = 0;
        HResult hr = output_.Room(&to, &room);
        if (Failed(hr))
            return hr;
        const int n = std::min(room, frames - done);
        // The 64-bit offset keeps done * frameBytes from overflowing int.
        std::memcpy(to, data + int64_t(done) * frameBytes, std::size_t(n) * std::size_t(frameBytes));
        done += n;
        hr = output_.Written(n);
        if (hr != S_OK)
            return hr;
    }
    return S_OK;
}

HResult AudioConverter::Process(const MediaSample& in)
{
    if (!copyThrough_ && !converter_.IsOpen())
        return E_UNEXPECTED;
    const SampleTiming timing = SampleTiming::Of(in);
    // Before the first sample, and at a discontinuity, frames pending under the old base are
    // flushed, then times are re-anchored to this sample at the input rate.
    if (!output_.HasBase() || timing.discontinuity) {
        HResult hr = output_.Flush();
        if (hr != S_OK)
            return hr;
        output_.Rebase(timing, in_.rate);
    }
    // Integer division drops a trailing partial frame. Example: 1026 bytes of 4-byte frames give
    // 256 frames.
    const int frames = in.GetActualDataLength() / in_.bytesPerFrame();
    const uint8_t* planes[1] = {in.GetPointer()};
    const HResult hr = copyThrough_ ? CopyThrough(in.GetPointer(), frames) : converter_.Convert(planes, frames, output_);
    if (hr != S_OK)
        return hr;
    return output_.Flush();
}

HResult AudioConverter::Drain()
{
    // The copy path holds nothing back, so only a flush is needed.
    if (copyThrough_)
        return output_.Flush();
    if (!converter_.IsOpen())
        return S_OK;
    const HResult hr = converter_.Drain(output_);
    return hr == S_OK ? output_.Flush() : hr;
}

void AudioConverter::Discard()
{
    converter_.Reset();
    output_.Clear();
}

}  // namespace ts
