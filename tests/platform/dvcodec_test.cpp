/*
 * Tests the DV video decoder and encoder filters by running buffers through source -> filter ->
 * collector graphs. When the ffmpeg command-line tool is installed, it serves as an independent DV
 * decoder. Frames come from the DV frame builder. Decoded pictures must match ffmpeg's byte for
 * byte, and frames from the encoder must decode in ffmpeg close to their pictures. Other tests
 * cover several behaviours: repeating the previous picture for damaged or empty input, finding the
 * system from a media type, coding a picture held in the codec's own I420 layout in place, fixing
 * the system once the output is connected, and coding the same frames again after a seek past the
 * end.
 */
#include "codecfixtures.h"

#include "platform/dvvideodecoder.h"
#include "platform/dvvideoencoder.h"
#include "platform/formatblocks.h"
#include "platform/rawvideo.h"

#include "support/dvframebuilder.h"
#include "support/printers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ts {
namespace {

using test::Collected;
using test::CollectingRenderer;
using test::DvPicture;

// The frame builder makes one frame per picture, numbered by its position.
std::vector<QByteArray> BuilderFrames(const DvSystem& system, std::vector<DvPicture> pictures)
{
    std::vector<QByteArray> frames;
    test::DvFrameSpec spec;
    spec.system = &system;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        spec.picture = pictures[i];
        spec.frameIndex = int64_t(i);
        frames.push_back(test::toByteArray(test::buildDvFrame(spec)));
    }
    return frames;
}

QByteArray Joined(const std::vector<QByteArray>& parts)
{
    QByteArray all;
    for (const QByteArray& p : parts)
        all += p;
    return all;
}

// A camera-like picture of the system's size: a bottom-up RGB24 DIB.
QByteArray SyntheticPicture(const DvSystem& system, int phase)
{
    return test::SyntheticPicture(system.width, system.height, phase).bytes;
}

// source -> filter -> collector, run to the end.
template <typename Filter>
std::vector<Collected> RunThrough(std::shared_ptr<Filter> filter, const MediaType& type,
                                  std::vector<QByteArray> buffers, int64_t frameTime,
                                  MediaType* outputType = nullptr, const MediaType* wanted = nullptr)
{
    // RunThrough passes wanted to the output connection; a null value lets the filters negotiate
    // the type themselves. The output type is read after connecting and before running.
    FilterGraph graph;
    auto source = std::make_shared<test::BufferSource>(type, std::move(buffers), frameTime);
    auto sink = std::make_shared<CollectingRenderer>();
    EXPECT_EQ(graph.AddFilter(source, QStringLiteral("source")), S_OK);
    EXPECT_EQ(graph.AddFilter(filter, QStringLiteral("filter")), S_OK);
    EXPECT_EQ(graph.AddFilter(sink, QStringLiteral("sink")), S_OK);
    EXPECT_EQ(graph.ConnectDirect(source->Output(), filter->Input()), S_OK);
    EXPECT_EQ(graph.ConnectDirect(filter->Output(), sink->Input(), wanted), S_OK);
    if (outputType)
        *outputType = filter->Output()->CurrentMediaType();
    test::RunToEnd(graph);
    return sink->Samples();
}

std::vector<Collected> Decode(const DvSystem& system, std::vector<QByteArray> frames, MediaType* outputType = nullptr,
                              std::shared_ptr<DvVideoDecoder> decoder = std::make_shared<DvVideoDecoder>())
{
    return RunThrough(decoder, MakeDvVideoType(system), std::move(frames), system.avgTimePerFrame, outputType);
}

std::vector<Collected> Encode(const DvSystem& system, const MediaType& input, std::vector<QByteArray> pictures,
                              std::shared_ptr<DvVideoEncoder> encoder = std::make_shared<DvVideoEncoder>())
{
    // The system is set before connecting, because after the output is connected only the current
    // system is accepted again.
    EXPECT_EQ(encoder->SetSystem(system), S_OK);
    return RunThrough(encoder, input, std::move(pictures), system.avgTimePerFrame);
}

// FFmpeg's own reading of raw DV frames, as bottom-up BGR24 pictures.
std::vector<QByteArray> FfmpegDecode(const DvSystem& system, const QByteArray& dv)
{
    // ffmpeg reads raw DV from standard input and writes packed BGR24 pictures top row first. Each
    // one is cut out and flipped into the bottom-up order the decoder gives. A row is width * 3
    // bytes (2160 at 720) with no padding, so a PAL picture is 1244160 bytes. A trailing partial
    // picture is dropped.
    const QByteArray raw = test::RunFfmpeg({QStringLiteral("-f"), QStringLiteral("dv"), QStringLiteral("-i"),
                                            QStringLiteral("pipe:0"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                                            QStringLiteral("-pix_fmt"), QStringLiteral("bgr24"), QStringLiteral("pipe:1")},
                                           dv);
    const int stride = system.width * 3;
    const qsizetype size = qsizetype(stride) * system.height;
    std::vector<QByteArray> pictures;
    for (qsizetype at = 0; at + size <= raw.size(); at += size)
        pictures.push_back(test::FlipRows(raw.mid(at, size), stride));
    return pictures;
}

class DvCodec : public ::testing::TestWithParam<const DvSystem*> {};

TEST_P(DvCodec, DecodesToFullSizeBottomUpBgrAsFfmpegDoes)
{
    if (!test::HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const DvSystem& system = *GetParam();
    const auto frames = BuilderFrames(system, {DvPicture::Bars, DvPicture::Grey, DvPicture::White, DvPicture::Bars});
    MediaType type;
    const auto decoded = Decode(system, frames, &type);

    // A positive DIB height means bottom-up. For PAL the image is 720 * 3 * 576 = 1244160 bytes.
    const auto vih = DecodeVideoInfoHeader(type.format);
    ASSERT_TRUE(vih);
    EXPECT_EQ(type.subtype, Subtype::Rgb24);
    EXPECT_EQ(vih->bmi.width, 720);
    EXPECT_EQ(vih->bmi.height, system.height);  // positive: bottom-up
    EXPECT_EQ(vih->bmi.bitCount, 24);
    EXPECT_EQ(vih->bmi.sizeImage, uint32_t(720 * 3 * system.height));
    EXPECT_EQ(vih->avgTimePerFrame, system.avgTimePerFrame);

    const auto expected = FfmpegDecode(system, Joined(frames));
    ASSERT_EQ(decoded.size(), frames.size());
    ASSERT_EQ(expected.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(decoded[i].data == expected[i]) << "PSNR " << test::Psnr(decoded[i].data, expected[i]);
        // Start times step by the frame time, and the media start is the frame number.
        EXPECT_EQ(decoded[i].timing.start, int64_t(i) * system.avgTimePerFrame);
        EXPECT_EQ(decoded[i].timing.mediaStart, int64_t(i));
    }
}

TEST_P(DvCodec, EncodedFramesAreWholeAndDecodeCloseToTheirPictures)
{
    if (!test::HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const DvSystem& system = *GetParam();
    // The builder's bars as our decoder gives them, and two camera-like pictures.
    std::vector<QByteArray> pictures;
    // The bars are taken as our decoder gives them, so the encoder also gets a picture that has
    // already been through DV once.
    for (const Collected& c : Decode(system, BuilderFrames(system, {DvPicture::Bars})))
        pictures.push_back(c.data);
    pictures.push_back(SyntheticPicture(system, 0));
    pictures.push_back(SyntheticPicture(system, 5));
    const MediaType rgb = MakeRawVideoType(Subtype::Rgb24, 720, system.height, system.avgTimePerFrame);

    const auto frames = Encode(system, rgb, pictures);
    ASSERT_EQ(frames.size(), pictures.size());
    std::vector<QByteArray> dv;
    for (const Collected& f : frames) {
        // Each output sample must be one whole DV frame of the system's frame size.
        EXPECT_EQ(f.data.size(), system.frameSize);
        dv.push_back(f.data);
    }
    // DSF bit of the header block: set for 625/50.
    EXPECT_EQ((uint8_t(dv[0][3]) & 0x80) != 0, !system.ntsc);

    const auto redecoded = FfmpegDecode(system, Joined(dv));
    ASSERT_EQ(redecoded.size(), pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i)
        EXPECT_GT(test::Psnr(pictures[i], redecoded[i]), 35.0) << "picture " << i;
}

INSTANTIATE_TEST_SUITE_P(Systems, DvCodec, ::testing::Values(&DvPal, &DvNtsc),
                         [](const auto& info) { return info.param->ntsc ? "Ntsc" : "Pal"; });

TEST(DvVideoDecoder, GivesThePreviousPictureForDamagedAndEmptyFrames)
{
    // Damaged samples alone, in a row and last; with frame threads the codec decodes several
    // frames at once, so a failure may surface only samples later, or at the end of the stream.
    const auto good = BuilderFrames(DvPal, {DvPicture::Bars, DvPicture::White, DvPicture::Grey});
    // The damaged inputs are a frame cut to 1000 bytes, an empty sample and a frame cut in half.
    const QByteArray truncated = good[1].left(1000);
    const QByteArray half = good[2].left(DvPal.frameSize / 2);
    for (bool frameThreads : {false, true}) {
        SCOPED_TRACE(frameThreads ? "frame threads" : "slice threads");
        auto decoder = std::make_shared<DvVideoDecoder>();
        decoder->SetFrameThreads(frameThreads);
        const auto decoded = Decode(DvPal,
                                    {good[0], truncated, QByteArray(), good[1], half, truncated, good[2], good[0],
                                     truncated},
                                    nullptr, decoder);
        // The sample whose picture each output shows.
        const std::size_t shows[] = {0, 0, 0, 3, 3, 3, 6, 7, 7};
        ASSERT_EQ(decoded.size(), std::size(shows));
        for (std::size_t i = 0; i < decoded.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(decoded[i].data == decoded[shows[i]].data);
            // A sample that shows a new picture must differ from the output before it. Sample 7
            // (bars) differs from sample 6 (grey), for example.
            if (shows[i] != 0) {
                EXPECT_FALSE(decoded[i].data == decoded[shows[i] - 1].data);
            }
            EXPECT_EQ(decoded[i].timing.mediaStart, int64_t(i));
        }
        EXPECT_EQ(decoder->RepeatedPictures(), 5);
    }
}

TEST(DvVideoDecoder, BlackBeforeTheFirstGoodFrame)
{
    // No good frame precedes the 500 bytes of junk, so the first output is an all-zero NTSC
    // picture of 720 * 3 * 480 bytes.
    const auto decoded = Decode(DvNtsc, {QByteArray(500, '\x55'), BuilderFrames(DvNtsc, {DvPicture::White})[0]});
    ASSERT_EQ(decoded.size(), 2u);
    EXPECT_TRUE(decoded[0].data == QByteArray(720 * 3 * 480, '\0'));
}

TEST(DvVideoDecoder, TakesTheSystemFromThePictureOrFrameSize)
{
    // withSize copies the PAL video info header but replaces its width, height and image size. It
    // also replaces the subtype, and it sets the sample size to zero.
    auto withSize = [](int width, int height, uint32_t image, uint32_t subtype = Subtype::Dvsd) {
        MediaType type = MakeDvVideoType(DvPal);
        auto vih = *DecodeVideoInfoHeader(type.format);
        vih.bmi.width = width;
        vih.bmi.height = height;
        vih.bmi.sizeImage = image;
        type = MakeVideoType(subtype, vih);
        type.sampleSize = 0;
        return type;
    };
    struct Case {
        const char* what;
        MediaType type;
        const DvSystem* system;
    };
    // With no picture size, an image size of 144000 selects PAL and 120000 selects NTSC. An HD
    // size, no size at all, another codec and the interleaved type give no system.
    const Case cases[] = {
        {"PAL type", MakeDvVideoType(DvPal), &DvPal},
        {"NTSC type", MakeDvVideoType(DvNtsc), &DvNtsc},
        {"upper-case code", withSize(720, 480, 0, MakeFourCC("DVSD")), &DvNtsc},
        {"no picture size, PAL frame size", withSize(0, 0, 144000), &DvPal},
        {"no picture size, NTSC frame size", withSize(0, 0, 120000), &DvNtsc},
        {"HD size", withSize(1440, 1080, 0), nullptr},
        {"no size at all", withSize(0, 0, 0), nullptr},
        {"other codec", withSize(720, 576, 0, MakeFourCC("MJPG")), nullptr},
        {"interleaved", MakeDvInterleavedType(DvInfo{}, 144000), nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DvVideoDecoder::SystemOf(c.type), c.system) << c.what;
}

TEST(DvVideoEncoder, KeepsOneFramePerPictureWithItsTimes)
{
    const MediaType rgb = MakeRawVideoType(Subtype::Rgb24, 720, 576, DvPal.avgTimePerFrame);
    const QByteArray a = SyntheticPicture(DvPal, 0);
    const QByteArray b = SyntheticPicture(DvPal, 30);
    auto encoder = std::make_shared<DvVideoEncoder>();
    // The 100-byte third sample is too short for a picture. It is coded as the picture before it
    // and counted as the one repeated picture.
    const auto frames = Encode(DvPal, rgb, {a, b, QByteArray(100, '\0'), a}, encoder);
    ASSERT_EQ(frames.size(), 4u);
    // The short sample is coded as the picture before it; the same picture, the same frame.
    EXPECT_TRUE(frames[2].data == frames[1].data);
    EXPECT_TRUE(frames[3].data == frames[0].data);
    EXPECT_FALSE(frames[1].data == frames[0].data);
    EXPECT_EQ(encoder->RepeatedPictures(), 1);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].timing.start, int64_t(i) * DvPal.avgTimePerFrame);
        EXPECT_EQ(frames[i].timing.mediaStart, int64_t(i));
        // Every DV frame is marked a sync point.
        EXPECT_TRUE(frames[i].timing.syncPoint);
    }
}

TEST(DvVideoEncoder, ScalesAndConvertsOtherLayouts)
{
    if (!test::HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    // A PAL picture as a top-down RGB32 DIB, coded as NTSC: converted and scaled to 720 x 480.
    const QByteArray rgb24 = SyntheticPicture(DvPal, 0);
    QByteArray rgb32(720 * 576 * 4, '\0');
    for (int y = 0; y < 576; ++y)
        for (int x = 0; x < 720; ++x)
            std::memcpy(rgb32.data() + (qsizetype(575 - y) * 720 + x) * 4, rgb24.constData() + (qsizetype(y) * 720 + x) * 3, 3);
    const MediaType topDown = MakeRawVideoType(Subtype::Rgb32, 720, 576, DvPal.avgTimePerFrame, true);
    const auto frames = Encode(DvNtsc, topDown, {rgb32});
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].data.size(), DvNtsc.frameSize);

    // The same picture scaled by FFmpeg, bottom-up like ours.
    const QByteArray scaled = test::FlipRows(
        test::RunFfmpeg({QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                         QStringLiteral("bgr24"), QStringLiteral("-s"), QStringLiteral("720x576"), QStringLiteral("-i"),
                         QStringLiteral("pipe:0"), QStringLiteral("-vf"), QStringLiteral("vflip,scale=720:480"),
                         QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                         QStringLiteral("bgr24"), QStringLiteral("pipe:1")},
                        rgb24),
        720 * 3);
    const auto redecoded = FfmpegDecode(DvNtsc, frames[0].data);
    ASSERT_EQ(redecoded.size(), 1u);
    // The threshold is lower than elsewhere because this picture is both scaled and DV coded.
    EXPECT_GT(test::Psnr(scaled, redecoded[0]), 30.0);
}

// PAL pictures in the codec's own I420 go to it in their samples, without a copy: they
// must code to the very frames that the same pictures give as YV12, which are converted.
TEST(DvVideoEncoder, CodesItsOwnLayoutInPlaceAsItCodesAConvertedOne)
{
    // For PAL, luma is 414720 bytes and each chroma plane is 103680. I420 stores Y, U, V in that
    // order, and the YV12 copy swaps the two chroma planes.
    const int w = 720, h = 576, luma = w * h, chroma = luma / 4;
    std::vector<QByteArray> i420, yv12;
    for (int n = 0; n < 12; ++n) {
        QByteArray p(luma + 2 * chroma, '\0');
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p[y * w + x] = char(16 + (x * 3 + y * 2 + n * 11) % 220);
        for (int i = 0; i < chroma; ++i) {
            p[luma + i] = char(64 + (i * 7 + n) % 128);              // U
            p[luma + chroma + i] = char(200 - (i * 5 + n * 3) % 128);  // V
        }
        QByteArray q = p;
        q.replace(luma, chroma, p.mid(luma + chroma, chroma));
        q.replace(luma + chroma, chroma, p.mid(luma, chroma));
        i420.push_back(p);
        yv12.push_back(q);
    }
    // A short sample in between is coded as the picture before it, which the codec still holds.
    i420[5] = yv12[5] = QByteArray(10, '\0');
    const auto lent = Encode(DvPal, MakeRawVideoType(Subtype::I420, w, h, DvPal.avgTimePerFrame), i420);
    const auto converted = Encode(DvPal, MakeRawVideoType(Subtype::Yv12, w, h, DvPal.avgTimePerFrame), yv12);
    ASSERT_EQ(lent.size(), 12u);
    ASSERT_EQ(converted.size(), 12u);
    for (std::size_t i = 0; i < lent.size(); ++i) {
        EXPECT_TRUE(lent[i].data == converted[i].data) << "frame " << i;
        EXPECT_EQ(lent[i].timing.mediaStart, int64_t(i));
    }
    // Frame 5 repeats frame 4, and frames 3 and 4 really differ, so the repeat is not just two
    // equal pictures.
    EXPECT_TRUE(lent[5].data == lent[4].data);
    EXPECT_FALSE(lent[3].data == lent[4].data);
}

// A decoder's picture of the encoder's own layout goes to the codec as the decoder left it,
// never written into its sample. It must code as the bytes the sample stands for, which a
// reader of the sample gets.
TEST(DvVideoEncoder, CodesADecodersPictureAsTheBytesItsSampleStandsFor)
{
    const auto frames = BuilderFrames(DvPal, {DvPicture::Bars, DvPicture::Grey, DvPicture::White, DvPicture::Bars});
    const MediaType i420 = MakeRawVideoType(Subtype::I420, DvPal.width, DvPal.height, DvPal.avgTimePerFrame);

    FilterGraph graph;
    auto source = std::make_shared<test::BufferSource>(MakeDvVideoType(DvPal), frames, DvPal.avgTimePerFrame);
    auto decoder = std::make_shared<DvVideoDecoder>();
    auto encoder = std::make_shared<DvVideoEncoder>();
    auto sink = std::make_shared<CollectingRenderer>();
    ASSERT_EQ(graph.AddFilter(source, QStringLiteral("source")), S_OK);
    ASSERT_EQ(graph.AddFilter(decoder, QStringLiteral("decoder")), S_OK);
    ASSERT_EQ(graph.AddFilter(encoder, QStringLiteral("encoder")), S_OK);
    ASSERT_EQ(graph.AddFilter(sink, QStringLiteral("sink")), S_OK);
    ASSERT_EQ(graph.ConnectDirect(source->Output(), decoder->Input()), S_OK);
    // The I420 type is forced on the decoder's output, so the encoder gets pictures in its own
    // layout straight from the decoder.
    ASSERT_EQ(graph.ConnectDirect(decoder->Output(), encoder->Input(), &i420), S_OK);
    ASSERT_EQ(graph.ConnectDirect(encoder->Output(), sink->Input()), S_OK);
    test::RunToEnd(graph);
    const auto direct = sink->Samples();

    std::vector<QByteArray> pictures;
    // The same frames are decoded to I420 again and collected as bytes. Fed to a separate encoder,
    // those bytes must give the very frames of the direct graph.
    for (const Collected& c : RunThrough(std::make_shared<DvVideoDecoder>(), MakeDvVideoType(DvPal), frames,
                                         DvPal.avgTimePerFrame, nullptr, &i420))
        pictures.push_back(c.data);
    ASSERT_EQ(pictures.size(), frames.size());
    // An I420 PAL picture is 720 * 576 * 3 / 2 = 622080 bytes.
    EXPECT_EQ(pictures[0].size(), DvPal.width * DvPal.height * 3 / 2);
    EXPECT_FALSE(pictures[0] == pictures[1]);
    const auto throughBytes = Encode(DvPal, i420, pictures);
    ASSERT_EQ(direct.size(), frames.size());
    ASSERT_EQ(throughBytes.size(), frames.size());
    for (std::size_t i = 0; i < direct.size(); ++i)
        EXPECT_TRUE(direct[i].data == throughBytes[i].data) << "frame " << i;
}

TEST(DvVideoEncoder, TheSystemIsChangedOnlyBeforeTheOutputIsConnected)
{
    FilterGraph graph;
    const MediaType rgb = MakeRawVideoType(Subtype::Rgb24, 720, 576, DvPal.avgTimePerFrame);
    auto source = std::make_shared<test::BufferSource>(rgb, std::vector<QByteArray>{}, DvPal.avgTimePerFrame);
    auto encoder = std::make_shared<DvVideoEncoder>();
    auto sink = std::make_shared<CollectingRenderer>();
    graph.AddFilter(source, {});
    graph.AddFilter(encoder, {});
    graph.AddFilter(sink, {});
    ASSERT_EQ(encoder->SetSystem(DvNtsc), S_OK);
    ASSERT_EQ(graph.ConnectDirect(source->Output(), encoder->Input()), S_OK);
    ASSERT_EQ(graph.ConnectDirect(encoder->Output(), sink->Input()), S_OK);
    EXPECT_EQ(DecodeVideoInfoHeader(sink->Input()->CurrentMediaType().format)->bmi.height, 480);
    // Once the output is connected, another system is refused. Setting the current system again
    // still succeeds and keeps the same system object.
    EXPECT_EQ(encoder->SetSystem(DvPal), VFW_E_ALREADY_CONNECTED);
    EXPECT_EQ(encoder->SetSystem(DvNtsc), S_OK);
    EXPECT_EQ(&encoder->System(), &DvNtsc);
}

}  // namespace
}  // namespace ts

namespace ts {
namespace {

TEST(DvCodecGraph, ASeekAfterTheEndCodesTheSameFramesAgain)
{
    // DV -> decoder -> encoder: both codecs are drained at the end of the stream and must
    // take the stream again from the new start.
    const auto frames = BuilderFrames(DvPal, {DvPicture::Bars, DvPicture::White, DvPicture::Grey});
    FilterGraph graph;
    auto source = std::make_shared<test::BufferSource>(MakeDvVideoType(DvPal), frames, DvPal.avgTimePerFrame);
    auto decoder = std::make_shared<DvVideoDecoder>();
    auto encoder = std::make_shared<DvVideoEncoder>();
    auto sink = std::make_shared<CollectingRenderer>();
    for (const auto& f : std::vector<std::shared_ptr<BaseFilter>>{source, decoder, encoder, sink})
        ASSERT_EQ(graph.AddFilter(f, {}), S_OK);
    ASSERT_EQ(graph.ConnectDirect(source->Output(), decoder->Input()), S_OK);
    ASSERT_EQ(graph.ConnectDirect(decoder->Output(), encoder->Input()), S_OK);
    ASSERT_EQ(graph.ConnectDirect(encoder->Output(), sink->Input()), S_OK);
    ASSERT_EQ(graph.Run(), S_OK);
    ASSERT_TRUE(graph.waitForCompletion(30000));
    // The seek is made after the first pass has reached its end, while the graph is still running.
    // Playing from position 0 must then deliver the same three frames a second time.
    ASSERT_EQ(graph.SetPositions(0, std::nullopt), S_OK);
    ASSERT_TRUE(graph.waitForCompletion(30000));
    EXPECT_EQ(graph.StreamError(), S_OK);
    ASSERT_EQ(graph.Stop(), S_OK);

    const auto out = sink->Samples();
    // The second half of the output must repeat the first, with media starts numbered from 0
    // again.
    ASSERT_EQ(out.size(), 2 * frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(out[i].data == out[i + frames.size()].data) << i;
        EXPECT_EQ(out[i].timing.mediaStart, int64_t(i));
        EXPECT_EQ(out[i + frames.size()].timing.mediaStart, int64_t(i));
    }
}

}  // namespace
}  // namespace ts
