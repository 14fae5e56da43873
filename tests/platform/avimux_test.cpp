// The AVI mux in graphs: files copied stream for stream read back by our splitter, by
// FFmpeg and by mediainfo; interleaving by time; OpenDML; INFO items.

#include "fakefilters.h"
#include "writegraphs.h"

#include "media/avireader.h"
#include "media/aviwriter.h"
#include "media/formatblocks.h"
#include "platform/mediapropertybag.h"
#include "platform/nullrenderer.h"

#include "support/avibuilder.h"
#include "support/dvsamples.h"
#include "support/printers.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace ts {
namespace {

using test::DvFrame;

// Lets a four-character literal such as Fcc("IVEL") be written inline as a FourCC.
constexpr FourCC Fcc(const char (&s)[5])
{
    return MakeFourCC(s);
}

// A DV source file: type 1, or type 2 with up to two PCM streams whose bytes differ from
// frame to frame (so a lost or moved chunk shows), interleaved per frame or, with
// `audioLast`, every audio chunk after all the video.
struct SourceSpec {
    const char* name;
    bool type1 = false;
    // DV system of the frames; PAL by default.
    const DvSystem* system = &DvPal;
    int frames = 12;
    // Number of PCM streams in a type 2 file; ignored for type 1.
    int audioStreams = 1;
    // Writes every audio chunk after all the video instead of one per frame.
    bool audioLast = false;
};

// Byte i is (frame * 7 + i * (stream + 1)) & 0xFF, e.g. 7 for byte 0 of frame 1 in stream 0, so
// chunks differ by both frame and stream.
QByteArray AudioChunk(int stream, int frame, int bytes)
{
    QByteArray pcm(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        pcm[i] = char((frame * 7 + i * (stream + 1)) & 0xFF);
    return pcm;
}

// Returns an empty string on success, otherwise the error text of the sink or writer that failed.
QString WriteSource(const QString& path, const SourceSpec& spec)
{
    test::DvStreamBuilder stream(*spec.system);
    stream.recording(test::DvDateTime{2006, 8, 1, 12, 0, 0}, spec.frames);
    FileByteSink sink;
    if (!sink.open(path))
        return sink.errorText();
    AviWriter w(sink);
    std::vector<DvFrame> frames = stream.build();
    if (spec.type1) {
        // Type 1: a single stream whose format carries the DV info taken from the first frame,
        // with every frame written to stream 0.
        w.addStream(AviWriter::DvType1Stream(*spec.system, EncodeDvInfo(DvInfoFromFrame(frames[0].data(), frames[0].size()))));
        for (const DvFrame& f : frames)
            w.writeChunk(0, f.data(), f.size());
    } else {
        // Type 2: video is stream 0, and each audio stream follows at 48 kHz stereo 16-bit, so
        // audio stream a writes chunk index 1 + a.
        w.addStream(AviWriter::DvVideoStream(*spec.system));
        for (int a = 0; a < spec.audioStreams; ++a)
            w.addStream(AviWriter::PcmStream(48000, 2, 16));
        auto audio = [&](int i) {
            for (int a = 0; a < spec.audioStreams; ++a) {
                // Four bytes per stereo sample; the sample count comes from frame i at 48 kHz, so
                // chunk sizes can vary from frame to frame.
                const QByteArray pcm = AudioChunk(a, i, 4 * test::pcmSamplesForFrame(frames[size_t(i)], 48000, i));
                w.writeChunk(1 + a, pcm.constData(), size_t(pcm.size()));
            }
        };
        for (int i = 0; i < spec.frames; ++i) {
            w.writeChunk(0, frames[size_t(i)].data(), frames[size_t(i)].size());
            if (!spec.audioLast)
                audio(i);
        }
        // With audioLast, all audio chunks follow the video, in frame order.
        for (int i = 0; spec.audioLast && i < spec.frames; ++i)
            audio(i);
    }
    // A writer failure is reported first; otherwise the result of closing the sink decides.
    if (!w.finish())
        return w.errorText();
    return sink.close() ? QString() : sink.errorText();
}

TEST(AviMux, OutputFirstThenInputsWithOneFreeInputLast)
{
    FilterGraph graph;
    auto mux = std::make_shared<AviMux>();
    auto video = std::make_shared<test::FakeSource>(3);
    auto audio = std::make_shared<test::FakeSource>(3, test::FakeAudioType());
    auto bytes = std::make_shared<test::FakeSource>(3, MediaType::Major(MajorType::Stream));
    auto nothing = std::make_shared<NullRenderer>();
    auto writer = std::make_shared<FileWriter>();
    int n = 0;
    for (auto f : std::initializer_list<std::shared_ptr<BaseFilter>>{mux, video, audio, bytes, nothing, writer})
        ASSERT_EQ(graph.AddFilter(f, QString::number(++n)), S_OK);

    // A fresh mux has two pins: the output at index 0 and one free input at index 1.
    ASSERT_EQ(mux->PinCount(), 2);
    EXPECT_EQ(mux->GetOutputPin(0), mux->Output());
    EXPECT_EQ(mux->GetInputPin(1), mux->FreeInput());

    // A byte stream is no AVI stream; a renderer without a byte sink cannot take the file.
    EXPECT_EQ(graph.ConnectDirect(bytes->Output(), mux->FreeInput()), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(graph.ConnectDirect(mux->Output(), nothing->Input()), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(graph.ConnectDirect(mux->Output(), writer->Input()), S_OK);

    // Each connection to the free input adds a new free input at the end, so the count grows to 3
    // and then 4, with the last pin free.
    ASSERT_EQ(graph.ConnectDirect(video->Output(), mux->GetPin(1)), S_OK);
    ASSERT_EQ(mux->PinCount(), 3);
    ASSERT_EQ(graph.ConnectDirect(audio->Output(), mux->GetPin(mux->PinCount() - 1)), S_OK);
    ASSERT_EQ(mux->PinCount(), 4);
    EXPECT_FALSE(mux->FreeInput()->IsConnected());
    EXPECT_EQ(mux->GetPin(2)->ConnectedTo(), audio->Output());

    // A free input left in the middle goes at the next connection.
    ASSERT_EQ(graph.Disconnect(mux->GetPin(1)), S_OK);
    // After pin 1 is disconnected, the next connection removes it: audio moves to pin 1, video
    // lands on pin 2, and pin 3 stays free, so the count stays at 4.
    ASSERT_EQ(graph.ConnectDirect(video->Output(), mux->FreeInput()), S_OK);
    ASSERT_EQ(mux->PinCount(), 4);
    EXPECT_EQ(mux->GetPin(1)->ConnectedTo(), audio->Output());
    EXPECT_EQ(mux->GetPin(2)->ConnectedTo(), video->Output());
    EXPECT_FALSE(mux->GetPin(3)->IsConnected());
}

// Whether a file's chunks lie in the file in the order of their start times (audio time
// counted in bytes).
bool ChunksInTimeOrder(const QString& path)
{
    // Any open or parse failure counts as not in order.
    FileByteSource file;
    if (!file.open(path))
        return false;
    AviReader reader(file);
    if (!reader.parse())
        return false;
    std::vector<std::pair<int64_t, double>> chunks;  // offset, start in seconds
    for (const AviStream& s : reader.streams()) {
        const auto wfx = DecodeWaveFormatEx(s.format);
        int64_t bytes = 0;
        for (size_t k = 0; k < s.chunks.size(); ++k) {
            // An audio chunk starts at the bytes before it divided by avgBytesPerSec, e.g. 7680
            // bytes at 192000 bytes/s is 0.04 s. A video chunk starts at its index times scale
            // over rate. The format block is only read for audio.
            const double start = s.header.fccType == MajorType::Audio
                                     ? double(bytes) / wfx->avgBytesPerSec
                                     : double(k) * s.header.scale / s.header.rate;
            chunks.emplace_back(s.chunks[k].offset, start);
            bytes += s.chunks[k].size;
        }
    }
    // After sorting the pairs by file offset, any start earlier than the one before it fails the
    // check. Equal starts pass, so a frame and its audio may share a time.
    std::sort(chunks.begin(), chunks.end());
    for (size_t i = 1; i < chunks.size(); ++i)
        if (chunks[i].second < chunks[i - 1].second)
            return false;
    return true;
}

// Two sources, each with a streaming thread of its own, feed video and audio of the same
// times: the file holds them alternately, each video frame before the audio of its time.
TEST(AviMux, InterleavesInputsFedByTwoThreads)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.avi");
    constexpr int frames = 60;
    auto video = std::make_shared<test::FakeSource>(frames);
    // A second source, with its own thread, supplies 60 audio chunks of 1920 * 4 bytes each.
    auto audio = std::make_shared<test::FakeSource>(frames, test::FakeAudioType(), 4, 1920 * 4);
    // WriteGraph connects the video source through the mux to the file writer; the audio source
    // then joins on the mux's free input.
    test::WriteGraph g(video, video->Output(), path);
    ASSERT_EQ(g.graph.AddFilter(audio, QStringLiteral("audio")), S_OK);
    ASSERT_EQ(g.graph.ConnectDirect(audio->Output(), g.mux->FreeInput()), S_OK);
    QString message;
    ASSERT_EQ(g.Run(&message), S_OK) << message.toStdString();

    FileByteSource file;
    ASSERT_TRUE(file.open(path));
    AviReader reader(file);
    ASSERT_TRUE(reader.parse());
    ASSERT_EQ(reader.streams().size(), 2u);
    std::vector<std::pair<int64_t, int>> chunks;  // offset, stream
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(reader.streams()[size_t(s)].chunks.size(), size_t(frames));
        for (const AviIndexEntry& c : reader.streams()[size_t(s)].chunks)
            chunks.emplace_back(c.offset, s);
    }
    // Chunks sorted by offset must alternate video, audio, video and so on, with stream 0 at even
    // positions.
    std::sort(chunks.begin(), chunks.end());
    for (size_t i = 0; i < chunks.size(); ++i)
        ASSERT_EQ(chunks[i].second, int(i % 2)) << "chunk " << i;
}

TEST(AviMux, CopiesDvFilesStreamForStream)
{
    const SourceSpec cases[] = {
        {"type 1 PAL", true},
        {"type 1 NTSC", true, &DvNtsc, 15},
        {"type 2 PAL", false},
        {"type 2 NTSC two audio streams", false, &DvNtsc, 15, 2},
        {"type 2 without audio", false, &DvPal, 5, 0},
        {"type 2 with all audio after the video", false, &DvPal, 12, 2, true},
    };
    // The external tools are looked up once, and the checks that need them are skipped when a tool
    // is missing.
    const bool ffprobe = test::HaveTool("ffprobe");
    const bool mediainfo = test::HaveTool("mediainfo");
    for (const SourceSpec& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString from = dir.filePath("in.avi");
        const QString to = dir.filePath("out.avi");
        ASSERT_EQ(WriteSource(from, c), QString());

        test::CopyGraph g(from, to);
        QString message;
        ASSERT_EQ(g.Run(&message), S_OK) << message.toStdString();
        EXPECT_TRUE(g.writer->Written());
        // Only the source and the copy may remain in the folder.
        EXPECT_EQ(test::FolderEntries(dir.path()), (QStringList{"in.avi", "out.avi"}));
        // The graph's position is the last frame written.
        int64_t position = 0;
        ASSERT_EQ(g.graph.GetCurrentPosition(&position), S_OK);
        // The expected position is the start time of frame frames - 1, at the system's rate and
        // scale.
        EXPECT_EQ(position, FrameToTime(c.frames - 1, c.system->rate, c.system->scale));

        // Our splitter: the same streams, types and samples.
        const auto before = test::ReadWithSplitter(from);
        const auto after = test::ReadWithSplitter(to);
        ASSERT_EQ(after.size(), before.size());
        // A type 1 file holds one stream; a type 2 file holds one video stream plus audioStreams.
        ASSERT_EQ(after.size(), size_t(c.type1 ? 1 : 1 + c.audioStreams));
        for (size_t s = 0; s < after.size(); ++s) {
            EXPECT_EQ(after[s].type, before[s].type) << after[s].type.describe().toStdString();
            EXPECT_EQ(after[s].samples, before[s].samples) << "stream " << s;
            EXPECT_EQ(after[s].bytes, before[s].bytes);
        }
        EXPECT_EQ(after[0].samples.size(), size_t(c.frames));
        // Audio beside the video of its time, whatever the source's order.
        if (!c.type1) {
            // This also holds for audioLast sources, whose audio chunks must end up beside the
            // video of their time.
            EXPECT_TRUE(ChunksInTimeOrder(to));
        }

        if (ffprobe) {
            const test::Probe in = test::RunFfprobe(from);
            const test::Probe out = test::RunFfprobe(to);
            EXPECT_EQ(out.codecTypes, in.codecTypes);
            EXPECT_EQ(out.codecNames, in.codecNames);
            ASSERT_EQ(out.packets.size(), in.packets.size());
            EXPECT_EQ(out.packets[0].size(), size_t(c.frames));
            // Packet lists are compared only for video streams; every stream is compared by total
            // bytes.
            for (size_t s = 0; s < out.packets.size(); ++s) {
                EXPECT_EQ(out.bytes[s], in.bytes[s]) << "stream " << s;
                if (out.codecTypes[qsizetype(s)] == "video") {
                    EXPECT_EQ(out.packets[s], in.packets[s]);
                }
            }
        }
        if (mediainfo) {
            const auto video = test::MediainfoTracks(to, "Video");
            ASSERT_EQ(video.size(), 1u);
            // mediainfo must see one DV video track with every frame, and as many audio tracks as
            // the source has.
            EXPECT_EQ(video[0]["Format"].toString(), "DV");
            EXPECT_EQ(video[0]["FrameCount"].toString().toInt(), c.frames);
            EXPECT_EQ(test::MediainfoTracks(to, "Audio").size(), test::MediainfoTracks(from, "Audio").size());
        }
    }
}

TEST(AviMux, BecomesOpenDmlBeyondTheRiffLimit)
{
    QTemporaryDir dir;
    const QString from = dir.filePath("in.avi");
    const QString to = dir.filePath("out.avi");
    SourceSpec spec{"type 2", false, &DvPal, 40, 1};
    ASSERT_EQ(WriteSource(from, spec), QString());

    test::CopyGraph g(from, to);
    g.mux->SetRiffLimit(1 << 20);  // a new RIFF chunk every 7 frames or so
    QString message;
    ASSERT_EQ(g.Run(&message), S_OK) << message.toStdString();

    FileByteSource file;
    ASSERT_TRUE(file.open(to));
    AviReader reader(file);
    ASSERT_TRUE(reader.parse()) << reader.errorText().toStdString();
    // The copy must be OpenDML, with the full frame count and indexes that were read rather than
    // rebuilt.
    EXPECT_TRUE(reader.isOpenDml());
    EXPECT_EQ(reader.totalFrames(), 40u);
    EXPECT_FALSE(reader.indexRebuilt());

    const auto before = test::ReadWithSplitter(from);
    const auto after = test::ReadWithSplitter(to);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].samples, before[0].samples);
    EXPECT_EQ(after[1].samples, before[1].samples);

    if (test::HaveTool("ffprobe")) {
        const test::Probe in = test::RunFfprobe(from);
        const test::Probe out = test::RunFfprobe(to);
        ASSERT_EQ(out.packets.size(), 2u);
        // ffprobe must see the same video packets and the same total audio bytes.
        EXPECT_EQ(out.packets[0], in.packets[0]);
        EXPECT_EQ(out.bytes[1], in.bytes[1]);
    }
}

// Chunks of a RIFF list body, as (id, body).
std::vector<std::pair<FourCC, QByteArray>> InfoChunks(const QByteArray& file)
{
    std::vector<std::pair<FourCC, QByteArray>> items;
    // INFO is searched from offset 12, past the RIFF header, and must have a LIST id eight bytes
    // before it; otherwise no items are returned.
    const qsizetype list = file.indexOf("INFO", 12);
    if (list < 8 || file.mid(list - 8, 4) != "LIST")
        return items;
    // The LIST size field sits four bytes before INFO and counts from INFO, so the body ends at
    // list + size.
    const qsizetype end = list - 4 + qFromLittleEndian<uint32_t>(file.constData() + list - 4) + 4;
    // Each item is an id, a 32-bit little-endian size and a body; the loop stops at the list end
    // or the file end, whichever comes first.
    for (qsizetype at = list + 4; at + 8 <= end && at + 8 <= file.size();) {
        const uint32_t size = qFromLittleEndian<uint32_t>(file.constData() + at + 4);
        items.emplace_back(qFromLittleEndian<uint32_t>(file.constData() + at), file.mid(at + 8, size));
        // Bodies are padded to even length, so a 5-byte body advances 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    return items;
}

TEST(AviMux, TakesInfoItemsFromAPropertyBag)
{
    QTemporaryDir dir;
    const QString from = dir.filePath("in.avi");
    const QString to = dir.filePath("out.avi");
    ASSERT_EQ(WriteSource(from, {"type 1", true, &DvPal, 3}), QString());
    test::CopyGraph g(from, to);

    const QString text = QStringLiteral("Datecode overwritten with 14/07/2004 10:02 by Tapestamp at 01/02/2024 é");
    EXPECT_TRUE(WriteInfoText(g.mux.get(), QStringLiteral("INFO/IVEL"), text));
    // Only "INFO/" and a four-character id make an item; other keys are left alone.
    MediaPropertyBag bag;
    bag.Write(QStringLiteral("INFO/ICMT"), QStringLiteral("first"));
    bag.Write(QStringLiteral("INFO/ICMT"), QStringLiteral("comment"));
    bag.Write(QStringLiteral("INFO/LONGER"), QStringLiteral("no"));
    bag.Write(QStringLiteral("Title"), QStringLiteral("no"));
    // A count of 3 shows that the second ICMT write replaced the first.
    EXPECT_EQ(bag.Count(), 3);
    EXPECT_EQ(g.mux->Load(bag), S_OK);
    // Only IVEL and ICMT become items; INFO/LONGER and Title are ignored.
    EXPECT_EQ(g.mux->InfoItems().size(), 2u);
    // Filters that take no bag, and no filter at all.
    EXPECT_FALSE(WriteInfoText(g.writer.get(), QStringLiteral("INFO/IVEL"), text));
    EXPECT_FALSE(WriteInfoText(nullptr, QStringLiteral("INFO/IVEL"), text));

    QString message;
    ASSERT_EQ(g.Run(&message), S_OK) << message.toStdString();
    QFile out(to);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const auto items = InfoChunks(out.readAll());
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].first, Fcc("IVEL"));
    // Items keep their order and are stored as UTF-8 with a terminating zero byte, which also
    // covers the non-ASCII character.
    EXPECT_EQ(items[0].second, text.toUtf8() + '\0');
    EXPECT_EQ(items[1].first, Fcc("ICMT"));
    EXPECT_EQ(items[1].second, QByteArray("comment") + '\0');
    // Adding the INFO list leaves the video samples unchanged.
    EXPECT_EQ(test::ReadWithSplitter(to)[0].samples, test::ReadWithSplitter(from)[0].samples);
    if (test::HaveTool("ffprobe")) {
        // ffprobe reports ICMT as the comment tag.
        EXPECT_EQ(test::RunFfprobe(to).formatTags["comment"].toString(), "comment");
    }
}

TEST(AviMux, WritesAFileAbove4GiBThatBothReadersReadToTheLastFrame)
{
    QTemporaryDir dir;
    constexpr int64_t frames = 30000;  // 4.32 GB of PAL frames
    // 30000 frames at 144100 bytes each, plus 1 GiB to spare; the test skips when the disk has
    // less free space.
    const int64_t needed = frames * 144100 + (int64_t(1) << 30);
    if (QStorageInfo(dir.path()).bytesAvailable() < needed) {
        std::printf("skipped: %s has too little free space for a 4.3 GB file\n", qPrintable(dir.path()));
        GTEST_SKIP() << "not enough free disk space for a 4.3 GB file";
    }
    test::DvFrameSpec spec;
    spec.recDate = test::DvDateTime{2004, 12, 31, 23, 0, 0};
    // Every frame repeats one picture except the last, which has bars and a different recording
    // time so it can be told apart.
    const DvFrame frame = test::buildDvFrame(spec);
    spec.picture = test::DvPicture::Bars;
    spec.recDate = test::DvDateTime{2005, 1, 1, 8, 0, 0};
    const DvFrame last = test::buildDvFrame(spec);
    auto source = std::make_shared<test::RepeatingDvSource>(frame, frames, last);
    const QString path = dir.filePath("big.avi");
    test::WriteGraph g(source, source->Output(), path);
    QString message;
    ASSERT_EQ(g.Run(&message), S_OK) << message.toStdString();
    // The file must be larger than a 32-bit size can express.
    EXPECT_GT(QFileInfo(path).size(), int64_t(1) << 32);

    // Our reader finds every frame through the OpenDML indexes; the splitter, seeking to
    // the end, delivers the last frame as it was written.
    {
        FileByteSource file;
        ASSERT_TRUE(file.open(path));
        AviReader reader(file);
        ASSERT_TRUE(reader.parse()) << reader.errorText().toStdString();
        EXPECT_TRUE(reader.isOpenDml());
        EXPECT_FALSE(reader.indexRebuilt());
        ASSERT_EQ(reader.streams().size(), 1u);
        EXPECT_EQ(reader.streams()[0].chunks.size(), size_t(frames));
        EXPECT_EQ(reader.totalFrames(), uint32_t(frames));
    }
    // The splitter reads only the last two frames, whose MD5s must match the repeated frame and
    // the distinct last frame.
    const auto tail = test::ReadWithSplitter(path, std::make_pair(frames - 2, frames));
    ASSERT_EQ(tail.size(), 1u);
    ASSERT_EQ(tail[0].samples.size(), 2u);
    const DvFrame beforeLast = source->Frame(frames - 2);
    EXPECT_EQ(tail[0].samples[0], test::Md5(beforeLast.data(), int64_t(beforeLast.size())));
    EXPECT_EQ(tail[0].samples[1], test::Md5(last.data(), int64_t(last.size())));

    if (test::HaveTool("ffprobe")) {
        // ffprobe counts every video packet, and the count must equal the frame count.
        const QJsonArray streams =
            QJsonDocument::fromJson(test::RunTool("ffprobe", {"-v", "error", "-select_streams", "v", "-count_packets",
                                                              "-show_entries", "stream=nb_read_packets", "-of", "json",
                                                              path}))
                .object()["streams"].toArray();
        ASSERT_EQ(streams.size(), 1);
        EXPECT_EQ(streams[0].toObject()["nb_read_packets"].toString().toLongLong(), frames);
        // Reading from 1195 s onward, near the end of the 1200 s (30000 frames at 25 fps), the
        // final packet's MD5 must be that of the distinct last frame.
        const QJsonArray packets =
            QJsonDocument::fromJson(test::RunTool("ffprobe", {"-v", "error", "-select_streams", "v", "-read_intervals",
                                                              "1195%", "-show_entries", "packet=data_hash",
                                                              "-show_data_hash", "md5", "-of", "json", path}))
                .object()["packets"].toArray();
        ASSERT_FALSE(packets.isEmpty());
        EXPECT_EQ(packets.last().toObject()["data_hash"].toString().toLatin1(),
                  "MD5:" + test::Md5(last.data(), int64_t(last.size())));
    }
    // Deletes the large file as soon as the checks finish.
    QFile::remove(path);
}

}  // namespace
}  // namespace ts
