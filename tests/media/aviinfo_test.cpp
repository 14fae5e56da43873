/*
 * Checks that TAviParam reads AVI headers into a stream list, the indices of the first video and
 * first audio streams, a codec four-character code and each stream's format bytes. The files are
 * built in memory by the fixture's Riff, List and Chunk helpers and fed through a
 * MemoryByteSource, except in the last test, which opens real files. The tests cover both DV
 * layouts, padding of odd chunks, OpenDML extension forms and truncated, oversized or foreign
 * data, where parsing must give an invalid result rather than fail.
 */
#include "media/aviinfo.h"

#include "riff_fixture.h"
#include "support/printers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ts {
namespace {

using namespace fixture;

// The source is destroyed on return, so everything TAviParam reports must already be read in its
// constructor.
TAviParam parse(const QByteArray& bytes)
{
    MemoryByteSource source(bytes);
    return TAviParam(source);
}

TEST(TAviParam, ReadsTheTwoDvLayouts)
{
    const TAviParam type1 = parse(DvType1File());
    EXPECT_TRUE(type1.Valid());
    ASSERT_EQ(type1.Streams().size(), 1u);
    EXPECT_EQ(type1.VideoStream(), 0);
    // A type 1 file interleaves sound in its single iavs stream, so there is no audio stream and
    // the index is -1.
    EXPECT_EQ(type1.AudioStream(), -1);
    EXPECT_EQ(type1.CodecFourCC(), "dvsd");
    EXPECT_EQ(type1.Streams()[0].fccType(), MakeFourCC("iavs"));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(type1.Streams()[0].StreamFormat.data()), 32), DvInfo());

    const TAviParam type2 = parse(DvType2File());
    EXPECT_TRUE(type2.Valid());
    ASSERT_EQ(type2.Streams().size(), 2u);
    EXPECT_EQ(type2.VideoStream(), 0);
    EXPECT_EQ(type2.AudioStream(), 1);
    EXPECT_EQ(type2.CodecFourCC(), "dvsd");
}

TEST(TAviParam, CodecComesFromTheFormatWhenTheHandlerIsZero)
{
    // The stream header's handler is zero, so the code is taken from the format's compression
    // field instead.
    const QByteArray file = Riff("AVI ", List("hdrl", MainHeader(0, 1) + VideoStreamList(0, MakeFourCC("MJPG"))));
    const TAviParam p = parse(file);
    EXPECT_TRUE(p.Valid());
    EXPECT_EQ(p.CodecFourCC(), "MJPG");
}

TEST(TAviParam, FirstAudioAndFirstVideoStreamsArePicked)
{
    // The streams are audio, audio, video, video. The first of each kind wins, giving indices 0
    // and 2 and the code of stream 2.
    const QByteArray file =
        Riff("AVI ", List("hdrl", MainHeader(0, 4) + AudioStreamList() + AudioStreamList() +
                                      VideoStreamList(MakeFourCC("CDVC")) + VideoStreamList(MakeFourCC("dvsd"))));
    const TAviParam p = parse(file);
    EXPECT_EQ(p.Streams().size(), 4u);
    EXPECT_EQ(p.AudioStream(), 0);
    EXPECT_EQ(p.VideoStream(), 2);
    EXPECT_EQ(p.CodecFourCC(), "CDVC");
}

TEST(TAviParam, OddChunksAreFollowedByTheirPadByte)
{
    // Every odd-sized chunk is followed by a pad byte that its parent counts. Nine of them in
    // one list add up to more than a chunk header, which must not end the list early.
    QByteArray junk;
    for (int i = 0; i < 9; ++i)
        junk += Chunk("JUNK", QByteArray(3, 'j'));
    const QByteArray strl = List("strl", StreamHeader("vids", MakeFourCC("dvsd")) + Chunk("strn", "odd") +
                                             Chunk("strf", BitmapInfo(MakeFourCC("dvsd"))));
    const QByteArray file = Riff("AVI ", Chunk("JUNK", "x") + List("hdrl", MainHeader(0, 2) + junk + strl +
                                                                              AudioStreamList()) +
                                             List("movi", Chunk("00dc", "abc")));
    const TAviParam p = parse(file);
    EXPECT_TRUE(p.Valid());
    EXPECT_EQ(p.Streams().size(), 2u);
    EXPECT_EQ(p.VideoStream(), 0);
    EXPECT_EQ(p.AudioStream(), 1);
    EXPECT_EQ(p.CodecFourCC(), "dvsd");
}

TEST(TAviParam, LongFormatsKeepTheirFirst84Bytes)
{
    QByteArray format = BitmapInfo(MakeFourCC("dvsd"));
    // Pads the format out to 200 bytes so that it is longer than the 84 that are kept. The strn
    // that follows must still be parsed so the audio stream is found.
    for (int i = 0; format.size() < 200; ++i)
        format += char(i);
    const QByteArray file = Riff(
        "AVI ", List("hdrl", MainHeader(0, 2) +
                                 List("strl", StreamHeader("vids", MakeFourCC("dvsd")) + Chunk("strf", format) +
                                                  Chunk("strn", "after")) +
                                 AudioStreamList()));
    const TAviParam p = parse(file);
    EXPECT_TRUE(p.Valid());
    ASSERT_EQ(p.Streams().size(), 2u);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(p.Streams()[0].StreamFormat.data()), 84), format.left(84));
    EXPECT_EQ(p.AudioStream(), 1);
}

TEST(TAviParam, OpenDmlExtensionChunksAreWalked)
{
    const QByteArray first = DvType2File();
    const QByteArray avix = Riff("AVIX", List("movi", Chunk("00dc", QByteArray(64, 'v'))));
    const TAviParam whole = parse(first + avix + avix);
    EXPECT_TRUE(whole.Valid());
    EXPECT_EQ(whole.Streams().size(), 2u);

    // The last extension cut short, or damaged, leaves the file valid.
    EXPECT_TRUE(parse(first + avix + avix.left(avix.size() - 10)).Valid());
    QByteArray damaged = avix;
    // Offset 12 follows "RIFF", the size and "AVIX", so this overwrites the movie list's id and
    // size. 1000 is more than the 84 bytes left in the form.
    damaged.replace(12, 8, QByteArray("LIST") + Le32(1000));
    EXPECT_TRUE(parse(first + damaged).Valid());
}

TEST(TAviParam, DamagedOrForeignDataIsNotValid)
{
    const QByteArray type2 = DvType2File();
    QByteArray hugeChild = type2;
    // The four bytes after "avih" are its size, here set to 1073741824.
    hugeChild.replace(hugeChild.indexOf("avih") + 4, 4, Le32(1 << 30));  // larger than its list
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", {}},
        {"shorter than a chunk header", "RIFF\x04"},
        {"cut in the movie data", type2.left(type2.size() - 4)},
        {"cut in the header list", type2.left(150)},
        {"cut after the form", type2.left(12)},
        {"WAVE file", Riff("WAVE", Chunk("fmt ", WaveFormat()) + Chunk("data", QByteArray(100, '\0')))},
        {"not RIFF", QByteArray("LIST") + type2.mid(4)},
        {"header child larger than its list", hugeChild},
    };
    for (const auto& c : cases) {
        const TAviParam p = parse(c.bytes);
        EXPECT_FALSE(p.Valid()) << c.what;
        if (p.VideoStream() < 0) {
            // With no video stream the code reads as "####".
            EXPECT_EQ(p.CodecFourCC(), "####") << c.what;
        }
    }
    // Cut anywhere, the stated size exceeds the file: never valid, never a crash.
    for (qsizetype n = 0; n < type2.size(); ++n)
        EXPECT_FALSE(parse(type2.left(n)).Valid()) << n;
}

TEST(TAviParam, ADamagedStreamListKeepsWhatItRead)
{
    // A child larger than the rest of its stream list ends that list only; the next stream
    // list is still found.
    const QByteArray broken = List("strl", StreamHeader("vids", MakeFourCC("dvsd")) +
                                               ChunkSized("strf", 500, BitmapInfo(MakeFourCC("dvsd"))));
    const QByteArray file = Riff("AVI ", List("hdrl", MainHeader(0, 2) + broken + AudioStreamList()) +
                                             List("movi", QByteArray()));
    const TAviParam p = parse(file);
    EXPECT_TRUE(p.Valid());
    ASSERT_EQ(p.Streams().size(), 2u);
    EXPECT_EQ(p.VideoStream(), 0);
    EXPECT_EQ(p.AudioStream(), 1);
    // The format bytes stay zero, and the code still comes from the handler.
    EXPECT_EQ(p.Streams()[0].StreamFormat[0], 0);  // the format was never read
    EXPECT_EQ(p.CodecFourCC(), "dvsd");
}

TEST(TAviParam, OpensFilesAndThrowsOnlyWhenItCannot)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.avi");
    ASSERT_TRUE(WriteFile(path, DvType1File()));
    // Opening by path parses an existing file, and a file that is not RIFF gives an invalid
    // result. Only a missing file or a directory throws FileOpenError.
    const TFriendlyAviParam p(path);
    EXPECT_TRUE(p.Valid());
    EXPECT_EQ(p.CodecFourCC(), "dvsd");

    ASSERT_TRUE(WriteFile(dir.filePath("junk.avi"), "not a RIFF file at all"));
    EXPECT_FALSE(TAviParam(dir.filePath("junk.avi")).Valid());

    EXPECT_THROW(TAviParam(dir.filePath("missing.avi")), FileOpenError);
    EXPECT_THROW(TAviParam(dir.path()), FileOpenError);
}

}  // namespace
}  // namespace ts
