/*
 * Tests AviReader on AVI files built in memory with the RIFF fixture. The cases cover idx1 indexes
 * counted from 'movi' or from the file start, scanning of the movie data when the index is missing
 * or wrong, files cut short, refused chunk reads, messages for unreadable files, and OpenDML files
 * of two RIFF chunks. sampleHeader and sampleChunks give a two-stream layout, and AviFile reports
 * each chunk's data offset. expectChunks checks a parsed reader against that layout. openDmlFile
 * assembles an OpenDML file and patches real standard and super indexes into its placeholders.
 */
#include "media/avireader.h"

#include "riff_fixture.h"
#include "support/printers.h"

#include <gtest/gtest.h>

namespace ts {
namespace {

using namespace fixture;

// Each byte is c plus its position mod 7, so chunks differ from one another and inside themselves.
// For example, filled(3, 'a') is "abc".
QByteArray filled(int size, char c)
{
    QByteArray b(size, c);
    for (int i = 0; i < size; ++i)
        b[i] = char(c + i % 7);
    return b;
}

// Video, audio, an empty video chunk, an odd-sized audio chunk, a video delta frame.
std::vector<MovieChunk> sampleChunks()
{
    // The third field is the key-frame flag. The 0-byte video chunk and the odd 33-byte audio
    // chunk test empty data and pad bytes.
    return {
        {"00dc", filled(100, 'a'), true}, {"01wb", filled(40, 'b'), true},  {"00dc", {}, true},
        {"01wb", filled(33, 'c'), true},  {"00dc", filled(57, 'd'), false},
    };
}

// The tests expect this header to give 3 frames, 2 streams and an audio sample size of 4, with the
// audio stream named "Sound".
QByteArray sampleHeader()
{
    return MainHeader(3, 2) + VideoStreamList() +
           List("strl", StreamHeader("auds", 0, 4, 192000, 0, 4) + Chunk("strf", WaveFormat()) +
                            Chunk("strn", "Sound"));
}

// The chunks each stream should list, in order, as (offset, data, key frame).
void expectChunks(AviReader& reader, const std::vector<MovieChunk>& chunks, const std::vector<int64_t>& offsets,
                  bool keyFramesKnown, const std::string& context)
{
    // Stream 1 gets the chunks whose id starts with "01" and stream 0 gets the rest, each walked
    // with its own cursor. offsets[i] is the data offset of sample chunk i in file order.
    // Key-frame flags are compared only when the index carries them; a scan has none. For the
    // sample, stream 0 totals 100+0+57 = 157 bytes and stream 1 totals 40+33 = 73.
    SCOPED_TRACE(context);
    std::size_t next[2] = {0, 0};
    int64_t bytes[2] = {0, 0};
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const int s = chunks[i].id.startsWith("01") ? 1 : 0;
        ASSERT_LT(next[s], reader.streams()[s].chunks.size()) << "chunk " << i;
        const AviIndexEntry& e = reader.streams()[s].chunks[next[s]];
        EXPECT_EQ(e.offset, offsets[i]) << "chunk " << i;
        EXPECT_EQ(e.size, uint32_t(chunks[i].data.size())) << "chunk " << i;
        if (keyFramesKnown) {
            EXPECT_EQ(e.keyFrame, chunks[i].keyFrame) << "chunk " << i;
        }
        // 200 bytes is more than any sample chunk, so readChunk never refuses for lack of room.
        QByteArray data(200, '\0');
        EXPECT_EQ(reader.readChunk(s, next[s], data.data(), std::size_t(data.size())), chunks[i].data.size());
        EXPECT_EQ(data.left(chunks[i].data.size()), chunks[i].data) << "chunk " << i;
        bytes[s] += chunks[i].data.size();
        ++next[s];
    }
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(reader.streams()[s].chunks.size(), next[s]) << "stream " << s;
        EXPECT_EQ(reader.streams()[s].totalBytes, bytes[s]) << "stream " << s;
    }
}

TEST(AviReader, ReadsHeadersAndAnIdx1CountedFromMoviOrFromTheFileStart)
{
    // Both idx1 offset conventions must yield the same chunks at the same file offsets.
    for (Idx1Kind kind : {Idx1Kind::Relative, Idx1Kind::Absolute}) {
        std::vector<int64_t> offsets;
        MemoryByteSource source(AviFile(sampleHeader(), sampleChunks(), kind, &offsets));
        AviReader reader(source);
        ASSERT_TRUE(reader.parse()) << reader.errorText().toStdString();
        EXPECT_TRUE(reader.errorText().isEmpty());
        EXPECT_EQ(reader.indexKind(), AviIndexKind::Idx1);
        EXPECT_FALSE(reader.isOpenDml());
        EXPECT_EQ(reader.totalFrames(), 3u);
        EXPECT_EQ(reader.mainHeader().width, 720u);
        EXPECT_EQ(reader.mainHeader().microSecPerFrame, 40000u);
        ASSERT_EQ(reader.streams().size(), 2u);
        const AviStream& video = reader.streams()[0];
        EXPECT_EQ(video.header.fccType, MakeFourCC("vids"));
        EXPECT_EQ(video.header.fccHandler, MakeFourCC("dvsd"));
        EXPECT_EQ(video.header.rate, 25u);
        EXPECT_EQ(video.header.frameBottom, 576);
        EXPECT_EQ(video.format, BitmapInfo(MakeFourCC("dvsd")));
        const AviStream& audio = reader.streams()[1];
        EXPECT_EQ(audio.header.sampleSize, 4u);
        EXPECT_EQ(audio.format, WaveFormat());
        EXPECT_EQ(audio.name, "Sound");
        expectChunks(reader, sampleChunks(), offsets, true, kind == Idx1Kind::Relative ? "relative" : "absolute");
    }
}

TEST(AviReader, WithoutAnIndexTheMovieDataIsScanned)
{
    std::vector<int64_t> offsets;
    MemoryByteSource source(AviFile(sampleHeader(), sampleChunks(), Idx1Kind::None, &offsets));
    AviReader reader(source);
    ASSERT_TRUE(reader.parse());
    EXPECT_TRUE(reader.indexRebuilt());
    expectChunks(reader, sampleChunks(), offsets, false, "scan");

    // 'rec ' groups are entered; JUNK, standard index chunks, palette changes, chunks of
    // streams that do not exist and other lists are not stream data.
    const QByteArray rec = List("rec ", Chunk("00dc", "frame1") + Chunk("01wb", "snd"));
    const QByteArray movi = Chunk("JUNK", "xxxx") + rec + Chunk("00pc", "pal") + Chunk("ix00", QByteArray(32, 0)) +
                            Chunk("07dc", "nobody") + List("abcd", Chunk("00dc", "hidden")) +
                            List("rec ", Chunk("00dc", "frame2"));
    // This file has no idx1 at all, only hdrl and movi.
    MemoryByteSource grouped(Riff("AVI ", List("hdrl", sampleHeader()) + List("movi", movi)));
    AviReader r2(grouped);
    ASSERT_TRUE(r2.parse());
    ASSERT_EQ(r2.streams()[0].chunks.size(), 2u);
    ASSERT_EQ(r2.streams()[1].chunks.size(), 1u);
    char buffer[16] = {};
    ASSERT_EQ(r2.readChunk(0, 1, buffer, sizeof buffer), 6);
    EXPECT_EQ(QByteArray(buffer, 6), "frame2");
}

TEST(AviReader, AnIndexThatDoesNotDescribeTheFileIsReplacedByAScan)
{
    std::vector<int64_t> offsets;
    const QByteArray good = AviFile(sampleHeader(), sampleChunks(), Idx1Kind::Relative, &offsets);
    // The idx1 data starts 8 bytes after its id. Each entry is four little-endian dwords (16
    // bytes), so for example entry(4, 2) is idx1 + 72.
    const qsizetype idx1 = good.indexOf("idx1") + 8;
    auto entry = [&](int i, int field) { return idx1 + 16 * i + 4 * field; };  // 0 id, 1 flags, 2 offset, 3 size

    const auto withField = [&](int i, int field, uint32_t value) {
        QByteArray b = good;
        b.replace(entry(i, field), 4, Le32(value));
        return b;
    };
    QByteArray truncatedIndex = good.left(good.size() - 20);
    // The RIFF size at bytes 4..7 is set to the shorter length, so only the index is damaged.
    // Cutting 20 bytes removes the last 16-byte entry and 4 bytes of the one before it.
    truncatedIndex.replace(4, 4, Le32(uint32_t(truncatedIndex.size() - 8)));
    // idx1 - 8 is where the idx1 chunk header starts, so everything before it is kept and an empty
    // idx1 follows.
    QByteArray emptyIndex = good.left(idx1 - 8) + Chunk("idx1", {});
    emptyIndex.replace(4, 4, Le32(uint32_t(emptyIndex.size() - 8)));
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"entry beyond the end of the file", withField(4, 2, 1 << 20)},
        {"first entry points nowhere", withField(0, 2, ReadLe32(good, entry(0, 2)) + 2)},
        {"last entry points at another chunk", withField(4, 2, ReadLe32(good, entry(0, 2)))},
        {"size differs from the chunk", withField(4, 3, 50)},
        {"size overlaps the next chunk", withField(1, 3, 1000)},
        {"index cut off by the end of the file", truncatedIndex},
        {"empty index", emptyIndex},
    };
    // Every damaged index must be replaced by a scan that gives the good file's chunks. Key frames
    // are not compared, since a scan cannot know them.
    for (const auto& c : cases) {
        MemoryByteSource source(c.bytes);
        AviReader reader(source);
        ASSERT_TRUE(reader.parse()) << c.what;
        EXPECT_TRUE(reader.indexRebuilt()) << c.what;
        expectChunks(reader, sampleChunks(), offsets, false, c.what);
    }
}

TEST(AviReader, AFileCutShortGivesItsWholeChunks)
{
    std::vector<int64_t> offsets;
    const std::vector<MovieChunk> chunks = sampleChunks();
    const QByteArray file = AviFile(sampleHeader(), chunks, Idx1Kind::Relative, &offsets);
    const qsizetype moviData = file.indexOf("movi") + 4;
    // Every cut from just past the 'movi' list type up to the full length is tried, one byte at a
    // time.
    for (qsizetype cut = moviData; cut <= file.size(); ++cut) {
        MemoryByteSource source(file.left(cut));
        AviReader reader(source);
        ASSERT_TRUE(reader.parse()) << cut;
        std::size_t whole = 0;
        // whole counts the leading chunks in file order whose data end by the cut; a pad byte is
        // not needed. For example, chunk 0 of 100 bytes counts from cut = offsets[0] + 100.
        while (whole < chunks.size() && offsets[whole] + chunks[whole].data.size() <= cut)
            ++whole;
        EXPECT_EQ(reader.streams()[0].chunks.size() + reader.streams()[1].chunks.size(), whole) << cut;
        for (int s = 0; s < 2; ++s)
            for (std::size_t i = 0; i < reader.streams()[s].chunks.size(); ++i) {
                char buffer[128];
                // 128 bytes holds any sample chunk, so each listed chunk must read successfully.
                EXPECT_GE(reader.readChunk(s, i, buffer, sizeof buffer), 0) << cut;
            }
    }
}

TEST(AviReader, ReadChunkRefusesWhatItCannotReadWhole)
{
    MemoryByteSource source(AviFile(sampleHeader(), sampleChunks(), Idx1Kind::Relative));
    AviReader reader(source);
    ASSERT_TRUE(reader.parse());
    char buffer[100];
    // Chunk 0 of stream 0 is 100 bytes. A 99-byte buffer is refused with -1 rather than filled
    // partly.
    EXPECT_EQ(reader.readChunk(0, 0, buffer, 100), 100);
    EXPECT_EQ(reader.readChunk(0, 0, buffer, 99), -1);
    // Stream 0 has only chunks 0..2, and only streams 0 and 1 exist, so these three reads are out
    // of range.
    EXPECT_EQ(reader.readChunk(0, 3, buffer, 100), -1);
    EXPECT_EQ(reader.readChunk(2, 0, buffer, 100), -1);
    EXPECT_EQ(reader.readChunk(-1, 0, buffer, 100), -1);
    EXPECT_EQ(reader.readChunk(0, 1, nullptr, 0), 0);  // the empty chunk
}

TEST(AviReader, ExplainsWhyAFileCannotBeRead)
{
    const QByteArray good = AviFile(sampleHeader(), sampleChunks(), Idx1Kind::Relative);
    QByteArray hugeFormat = VideoStreamList();
    // The strf of 1 << 21 bytes (2 MiB) must be refused as too large.
    hugeFormat = List("strl", StreamHeader("vids", MakeFourCC("dvsd")) + Chunk("strf", QByteArray(1 << 21, 'f')));
    const struct {
        QByteArray bytes;
        const char* text;
    } cases[] = {
        {{}, "the file is empty"},
        {"just some text, nothing else", "not an AVI file"},
        {Riff("WAVE", Chunk("fmt ", WaveFormat())), "not an AVI file"},
        {good.left(100), "truncated header"},
        {good.left(14), "truncated header"},
        {Riff("AVI ", List("hdrl", MainHeader(0, 0)) + List("movi", {})), "the file has no streams"},
        {Riff("AVI ", List("movi", Chunk("00dc", "x"))), "the AVI header is missing"},
        {Riff("AVI ", List("hdrl", sampleHeader())), "the file holds no audio or video data"},
        {Riff("AVI ", List("hdrl", hugeFormat) + List("movi", {})), "a stream format is too large; the file is damaged"},
    };
    for (const auto& c : cases) {
        MemoryByteSource source(c.bytes);
        AviReader reader(source);
        // Each case must fail with exactly this message and leave no streams behind.
        EXPECT_FALSE(reader.parse()) << c.text;
        EXPECT_EQ(reader.errorText(), c.text);
        EXPECT_TRUE(reader.streams().empty());
    }
}

// An OpenDML file of two RIFF chunks: frames 0-2 in "AVI ", frames 3-4 in "AVIX", each
// RIFF's frames listed by an 'ix00' standard index, both listed by the stream's super
// index. The main header counts the first RIFF only; 'dmlh' counts all five.
struct OpenDmlFile {
    QByteArray bytes;
    // The data offset of each frame (chunk header + 8), in file order.
    std::vector<int64_t> offsets;
    // Frame i is 20 + 3i bytes of 'A' + i and onward; for example, frame 4 is 32 bytes.
    std::vector<QByteArray> frames;
    qsizetype superIndex = 0;  // data offset of 'indx'
};

// Builds the file with zeroed placeholders first, then writes real index bodies into them. This
// order matters: the offsets are found by searching for "00dc", which the finished indexes also
// contain.
OpenDmlFile openDmlFile()
{
    OpenDmlFile f;
    for (int i = 0; i < 5; ++i)
        f.frames.push_back(filled(20 + 3 * i, char('A' + i)));
    // A 24-byte standard index header and three 8-byte entries. Both ix00 placeholders have this
    // size, though the second fills only two entries.
    const int stdIndexSize = 24 + 8 * 3;
    // Room for the 24-byte super index header and two 16-byte entries.
    const QByteArray indx = Chunk("indx", QByteArray(24 + 16 * 2, '\0'));
    const QByteArray hdrl = MainHeader(3, 1) +
                            List("strl", StreamHeader("vids", MakeFourCC("dvsd")) +
                                             Chunk("strf", BitmapInfo(MakeFourCC("dvsd"))) + indx) +
                            List("odml", Chunk("dmlh", Le32(5) + QByteArray(244, '\0')));
    QByteArray movi1, movi2;
    for (int i = 0; i < 3; ++i)
        movi1 += Chunk("00dc", f.frames[i]);
    for (int i = 3; i < 5; ++i)
        movi2 += Chunk("00dc", f.frames[i]);
    const QByteArray placeholder = Chunk("ix00", QByteArray(stdIndexSize, '\0'));
    f.bytes = Riff("AVI ", List("hdrl", hdrl) + List("movi", movi1 + placeholder)) +
              Riff("AVIX", List("movi", movi2 + placeholder));

    qsizetype at = -1;
    while ((at = f.bytes.indexOf("00dc", at + 1)) >= 0)
        f.offsets.push_back(at + 8);
    const qsizetype ix1 = f.bytes.indexOf("ix00");
    const qsizetype ix2 = f.bytes.indexOf("ix00", ix1 + 1);
    // Offsets are counted from a base that differs per standard index.
    auto standard = [&](int first, int count, int64_t base) {
        // Standard index header: 2 longs per entry, subtype 0, type 1 (index of chunks), entries
        // in use, chunk id, 64-bit base offset, reserved dword. Each entry is an offset from the
        // base and a size whose top bit marks a delta frame, so frames 0, 2 and 4 are key frames.
        QByteArray b = Le16(2) + char(0) + char(1) + Le32(uint32_t(count)) + QByteArray("00dc") + Le64(uint64_t(base)) +
                       Le32(0);
        for (int i = first; i < first + count; ++i)
            b += Le32(uint32_t(f.offsets[i] - base)) + Le32(uint32_t(f.frames[i].size()) | (i % 2 ? 0x80000000u : 0));
        return b + QByteArray(stdIndexSize - b.size(), '\0');
    };
    // The first base is frame 0's chunk header, so its entry offset is 8. The second base, ix2 -
    // 100, lies away from any chunk, so the reader must add the base rather than assume it.
    f.bytes.replace(ix1 + 8, stdIndexSize, standard(0, 3, f.offsets[0] - 8));
    f.bytes.replace(ix2 + 8, stdIndexSize, standard(3, 2, ix2 - 100));
    f.superIndex = f.bytes.indexOf("indx") + 8;
    // Super index: 4 longs per entry, type 0 (index of indexes), 2 entries, chunk id and 12
    // reserved bytes. Each entry holds the 64-bit offset of an ix00 chunk header, its size
    // including the 8-byte header, and its frame count (3 and 2).
    const QByteArray super = Le16(4) + char(0) + char(0) + Le32(2) + QByteArray("00dc") + QByteArray(12, '\0') +
                             Le64(uint64_t(ix1)) + Le32(stdIndexSize + 8) + Le32(3) + Le64(uint64_t(ix2)) +
                             Le32(stdIndexSize + 8) + Le32(2);
    f.bytes.replace(f.superIndex, super.size(), super);
    return f;
}

TEST(AviReader, OpenDmlIndexesOfEveryRiffChunkAreUsed)
{
    const OpenDmlFile f = openDmlFile();
    MemoryByteSource source(f.bytes);
    AviReader reader(source);
    ASSERT_TRUE(reader.parse()) << reader.errorText().toStdString();
    EXPECT_TRUE(reader.isOpenDml());
    EXPECT_EQ(reader.indexKind(), AviIndexKind::OpenDml);
    // avih still counts only the first RIFF's three frames. totalFrames must come from dmlh.
    EXPECT_EQ(reader.mainHeader().totalFrames, 3u);
    EXPECT_EQ(reader.totalFrames(), 5u);
    ASSERT_EQ(reader.streams().size(), 1u);
    const std::vector<AviIndexEntry>& chunks = reader.streams()[0].chunks;
    ASSERT_EQ(chunks.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(chunks[i].offset, f.offsets[i]) << i;
        EXPECT_EQ(chunks[i].keyFrame, i % 2 == 0) << i;
        QByteArray data(64, '\0');
        ASSERT_EQ(reader.readChunk(0, std::size_t(i), data.data(), 64), f.frames[i].size()) << i;
        EXPECT_EQ(data.left(f.frames[i].size()), f.frames[i]) << i;
    }
}

TEST(AviReader, AnIncompleteOpenDmlIndexIsReplacedByAScanOfEveryRiffChunk)
{
    const OpenDmlFile f = openDmlFile();
    QByteArray twice = f.bytes;  // the first standard index listed twice
    // Super entries start 24 bytes into indx and take 16 bytes each. Copying entry 0's offset over
    // entry 1's makes both point at the first standard index.
    twice.replace(f.superIndex + 24 + 16, 8, twice.mid(f.superIndex + 24, 8));
    QByteArray wrongType = f.bytes;
    // Byte 3 of indx is the index type; 7 is not a known type.
    wrongType[f.superIndex + 3] = 7;
    const struct {
        const char* what;
        QByteArray bytes;
        int frames;
    } cases[] = {
        {"second RIFF cut before its index", f.bytes.left(f.offsets[4] + 10), 4},
        {"a standard index listed twice", twice, 5},
        {"unknown index type", wrongType, 5},
    };
    for (const auto& c : cases) {
        MemoryByteSource source(c.bytes);
        AviReader reader(source);
        ASSERT_TRUE(reader.parse()) << c.what;
        EXPECT_TRUE(reader.indexRebuilt()) << c.what;
        const std::vector<AviIndexEntry>& chunks = reader.streams()[0].chunks;
        ASSERT_EQ(int(chunks.size()), c.frames) << c.what;
        for (int i = 0; i < c.frames; ++i)
            EXPECT_EQ(chunks[i].offset, f.offsets[i]) << c.what << " " << i;
    }
}

}  // namespace
}  // namespace ts
