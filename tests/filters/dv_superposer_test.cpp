#include "filters/dv_superposer.h"

#include "base/text.h"
#include "filters/dv_scenedetect.h"
#include "platform/dvvideodecoder.h"
#include "platform/filtergraph.h"
#include "platform/formatblocks.h"
#include "rgbframes.h"
#include "support/dvframebuilder.h"
#include "support/printers.h"

#include <QFontInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>

namespace ts {
namespace {

using test::DvDateTime;
using test::RgbFrame;

const QRgb grey = qRgb(128, 128, 128);
const DvDateTime t0{2005, 1, 12, 14, 3, 7};

TEST(InlayPlacement, LinesByAlignment)
{
    // 720 x 576, position 900/900 (648, 518), a 28-pixel font, line 1 120 pixels wide and
    // line 2 90 pixels wide.
    struct Case {
        uint8_t alignment;
        QPoint line1, line2;
    } cases[] = {
        {0, {603, 462}, {603, 490}},  // aligned at left, line 2 centred on the position
        {1, {588, 462}, {603, 490}},  // both centred on the position
        {2, {573, 462}, {603, 490}},  // aligned at right
        {3, {300, 462}, {315, 490}},  // centred in the picture
    };
    for (const Case& c : cases) {
        const TInlayPlacement p = InlayPlacement(720, 576, 900, 900, c.alignment, 28, 120, 90);
        EXPECT_EQ(p.Line1, c.line1) << int(c.alignment);
        EXPECT_EQ(p.Line2, c.line2) << int(c.alignment);
    }
    // Divisions round toward zero: 719 x 333 / 1000 = 239.4, 91 div 2 = 45.
    const TInlayPlacement odd = InlayPlacement(719, 575, 333, 1000, 1, 21, 91, 0);
    EXPECT_EQ(odd.Line1, QPoint(239 - 45, 575 - 42));
    EXPECT_EQ(odd.Line2, QPoint(239, 575 - 21));
}

class SuperposerProbe : public Tdv_Superposer {
public:
    using Tdv_Superposer::Tdv_Superposer;
    using Tdv_Superposer::CheckInputType;
    using Tdv_Superposer::CheckTransform;
    using Tdv_Superposer::DecideBufferSize;
    using Tdv_Superposer::GetMediaType;
    using Tdv_Superposer::StartStreaming;
    using Tdv_Superposer::StopStreaming;
    using Tdv_Superposer::Transform;
};

// A detector that publishes the date and timecode of DV frames, and an inlay filter fed
// synthetic RGB frames outside a graph.
class SuperposerTest : public ::testing::Test {
protected:
    static constexpr int W = 720, H = 576;

    void SetUp() override
    {
        test::EnsureGuiApplication();
        saved_ = CurrentInlaySettings();
        TInlaySettings s;
        s.InlayDateFormat1 = QStringLiteral("yyyy-mm-dd");
        s.InlayDateFormat2 = QStringLiteral("hh.nn.ss");
        SetInlaySettings(s);
        inlay.SetInlayFont(TInlayFont{QStringLiteral("Arial"), -1});  // auto: 28-pixel cell
        inlay.SetAlignment(1);
        ASSERT_EQ(source.Output()->Connect(*inlay.Input()), S_OK);
    }
    void TearDown() override { SetInlaySettings(saved_); }

    void publish(std::optional<DvDateTime> date, std::optional<test::DvTimecode> timecode = test::DvTimecode{0, 1, 2, 3})
    {
        test::DvFrameSpec spec;
        spec.recDate = date;
        spec.timecode = timecode;
        detector.ProcessFrame(test::buildDvFrame(spec));
    }
    // One frame through the filter: the output's bytes.
    QByteArray run(const QByteArray& input, HResult* result = nullptr, SamplePtr* keep = nullptr)
    {
        SamplePtr in = pool.take(input);
        SamplePtr out = pool.take();
        out->CopyPropertiesFrom(*in);
        const HResult hr = inlay.Transform(*in, *out);
        if (result)
            *result = hr;
        if (keep)
            *keep = out;
        return QByteArray(reinterpret_cast<const char*>(out->GetPointer()), out->GetActualDataLength());
    }

    TInlaySettings saved_;
    Tdv_sceneDetect detector;
    SuperposerProbe inlay{&detector};
    test::BufferSource source{test::RgbVideoType(W, H), {}};
    test::SamplePool pool{4, W * H * 3};
};

// The pixels of `after` that differ from `before`, as a bounding box; and whether all of them
// lie inside `allowed`.
struct Changes {
    int count = 0;
    QRect bounds;
    bool allInside = true;
};
Changes changesBetween(const RgbFrame& before, const RgbFrame& after, const QRegion& allowed)
{
    Changes c;
    for (int y = 0; y < before.layout.height; ++y)
        for (int x = 0; x < before.layout.width; ++x) {
            if (before.at(x, y) == after.at(x, y))
                continue;
            ++c.count;
            c.bounds |= QRect(x, y, 1, 1);
            if (!allowed.contains(QPoint(x, y)))
                c.allInside = false;
        }
    return c;
}

RgbFrame frameOf(const QByteArray& bytes, int width, int height)
{
    RgbFrame frame(width, height);
    frame.bytes = bytes;
    return frame;
}

TEST_F(SuperposerTest, ArialIsDrawnWithLiberationSans)
{
    EXPECT_EQ(QFontInfo(QFont(QStringLiteral("Arial"))).family(), "Liberation Sans");
}

TEST_F(SuperposerTest, DrawsBothLinesAtTheirPlaceAndNothingElse)
{
    ASSERT_EQ(inlay.StartStreaming(), S_OK);
    EXPECT_EQ(inlay.InlayFont().Size, -21);
    publish(t0);
    const RgbFrame input(W, H, grey);
    const RgbFrame output = frameOf(run(input.bytes), W, H);
    EXPECT_EQ(inlay.Line1(), "2005-01-12");
    EXPECT_EQ(inlay.Line2(), "14.03.07");

    // Alignment 1 at 900/900: both lines centred on x 648, line 2's bottom at y 518.
    const QRect box1 = inlay.LastLineBox(1);
    const QRect box2 = inlay.LastLineBox(2);
    EXPECT_EQ(box1.top(), 518 - 56);
    EXPECT_EQ(box2.top(), 518 - 28);
    EXPECT_EQ(box1.height(), 28);
    EXPECT_EQ(box1.left(), 648 - box1.width() / 2);
    EXPECT_EQ(box2.left(), 648 - box2.width() / 2);
    EXPECT_GT(box1.width(), box2.width());
    EXPECT_GT(box2.width(), 60);

    // Glyphs may reach a pixel beyond their cell where anti-aliased.
    const QRegion allowed = QRegion(box1.adjusted(-1, -1, 1, 1)) + QRegion(box2.adjusted(-1, -1, 1, 1));
    const Changes changes = changesBetween(input, output, allowed);
    EXPECT_TRUE(changes.allInside) << "changed pixels reach out to " << changes.bounds.left() << ","
                                   << changes.bounds.top() << " .. " << changes.bounds.right() << ","
                                   << changes.bounds.bottom();
    // Both lines have ink, in the font's white.
    for (const QRect& box : {box1, box2}) {
        int white = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                white += output.at(x, y) == qRgb(255, 255, 255);
        EXPECT_GT(white, 100);
    }
}

TEST_F(SuperposerTest, BorderOutlinesTheTextByItsSize)
{
    ASSERT_EQ(inlay.StartStreaming(), S_OK);
    publish(t0);
    const RgbFrame input(W, H, grey);
    const QRegion everywhere(0, 0, W, H);

    const Changes plain = changesBetween(input, frameOf(run(input.bytes), W, H), everywhere);
    inlay.SetBorderSize(2);
    const RgbFrame outlined = frameOf(run(input.bytes), W, H);
    const Changes withBorder = changesBetween(input, outlined, everywhere);
    // The outline is the text shifted by up to 2 pixels each way (give or take the faintest
    // anti-aliased pixel, which may round to the background in one colour and not the other).
    const QRect grown = plain.bounds.adjusted(-2, -2, 2, 2);
    EXPECT_NEAR(withBorder.bounds.left(), grown.left(), 1);
    EXPECT_NEAR(withBorder.bounds.top(), grown.top(), 1);
    EXPECT_NEAR(withBorder.bounds.right(), grown.right(), 1);
    EXPECT_NEAR(withBorder.bounds.bottom(), grown.bottom(), 1);
    int black = 0;
    for (int y = withBorder.bounds.top(); y <= withBorder.bounds.bottom(); ++y)
        for (int x = withBorder.bounds.left(); x <= withBorder.bounds.right(); ++x)
            black += outlined.at(x, y) == qRgb(0, 0, 0);
    EXPECT_GT(black, 100);

    inlay.SetBorderColor(qRgb(255, 0, 0));
    const RgbFrame red = frameOf(run(input.bytes), W, H);
    int redPixels = 0;
    for (int y = withBorder.bounds.top(); y <= withBorder.bounds.bottom(); ++y)
        for (int x = withBorder.bounds.left(); x <= withBorder.bounds.right(); ++x)
            redPixels += red.at(x, y) == qRgb(255, 0, 0);
    EXPECT_EQ(redPixels, black);
}

// Each file the preview opens streams on a thread of its own, and a thread's font engines
// end with it: the text drawn on a thread that has ended must not be needed by the next one.
TEST_F(SuperposerTest, DrawsTheSameTextOnThreadsThatFollowOneAnother)
{
    ASSERT_EQ(inlay.StartStreaming(), S_OK);
    publish(t0);
    inlay.SetBorderSize(1);
    const RgbFrame input(W, H, grey);
    QByteArray first;
    std::thread([&] { first = run(input.bytes); }).join();
    ASSERT_NE(first, input.bytes);
    for (int i = 0; i < 3; ++i) {
        QByteArray later;
        // The same text, then a new one (the font made again on the new thread).
        std::thread([&] {
            later = run(input.bytes);
            if (i == 1)
                inlay.SetInlayFont(TInlayFont{QStringLiteral("Arial"), 20});
        }).join();
        if (i < 2) {
            EXPECT_EQ(later, first) << "thread " << i;
        }
    }
    QByteArray resized;
    std::thread([&] { resized = run(input.bytes); }).join();
    EXPECT_NE(resized, first);
    EXPECT_EQ(inlay.LastLineBox(1).height(), InlayFontPixelHeight(TInlayFont{QStringLiteral("Arial"), 20}));
}

TEST_F(SuperposerTest, LeavesThePictureAloneWhenThereIsNothingToShow)
{
    ASSERT_EQ(inlay.StartStreaming(), S_OK);
    const RgbFrame input(W, H, grey);
    struct Case {
        const char* name;
        bool dated;
        bool displayOn;
        uint8_t mode;
    } cases[] = {
        {"no datecode with the datecode choice", false, true, 0},
        {"display off", true, false, 0},
        {"once, after the countdown", true, true, 1},
    };
    for (const Case& c : cases) {
        inlay.SetDisplayOn(c.displayOn);
        inlay.SetDisplayMode(c.mode);
        inlay.SetDisplaySeconds(0);  // the countdown is out at the first frame
        publish(c.dated ? std::optional(t0) : std::nullopt, std::nullopt);
        EXPECT_EQ(run(input.bytes), input.bytes) << c.name;
        EXPECT_EQ(inlay.Line1(), "") << c.name;
        EXPECT_EQ(inlay.Line2(), "") << c.name;
    }
}

TEST_F(SuperposerTest, OwnerSettingsAreKeptInRange)
{
    inlay.SetHorizontalPosition(1500);
    EXPECT_EQ(inlay.HorizontalPosition(), 1000);
    inlay.SetAlignment(3);
    inlay.SetHorizontalPosition(-4);
    EXPECT_EQ(inlay.HorizontalPosition(), 0);
    EXPECT_EQ(inlay.Alignment(), 1);  // a chosen position ends the centring
    inlay.SetVerticalPosition(-1);
    EXPECT_EQ(inlay.VerticalPosition(), 0);
    inlay.SetVerticalPosition(1001);
    EXPECT_EQ(inlay.VerticalPosition(), 1000);
    inlay.SetAlignment(4);
    EXPECT_EQ(inlay.Alignment(), 1);
    inlay.SetBorderSize(3);
    inlay.SetBorderSize(6);
    inlay.SetBorderSize(-1);
    EXPECT_EQ(inlay.BorderSize(), 3);

    // The automatic size follows the picture width, at once when the width is known.
    EXPECT_TRUE(inlay.AutoSize());
    ASSERT_EQ(inlay.StartStreaming(), S_OK);
    EXPECT_EQ(inlay.InlayFont().Size, -21);
    inlay.SetInlayFont(TInlayFont{QStringLiteral("Arial"), 16});
    EXPECT_FALSE(inlay.AutoSize());
    EXPECT_EQ(inlay.InlayFont().Size, 16);
    inlay.SetInlayFont(TInlayFont{QStringLiteral("Arial"), -1});
    EXPECT_EQ(inlay.InlayFont().Size, -21);
}

// A YUV picture of rawvideo.h as planes of full size: Y per pixel, U and V per pixel too
// (each chroma sample repeated over the pixels that share it).
struct YuvPlanes {
    int width, height;
    std::vector<int> y, u, v;
};

YuvPlanes readYuv(const QByteArray& bytes, const RawPictureLayout& layout)
{
    YuvPlanes p{layout.width, layout.height, {}, {}, {}};
    const std::size_t n = std::size_t(layout.width) * std::size_t(layout.height);
    p.y.resize(n);
    p.u.resize(n);
    p.v.resize(n);
    uint8_t* planes[4];
    int linesize[4];
    layout.Planes(reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.constData())), planes, linesize);
    for (int y = 0; y < layout.height; ++y)
        for (int x = 0; x < layout.width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(layout.width) + std::size_t(x);
            if (layout.format->pixelFormat == AV_PIX_FMT_YUV420P) {
                p.y[i] = planes[0][y * linesize[0] + x];
                p.u[i] = planes[1][y / 2 * linesize[1] + x / 2];
                p.v[i] = planes[2][y / 2 * linesize[2] + x / 2];
            } else {  // YUY2
                const uint8_t* pair = planes[0] + y * linesize[0] + x / 2 * 4;
                p.y[i] = pair[x % 2 * 2];
                p.u[i] = pair[1];
                p.v[i] = pair[3];
            }
        }
    return p;
}

// The inlay command's pictures: on YUV the text looks as it does on RGB, to the rounding of
// the colour conversions, and nothing outside the text changes.
TEST_F(SuperposerTest, DrawsOnYuvPicturesAsOnRgb)
{
    EXPECT_EQ(inlay.CheckInputType(MakeRawVideoType(Subtype::I420, W, H, 400000)), VFW_E_TYPE_NOT_ACCEPTED)
        << "YUV is taken only on request: the preview keeps RGB for its snapshots";
    // An outlined text on a background that changes in every direction, so that a mix-up of
    // planes, rows or chroma samples shows.
    inlay.SetBorderSize(1);
    inlay.SetBorderColor(qRgb(200, 0, 0));
    const auto background = [](int x, int y) {
        return std::array<int, 3>{60 + x * 120 / W, 115 + y * 25 / H, 160 - x * 40 / W};
    };
    // BT.601 limited range, as the DV decoder and encoder convert.
    const auto toRgb = [](const std::array<int, 3>& c) {
        const double y = 1.164383 * (c[0] - 16), u = c[1] - 128, v = c[2] - 128;
        const auto clip = [](double d) { return std::clamp(int(std::lround(d)), 0, 255); };
        return qRgb(clip(y + 1.596027 * v), clip(y - 0.391762 * u - 0.812968 * v), clip(y + 2.017232 * u));
    };
    const auto luma = [](QRgb c) { return 16 + 0.256788 * qRed(c) + 0.504129 * qGreen(c) + 0.097906 * qBlue(c); };
    const auto chromaU = [](QRgb c) { return 128 - 0.148223 * qRed(c) - 0.290993 * qGreen(c) + 0.439216 * qBlue(c); };
    const auto chromaV = [](QRgb c) { return 128 + 0.439216 * qRed(c) - 0.367788 * qGreen(c) - 0.071427 * qBlue(c); };

    // The text on RGB.
    RgbFrame rgbInput(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            rgbInput.set(x, y, toRgb(background(x, y)));
    ASSERT_EQ(inlay.StartStreaming(), S_OK);
    publish(t0);
    const RgbFrame rgbOutput = frameOf(run(rgbInput.bytes), W, H);
    const QRect box1 = inlay.LastLineBox(1), box2 = inlay.LastLineBox(2);
    ASSERT_FALSE(box1.isEmpty());

    for (const uint32_t subtype : {Subtype::I420, Subtype::Yuy2}) {
        SCOPED_TRACE(subtype == Subtype::I420 ? "I420" : "YUY2");
        const MediaType type = MakeRawVideoType(subtype, W, H, 400000);
        const RawPictureLayout layout = *RawLayout(type);
        SuperposerProbe yuvInlay{&detector};
        yuvInlay.SetYuvPictures(true);
        yuvInlay.SetInlayFont(TInlayFont{QStringLiteral("Arial"), -1});
        yuvInlay.SetAlignment(1);
        yuvInlay.SetBorderSize(1);
        yuvInlay.SetBorderColor(qRgb(200, 0, 0));
        test::BufferSource yuvSource{type, {}};
        ASSERT_EQ(yuvSource.Output()->Connect(*yuvInlay.Input()), S_OK);
        MediaType out;
        ASSERT_EQ(yuvInlay.GetMediaType(0, &out), S_OK);
        EXPECT_EQ(out.subtype, subtype);
        EXPECT_EQ(yuvInlay.CheckTransform(type, out), S_OK);
        EXPECT_EQ(yuvInlay.CheckTransform(type, test::RgbVideoType(W, H)), VFW_E_TYPE_NOT_ACCEPTED);
        ASSERT_EQ(yuvInlay.StartStreaming(), S_OK);
        EXPECT_EQ(yuvInlay.PictureSize(), QSize(W, H));

        QByteArray input(layout.imageSize, '\0');
        {
            uint8_t* planes[4];
            int linesize[4];
            layout.Planes(reinterpret_cast<uint8_t*>(input.data()), planes, linesize);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const auto c = background(x, y);
                    if (subtype == Subtype::I420) {
                        planes[0][y * linesize[0] + x] = uint8_t(c[0]);
                        planes[1][y / 2 * linesize[1] + x / 2] = uint8_t(c[1]);
                        planes[2][y / 2 * linesize[2] + x / 2] = uint8_t(c[2]);
                    } else {
                        uint8_t* pair = planes[0] + y * linesize[0] + x / 2 * 4;
                        pair[x % 2 * 2] = uint8_t(c[0]);
                        pair[1] = uint8_t(c[1]);
                        pair[3] = uint8_t(c[2]);
                    }
                }
        }
        test::SamplePool yuvPool{2, layout.imageSize + PictureSlack};
        SamplePtr in = yuvPool.take(input), outSample = yuvPool.take();
        outSample->CopyPropertiesFrom(*in);
        ASSERT_EQ(yuvInlay.Transform(*in, *outSample), S_OK);
        EXPECT_EQ(outSample->GetActualDataLength(), layout.imageSize);
        EXPECT_EQ(yuvInlay.LastLineBox(1), box1);
        EXPECT_EQ(yuvInlay.LastLineBox(2), box2);
        const QByteArray output(reinterpret_cast<const char*>(outSample->GetPointer()), layout.imageSize);
        const YuvPlanes before = readYuv(input, layout), after = readYuv(output, layout);

        // Chroma is shared by 2 x 2 pixels (I420) or 2 x 1 (YUY2): a sample near the text may
        // change although its own pixel does not.
        const int rows = subtype == Subtype::I420 ? 2 : 1;
        const QRegion near = QRegion(box1.adjusted(-3, -3, 3, 3)) + QRegion(box2.adjusted(-3, -3, 3, 3));
        int inked = 0, lumaOff = 0, chromaOff = 0, outside = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const std::size_t i = std::size_t(y) * W + std::size_t(x);
                const bool changed = after.y[i] != before.y[i] || after.u[i] != before.u[i] || after.v[i] != before.v[i];
                if (!near.contains(QPoint(x, y))) {
                    outside += changed;
                    continue;
                }
                inked += std::abs(after.y[i] - before.y[i]) > 50;
                lumaOff += std::abs(after.y[i] - luma(rgbOutput.at(x, y))) > 3;
                // The chroma of the pixels sharing this sample on the RGB picture.
                const int x0 = x & ~1, y0 = rows == 2 ? y & ~1 : y;
                double u = 0, v = 0;
                for (int dy = 0; dy < rows; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        u += chromaU(rgbOutput.at(x0 + dx, y0 + dy));
                        v += chromaV(rgbOutput.at(x0 + dx, y0 + dy));
                    }
                chromaOff += std::abs(after.u[i] - u / (2 * rows)) > 3 || std::abs(after.v[i] - v / (2 * rows)) > 3;
            }
        EXPECT_EQ(outside, 0);
        EXPECT_GT(inked, 300);
        EXPECT_EQ(lumaOff, 0);
        EXPECT_EQ(chromaOff, 0);
        yuvInlay.StopStreaming();
    }
}

// Notes the pool of every sample it collects.
class PoolRecorder : public test::CollectingRenderer {
public:
    std::vector<const MemAllocator*> pools;  // read once the graph has stopped

protected:
    HResult DoRenderSample(MediaSample& sample) override
    {
        pools.push_back(sample.Pool());
        return CollectingRenderer::DoRenderSample(sample);
    }
};

// A YUV picture that nobody else holds gets its text where it lies, with the same result as
// on a copy; a picture that someone else still holds is left as it was.
TEST_F(SuperposerTest, DrawsOnYuvPicturesInTheirOwnSampleOnlyWhenNobodyElseHoldsThem)
{
    const MediaType type = MakeRawVideoType(Subtype::I420, W, H, 400000);
    const RawPictureLayout layout = *RawLayout(type);
    QByteArray input(layout.imageSize, char(128));
    std::memset(input.data(), 90, std::size_t(W * H));
    publish(t0);
    const auto makeInlay = [&] {
        auto yuvInlay = std::make_shared<SuperposerProbe>(&detector);
        yuvInlay->SetYuvPictures(true);
        yuvInlay->SetInlayFont(TInlayFont{QStringLiteral("Arial"), -1});
        yuvInlay->SetAlignment(1);
        return yuvInlay;
    };
    // The copy of a picture with its text.
    QByteArray expected;
    {
        auto yuvInlay = makeInlay();
        test::BufferSource yuvSource{type, {}};
        ASSERT_EQ(yuvSource.Output()->Connect(*yuvInlay->Input()), S_OK);
        ASSERT_EQ(yuvInlay->StartStreaming(), S_OK);
        test::SamplePool yuvPool{2, layout.imageSize + PictureSlack};
        SamplePtr in = yuvPool.take(input), out = yuvPool.take();
        ASSERT_EQ(yuvInlay->Transform(*in, *out), S_OK);
        expected = QByteArray(reinterpret_cast<const char*>(out->GetPointer()), out->GetActualDataLength());
        yuvInlay->StopStreaming();
    }
    ASSERT_NE(expected, input);

    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "kept upstream" : "nobody else holds them");
        FilterGraph graph;
        test::BufferSourceOptions options;
        options.poolBuffers = 2;  // one kept, one on its way
        auto yuvSource = std::make_shared<test::BufferSource>(type, std::vector<QByteArray>(4, input), options);
        auto keeper = std::make_shared<test::KeepingInPlace>();
        auto yuvInlay = makeInlay();
        auto sink = std::make_shared<PoolRecorder>();
        for (const auto& f : std::vector<std::shared_ptr<BaseFilter>>{yuvSource, keeper, yuvInlay, sink})
            ASSERT_EQ(graph.AddFilter(f, {}), S_OK);
        if (kept) {
            ASSERT_EQ(graph.ConnectDirect(yuvSource->Output(), keeper->Input()), S_OK);
            ASSERT_EQ(graph.ConnectDirect(keeper->Output(), yuvInlay->Input()), S_OK);
        } else {
            ASSERT_EQ(graph.ConnectDirect(yuvSource->Output(), yuvInlay->Input()), S_OK);
        }
        ASSERT_EQ(graph.ConnectDirect(yuvInlay->Output(), sink->Input()), S_OK);
        ASSERT_EQ(graph.Run(), S_OK);
        ASSERT_TRUE(graph.waitForCompletion(60000));
        graph.Stop();
        ASSERT_EQ(graph.StreamError(), S_OK);

        const std::vector<QByteArray> frames = sink->Frames();
        ASSERT_EQ(frames.size(), 4u);
        for (const QByteArray& frame : frames)
            EXPECT_TRUE(frame == expected);
        const MemAllocator* sourcePool = yuvSource->Output()->Allocator().get();
        EXPECT_EQ(std::count(sink->pools.begin(), sink->pools.end(), sourcePool), kept ? 0 : 4);
        EXPECT_EQ(keeper->changedWhileKept, 0);
    }
}

TEST_F(SuperposerTest, MediaTypesAndBuffers)
{
    EXPECT_EQ(inlay.CheckInputType(test::RgbVideoType(W, H)), S_OK);
    EXPECT_EQ(inlay.CheckInputType(MakeDvVideoType(DvPal)), VFW_E_TYPE_NOT_ACCEPTED);
    MediaType noFormat = test::RgbVideoType(W, H);
    noFormat.formatType = FormatType::None;
    EXPECT_EQ(inlay.CheckInputType(noFormat), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(inlay.CheckTransform(test::RgbVideoType(W, H), MakeDvVideoType(DvPal)), VFW_E_TYPE_NOT_ACCEPTED);

    MediaType out;
    ASSERT_EQ(inlay.GetMediaType(0, &out), S_OK);
    EXPECT_EQ(out.subtype, Subtype::Rgb24);
    EXPECT_EQ(out.sampleSize, uint32_t(W * H * 3));
    EXPECT_EQ(out.format, test::RgbVideoType(W, H).format);
    EXPECT_EQ(inlay.CheckTransform(test::RgbVideoType(W, H), out), S_OK);
    EXPECT_EQ(inlay.GetMediaType(1, &out), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(inlay.GetMediaType(-1, &out), E_INVALIDARG);

    AllocatorProperties props{1, 100};
    EXPECT_EQ(inlay.DecideBufferSize(&props), S_OK);
    EXPECT_EQ(props.bufferSize, W * H * 3);
    inlay.Input()->Disconnect();
    EXPECT_EQ(inlay.DecideBufferSize(&props), E_UNEXPECTED);
    EXPECT_EQ(inlay.PictureSize(), QSize());
}

TEST_F(SuperposerTest, SampleTimesAndFailedFrames)
{
    ASSERT_EQ(inlay.StartStreaming(), S_OK);
    publish(t0);
    const RgbFrame input(W, H, grey);
    HResult hr = E_FAIL;
    SamplePtr out;
    run(input.bytes, &hr, &out);  // no media times: the sample counter gives them
    ASSERT_EQ(hr, S_OK);
    int64_t start = -1, stop = -1;
    ASSERT_EQ(out->GetMediaTime(&start, &stop), S_OK);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(stop, 1);

    // A sample shorter than a frame fails, but still counts and still releases a waiting
    // snapshot.
    inlay.SnapshotTaken = false;
    run(input.bytes.left(1000), &hr, &out);
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_TRUE(inlay.SnapshotTaken);
    run(input.bytes, &hr, &out);
    ASSERT_EQ(out->GetMediaTime(&start, &stop), S_OK);
    EXPECT_EQ(start, 2);

    // A filter that could not size itself fails every frame.
    SuperposerProbe unsized(&detector);
    MediaType bare;
    bare.majorType = MajorType::Video;
    bare.subtype = Subtype::Rgb24;
    bare.formatType = FormatType::VideoInfo;
    test::BufferSource bareSource(bare, {});
    ASSERT_EQ(bareSource.Output()->Connect(*unsized.Input()), S_OK);
    EXPECT_EQ(unsized.StartStreaming(), S_FALSE);
    SamplePtr in = pool.take(input.bytes);
    SamplePtr o = pool.take();
    EXPECT_EQ(unsized.Transform(*in, *o), E_FAIL);
    EXPECT_TRUE(unsized.SnapshotTaken);
}

// A frame whose two fields show a bar at two places.
RgbFrame combedFrame(int width, int height)
{
    RgbFrame frame(width, height, qRgb(20, 20, 20));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 40; ++x)
            frame.set((y % 2 ? 300 : 200) + x, y, qRgb(230, 230, 230));
    return frame;
}

RgbFrame deinterlaced(RgbFrame frame)
{
    std::vector<uint8_t> comb(std::size_t(frame.layout.width * frame.layout.height));
    std::vector<uint8_t> clean(comb.size());
    Deinterlace(test::PictureOf(frame), test::PictureOf(frame), comb, clean);
    return frame;
}

QByteArray bytesOf(const QImage& image)
{
    QByteArray bytes;
    for (int y = 0; y < image.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 3);
    return bytes;
}

// The picture top row first, without padding: what a top-down QImage holds.
QByteArray topDownBytes(const RgbFrame& frame)
{
    QByteArray bytes;
    for (int y = 0; y < frame.layout.height; ++y)
        bytes.append(reinterpret_cast<const char*>(frame.row(y)), frame.layout.width * 3);
    return bytes;
}

TEST_F(SuperposerTest, DeinterlacesAndKeepsTheSnapshot)
{
    inlay.SetDisplayOn(false);
    QImage target(W, H, QImage::Format_BGR888);
    EXPECT_FALSE(inlay.CopySnapshot(target));
    ASSERT_EQ(inlay.StartStreaming(), S_OK);
    EXPECT_EQ(inlay.PictureSize(), QSize(W, H));

    const RgbFrame combed = combedFrame(W, H);
    const RgbFrame repaired = deinterlaced(combed);
    ASSERT_NE(repaired.bytes, combed.bytes);

    // Not deinterlacing: the frame passes as it is; the first one is kept, deinterlaced,
    // for the snapshot, and later ones leave it until the next snapshot is asked for.
    EXPECT_EQ(run(combed.bytes), combed.bytes);
    EXPECT_TRUE(inlay.SnapshotTaken);
    ASSERT_TRUE(inlay.CopySnapshot(target));
    EXPECT_EQ(bytesOf(target), topDownBytes(repaired));
    const RgbFrame plain(W, H, grey);
    run(plain.bytes);
    ASSERT_TRUE(inlay.CopySnapshot(target));
    EXPECT_EQ(bytesOf(target), topDownBytes(repaired));
    // The last frame, deinterlaced on demand, stretched to half size.
    QImage half(W / 2, H / 2, QImage::Format_RGB32);
    ASSERT_TRUE(inlay.CopyDeinterlacedPicture(half));
    EXPECT_EQ(half.pixel(10, 10), grey | 0xFF000000);

    // Deinterlacing: the output is the deinterlaced frame, and so is the snapshot.
    inlay.SetDeinterlace(true);
    inlay.SnapshotTaken = false;
    EXPECT_EQ(run(combed.bytes), repaired.bytes);
    ASSERT_TRUE(inlay.CopySnapshot(target));
    EXPECT_EQ(bytesOf(target), topDownBytes(repaired));
}

// The inlay in a graph: source -> inlay -> recorder, the date from a detector upstream (fed
// beforehand here), while the owner changes settings from another thread.
TEST_F(SuperposerTest, DrawsInAGraphWhileTheOwnerChangesSettings)
{
    inlay.Input()->Disconnect();
    publish(t0);
    const int frames = 60;
    const RgbFrame input(W, H, grey);
    auto src = std::make_shared<test::BufferSource>(test::RgbVideoType(W, H), std::vector<QByteArray>(frames, input.bytes),
                                                   test::BufferSourceOptions{.mediaTimes = false});
    auto inlayFilter = std::make_shared<Tdv_Superposer>(&detector);
    auto recorder = std::make_shared<test::CollectingRenderer>();
    FilterGraph graph;
    ASSERT_EQ(graph.AddFilter(src, {}), S_OK);
    ASSERT_EQ(graph.AddFilter(inlayFilter, QStringLiteral("superposer")), S_OK);
    ASSERT_EQ(graph.AddFilter(recorder, {}), S_OK);
    ASSERT_EQ(graph.ConnectDirect(src->Output(), inlayFilter->Input()), S_OK);
    ASSERT_EQ(graph.ConnectDirect(inlayFilter->Output(), recorder->Input()), S_OK);
    ASSERT_EQ(graph.Run(), S_OK);
    for (int i = 0; !graph.IsComplete() && i < 2000; ++i) {
        TInlaySettings s = CurrentInlaySettings();
        s.InlayLine1Template = i % 2 ? QStringLiteral("%D1 %T") : QStringLiteral("Holiday %D1");
        SetInlaySettings(s);
        inlayFilter->SetHorizontalPosition(400 + i % 500);
        inlayFilter->SetInlayFont(TInlayFont{QStringLiteral("Arial"), i % 3 ? 14 : -1, i % 2 == 0});
        inlayFilter->SetBorderSize(i % 3);
        QImage thumbnail(160, 120, QImage::Format_RGB32);
        inlayFilter->CopySnapshot(thumbnail);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(graph.waitForCompletion(20000));
    graph.Stop();
    ASSERT_EQ(graph.StreamError(), S_OK);
    const auto out = recorder->Frames();
    ASSERT_EQ(out.size(), std::size_t(frames));
    for (const QByteArray& frame : out) {
        ASSERT_EQ(frame.size(), input.bytes.size());
        EXPECT_NE(frame, input.bytes);
    }
    EXPECT_EQ(recorder->MediaTimes().front(), 0);
    EXPECT_EQ(recorder->MediaTimes().back(), frames - 1);
}

class DetectorProbe : public Tdv_sceneDetect {
public:
    using Tdv_sceneDetect::StartStreaming;
};

TEST_F(SuperposerTest, DetectorTakesTheFrameTimeOfEitherDvType)
{
    const test::DvFrame pal = test::buildDvFrame({});
    test::DvFrameSpec ntscSpec;
    ntscSpec.system = &DvNtsc;
    const test::DvFrame ntsc = test::buildDvFrame(ntscSpec);
    struct Case {
        const char* name;
        MediaType type;
        int64_t frameTime;
    } cases[] = {
        {"DV video stream", MakeDvVideoType(DvPal), 400000},
        {"interleaved PAL", MakeDvInterleavedType(DvInfoFromFrame(pal.data(), pal.size()), 144000), 400000},
        {"interleaved NTSC", MakeDvInterleavedType(DvInfoFromFrame(ntsc.data(), ntsc.size()), 120000), 333667},
        {"interleaved, packs unknown", MakeDvInterleavedType(DvInfo{}, 0), 0},
    };
    for (const Case& c : cases) {
        DetectorProbe probe;
        probe.SetDisplaySeconds(4);
        test::BufferSource src(c.type, {});
        ASSERT_EQ(src.Output()->Connect(*probe.Input()), S_OK) << c.name;
        ASSERT_EQ(probe.StartStreaming(), S_OK) << c.name;
        EXPECT_EQ(probe.FrameTime(), c.frameTime) << c.name;
        EXPECT_EQ(probe.DisplayFrames(), c.frameTime ? int(Round(4e7 / double(c.frameTime))) : 125) << c.name;
    }
}

// The subtitles (the detector's display texts) and the inlay show the same text on the same
// frames, whatever the mode, given the same mode and duration.
TEST_F(SuperposerTest, InlayAndSubtitlesShowTheSameTextOnTheSameFrames)
{
    TInlaySettings s = CurrentInlaySettings();
    s.InlayLine2Template = QStringLiteral("%D2 %T");
    s.CurrentDisplayShift = 30.0 / SecondsPerDay;
    SetInlaySettings(s);

    // Two scenes, a stretch without a date, and a recording after midnight.
    test::DvStreamBuilder stream;
    stream.setTimecode(test::DvTimecode{0, 0, 0, 0});
    stream.recording(t0, 70).recording(test::addSeconds(t0, 60), 70).undated(4);
    stream.recording(DvDateTime{2005, 1, 12, 23, 59, 58}, 80);
    std::vector<test::DvFrame> dv = stream.build();

    const RgbFrame picture(W, H, grey);
    for (uint8_t mode = 0; mode <= 3; ++mode) {
        DetectorProbe subtitles;
        test::BufferSource dvSource(MakeDvInterleavedType(DvInfoFromFrame(dv[0].data(), dv[0].size()), 144000), {});
        ASSERT_EQ(dvSource.Output()->Connect(*subtitles.Input()), S_OK);
        for (Tdv_sceneDetect* d : {static_cast<Tdv_sceneDetect*>(&subtitles), &detector}) {
            d->SetDisplayMode(mode);
            d->SetDisplaySeconds(2);  // before any frame time is known
        }
        inlay.SetDisplayMode(mode);
        inlay.SetDisplaySeconds(2);
        ASSERT_EQ(subtitles.StartStreaming(), S_OK);
        ASSERT_EQ(inlay.StartStreaming(), S_OK);
        EXPECT_EQ(subtitles.DisplayFrames(), 50);
        EXPECT_EQ(inlay.DisplayFrames(), 50);

        int shown = 0;
        for (std::size_t i = 0; i < dv.size(); ++i) {
            subtitles.ProcessFrame(dv[i]);
            detector.ProcessFrame(dv[i]);  // the inlay's source
            run(picture.bytes);
            ASSERT_EQ(inlay.Line1(), subtitles.Line1()) << "mode " << int(mode) << " frame " << i;
            ASSERT_EQ(inlay.Line2(), subtitles.Line2()) << "mode " << int(mode) << " frame " << i;
            shown += !inlay.Line2().isEmpty();
        }
        // Enough shown and hidden frames for the comparison to mean something.
        EXPECT_GT(shown, 40) << int(mode);
        if (mode != 0) {
            EXPECT_LT(shown, int(dv.size()) - 40) << int(mode);
        }
        subtitles.Input()->Disconnect();
    }
}

// What the inlay shows of each picture as it leaves: its record and its two lines.
class ShownPictures : public test::CollectingRenderer {
public:
    explicit ShownPictures(const Tdv_Superposer& inlay) : inlay_(inlay) {}

    struct Shown {
        int64_t mediaStart;
        TDVFrameInfo info;
        QString line1, line2;
    };
    std::vector<Shown> shown;  // read once the graph has stopped

protected:
    HResult DoRenderSample(MediaSample& sample) override
    {
        int64_t start = -1;
        sample.GetMediaTime(&start, nullptr);
        shown.push_back({start, inlay_.SnapshotFrameInfo(), inlay_.Line1(), inlay_.Line2()});
        return CollectingRenderer::DoRenderSample(sample);
    }

private:
    const Tdv_Superposer& inlay_;
};

// The DV decoder decodes whole frames in parallel and holds pictures back, so the detector is
// some frames ahead when a picture reaches the inlay: each picture must still show its own
// frame's datecode and timecode, beyond the detector's ring of kept records too.
TEST_F(SuperposerTest, EachPictureShowsItsOwnFrameBehindAFrameThreadedDecoder)
{
    TInlaySettings s = CurrentInlaySettings();
    s.InlayLine1Template = QStringLiteral("%D1");
    s.InlayLine2Template = QStringLiteral("%T");
    s.InlayDateFormat1 = QStringLiteral("yyyy-mm-dd hh:nn:ss");
    SetInlaySettings(s);

    // Every frame a recording of its own, ten seconds after the previous one.
    constexpr int Frames = Tdv_sceneDetect::KeptFrames + 8;
    test::DvStreamBuilder stream;
    stream.setTimecode(test::DvTimecode{1, 2, 3, 0});
    for (int i = 0; i < Frames; ++i)
        stream.recording(test::addSeconds(t0, 10 * i), 1);
    std::vector<QByteArray> dv;
    for (const test::DvFrame& f : stream.build())
        dv.push_back(test::toByteArray(f));

    FilterGraph graph;
    auto dvSource = std::make_shared<test::BufferSource>(MakeDvVideoType(DvPal), dv);
    auto dvDetector = std::make_shared<Tdv_sceneDetect>();
    auto decoder = std::make_shared<DvVideoDecoder>();
    ASSERT_TRUE(decoder->FrameThreads());
    auto inlayFilter = std::make_shared<Tdv_Superposer>(dvDetector.get());
    inlayFilter->SetInlayFont(TInlayFont{QStringLiteral("Arial"), -1});
    auto sink = std::make_shared<ShownPictures>(*inlayFilter);
    for (const auto& f : std::vector<std::shared_ptr<BaseFilter>>{dvSource, dvDetector, decoder, inlayFilter, sink})
        ASSERT_EQ(graph.AddFilter(f, {}), S_OK);
    ASSERT_EQ(graph.ConnectDirect(dvSource->Output(), dvDetector->Input()), S_OK);
    ASSERT_EQ(graph.ConnectDirect(dvDetector->Output(), decoder->Input()), S_OK);
    ASSERT_EQ(graph.ConnectDirect(decoder->Output(), inlayFilter->Input()), S_OK);
    ASSERT_EQ(graph.ConnectDirect(inlayFilter->Output(), sink->Input()), S_OK);
    ASSERT_EQ(graph.Run(), S_OK);
    ASSERT_TRUE(graph.waitForCompletion(60000));
    graph.Stop();
    ASSERT_EQ(graph.StreamError(), S_OK);

    ASSERT_EQ(sink->shown.size(), std::size_t(Frames));
    for (int i = 0; i < Frames; ++i) {
        SCOPED_TRACE(i);
        const ShownPictures::Shown& picture = sink->shown[std::size_t(i)];
        const test::DvFrameSpec& spec = stream.specs()[std::size_t(i)];
        ASSERT_EQ(picture.mediaStart, i);
        EXPECT_EQ(picture.info.FrameNumber, uint32_t(i));
        const DvDateTime d = *spec.recDate;
        EXPECT_EQ(picture.line1, QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour,
                                                   d.minute, d.second));
        const test::DvTimecode tc = *spec.timecode;
        EXPECT_EQ(picture.line2, QString::asprintf("%d:%02d:%02d:%02d", tc.hours, tc.minutes, tc.seconds, tc.frames));
        EXPECT_EQ(picture.info.Timecode,
                  (TDVTimecode{uint8_t(tc.hours), uint8_t(tc.minutes), uint8_t(tc.seconds), uint8_t(tc.frames)}));
    }
}

// The detector keeps the records of its last frames by their samples' media start.
TEST_F(SuperposerTest, DetectorKeepsTheLastFramesByMediaStart)
{
    test::DvStreamBuilder stream;
    stream.setTimecode(test::DvTimecode{0, 0, 0, 0});
    stream.recording(t0, Tdv_sceneDetect::KeptFrames + 4);
    const std::vector<test::DvFrame> dv = stream.build();
    Tdv_sceneDetect d;
    TDVFrameInfo info;
    for (std::size_t i = 0; i < dv.size(); ++i)
        d.ProcessFrame(dv[i], 100 + int64_t(i));
    d.ProcessFrame(dv[0]);  // no media time: not kept
    const int64_t last = 100 + int64_t(dv.size()) - 1;
    ASSERT_TRUE(d.FrameInfoAt(last, &info));
    EXPECT_EQ(info.FrameNumber, uint32_t(dv.size() - 1));
    ASSERT_TRUE(d.FrameInfoAt(last - Tdv_sceneDetect::KeptFrames + 1, &info));
    EXPECT_EQ(info.Timecode.Frames, uint8_t(dv.size() - Tdv_sceneDetect::KeptFrames));
    EXPECT_FALSE(d.FrameInfoAt(last - Tdv_sceneDetect::KeptFrames, &info));  // overwritten
    EXPECT_FALSE(d.FrameInfoAt(last + 1, &info));
    EXPECT_FALSE(d.FrameInfoAt(-1, &info));
    EXPECT_FALSE(d.FrameInfoAt(99, &info));
}

}  // namespace
}  // namespace ts
