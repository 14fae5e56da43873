/*
 * Checks that the video scaler converts a planar picture to another height and chroma sampling in
 * one pass, keeping each picture's start time and the frame duration in the connected type.
 * TwoColours fills every plane of a layout with one colour on the left and another on the right.
 * Each case wires a buffer source, the scaler and a collecting renderer, runs two copies of that
 * picture to the end, and reads the second output picture back through the output layout's planes.
 * The last checks show SetOutput returning E_INVALIDARG for two layouts at given sizes.
 */
#include "codecfixtures.h"

#include "platform/formatblocks.h"
#include "platform/rawvideo.h"
#include "platform/videoscaler.h"

#include "support/printers.h"

#include <gtest/gtest.h>

namespace ts {
namespace {

struct Colour {
    uint8_t y, u, v;
};
constexpr Colour Left{100, 80, 200};
constexpr Colour Right{200, 150, 60};

// A planar picture whose left half is one colour and right half another.
QByteArray TwoColours(const RawPictureLayout& layout)
{
    // The buffer is imageSize plus PictureSlack zero bytes; the check below appends the same slack
    // to the output before splitting it into planes, so both pictures go through Planes in buffers
    // of the same shape.
    QByteArray bytes(layout.imageSize + PictureSlack, '\0');
    uint8_t* data[4];
    int linesize[4];
    layout.Planes(reinterpret_cast<uint8_t*>(bytes.data()), data, linesize);
    for (int p = 0; p < 3; ++p) {
        // Luma is filled across the picture width, but chroma across the whole linesize, so any
        // padding past the chroma width is coloured too and the halves split at linesize / 2.
        const int width = p == 0 ? layout.width : linesize[p];
        for (int row = 0; row < layout.PlaneRows(p); ++row)
            for (int x = 0; x < width; ++x) {
                const Colour& c = x < width / 2 ? Left : Right;
                data[p][row * linesize[p] + x] = p == 0 ? c.y : p == 1 ? c.u : c.v;
            }
    }
    return bytes;
}

// A change of standard in one pass: size and chroma sampling, each picture with its times,
// the colours where they were.
TEST(VideoScaler, ChangesSizeAndChromaSamplingInOnePass)
{
    struct Case {
        uint32_t from;
        int fromHeight;
        uint32_t to;
        int toHeight;
    } cases[] = {
        {Subtype::I420, 576, Subtype::Y41b, 480},
        {Subtype::Y41b, 480, Subtype::I420, 576},
        {Subtype::I420, 576, Subtype::I420, 576},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toHeight);
        const auto in = RawLayout(c.from, 720, c.fromHeight);
        const QByteArray picture = TwoColours(*in);
        FilterGraph graph;
        // Two copies of one picture with a frame duration of 400000, so the second picture should
        // start at 400000.
        auto source = std::make_shared<test::BufferSource>(MakeRawVideoType(c.from, 720, c.fromHeight, 400000),
                                                          std::vector<QByteArray>{picture, picture}, 400000,
                                                          in->imageSize);
        auto scaler = std::make_shared<VideoScaler>();
        auto sink = std::make_shared<test::CollectingRenderer>();
        // The output format is set before the scaler is connected, and the sink's connected type
        // is then checked for that subtype and the unchanged frame duration.
        ASSERT_EQ(scaler->SetOutput(c.to, 720, c.toHeight), S_OK);
        graph.AddFilter(source, {});
        graph.AddFilter(scaler, {});
        graph.AddFilter(sink, {});
        ASSERT_EQ(graph.ConnectDirect(source->Output(), scaler->Input()), S_OK);
        ASSERT_EQ(graph.ConnectDirect(scaler->Output(), sink->Input()), S_OK);
        const MediaType type = sink->Input()->CurrentMediaType();
        EXPECT_EQ(type.subtype, c.to);
        EXPECT_EQ(AvgTimePerFrame(type), 400000);
        test::RunToEnd(graph);
        const auto samples = sink->Samples();
        // Only the second picture is examined, which also shows that timing carries on past the
        // first.
        ASSERT_EQ(samples.size(), 2u);
        const auto out = RawLayout(c.to, 720, c.toHeight);
        ASSERT_EQ(samples[1].data.size(), out->imageSize);
        EXPECT_EQ(samples[1].timing.start, 400000);
        QByteArray bytes = samples[1].data;
        // The sample holds exactly imageSize bytes; the appended slack gives Planes the same
        // buffer shape the input had.
        bytes.append(QByteArray(PictureSlack, '\0'));
        uint8_t* data[4];
        int linesize[4];
        out->Planes(reinterpret_cast<uint8_t*>(bytes.data()), data, linesize);
        // Away from the edge between the halves every sample keeps its colour.
        for (int p = 0; p < 3; ++p) {
            const int width = p == 0 ? 720 : linesize[p];
            // Every seventh row at four columns: two near the row's ends and two at a quarter and
            // three quarters, all away from the middle where scaling blends the halves. For
            // 720-wide luma that is x = 2, 180, 540 and 717, with a tolerance of 1 for rounding.
            for (int row = 0; row < out->PlaneRows(p); row += 7)
                for (int x : {2, width / 4, 3 * width / 4, width - 3}) {
                    const Colour& c = x < width / 2 ? Left : Right;
                    const int expected = p == 0 ? c.y : p == 1 ? c.u : c.v;
                    ASSERT_NEAR(data[p][row * linesize[p] + x], expected, 1) << p << " " << row << " " << x;
                }
        }
    }
    // Layouts the size cannot hold are refused.
    VideoScaler scaler;
    EXPECT_EQ(scaler.SetOutput(Subtype::Y41b, 718, 480), E_INVALIDARG);
    EXPECT_EQ(scaler.SetOutput(Subtype::Dvsd, 720, 480), E_INVALIDARG);
}

}  // namespace
}  // namespace ts
