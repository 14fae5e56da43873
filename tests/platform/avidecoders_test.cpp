/*
 * Checks the FFmpeg-backed decoders against AVI files written by the ffmpeg command-line tool.
 * Each parameterised case writes a one-second file and plays it through file source, AVI splitter
 * and video decoder, with sound going through either the audio decoder or the audio converter;
 * each path ends in its own collecting renderer. Every picture is then compared with ffmpeg's own
 * raw decode, and the sound's length and contiguous timestamps are checked. Cases skip when ffmpeg
 * or the needed encoder is missing. Two table tests fix which compression codes and format tags
 * each decoder claims.
 */
#include "codecfixtures.h"

#include "platform/audioconverter.h"
#include "platform/avisplitter.h"
#include "platform/ffmpegaudiodecoder.h"
#include "platform/ffmpegvideodecoder.h"
#include "platform/filesource.h"
#include "platform/formatblocks.h"
#include "platform/pcmformat.h"

#include "support/dvsamples.h"
#include "support/printers.h"

#include <gtest/gtest.h>

namespace ts {
namespace {

using test::CollectingRenderer;

// Picture size and frame count of the generated video; 25 frames at 25 fps make one second.
constexpr int Width = 320;
constexpr int Height = 240;
constexpr int Frames = 25;

struct AviCase {
    const char* name;
    QStringList video;  // ffmpeg video options
    QStringList audio;  // ffmpeg audio options
    // Encoder name looked up in ffmpeg's list before the case runs; pcm_s16le also marks the
    // uncompressed-sound case.
    const char* audioEncoder;
    // Rate of the generated sine, which the decoded sound must also report.
    int audioRate;
    // When false, a PSNR above 40 dB is accepted instead of byte equality.
    bool exactPictures;  // our pictures equal FFmpeg's own decode
};

// A one-second AVI written by FFmpeg: 25 frames of its test picture, a 440 Hz tone.
bool MakeAvi(const AviCase& c, const QString& path)
{
    // Two lavfi inputs: the test picture at Width x Height, 25 fps, for 1 s, and a 440 Hz sine at
    // the case rate. After them come the case's codec options, two audio channels, the AVI
    // container and overwrite.
    QStringList args = {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("testsrc=s=%1x%2:r=25:d=1").arg(Width).arg(Height),
                        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("sine=f=440:r=%1:d=1").arg(c.audioRate)};
    args << c.video << c.audio << QStringLiteral("-ac") << QStringLiteral("2") << QStringLiteral("-f")
         << QStringLiteral("avi") << QStringLiteral("-y") << path;
    // The tool's result is not checked; the file's existence decides success.
    test::RunFfmpeg(args);
    return QFile::exists(path);
}

bool HaveEncoder(const char* name)
{
    // Substring search of the encoder listing, so any listed name that contains name counts as a
    // match.
    return test::RunFfmpeg({QStringLiteral("-hide_banner"), QStringLiteral("-encoders")}).contains(name);
}

// Gives gtest a readable parameter name in failure messages.
void PrintTo(const AviCase& c, std::ostream* os)
{
    *os << c.name;
}

class AviDecoders : public ::testing::TestWithParam<AviCase> {};

TEST_P(AviDecoders, DecodeTheVideoAndSoundOfFfmpegFiles)
{
    const AviCase& c = GetParam();
    if (!test::HaveFfmpeg() || !HaveEncoder(c.audioEncoder))
        GTEST_SKIP() << "ffmpeg or its " << c.audioEncoder << " encoder is missing";
    test::TempFile file;
    ASSERT_TRUE(MakeAvi(c, file.path()));

    FilterGraph graph;
    auto source = std::make_shared<FileSource>();
    auto splitter = std::make_shared<AviSplitter>();
    auto video = std::make_shared<FfmpegVideoDecoder>();
    auto audio = std::make_shared<FfmpegAudioDecoder>();
    auto pcm = std::make_shared<AudioConverter>();
    auto pictures = std::make_shared<CollectingRenderer>();
    auto sound = std::make_shared<CollectingRenderer>();
    // Unnamed filters are added first, then the two collectors, which get names so they can be
    // told apart.
    for (const auto& f : std::vector<std::shared_ptr<BaseFilter>>{source, splitter, video, audio, pcm})
        ASSERT_EQ(graph.AddFilter(f, {}), S_OK);
    ASSERT_EQ(graph.AddFilter(pictures, QStringLiteral("pictures")), S_OK);
    ASSERT_EQ(graph.AddFilter(sound, QStringLiteral("sound")), S_OK);
    ASSERT_EQ(source->Load(file.path()), S_OK);
    ASSERT_EQ(graph.ConnectDirect(source->Output(), splitter->Input()), S_OK);
    // These files hold two streams: stream 0 is video and stream 1 is audio.
    ASSERT_EQ(splitter->StreamCount(), 2);
    ASSERT_EQ(graph.ConnectDirect(splitter->StreamPin(0), video->Input()), S_OK);
    ASSERT_EQ(graph.ConnectDirect(video->Output(), pictures->Input()), S_OK);
    // Compressed sound goes to the decoder, PCM to the converter; neither takes the other's.
    const bool compressed = graph.ConnectDirect(splitter->StreamPin(1), audio->Input()) == S_OK;
    // Connecting to the audio decoder is tried first. It must succeed for every case except
    // pcm_s16le, whose PCM then goes through the converter instead.
    EXPECT_EQ(compressed, QByteArray(c.audioEncoder) != "pcm_s16le");
    if (compressed) {
        ASSERT_EQ(graph.ConnectDirect(audio->Output(), sound->Input()), S_OK);
    } else {
        ASSERT_EQ(graph.ConnectDirect(splitter->StreamPin(1), pcm->Input()), S_OK);
        ASSERT_EQ(graph.ConnectDirect(pcm->Output(), sound->Input()), S_OK);
    }
    // Either path must end in 16-bit stereo at the source rate.
    const auto format = PcmFormatOf(sound->Input()->CurrentMediaType());
    ASSERT_TRUE(format);
    EXPECT_EQ(format->bits, 16);
    EXPECT_EQ(format->channels, 2);
    EXPECT_EQ(format->rate, uint32_t(c.audioRate));
    test::RunToEnd(graph);

    const auto decoded = pictures->Samples();
    ASSERT_EQ(int(decoded.size()), Frames);
    // Every coded picture once, as the file holds them (no frames duplicated for timing).
    const QByteArray oracle = test::RunFfmpeg({QStringLiteral("-i"), file.path(), QStringLiteral("-an"),
                                               QStringLiteral("-vsync"), QStringLiteral("passthrough"), QStringLiteral("-f"),
                                               QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                                               QStringLiteral("bgr24"), QStringLiteral("pipe:1")});
    // Oracle frames are packed BGR at 3 bytes per pixel: 320 * 240 * 3 = 230400 bytes each.
    const int size = Width * Height * 3;
    ASSERT_EQ(oracle.size(), qsizetype(size) * Frames);
    for (int i = 0; i < Frames; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(decoded[std::size_t(i)].data.size(), size);
        // The oracle frame's rows are reversed, with a stride of Width * 3 bytes, to match the row
        // order of the decoded pictures.
        const QByteArray expected = test::FlipRows(oracle.mid(qsizetype(i) * size, size), Width * 3);
        if (c.exactPictures)
            EXPECT_TRUE(decoded[std::size_t(i)].data == expected);
        else
            EXPECT_GT(test::Psnr(decoded[std::size_t(i)].data, expected), 40.0);
        // mediaStart counts frames, and start is the frame index times 400000 units (40 ms).
        EXPECT_EQ(decoded[std::size_t(i)].timing.mediaStart, i);
        EXPECT_EQ(decoded[std::size_t(i)].timing.start, int64_t(i) * 400000);
    }

    // One second of sound; MP3 adds its encoder's padding (at most two frames of 1152).
    const qsizetype frames = sound->AllBytes().size() / 4;
    // Compressed sound may run long by up to 2 * 1152 = 2304 frames, e.g. 44100 to 46404 at 44.1
    // kHz. PCM must be exact.
    if (compressed) {
        EXPECT_GE(frames, c.audioRate);
        EXPECT_LE(frames, c.audioRate + 2 * 1152);
    } else {
        EXPECT_EQ(frames, c.audioRate);
    }
    const auto chunks = sound->Samples();
    ASSERT_FALSE(chunks.empty());
    // Sound starts at zero, and each chunk begins where the previous one stopped.
    EXPECT_EQ(chunks.front().timing.start, 0);
    for (std::size_t i = 1; i < chunks.size(); ++i)
        EXPECT_EQ(chunks[i].timing.start, chunks[i - 1].timing.stop);
}

// Three cases: MJPEG with PCM at 32 kHz; MPEG-4 with two B-frames and 128 kb/s MP3 at 44.1 kHz;
// MPEG-4 tagged XVID with PCM at 48 kHz. The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Files, AviDecoders,
    ::testing::Values(
        AviCase{"MjpegPcm", {QStringLiteral("-c:v"), QStringLiteral("mjpeg"), QStringLiteral("-q:v"), QStringLiteral("3")},
                {QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")}, "pcm_s16le", 32000, true},
        AviCase{"Mpeg4BFramesMp3",
                {QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-bf"), QStringLiteral("2"),
                 QStringLiteral("-q:v"), QStringLiteral("4")},
                {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("128k")},
                "libmp3lame", 44100, true},
        AviCase{"Mpeg4Pcm", {QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-vtag"), QStringLiteral("XVID")},
                {QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")}, "pcm_s16le", 48000, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FfmpegVideoDecoder, ChoosesTheCodecFromTheCompressionCode)
{
    // Builds a 64x48 video type whose subtype defaults to the compression code; an explicit
    // subtype models the RGB, YUY2 and DV types.
    auto typeWith = [](uint32_t compression, uint16_t bits = 24, uint32_t subtype = 0) {
        VideoInfoHeader vih;
        vih.bmi.width = 64;
        vih.bmi.height = 48;
        vih.bmi.bitCount = bits;
        vih.bmi.compression = compression;
        return MakeVideoType(subtype ? subtype : compression, vih);
    };
    struct Case {
        const char* what;
        MediaType type;
        AVCodecID codec;
    };
    // Code matching ignores case (xvid), DIVX and XVID map to MPEG-4, and a 16-bit DIB decodes as
    // raw video. 24-bit RGB, YUY2, DV, unknown codes and non-video types all give
    // AV_CODEC_ID_NONE.
    const Case cases[] = {
        {"MJPG", typeWith(MakeFourCC("MJPG")), AV_CODEC_ID_MJPEG},
        {"lower-case xvid", typeWith(MakeFourCC("xvid")), AV_CODEC_ID_MPEG4},
        {"DIVX", typeWith(MakeFourCC("DIVX")), AV_CODEC_ID_MPEG4},
        {"H264", typeWith(MakeFourCC("H264")), AV_CODEC_ID_H264},
        {"16-bit DIB", typeWith(0, 16, MakeFourCC("DIB ")), AV_CODEC_ID_RAWVIDEO},
        {"24-bit DIB is the converter's", typeWith(0, 24, Subtype::Rgb24), AV_CODEC_ID_NONE},
        {"YUY2 is the converter's", typeWith(Subtype::Yuy2, 16), AV_CODEC_ID_NONE},
        {"DV is the DV decoder's", typeWith(Subtype::Dvsd), AV_CODEC_ID_NONE},
        {"unknown code", typeWith(MakeFourCC("ZZZZ")), AV_CODEC_ID_NONE},
        {"not video", MakeAudioType(MakePcmFormat(48000, 2, 16)), AV_CODEC_ID_NONE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FfmpegVideoDecoder::CodecOf(c.type), c.codec) << c.what;
}

TEST(FfmpegAudioDecoder, ChoosesTheCodecFromTheFormatTag)
{
    // A 44.1 kHz stereo PCM format with only the tag changed.
    auto withTag = [](uint16_t tag) {
        WaveFormatEx wfx = MakePcmFormat(44100, 2, 16);
        wfx.formatTag = tag;
        return MakeAudioType(wfx);
    };
    // The tag alone selects MP3, MP2, AC-3 or MS ADPCM; the rest of the format block is the same
    // in every case.
    EXPECT_EQ(FfmpegAudioDecoder::CodecOf(withTag(0x0055)), AV_CODEC_ID_MP3);
    EXPECT_EQ(FfmpegAudioDecoder::CodecOf(withTag(0x0050)), AV_CODEC_ID_MP2);
    EXPECT_EQ(FfmpegAudioDecoder::CodecOf(withTag(0x2000)), AV_CODEC_ID_AC3);
    EXPECT_EQ(FfmpegAudioDecoder::CodecOf(withTag(0x0002)), AV_CODEC_ID_ADPCM_MS);
    EXPECT_EQ(FfmpegAudioDecoder::CodecOf(withTag(0x0001)), AV_CODEC_ID_NONE);  // PCM: the converter's
    EXPECT_EQ(FfmpegAudioDecoder::CodecOf(withTag(0x0003)), AV_CODEC_ID_NONE);  // float: the converter's
    // An unknown tag is not claimed either.
    EXPECT_EQ(FfmpegAudioDecoder::CodecOf(withTag(0x7777)), AV_CODEC_ID_NONE);
}

}  // namespace
}  // namespace ts
