#pragma once
// "FFmpeg Audio Decoder": compressed sound of AVI files (MP3, MPEG audio, AC-3, ADPCM,
// A-law, mu-law, AAC...) to 16-bit PCM through the libavcodec decoder that libavformat's
// RIFF table names for the wave format tag. Uncompressed sound (PCM, float) is the audio
// converter's.
//
// Input: 'auds' with a WAVEFORMATEX; its extra bytes are the codec's extra data. Chunks of
// an AVI stream need not hold whole codec frames: a codec with a parser in libavcodec (the
// MPEG audio family, AC-3, AAC) has its frames cut out of the byte stream first.
// Output: 16-bit PCM at the rate and channel count of the wave format; a stream that decodes
// to another rate or channel count is converted to it.
//
// Timing as for the audio converter (pcmoutput.h): the first sample and each discontinuity
// anchor the times; media times count output frames from the anchor's time. A packet that
// does not decode is skipped (logged), the stream goes on.

#include "platform/ffmpegutil.h"
#include "platform/pcmconverter.h"
#include "platform/pcmformat.h"
#include "platform/pcmoutput.h"
#include "platform/transformfilter.h"

#include <atomic>
#include <vector>

namespace ts {

class FfmpegAudioDecoder : public TransformFilter {
public:
    FfmpegAudioDecoder();
    ~FfmpegAudioDecoder() override;

    // The codec for an audio type; AV_CODEC_ID_NONE when this filter does not take it.
    static AVCodecID CodecOf(const MediaType& type);

    // Packets that did not decode since the last start.
    int64_t DroppedPackets() const { return dropped_.load(); }

protected:
    HResult CheckInputType(const MediaType& in) override;
    HResult CheckTransform(const MediaType& in, const MediaType& out) override;
    HResult GetMediaType(int position, MediaType* out) override;
    HResult DecideBufferSize(AllocatorProperties* properties) override;
    HResult StartStreaming() override;
    HResult StopStreaming() override;
    // As many buffers as the decoded sound fills; the codec's last frames at the end.
    HResult Process(const MediaSample& in) override;
    HResult Drain() override;
    void Discard() override;

private:
    // The output format for an input type.
    static std::optional<PcmFormat> OutputFor(const MediaType& in);
    HResult Decode(const uint8_t* data, int size);
    HResult SendPacket(const AVPacket* packet);
    HResult ReceiveFrames();
    void Reset();

    AvCodecContextPtr codec_;
    AvParserPtr parser_;
    AvPacketPtr packet_;
    AvFramePtr frame_;
    PacketBuffer packetBuffer_;
    std::vector<uint8_t> parseBuffer_;
    PcmFormat out_;
    PcmConverter converter_;
    PcmOutput output_;
    std::atomic<int64_t> dropped_{0};
};

}  // namespace ts
