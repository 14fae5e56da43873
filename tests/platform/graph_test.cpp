/*
 * Exercises FilterGraph through fake filters, mostly in a source, in-place watcher and recording
 * renderer chain. The tests cover state changes and what they release (one sample on pause, a
 * fresh start position after stop), where and when the graph's signals arrive, and Stop unblocking
 * a source that waits for a buffer. They also check buffer pooling, and that Stop never overlaps a
 * transform. Further tests check error reporting, seeking in frames and in media time, a copying
 * transform's own pool, connection and naming errors, and completion when nothing is streamed or
 * rendered.
 */
#include "fakefilters.h"

#include "platform/filtergraph.h"
#include "platform/nullrenderer.h"

#include "support/printers.h"

#include <gtest/gtest.h>

#include <QThread>

namespace ts {
namespace {

using test::FakeSource;
using test::RecordingRenderer;
using test::WatchingInPlace;

// source -> watcher (in place) -> recorder
struct Chain {
    // The buffer count sets the size of the source's pool; Chain(200, 3) later expects a pool of
    // exactly 3 buffers.
    explicit Chain(int frames = 100, int buffers = 4)
        : source(std::make_shared<FakeSource>(frames, test::FakeVideoType(), buffers)),
          watcher(std::make_shared<WatchingInPlace>()),
          renderer(std::make_shared<RecordingRenderer>())
    {
        // The filters are added before they are connected, because ConnectDirect rejects a pin
        // whose filter is not in the graph (VFW_E_NOT_FOUND).
        EXPECT_EQ(graph.AddFilter(source, QStringLiteral("source")), S_OK);
        EXPECT_EQ(graph.AddFilter(watcher, QStringLiteral("watcher")), S_OK);
        EXPECT_EQ(graph.AddFilter(renderer, QStringLiteral("renderer")), S_OK);
        EXPECT_EQ(graph.ConnectDirect(source->Output(), watcher->Input()), S_OK);
        EXPECT_EQ(graph.ConnectDirect(watcher->Output(), renderer->Input()), S_OK);
    }

    FilterGraph graph;
    std::shared_ptr<FakeSource> source;
    std::shared_ptr<WatchingInPlace> watcher;
    std::shared_ptr<RecordingRenderer> renderer;
};

// Paused must be reached within 5 s; the 30 ms sleep gives the source time to push more, so seeing
// exactly one sample proves pause holds the stream at the first one.
TEST(FilterGraph, PauseLetsExactlyOneSampleThroughThenRunCompletes)
{
    Chain c;
    ASSERT_EQ(c.graph.Pause(), S_OK);
    FilterState state = FilterState::Stopped;
    ASSERT_EQ(c.graph.GetState(5000, &state), S_OK);
    EXPECT_EQ(state, FilterState::Paused);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(c.renderer->SamplesRendered(), 1);
    EXPECT_EQ(c.watcher->transforms.load(), 1);
    EXPECT_EQ(c.watcher->starts.load(), 1);
    // A paused graph with samples left is not complete.
    EXPECT_FALSE(c.graph.IsComplete());

    ASSERT_EQ(c.graph.Run(), S_OK);
    ASSERT_TRUE(c.graph.waitForCompletion(5000));
    EXPECT_EQ(c.renderer->SamplesRendered(), 100);
    EXPECT_EQ(c.watcher->transforms.load(), 100);
    // Media times must run 0 to 99 in order, one per frame.
    const auto times = c.renderer->MediaTimes();
    for (size_t i = 0; i < times.size(); ++i)
        ASSERT_EQ(times[i], int64_t(i));

    EXPECT_EQ(c.graph.Stop(), S_OK);
    EXPECT_EQ(c.watcher->stops.load(), 1);
    // Stop clears the completion flag, so a stopped graph no longer reports complete.
    EXPECT_FALSE(c.graph.IsComplete());
    EXPECT_EQ(c.graph.StreamError(), S_OK);
    // Stopping again, or clearing a stopped graph, does not stop the filters a second time.
    const int stopCalls = c.watcher->stopCalls.load();
    EXPECT_EQ(c.graph.Stop(), S_OK);
    EXPECT_EQ(c.graph.ClearGraph(), S_OK);
    EXPECT_EQ(c.watcher->stopCalls.load(), stopCalls);
}

// A thousand frames keep the stream going long enough to pause it while it runs.
TEST(FilterGraph, StatesFollowRequestsAndRestartFromTheStart)
{
    Chain c(1000);
    FilterState state;
    ASSERT_EQ(c.graph.GetState(0, &state), S_OK);
    EXPECT_EQ(state, FilterState::Stopped);

    // Stop while a renderer holds the pause sample.
    ASSERT_EQ(c.graph.Pause(), S_OK);
    ASSERT_EQ(c.graph.GetState(5000, &state), S_OK);
    ASSERT_EQ(c.graph.Stop(), S_OK);
    ASSERT_EQ(c.graph.GetState(0, &state), S_OK);
    EXPECT_EQ(state, FilterState::Stopped);
    EXPECT_EQ(c.watcher->starts.load(), 1);
    EXPECT_EQ(c.watcher->stops.load(), 1);

    // Run from stopped, then pause a running graph: it settles on the next sample.
    c.renderer->delayUs = 200;
    ASSERT_EQ(c.graph.Run(), S_OK);
    ASSERT_EQ(c.graph.GetState(0, &state), S_OK);
    EXPECT_EQ(state, FilterState::Running);
    ASSERT_EQ(c.graph.Pause(), S_OK);
    ASSERT_EQ(c.graph.GetState(5000, &state), S_OK);
    EXPECT_EQ(state, FilterState::Paused);
    // No sample may arrive while the graph stays paused.
    const int64_t held = c.renderer->SamplesRendered();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(c.renderer->SamplesRendered(), held);
    ASSERT_EQ(c.graph.Run(), S_OK);
    ASSERT_TRUE(c.graph.waitForCompletion(10000));
    ASSERT_EQ(c.graph.Stop(), S_OK);

    // A new start begins at the start position again.
    const size_t before = c.renderer->MediaTimes().size();
    ASSERT_EQ(c.graph.Pause(), S_OK);
    ASSERT_EQ(c.graph.GetState(5000, &state), S_OK);
    const auto times = c.renderer->MediaTimes();
    ASSERT_EQ(times.size(), before + 1);
    EXPECT_EQ(times.back(), 0);
    // Three starts come from the first Pause, the Run from stopped and the last Pause; pausing a
    // running graph and resuming it start nothing. Likewise three Stops give three stops.
    EXPECT_EQ(c.watcher->starts.load(), 3);
    ASSERT_EQ(c.graph.Stop(), S_OK);
    EXPECT_EQ(c.watcher->stops.load(), 3);
}

TEST(FilterGraph, SignalsArriveOnTheOwnerThreadAndStaleCompletionIsDropped)
{
    // The signals are queued to the owner thread, so an application object and an event pump
    // (ProcessEventsUntil) are needed for them to arrive.
    test::EnsureCoreApplication();
    Chain c(20);
    int paused = 0, complete = 0;
    QThread* pausedOn = nullptr;
    QThread* completeOn = nullptr;
    QObject::connect(&c.graph, &FilterGraph::graphPaused, [&] {
        ++paused;
        pausedOn = QThread::currentThread();
    });
    QObject::connect(&c.graph, &FilterGraph::graphComplete, [&] {
        ++complete;
        completeOn = QThread::currentThread();
    });

    ASSERT_EQ(c.graph.Pause(), S_OK);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return paused == 1; }));
    EXPECT_EQ(pausedOn, QThread::currentThread());
    ASSERT_EQ(c.graph.Run(), S_OK);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return complete == 1; }));
    EXPECT_EQ(completeOn, QThread::currentThread());
    ASSERT_EQ(c.graph.Stop(), S_OK);

    // Completed, then stopped before the queued signal could be delivered: not delivered.
    ASSERT_EQ(c.graph.Run(), S_OK);
    ASSERT_TRUE(c.graph.waitForCompletion(5000));
    ASSERT_EQ(c.graph.Stop(), S_OK);
    test::ProcessEventsUntil([] { return false; }, 50);
    EXPECT_EQ(complete, 1);
    EXPECT_EQ(paused, 1);
}

TEST(FilterGraph, StopUnblocksASourceWaitingOnAFullPool)
{
    // Two buffers and a renderer that holds every sample leave the source blocked after the second
    // sample.
    Chain c(100, 2);
    c.renderer->holdSamples = true;  // keeps every buffer of the source's pool
    ASSERT_EQ(c.graph.Run(), S_OK);
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return c.renderer->SamplesRendered() == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(c.renderer->SamplesRendered(), 2);  // the source waits for a buffer
    EXPECT_FALSE(c.graph.IsComplete());

    const auto before = std::chrono::steady_clock::now();
    // Stop must wake the blocked source; two seconds bounds the wait so a deadlock fails rather
    // than hangs.
    EXPECT_EQ(c.graph.Stop(), S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    EXPECT_EQ(c.watcher->stops.load(), 1);
    // The held samples still point into the pool, which lives as long as they do.
    c.renderer->ReleaseHeld();
}

// With 200 samples through a 3-buffer pool, the renderer can see at most 3 distinct buffers and
// hold at most 3 at once, so buffers are reused rather than allocated.
TEST(FilterGraph, PoolBoundsTheBuffersInUseAndReusesThem)
{
    Chain c(200, 3);
    c.renderer->delayUs = 100;
    ASSERT_EQ(c.graph.Run(), S_OK);
    ASSERT_TRUE(c.graph.waitForCompletion(10000));
    EXPECT_EQ(c.renderer->SamplesRendered(), 200);
    EXPECT_LE(c.renderer->DistinctBuffers(), 3u);
    EXPECT_LE(c.renderer->MaxOutstanding(), 3);
    // The in-place filter passed the source's own buffers: no copy, no pool of its own.
    EXPECT_EQ(c.watcher->Output()->Allocator(), nullptr);
    EXPECT_EQ(c.source->Output()->Allocator()->GetProperties().buffers, 3);
}

// A stream of 100000 frames never completes within a round, so each Stop lands mid-stream; the
// sleep, 0 to 400 µs by round % 5, varies where Stop lands.
TEST(FilterGraph, StopNeverOverlapsTransform)
{
    Chain c(100000);
    // A 50 µs transform widens the window in which Stop could overlap it.
    c.watcher->transformDelayUs = 50;
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(c.graph.Run(), S_OK);
        std::this_thread::sleep_for(std::chrono::microseconds(100 * (round % 5)));
        ASSERT_EQ(c.graph.Stop(), S_OK);
        ASSERT_FALSE(c.watcher->stopOverlappedTransform.load()) << "round " << round;
    }
    EXPECT_EQ(c.watcher->starts.load(), 20);
    EXPECT_EQ(c.watcher->stops.load(), 20);
}

// The watcher fails on its sixth sample, so samples 0 to 4 are rendered; the source then ends the
// stream, which is why completion is still reached.
TEST(FilterGraph, StreamingFailureEndsTheRunAndIsReported)
{
    Chain c(100);
    c.watcher->failAt = 5;
    ASSERT_EQ(c.graph.Run(), S_OK);
    ASSERT_TRUE(c.graph.waitForCompletion(5000));  // the source ended the stream
    QString message;
    EXPECT_EQ(c.graph.StreamError(&message), E_FAIL);
    // The filter that failed is named, not the source that stopped because of it.
    EXPECT_EQ(message.toStdString(), "Watcher: a sample could not be processed (E_FAIL)");
    EXPECT_EQ(c.renderer->SamplesRendered(), 5);
    ASSERT_EQ(c.graph.Stop(), S_OK);
    // A new run starts with a clean slate.
    c.watcher->failAt = -1;
    ASSERT_EQ(c.graph.Run(), S_OK);
    ASSERT_TRUE(c.graph.waitForCompletion(5000));
    EXPECT_EQ(c.graph.StreamError(), S_OK);
}

// In frame format, SetPositions(10, 20) plays frames 10 to 19: the stop is exclusive, and the
// current position is the last frame delivered.
TEST(FilterGraph, SeeksByFrameWithStartAndStop)
{
    Chain c(100);
    ASSERT_EQ(c.graph.SetTimeFormat(TimeFormat::Frame), S_OK);
    int64_t duration = 0;
    ASSERT_EQ(c.graph.GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 100);

    ASSERT_EQ(c.graph.SetPositions(10, 20), S_OK);
    int64_t start = 0, stop = 0;
    ASSERT_EQ(c.graph.GetPositions(&start, &stop), S_OK);
    EXPECT_EQ(start, 10);
    EXPECT_EQ(stop, 20);
    ASSERT_EQ(c.graph.Run(), S_OK);
    ASSERT_TRUE(c.graph.waitForCompletion(5000));
    const auto times = c.renderer->MediaTimes();
    ASSERT_EQ(times.size(), 10u);
    EXPECT_EQ(times.front(), 10);
    EXPECT_EQ(times.back(), 19);
    int64_t position = 0;
    ASSERT_EQ(c.graph.GetCurrentPosition(&position), S_OK);
    EXPECT_EQ(position, 19);
    ASSERT_EQ(c.graph.Stop(), S_OK);

    // In 100 ns units the same positions are times.
    ASSERT_EQ(c.graph.SetTimeFormat(TimeFormat::MediaTime), S_OK);
    ASSERT_EQ(c.graph.GetPositions(&start, &stop), S_OK);
    EXPECT_EQ(start, 4000000);
    EXPECT_EQ(stop, 8000000);
    EXPECT_EQ(c.graph.SetPositions(9000000, 8000000), VFW_E_START_TIME_AFTER_END);
}

// Each seek while paused delivers the frame sought and stays paused; four samples are the pause
// frame plus three seeks, and none of them restarts the watcher.
TEST(FilterGraph, SeekWhilePausedShowsTheNewFrameAndRunningGoesOnFromIt)
{
    Chain c(100);
    ASSERT_EQ(c.graph.SetTimeFormat(TimeFormat::Frame), S_OK);
    ASSERT_EQ(c.graph.Pause(), S_OK);
    FilterState state;
    ASSERT_EQ(c.graph.GetState(5000, &state), S_OK);

    for (int64_t frame : {50, 7, 99}) {
        ASSERT_EQ(c.graph.SetPositions(frame, std::nullopt), S_OK);
        ASSERT_EQ(c.graph.GetState(5000, &state), S_OK);
        EXPECT_EQ(state, FilterState::Paused);
        EXPECT_EQ(c.renderer->MediaTimes().back(), frame);
        int64_t position = -1;
        ASSERT_EQ(c.graph.GetCurrentPosition(&position), S_OK);
        EXPECT_EQ(position, frame);
    }
    EXPECT_EQ(c.renderer->SamplesRendered(), 4);
    EXPECT_EQ(c.watcher->starts.load(), 1);  // a seek is not a new start

    // Running from frame 90 delivers 90 to 99, ten more samples.
    ASSERT_EQ(c.graph.SetPositions(90, std::nullopt), S_OK);
    ASSERT_EQ(c.graph.Run(), S_OK);
    ASSERT_TRUE(c.graph.waitForCompletion(5000));
    EXPECT_EQ(c.renderer->MediaTimes().back(), 99);
    EXPECT_EQ(c.renderer->SamplesRendered(), 4 + 10);

    // After completion a seek runs again and completes again.
    ASSERT_EQ(c.graph.SetPositions(95, std::nullopt), S_OK);
    ASSERT_TRUE(c.graph.waitForCompletion(5000));
    EXPECT_EQ(c.renderer->SamplesRendered(), 4 + 10 + 5);
    ASSERT_EQ(c.graph.Stop(), S_OK);
}

// A copying transform offers no output type before its input is connected, then gets a pool
// distinct from the source's; each first word must arrive inverted, ~i.
TEST(FilterGraph, CopyTransformUsesItsOwnPool)
{
    FilterGraph graph;
    auto source = std::make_shared<FakeSource>(10);
    auto inverter = std::make_shared<test::InvertingTransform>();
    auto renderer = std::make_shared<RecordingRenderer>();
    ASSERT_EQ(graph.AddFilter(source, {}), S_OK);
    ASSERT_EQ(graph.AddFilter(inverter, {}), S_OK);
    ASSERT_EQ(graph.AddFilter(renderer, {}), S_OK);
    // The output offers nothing until the input is connected.
    EXPECT_EQ(graph.ConnectDirect(inverter->Output(), renderer->Input()), VFW_E_NO_ACCEPTABLE_TYPES);
    ASSERT_EQ(graph.ConnectDirect(source->Output(), inverter->Input()), S_OK);
    ASSERT_EQ(graph.ConnectDirect(inverter->Output(), renderer->Input()), S_OK);
    ASSERT_NE(inverter->Output()->Allocator(), nullptr);
    EXPECT_NE(inverter->Output()->Allocator(), source->Output()->Allocator());
    ASSERT_EQ(graph.Run(), S_OK);
    ASSERT_TRUE(graph.waitForCompletion(5000));
    const auto words = renderer->FirstWords();
    ASSERT_EQ(words.size(), 10u);
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(words[size_t(i)], ~i);
    EXPECT_LE(renderer->DistinctBuffers(), 2u);
}

// Names must be unique and a filter can be added once; an empty name falls back to the filter's
// own, so the NullRenderer is found as "Null Renderer".
TEST(FilterGraph, ConnectionsAndNamesAreChecked)
{
    FilterGraph graph;
    auto video = std::make_shared<FakeSource>(10);
    auto audio = std::make_shared<FakeSource>(10, test::FakeAudioType());
    auto watcher = std::make_shared<WatchingInPlace>(MajorType::Video);
    auto renderer = std::make_shared<NullRenderer>();
    auto outsider = std::make_shared<NullRenderer>();
    ASSERT_EQ(graph.AddFilter(video, QStringLiteral("video")), S_OK);
    ASSERT_EQ(graph.AddFilter(audio, QStringLiteral("audio")), S_OK);
    ASSERT_EQ(graph.AddFilter(watcher, QStringLiteral("watcher")), S_OK);
    ASSERT_EQ(graph.AddFilter(renderer, {}), S_OK);
    EXPECT_EQ(graph.AddFilter(outsider, QStringLiteral("video")), VFW_E_DUPLICATE_NAME);
    EXPECT_EQ(graph.AddFilter(watcher, QStringLiteral("again")), E_INVALIDARG);
    EXPECT_EQ(graph.FindFilterByName(QStringLiteral("watcher")), watcher);
    EXPECT_EQ(graph.FindFilterByName(QStringLiteral("Null Renderer")), renderer);
    EXPECT_EQ(graph.FindFilterByName(QStringLiteral("nothing")), nullptr);

    const MediaType audioOnly = MediaType::Major(MajorType::Audio);
    const MediaType videoOnly = MediaType::Major(MajorType::Video);
    // The cases run in order: only the partial-video case connects, so the following audio attempt
    // meets an input that is already taken.
    struct Case {
        const char* what;
        Pin* from;
        Pin* to;
        const MediaType* partial;
        HResult expected;
    } cases[] = {
        {"refused type", audio->Output(), watcher->Input(), nullptr, VFW_E_TYPE_NOT_ACCEPTED},
        {"refused type, major given", audio->Output(), watcher->Input(), &audioOnly, VFW_E_TYPE_NOT_ACCEPTED},
        {"no type matches the partial one", video->Output(), watcher->Input(), &audioOnly, VFW_E_NO_ACCEPTABLE_TYPES},
        {"wrong direction", watcher->Input(), video->Output(), nullptr, VFW_E_INVALID_DIRECTION},
        {"filter outside the graph", video->Output(), outsider->Input(), nullptr, VFW_E_NOT_FOUND},
        {"accepted with a partial type", video->Output(), watcher->Input(), &videoOnly, S_OK},
        {"already connected", audio->Output(), watcher->Input(), nullptr, VFW_E_ALREADY_CONNECTED},
    };
    for (const Case& c : cases)
        EXPECT_EQ(graph.ConnectDirect(c.from, c.to, c.partial), c.expected) << c.what;

    // An unconnected pin reports VFW_E_NOT_CONNECTED and leaves the type empty.
    MediaType type;
    EXPECT_EQ(watcher->Output()->ConnectionMediaType(&type), VFW_E_NOT_CONNECTED);
    EXPECT_TRUE(type.isEmpty());
    ASSERT_EQ(graph.ConnectDirect(watcher->Output(), renderer->Input()), S_OK);
    ASSERT_EQ(renderer->Input()->ConnectionMediaType(&type), S_OK);
    EXPECT_EQ(type, test::FakeVideoType());
    EXPECT_EQ(watcher->InputMediaType(), test::FakeVideoType());
    EXPECT_EQ(watcher->Input()->ConnectedTo(), video->Output());

    // Nothing changes shape while the graph runs.
    ASSERT_EQ(graph.Pause(), S_OK);
    EXPECT_EQ(graph.Disconnect(renderer->Input()), VFW_E_NOT_STOPPED);
    EXPECT_EQ(graph.RemoveFilter(renderer.get()), VFW_E_NOT_STOPPED);
    EXPECT_EQ(graph.AddFilter(outsider, {}), VFW_E_NOT_STOPPED);
    ASSERT_EQ(graph.Stop(), S_OK);

    // Removing a filter disconnects both of its neighbours and clears its graph; a second removal
    // finds nothing.
    EXPECT_EQ(graph.RemoveFilter(watcher.get()), S_OK);
    EXPECT_FALSE(video->Output()->IsConnected());
    EXPECT_FALSE(renderer->Input()->IsConnected());
    EXPECT_EQ(watcher->Graph(), nullptr);
    EXPECT_EQ(graph.RemoveFilter(watcher.get()), VFW_E_NOT_FOUND);
    EXPECT_EQ(graph.ClearGraph(), S_OK);
    EXPECT_TRUE(graph.Filters().empty());
}

TEST(FilterGraph, CompletesWhenTheStreamIsEmptyOrNothingRenders)
{
    // An empty stream must still settle into pause, with no sample to wait on, and complete with
    // nothing rendered.
    Chain empty(0);
    ASSERT_EQ(empty.graph.Pause(), S_OK);
    FilterState state;
    EXPECT_EQ(empty.graph.GetState(5000, &state), S_OK);
    ASSERT_EQ(empty.graph.Run(), S_OK);
    EXPECT_TRUE(empty.graph.waitForCompletion(5000));
    EXPECT_EQ(empty.renderer->SamplesRendered(), 0);

    // A graph with no renderer completes at once on Run, so a zero wait succeeds.
    FilterGraph alone;
    auto source = std::make_shared<FakeSource>(10);
    ASSERT_EQ(alone.AddFilter(source, {}), S_OK);
    ASSERT_EQ(alone.Run(), S_OK);
    EXPECT_TRUE(alone.waitForCompletion(0));
}

}  // namespace
}  // namespace ts
