// The scene detector inside a real reading graph.

#include "filters/dv_scenedetect.h"

#include "platform/avisplitter.h"
#include "platform/filesource.h"
#include "platform/filtergraph.h"
#include "platform/nullrenderer.h"
#include "support/avibuilder.h"
#include "support/dvframebuilder.h"

#include <gtest/gtest.h>

namespace ts::test {
namespace {

// FileSource -> AviSplitter -> detector -> NullRenderer over the file's first DV stream.
struct ReadingGraph {
    FilterGraph graph;
    std::shared_ptr<Tdv_sceneDetect> detector = std::make_shared<Tdv_sceneDetect>();

    // Expectation failures here are recorded but construction goes on, so a broken file or
    // connection surfaces again when the test pauses or runs the graph.
    explicit ReadingGraph(const QString& path)
    {
        auto source = std::make_shared<FileSource>();
        auto splitter = std::make_shared<AviSplitter>();
        auto renderer = std::make_shared<NullRenderer>();
        EXPECT_EQ(source->Load(path), S_OK);
        graph.AddFilter(source, "source");
        graph.AddFilter(splitter, "avisplitter");
        graph.AddFilter(detector, "SceneDetect");
        graph.AddFilter(renderer, "nullrender");
        EXPECT_EQ(graph.ConnectDirect(source->Output(), splitter->Input()), S_OK);
        // Only stream pin 0 is connected, so the file's first stream must be the DV one, as in the
        // files makeDvAvi writes.
        EXPECT_EQ(graph.ConnectDirect(splitter->StreamPin(0), detector->Input()), S_OK);
        EXPECT_EQ(graph.ConnectDirect(detector->Output(), renderer->Input()), S_OK);
    }
};

TEST(SceneDetectGraph, DisplaySecondsFollowTheFrameTimeOfTheInput)
{
    struct Case {
        const DvSystem* system;
        DvAviType type;
        int32_t expected;  // display frames for 5 seconds
    } cases[] = {
        {&DvPal, DvAviType::Type2, 125},   // 400000 x 100 ns per frame
        {&DvNtsc, DvAviType::Type2, 150},  // 333667: 149.85 rounds to 150
        {&DvPal, DvAviType::Type1, 125},   // DVINFO: the frame time follows its 50/60 flag
        {&DvNtsc, DvAviType::Type1, 150},
    };
    for (const auto& c : cases) {
        DvStreamBuilder stream(*c.system);
        stream.recording({2005, 1, 12, 14, 3, 7}, 10);
        TempFile file = makeDvAvi(c.type, stream);
        ReadingGraph g(file.path());
        ASSERT_EQ(g.graph.Pause(), S_OK);
        FilterState state;
        // Waits up to 5000 ms for the pause to take hold; by then the first frame has reached the
        // detector. The returned state is not checked.
        g.graph.GetState(5000, &state);
        // Set after connection, so the detector converts seconds with the input's frame time: 5 s
        // at 400000 x 100 ns is 125 frames, and 5 s at 333667 x 100 ns is 149.85, rounded to 150.
        g.detector->SetDisplaySeconds(5);
        EXPECT_EQ(g.detector->DisplayFrames(), c.expected) << c.system->frameSize;
        // One frame passed during the pause: its record is readable now.
        EXPECT_TRUE(g.detector->Current().DateValid);
        EXPECT_EQ(g.detector->Current().FrameNumber, 1u);
        g.graph.Stop();
    }
}

TEST(SceneDetectGraph, ScenesOfAWholeRun)
{
    DvStreamBuilder stream;
    // The second recording starts about four hours later, far beyond the 5 s jump limit, so frame
    // 30 opens a new scene.
    stream.recording({2005, 1, 12, 14, 3, 7}, 30).recording({2005, 1, 12, 18, 0, 0}, 20);
    TempFile file = makeDvAvi(DvAviType::Type1, stream);
    ReadingGraph g(file.path());
    std::vector<std::pair<uint32_t, uint32_t>> scenes;
    int ends = 0;
    // The pair is the scene's first frame number and the frame number where it closes.
    g.detector->OnScene = [&](const TDVFrameInfo& a, const TDVFrameInfo& b) {
        scenes.emplace_back(a.FrameNumber, b.FrameNumber);
    };
    g.detector->OnEnd = [&] { ++ends; };
    ASSERT_EQ(g.graph.Run(), S_OK);
    ASSERT_TRUE(g.graph.waitForCompletion(10000));
    g.graph.Stop();
    g.graph.Stop();  // a second stop reports nothing more
    // The last scene, 30 to 50, and the single end count show that the two stops report the final
    // scene only once.
    EXPECT_EQ(scenes, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 30}, {30, 50}}));
    EXPECT_EQ(ends, 1);
}

}  // namespace
}  // namespace ts::test
