#include "filters/deinterlace.h"
#include "filters/dv_deinter.h"

#include "media/fourcc.h"
#include "platform/filtergraph.h"
#include "platform/rawvideo.h"
#include "rgbframes.h"
#include "support/printers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace ts {
namespace {

using test::RgbFrame;

const QRgb black = qRgb(0, 0, 0);
const QRgb white = qRgb(255, 255, 255);

// A white bar 10 pixels wide on black, at x 10..19 in the even rows and 20 pixels further,
// at x 30..39, in the odd rows: the two fields of a moving bar.
RgbFrame movingBar(int width, int height)
{
    RgbFrame frame(width, height, black);
    for (int y = 0; y < frame.layout.height; ++y)
        for (int x = 0; x < 10; ++x)
            frame.set((y % 2 == 0 ? 10 : 30) + x, y, white);
    return frame;
}

// What deinterlacing makes of it: the bar once, solid, where the even rows have it; the last
// row, odd when the height is even, unchanged.
RgbFrame movingBarRepaired(int width, int height)
{
    RgbFrame frame(width, height, black);
    const int rows = frame.layout.height;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < 10; ++x)
            frame.set((y == rows - 1 && y % 2 == 1 ? 30 : 10) + x, y, white);
    return frame;
}

struct Masks {
    std::vector<uint8_t> comb, clean;
    explicit Masks(const RgbFrame& frame)
        : comb(std::size_t(frame.layout.width * frame.layout.height), 0xAA),
          clean(std::size_t(frame.layout.width * frame.layout.height), 0xAA)
    {
    }
};

TEST(Deinterlace, MovingBarIsShownOnceWhereTheEvenRowsHaveIt)
{
    RgbFrame source = movingBar(64, 16);
    const QByteArray before = source.bytes;
    RgbFrame result(64, 16, qRgb(1, 2, 3));
    Masks masks(source);
    ASSERT_TRUE(Deinterlace(test::PictureOf(source), test::PictureOf(result), masks.comb, masks.clean));
    EXPECT_EQ(result.bytes, movingBarRepaired(64, 16).bytes);
    EXPECT_EQ(source.bytes, before);
    // Row 3: both bars' pixels are combed and repaired; their black surroundings are not.
    const uint8_t* comb = masks.comb.data() + 3 * 64;
    const uint8_t* clean = masks.clean.data() + 3 * 64;
    for (int x : {10, 19, 30, 39}) {
        EXPECT_EQ(comb[x], 1) << x;
        EXPECT_EQ(clean[x], 1) << x;
    }
    for (int x : {9, 20, 29, 40})
        EXPECT_EQ(clean[x], 0) << x;
}

TEST(Deinterlace, StillPartsAndIsolatedCombsStayUnchanged)
{
    struct Case {
        const char* name;
        int height;
        std::function<QRgb(int x, int y)> pixel;
    } cases[] = {
        {"smooth gradient", 16, [](int x, int y) { return qRgb(x * 3, y * 10, 128); }},
        {"horizontal stripes two rows high", 16, [](int, int y) { return (y / 2) % 2 ? white : black; }},
        // One pixel wide: a combed pixel without a combed neighbour is left alone.
        {"line one pixel wide in the odd rows", 16, [](int x, int y) { return y % 2 && x == 20 ? white : black; }},
        // The last row of an even height is odd and never changes, even when combed.
        {"bar in the last row only", 16, [](int x, int y) { return y == 15 && x >= 5 && x < 25 ? white : black; }},
        {"odd height, bar in the last (even) row", 15,
         [](int x, int y) { return y == 14 && x >= 5 && x < 25 ? white : black; }},
    };
    for (const Case& c : cases) {
        RgbFrame frame(40, c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < 40; ++x)
                frame.set(x, y, c.pixel(x, y));
        const QByteArray before = frame.bytes;
        Masks masks(frame);
        ASSERT_TRUE(Deinterlace(test::PictureOf(frame), test::PictureOf(frame), masks.comb, masks.clean));
        EXPECT_EQ(frame.bytes, before) << c.name;
    }
}

TEST(Deinterlace, InPlaceAndIntoAnotherPictureAgree)
{
    // Strong random contrasts: many combed pixels, isolated and in runs.
    std::mt19937 random(7);
    for (int height : {33, 34, -34}) {
        RgbFrame source(45, height);
        auto channel = [&] { return int(random() % 4 == 0 ? 255 : random() % 40); };
        for (int y = 0; y < source.layout.height; ++y)
            for (int x = 0; x < 45; ++x)
                source.set(x, y, qRgb(channel(), channel(), channel()));
        RgbFrame separate(45, height);
        Masks masks(source);
        ASSERT_TRUE(Deinterlace(test::PictureOf(source), test::PictureOf(separate), masks.comb, masks.clean));
        EXPECT_NE(separate.bytes, source.bytes);
        RgbFrame inPlace = source;
        ASSERT_TRUE(Deinterlace(test::PictureOf(inPlace), test::PictureOf(inPlace), masks.comb, masks.clean));
        EXPECT_EQ(inPlace.bytes, separate.bytes) << height;
    }
}

TEST(Deinterlace, RefusesPicturesAndMasksThatDoNotFit)
{
    RgbFrame a(16, 8), b(16, 10);
    Masks masks(a);
    EXPECT_FALSE(Deinterlace(test::PictureOf(a), test::PictureOf(b), masks.comb, masks.clean));
    std::vector<uint8_t> small(16 * 8 - 1);
    EXPECT_FALSE(Deinterlace(test::PictureOf(a), test::PictureOf(a), small, masks.clean));
    EXPECT_FALSE(Deinterlace(test::PictureOf(a), test::PictureOf(a), masks.comb, small));
}

TEST(RgbFrameLayout, RowsArePaddedAndSidesBounded)
{
    struct Case {
        int width, height;
        bool valid;
        int rowBytes;
        bool bottomUp;
    } cases[] = {
        {720, 576, true, 2160, true},   {720, -576, true, 2160, false}, {5, 3, true, 16, true},
        {0, 576, false, 0, false},      {720, 0, false, 0, false},      {-720, 576, false, 0, false},
        {8193, 2, false, 0, false},     {2, -8193, false, 0, false},
    };
    for (const Case& c : cases) {
        const auto layout = RgbFrameLayout(test::RgbVideoType(c.width, c.height));
        ASSERT_EQ(layout.has_value(), c.valid) << c.width << "x" << c.height;
        if (!layout)
            continue;
        EXPECT_EQ(layout->rowBytes, c.rowBytes);
        EXPECT_EQ(layout->bottomUp, c.bottomUp);
        EXPECT_EQ(layout->frameBytes, c.rowBytes * std::abs(c.height));
    }
    EXPECT_FALSE(RgbFrameLayout(MediaType{}).has_value());
}

// The filter in a graph: source -> deinterlacer -> recorder, in both row orders (which row is
// odd depends on the picture, not on the storage).
TEST(DeinterFilter, RepairsFramesInAGraph)
{
    for (int height : {16, -16}) {
        const RgbFrame bar = movingBar(64, height);
        const RgbFrame still = movingBarRepaired(64, height);
        auto source = std::make_shared<test::BufferSource>(test::RgbVideoType(64, height),
                                                          std::vector<QByteArray>{bar.bytes, still.bytes});
        auto deinter = std::make_shared<Tdv_deinter>();
        auto recorder = std::make_shared<test::CollectingRenderer>();
        FilterGraph graph;
        ASSERT_EQ(graph.AddFilter(source, {}), S_OK);
        ASSERT_EQ(graph.AddFilter(deinter, QStringLiteral("dv_Deinter")), S_OK);
        ASSERT_EQ(graph.AddFilter(recorder, {}), S_OK);
        ASSERT_EQ(graph.ConnectDirect(source->Output(), deinter->Input()), S_OK);
        ASSERT_EQ(graph.ConnectDirect(deinter->Output(), recorder->Input()), S_OK);
        ASSERT_EQ(graph.Run(), S_OK);
        ASSERT_TRUE(graph.waitForCompletion(10000));
        graph.Stop();
        ASSERT_EQ(graph.StreamError(), S_OK);
        const auto frames = recorder->Frames();
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0], still.bytes) << height;
        EXPECT_EQ(frames[1], still.bytes) << height;
    }
}

// A planar YUV picture in a sample's layout, painted pixel by pixel (a pixel's chroma is the
// chroma sample that covers it).
struct YuvFrame {
    RawPictureLayout layout;
    QByteArray bytes;

    YuvFrame(uint32_t subtype, int width, int height) : layout(*RawLayout(subtype, width, height))
    {
        bytes = QByteArray(layout.imageSize + PictureSlack, '\0');
        FillBlack(data(), layout);
    }
    uint8_t* data() { return reinterpret_cast<uint8_t*>(bytes.data()); }
    uint8_t* at(int plane, int x, int y)
    {
        uint8_t* planes[4];
        int linesize[4];
        layout.Planes(data(), planes, linesize);
        const bool quarter = layout.format->pixelFormat == AV_PIX_FMT_YUV411P;
        if (plane > 0) {
            x >>= quarter ? 2 : 1;
            y >>= quarter ? 0 : 1;
        }
        return planes[plane] + y * linesize[plane] + x;
    }
    void set(int x, int y, uint8_t luma, uint8_t u, uint8_t v)
    {
        *at(0, x, y) = luma;
        *at(1, x, y) = u;
        *at(2, x, y) = v;
    }
    TYuvPicture picture()
    {
        TYuvPicture p;
        uint8_t* planes[4];
        int linesize[4];
        layout.Planes(data(), planes, linesize);
        for (int i = 0; i < 3; ++i) {
            p.plane[i] = planes[i];
            p.stride[i] = linesize[i];
        }
        p.width = layout.width;
        p.height = layout.height;
        const bool quarter = layout.format->pixelFormat == AV_PIX_FMT_YUV411P;
        p.chromaShiftX = quarter ? 2 : 1;
        p.chromaShiftY = quarter ? 0 : 1;
        return p;
    }
};

// A red bar 16 pixels wide on black, at x 8..23 in the even rows and at 32..47 in the odd
// rows, and what deinterlacing makes of it: the bar once where the even rows have it, in
// luma, and in chroma where each row has its own (4:1:1); 4:2:0 chroma, shared with the even
// row above, stays as it was.
constexpr uint8_t RedY = 81, RedU = 90, RedV = 240;

YuvFrame movingRedBar(uint32_t subtype, int height, bool repaired)
{
    YuvFrame frame(subtype, 64, height);
    const bool ownChroma = subtype == Subtype::Y41b;
    for (int y = 0; y < height; ++y) {
        const bool odd = y % 2 == 1 && y < height - 1;
        for (int x = 0; x < 16; ++x) {
            const int at = (y % 2 == 0 || (repaired && y < height - 1) ? 8 : 32) + x;
            if (!repaired || !odd || ownChroma) {
                frame.set(at, y, RedY, RedU, RedV);
            } else {
                // Luma moved back; the shared chroma stays where the source had it.
                *frame.at(0, at, y) = RedY;
            }
        }
    }
    if (repaired && !ownChroma) {
        const YuvFrame source = movingRedBar(subtype, height, false);
        const int lumaSize = frame.layout.offset[1];
        frame.bytes.replace(lumaSize, frame.bytes.size() - lumaSize, source.bytes.mid(lumaSize));
    }
    return frame;
}

TEST(DeinterlaceYuv, MovingBarIsShownOnceWhereTheEvenRowsHaveIt)
{
    for (uint32_t subtype : {Subtype::Y41b, Subtype::I420}) {
        for (int height : {16, 18}) {
            SCOPED_TRACE(testing::Message() << FourCCText(subtype).toStdString() << " height " << height);
            YuvFrame frame = movingRedBar(subtype, height, false);
            std::vector<uint8_t> comb(64 * std::size_t(height), 0xAA), clean(comb.size(), 0xAA);
            ASSERT_TRUE(Deinterlace(frame.picture(), comb, clean));
            EXPECT_EQ(frame.bytes, movingRedBar(subtype, height, true).bytes);
            // The bars' edges in an odd row are combed; the black around them is not.
            for (int x : {8, 23, 32, 47})
                EXPECT_EQ(clean[3 * 64 + std::size_t(x)], 1) << x;
            for (int x : {7, 24, 31, 48})
                EXPECT_EQ(comb[3 * 64 + std::size_t(x)], 0) << x;
        }
    }
}

TEST(DeinterlaceYuv, StillPicturesAndBadSizes)
{
    // Smooth gradients and stripes two rows high do not comb.
    for (uint32_t subtype : {Subtype::Y41b, Subtype::I420}) {
        YuvFrame frame(subtype, 64, 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 64; ++x)
                frame.set(x, y, uint8_t((y / 2) % 2 ? 235 : 16 + x + y), uint8_t(100 + y), uint8_t(150 - x / 2));
        const QByteArray before = frame.bytes;
        std::vector<uint8_t> comb(64 * 16), clean(64 * 16);
        ASSERT_TRUE(Deinterlace(frame.picture(), comb, clean));
        EXPECT_EQ(frame.bytes, before) << FourCCText(subtype).toStdString();
        // Masks too small, and a width the chroma sampling cannot divide, are refused.
        std::vector<uint8_t> small(64 * 16 - 1);
        EXPECT_FALSE(Deinterlace(frame.picture(), small, clean));
        TYuvPicture odd = frame.picture();
        odd.width = subtype == Subtype::Y41b ? 62 : 63;
        EXPECT_FALSE(Deinterlace(odd, comb, clean));
        EXPECT_EQ(frame.bytes, before);
    }
}

// The comb test on YUV is the RGB one on the converted pixels: on a picture of random
// contrasts near the threshold, both find the same combed pixels, but for the few that
// rounding puts on the other side.
TEST(DeinterlaceYuv, FindsTheCombsTheRgbTestFinds)
{
    std::mt19937 random(11);
    YuvFrame yuv(Subtype::Y41b, 64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            *yuv.at(0, x, y) = uint8_t(90 + random() % 60);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; x += 4) {
            *yuv.at(1, x, y) = uint8_t(110 + random() % 36);
            *yuv.at(2, x, y) = uint8_t(110 + random() % 36);
        }
    RgbFrame rgb(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const double luma = 1.164 * (*yuv.at(0, x, y) - 16);
            const double u = *yuv.at(1, x, y) - 128, v = *yuv.at(2, x, y) - 128;
            rgb.set(x, y,
                    qRgb(int(std::lround(luma + 1.596 * v)), int(std::lround(luma - 0.391 * u - 0.813 * v)),
                         int(std::lround(luma + 2.018 * u))));
        }
    std::vector<uint8_t> yuvComb(64 * 64), yuvClean(64 * 64), rgbComb(64 * 64), rgbClean(64 * 64);
    ASSERT_TRUE(Deinterlace(yuv.picture(), yuvComb, yuvClean));
    ASSERT_TRUE(Deinterlace(test::PictureOf(rgb), test::PictureOf(rgb), rgbComb, rgbClean));
    int combed = 0, differ = 0;
    for (int y = 1; y < 63; y += 2)
        for (int x = 0; x < 64; ++x) {
            const std::size_t i = std::size_t(y) * 64 + std::size_t(x);
            combed += rgbComb[i];
            differ += rgbComb[i] != yuvComb[i];
        }
    EXPECT_GT(combed, 200);
    EXPECT_LT(combed, 1800);
    EXPECT_LE(differ, 20);
}

class DeinterProbe : public Tdv_deinter {
public:
    using Tdv_deinter::CheckInputType;
    using Tdv_deinter::StartStreaming;
    using Tdv_deinter::Transform;
};

TEST(DeinterFilter, RefusesOtherTypesAndFailsOnFramesItCannotRead)
{
    DeinterProbe probe;
    EXPECT_EQ(probe.CheckInputType(test::RgbVideoType(720, 576)), S_OK);
    EXPECT_EQ(probe.CheckInputType(MakeRawVideoType(Subtype::I420, 720, 576, 400000)), S_OK);
    EXPECT_EQ(probe.CheckInputType(MakeRawVideoType(Subtype::Y41b, 720, 480, 333667)), S_OK);
    EXPECT_EQ(probe.CheckInputType(MakeRawVideoType(Subtype::Yuy2, 720, 480, 333667)), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(probe.CheckInputType(MakeDvVideoType(DvPal)), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(probe.CheckInputType(MediaType::Major(MajorType::Audio)), VFW_E_TYPE_NOT_ACCEPTED);

    // Connected with a type that carries no format: not sized, every frame fails.
    MediaType bare;
    bare.majorType = MajorType::Video;
    bare.subtype = Subtype::Rgb24;
    test::BufferSource bareSource(bare, {QByteArray(100, '\0')});
    ASSERT_EQ(bareSource.Output()->Connect(*probe.Input()), S_OK);
    EXPECT_EQ(probe.StartStreaming(), S_FALSE);
    test::SamplePool pool(1, 64 * 16 * 3);
    SamplePtr sample = pool.take(movingBar(64, 16).bytes);
    EXPECT_EQ(probe.Transform(*sample), E_FAIL);
    probe.Input()->Disconnect();

    // Sized: a sample shorter than one frame fails and is left alone.
    test::BufferSource source(test::RgbVideoType(64, 16), {});
    ASSERT_EQ(source.Output()->Connect(*probe.Input()), S_OK);
    EXPECT_EQ(probe.StartStreaming(), S_OK);
    const QByteArray bar = movingBar(64, 16).bytes;
    sample->SetActualDataLength(bar.size() - 1);
    EXPECT_EQ(probe.Transform(*sample), E_FAIL);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(sample->GetPointer()), bar.size()), bar);
    sample->SetActualDataLength(bar.size());
    EXPECT_EQ(probe.Transform(*sample), S_OK);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(sample->GetPointer()), bar.size()),
              movingBarRepaired(64, 16).bytes);
    probe.Input()->Disconnect();

    // Planar YUV: the planes of the sample, wherever the layout puts them.
    for (uint32_t subtype : {Subtype::Y41b, Subtype::I420}) {
        test::BufferSource yuvSource(MakeRawVideoType(subtype, 64, 16, 400000), {});
        ASSERT_EQ(yuvSource.Output()->Connect(*probe.Input()), S_OK);
        EXPECT_EQ(probe.StartStreaming(), S_OK);
        const YuvFrame red = movingRedBar(subtype, 16, false);
        test::SamplePool yuvPool(1, int32_t(red.bytes.size()));
        SamplePtr picture = yuvPool.take(red.bytes);
        picture->SetActualDataLength(red.layout.imageSize);
        EXPECT_EQ(probe.Transform(*picture), S_OK);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(picture->GetPointer()), red.bytes.size()),
                  movingRedBar(subtype, 16, true).bytes);
        probe.Input()->Disconnect();
    }
}

}  // namespace
}  // namespace ts
