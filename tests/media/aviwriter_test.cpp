// AviWriter: layouts checked byte by byte with a small RIFF walker, and the written files
// read back by ffprobe and mediainfo as independent readers.

#include "media/aviwriter.h"
#include "media/formatblocks.h"
#include "media/riffwriter.h"

#include "support/printers.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>

#include "support/dvframebuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace ts {
namespace {

// The DVINFO block of a whole frame, as a type 1 stream stores it.
QByteArray DvInfoBlock(const QByteArray& frame)
{
    return EncodeDvInfo(DvInfoFromFrame(reinterpret_cast<const uint8_t*>(frame.constData()), std::size_t(frame.size())));
}


constexpr FourCC Fcc(const char (&s)[5])
{
    return MakeFourCC(s);
}

uint8_t Byte(const QByteArray& b, int64_t at)
{
    return uint8_t(b.at(qsizetype(at)));
}

uint16_t Le16(const QByteArray& b, int64_t at)
{
    return uint16_t(Byte(b, at) | Byte(b, at + 1) << 8);
}

uint32_t Le32(const QByteArray& b, int64_t at)
{
    return uint32_t(Le16(b, at)) | uint32_t(Le16(b, at + 2)) << 16;
}

uint64_t Le64(const QByteArray& b, int64_t at)
{
    return uint64_t(Le32(b, at)) | uint64_t(Le32(b, at + 4)) << 32;
}

// 'ix##' chunks.
bool IsStandardIndex(FourCC id)
{
    return (id & 0xFFFF) == (MakeFourCC("ix00") & 0xFFFF);
}

// One chunk of a RIFF tree; lists (RIFF, LIST) carry their type and children.
struct RiffNode {
    FourCC id = 0;
    FourCC type = 0;
    int64_t offset = 0;  // of the chunk header
    uint32_t size = 0;
    std::vector<RiffNode> children;

    int64_t data() const { return offset + 8; }
    std::vector<const RiffNode*> all(FourCC chunk, FourCC listType = 0) const
    {
        std::vector<const RiffNode*> found;
        for (const RiffNode& c : children)
            if (c.id == chunk && (listType == 0 || c.type == listType))
                found.push_back(&c);
        return found;
    }
    const RiffNode* find(FourCC chunk, FourCC listType = 0) const
    {
        const auto found = all(chunk, listType);
        return found.empty() ? nullptr : found.front();
    }
};

// Strict walk: every child must fit its parent exactly (pad bytes included), so a wrong
// size anywhere makes the walk fail.
bool Walk(const QByteArray& file, int64_t begin, int64_t end, std::vector<RiffNode>& out)
{
    int64_t at = begin;
    while (at < end) {
        if (end - at < 8)
            return false;
        RiffNode node;
        node.offset = at;
        node.id = Le32(file, at);
        node.size = Le32(file, at + 4);
        const int64_t next = at + 8 + node.size + (node.size & 1);
        if (next > end)
            return false;
        if (node.id == RiffWriter::RiffId || node.id == RiffWriter::ListId) {
            if (node.size < 4)
                return false;
            node.type = Le32(file, at + 8);
            if (!Walk(file, at + 12, at + 8 + node.size, node.children))
                return false;
        }
        out.push_back(std::move(node));
        at = next;
    }
    return true;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool HaveNtscSample()
{
    return QFile::exists(QStringLiteral(TAPESTAMP_SAMPLES_DIR "/dv-toolbox_sony_good_quality.dv"));
}

// The five NTSC frames of a real camcorder recording (32 kHz 12-bit audio, 4 channels), or
// five built frames of the same kind where the samples are not provided.
const std::vector<QByteArray>& NtscFrames()
{
    static const std::vector<QByteArray> frames = [] {
        const QByteArray all = ReadAll(QStringLiteral(TAPESTAMP_SAMPLES_DIR "/dv-toolbox_sony_good_quality.dv"));
        std::vector<QByteArray> v;
        for (int i = 0; i + DvNtsc.frameSize <= all.size(); i += DvNtsc.frameSize)
            v.push_back(all.mid(i, DvNtsc.frameSize));
        if (v.empty()) {
            test::DvStreamBuilder stream(DvNtsc);
            stream.format().audio = test::DvAudioSpec{32000, 12, test::DvAudioChannels::FourChannels};
            stream.setTimecode(test::DvTimecode{0, 0, 2, 17});
            stream.recording({2024, 7, 8, 19, 55, 58}, 5);
            for (int i = 0; i < stream.size(); ++i)
                v.push_back(test::toByteArray(stream.build(i)));
        }
        return v;
    }();
    return frames;
}

bool HaveTool(const QString& name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

QByteArray RunTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit)
        return {};
    return p.readAllStandardOutput();
}

// PAL frames of a test picture, made by FFmpeg's DV encoder.
std::vector<QByteArray> PalFrames(const QString& dir, int count)
{
    const QString path = dir + QStringLiteral("/pal.dv");
    RunTool(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=720x576:r=25",
                                       "-frames:v", QString::number(count), "-c:v", "dvvideo", "-pix_fmt",
                                       "yuv420p", "-f", "dv", path});
    const QByteArray all = ReadAll(path);
    std::vector<QByteArray> v;
    for (int i = 0; i + DvPal.frameSize <= all.size(); i += DvPal.frameSize)
        v.push_back(all.mid(i, DvPal.frameSize));
    return v;
}

// What a test file holds: DV type 1, or type 2 with `audioStreams` 32 kHz stereo streams.
struct Recipe {
    bool type1 = true;
    int audioStreams = 1;
    int frames = 5;
    int64_t riffLimit = AviWriter::DefaultRiffLimit;
    std::vector<QByteArray> source;  // frames used in turn; empty: synthetic numbered frames
    QString ivel;                    // an INFO 'IVEL' item when not empty
};

constexpr int PcmBlocksPerFrame = 1068;  // 32 kHz at 29.97 frames per second, rounded up

// Frame i of the recipe: a source frame in turn, or 120000 bytes that carry their number.
QByteArray FrameData(const Recipe& r, int i)
{
    if (!r.source.empty())
        return r.source[std::size_t(i) % r.source.size()];
    QByteArray frame(DvNtsc.frameSize, char(i));
    std::memcpy(frame.data(), &i, sizeof i);
    return frame;
}

QByteArray AudioData(int frame, int stream)
{
    QByteArray pcm(PcmBlocksPerFrame * 4, char(0));
    for (int k = 0; k < pcm.size(); k += 2)
        pcm[k] = char(frame * 7 + stream + k);
    return pcm;
}

// Writes the recipe through `sink`; stops at the first failure and returns the writer's
// message (empty on success).
QString Write(ByteSink& sink, const Recipe& r)
{
    AviWriter w(sink);
    w.setRiffLimit(r.riffLimit);
    const DvSystem& system = r.source.empty() ? DvNtsc : *DvSystemForFrameSize(std::size_t(r.source[0].size()));
    const QByteArray first = FrameData(r, 0);
    if (r.type1) {
        w.addStream(AviWriter::DvType1Stream(
            system, DvInfoBlock(first)));
    } else {
        w.addStream(AviWriter::DvVideoStream(system));
        for (int a = 0; a < r.audioStreams; ++a)
            w.addStream(AviWriter::PcmStream(32000, 2, 16));
    }
    if (!r.ivel.isEmpty())
        w.addInfo(Fcc("IVEL"), r.ivel);
    for (int i = 0; i < r.frames; ++i) {
        const QByteArray frame = FrameData(r, i);
        if (!r.type1)
            for (int a = 0; a < r.audioStreams; ++a) {
                const QByteArray pcm = AudioData(i, a);
                if (!w.writeChunk(1 + a, pcm.constData(), std::size_t(pcm.size())))
                    return w.errorText();
            }
        if (!w.writeChunk(0, frame.constData(), std::size_t(frame.size())))
            return w.errorText();
    }
    return w.finish() ? QString() : w.errorText();
}

QByteArray WriteToMemory(const Recipe& r)
{
    MemoryByteSink sink;
    const QString error = Write(sink, r);
    EXPECT_EQ(error, QString());
    return sink.data();
}

QString WriteToFile(const QString& path, const Recipe& r)
{
    FileByteSink sink;
    QString error;
    if (!sink.open(path, &error))
        return error;
    error = Write(sink, r);
    if (!sink.close() && error.isEmpty())
        error = sink.errorText();
    return error;
}

// A parsed file with shortcuts to its parts.
struct Parsed {
    QByteArray file;
    std::vector<RiffNode> top;
    const RiffNode* hdrl = nullptr;

    explicit Parsed(QByteArray bytes) : file(std::move(bytes))
    {
        if (!Walk(file, 0, file.size(), top) || top.empty())
            return;
        hdrl = top[0].find(RiffWriter::ListId, Fcc("hdrl"));
    }
    bool valid() const { return hdrl != nullptr; }
    uint32_t avih(int field) const { return Le32(file, hdrl->find(Fcc("avih"))->data() + 4 * field); }
    const RiffNode& strl(int stream) const { return *hdrl->all(RiffWriter::ListId, Fcc("strl"))[std::size_t(stream)]; }
    uint32_t strh(int stream, int field) const { return Le32(file, strl(stream).find(Fcc("strh"))->data() + 4 * field); }
    QByteArray body(const RiffNode& n) const { return file.mid(n.data(), n.size); }
    // Chunks of every 'movi' list, in file order, index chunks left out.
    std::vector<const RiffNode*> mediaChunks() const
    {
        std::vector<const RiffNode*> v;
        for (const RiffNode& riff : top)
            for (const RiffNode* movi : riff.all(RiffWriter::ListId, Fcc("movi")))
                for (const RiffNode& c : movi->children)
                    if (!IsStandardIndex(c.id))
                        v.push_back(&c);
        return v;
    }
};

// The chunk ids a recipe writes, in order.
std::vector<FourCC> ExpectedIds(const Recipe& r)
{
    std::vector<FourCC> ids;
    const FourCC audio[] = {Fcc("01wb"), Fcc("02wb")};
    for (int i = 0; i < r.frames; ++i) {
        if (!r.type1)
            for (int a = 0; a < r.audioStreams; ++a)
                ids.push_back(audio[a]);
        ids.push_back(Fcc("00dc"));
    }
    return ids;
}

std::string Hex(const QByteArray& bytes)
{
    return bytes.toHex().toStdString();
}

TEST(AviWriter, DvInfoTakesTheAauxAndVauxSourcePacks)
{
    if (!HaveNtscSample())
        GTEST_SKIP() << "the DV camcorder samples are not provided";
    ASSERT_EQ(NtscFrames().size(), 5u);
    const QByteArray& frame = NtscFrames()[0];
    const auto* data = reinterpret_cast<const uint8_t*>(frame.constData());
    const auto hex = [](const DvInfo& info) { return Hex(EncodeDvInfo(info)); };
    // This camcorder records two stereo pairs; the AAUX packs of the second half of the
    // frame (sequences 5 to 9) describe the second pair (CH = 1 in the source pack, its own
    // control pack). PC1..PC4 of: AAUX source and control of each half, VAUX source and
    // control, then two reserved zero dwords.
    const std::string whole = "cf30c0d1" "03cfa0ff" "cf3fc0d1" "03ffa0ff" "ffff00ff" "0380fcff" "00000000" "00000000";
    EXPECT_EQ(hex(DvInfoFromFrame(data, std::size_t(frame.size()))), whole);
    EXPECT_EQ(hex(DvInfoFromFrame(data, std::size_t(frame.size()), DvFrameExtent::Damaged)), whole);
    // A frame cut after its first sequence is not a frame; read as the damaged start of a
    // stream it is the first sequence of an NTSC frame (its header says so), so it gives the
    // first pair's packs and nothing of the second half.
    const std::string zeros(64, '0');
    EXPECT_EQ(hex(DvInfoFromFrame(data, 12000)), zeros);
    EXPECT_EQ(hex(DvInfoFromFrame(data, 12000, DvFrameExtent::Damaged)),
              "cf30c0d1" "03cfa0ff" "00000000" "00000000" "ffff00ff" "0380fcff" "00000000" "00000000");

    // Packs that are missing (a frame from an empty stretch of tape, a cut piece of a frame,
    // nothing at all) read as zeros.
    const QByteArray blank = ReadAll(QStringLiteral(TAPESTAMP_SAMPLES_DIR "/video-tools_sony_drop_frame.dv"));
    EXPECT_EQ(hex(DvInfoFromFrame(reinterpret_cast<const uint8_t*>(blank.constData()), blank.size())), zeros);
    EXPECT_EQ(hex(DvInfoFromFrame(data, 11999, DvFrameExtent::Damaged)), zeros);
    EXPECT_EQ(hex(DvInfoFromFrame(nullptr, 144000)), zeros);
}

TEST(AviWriter, StreamSpecsOfTheDvLayouts)
{
    const QByteArray info(32, '\x11');
    const AviWriter::StreamSpec t1 = AviWriter::DvType1Stream(DvPal, info);
    EXPECT_EQ(t1.type, Fcc("iavs"));
    EXPECT_EQ(t1.handler, Fcc("dvsd"));
    EXPECT_EQ(t1.rate, 25u);
    EXPECT_EQ(t1.scale, 1u);
    EXPECT_EQ(t1.format, info);
    EXPECT_EQ(AviWriter::DvType1Stream(DvNtsc, QByteArray("ab")).format.size(), 32);

    for (const DvSystem* system : {&DvPal, &DvNtsc}) {
        const AviWriter::StreamSpec v = AviWriter::DvVideoStream(*system);
        EXPECT_EQ(v.type, Fcc("vids"));
        ASSERT_EQ(v.format.size(), 40);
        EXPECT_EQ(Le32(v.format, 4), uint32_t(system->width));
        EXPECT_EQ(Le32(v.format, 8), uint32_t(system->height));
        EXPECT_EQ(Le32(v.format, 16), Fcc("dvsd"));
        EXPECT_EQ(Le32(v.format, 20), uint32_t(system->frameSize));
        EXPECT_EQ(v.rate * 1.0 / v.scale, system->fps());
    }

    const AviWriter::StreamSpec a = AviWriter::PcmStream(48000, 2, 16);
    EXPECT_EQ(a.type, Fcc("auds"));
    EXPECT_EQ(a.sampleSize, 4u);
    EXPECT_EQ(a.rate / a.scale, 48000u);
    ASSERT_EQ(a.format.size(), 18);
    EXPECT_EQ(Le16(a.format, 0), 1);                  // PCM
    EXPECT_EQ(Le32(a.format, 8), 192000u);            // bytes per second
    EXPECT_EQ(Le16(a.format, 12), 4);                 // block align
    EXPECT_EQ(Le16(a.format, 14), 16);
}

// Every chunk of the first RIFF is in idx1, in order, with its offset from the 'movi' list
// type, size and key frame flag.
void ExpectIdx1Matches(const Parsed& p, const RiffNode& riff)
{
    const RiffNode* movi = riff.find(RiffWriter::ListId, Fcc("movi"));
    const RiffNode* idx1 = riff.find(Fcc("idx1"));
    ASSERT_TRUE(movi && idx1);
    std::vector<const RiffNode*> chunks;
    for (const RiffNode& c : movi->children)
        if (!IsStandardIndex(c.id))
            chunks.push_back(&c);
    ASSERT_EQ(idx1->size, chunks.size() * 16);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const int64_t e = idx1->data() + int64_t(i) * 16;
        EXPECT_EQ(Le32(p.file, e), chunks[i]->id) << i;
        EXPECT_EQ(Le32(p.file, e + 4), 0x10u) << i;
        EXPECT_EQ(movi->data() + Le32(p.file, e + 8), chunks[i]->offset) << i;
        EXPECT_EQ(Le32(p.file, e + 12), chunks[i]->size) << i;
    }
}

TEST(AviWriter, Type1LayoutWithInfoItem)
{
    Recipe r;
    r.source = NtscFrames();
    r.ivel = QStringLiteral("Datecode overwritten with 08/07/2024 by Tapestamp");
    const Parsed p(WriteToMemory(r));
    ASSERT_TRUE(p.valid());
    ASSERT_EQ(p.top.size(), 1u);  // one RIFF chunk: no OpenDML
    EXPECT_EQ(p.top[0].type, Fcc("AVI "));
    EXPECT_EQ(p.top[0].offset + 8 + p.top[0].size, p.file.size());

    EXPECT_EQ(p.avih(0), 33367u);  // microseconds per frame
    EXPECT_EQ(p.avih(4), 5u);      // frames
    EXPECT_EQ(p.avih(6), 1u);      // streams
    EXPECT_EQ(p.avih(7), 120000u);
    EXPECT_EQ(p.avih(8), 720u);
    EXPECT_EQ(p.avih(9), 480u);
    EXPECT_EQ(p.strh(0, 0), Fcc("iavs"));
    EXPECT_EQ(p.strh(0, 1), Fcc("dvsd"));
    EXPECT_EQ(p.strh(0, 5), 1001u);
    EXPECT_EQ(p.strh(0, 6), 30000u);
    EXPECT_EQ(p.strh(0, 8), 5u);  // length
    const RiffNode* strf = p.strl(0).find(Fcc("strf"));
    ASSERT_TRUE(strf);
    const QByteArray& f0 = NtscFrames()[0];
    EXPECT_EQ(Hex(p.body(*strf)), Hex(DvInfoBlock(f0)));
    // The room for the OpenDML indexes stays padding in a file of one RIFF chunk.
    EXPECT_EQ(p.strl(0).find(Fcc("indx")), nullptr);
    EXPECT_NE(p.strl(0).find(Fcc("JUNK")), nullptr);
    EXPECT_EQ(p.hdrl->find(RiffWriter::ListId, Fcc("odml")), nullptr);

    const RiffNode* info = p.top[0].find(RiffWriter::ListId, Fcc("INFO"));
    ASSERT_TRUE(info);
    ASSERT_EQ(info->children.size(), 1u);
    EXPECT_EQ(info->children[0].id, Fcc("IVEL"));
    EXPECT_EQ(p.body(info->children[0]), r.ivel.toUtf8() + '\0');

    const auto chunks = p.mediaChunks();
    ASSERT_EQ(chunks.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(chunks[std::size_t(i)]->id, Fcc("00dc"));
        EXPECT_EQ(p.body(*chunks[std::size_t(i)]), NtscFrames()[std::size_t(i)]);
    }
    ExpectIdx1Matches(p, p.top[0]);
}

TEST(AviWriter, Type2LayoutWithTwoAudioStreams)
{
    Recipe r;
    r.type1 = false;
    r.audioStreams = 2;
    r.frames = 7;
    const Parsed p(WriteToMemory(r));
    ASSERT_TRUE(p.valid());
    ASSERT_EQ(p.top.size(), 1u);
    EXPECT_EQ(p.avih(4), 7u);
    EXPECT_EQ(p.avih(6), 3u);
    EXPECT_EQ(p.strh(0, 0), Fcc("vids"));
    EXPECT_EQ(p.strh(0, 8), 7u);
    for (int a = 1; a <= 2; ++a) {
        EXPECT_EQ(p.strh(a, 0), Fcc("auds"));
        EXPECT_EQ(p.strh(a, 8), uint32_t(7 * PcmBlocksPerFrame));  // length in sample blocks
        EXPECT_EQ(p.strh(a, 11), 4u);                               // sample size
        EXPECT_EQ(p.body(*p.strl(a).find(Fcc("strf"))), AviWriter::PcmStream(32000, 2, 16).format);
    }
    std::vector<FourCC> ids;
    for (const RiffNode* c : p.mediaChunks())
        ids.push_back(c->id);
    EXPECT_EQ(ids, ExpectedIds(r));
    ExpectIdx1Matches(p, p.top[0]);
}

TEST(AviWriter, OddChunksArePaddedAndEmptyFilesAreValid)
{
    MemoryByteSink sink;
    AviWriter w(sink);
    ASSERT_EQ(w.addStream(AviWriter::PcmStream(8000, 1, 8)), 0);
    ASSERT_TRUE(w.writeChunk(0, "abc", 3));
    ASSERT_TRUE(w.writeChunk(0, "", 0));
    ASSERT_TRUE(w.writeChunk(0, "defgh", 5));
    ASSERT_TRUE(w.finish());
    const Parsed p(sink.data());
    ASSERT_TRUE(p.valid());
    const auto chunks = p.mediaChunks();
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(p.body(*chunks[2]), QByteArray("defgh"));
    EXPECT_EQ(p.strh(0, 8), 8u);
    ExpectIdx1Matches(p, p.top[0]);

    MemoryByteSink empty;
    AviWriter e(empty);
    e.addStream(AviWriter::DvVideoStream(DvPal));
    ASSERT_TRUE(e.finish());
    const Parsed q(empty.data());
    ASSERT_TRUE(q.valid());
    EXPECT_EQ(q.avih(4), 0u);
    EXPECT_TRUE(q.mediaChunks().empty());
}

// Checks the OpenDML structure of a file of several RIFF chunks against the chunks the
// walker finds: every super index entry points at an ix## of its stream, the ix## entries
// point at the stream's chunks of that RIFF in order, and together they cover every chunk.
void ExpectOpenDmlIndexes(const Parsed& p, int streams, int64_t limit)
{
    for (const RiffNode& riff : p.top)
        EXPECT_LE(riff.size + 8, limit);
    for (std::size_t k = 1; k < p.top.size(); ++k) {
        EXPECT_EQ(p.top[k].type, Fcc("AVIX"));
        EXPECT_EQ(p.top[k].find(Fcc("idx1")), nullptr);
    }
    for (int s = 0; s < streams; ++s) {
        const RiffNode* indx = p.strl(s).find(Fcc("indx"));
        ASSERT_TRUE(indx);
        const int64_t d = indx->data();
        EXPECT_EQ(Le16(p.file, d), 4);         // longs per entry
        EXPECT_EQ(Byte(p.file, d + 3), 0);  // index of indexes
        const uint32_t used = Le32(p.file, d + 4);
        const FourCC chunkId = Le32(p.file, d + 8);
        EXPECT_EQ(used, p.top.size());  // every stream has data in every RIFF here

        std::vector<int64_t> fromIndex;
        uint64_t duration = 0;
        for (uint32_t e = 0; e < used; ++e) {
            const int64_t at = int64_t(Le64(p.file, d + 24 + 16 * e));
            const uint32_t size = Le32(p.file, d + 32 + 16 * e);
            duration += Le32(p.file, d + 36 + 16 * e);
            // The entry points at an ix## inside the 'movi' of RIFF e.
            const RiffNode* movi = p.top[e].find(RiffWriter::ListId, Fcc("movi"));
            ASSERT_TRUE(movi);
            const RiffNode* ix = nullptr;
            for (const RiffNode& c : movi->children)
                if (c.offset == at)
                    ix = &c;
            ASSERT_TRUE(ix) << "stream " << s << " entry " << e;
            EXPECT_EQ(ix->id, MakeFourCC("ix00") + (uint32_t(s) << 24));
            EXPECT_EQ(size, ix->size + 8);
            const int64_t x = ix->data();
            EXPECT_EQ(Le16(p.file, x), 2);
            EXPECT_EQ(Byte(p.file, x + 3), 1);  // index of chunks
            EXPECT_EQ(Le32(p.file, x + 8), chunkId);
            const int64_t base = int64_t(Le64(p.file, x + 12));
            const uint32_t n = Le32(p.file, x + 4);
            EXPECT_EQ(ix->size, 24 + 8 * n);
            for (uint32_t i = 0; i < n; ++i) {
                const int64_t data = base + Le32(p.file, x + 24 + 8 * i);
                EXPECT_EQ(Le32(p.file, data - 8), chunkId);
                EXPECT_EQ(Le32(p.file, data - 4), Le32(p.file, x + 28 + 8 * i));  // key frames: no top bit
                EXPECT_GT(data, movi->offset);
                EXPECT_LT(data, movi->data() + movi->size);
                fromIndex.push_back(data);
            }
        }
        std::vector<int64_t> walked;
        for (const RiffNode* c : p.mediaChunks())
            if (c->id == chunkId)
                walked.push_back(c->data());
        EXPECT_EQ(fromIndex, walked) << "stream " << s;
        EXPECT_EQ(duration, p.strh(s, 8)) << "stream " << s;
    }
}

TEST(AviWriter, OpenDmlWithLoweredRiffLimit)
{
    for (const bool type1 : {true, false}) {
        SCOPED_TRACE(type1 ? "type 1" : "type 2");
        Recipe r;
        r.type1 = type1;
        r.frames = 23;
        r.riffLimit = 500000;  // four frames with their audio per RIFF chunk
        r.ivel = QStringLiteral("x");
        const Parsed p(WriteToMemory(r));
        ASSERT_TRUE(p.valid());
        ASSERT_GE(p.top.size(), 5u);
        const int streams = type1 ? 1 : 2;

        // dmlh has the whole count, avih that of the first RIFF chunk, idx1 only its chunks.
        const RiffNode* odml = p.hdrl->find(RiffWriter::ListId, Fcc("odml"));
        ASSERT_TRUE(odml && odml->find(Fcc("dmlh")));
        EXPECT_EQ(odml->find(Fcc("dmlh"))->size, 248u);
        EXPECT_EQ(Le32(p.file, odml->find(Fcc("dmlh"))->data()), 23u);
        const RiffNode* movi0 = p.top[0].find(RiffWriter::ListId, Fcc("movi"));
        uint32_t firstFrames = 0;
        for (const RiffNode& c : movi0->children)
            firstFrames += c.id == Fcc("00dc");
        EXPECT_EQ(p.avih(4), firstFrames);
        EXPECT_EQ(p.strh(0, 8), 23u);
        ExpectIdx1Matches(p, p.top[0]);
        EXPECT_NE(p.top[0].find(RiffWriter::ListId, Fcc("INFO")), nullptr);

        ExpectOpenDmlIndexes(p, streams, r.riffLimit);
        std::vector<FourCC> ids;
        for (const RiffNode* c : p.mediaChunks())
            ids.push_back(c->id);
        EXPECT_EQ(ids, ExpectedIds(r));
        const auto chunks = p.mediaChunks();
        for (std::size_t i = 0, frame = 0; i < chunks.size(); ++i) {
            if (chunks[i]->id == Fcc("00dc")) {
                EXPECT_EQ(p.body(*chunks[i]), FrameData(r, int(frame++)));
            }
        }
    }
}

struct ProbeCase {
    const char* name;
    bool type1;
    bool pal;
    int frames;
    int64_t riffLimit;
};

QJsonArray ProbeStreams(const QString& path)
{
    const QByteArray out = RunTool(QStringLiteral("ffprobe"), {"-v", "error", "-count_frames", "-show_streams",
                                                               "-of", "json", path});
    return QJsonDocument::fromJson(out).object().value("streams").toArray();
}

TEST(AviWriter, FfprobeReadsEveryFrame)
{
    if (!HaveTool("ffprobe") || !HaveTool("ffmpeg"))
        GTEST_SKIP() << "ffprobe and ffmpeg are needed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<QByteArray> pal = PalFrames(dir.path(), 6);
    ASSERT_EQ(pal.size(), 6u);

    const ProbeCase cases[] = {
        {"type 1 NTSC", true, false, 5, AviWriter::DefaultRiffLimit},
        {"type 2 NTSC", false, false, 5, AviWriter::DefaultRiffLimit},
        {"type 1 PAL", true, true, 6, AviWriter::DefaultRiffLimit},
        {"type 2 PAL", false, true, 6, AviWriter::DefaultRiffLimit},
        {"type 1 OpenDML", true, false, 40, 600000},
        {"type 2 OpenDML", false, false, 40, 600000},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Recipe r;
        r.type1 = c.type1;
        r.frames = c.frames;
        r.riffLimit = c.riffLimit;
        r.source = c.pal ? pal : NtscFrames();
        const QString path = dir.filePath(QString::fromLatin1(c.name).replace(' ', '_') + ".avi");
        ASSERT_EQ(WriteToFile(path, r), QString());
        const QJsonArray streams = ProbeStreams(path);
        // FFmpeg's PAL test frames carry no sound; the camcorder's NTSC frames do.
        ASSERT_GE(streams.size(), c.type1 && c.pal ? 1 : 2);
        const QJsonObject video = streams[0].toObject();
        EXPECT_EQ(video["codec_name"].toString(), "dvvideo");
        EXPECT_EQ(video["width"].toInt(), 720);
        EXPECT_EQ(video["height"].toInt(), c.pal ? 576 : 480);
        EXPECT_EQ(video["r_frame_rate"].toString(), c.pal ? "25/1" : "30000/1001");
        EXPECT_EQ(video["nb_read_frames"].toString().toInt(), c.frames);
        if (streams.size() < 2)
            continue;
        const QJsonObject audio = streams[1].toObject();
        EXPECT_EQ(audio["codec_type"].toString(), "audio");
        EXPECT_EQ(audio["sample_rate"].toString(), "32000");
        if (!c.type1) {
            EXPECT_EQ(audio["codec_name"].toString(), "pcm_s16le");
            EXPECT_EQ(audio["channels"].toInt(), 2);
            // Samples as the header tells; FFmpeg reads the chunks as smaller packets.
            EXPECT_EQ(audio["nb_frames"].toString().toInt(), c.frames * PcmBlocksPerFrame);
            EXPECT_GE(audio["nb_read_frames"].toString().toInt(), c.frames);
        }
    }
}

TEST(AviWriter, MediainfoReadsType1AndType2)
{
    if (!HaveTool("mediainfo"))
        GTEST_SKIP() << "mediainfo is needed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char* name;
        bool type1;
        int64_t riffLimit;
    } cases[] = {{"t1", true, AviWriter::DefaultRiffLimit},
                 {"t2", false, AviWriter::DefaultRiffLimit},
                 {"t1-opendml", true, 1000000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recipe r;
        r.type1 = c.type1;
        r.frames = 30;
        r.riffLimit = c.riffLimit;
        r.source = NtscFrames();
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".avi");
        ASSERT_EQ(WriteToFile(path, r), QString());
        const QJsonArray tracks = QJsonDocument::fromJson(RunTool("mediainfo", {"--Output=JSON", path}))
                                      .object()["media"].toObject()["track"].toArray();
        bool sawVideo = false;
        for (const QJsonValue& t : tracks) {
            const QJsonObject track = t.toObject();
            if (track["@type"].toString() != "Video")
                continue;
            sawVideo = true;
            EXPECT_EQ(track["Format"].toString(), "DV");
            EXPECT_EQ(track["FrameCount"].toString(), "30");
            EXPECT_NEAR(track["Duration"].toString().toDouble(), 30 / DvNtsc.fps(), 0.002);
        }
        EXPECT_TRUE(sawVideo);
    }
}

// A disk that holds `capacity` bytes: writes that would go past it fail.
class FullDiskSink final : public ByteSink {
public:
    explicit FullDiskSink(int64_t capacity) : capacity_(capacity) {}
    bool write(const void* data, int64_t length) override
    {
        if (inner_.position() + length > capacity_) {
            error_ = QStringLiteral("Cannot write \"x.avi\": No space left on device");
            return false;
        }
        return inner_.write(data, length);
    }
    bool seek(int64_t position) override { return inner_.seek(position); }
    int64_t position() const override { return inner_.position(); }
    QString errorText() const override { return error_; }

private:
    MemoryByteSink inner_;
    int64_t capacity_;
    QString error_;
};

TEST(AviWriter, WriteFailuresAreReported)
{
    Recipe r;
    r.type1 = false;
    r.frames = 12;
    r.riffLimit = 400000;
    MemoryByteSink whole;
    ASSERT_EQ(Write(whole, r), QString());
    const int64_t size = whole.data().size();
    // In the headers, in the first chunk, in a later RIFF chunk, in the last index.
    for (const int64_t capacity : {int64_t(4), int64_t(1000), int64_t(40000), int64_t(900000), size - 1}) {
        SCOPED_TRACE(capacity);
        FullDiskSink sink(capacity);
        EXPECT_EQ(Write(sink, r), QStringLiteral("Cannot write \"x.avi\": No space left on device"));
    }

    // After a failure every call fails, even when the caller ignored the first one.
    FullDiskSink sink(50000);
    AviWriter w(sink);
    w.addStream(AviWriter::DvVideoStream(DvNtsc));
    const QByteArray frame(DvNtsc.frameSize, '\0');
    EXPECT_FALSE(w.writeChunk(0, frame.constData(), frame.size()));
    EXPECT_FALSE(w.writeChunk(0, "ab", 2));
    EXPECT_FALSE(w.finish());
    EXPECT_FALSE(w.errorText().isEmpty());
}

TEST(AviWriter, MisuseIsRefused)
{
    const struct {
        const char* name;
        std::function<bool(AviWriter&)> use;
    } cases[] = {
        {"partial sample block", [](AviWriter& w) { return w.writeChunk(1, "abc", 3); }},
        {"unknown stream", [](AviWriter& w) { return w.writeChunk(2, "abcd", 4); }},
        {"stream added late",
         [](AviWriter& w) {
             w.writeChunk(1, "abcd", 4);
             w.addStream(AviWriter::PcmStream(8000, 1, 8));
             return w.finish();
         }},
        {"info added late",
         [](AviWriter& w) {
             w.writeChunk(1, "abcd", 4);
             w.addInfo(MakeFourCC("ICMT"), "late");
             return w.finish();
         }},
        {"finished twice", [](AviWriter& w) { return w.finish() && w.finish(); }},
        {"written after finish", [](AviWriter& w) { return w.finish() && w.writeChunk(1, "abcd", 4); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryByteSink sink;
        AviWriter w(sink);
        w.addStream(AviWriter::DvVideoStream(DvPal));
        w.addStream(AviWriter::PcmStream(48000, 2, 16));
        EXPECT_FALSE(c.use(w));
        EXPECT_FALSE(w.errorText().isEmpty());
    }
}

TEST(AviWriter, FileTooLargeForTheSuperIndexIsAnError)
{
    // Every chunk in a RIFF chunk of its own: one super index entry each.
    MemoryByteSink sink;
    AviWriter w(sink);
    w.setRiffLimit(1);
    w.addStream(AviWriter::PcmStream(8000, 1, 8));
    bool ok = true;
    for (int i = 0; i < AviWriter::SuperIndexEntries + 1 && ok; ++i)
        ok = w.writeChunk(0, "ab", 2);
    ok = ok && w.finish();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(w.errorText().contains("index")) << w.errorText().toStdString();
}

TEST(AviWriter, FileAbove4GiBIsReadToTheLastFrame)
{
    if (!HaveTool("ffprobe"))
        GTEST_SKIP() << "ffprobe is needed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr int frames = 36000;  // 20 minutes of NTSC, 4.47 GB with the audio
    const int64_t needed = int64_t(frames) * (DvNtsc.frameSize + 4 * PcmBlocksPerFrame + 64) + (int64_t(1) << 30);
    if (QStorageInfo(dir.path()).bytesAvailable() < needed)
        GTEST_SKIP() << "not enough free space in " << dir.path().toStdString() << " for a file above 4 GiB";

    // The first four sample frames in turn and the fifth as the very last frame.
    Recipe r;
    r.type1 = false;
    r.frames = frames;
    r.source = {NtscFrames().begin(), NtscFrames().begin() + 4};
    const QString path = dir.filePath("big.avi");
    {
        FileByteSink sink;
        ASSERT_TRUE(sink.open(path));
        AviWriter w(sink);
        w.addStream(AviWriter::DvVideoStream(DvNtsc));
        w.addStream(AviWriter::PcmStream(32000, 2, 16));
        for (int i = 0; i < frames; ++i) {
            const QByteArray pcm = AudioData(i, 0);
            const QByteArray& frame = i == frames - 1 ? NtscFrames()[4] : FrameData(r, i);
            ASSERT_TRUE(w.writeChunk(1, pcm.constData(), pcm.size())) << w.errorText().toStdString();
            ASSERT_TRUE(w.writeChunk(0, frame.constData(), frame.size())) << w.errorText().toStdString();
        }
        ASSERT_TRUE(w.finish()) << w.errorText().toStdString();
        ASSERT_TRUE(sink.close()) << sink.errorText().toStdString();
    }
    EXPECT_GT(QFileInfo(path).size(), int64_t(1) << 32);

    // Every packet of both streams is found through the OpenDML indexes...
    const QJsonArray streams =
        QJsonDocument::fromJson(RunTool("ffprobe", {"-v", "error", "-count_packets", "-show_entries",
                                                    "stream=nb_read_packets", "-of", "json", path}))
            .object()["streams"].toArray();
    ASSERT_EQ(streams.size(), 2);
    EXPECT_EQ(streams[0].toObject()["nb_read_packets"].toString().toInt(), frames);
    // (FFmpeg reads each audio chunk as two smaller packets.)
    EXPECT_GE(streams[1].toObject()["nb_read_packets"].toString().toInt(), frames);

    // ...and the last video packet, reached by seeking near the end, is the last frame.
    const QJsonArray packets =
        QJsonDocument::fromJson(RunTool("ffprobe", {"-v", "error", "-select_streams", "v", "-read_intervals",
                                                    "1200%", "-show_entries", "packet=size,data_hash",
                                                    "-show_data_hash", "md5", "-of", "json", path}))
            .object()["packets"].toArray();
    ASSERT_FALSE(packets.isEmpty());
    const QByteArray md5 = QCryptographicHash::hash(NtscFrames()[4], QCryptographicHash::Md5).toHex();
    EXPECT_EQ(packets.last().toObject()["data_hash"].toString(), "MD5:" + md5);
    QFile::remove(path);
}

}  // namespace
}  // namespace ts
