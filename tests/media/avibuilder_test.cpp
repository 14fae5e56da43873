// The test AVI builders checked with FFmpeg's avi demuxer.

#include "support/avibuilder.h"
#include "support/printers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <memory>

namespace ts::test {
namespace {

// Deleter for unique_ptr. avformat_close_input takes a pointer to the pointer, so it closes and
// frees the context through the local copy f.
struct FormatCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};

TEST(AviBuilder, FfmpegReadsTheFramesAndTheSilentSoundOfBothTypes)
{
    // NTSC at 48 kHz: the audio chunks follow the 1600, 1602, 1602, 1602, 1602 sequence.
    DvStreamBuilder stream(DvNtsc);
    stream.format().audio = DvAudioSpec{48000, 16};
    stream.recording({2005, 3, 1, 12, 0, 0}, 10);
    // Ten NTSC frames run the five-frame sequence twice, giving 2 × 8008 = 16016 samples per
    // channel. Stereo 16-bit makes 4 bytes a sample, for 64064 audio bytes expected below.
    const int64_t samples = 2 * (1600 + 4 * 1602);

    // Quiets FFmpeg's own warnings so that only failures show in the test output.
    av_log_set_level(AV_LOG_ERROR);
    for (DvAviType type : {DvAviType::Type1, DvAviType::Type2}) {
        SCOPED_TRACE(type == DvAviType::Type1 ? "type 1" : "type 2");
        const TempFile file = makeDvAvi(type, stream);
        AVFormatContext* raw = nullptr;
        ASSERT_EQ(avformat_open_input(&raw, file.path().toLocal8Bit().constData(), nullptr, nullptr), 0);
        // Ownership passes to the unique_ptr only after a successful open. An ASSERT failure above
        // returns with raw still null.
        std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
        ASSERT_GE(avformat_find_stream_info(format.get(), nullptr), 0);
        ASSERT_EQ(format->nb_streams, 2u);
        EXPECT_EQ(format->streams[0]->codecpar->codec_id, AV_CODEC_ID_DVVIDEO);
        const AVCodecParameters* audio = format->streams[1]->codecpar;
        EXPECT_EQ(audio->codec_id, AV_CODEC_ID_PCM_S16LE);
        EXPECT_EQ(audio->sample_rate, 48000);
        EXPECT_EQ(audio->ch_layout.nb_channels, 2);

        int videoPackets = 0;
        int64_t audioBytes = 0;
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(format.get(), packet) >= 0) {
            if (packet->stream_index == 0) {
                ++videoPackets;
                // Each video packet must be one whole DV frame.
                EXPECT_EQ(packet->size, DvNtsc.frameSize);
            } else {
                audioBytes += packet->size;
            }
            // The packet is reused on each read, so its data is released first.
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        EXPECT_EQ(videoPackets, 10);
        EXPECT_EQ(audioBytes, samples * 4);
    }
}

}  // namespace
}  // namespace ts::test
