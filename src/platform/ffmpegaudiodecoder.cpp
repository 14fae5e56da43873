/*
 * Decodes compressed AVI sound to 16-bit PCM through libavcodec, chosen by the wave format tag.
 * StartStreaming builds and opens a codec context from the WAVEFORMATEX, plus a parser when
 * libavcodec has one for that codec. Process anchors the output timing, then Decode turns the
 * chunk's bytes into packets, either the whole chunk as one packet or the frames the parser cuts
 * out. SendPacket and ReceiveFrames pass each decoded frame through converter_ into output_, and
 * Flush delivers it. Drain empties the parser, codec and converter in that order at the end of a
 * stream, Discard drops them on a seek, and Reset frees everything on stop and in the destructor.
 */
#include "platform/ffmpegaudiodecoder.h"

#include "platform/formatblocks.h"
#include "platform/platformlog.h"

#include <algorithm>
#include <cstring>

namespace ts {

namespace {

// Sample times are in 100 ns units.
constexpr int64_t UnitsPerSecond = 10'000'000;

}  // namespace

FfmpegAudioDecoder::FfmpegAudioDecoder() : TransformFilter(QStringLiteral("FFmpeg Audio Decoder")), output_(*this)
{
    RouteFfmpegLogging();
}

FfmpegAudioDecoder::~FfmpegAudioDecoder()
{
    Reset();
}

AVCodecID FfmpegAudioDecoder::CodecOf(const MediaType& type)
{
    if (type.majorType != MajorType::Audio)
        return AV_CODEC_ID_NONE;
    const uint16_t tag = WaveTagOf(type);
    // A tag of 0, PCM or IEEE float gives no codec, so this filter refuses such types.
    if (tag == 0 || tag == WaveTag::Pcm || tag == WaveTag::IeeeFloat)
        return AV_CODEC_ID_NONE;
    return AudioCodecForWaveTag(tag);
}

std::optional<PcmFormat> FfmpegAudioDecoder::OutputFor(const MediaType& in)
{
    if (CodecOf(in) == AV_CODEC_ID_NONE)
        return std::nullopt;
    const auto wfx = DecodeWaveFormatEx(in.format);
    PcmFormat format;
    format.bits = 16;
    format.channels = wfx->channels;
    format.rate = wfx->samplesPerSec;
    // The channel count and rate come straight from the wave format and must lie within
    // PcmFormat's limits. For example, 0 channels or a rate above MaxRate refuses the type.
    if (format.channels < 1 || format.channels > PcmFormat::MaxChannels || format.rate < PcmFormat::MinRate ||
        format.rate > PcmFormat::MaxRate)
        return std::nullopt;
    return format;
}

HResult FfmpegAudioDecoder::CheckInputType(const MediaType& in)
{
    // A tag that maps to a codec this libavcodec build cannot decode is refused here, not at
    // start.
    return OutputFor(in) && avcodec_find_decoder(CodecOf(in)) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HResult FfmpegAudioDecoder::CheckTransform(const MediaType& in, const MediaType& out)
{
    const auto wanted = OutputFor(in);
    // The only output accepted is the single PCM format derived from the input; GetMediaType
    // offers exactly that one.
    return wanted && PcmFormatOf(out) == wanted ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HResult FfmpegAudioDecoder::GetMediaType(int position, MediaType* out)
{
    const auto format = OutputFor(InputMediaType());
    if (position > 0 || !format)
        return VFW_S_NO_MORE_ITEMS;
    *out = MakePcmType(*format);
    return S_OK;
}

HResult FfmpegAudioDecoder::DecideBufferSize(AllocatorProperties* properties)
{
    return DecidePcmBufferSize(OutputMediaType(), properties);
}

HResult FfmpegAudioDecoder::StartStreaming()
{
    Reset();
    dropped_ = 0;
    const MediaType& in = InputMediaType();
    const auto format = OutputFor(in);
    const AVCodec* decoder = avcodec_find_decoder(CodecOf(in));
    if (!format || !decoder)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const auto wfx = DecodeWaveFormatEx(in.format);
    codec_.reset(avcodec_alloc_context3(decoder));
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!codec_ || !packet_ || !frame_) {
        Reset();
        return E_OUTOFMEMORY;
    }
    codec_->codec_tag = WaveTagOf(in);
    codec_->sample_rate = int(wfx->samplesPerSec);
    av_channel_layout_default(&codec_->ch_layout, wfx->channels);
    codec_->block_align = wfx->blockAlign;
    // The byte rate is widened before the multiplication by 8, so a large avgBytesPerSec cannot
    // overflow 32 bits.
    codec_->bit_rate = int64_t(wfx->avgBytesPerSec) * 8;
    codec_->bits_per_coded_sample = wfx->bitsPerSample;
    // The cbSize bytes after the fixed WAVEFORMATEX part; mid yields fewer when the format block
    // is shorter.
    const QByteArray extra = in.format.mid(FormatLayout::WaveFormatExSize, wfx->cbSize);
    if (!extra.isEmpty()) {
        // The extra data gets FFmpeg's zeroed padding because decoders may read past its end.
        codec_->extradata = static_cast<uint8_t*>(av_mallocz(std::size_t(extra.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!codec_->extradata) {
            Reset();
            return E_OUTOFMEMORY;
        }
        std::memcpy(codec_->extradata, extra.constData(), std::size_t(extra.size()));
        codec_->extradata_size = int(extra.size());
    }
    const int error = avcodec_open2(codec_.get(), decoder, nullptr);
    if (error < 0) {
        qCWarning(lcPlatform) << Name() << "cannot open the" << decoder->name << "decoder:" << AvErrorText(error);
        Reset();
        return E_FAIL;
    }
    // This stays null for codecs without a parser, and Decode then sends each chunk whole as one
    // packet.
    parser_.reset(av_parser_init(decoder->id));
    out_ = *format;
    output_.Start(out_.rate, out_.bytesPerFrame());
    return S_OK;
}

HResult FfmpegAudioDecoder::StopStreaming()
{
    Reset();
    return S_OK;
}

void FfmpegAudioDecoder::Reset()
{
    parser_.reset();
    codec_.reset();
    packet_.reset();
    frame_.reset();
    packetBuffer_.Reset();
    converter_.Close();
    output_.Clear();
}

HResult FfmpegAudioDecoder::Process(const MediaSample& in)
{
    if (!codec_)
        return E_UNEXPECTED;
    SampleTiming timing = SampleTiming::Of(in);
    // Sound still held under the old anchor is delivered before the times are rebased.
    if (!output_.HasBase() || timing.discontinuity) {
        HResult hr = output_.Flush();
        if (hr != S_OK)
            return hr;
        // Compressed chunks have no frame count of their own: media times follow the clock.
        timing.hasMediaTime = timing.hasTime;
        // Example: a start of 5,000,000 units at 48000 Hz gives media time 5,000,000 × 48000 /
        // 10,000,000 = 24000.
        timing.mediaStart = timing.start * int64_t(out_.rate) / UnitsPerSecond;
        output_.Rebase(timing, out_.rate);
    }
    // An empty chunk would drain the parser: there is nothing to decode.
    if (in.GetActualDataLength() <= 0)
        return S_OK;
    const HResult hr = Decode(in.GetPointer(), in.GetActualDataLength());
    if (hr != S_OK)
        return hr;
    return output_.Flush();
}

HResult FfmpegAudioDecoder::Decode(const uint8_t* data, int size)
{
    if (!parser_) {
        if (size <= 0)
            return S_OK;
        if (!packetBuffer_.Fill(packet_.get(), data, size))
            return E_OUTOFMEMORY;
        const HResult hr = SendPacket(packet_.get());
        av_packet_unref(packet_.get());
        return hr;
    }
    // The parser cuts whole codec frames out of the bytes; size 0 drains it. It reads
    // ahead of the bytes it is given, so they go to a buffer with FFmpeg's zeroed padding.
    parseBuffer_.assign(std::size_t(std::max(size, 0)) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    if (size > 0)
        std::memcpy(parseBuffer_.data(), data, std::size_t(size));
    data = parseBuffer_.data();
    // The do-while makes a drain call (size 0) reach the parser once, so it can hand over its last
    // buffered frame.
    do {
        uint8_t* frame = nullptr;
        int frameSize = 0;
        const int used = av_parser_parse2(parser_.get(), codec_.get(), &frame, &frameSize, data, size,
                                          AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        // Bytes the parser rejects are dropped, and the chunk is treated as done.
        if (used < 0)
            return S_OK;
        data += used;
        size -= used;
        if (frameSize > 0) {
            if (!packetBuffer_.Fill(packet_.get(), frame, frameSize))
                return E_OUTOFMEMORY;
            const HResult hr = SendPacket(packet_.get());
            av_packet_unref(packet_.get());
            if (hr != S_OK)
                return hr;
        } else if (used == 0) {
            break;
        }
    } while (size > 0);
    return S_OK;
}

HResult FfmpegAudioDecoder::SendPacket(const AVPacket* packet)
{
    int error = avcodec_send_packet(codec_.get(), packet);
    if (error == AVERROR(EAGAIN)) {
        const HResult hr = ReceiveFrames();
        if (hr != S_OK)
            return hr;
        error = avcodec_send_packet(codec_.get(), packet);
    }
    // AVERROR_EOF after a drain is expected. Any other error counts the packet as dropped, and the
    // frames already decoded are still collected.
    if (error < 0 && error != AVERROR_EOF) {
        ++dropped_;
        qCInfo(lcPlatform) << Name() << "a packet does not decode:" << AvErrorText(error);
    }
    return ReceiveFrames();
}

HResult FfmpegAudioDecoder::ReceiveFrames()
{
    for (;;) {
        const int error = avcodec_receive_frame(codec_.get(), frame_.get());
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF)
            return S_OK;
        if (error < 0) {
            ++dropped_;
            qCInfo(lcPlatform) << Name() << "decoding failed:" << AvErrorText(error);
            // The error is counted, but S_OK keeps the stream going.
            return S_OK;
        }
        const auto format = AVSampleFormat(frame_->format);
        const uint32_t rate = uint32_t(std::max(frame_->sample_rate, 0));
        // The converter is reopened only when a frame's sample format, layout or rate differs from
        // the one it was opened for. If it cannot open, that frame alone is skipped.
        if (!converter_.Takes(format, frame_->ch_layout, rate) &&
            !converter_.Open(format, frame_->ch_layout, rate, out_)) {
            ++dropped_;
            qCInfo(lcPlatform) << Name() << "cannot convert decoded sound at" << rate << "Hz,"
                               << frame_->ch_layout.nb_channels << "channels";
            av_frame_unref(frame_.get());
            continue;
        }
        const HResult hr = converter_.Convert(frame_->extended_data, frame_->nb_samples, output_);
        av_frame_unref(frame_.get());
        if (hr != S_OK)
            return hr;
    }
}

HResult FfmpegAudioDecoder::Drain()
{
    if (!codec_)
        return S_OK;
    // The parser goes first so its last frame reaches the codec. A null packet then makes the
    // codec emit its remaining frames, and the converter gives up the samples it holds.
    HResult hr = parser_ ? Decode(nullptr, 0) : S_OK;
    if (hr == S_OK)
        hr = SendPacket(nullptr);
    if (hr == S_OK && converter_.IsOpen())
        hr = converter_.Drain(output_);
    if (hr == S_OK)
        hr = output_.Flush();
    // Draining leaves the codec in its end-of-stream state; flushing lets it take packets again at
    // the next sample.
    avcodec_flush_buffers(codec_.get());
    return hr;
}

void FfmpegAudioDecoder::Discard()
{
    if (codec_) {
        avcodec_flush_buffers(codec_.get());
        // A fresh parser drops the partial frame bytes from before the seek.
        parser_.reset(av_parser_init(codec_->codec_id));
        converter_.Reset();
    }
    output_.Clear();
}

}  // namespace ts
