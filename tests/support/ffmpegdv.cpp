/*
 * Gives a second, independent reading of DV sound through FFmpeg's dv demuxer, and resamples
 * stereo sound with libswresample. ffmpegDvAudio first maps each audio stream of the file to a
 * slot in the result. It then reads every packet, appending its samples and its sample-frame count
 * to that slot. ffmpegResample converts the whole input in one call and then flushes what the
 * resampler still holds. Failures are recorded in the running test without stopping it.
 */
#include "support/ffmpegdv.h"

#include "support/dvsamples.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace ts::test {

namespace {

// Lets unique_ptr release FFmpeg objects through their own free functions, which take a pointer to
// the pointer.
struct AvDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};

}  // namespace

FfmpegDvAudio ffmpegDvAudio(const QString& rawDvPath)
{
    FfmpegDvAudio result;
    // A process-wide setting: from here on only FFmpeg's errors are printed.
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* raw = nullptr;
    const AVInputFormat* dv = av_find_input_format("dv");
    if (!dv || avformat_open_input(&raw, rawDvPath.toLocal8Bit().constData(), dv, nullptr) != 0) {
        ADD_FAILURE() << "FFmpeg cannot open " << rawDvPath.toStdString();
        return result;
    }
    std::unique_ptr<AVFormatContext, AvDeleter> format(raw);
    // A failure here only marks the test; reading goes on.
    EXPECT_GE(avformat_find_stream_info(format.get(), nullptr), 0);
    result.opened = true;
    // Maps each FFmpeg stream number to its slot in result.samples, with -1 for streams that are
    // not audio.
    std::vector<int> streamIndex(format->nb_streams, -1);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* par = format->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        EXPECT_EQ(par->codec_id, AV_CODEC_ID_PCM_S16LE);
        EXPECT_EQ(par->ch_layout.nb_channels, 2);
        // With several audio streams, the last stream's rate is kept.
        result.sampleRate = par->sample_rate;
        streamIndex[i] = int(result.samples.size());
        result.samples.emplace_back();
        result.packetSamples.emplace_back();
    }
    std::unique_ptr<AVPacket, AvDeleter> packet(av_packet_alloc());
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        // A packet whose stream index lies outside the table built above is skipped.
        const int s = packet->stream_index < int(streamIndex.size()) ? streamIndex[std::size_t(packet->stream_index)] : -1;
        if (s >= 0) {
            auto& samples = result.samples[std::size_t(s)];
            // Two bytes per int16 value: a 4800-byte packet gives 2400 values, which is 1200
            // stereo sample frames, hence the size / 4 below.
            const std::size_t count = std::size_t(packet->size) / 2;
            const std::size_t at = samples.size();
            samples.resize(at + count);
            std::memcpy(samples.data() + at, packet->data, count * 2);  // s16le on a little-endian host
            result.packetSamples[std::size_t(s)].push_back(packet->size / 4);
        }
        // Each packet's buffer is released before the next read reuses the packet.
        av_packet_unref(packet.get());
    }
    return result;
}

FfmpegDvAudio ffmpegDvAudio(const std::vector<DvFrame>& frames)
{
    // The const TempFile lives until the return, so the file exists while FFmpeg reads it, and its
    // folder is removed afterwards.
    const TempFile file = makeRawDv(frames);
    return ffmpegDvAudio(file.path());
}

std::vector<int16_t> ffmpegResample(const std::vector<int16_t>& stereo, int inRate, int outRate)
{
    AVChannelLayout layout{};
    // The same default two-channel layout is used for input and output, so only the rate changes.
    av_channel_layout_default(&layout, 2);
    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_S16, outRate, &layout, AV_SAMPLE_FMT_S16, inRate, 0,
                            nullptr) < 0 ||
        swr_init(swr) < 0) {
        // Also frees a context that was allocated but failed to initialize.
        swr_free(&swr);
        ADD_FAILURE() << "libswresample cannot convert " << inRate << " Hz to " << outRate << " Hz";
        return {};
    }
    // Counts stereo pairs, so a trailing odd value is ignored.
    const int frames = int(stereo.size() / 2);
    // swr_get_out_samples bounds the output of this input plus whatever is already buffered. The
    // extra 4096 frames leave room for the flush, and the factor of 2 covers both channels.
    std::vector<int16_t> out(std::size_t(swr_get_out_samples(swr, frames) + 4096) * 2);
    const uint8_t* in = reinterpret_cast<const uint8_t*>(stereo.data());
    int made = 0;
    // The first pass converts all input in one call. The second pass calls with no input until the
    // resampler returns zero or an error.
    for (bool flush : {false, true}) {
        for (;;) {
            // Points past the frames made so far, so each call appends to them.
            uint8_t* at = reinterpret_cast<uint8_t*>(out.data() + std::size_t(made) * 2);
            const int room = int(out.size() / 2) - made;
            const int n = flush ? swr_convert(swr, &at, room, nullptr, 0) : swr_convert(swr, &at, room, &in, frames);
            // A negative result is never counted.
            if (n <= 0 || !flush) {
                made += std::max(n, 0);
                break;
            }
            made += n;
        }
    }
    swr_free(&swr);
    // Trims the vector to the frames actually made.
    out.resize(std::size_t(made) * 2);
    return out;
}

}  // namespace ts::test
