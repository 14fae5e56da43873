#include "buildfakes.h"

#include "platform/audiorenderer.h"
#include "platform/filtergraph.h"
#include "platform/referenceclock.h"
#include "support/testvideorenderer.h"

#include "support/printers.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ts {
namespace {

using test::FakeSource;
using test::RecordingRenderer;
using Clock = std::chrono::steady_clock;

constexpr int64_t Ms = 10'000;  // 100 ns units per millisecond

int64_t MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(SlavedClock, KeepsTheDevicePaceSmoothlyAndNeverGoesBack)
{
    SlavedClock clock;
    int64_t system = 1'000'000 * Ms;
    const int64_t origin = clock.TimeAt(system);
    clock.DeviceStartedAt(system, 0);
    // The device runs 2 % fast and reports in bursts of 40 ms; the clock is read every 10 ms.
    int64_t previous = origin;
    int64_t device = 0;
    for (int step = 1; step <= 1000; ++step) {
        system += 10 * Ms;
        if (step % 4 == 0) {
            device += 40 * Ms * 102 / 100;
            clock.DevicePlayed(device);
        }
        const int64_t now = clock.TimeAt(system);
        ASSERT_GE(now - previous, 10 * Ms * 7 / 8) << step;
        ASSERT_LE(now - previous, 10 * Ms * 9 / 8) << step;
        previous = now;
    }
    EXPECT_NEAR(double(previous - origin), double(device), double(45 * Ms));

    // Stopped, it goes at the system's pace; a reading from the past changes nothing.
    clock.DeviceStoppedAt(system);
    const int64_t stopped = clock.TimeAt(system);
    EXPECT_EQ(clock.TimeAt(system + 1000 * Ms) - stopped, 1000 * Ms);
    EXPECT_EQ(clock.TimeAt(system), stopped + 1000 * Ms);
}

// source (25 frames a second) -> recorder that notes when each frame comes.
struct Paced {
    explicit Paced(int frames) : source(std::make_shared<FakeSource>(frames))
    {
        EXPECT_EQ(graph.AddFilter(source, QStringLiteral("source")), S_OK);
        EXPECT_EQ(graph.AddFilter(renderer, QStringLiteral("renderer")), S_OK);
        EXPECT_EQ(graph.ConnectDirect(source->Output(), renderer->Input()), S_OK);
    }
    FilterGraph graph;
    std::shared_ptr<FakeSource> source;
    std::shared_ptr<RecordingRenderer> renderer = std::make_shared<RecordingRenderer>();
};

TEST(RealTimeClock, FramesComeAtTheirTimeWithAClockAndAtOnceWithout)
{
    for (bool clocked : {true, false}) {
        SCOPED_TRACE(clocked ? "with clock" : "without clock");
        Paced p(10);
        if (clocked)
            p.graph.SetDefaultSyncSource();
        ASSERT_EQ(p.graph.Pause(), S_OK);
        FilterState state;
        ASSERT_EQ(p.graph.GetState(5000, &state), S_OK);
        const auto start = Clock::now();
        ASSERT_EQ(p.graph.Run(), S_OK);
        ASSERT_TRUE(p.graph.waitForCompletion(5000));
        const int64_t elapsed = MsSince(start);
        EXPECT_EQ(p.renderer->SamplesRendered(), 10);
        if (clocked) {
            // Ten frames of 40 ms: the last one ends at 400 ms.
            EXPECT_GE(elapsed, 380);
            EXPECT_LT(elapsed, 1500);
            int64_t time = -1;
            EXPECT_TRUE(p.graph.StreamTime(&time));
            EXPECT_GE(time, 380 * Ms);
        } else {
            EXPECT_LT(elapsed, 250);
            int64_t time = 0;
            EXPECT_FALSE(p.graph.StreamTime(&time));
        }
        ASSERT_EQ(p.graph.Stop(), S_OK);
    }
}

TEST(RealTimeClock, PauseFreezesTheStreamTimeAndASeekRestartsIt)
{
    Paced p(1000);
    p.graph.SetDefaultSyncSource();
    const auto started = Clock::now();
    ASSERT_EQ(p.graph.Run(), S_OK);
    // Frames 0, 1 and 2 shown: the stream time has passed 80 ms.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return p.renderer->SamplesRendered() >= 3; }));
    ASSERT_EQ(p.graph.Pause(), S_OK);
    FilterState state;
    ASSERT_EQ(p.graph.GetState(5000, &state), S_OK);
    int64_t frozen = 0, later = 0;
    ASSERT_TRUE(p.graph.StreamTime(&frozen));
    EXPECT_GE(frozen, 80 * Ms);
    EXPECT_LE(frozen, (MsSince(started) + 1) * Ms);  // never ahead of the wall clock
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    ASSERT_TRUE(p.graph.StreamTime(&later));
    EXPECT_EQ(later, frozen);
    const int64_t shown = p.renderer->SamplesRendered();

    // Running again goes on from there at one frame per 40 ms, not in a burst: three more
    // frames take at least one frame time, however busy the machine is.
    const auto resumed = Clock::now();
    ASSERT_EQ(p.graph.Run(), S_OK);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return p.renderer->SamplesRendered() >= shown + 3; }));
    EXPECT_GE(MsSince(resumed), 35);

    // A seek starts the stream time again at the new segment.
    ASSERT_EQ(p.graph.SetPositions(FrameToTime(500, 25, 1), std::nullopt), S_OK);
    int64_t afterSeek = 0;
    ASSERT_TRUE(p.graph.StreamTime(&afterSeek));
    EXPECT_LT(afterSeek, 100 * Ms);
    ASSERT_EQ(p.graph.Stop(), S_OK);
}

TEST(RealTimeClock, StopThenPauseShowsThePictureWherePlaybackWas)
{
    Paced p(1000);
    p.graph.SetDefaultSyncSource();
    ASSERT_EQ(p.graph.SetTimeFormat(TimeFormat::Frame), S_OK);
    ASSERT_EQ(p.graph.Run(), S_OK);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return p.renderer->SamplesRendered() >= 4; }));
    ASSERT_EQ(p.graph.Stop(), S_OK);
    const int64_t last = p.renderer->MediaTimes().back();
    EXPECT_GE(last, 3);
    int64_t position = -1;
    ASSERT_EQ(p.graph.GetCurrentPosition(&position), S_OK);
    EXPECT_EQ(position, last);

    ASSERT_EQ(p.graph.Pause(), S_OK);
    FilterState state;
    ASSERT_EQ(p.graph.GetState(5000, &state), S_OK);
    EXPECT_EQ(p.renderer->MediaTimes().back(), last);

    // A graph without a clock starts again from its start, as conversions expect.
    ASSERT_EQ(p.graph.Stop(), S_OK);
    p.graph.SetSyncSource(nullptr);
    ASSERT_EQ(p.graph.SetPositions(0, std::nullopt), S_OK);
    ASSERT_EQ(p.graph.Run(), S_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(p.graph.Stop(), S_OK);
    ASSERT_EQ(p.graph.Pause(), S_OK);
    ASSERT_EQ(p.graph.GetState(5000, &state), S_OK);
    EXPECT_EQ(p.renderer->MediaTimes().back(), 0);
    ASSERT_EQ(p.graph.Stop(), S_OK);
}

// The preview's positioning: seek while paused, pause again, and the window gets the frame
// asked for, once, through a decoder.
TEST(RealTimeClock, PauseAfterASeekDeliversExactlyTheFrameAskedFor)
{
    FilterGraph graph;
    graph.SetFilterCatalog({test::ConverterRow(QStringLiteral("Decoder"), Subtype::Dvsd, Subtype::Rgb24, Merit::Normal)});
    graph.SetDefaultSyncSource();
    auto source = std::make_shared<FakeSource>(100);
    auto window = std::make_shared<TestVideoRenderer>();
    graph.SetVideoRenderer(window);
    ASSERT_EQ(graph.AddFilter(source, QStringLiteral("source")), S_OK);
    ASSERT_EQ(graph.Render(source->Output()), S_OK);
    ASSERT_EQ(graph.SetTimeFormat(TimeFormat::Frame), S_OK);

    ASSERT_EQ(graph.Pause(), S_OK);
    FilterState state;
    ASSERT_EQ(graph.GetState(5000, &state), S_OK);
    std::vector<int64_t> expected = {0};
    for (int64_t frame : {42, 7, 7, 99, 0}) {
        ASSERT_EQ(graph.SetPositions(frame, 100), S_OK);
        ASSERT_EQ(graph.Pause(), S_OK);
        ASSERT_EQ(graph.GetState(5000, &state), S_OK);
        ASSERT_TRUE(window->WaitForFrames(int(expected.size()) + 1, 5000));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        expected.push_back(frame);
        ASSERT_EQ(window->MediaTimes(), expected);
        int64_t position = -1;
        ASSERT_EQ(graph.GetCurrentPosition(&position), S_OK);
        EXPECT_EQ(position, frame);
    }

    // Playing on from there starts with the next frame, not the one shown again.
    ASSERT_EQ(graph.Run(), S_OK);
    ASSERT_TRUE(window->WaitForFrames(int(expected.size()) + 1, 5000));
    EXPECT_EQ(window->MediaTimes()[expected.size()], 1);

    // "Pause" of the main window: stop, then pause; the picture where playback was, once.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(graph.Stop(), S_OK);
    const size_t shown = window->MediaTimes().size();
    const int64_t last = window->MediaTimes().back();
    ASSERT_EQ(graph.Pause(), S_OK);
    ASSERT_EQ(graph.GetState(5000, &state), S_OK);
    ASSERT_TRUE(window->WaitForFrames(int(shown) + 1, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(window->MediaTimes().size(), shown + 1);
    EXPECT_EQ(window->MediaTimes().back(), last);
    ASSERT_EQ(graph.Stop(), S_OK);
}

// Sound before pictures on one streaming thread: the audio renderer must not hold the
// thread while paused, or the picture of a pause or a seek never comes.
TEST(RealTimeClock, SoundAheadOfThePictureDoesNotKeepThePictureAway)
{
    FilterGraph graph;
    graph.SetDefaultSyncSource();
    auto source = std::make_shared<test::FakeAvSource>(40, test::VideoOf(Subtype::Rgb24));
    auto window = std::make_shared<TestVideoRenderer>();
    graph.SetVideoRenderer(window);
    ASSERT_EQ(graph.AddFilter(source, QStringLiteral("source")), S_OK);
    ASSERT_EQ(graph.Render(source->Audio()), S_OK);
    ASSERT_EQ(graph.Render(source->Video()), S_OK);
    auto* audio = dynamic_cast<AudioRenderer*>(&source->Audio()->ConnectedTo()->Filter());
    ASSERT_NE(audio, nullptr);
    ASSERT_EQ(graph.SetTimeFormat(TimeFormat::Frame), S_OK);

    ASSERT_EQ(graph.Pause(), S_OK);
    FilterState state;
    ASSERT_EQ(graph.GetState(5000, &state), S_OK);
    ASSERT_TRUE(window->WaitForFrames(1, 5000));
    for (int64_t frame : {30, 5}) {
        const int shown = window->FrameCount();
        ASSERT_EQ(graph.SetPositions(frame, std::nullopt), S_OK);
        ASSERT_EQ(graph.Pause(), S_OK);
        ASSERT_EQ(graph.GetState(5000, &state), S_OK);
        ASSERT_TRUE(window->WaitForFrames(shown + 1, 5000)) << frame;
        EXPECT_EQ(window->MediaTimes().back(), frame);
    }
    // Paused, the sound taken ahead stays within the renderer's buffer.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_LE(audio->BytesRendered(), 3 * (AudioRenderer::BufferMs / 40 + 2) * test::FakeAvSource::AudioBytes);

    ASSERT_EQ(graph.Run(), S_OK);
    ASSERT_TRUE(graph.waitForCompletion(10000));
    EXPECT_EQ(window->MediaTimes().back(), 39);
    ASSERT_EQ(graph.Stop(), S_OK);
}

}  // namespace
}  // namespace ts
