/*
 * Tests the colour-space converter filter by running pictures through source -> converter ->
 * collector graphs, and tests the picture converter and the RGB24 sampler directly on buffers.
 * Convert builds and runs such a graph; the collector's accept predicate picks the output subtype
 * and row order, and the function returns what the collector kept. Pattern makes a picture whose
 * bytes tell which pixel and row they came from, so any lost, moved or flipped row shows up.
 * Further tests compare the converter's offered output types with the picture size and check that
 * types other than uncompressed pictures are refused. The last two tests check that conversion
 * writes no byte past the picture, and that the sampler's bytes match a full RGB24 conversion.
 */
#include "codecfixtures.h"

#include "platform/colorspaceconverter.h"
#include "platform/formatblocks.h"
#include "platform/rawvideo.h"

#include "support/printers.h"

#include <gtest/gtest.h>

namespace ts {
namespace {

using test::CollectingRenderer;

// A DIB of RGB24 whose pixel (x, row in memory) has blue x, green row, red x + row.
QByteArray Pattern(int width, int height)
{
    // RawLayout gives the padded row stride and the image size. Bytes past width * 3 in a row are
    // padding and stay zero.
    const auto layout = RawLayout(Subtype::Rgb24, width, height);
    QByteArray picture(layout->imageSize, '\0');
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            char* p = picture.data() + qsizetype(row) * layout->stride[0] + x * 3;
            // Values are truncated to a char and wrap modulo 256: at x = 100, blue is 300, which
            // is stored as 44.
            p[0] = char(x * 3);
            p[1] = char(row * 5);
            p[2] = char(x + row);
        }
    return picture;
}

// source -> converter -> collector that accepts only `wanted` (subtype and orientation).
std::vector<test::Collected> Convert(const MediaType& input, const QByteArray& picture, uint32_t wantedSubtype,
                                     bool wantTopDown = false, MediaType* outputType = nullptr)
{
    FilterGraph graph;
    // Two copies of the same picture are sent, one frame time apart, so that a test can also check
    // the second sample's start time.
    auto source = std::make_shared<test::BufferSource>(input, std::vector<QByteArray>{picture, picture}, 400000);
    auto converter = std::make_shared<ColorSpaceConverter>();
    // The predicate always needs the wanted subtype and a layout that RawLayout knows. Only RGB
    // formats also need the right orientation: a bottom-up layout when wantTopDown is false, a
    // top-down one when it is true. YUV layouts are taken in either orientation.
    auto sink = std::make_shared<CollectingRenderer>([&](const MediaType& t) {
        const auto layout = RawLayout(t);
        return t.subtype == wantedSubtype && layout && (layout->format->rgb ? layout->bottomUp != wantTopDown : true);
    });
    graph.AddFilter(source, {});
    graph.AddFilter(converter, {});
    graph.AddFilter(sink, {});
    EXPECT_EQ(graph.ConnectDirect(source->Output(), converter->Input()), S_OK);
    if (wantTopDown) {
        // The converter offers bottom-up DIBs; a window that wants top-down asks for it.
        const auto in = RawLayout(input);
        // The final argument true asks for a top-down picture of the input's size.
        const MediaType topDown = MakeRawVideoType(wantedSubtype, in->width, in->height, 400000, true);
        EXPECT_EQ(graph.ConnectDirect(converter->Output(), sink->Input(), &topDown), S_OK);
    } else {
        EXPECT_EQ(graph.ConnectDirect(converter->Output(), sink->Input()), S_OK);
    }
    // The type is read after the connection and before the run. A caller can then feed that
    // negotiated type back as the input of a second conversion.
    if (outputType)
        *outputType = sink->Input()->CurrentMediaType();
    test::RunToEnd(graph);
    return sink->Samples();
}

TEST(ColorSpaceConverter, Rgb24ToRgb32KeepsEveryPixelAndRow)
{
    // The picture is bottom-up RGB24 in, bottom-up RGB32 out. RGB32 rows are 33 * 4 = 132 bytes,
    // so the output has no padding and is exactly 924 bytes.
    const QByteArray picture = Pattern(33, 7);  // 99 bytes a row, padded to 100
    const auto out = Convert(MakeRawVideoType(Subtype::Rgb24, 33, 7, 400000), picture, Subtype::Rgb32);
    ASSERT_EQ(out.size(), 2u);
    ASSERT_EQ(out[0].data.size(), 33 * 7 * 4);
    for (int row = 0; row < 7; ++row)
        for (int x = 0; x < 33; ++x)
            EXPECT_EQ(out[0].data.mid((row * 33 + x) * 4, 3), picture.mid(row * 100 + x * 3, 3)) << x << "," << row;
    // The second sample starts one frame time (400000) after the first.
    EXPECT_EQ(out[1].timing.start, 400000);
}

TEST(ColorSpaceConverter, TurnsTopDownPicturesBottomUpAndBack)
{
    const QByteArray picture = Pattern(16, 6);
    // A width of 16 gives rows of exactly 48 bytes, with no padding, so FlipRows with a stride of
    // 48 reverses the whole picture.
    const auto flipped = test::FlipRows(picture, 48);
    // Top-down input to bottom-up output comes out flipped. Bottom-up input to a requested
    // top-down output also comes out flipped. The same orientation on both sides passes through
    // unchanged.
    EXPECT_TRUE(Convert(MakeRawVideoType(Subtype::Rgb24, 16, 6, 400000, true), picture, Subtype::Rgb24)[0].data ==
                flipped);
    EXPECT_TRUE(Convert(MakeRawVideoType(Subtype::Rgb24, 16, 6, 400000), picture, Subtype::Rgb24, true)[0].data ==
                flipped);
    EXPECT_TRUE(Convert(MakeRawVideoType(Subtype::Rgb24, 16, 6, 400000), picture, Subtype::Rgb24)[0].data == picture);
}

TEST(ColorSpaceConverter, YuvLayoutsComeBackCloseToTheirRgb)
{
    // A smooth picture (chroma subsampling loses little of it) through each YUV layout.
    const int w = 64, h = 48;
    // Rows are 192 bytes, already a multiple of four, so a tight w * h * 3 buffer matches the
    // RGB24 layout. Blue runs 40..166, green 60..201 and red 200 down to 90, so no value wraps.
    QByteArray picture(w * h * 3, '\0');
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            char* p = picture.data() + (y * w + x) * 3;
            p[0] = char(40 + x * 2);
            p[1] = char(60 + y * 3);
            p[2] = char(200 - x - y);
        }
    const MediaType rgb = MakeRawVideoType(Subtype::Rgb24, w, h, 400000);
    for (uint32_t subtype : {Subtype::Yuy2, Subtype::Uyvy, Subtype::I420, Subtype::Yv12}) {
        SCOPED_TRACE(FourCCText(subtype).toStdString());
        MediaType yuvType;
        // Each YUV picture must fill the negotiated layout's image size. It is then converted back
        // to RGB24 through that same type and must stay within 35 dB PSNR of the original.
        const auto yuv = Convert(rgb, picture, subtype, false, &yuvType);
        ASSERT_EQ(yuv.size(), 2u);
        EXPECT_EQ(yuv[0].data.size(), RawLayout(yuvType)->imageSize);
        const auto back = Convert(yuvType, yuv[0].data, Subtype::Rgb24);
        ASSERT_EQ(back.size(), 2u);
        EXPECT_GT(test::Psnr(back[0].data, picture), 35.0);
    }
}

// The converter's list of output types, for the test to read.
struct ListingConverter : ColorSpaceConverter {
    // Output types are enumerated from index 0 until GetMediaType stops returning S_OK. Every one
    // of them must be a layout that RawLayout can describe.
    std::vector<uint32_t> Offered()
    {
        std::vector<uint32_t> subtypes;
        MediaType type;
        for (int i = 0; GetMediaType(i, &type) == S_OK; ++i) {
            EXPECT_TRUE(RawLayout(type)) << type.describe().toStdString();
            subtypes.push_back(type.subtype);
        }
        return subtypes;
    }
};

TEST(ColorSpaceConverter, OffersOnlyLayoutsThePictureSizeAllows)
{
    const std::vector<uint32_t> all = {Subtype::Rgb32, Subtype::Rgb24, Subtype::Yuy2,
                                       Subtype::Uyvy,  Subtype::I420,  Subtype::Yv12};
    struct Case {
        int width, height;
        std::vector<uint32_t> offered;
    };
    // An odd width leaves only the RGB layouts. An odd height drops I420 and YV12 but keeps YUY2
    // and UYVY.
    const Case cases[] = {
        {64, 48, all},
        {63, 48, {Subtype::Rgb32, Subtype::Rgb24}},
        {64, 47, {Subtype::Rgb32, Subtype::Rgb24, Subtype::Yuy2, Subtype::Uyvy}},
    };
    for (const Case& c : cases) {
        FilterGraph graph;
        auto source = std::make_shared<test::BufferSource>(MakeRawVideoType(Subtype::Rgb24, c.width, c.height, 400000),
                                                           std::vector<QByteArray>{}, 400000);
        auto converter = std::make_shared<ListingConverter>();
        graph.AddFilter(source, {});
        graph.AddFilter(converter, {});
        // The input must be connected first, because what the converter offers depends on the
        // input picture's size.
        ASSERT_EQ(graph.ConnectDirect(source->Output(), converter->Input()), S_OK);
        EXPECT_EQ(converter->Offered(), c.offered) << c.width << "x" << c.height;
    }
}

TEST(ColorSpaceConverter, RefusesWhatIsNotAnUncompressedPicture)
{
    FilterGraph graph;
    auto converter = std::make_shared<ColorSpaceConverter>();
    graph.AddFilter(converter, {});
    // DV video and PCM audio are refused as not being pictures. An RGB24 picture 9000 pixels wide
    // and an I420 picture of odd width 63 are refused too.
    for (const MediaType& type : {MakeDvVideoType(DvPal), MakeAudioType(MakePcmFormat(48000, 2, 16)),
                                  MakeRawVideoType(Subtype::Rgb24, 9000, 10, 400000),
                                  MakeRawVideoType(Subtype::I420, 63, 48, 400000)}) {
        auto source = std::make_shared<test::BufferSource>(type, std::vector<QByteArray>{}, 400000);
        // A fresh source is added and removed for each type. This leaves the converter's input
        // unconnected for the next attempt, and it lets the name "source" be reused.
        graph.AddFilter(source, QStringLiteral("source"));
        EXPECT_NE(graph.ConnectDirect(source->Output(), converter->Input()), S_OK) << type.describe().toStdString();
        graph.RemoveFilter(source.get());
    }
}

}  // namespace
}  // namespace ts

namespace ts {
namespace {

// FFmpeg's converters write whole vectors; a picture whose buffer has no room for that must
// still be written exactly, without a byte outside it.
TEST(PictureConverter, WritesOddWidthsWithoutTouchingTheBytesAfterThePicture)
{
    for (uint32_t subtype : {Subtype::Rgb24, Subtype::Rgb32, Subtype::Yuy2}) {
        for (int width : {2, 6, 34, 66, 720}) {
            SCOPED_TRACE(FourCCText(subtype).toStdString() + " " + std::to_string(width));
            AvFramePtr source(av_frame_alloc());
            source->format = AV_PIX_FMT_YUV420P;
            source->width = width;
            source->height = 6;
            ASSERT_GE(av_frame_get_buffer(source.get(), 0), 0);
            // Chroma planes of the 4:2:0 frame have half the rows (3) and half the columns. Values
            // wrap modulo 256 at wide sizes.
            for (int plane = 0; plane < 3; ++plane)
                for (int y = 0; y < (plane ? 3 : 6); ++y)
                    for (int x = 0; x < (plane ? width / 2 : width); ++x)
                        source->data[plane][y * source->linesize[plane] + x] = uint8_t(40 + x * 3 + y * 20 + plane * 50);

            const auto layout = RawLayout(subtype, width, 6);
            ASSERT_TRUE(layout);
            // Both buffers have PictureSlack extra bytes, filled with 0xAB. The tight buffer is
            // reported as exactly imageSize bytes, while the roomy one is reported at its full
            // length.
            std::vector<uint8_t> tight(std::size_t(layout->imageSize) + PictureSlack, 0xAB);
            std::vector<uint8_t> roomy(std::size_t(layout->imageSize) + PictureSlack, 0xAB);
            PictureConverter converter;
            ASSERT_TRUE(converter.Convert(*source, tight.data(), layout->imageSize, *layout));
            ASSERT_TRUE(converter.Convert(*source, roomy.data(), int32_t(roomy.size()), *layout));
            // Every byte past the picture in the tight buffer must still be 0xAB, and the picture
            // bytes must equal those written with room to spare.
            for (std::size_t i = std::size_t(layout->imageSize); i < tight.size(); ++i)
                ASSERT_EQ(tight[i], 0xAB) << "byte " << i - std::size_t(layout->imageSize) << " after the picture";
            EXPECT_TRUE(std::equal(tight.begin(), tight.begin() + layout->imageSize, roomy.begin()));
        }
    }
}

// The sampler's bytes are those of the whole RGB24 picture the converter makes of the same
// 4:2:0 picture: every byte, on pictures of arbitrary values, at a DV size, a size whose RGB
// rows end in padding and the smallest one.
TEST(Rgb24Sampler, ReadsTheBytesOfTheWholeRgbPicture)
{
    for (uint32_t subtype : {Subtype::I420, Subtype::Yv12}) {
        for (const auto& [width, height] : {std::pair{720, 576}, std::pair{102, 10}, std::pair{2, 2}}) {
            SCOPED_TRACE(FourCCText(subtype).toStdString() + " " + std::to_string(width) + "x" + std::to_string(height));
            const auto yuv = RawLayout(subtype, width, height);
            const auto rgb = RawLayout(Subtype::Rgb24, width, height);
            ASSERT_TRUE(yuv && rgb);
            std::vector<uint8_t> picture(std::size_t(yuv->imageSize));
            uint32_t seed = uint32_t(width);
            for (uint8_t& b : picture)
                b = uint8_t((seed = seed * 1103515245u + 12345u) >> 23);
            std::vector<uint8_t> whole(std::size_t(rgb->imageSize) + PictureSlack);
            PictureConverter converter;
            ASSERT_TRUE(converter.Convert(picture.data(), int32_t(picture.size()), *yuv, whole.data(),
                                          int32_t(whole.size()), *rgb));

            // Asking for every byte offset of the RGB24 picture makes the sampler reproduce the
            // whole converted picture.
            std::vector<int32_t> offsets(std::size_t(rgb->imageSize));
            for (std::size_t i = 0; i < offsets.size(); ++i)
                offsets[i] = int32_t(i);
            Rgb24Sampler sampler;
            sampler.SetOffsets(width, height, offsets);
            std::vector<uint8_t> values(offsets.size());
            ASSERT_TRUE(sampler.Sample(picture.data(), int32_t(picture.size()), *yuv, values.data()));
            for (std::size_t i = 0; i < values.size(); ++i) {
                // Padding bytes come back as 0. For example, at width 102 a row holds 306 picture
                // bytes in a 308-byte stride, so bytes 306 and 307 of each row are padding.
                const bool padding = int(i % std::size_t(rgb->stride[0])) >= width * 3;
                ASSERT_EQ(int(values[i]), padding ? 0 : int(whole[i])) << "byte " << i;
            }
            // Pictures of another size or layout are refused.
            const auto other = RawLayout(subtype, width + 2, height);
            const auto packed = RawLayout(Subtype::Yuy2, width, height);
            // A layout two pixels wider, a packed YUY2 layout and a buffer one byte short of the
            // image size must each fail.
            EXPECT_FALSE(sampler.Sample(picture.data(), int32_t(picture.size()), *other, values.data()));
            EXPECT_FALSE(sampler.Sample(picture.data(), int32_t(picture.size()), *packed, values.data()));
            EXPECT_FALSE(sampler.Sample(picture.data(), yuv->imageSize - 1, *yuv, values.data()));
        }
    }
}

}  // namespace
}  // namespace ts
