// The test frame builder checked against independent readers: FFmpeg's dvvideo decoder and dv
// demuxer, and the packs of real camcorder recordings.

#include "support/dvframebuilder.h"
#include "support/dvsamples.h"
#include "support/printers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ts::test {
namespace {

// Each overload passes the address of its own copy of the pointer because the FFmpeg free
// functions take a pointer to a pointer; one overloaded deleter lets every FFmpeg type below be
// owned by a unique_ptr.
struct AvDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
    void operator()(AVFrame* f) const { av_frame_free(&f); }
    void operator()(AVPacket* p) const { av_packet_free(&p); }
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};

// Decodes one built frame per case with FFmpeg's dvvideo decoder and checks what the decoder reads
// back: size, pixel format and sample aspect ratio. For example, PAL 4:3 must give 16:15 and PAL
// 16:9 must give 64:45.
TEST(DvFrameBuilder, FfmpegDecodesAPlainPictureWithTheChosenAspect)
{
    struct Case {
        const DvSystem* system;
        uint8_t displaySelect;
        AVPixelFormat format;
        AVRational sar;
    } cases[] = {
        {&DvPal, DisplaySelect4x3, AV_PIX_FMT_YUV420P, {16, 15}},
        {&DvPal, DisplaySelect16x9, AV_PIX_FMT_YUV420P, {64, 45}},
        {&DvNtsc, DisplaySelect4x3, AV_PIX_FMT_YUV411P, {8, 9}},
        {&DvNtsc, DisplaySelect16x9, AV_PIX_FMT_YUV411P, {32, 27}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.system->ntsc ? "NTSC" : "PAL") + " display select " +
                     std::to_string(c.displaySelect));
        DvFrameSpec spec;
        spec.system = c.system;
        spec.displaySelect = c.displaySelect;
        spec.recDate = DvDateTime{2004, 12, 31, 23, 59, 59};
        spec.timecode = DvTimecode{1, 2, 3, 4};
        DvFrame frame = buildDvFrame(spec);
        // The decoder gets exactly one whole frame, so the builder must fill the system's full
        // frame size.
        ASSERT_EQ(frame.size(), std::size_t(c.system->frameSize));

        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
        ASSERT_NE(codec, nullptr);
        std::unique_ptr<AVCodecContext, AvDeleter> ctx(avcodec_alloc_context3(codec));
        ASSERT_EQ(avcodec_open2(ctx.get(), codec, nullptr), 0);
        std::unique_ptr<AVPacket, AvDeleter> packet(av_packet_alloc());
        // FFmpeg wants AV_INPUT_BUFFER_PADDING_SIZE zeroed bytes after the packet data. The resize
        // has to come before packet->data is taken, since growing the vector may move its storage.
        frame.resize(frame.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        packet->data = frame.data();
        // The size excludes the padding, so the zero bytes are not read as part of the frame.
        packet->size = c.system->frameSize;
        ASSERT_EQ(avcodec_send_packet(ctx.get(), packet.get()), 0);
        std::unique_ptr<AVFrame, AvDeleter> picture(av_frame_alloc());
        // The test expects the picture straight after one packet, with no flush.
        ASSERT_EQ(avcodec_receive_frame(ctx.get(), picture.get()), 0);

        // The width is 720 for both systems; only the height differs.
        EXPECT_EQ(picture->width, 720);
        EXPECT_EQ(picture->height, c.system->height);
        EXPECT_EQ(picture->format, c.format);
        EXPECT_EQ(picture->sample_aspect_ratio.num, c.sar.num);
        EXPECT_EQ(picture->sample_aspect_ratio.den, c.sar.den);
        // A flat grey picture: luma near 128 everywhere.
        for (int y : {0, c.system->height / 2, c.system->height - 1})
            for (int x : {0, 360, 719})
                EXPECT_NEAR(picture->data[0][y * picture->linesize[0] + x], 128, 3) << x << "," << y;
    }
}

// Holds what FFmpeg's dv demuxer reports for a file: the timecode metadata text, the format of
// each audio stream, and the size of every packet of the first audio stream.
struct Demuxed {
    std::string timecode;
    struct Stream {
        int sampleRate, channels;
    };
    std::vector<Stream> audio;
    std::vector<int> audioPacketSizes;  // of the first audio stream
};

// Reports problems as non-fatal gtest failures and returns whatever it has gathered. gtest's fatal
// ASSERT macros can only be used in functions that return void.
Demuxed demuxRawDv(const QString& path)
{
    Demuxed result;
    // Lowers FFmpeg's global log level for the rest of the process, so only errors are printed.
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* raw = nullptr;
    // Naming the "dv" input format skips probing, so the file is always read by the dv demuxer.
    const AVInputFormat* dv = av_find_input_format("dv");
    EXPECT_NE(dv, nullptr);
    if (avformat_open_input(&raw, path.toLocal8Bit().constData(), dv, nullptr) != 0) {
        ADD_FAILURE() << "FFmpeg cannot open " << path.toStdString();
        return result;
    }
    // The context is owned only after a successful open; on failure there is nothing here to
    // close.
    std::unique_ptr<AVFormatContext, AvDeleter> format(raw);
    EXPECT_GE(avformat_find_stream_info(format.get(), nullptr), 0);
    if (const AVDictionaryEntry* tc = av_dict_get(format->metadata, "timecode", nullptr, 0))
        result.timecode = tc->value;
    // Stays -1 when there is no audio stream. No packet index matches it then, so audioPacketSizes
    // stays empty.
    int firstAudio = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* par = format->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        if (firstAudio < 0)
            firstAudio = int(i);
        result.audio.push_back({par->sample_rate, par->ch_layout.nb_channels});
    }
    std::unique_ptr<AVPacket, AvDeleter> packet(av_packet_alloc());
    // Reads packets until av_read_frame returns a negative value (end of file or error). Each
    // packet is unreferenced so the one AVPacket can be reused.
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == firstAudio)
            result.audioPacketSizes.push_back(packet->size);
        av_packet_unref(packet.get());
    }
    return result;
}

// Builds a seven-frame stream per case, writes it as a raw DV file and checks the demuxer's view
// of it. A four-channel source shows up as two stereo streams. Drop-frame timecodes are printed
// with ';' before the frames, as in "00:00:02;17"; the others use ':'.
TEST(DvFrameBuilder, FfmpegDemuxerReadsTheTimecodeAndTheAudioPacks)
{
    struct Case {
        const DvSystem* system;
        DvAudioSpec audio;
        DvTimecode timecode;
        const char* timecodeText;
        int audioStreams, sampleRate;
    } cases[] = {
        {&DvPal, {48000, 16}, {0, 0, 4, 24}, "00:00:04:24", 1, 48000},
        {&DvPal, {44100, 16}, {23, 59, 59, 20}, "23:59:59:20", 1, 44100},
        {&DvPal, {32000, 12, DvAudioChannels::FourChannels}, {10, 20, 30, 0}, "10:20:30:00", 2, 32000},
        {&DvNtsc, {48000, 16, DvAudioChannels::Stereo, true}, {0, 0, 2, 17, true}, "00:00:02;17", 1, 48000},
        {&DvNtsc, {32000, 16}, {1, 0, 0, 2, true}, "01:00:00;02", 1, 32000},
        {&DvNtsc, {44100, 16}, {0, 9, 59, 29}, "00:09:59:29", 1, 44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timecodeText);
        DvStreamBuilder stream(*c.system);
        stream.format().audio = c.audio;
        // The seven frames come from this call; the packet count check below depends on it.
        stream.setTimecode(c.timecode).recording({2010, 2, 16, 21, 36, 28}, 7);
        const TempFile file = makeRawDv(stream.build());
        const Demuxed d = demuxRawDv(file.path());
        EXPECT_EQ(d.timecode, c.timecodeText);
        ASSERT_EQ(int(d.audio.size()), c.audioStreams);
        for (const auto& s : d.audio) {
            EXPECT_EQ(s.sampleRate, c.sampleRate);
            EXPECT_EQ(s.channels, 2);
        }
        // One audio packet per frame, as long as the AF_SIZE field says.
        ASSERT_EQ(d.audioPacketSizes.size(), 7u);
        // Four bytes per sample are two channels of 16 bits, and this holds for the 12-bit case
        // too. The sample count can change from frame to frame, so each frame is checked by its
        // index.
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(d.audioPacketSizes[std::size_t(i)],
                      4 * dvAudioSamplesInFrame(*c.system, c.sampleRate, i)) << "frame " << i;
    }
}

// Compares 5-byte packs of built frames with the same offsets in real camcorder files. Bytes 458
// and 463 are the fixed VAUX date and time places. Each AAUX offset adds 3 to skip the audio
// block's id bytes.
TEST(DvFrameBuilder, PacksMatchThoseOfRealCamcorders)
{
    struct Case {
        const char* sample;
        DvFrameSpec spec;
        std::vector<int> packOffsets;  // 5 bytes compared at each
    };
    DvFrameSpec sony;
    sony.system = &DvNtsc;
    sony.recDate = DvDateTime{2024, 7, 8, 19, 55, 58};
    sony.timecode = DvTimecode{0, 0, 2, 17, true};
    sony.audio = DvAudioSpec{32000, 12, DvAudioChannels::FourChannels, false, 1068};
    DvFrameSpec pal;
    pal.system = &DvPal;
    pal.recDate = DvDateTime{2010, 2, 16, 21, 36, 28};
    pal.audio = DvAudioSpec{32000, 12, DvAudioChannels::FourChannels, false, 1280};
    const Case cases[] = {
        {SampleSonyFrames, sony,
         {dvSubcodePackOffset(0, 0),                      // timecode
          dvSubcodePackOffset(5, 1), dvSubcodePackOffset(5, 2),  // subcode date, time
          458, 463,                                       // VAUX date, time
          dvVauxPackOffset(0, dvVauxMainPack(0, 0)),      // VAUX source
          dvVauxPackOffset(1, dvVauxMainPack(1, 2)),      // VAUX date of an odd sequence
          dvAudioBlockOffset(0, 3) + 3, dvAudioBlockOffset(1, 0) + 3,  // AAUX source
          dvAudioBlockOffset(0, 4) + 3}},                 // AAUX source control
        {SamplePalPiece, pal,
         {458, 463, dvVauxPackOffset(0, dvVauxMainPack(0, 0)), dvAudioBlockOffset(0, 3) + 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        // A missing sample only skips its own case; the sample requirements are checked after the
        // loop.
        if (!sampleExists(c.sample))
            continue;
        const QByteArray real = loadSampleBytes(c.sample);
        const DvFrame built = buildDvFrame(c.spec);
        for (int offset : c.packOffsets) {
            // Stops the case before a short sample file would be read past its end.
            ASSERT_LE(offset + 5, real.size());
            const auto hex = [&](const QByteArray& bytes) {
                return bytes.mid(offset, 5).toHex(' ').toStdString();
            };
            // The packs are compared as hex text, so a failure shows readable bytes.
            EXPECT_EQ(hex(toByteArray(built)), hex(real)) << "pack at byte " << offset;
        }
    }
    TS_REQUIRE_SAMPLE(SampleSonyFrames);
    TS_REQUIRE_SAMPLE(SamplePalPiece);
}

// With IdsZero, the date and time packs are written only at 458 and 463, with id byte 0x00. No
// pack in the 12 subcode or 45 VAUX slots of any sequence may start with the 0x62 or 0x63 ids. The
// year byte holds two decimal digits, so 1999 becomes 0x99.
TEST(DvFrameBuilder, DateWithZeroIdsSitsOnlyAtTheFixedPlaces)
{
    DvFrameSpec spec;
    spec.recDate = DvDateTime{1999, 12, 31, 23, 59, 58};
    spec.datecodePlace = DatecodePlace::IdsZero;
    const DvFrame frame = buildDvFrame(spec);
    const DvPack date = dvDatePack(*spec.recDate, 0x00), time = dvTimePack(*spec.recDate, 0x00);
    EXPECT_TRUE(std::equal(date.begin(), date.end(), frame.begin() + 458));
    EXPECT_TRUE(std::equal(time.begin(), time.end(), frame.begin() + 463));
    EXPECT_EQ(date[4], 0x99);
    int dated = 0;
    const auto isDatePack = [&](int offset) {
        return frame[std::size_t(offset)] == 0x62 || frame[std::size_t(offset)] == 0x63;
    };
    for (int s = 0; s < DvPal.sequences; ++s) {
        for (int i = 0; i < 12; ++i)
            dated += isDatePack(dvSubcodePackOffset(s, i));
        for (int p = 0; p < 45; ++p)
            dated += isDatePack(dvVauxPackOffset(s, p));
    }
    EXPECT_EQ(dated, 0);
}

// PAL runs at 25 frames a second: frames 60 to 64 are undated, and 65 + 5 + 1 frames make 71.
// Frame 65 resumes the clock at start + 65/25 s = 23:59:58 + 2.6 s, which gives 2005-01-01
// 00:00:00.6. The timecode counts every frame: frame 69 is 69/25, that is 2 s and 19 frames.
TEST(DvFrameBuilder, StreamClockTicksInRealTimeAndTheTimecodeRunsOn)
{
    const DvDateTime start{2004, 12, 31, 23, 59, 58};
    DvStreamBuilder pal(DvPal);
    pal.recording(start, 60).undated(5).recording(3).recording({2005, 6, 1, 8, 0, 0}, 2).blank(1);
    const auto& p = pal.specs();
    ASSERT_EQ(pal.size(), 71);
    EXPECT_EQ(p[24].recDate, start);
    EXPECT_EQ(p[25].recDate, (DvDateTime{2004, 12, 31, 23, 59, 59}));
    EXPECT_EQ(p[50].recDate, (DvDateTime{2005, 1, 1, 0, 0, 0}));
    EXPECT_FALSE(p[60].recDate);
    EXPECT_EQ(p[65].recDate, (DvDateTime{2005, 1, 1, 0, 0, 0}));  // frame 65 of the clock
    EXPECT_EQ(p[68].recDate, (DvDateTime{2005, 6, 1, 8, 0, 0}));
    EXPECT_TRUE(p[70].blank);
    EXPECT_EQ(p[25].timecode, (DvTimecode{0, 0, 1, 0}));
    EXPECT_EQ(p[69].timecode, (DvTimecode{0, 0, 2, 19}));
    EXPECT_EQ(p[69].frameIndex, 69);

    DvStreamBuilder ntsc(DvNtsc);
    ntsc.setTimecode(DvTimecode{0, 0, 59, 28, true}).recording(start, 31);
    const auto& n = ntsc.specs();
    // Frame 29 falls 0.968 s after the start, still in the same second; frame 30 falls at 1.001 s,
    // in the next one.
    EXPECT_EQ(n[29].recDate, start);  // 29 x 1001/30000 s
    EXPECT_EQ(n[30].recDate, (DvDateTime{2004, 12, 31, 23, 59, 59}));
    // Frame 1 is 0:00:59;29, and the next frame jumps to 0:01:00;02.
    EXPECT_EQ(n[2].timecode, (DvTimecode{0, 1, 0, 2, true}));  // drop-frame skips ;00 and ;01
    // Every tenth minute keeps frames ;00 and ;01, so 9:59;29 is followed by 10:00;00.
    EXPECT_EQ(advanceTimecode(DvTimecode{0, 9, 59, 29, true}, DvNtsc), (DvTimecode{0, 10, 0, 0, true}));
    // A PAL timecode wraps from 23:59:59:24 back to 00:00:00:00.
    EXPECT_EQ(advanceTimecode(DvTimecode{23, 59, 59, 24}, DvPal), (DvTimecode{0, 0, 0, 0}));
}

}  // namespace
}  // namespace ts::test
