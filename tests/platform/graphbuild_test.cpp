/*
 * Checks how the filter graph builds chains on its own: Connect inserting converters from a filter
 * catalog, Render choosing a default renderer or a demultiplexer, and RenderStream routing through
 * a middle filter. It also checks that every failure leaves the graph as it was. TestCatalog is
 * the only set of converters the graph may insert, so each expected chain follows from its rows
 * and merits. Built gives most tests a fresh graph holding that catalog and a ten-sample fake
 * source. Names and ChainFrom read the result back as filter names, and most cases then run the
 * graph to completion to show the chain really streams.
 */
#include "buildfakes.h"

#include "platform/audiorenderer.h"
#include "platform/avisplitter.h"
#include "platform/filesource.h"
#include "platform/filtergraph.h"
#include "platform/filterregistry.h"
#include "platform/nullrenderer.h"
#include "support/testvideorenderer.h"

#include "support/avibuilder.h"
#include "support/dvsamples.h"
#include "support/printers.h"

#include <gtest/gtest.h>

namespace ts {
namespace {

using test::ConverterRow;
using test::FakeSource;
using test::PickyRenderer;

// Only the "Yuv" row takes YUY2, and no row produces MJPG, so a sink that takes only MJPG can
// never be reached and drives the failure cases.
const uint32_t Yuy2 = MakeFourCC("YUY2");
const uint32_t Mjpg = MakeFourCC("MJPG");

// The names of the filters in the graph, in the order they were added.
QStringList Names(const FilterGraph& graph)
{
    QStringList names;
    for (const auto& f : graph.Filters())
        names << graph.FilterName(f.get());
    return names;
}

// The filters from `pin` downstream to a renderer (first connected outputs), by their names.
QStringList ChainFrom(const FilterGraph& graph, Pin* pin)
{
    // The starting pin's own filter is not listed: for source -> Decoder -> sink, starting at the
    // source's output gives {"Decoder", "sink"}.
    QStringList chain;
    while (pin && pin->IsConnected()) {
        BaseFilter& next = pin->ConnectedTo()->Filter();
        chain << graph.FilterName(&next);
        // Cleared so the walk ends at a filter with no connected output, normally a renderer; only
        // the first connected output is followed, so a splitter's other branches are not listed.
        pin = nullptr;
        for (Pin* p : next.Pins())
            if (!pin && p->Direction() == PinDirection::Output && p->IsConnected())
                pin = p;
    }
    return chain;
}

// dvsd -> "Decoder" -> RGB24 -> "Converter" -> RGB32; YUY2 -> "Yuv" -> RGB24.
std::vector<FilterRegistration> TestCatalog()
{
    // The "Never" row would reach RGB32 in one step, shorter than Decoder then Converter; the
    // RGB32 case below expects two steps, which shows DoNotUse rows are not inserted. Converter's
    // Unlikely merit does not stop it being used when it is the only way.
    return {
        ConverterRow(QStringLiteral("Converter"), Subtype::Rgb24, Subtype::Rgb32, Merit::Unlikely),
        ConverterRow(QStringLiteral("Decoder"), Subtype::Dvsd, Subtype::Rgb24, Merit::Normal),
        ConverterRow(QStringLiteral("Yuv"), Yuy2, Subtype::Rgb24, Merit::Normal),
        ConverterRow(QStringLiteral("Never"), Subtype::Dvsd, Subtype::Rgb32, Merit::DoNotUse),
    };
}

// Members are built before the constructor body runs, so the source already exists when it is
// added; the catalog is set first so every later Connect sees it.
struct Built {
    Built()
    {
        graph.SetFilterCatalog(TestCatalog());
        EXPECT_EQ(graph.AddFilter(source, QStringLiteral("source")), S_OK);
    }
    FilterGraph graph;
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>(10);
};

TEST(GraphBuilding, ConnectInsertsTheShortestChainThatWorks)
{
    struct Case {
        uint32_t sinkTakes;
        QStringList chain;  // between source and sink
    };
    const Case cases[] = {
        {Subtype::Dvsd, {}},
        {Subtype::Rgb24, {QStringLiteral("Decoder")}},
        {Subtype::Rgb32, {QStringLiteral("Decoder"), QStringLiteral("Converter")}},
    };
    // Each case gets its own graph, so no filter or connection from one case carries into the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chain.join(QLatin1Char(',')).toStdString());
        Built b;
        auto sink = std::make_shared<PickyRenderer>(c.sinkTakes);
        ASSERT_EQ(b.graph.AddFilter(sink, QStringLiteral("sink")), S_OK);
        ASSERT_EQ(b.graph.Connect(b.source->Output(), sink->Input()), S_OK);
        EXPECT_EQ(ChainFrom(b.graph, b.source->Output()), c.chain + QStringList{QStringLiteral("sink")});
        // Source and sink plus the expected chain: any candidate tried and given up on must have
        // been removed again.
        EXPECT_EQ(Names(b.graph).size(), 2 + c.chain.size());  // nothing else left behind

        // The chain streams.
        ASSERT_EQ(b.graph.Run(), S_OK);
        ASSERT_TRUE(b.graph.waitForCompletion(5000));
        EXPECT_EQ(sink->SamplesRendered(), 10);
        // The source numbers its samples from 0, so the tenth and last carries 9, showing order
        // and completeness through every inserted filter.
        EXPECT_EQ(sink->FirstWords().back(), 9);
        ASSERT_EQ(b.graph.Stop(), S_OK);
    }
}

TEST(GraphBuilding, ConnectFailsCleanlyAndChecksItsPins)
{
    Built b;
    auto sink = std::make_shared<PickyRenderer>(Mjpg);  // nothing makes MJPG
    ASSERT_EQ(b.graph.AddFilter(sink, QStringLiteral("sink")), S_OK);
    // Candidates exist but none leads to MJPG, so the answer is the general failure; the checks
    // after it show no half-built chain was left behind.
    EXPECT_EQ(b.graph.Connect(b.source->Output(), sink->Input()), VFW_E_CANNOT_CONNECT);
    EXPECT_EQ(Names(b.graph), (QStringList{QStringLiteral("source"), QStringLiteral("sink")}));
    EXPECT_FALSE(b.source->Output()->IsConnected());

    // With nothing to insert, the direct refusal is the answer.
    b.graph.SetFilterCatalog({});
    EXPECT_EQ(b.graph.Connect(b.source->Output(), sink->Input()), VFW_E_TYPE_NOT_ACCEPTED);

    // Pins must be given output first; reversed, Connect refuses before trying anything.
    EXPECT_EQ(b.graph.Connect(sink->Input(), b.source->Output()), VFW_E_INVALID_DIRECTION);
    EXPECT_EQ(b.graph.Connect(nullptr, sink->Input()), E_POINTER);
    auto outsider = std::make_shared<PickyRenderer>(Subtype::Dvsd);
    // A pin of a filter never added to the graph is not found, even though its type would match
    // directly.
    EXPECT_EQ(b.graph.Connect(b.source->Output(), outsider->Input()), VFW_E_NOT_FOUND);
}

TEST(GraphBuilding, CandidatesAreTriedByMeritAndRefusalsAreSkipped)
{
    Built b;
    // Two decoders that claim dvsd: the better one refuses every type when asked, so the
    // lesser one is used; the one marked "do not use" never is.
    b.graph.SetFilterCatalog({
        ConverterRow(QStringLiteral("Lesser"), Subtype::Dvsd, Subtype::Rgb24, Merit::Normal - 1),
        ConverterRow(QStringLiteral("Refuser"), Subtype::Dvsd, Subtype::Rgb24, Merit::Preferred, true),
        ConverterRow(QStringLiteral("Never"), Subtype::Dvsd, Subtype::Rgb24, Merit::DoNotUse),
        ConverterRow(QStringLiteral("Best"), Subtype::Dvsd, Subtype::Rgb24, Merit::Normal),
    });
    auto sink = std::make_shared<PickyRenderer>(Subtype::Rgb24);
    ASSERT_EQ(b.graph.AddFilter(sink, QStringLiteral("sink")), S_OK);
    ASSERT_EQ(b.graph.Connect(b.source->Output(), sink->Input()), S_OK);
    EXPECT_EQ(ChainFrom(b.graph, b.source->Output()), (QStringList{QStringLiteral("Best"), QStringLiteral("sink")}));

    // A second chain of the same filter gets a name of its own.
    auto second = std::make_shared<FakeSource>(1);
    auto sink2 = std::make_shared<PickyRenderer>(Subtype::Rgb24);
    ASSERT_EQ(b.graph.AddFilter(second, QStringLiteral("second")), S_OK);
    ASSERT_EQ(b.graph.AddFilter(sink2, QStringLiteral("sink2")), S_OK);
    ASSERT_EQ(b.graph.Connect(second->Output(), sink2->Input()), S_OK);
    // The name "Best" is already taken by the first chain's decoder, so the second instance gets a
    // numbered suffix.
    EXPECT_EQ(ChainFrom(b.graph, second->Output()), (QStringList{QStringLiteral("Best 0001"), QStringLiteral("sink2")}));
}

TEST(GraphBuilding, RenderChoosesTheDefaultRendererByType)
{
    Built b;
    auto window = std::make_shared<TestVideoRenderer>();
    // The window is only offered to the graph here; Render adds it when it first needs a video
    // renderer, as its Graph() check below shows.
    b.graph.SetVideoRenderer(window);

    // Video: into the owner's renderer (added to the graph), through the decoder.
    ASSERT_EQ(b.graph.Render(b.source->Output()), S_OK);
    EXPECT_EQ(window->Graph(), &b.graph);
    EXPECT_EQ(ChainFrom(b.graph, b.source->Output()),
              (QStringList{QStringLiteral("Decoder"), QStringLiteral("Test Video Renderer")}));
    // A pin already connected is not rendered a second time.
    EXPECT_EQ(b.graph.Render(b.source->Output()), VFW_E_ALREADY_CONNECTED);

    // A second video stream finds the window taken: a null renderer, directly.
    auto second = std::make_shared<FakeSource>(3);
    ASSERT_EQ(b.graph.AddFilter(second, QStringLiteral("second")), S_OK);
    ASSERT_EQ(b.graph.Render(second->Output()), S_OK);
    // With the window in use the stream goes into a null renderer, and no decoder is inserted in
    // front of it.
    EXPECT_EQ(ChainFrom(b.graph, second->Output()), (QStringList{QStringLiteral("Null Renderer")}));

    // Audio: an audio renderer of its own.
    auto sound = std::make_shared<FakeSource>(3, test::FakeAudioType(), 4, 7680);
    ASSERT_EQ(b.graph.AddFilter(sound, QStringLiteral("sound")), S_OK);
    ASSERT_EQ(b.graph.Render(sound->Output()), S_OK);
    auto* audio = dynamic_cast<AudioRenderer*>(&sound->Output()->ConnectedTo()->Filter());
    ASSERT_NE(audio, nullptr);

    ASSERT_EQ(b.graph.Run(), S_OK);
    ASSERT_TRUE(b.graph.waitForCompletion(5000));
    EXPECT_EQ(window->FrameCount(), 10);
    EXPECT_EQ(audio->BytesRendered(), 3 * 7680);
    ASSERT_EQ(b.graph.Stop(), S_OK);
}

TEST(GraphBuilding, RenderSplitsOtherStreamsAndUndoesWhatFails)
{
    FilterGraph graph;
    std::vector<FilterRegistration> catalog = TestCatalog();
    // A demultiplexer registered by its input major type alone, with no output types listed, for
    // the interleaved stream that no converter row takes.
    catalog.push_back({QStringLiteral("Fake Demux"), [] { return std::make_shared<test::FakeDemux>(); },
                       {MediaType::Major(MajorType::Interleaved)}, {}, Merit::Normal});
    graph.SetFilterCatalog(catalog);
    auto window = std::make_shared<TestVideoRenderer>();
    graph.SetVideoRenderer(window);
    auto source = std::make_shared<FakeSource>(1, test::FakeInterleavedType());
    ASSERT_EQ(graph.AddFilter(source, QStringLiteral("source")), S_OK);

    // The demultiplexer goes in; its video goes through the decoder to the window, its
    // audio to an audio renderer.
    ASSERT_EQ(graph.Render(source->Output()), S_OK);
    // In order of addition the window comes before the decoder, so the renderer was added before
    // the converter that reaches it.
    EXPECT_EQ(Names(graph), (QStringList{QStringLiteral("source"), QStringLiteral("Fake Demux"),
                                         QStringLiteral("Test Video Renderer"), QStringLiteral("Decoder"),
                                         QStringLiteral("Audio Renderer")}));
    // ChainFrom follows the demultiplexer's first connected output, the video one; the audio
    // branch is checked only through Names above.
    EXPECT_EQ(ChainFrom(graph, source->Output()),
              (QStringList{QStringLiteral("Fake Demux"), QStringLiteral("Decoder"), QStringLiteral("Test Video Renderer")}));
    ASSERT_EQ(graph.ClearGraph(), S_OK);

    // A stream nobody takes leaves the graph as it was.
    auto odd = std::make_shared<FakeSource>(1, test::VideoOf(Mjpg));
    ASSERT_EQ(graph.AddFilter(odd, QStringLiteral("odd")), S_OK);
    graph.SetVideoRenderer(std::make_shared<TestVideoRenderer>());
    EXPECT_EQ(graph.Render(odd->Output()), VFW_E_CANNOT_RENDER);
    EXPECT_EQ(Names(graph), QStringList{QStringLiteral("odd")});
    // The window tried for the unrenderable stream was taken out again and is attached to no
    // graph.
    EXPECT_EQ(graph.GetVideoRenderer()->Graph(), nullptr);
}

TEST(GraphBuilding, RenderStreamGoesThroughTheMiddleFilterIntoTheSink)
{
    // source (dvsd) -> middle (in place, takes dvsd) -> decoder -> sink (RGB24), as the
    // content scene detection graph is built.
    Built b;
    auto middle = std::make_shared<test::WatchingInPlace>();
    auto sink = std::make_shared<PickyRenderer>(Subtype::Rgb24);
    ASSERT_EQ(b.graph.AddFilter(middle, QStringLiteral("middle")), S_OK);
    ASSERT_EQ(b.graph.AddFilter(sink, QStringLiteral("sink")), S_OK);
    // Filters are passed rather than pins; the chain below shows the decoder placed after the
    // middle filter, not before it.
    ASSERT_EQ(b.graph.RenderStream(MajorType::Any, b.source.get(), middle.get(), sink.get()), S_OK);
    EXPECT_EQ(ChainFrom(b.graph, b.source->Output()),
              (QStringList{QStringLiteral("middle"), QStringLiteral("Decoder"), QStringLiteral("sink")}));
    ASSERT_EQ(b.graph.Run(), S_OK);
    ASSERT_TRUE(b.graph.waitForCompletion(5000));
    // The in-place filter saw all ten samples on their way to the sink.
    EXPECT_EQ(middle->transforms.load(), 10);
    EXPECT_EQ(sink->SamplesRendered(), 10);
    ASSERT_EQ(b.graph.Stop(), S_OK);

    // Rendering the sink's own output (none here) into a null renderer: nothing to render.
    EXPECT_EQ(b.graph.RenderStream(MajorType::Any, sink.get(), nullptr, nullptr), VFW_E_CANNOT_CONNECT);
}

TEST(GraphBuilding, RenderStreamWithoutMiddleFilterAndWithAMajorType)
{
    Built b;
    auto sound = std::make_shared<FakeSource>(2, test::FakeAudioType(), 4, 7680);
    auto sink = std::make_shared<PickyRenderer>(Subtype::Rgb32);
    auto audioSink = std::make_shared<test::RecordingRenderer>();
    ASSERT_EQ(b.graph.AddFilter(sound, QStringLiteral("sound")), S_OK);
    ASSERT_EQ(b.graph.AddFilter(sink, QStringLiteral("sink")), S_OK);
    ASSERT_EQ(b.graph.AddFilter(audioSink, QStringLiteral("audio sink")), S_OK);

    // The wrong major type is refused before anything is tried; an input pin is no source.
    EXPECT_EQ(b.graph.RenderStream(MajorType::Audio, b.source->Output(), nullptr, sink.get()),
              VFW_E_NO_ACCEPTABLE_TYPES);
    EXPECT_EQ(b.graph.RenderStream(MajorType::Any, sink->Input(), nullptr, audioSink.get()), VFW_E_INVALID_DIRECTION);
    EXPECT_FALSE(b.source->Output()->IsConnected());

    // Video matches the source's major type; a sink that takes RGB32 needs both steps, Decoder
    // then Converter.
    ASSERT_EQ(b.graph.RenderStream(MajorType::Video, b.source->Output(), nullptr, sink.get()), S_OK);
    EXPECT_EQ(ChainFrom(b.graph, b.source->Output()),
              (QStringList{QStringLiteral("Decoder"), QStringLiteral("Converter"), QStringLiteral("sink")}));
    ASSERT_EQ(b.graph.RenderStream(MajorType::Audio, sound->Output(), nullptr, audioSink.get()), S_OK);
    EXPECT_EQ(ChainFrom(b.graph, sound->Output()), QStringList{QStringLiteral("audio sink")});

    // A failure in the second half takes back the first: the middle filter is free again.
    auto third = std::make_shared<FakeSource>(1);
    auto middle = std::make_shared<test::WatchingInPlace>();
    auto odd = std::make_shared<PickyRenderer>(Mjpg);
    ASSERT_EQ(b.graph.AddFilter(third, QStringLiteral("third")), S_OK);
    ASSERT_EQ(b.graph.AddFilter(middle, QStringLiteral("middle")), S_OK);
    ASSERT_EQ(b.graph.AddFilter(odd, QStringLiteral("odd")), S_OK);
    // Counted before the attempt, so the check at the end shows every filter inserted for the
    // failed call was removed.
    const int before = int(b.graph.Filters().size());
    // No path leads from the middle filter to the MJPG sink, so the call fails after its first
    // half has been tried.
    EXPECT_EQ(b.graph.RenderStream(MajorType::Any, third->Output(), middle.get(), odd.get()), VFW_E_CANNOT_CONNECT);
    EXPECT_FALSE(third->Output()->IsConnected());
    EXPECT_FALSE(middle->Input()->IsConnected());
    EXPECT_EQ(int(b.graph.Filters().size()), before);
}

// A DV type 2 file's video stream rendered to the window: AVI splitter, DV decoder, window;
// played in real time, a seek while paused shows exactly the frame asked for.
TEST(GraphBuilding, DvType2VideoRendersThroughTheDvDecoder)
{
    // Uses the registry's real DV decoder, so machines without one skip.
    if (!FilterRegistry::Find(QStringLiteral("DV Video Decoder")))
        GTEST_SKIP() << "no DV Video Decoder registered";
    test::DvStreamBuilder stream;
    stream.recording(test::DvDateTime{2004, 5, 6, 7, 8, 9}, 8);
    // A type 2 file keeps video and audio as separate streams, so the splitter offers pin 0 for
    // video and pin 1 for audio, as used below.
    test::TempFile file = test::makeDvAvi(test::DvAviType::Type2, stream);
    FilterGraph graph;
    auto source = std::make_shared<FileSource>();
    auto splitter = std::make_shared<AviSplitter>();
    auto window = std::make_shared<TestVideoRenderer>();
    graph.SetVideoRenderer(window);
    // A clock makes playback run in real time rather than as fast as samples arrive.
    graph.SetDefaultSyncSource();
    ASSERT_EQ(graph.AddFilter(source, QStringLiteral("source")), S_OK);
    ASSERT_EQ(graph.AddFilter(splitter, QStringLiteral("splitter")), S_OK);
    ASSERT_EQ(source->Load(file.path()), S_OK);
    ASSERT_EQ(graph.Connect(source->Output(), splitter->Input()), S_OK);
    ASSERT_EQ(graph.Render(splitter->StreamPin(0)), S_OK);
    EXPECT_EQ(ChainFrom(graph, splitter->StreamPin(0)),
              (QStringList{QStringLiteral("DV Video Decoder"), QStringLiteral("Test Video Renderer")}));
    ASSERT_EQ(graph.Render(splitter->StreamPin(1)), S_OK);
    EXPECT_NE(dynamic_cast<AudioRenderer*>(&splitter->StreamPin(1)->ConnectedTo()->Filter()), nullptr);
    // Positions and media times below are counted in frames, so 3 means the fourth frame.
    ASSERT_EQ(graph.SetTimeFormat(TimeFormat::Frame), S_OK);

    ASSERT_EQ(graph.Pause(), S_OK);
    FilterState state;
    // Waiting for the paused state lets the first frame be shown before the seek.
    ASSERT_EQ(graph.GetState(5000, &state), S_OK);
    ASSERT_TRUE(window->WaitForFrames(1, 5000));
    ASSERT_EQ(graph.SetPositions(3, std::nullopt), S_OK);
    ASSERT_EQ(graph.Pause(), S_OK);
    ASSERT_EQ(graph.GetState(5000, &state), S_OK);
    ASSERT_TRUE(window->WaitForFrames(2, 5000));
    // The short sleep gives any frame beyond the one asked for time to arrive, so the equality
    // shows that only frames 0 and 3 were shown while paused.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(window->MediaTimes(), (std::vector<int64_t>{0, 3}));

    ASSERT_EQ(graph.Run(), S_OK);
    ASSERT_TRUE(graph.waitForCompletion(10000));
    // Running continues from frame 3 to the end: frames 1 and 2 are never shown, and 4 to 7
    // follow.
    EXPECT_EQ(window->MediaTimes(), (std::vector<int64_t>{0, 3, 4, 5, 6, 7}));
    // 720 pixels wide, the DV frame width the decoder puts out.
    EXPECT_EQ(window->Frames().front().format.width, 720);
    ASSERT_EQ(graph.Stop(), S_OK);
}

}  // namespace
}  // namespace ts
