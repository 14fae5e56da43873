#pragma once
// What the codec filters share of the FFmpeg libraries: owning holders for their objects,
// error texts, the number of worker threads a codec may use, and the codec that the RIFF
// tag tables name for an AVI fourcc or wave format tag.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QString>

#include <cstdint>
#include <memory>

namespace ts {

struct AvCodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct AvFrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct AvPacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct AvParserClose {
    void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
};
struct SwsContextFree {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};
struct SwrContextFree {
    void operator()(SwrContext* c) const { swr_free(&c); }
};

using AvCodecContextPtr = std::unique_ptr<AVCodecContext, AvCodecContextFree>;
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameFree>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketFree>;
using AvParserPtr = std::unique_ptr<AVCodecParserContext, AvParserClose>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextFree>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextFree>;

// Fills packets for a decoder from sample bytes, with the zeroed padding FFmpeg reads past
// the end. The buffers come from a pool and go back to it when the codec lets go of them
// (a codec that decodes several frames at once holds several), so that in steady state no
// packet allocates; the pool is made again, larger, for a packet that does not fit.
class PacketBuffer {
public:
    PacketBuffer() = default;
    PacketBuffer(const PacketBuffer&) = delete;
    PacketBuffer& operator=(const PacketBuffer&) = delete;
    ~PacketBuffer() { Reset(); }

    // `packet` (unreferenced) then refers to a copy of the bytes. False without memory.
    bool Fill(AVPacket* packet, const uint8_t* data, int size);
    // Buffers still held by a codec stay valid until it releases them.
    void Reset();

private:
    AVBufferPool* pool_ = nullptr;
    std::size_t bufferSize_ = 0;
};

// Sends FFmpeg's own messages (warnings and worse) to the platform's logging category
// instead of the standard error stream. Every codec filter calls it; the first call counts.
void RouteFfmpegLogging();

// FFmpeg's text for an error code ("Invalid data found when processing input").
QString AvErrorText(int error);

// Worker threads for a codec's slices: one per core, at most 16.
int CodecThreadCount();

// The codec of an AVI video stream's compression code, through libavformat's RIFF table
// (which also matches codes in other letter cases); AV_CODEC_ID_NONE when unknown.
AVCodecID VideoCodecForFourCC(uint32_t fourcc);
// The codec of a wave format tag, through the same library's audio table.
AVCodecID AudioCodecForWaveTag(uint16_t tag);

}  // namespace ts
