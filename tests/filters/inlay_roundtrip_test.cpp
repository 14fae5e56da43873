// The inlay as the inlay command runs it: DV frames are decoded, the datecode is drawn on
// them, they are encoded to DV again, and a decoder then finds the text where the placement
// puts it and the rest of the picture as it was, within what a second DV generation costs.

#include "filters/dv_scenedetect.h"
#include "filters/dv_superposer.h"
#include "platform/dvvideodecoder.h"
#include "platform/dvvideoencoder.h"
#include "platform/filtergraph.h"
#include "platform/formatblocks.h"
#include "rgbframes.h"

#include "support/dvframebuilder.h"
#include "support/printers.h"

#include <QRegion>

#include <gtest/gtest.h>

#include <cmath>

namespace ts {
namespace {

constexpr int W = 720, H = 576;

void RunToEnd(FilterGraph& graph)
{
    ASSERT_EQ(graph.Run(), S_OK);
    ASSERT_TRUE(graph.waitForCompletion(60000));
    QString message;
    EXPECT_EQ(graph.StreamError(&message), S_OK) << message.toStdString();
    graph.Stop();
}

// DV frames -> DV decoder -> RGB pictures.
std::vector<test::RgbFrame> Decode(const std::vector<QByteArray>& frames)
{
    FilterGraph graph;
    auto source = std::make_shared<test::BufferSource>(MakeDvVideoType(DvPal), frames);
    auto decoder = std::make_shared<DvVideoDecoder>();
    auto sink = std::make_shared<test::CollectingRenderer>();
    EXPECT_EQ(graph.AddFilter(source, {}), S_OK);
    EXPECT_EQ(graph.AddFilter(decoder, {}), S_OK);
    EXPECT_EQ(graph.AddFilter(sink, {}), S_OK);
    EXPECT_EQ(graph.ConnectDirect(source->Output(), decoder->Input()), S_OK);
    MediaType rgb;  // bottom-up RGB24, whatever else the decoder's type says
    rgb.majorType = MajorType::Video;
    rgb.subtype = Subtype::Rgb24;
    EXPECT_EQ(graph.ConnectDirect(decoder->Output(), sink->Input(), &rgb), S_OK);
    RunToEnd(graph);
    std::vector<test::RgbFrame> pictures;
    for (const QByteArray& bytes : sink->Frames()) {
        test::RgbFrame picture(W, H);
        EXPECT_EQ(bytes.size(), picture.bytes.size());
        picture.bytes = bytes;
        pictures.push_back(picture);
    }
    return pictures;
}

double Luma(QRgb c)
{
    return 0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c);
}

// Peak signal-to-noise ratio of the two pictures over the pixels `where` allows, in dB.
double Psnr(const test::RgbFrame& a, const test::RgbFrame& b, const std::function<bool(int, int)>& where)
{
    double sum = 0;
    int64_t count = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (!where(x, y))
                continue;
            const QRgb p = a.at(x, y), q = b.at(x, y);
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                sum += double(d) * d;
            count += 3;
        }
    const double mse = count ? sum / double(count) : 0;
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// `frames` PAL frames of colour bars recorded 2005-01-12 14:03:07.
std::vector<QByteArray> BarsRecording(int frames)
{
    test::DvStreamBuilder stream(DvPal);
    stream.format().picture = test::DvPicture::Bars;
    stream.recording({2005, 1, 12, 14, 3, 7}, frames);
    std::vector<QByteArray> dv;
    for (const test::DvFrame& f : stream.build())
        dv.push_back(test::toByteArray(f));
    return dv;
}

class InlayRoundTrip : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::EnsureGuiApplication();
        saved_ = CurrentInlaySettings();
        TInlaySettings s;
        s.InlayDateFormat1 = QStringLiteral("yyyy-mm-dd");
        s.InlayDateFormat2 = QStringLiteral("hh:nn:ss");
        SetInlaySettings(s);
    }
    void TearDown() override { SetInlaySettings(saved_); }

    // DV frames -> scene detector -> DV decoder -> inlay -> DV encoder: the new DV frames.
    std::vector<QByteArray> Inlay(const std::vector<QByteArray>& frames, bool displayOn)
    {
        FilterGraph graph;
        auto source = std::make_shared<test::BufferSource>(MakeDvVideoType(DvPal), frames);
        auto detector = std::make_shared<Tdv_sceneDetect>();
        auto decoder = std::make_shared<DvVideoDecoder>();
        inlay = std::make_shared<Tdv_Superposer>(detector.get());
        auto encoder = std::make_shared<DvVideoEncoder>();
        auto sink = std::make_shared<test::CollectingRenderer>();
        // As the inlay command sets it up: position, alignment, the inlay font, display on.
        inlay->SetHorizontalPosition(900);
        inlay->SetVerticalPosition(900);
        inlay->SetAlignment(1);
        inlay->SetInlayFont(TInlayFont{});
        inlay->SetDisplayOn(displayOn);
        EXPECT_EQ(encoder->SetSystem(DvPal), S_OK);
        for (const auto& f : std::vector<std::shared_ptr<BaseFilter>>{source, detector, decoder, inlay, encoder, sink})
            EXPECT_EQ(graph.AddFilter(f, {}), S_OK);
        EXPECT_EQ(graph.ConnectDirect(source->Output(), detector->Input()), S_OK);
        EXPECT_EQ(graph.ConnectDirect(detector->Output(), decoder->Input()), S_OK);
        EXPECT_EQ(graph.ConnectDirect(decoder->Output(), inlay->Input()), S_OK);
        EXPECT_EQ(graph.ConnectDirect(inlay->Output(), encoder->Input()), S_OK);
        EXPECT_EQ(graph.ConnectDirect(encoder->Output(), sink->Input()), S_OK);
        RunToEnd(graph);
        return sink->Frames();
    }

    TInlaySettings saved_;
    std::shared_ptr<Tdv_Superposer> inlay;
};

TEST_F(InlayRoundTrip, TheDatecodeSurvivesTheDvEncoderAtItsPlace)
{
    const std::vector<QByteArray> dv = BarsRecording(5);

    const std::vector<QByteArray> withText = Inlay(dv, true);
    ASSERT_EQ(inlay->Line1(), "2005-01-12");
    ASSERT_EQ(inlay->Line2(), "14:03:07");
    const QRect box1 = inlay->LastLineBox(1), box2 = inlay->LastLineBox(2);
    const std::vector<QByteArray> withoutText = Inlay(dv, false);
    ASSERT_EQ(withText.size(), dv.size());
    ASSERT_EQ(withoutText.size(), dv.size());
    for (const QByteArray& frame : withText)
        EXPECT_EQ(frame.size(), int(DvPal.frameSize));

    // The computed place: 720 x 576 at 900/900 is (648, 518), the bottom of line 2; the
    // default inlay font (Arial 16) is 21 pixels high; alignment 1 centres both lines there.
    const int h = InlayFontPixelHeight(TInlayFont{});
    ASSERT_EQ(h, 21);
    EXPECT_EQ(box1, QRect(648 - box1.width() / 2, 518 - 2 * h, box1.width(), h));
    EXPECT_EQ(box2, QRect(648 - box2.width() / 2, 518 - h, box2.width(), h));
    EXPECT_GT(box2.width(), 50);

    const std::vector<test::RgbFrame> original = Decode(dv);
    const std::vector<test::RgbFrame> text = Decode(withText);
    const std::vector<test::RgbFrame> plain = Decode(withoutText);
    ASSERT_EQ(text.size(), dv.size());
    ASSERT_EQ(plain.size(), dv.size());

    // DV codes 8 x 8 blocks: what the text changes stays in the blocks it touches.
    const auto blockAligned = [](const QRect& r) {
        const int left = r.left() / 8 * 8 - 8, top = r.top() / 8 * 8 - 8;
        return QRect(left, top, (r.right() / 8 * 8 + 16) - left, (r.bottom() / 8 * 8 + 16) - top);
    };
    const QRegion textArea = QRegion(blockAligned(box1)) + QRegion(blockAligned(box2));
    const auto outside = [&](int x, int y) { return !textArea.contains(QPoint(x, y)); };
    for (std::size_t i = 0; i < dv.size(); ++i) {
        SCOPED_TRACE(i);
        // White text: much brighter than the same picture without it, in each line's cell.
        for (const QRect& box : {box1, box2}) {
            int ink = 0;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x)
                    ink += Luma(text[i].at(x, y)) - Luma(plain[i].at(x, y)) > 50;
            EXPECT_GT(ink, box.width() * box.height() / 10) << "box at " << box.left() << "," << box.top();
        }
        // Nowhere else does the picture brighten like that.
        int strayInk = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                strayInk += outside(x, y) && Luma(text[i].at(x, y)) - Luma(plain[i].at(x, y)) > 50;
        EXPECT_EQ(strayInk, 0);
        // Elsewhere the picture is the one without text, but for the encoder's choices over
        // segments that also hold text blocks; and both are close to the source picture.
        EXPECT_GT(Psnr(text[i], plain[i], outside), 50.0);
        EXPECT_GT(Psnr(text[i], original[i], outside), 35.0);
        EXPECT_GT(Psnr(plain[i], original[i], [](int, int) { return true; }), 35.0);
    }
}

// The inlay command decodes to 4:2:0 and draws on the decoder's own pictures, which go to the
// encoder without ever being written into a sample: the DV frames must be those of the same
// text drawn on the decoded pictures' bytes. An empty sample in the middle makes the decoder
// give its last picture again: as decoded, not with the text drawn on it before.
TEST_F(InlayRoundTrip, DrawsOnTheDecodersPicturesAsOnTheirBytes)
{
    std::vector<QByteArray> dv = BarsRecording(4);
    dv.insert(dv.begin() + 2, QByteArray());
    Tdv_sceneDetect detector;  // every frame has the same datecode
    detector.ProcessFrame(std::span(reinterpret_cast<const uint8_t*>(dv[0].constData()), std::size_t(dv[0].size())));
    const MediaType i420 = MakeRawVideoType(Subtype::I420, W, H, DvPal.avgTimePerFrame);

    // source -> [decoder ->] inlay on YUV -> encoder: the new DV frames.
    const auto inlaid = [&](const MediaType& type, const std::vector<QByteArray>& input, bool decode) {
        FilterGraph graph;
        auto source = std::make_shared<test::BufferSource>(type, input);
        auto decoder = std::make_shared<DvVideoDecoder>();
        auto yuvInlay = std::make_shared<Tdv_Superposer>(&detector);
        yuvInlay->SetYuvPictures(true);
        yuvInlay->SetAlignment(1);
        yuvInlay->SetInlayFont(TInlayFont{});
        auto encoder = std::make_shared<DvVideoEncoder>();
        EXPECT_EQ(encoder->SetSystem(DvPal), S_OK);
        auto sink = std::make_shared<test::CollectingRenderer>();
        for (const auto& f : std::vector<std::shared_ptr<BaseFilter>>{source, decoder, yuvInlay, encoder, sink})
            EXPECT_EQ(graph.AddFilter(f, {}), S_OK);
        OutputPin* pictures = source->Output();
        if (decode) {
            EXPECT_EQ(graph.ConnectDirect(pictures, decoder->Input()), S_OK);
            pictures = decoder->Output();
        }
        EXPECT_EQ(graph.ConnectDirect(pictures, yuvInlay->Input(), &i420), S_OK);
        EXPECT_EQ(graph.ConnectDirect(yuvInlay->Output(), encoder->Input()), S_OK);
        EXPECT_EQ(graph.ConnectDirect(encoder->Output(), sink->Input()), S_OK);
        RunToEnd(graph);
        EXPECT_EQ(yuvInlay->Line1(), "2005-01-12");
        EXPECT_FALSE(yuvInlay->LastLineBox(1).isEmpty());
        return sink->Frames();
    };

    // The decoded pictures as bytes.
    FilterGraph graph;
    auto source = std::make_shared<test::BufferSource>(MakeDvVideoType(DvPal), dv);
    auto decoder = std::make_shared<DvVideoDecoder>();
    auto sink = std::make_shared<test::CollectingRenderer>();
    for (const auto& f : std::vector<std::shared_ptr<BaseFilter>>{source, decoder, sink})
        ASSERT_EQ(graph.AddFilter(f, {}), S_OK);
    ASSERT_EQ(graph.ConnectDirect(source->Output(), decoder->Input()), S_OK);
    ASSERT_EQ(graph.ConnectDirect(decoder->Output(), sink->Input(), &i420), S_OK);
    RunToEnd(graph);
    const std::vector<QByteArray> pictures = sink->Frames();
    ASSERT_EQ(pictures.size(), dv.size());

    const std::vector<QByteArray> direct = inlaid(MakeDvVideoType(DvPal), dv, true);
    const std::vector<QByteArray> throughBytes = inlaid(i420, pictures, false);
    ASSERT_EQ(direct.size(), dv.size());
    ASSERT_EQ(throughBytes.size(), dv.size());
    for (std::size_t i = 0; i < dv.size(); ++i)
        EXPECT_TRUE(direct[i] == throughBytes[i]) << "frame " << i;
}

}  // namespace
}  // namespace ts
