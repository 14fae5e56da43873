/*
 * Tests the DV stream splitter in a graph fed by a file source. The tests check what the splitter
 * finds when its input connects: the DV system, the count of whole frames, the leftover bytes and
 * its pins. They also check the media type and DVINFO block it offers downstream, seeking by
 * frame, and its refusal of input that is not DV. DvGraph builds the source, splitter and recorder
 * chain. FrameChecker compares every rendered sample with the file's bytes at the offset its frame
 * index implies. The tests rely on the splitter's output pin existing only while its input is
 * connected.
 */
#include "fakefilters.h"

#include "platform/dvstreamsplitter.h"
#include "platform/filesource.h"
#include "platform/filtergraph.h"
#include "platform/nullrenderer.h"

#include "support/dvframebuilder.h"
#include "support/dvsamples.h"
#include "support/printers.h"

#include <gtest/gtest.h>

#include <QFile>

namespace ts {
namespace {

// file source -> DV stream splitter -> recorder, with the bytes of every frame kept.
struct DvGraph {
    // The filters are added before the file is loaded and the pins are joined. The load and input
    // results are stored, not asserted, so a test can examine a failed connection. The output is
    // joined only when the splitter created an output pin.
    explicit DvGraph(const QString& path)
    {
        EXPECT_EQ(graph.AddFilter(source, QStringLiteral("source")), S_OK);
        EXPECT_EQ(graph.AddFilter(splitter, QStringLiteral("splitter")), S_OK);
        EXPECT_EQ(graph.AddFilter(renderer, QStringLiteral("renderer")), S_OK);
        loaded = source->Load(path);
        connected = graph.ConnectDirect(source->Output(), splitter->Input());
        if (splitter->Output()) {
            EXPECT_EQ(graph.ConnectDirect(splitter->Output(), renderer->Input()), S_OK);
        }
    }

    // Returns false if Run fails or the graph has not completed within 10 seconds.
    bool RunToEnd()
    {
        return graph.Run() == S_OK && graph.waitForCompletion(10000);
    }

    FilterGraph graph;
    std::shared_ptr<FileSource> source = std::make_shared<FileSource>();
    std::shared_ptr<DvStreamSplitter> splitter = std::make_shared<DvStreamSplitter>();
    std::shared_ptr<test::RecordingRenderer> renderer = std::make_shared<test::RecordingRenderer>();
    HResult loaded = E_FAIL;
    HResult connected = E_FAIL;
};

// Frames whose bytes the renderer saw, compared with the file's bytes.
class FrameChecker {
public:
    explicit FrameChecker(QByteArray file) : file_(std::move(file)) {}
    std::function<void(const MediaSample&)> Callback()
    {
        // The lambda captures this, so the checker must outlive every run of the graph that calls
        // it; the test keeps it in a shared_ptr for that reason.
        return [this](const MediaSample& s) {
            int64_t index = -1;
            s.GetMediaTime(&index, nullptr);
            const qsizetype size = s.GetActualDataLength();
            sizes.push_back(size);
            // The media start time is the frame index, and every frame of one DV system has the
            // same size. Frame n of a raw file therefore starts at n * size. For example, NTSC
            // frame 2 of 120000 bytes starts at 240000. A sample without a media time (index -1)
            // or one that would reach past the end of the file counts as a mismatch.
            const bool same = index >= 0 && (index + 1) * size <= file_.size() &&
                              std::memcmp(s.GetPointer(), file_.constData() + index * size, size_t(size)) == 0;
            // A single mismatch makes this false for the rest of the checker's life.
            allMatch = allMatch && same;
        };
    }
    std::vector<qsizetype> sizes;
    bool allMatch = true;

private:
    QByteArray file_;
};

TEST(DvStreamSplitter, SplitsTheNtscSampleIntoFiveFrames)
{
    TS_REQUIRE_SAMPLE(test::SampleSonyFrames);
    auto checker = std::make_shared<FrameChecker>(test::loadSampleBytes(test::SampleSonyFrames));
    auto renderer = std::make_shared<NullRenderer>();
    renderer->SetSampleCallback(checker->Callback());

    FilterGraph graph;
    auto source = std::make_shared<FileSource>();
    auto splitter = std::make_shared<DvStreamSplitter>();
    ASSERT_EQ(graph.AddFilter(source, {}), S_OK);
    ASSERT_EQ(graph.AddFilter(splitter, {}), S_OK);
    ASSERT_EQ(graph.AddFilter(renderer, {}), S_OK);
    ASSERT_EQ(source->Load(test::samplePath(test::SampleSonyFrames)), S_OK);
    // Before the source is connected, its output type still has subtype Any.
    EXPECT_EQ(source->Output()->CurrentMediaType().subtype, Subtype::Any);  // not yet connected
    ASSERT_EQ(graph.ConnectDirect(source->Output(), splitter->Input()), S_OK);

    // Output first, input last, as the AVI splitter.
    ASSERT_EQ(splitter->PinCount(), 2);
    // The output pin is index 0 and the input pin is index 1.
    EXPECT_EQ(splitter->GetOutputPin(0), splitter->Output());
    EXPECT_EQ(splitter->GetInputPin(1), splitter->Input());
    EXPECT_EQ(splitter->System(), &DvNtsc);
    EXPECT_EQ(splitter->FrameCount(), 5);
    EXPECT_EQ(splitter->TrailingBytes(), 0);
    ASSERT_EQ(graph.ConnectDirect(splitter->Output(), renderer->Input()), S_OK);
    const MediaType& type = renderer->Input()->CurrentMediaType();
    EXPECT_EQ(type.majorType, MajorType::Interleaved);
    EXPECT_EQ(type.subtype, Subtype::Dvsd);
    EXPECT_EQ(type.formatType, FormatType::DvInfo);
    EXPECT_EQ(type.format.size(), 32);
    EXPECT_NE(DecodeDvInfo(type.format)->aauxSrc, 0u);  // the camcorder wrote audio packs

    // In frame time format the duration and the positions are counted in frames, so the five-frame
    // file reports 5.
    ASSERT_EQ(graph.SetTimeFormat(TimeFormat::Frame), S_OK);
    int64_t duration = 0;
    ASSERT_EQ(graph.GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 5);
    ASSERT_EQ(graph.Run(), S_OK);
    ASSERT_TRUE(graph.waitForCompletion(10000));
    // Five samples, each one whole NTSC frame of 120000 bytes.
    EXPECT_EQ(checker->sizes, std::vector<qsizetype>(5, 120000));
    EXPECT_TRUE(checker->allMatch);
    ASSERT_EQ(graph.Stop(), S_OK);

    // Frames 1 and 2 only.
    checker->sizes.clear();
    // A start of 1 and a stop of 3 deliver frames 1 and 2 only, so the stop is exclusive.
    // Afterwards the position reads 2, not 3.
    ASSERT_EQ(graph.SetPositions(1, 3), S_OK);
    ASSERT_EQ(graph.Run(), S_OK);
    ASSERT_TRUE(graph.waitForCompletion(10000));
    EXPECT_EQ(checker->sizes.size(), 2u);
    EXPECT_TRUE(checker->allMatch);
    int64_t position = 0;
    ASSERT_EQ(graph.GetCurrentPosition(&position), S_OK);
    EXPECT_EQ(position, 2);
}

// The PAL sample holds only 4400 bytes. The input still connects, but there are no whole frames
// and every byte is trailing.
TEST(DvStreamSplitter, ThePalPieceHasNoWholeFrameAndEndsAtOnce)
{
    TS_REQUIRE_SAMPLE(test::SamplePalPiece);
    DvGraph g(test::samplePath(test::SamplePalPiece));
    ASSERT_EQ(g.loaded, S_OK);
    ASSERT_EQ(g.connected, S_OK);
    EXPECT_EQ(g.splitter->System(), &DvPal);
    EXPECT_FALSE(g.splitter->HasWholeFrame());
    EXPECT_EQ(g.splitter->FrameCount(), 0);
    EXPECT_EQ(g.splitter->TrailingBytes(), 4400);

    // The graph must reach Pause and settle its state within 5 seconds even though no sample will
    // ever arrive.
    ASSERT_EQ(g.graph.Pause(), S_OK);
    FilterState state;
    EXPECT_EQ(g.graph.GetState(5000, &state), S_OK);
    EXPECT_TRUE(g.RunToEnd());
    EXPECT_EQ(g.renderer->SamplesRendered(), 0);
    int64_t duration = -1;
    ASSERT_EQ(g.graph.GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 0);
}

// Builds three identical PAL frames with 32 kHz, 12-bit, four-channel audio and a 16:9 display
// select. It then appends 1000 bytes of 0x55, which the splitter must report as trailing.
TEST(DvStreamSplitter, ReportsAnIncompleteLastFrameAndDescribesTheFirst)
{
    test::DvFrameSpec spec;
    spec.system = &DvPal;
    spec.audio = test::DvAudioSpec{32000, 12, test::DvAudioChannels::FourChannels};
    spec.displaySelect = test::DisplaySelect16x9;
    const test::DvFrame frame = test::buildDvFrame(spec);
    test::TempFile file = test::makeRawDv({frame, frame, frame});
    {
        QFile f(file.path());
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(1000, '\x55'));
    }

    DvGraph g(file.path());
    ASSERT_EQ(g.connected, S_OK);
    EXPECT_EQ(g.splitter->FrameCount(), 3);
    EXPECT_EQ(g.splitter->TrailingBytes(), 1000);
    EXPECT_TRUE(g.RunToEnd());
    EXPECT_EQ(g.renderer->SamplesRendered(), 3);  // the 1000 bytes are never a frame

    // DVINFO holds the payload bytes of the frame's own packs.
    auto payload = [&](int offset) {
        // Reads the four bytes that follow the pack's first byte, in little-endian order. For
        // example, bytes 01 02 03 04 give 0x04030201.
        return uint32_t(frame[size_t(offset) + 1]) | uint32_t(frame[size_t(offset) + 2]) << 8 |
               uint32_t(frame[size_t(offset) + 3]) << 16 | uint32_t(frame[size_t(offset) + 4]) << 24;
    };
    const auto info = DecodeDvInfo(g.renderer->Input()->CurrentMediaType().format);
    ASSERT_TRUE(info);
    // The audio pack starts 3 bytes into its block, so +3 points at the pack's first byte.
    EXPECT_EQ(info->aauxSrc, payload(test::dvAudioBlockOffset(0, test::dvAauxMainBlock(0, 0)) + 3));
    EXPECT_EQ(info->aauxCtl, payload(test::dvAudioBlockOffset(0, test::dvAauxMainBlock(0, 1)) + 3));
    // The second source pack is taken from sequence 6, not sequence 0.
    EXPECT_EQ(info->aauxSrc1, payload(test::dvAudioBlockOffset(6, test::dvAauxMainBlock(6, 0)) + 3));
    EXPECT_EQ(info->vauxSrc, payload(test::dvVauxPackOffset(0, test::dvVauxMainPack(0, 0))));
    EXPECT_EQ(info->vauxCtl, payload(test::dvVauxPackOffset(0, test::dvVauxMainPack(0, 1))));
}

// FileSource loads any readable file. The DV check happens only when the splitter's input
// connects. That connection fails, the splitter sets its error text, no output pin appears, and
// the source stays unconnected.
TEST(DvStreamSplitter, RefusesWhatIsNotADvFile)
{
    test::TempFile text(QStringLiteral("notes.txt"));
    {
        QFile f(text.path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Not a DV file at all, just some words.\n");
    }
    DvGraph g(text.path());
    ASSERT_EQ(g.loaded, S_OK);
    EXPECT_EQ(g.connected, VFW_E_INVALID_FILE_FORMAT);
    EXPECT_FALSE(g.splitter->ErrorText().isEmpty());
    EXPECT_EQ(g.splitter->PinCount(), 1);
    EXPECT_FALSE(g.source->Output()->IsConnected());

    test::TempFile tiny(QStringLiteral("tiny.dv"));
    {
        QFile f(tiny.path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A 2-byte file is too short to hold any DV data and is refused in the same way.
        f.write("\x1f\x07", 2);
    }
    DvGraph t(tiny.path());
    EXPECT_EQ(t.connected, VFW_E_INVALID_FILE_FORMAT);
}

TEST(DvStreamSplitter, DisconnectingTheInputRemovesTheOutput)
{
    TS_REQUIRE_SAMPLE(test::SampleSonyPerfect);
    DvGraph g(test::samplePath(test::SampleSonyPerfect));
    ASSERT_EQ(g.connected, S_OK);
    OutputPin* output = g.splitter->Output();
    ASSERT_TRUE(output->IsConnected());
    // Loading again while the source's output is connected is refused.
    EXPECT_EQ(g.source->Load(test::samplePath(test::SampleSonyPerfect)), VFW_E_ALREADY_CONNECTED);
    ASSERT_EQ(g.graph.Disconnect(g.splitter->Input()), S_OK);
    EXPECT_EQ(g.splitter->PinCount(), 1);
    EXPECT_EQ(g.splitter->Output(), nullptr);
    // The pointer taken before the disconnect still refers to a live pin, which is no longer
    // connected.
    EXPECT_FALSE(output->IsConnected());  // still a valid object, now alone
    EXPECT_FALSE(g.renderer->Input()->IsConnected());
}

// A path that cannot be opened fails with E_FAIL. The error text names the file, and the output
// pin reports that it is not connected.
TEST(FileSource, ReportsAFileThatCannotBeOpened)
{
    FileSource source;
    const QString path = QStringLiteral("/nonexistent/folder/video.avi");
    EXPECT_EQ(source.Load(path), E_FAIL);
    EXPECT_FALSE(source.IsLoaded());
    EXPECT_TRUE(source.ErrorText().contains(QStringLiteral("video.avi"))) << source.ErrorText().toStdString();
    MediaType type;
    EXPECT_EQ(source.Output()->ConnectionMediaType(&type), VFW_E_NOT_CONNECTED);
}

}  // namespace
}  // namespace ts
