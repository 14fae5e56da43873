/*
 * Checks the audio renderer, the video renderer and the infinite pin tee in small graphs joined
 * with ConnectDirect, so no catalog converter takes part. The audio renderer cases cover which PCM
 * types it takes, how it consumes sound with no device, and how the graph's volume reaches each
 * audio renderer. The video renderer cases cover frame layout from a media type and which samples
 * become stored frames. The tee cases show every output receiving every sample and a new free
 * output following each connection.
 */
#include "buildfakes.h"

#include "platform/audiorenderer.h"
#include "platform/filtergraph.h"
#include "platform/infinitepintee.h"
#include "support/testvideorenderer.h"

#include "support/printers.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ts {
namespace {

using test::FakeSource;
using test::RecordingRenderer;

// 40 ms of 48 kHz 16-bit stereo.
constexpr int AudioChunk = 1920 * 4;

MediaType Pcm(uint32_t rate, uint16_t channels, uint16_t bits)
{
    return MakeAudioType(MakePcmFormat(rate, channels, bits));
}

TEST(AudioRenderer, TakesSixteenBitPcmOnly)
{
    struct Case {
        MediaType type;
        bool accepted;
    };
    WaveFormatEx fl = MakePcmFormat(48000, 2, 32);
    fl.formatTag = 3;  // IEEE float
    // Rate and channel count do not matter, 16 bits does; the float format keeps its 32 bits and
    // is refused by its tag.
    const Case cases[] = {
        {Pcm(48000, 2, 16), true},
        {Pcm(32000, 4, 16), true},
        {Pcm(44100, 1, 16), true},
        {Pcm(48000, 2, 8), false},
        {Pcm(48000, 2, 24), false},
        {MakeAudioType(fl), false},
        {test::FakeVideoType(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type.describe().toStdString());
        FilterGraph graph;
        auto r = std::make_shared<AudioRenderer>();
        auto s = std::make_shared<FakeSource>(1, c.type, 1, AudioChunk);
        ASSERT_EQ(graph.AddFilter(s, QStringLiteral("s")), S_OK);
        ASSERT_EQ(graph.AddFilter(r, QStringLiteral("r")), S_OK);
        // A fresh graph per case; Succeeded ignores which failure code a refusal gives.
        EXPECT_EQ(Succeeded(graph.ConnectDirect(s->Output(), r->Input())), c.accepted);
    }
}

// With no sound device (as on build machines) the renderer consumes the sound silently:
// at the clock's pace when there is one, and the stream ends as usual.
TEST(AudioRenderer, WithoutADeviceConsumesTheSoundAndEndsTheStream)
{
    for (bool clocked : {false, true}) {
        SCOPED_TRACE(clocked ? "with clock" : "without clock");
        FilterGraph graph;
        auto source = std::make_shared<FakeSource>(10, test::FakeAudioType(), 4, AudioChunk);
        auto renderer = std::make_shared<AudioRenderer>();
        // GTEST_SKIP here ends the whole test, both loop passes.
        if (renderer->HasDevice())
            GTEST_SKIP() << "this machine has a sound output";
        ASSERT_EQ(graph.AddFilter(source, QStringLiteral("source")), S_OK);
        ASSERT_EQ(graph.AddFilter(renderer, QStringLiteral("audio")), S_OK);
        ASSERT_EQ(graph.ConnectDirect(source->Output(), renderer->Input()), S_OK);
        // Only the clocked pass has a sync source, which paces the chunks.
        if (clocked)
            graph.SetDefaultSyncSource();
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(graph.Run(), S_OK);
        ASSERT_TRUE(graph.waitForCompletion(5000));
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_FALSE(renderer->IsPlayingToDevice());
        EXPECT_EQ(renderer->BytesRendered(), 10 * AudioChunk);
        EXPECT_EQ(graph.StreamError(), S_OK);
        if (clocked) {
            // Ten 40 ms chunks take 400 ms against the clock; the bounds leave slack for timers
            // and load, while the unclocked pass finishes well under that.
            EXPECT_GE(elapsed, 380);
            EXPECT_LT(elapsed, 1500);
        } else {
            EXPECT_LT(elapsed, 250);
        }
        ASSERT_EQ(graph.Stop(), S_OK);
    }
}

TEST(AudioRenderer, GraphVolumeIsLinearAndReachesEveryAudioRenderer)
{
    FilterGraph graph;
    auto first = std::make_shared<AudioRenderer>();
    ASSERT_EQ(graph.AddFilter(first, QStringLiteral("first")), S_OK);
    // Volume runs 0 to 10000 and maps linearly to a gain of 0 to 1; the default is full volume.
    EXPECT_EQ(graph.Volume(), 10000);
    EXPECT_DOUBLE_EQ(first->Volume(), 1.0);

    // -7 and 20000 fall outside the range and are clamped to 0.0 and 1.0, so Volume reads back 0
    // and 10000.
    const std::pair<int, double> cases[] = {{5000, 0.5}, {0, 0.0}, {2500, 0.25}, {-7, 0.0}, {20000, 1.0}};
    for (const auto& [volume, linear] : cases) {
        EXPECT_EQ(graph.SetVolume(volume), S_OK);
        EXPECT_DOUBLE_EQ(first->Volume(), linear) << volume;
        EXPECT_EQ(graph.Volume(), int(linear * 10000)) << volume;
    }
    // A renderer added later (as Render does) gets the graph's volume.
    ASSERT_EQ(graph.SetVolume(3000), S_OK);
    auto later = std::make_shared<AudioRenderer>();
    ASSERT_EQ(graph.AddFilter(later, QStringLiteral("later")), S_OK);
    // The renderer added after SetVolume takes the current setting, 3000 of 10000.
    EXPECT_DOUBLE_EQ(later->Volume(), 0.3);
}

TEST(VideoRenderer, TakesRgbBitmapsAndKnowsTheirLayout)
{
    auto rgb = [](uint32_t subtype, int width, int height, int bits) {
        VideoInfoHeader vih;
        vih.bmi.width = width;
        vih.bmi.height = height;
        vih.bmi.bitCount = uint16_t(bits);
        return MakeVideoType(subtype, vih);
    };
    struct Case {
        MediaType type;
        bool accepted;
        int stride;
        bool bottomUp;
    };
    // Stride is width times bytes per pixel rounded up to 4: 720 * 3 = 2160, 3 * 3 = 9 becomes 12,
    // 720 * 4 = 2880. A positive height means bottom-up rows, a negative one top-down, and height
    // is reported positive either way. Refused: RGB32 with 24 bits, zero width, a width of 100000,
    // and types that are not RGB bitmaps.
    const Case cases[] = {
        {rgb(Subtype::Rgb24, 720, 576, 24), true, 2160, true},
        {rgb(Subtype::Rgb24, 3, 2, 24), true, 12, true},  // rows padded to 4 bytes
        {rgb(Subtype::Rgb32, 720, -480, 32), true, 2880, false},
        {rgb(Subtype::Rgb32, 720, 576, 24), false, 0, false},
        {rgb(Subtype::Rgb24, 0, 576, 24), false, 0, false},
        {rgb(Subtype::Rgb24, 100000, 576, 24), false, 0, false},
        {test::FakeVideoType(), false, 0, false},
        {test::FakeAudioType(), false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type.describe().toStdString());
        VideoFrameFormat format;
        ASSERT_EQ(VideoRenderer::LayoutOf(c.type, &format), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(format.stride, c.stride);
            EXPECT_EQ(format.bottomUp, c.bottomUp);
            EXPECT_GT(format.height, 0);
        }
    }

    // Rows are counted from the top whatever their order in memory.
    const uint8_t pixels[2 * 12] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    VideoFrame frame;
    frame.data = pixels;
    VideoRenderer::LayoutOf(cases[1].type, &frame.format);
    // The type is bottom-up, so top row 0 is the second row in memory.
    EXPECT_EQ(*frame.Row(0), 2);
    EXPECT_EQ(*frame.Row(1), 1);
}

TEST(VideoRenderer, KeepsEveryFrameItIsGivenAndSkipsShortOnes)
{
    // One graph is reused; ClearGraph at the end of each pass empties it for the next.
    FilterGraph graph;
    // 16 x 16 RGB24 needs 768 bytes: samples of 1000 are shown, samples of 500 are not.
    for (int size : {1000, 500}) {
        auto source = std::make_shared<FakeSource>(4, test::VideoOf(Subtype::Rgb24), 2, size);
        auto window = std::make_shared<TestVideoRenderer>();
        ASSERT_EQ(graph.AddFilter(source, QStringLiteral("source")), S_OK);
        ASSERT_EQ(graph.AddFilter(window, QStringLiteral("window")), S_OK);
        ASSERT_EQ(graph.ConnectDirect(source->Output(), window->Input()), S_OK);
        EXPECT_EQ(window->FrameFormat().width, 16);
        ASSERT_EQ(graph.Run(), S_OK);
        ASSERT_TRUE(graph.waitForCompletion(5000));
        ASSERT_EQ(graph.Stop(), S_OK);
        if (size == 1000) {
            ASSERT_EQ(window->FrameCount(), 4);
            EXPECT_EQ(window->MediaTimes(), (std::vector<int64_t>{0, 1, 2, 3}));
            const auto frame = window->Frames()[2];
            EXPECT_EQ(frame.pixels.size(), 768);
            EXPECT_EQ(frame.pixels[0], 2);  // the source writes the frame number first
            // Frame 2 at 25 fps starts at 800000 units of 100 ns.
            EXPECT_EQ(frame.start, FrameToTime(2, 25, 1));
        } else {
            EXPECT_EQ(window->FrameCount(), 0);
            // Short samples still count as rendered, but none is kept as a frame.
            EXPECT_EQ(window->SamplesRendered(), 4);
        }
        ASSERT_EQ(graph.ClearGraph(), S_OK);
    }
}

TEST(InfinitePinTee, EveryOutputGetsEverySampleAndAFreeOutputFollows)
{
    FilterGraph graph;
    auto source = std::make_shared<FakeSource>(20);
    auto tee = std::make_shared<InfinitePinTee>();
    auto first = std::make_shared<RecordingRenderer>();
    auto second = std::make_shared<RecordingRenderer>();
    ASSERT_EQ(graph.AddFilter(source, QStringLiteral("source")), S_OK);
    ASSERT_EQ(graph.AddFilter(tee, QStringLiteral("infinite")), S_OK);
    ASSERT_EQ(graph.AddFilter(first, QStringLiteral("first")), S_OK);
    ASSERT_EQ(graph.AddFilter(second, QStringLiteral("second")), S_OK);
    // One input and one output to begin with.
    ASSERT_EQ(tee->PinCount(), 2);

    // Outputs wait for the input, which fixes their type.
    EXPECT_FALSE(Succeeded(graph.ConnectDirect(tee->Output(1), first->Input())));
    ASSERT_EQ(graph.ConnectDirect(source->Output(), tee->Input()), S_OK);
    // Each time the last free output is connected, a new free one is added.
    ASSERT_EQ(graph.ConnectDirect(tee->Output(1), first->Input()), S_OK);
    ASSERT_EQ(tee->PinCount(), 3);
    ASSERT_EQ(graph.ConnectDirect(tee->Output(2), second->Input()), S_OK);
    ASSERT_EQ(tee->PinCount(), 4);
    EXPECT_EQ(tee->GetPin(3)->Name(), QStringLiteral("Output3"));
    EXPECT_FALSE(tee->GetPin(3)->IsConnected());
    // Outputs carry the input's media type unchanged.
    EXPECT_EQ(tee->Output(2)->CurrentMediaType(), source->Output()->CurrentMediaType());

    ASSERT_EQ(graph.Run(), S_OK);
    ASSERT_TRUE(graph.waitForCompletion(5000));
    EXPECT_EQ(first->SamplesRendered(), 20);
    EXPECT_EQ(second->SamplesRendered(), 20);
    // Both branches got the same samples in the same order.
    EXPECT_EQ(first->FirstWords(), second->FirstWords());
    ASSERT_EQ(graph.Stop(), S_OK);

    // A branch taken away and connected again does not add outputs without end.
    ASSERT_EQ(graph.Disconnect(tee->Output(1)), S_OK);
    ASSERT_EQ(graph.ConnectDirect(tee->Output(1), first->Input()), S_OK);
    // Output3 is still free, so reconnecting Output1 adds nothing.
    EXPECT_EQ(tee->PinCount(), 4);
}

}  // namespace
}  // namespace ts
