/*
 * Wraps the FFmpeg calls that the codec filters share. PacketBuffer copies sample bytes into
 * padded buffers taken from a pool it rebuilds when a packet outgrows it. The other functions
 * install a one-time log callback that forwards FFmpeg warnings and errors to the platform debug
 * log, turn error codes into text, clamp a codec thread count, and look codec ids up in
 * libavformat's RIFF tag tables.
 */
#include "platform/ffmpegutil.h"

#include "platform/platformlog.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

namespace ts {

bool PacketBuffer::Fill(AVPacket* packet, const uint8_t* data, int size)
{
    // Rejects any size whose padded total would overflow int, which keeps `needed` and the pool's
    // buffer size in range.
    if (size < 0 || size > std::numeric_limits<int>::max() - AV_INPUT_BUFFER_PADDING_SIZE)
        return false;
    const std::size_t needed = std::size_t(size) + AV_INPUT_BUFFER_PADDING_SIZE;
    if (!pool_ || bufferSize_ < needed) {
        // A quarter more than asked, so that slowly growing packets do not remake it each time.
        Reset();
        // If needed is 1000, the new pool hands out buffers of 1250 bytes.
        bufferSize_ = needed + needed / 4;
        pool_ = av_buffer_pool_init(bufferSize_, nullptr);
        if (!pool_)
            return false;
    }
    AVBufferRef* buffer = av_buffer_pool_get(pool_);
    if (!buffer)
        return false;
    if (size > 0)
        std::memcpy(buffer->data, data, std::size_t(size));
    // Only the padding after the copied bytes is zeroed; a reused pool buffer keeps stale bytes
    // beyond size plus padding.
    std::memset(buffer->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    // The packet takes over the pool reference, and unreferencing the packet returns the buffer to
    // the pool.
    packet->buf = buffer;
    packet->data = buffer->data;
    packet->size = size;
    return true;
}

void PacketBuffer::Reset()
{
    // av_buffer_pool_uninit nulls pool_, and the pool itself is freed only once the last buffer a
    // codec still holds comes back.
    av_buffer_pool_uninit(&pool_);
    bufferSize_ = 0;
}

namespace {

void LogFfmpegMessage(void* object, int level, const char* format, va_list args)
{
    // Less severe levels have higher numbers, so this drops everything below a warning, and every
    // message when debug output is off.
    if (level > AV_LOG_WARNING || !lcPlatform().isDebugEnabled())
        return;
    char line[1024];
    // A value of 1 lets the formatted line carry FFmpeg's context prefix.
    int printPrefix = 1;
    av_log_format_line2(object, level, format, args, line, sizeof line, &printPrefix);
    qCDebug(lcPlatform).noquote() << "ffmpeg:" << QString::fromUtf8(line).trimmed();
}

}  // namespace

void RouteFfmpegLogging()
{
    static std::once_flag once;
    // call_once ensures that concurrent first calls from several filters install the callback a
    // single time.
    std::call_once(once, [] { av_log_set_callback(LogFfmpegMessage); });
}

QString AvErrorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return QString::fromUtf8(text);
}

int CodecThreadCount()
{
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency returns 0 when the count is unknown, and the clamp turns that into 1.
    return int(std::clamp(cores, 1u, 16u));
}

AVCodecID VideoCodecForFourCC(uint32_t fourcc)
{
    // av_codec_get_id expects a null-terminated list of tag tables.
    const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
    return av_codec_get_id(tables, fourcc);
}

AVCodecID AudioCodecForWaveTag(uint16_t tag)
{
    const AVCodecTag* const tables[] = {avformat_get_riff_audio_tags(), nullptr};
    return av_codec_get_id(tables, tag);
}

}  // namespace ts
