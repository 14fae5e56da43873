// Type 1 -> type 2 -> type 1 through files, with the graphs of the conversion commands: the
// DV splitter feeds the AVI mux, the DV muxer feeds it back.

#include "dvaudiograph.h"

#include "media/dvaudio.h"
#include "platform/avimux.h"
#include "platform/dvmuxer.h"
#include "platform/filewriter.h"

#include "support/avibuilder.h"
#include "support/dvsamples.h"
#include "support/ffmpegdv.h"
#include "support/printers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ts {
namespace {

// source, AVI splitter, AVI mux and file writer; the builder wires what lies between.
struct FileGraph : test::SourceGraph {
    FileGraph(const QString& from, const QString& to) : test::SourceGraph(from)
    {
        EXPECT_EQ(graph.AddFilter(mux, QStringLiteral("avimux")), S_OK);
        EXPECT_EQ(graph.AddFilter(writer, QStringLiteral("destination")), S_OK);
        EXPECT_EQ(writer->SetFileName(to), S_OK);
        EXPECT_EQ(writer->SetOverwrite(true), S_OK);
    }

    bool Finish()
    {
        EXPECT_EQ(graph.ConnectDirect(mux->Output(), writer->Input()), S_OK);
        const bool ran = Run();
        EXPECT_TRUE(writer->Written()) << writer->ErrorText().toStdString();
        return ran && writer->Written();
    }

    std::shared_ptr<AviMux> mux = std::make_shared<AviMux>();
    std::shared_ptr<FileWriter> writer = std::make_shared<FileWriter>();
};

// The type 1 to type 2 graph: the 'iavs' stream into the DV splitter, each of its outputs to
// the AVI mux's free input.
bool Type1ToType2(const QString& from, const QString& to)
{
    FileGraph g(from, to);
    auto splitter = std::make_shared<DvSplitter>();
    EXPECT_EQ(g.graph.AddFilter(splitter, QStringLiteral("dvsplitter")), S_OK);
    EXPECT_EQ(g.graph.ConnectDirect(g.avi->StreamPin(0), splitter->Input()), S_OK);
    for (int j = 1; j < splitter->PinCount(); ++j)
        EXPECT_EQ(g.graph.ConnectDirect(splitter->GetOutputPin(j), g.mux->FreeInput()), S_OK);
    return g.Finish();
}

// The type 2 to type 1 graph: video to DV muxer input 0, the audio streams to its audio
// inputs, the DV muxer to the AVI mux.
bool Type2ToType1(const QString& from, const QString& to)
{
    FileGraph g(from, to);
    auto muxer = std::make_shared<DvMuxer>();
    EXPECT_EQ(g.graph.AddFilter(muxer, QStringLiteral("dvmuxer")), S_OK);
    EXPECT_EQ(g.graph.ConnectDirect(g.avi->StreamPin(0), muxer->GetInputPin(0)), S_OK);
    for (int i = 1; i < g.avi->StreamCount(); ++i)
        EXPECT_EQ(g.graph.ConnectDirect(g.avi->StreamPin(i), muxer->GetPin(muxer->PinCount() - 2)), S_OK);
    EXPECT_EQ(g.graph.ConnectDirect(muxer->Output(), g.mux->FreeInput()), S_OK);
    return g.Finish();
}

// Every stream of an AVI file, sample by sample.
std::vector<std::vector<test::KeptSample>> ReadStreams(const QString& path)
{
    test::SourceGraph g(path);
    std::vector<std::shared_ptr<test::KeepingRenderer>> keepers;
    for (int i = 0; i < g.avi->StreamCount(); ++i) {
        keepers.push_back(g.Keeper(QStringLiteral("stream %1").arg(i)));
        EXPECT_EQ(g.graph.ConnectDirect(g.avi->StreamPin(i), keepers.back()->Input()), S_OK);
    }
    EXPECT_TRUE(g.Run());
    std::vector<std::vector<test::KeptSample>> streams;
    for (const auto& k : keepers)
        streams.push_back(k->Samples());
    return streams;
}

std::vector<int16_t> Pcm(const std::vector<test::KeptSample>& samples)
{
    std::vector<int16_t> pcm;
    for (const auto& s : samples)
        for (std::size_t i = 0; i + 1 < s.bytes.size(); i += 2)
            pcm.push_back(int16_t(uint16_t(s.bytes[i] | s.bytes[i + 1] << 8)));
    return pcm;
}

bool SameOutsideAudio(const test::DvFrame& a, const test::DvFrame& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::size_t block = i % DifSequenceSize / DifBlockSize;
        if (a[i] != b[i] && !(block >= 6 && (block - 6) % 16 == 0))
            return false;
    }
    return true;
}

std::vector<std::vector<int16_t>> DecodeAll(const test::DvFrame& frame)
{
    const DvSystem* system = DvSystemForFrameSize(frame.size());
    const auto format = system ? ReadDvAudioFormat(frame, *system) : std::nullopt;
    std::vector<std::vector<int16_t>> pairs;
    for (int p = 0; format && p < format->pairs(); ++p) {
        pairs.emplace_back(std::size_t(format->samples) * 2);
        DecodeDvAudioPair(frame, *system, *format, p, pairs.back());
    }
    return pairs;
}

void RoundTrip(const std::vector<test::DvFrame>& frames, int pairs, bool byteIdentical)
{
    QTemporaryDir dir;
    const QString type1 = dir.filePath("type1.avi"), type2 = dir.filePath("type2.avi"),
                  back = dir.filePath("back.avi");
    ASSERT_TRUE(test::writeDvAvi(type1, test::DvAviType::Type1, frames));
    ASSERT_TRUE(Type1ToType2(type1, type2));

    // Type 2: the frames unchanged beside one PCM stream per pair, as FFmpeg reads the frames.
    const auto middle = ReadStreams(type2);
    ASSERT_EQ(int(middle.size()), 1 + pairs);
    ASSERT_EQ(middle[0].size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_TRUE(middle[0][i].bytes == frames[i]) << "frame " << i;
    const auto ffmpeg = test::ffmpegDvAudio(frames);
    for (int p = 0; p < pairs; ++p)
        EXPECT_TRUE(Pcm(middle[std::size_t(1 + p)]) == ffmpeg.samples[std::size_t(p)]) << "pair " << p;

    ASSERT_TRUE(Type2ToType1(type2, back));
    const auto result = ReadStreams(back);
    ASSERT_EQ(result.size(), 1u);
    ASSERT_EQ(result[0].size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const test::DvFrame& got = result[0][i].bytes;
        if (byteIdentical) {
            EXPECT_TRUE(got == frames[i]) << "frame " << i;
        } else {
            EXPECT_TRUE(SameOutsideAudio(got, frames[i])) << "frame " << i;
            EXPECT_EQ(DecodeAll(got), DecodeAll(frames[i])) << "frame " << i;
        }
    }
}

TEST(DvFileRoundTrip, Type1ToType2AndBackKeepsEveryFrame)
{
    for (const test::Mode& m : test::AllModes()) {
        SCOPED_TRACE(test::ModeName(m));
        RoundTrip(test::ToneFrames(m, 30), m.pairs, m.audio.bits == 16);
    }
}

TEST(DvFileRoundTrip, CamcorderSampleComesBackUnchanged)
{
    TS_REQUIRE_SAMPLE(test::SampleSonyFrames);
    RoundTrip(test::loadSampleFrames(test::SampleSonyFrames), 1, true);
}

}  // namespace
}  // namespace ts
