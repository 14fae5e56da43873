/*
 * Tests the in-place AVI header patches: reading and writing the video codec code, writing the
 * frame rate, and finding the offsets of those fields. Each test writes bytes to a fresh temporary
 * file with put, patches it, and compares the whole file with a copy whose bytes are replaced at
 * offsets found by dataOf. Those offsets are fccHandler at strh data + 4, dwScale and dwRate at
 * strh data + 20, and biCompression at strf data + 16. Files with no usable video stream header
 * must come back unchanged, and bad rates must be refused before any write.
 */
#include "media/avipatch.h"

#include "riff_fixture.h"
#include "support/printers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace ts {
namespace {

using namespace fixture;

// The data offset of the n-th chunk with this id (0 = first).
qsizetype dataOf(const QByteArray& file, const char* id, int n = 0)
{
    // Each search starts one byte after the previous hit, and any occurrence of the id text
    // counts. The +8 skips the chunk's id and size to reach its data. The result is -1 when the
    // last search fails.
    qsizetype at = -1;
    for (int i = 0; i <= n; ++i)
        at = file.indexOf(id, at + 1);
    return at < 0 ? -1 : at + 8;
}

class AviPatch : public ::testing::Test {
protected:
    QString put(const QByteArray& bytes)
    {
        // The count is raised before use, so names start at f1.avi. The files live in dir_ and are
        // removed with it.
        const QString path = dir_.filePath(QStringLiteral("f%1.avi").arg(++count_));
        EXPECT_TRUE(WriteFile(path, bytes));
        return path;
    }

    QTemporaryDir dir_;
    int count_ = 0;
};

TEST_F(AviPatch, CodecOfAType2FileChangesInHandlerAndCompressionOnly)
{
    const QByteArray before = DvType2File();
    const QString path = put(before);
    EXPECT_EQ(ReadCodecFourCC(path), MakeFourCC("dvsd"));

    ASSERT_TRUE(WriteCodecFourCC(path, "CDVC"));
    QByteArray expected = before;
    expected.replace(dataOf(before, "strh") + 4, 4, "CDVC");
    expected.replace(dataOf(before, "strf") + 16, 4, "CDVC");
    EXPECT_EQ(ReadFile(path), expected);
    EXPECT_EQ(ReadCodecFourCC(path), MakeFourCC("CDVC"));

    // Short codes are padded with zero bytes; longer ones are cut to four characters.
    ASSERT_TRUE(WriteCodecFourCC(path, "ab"));
    // "ab" becomes "ab" plus two zero bytes in both fields.
    expected.replace(dataOf(before, "strh") + 4, 4, QByteArray("ab\0\0", 4));
    expected.replace(dataOf(before, "strf") + 16, 4, QByteArray("ab\0\0", 4));
    EXPECT_EQ(ReadFile(path), expected);
    // Writing "dvsdXYZ" is cut to "dvsd", which restores the original bytes exactly.
    ASSERT_TRUE(WriteCodecFourCC(path, "dvsdXYZ"));
    EXPECT_EQ(ReadFile(path), before);
}

TEST_F(AviPatch, CodecOfAType1FileChangesOnlyInTheHandler)
{
    const QByteArray before = DvType1File();
    const QString path = put(before);
    ASSERT_TRUE(WriteCodecFourCC(path, "dvsd") && WriteCodecFourCC(path, "CDVC"));
    QByteArray expected = before;
    expected.replace(dataOf(before, "strh") + 4, 4, "CDVC");
    // Type 1 holds DVINFO rather than a bitmap header in its strf, so only the handler changes.
    EXPECT_EQ(ReadFile(path), expected);  // the DVINFO and the stream flags are untouched
}

TEST_F(AviPatch, FrameRateGoesIntoTheVideoStreamHeader)
{
    const struct {
        double fps;
        uint32_t scale;
    } cases[] = {{25, 40000}, {29.97, 33367}, {30000.0 / 1001.0, 33367}, {50, 20000}, {23.976, 41708}};
    for (const auto& c : cases) {
        const QByteArray before = DvType2File();
        const QString path = put(before);
        ASSERT_TRUE(WriteFrameRate(path, c.fps)) << c.fps;
        QByteArray expected = before;
        expected.replace(dataOf(before, "strh") + 20, 8, Le32(c.scale) + Le32(1000000));
        EXPECT_EQ(ReadFile(path), expected) << c.fps;  // the main header keeps its rate
    }
    const QString type1 = put(DvType1File());
    ASSERT_TRUE(WriteFrameRate(type1, 25));
    EXPECT_EQ(ReadLe32(ReadFile(type1), dataOf(DvType1File(), "strh") + 20), 40000u);
}

TEST_F(AviPatch, RatesWithoutAValidScaleAreRefusedBeforeTouchingTheFile)
{
    const QByteArray before = DvType2File();
    const QString path = put(before);
    // 3e6 gives a scale of 0.33, which rounds to 0, and 1e-6 gives 1e12, which does not fit 32
    // bits. 0, negative, NaN and infinite rates have no scale either.
    for (double fps : {0.0, -25.0, std::nan(""), double(INFINITY), 3e6, 1e-6})
        EXPECT_THROW(WriteFrameRate(path, fps), std::invalid_argument) << fps;
    EXPECT_EQ(ReadFile(path), before);
}

TEST_F(AviPatch, TheLastOfTwoVideoStreamsIsChanged)
{
    const QByteArray before = Riff(
        "AVI ", List("hdrl", MainHeader(0, 3) + VideoStreamList() + AudioStreamList() + VideoStreamList()) +
                    List("movi", Chunk("00dc", "x")));
    const QString path = put(before);
    ASSERT_TRUE(WriteCodecFourCC(path, "CDVC"));
    ASSERT_TRUE(WriteFrameRate(path, 25));
    QByteArray expected = before;
    // The streams are video, audio, video, so index 2 is the last video stream's header.
    expected.replace(dataOf(before, "strh", 2) + 4, 4, "CDVC");
    expected.replace(dataOf(before, "strh", 2) + 20, 8, Le32(40000) + Le32(1000000));
    expected.replace(dataOf(before, "strf", 2) + 16, 4, "CDVC");
    EXPECT_EQ(ReadFile(path), expected);
}

TEST_F(AviPatch, FilesWithoutAVideoStreamHeaderAreNeverChanged)
{
    // A foreign RIFF form holding what looks like a stream header is not an AVI file either.
    const QByteArray lookalike = Riff("WAVE", List("strl", StreamHeader("vids", MakeFourCC("dvsd"))));
    // A stream header too short to hold the fields must not let a write land after it.
    const QByteArray shortHeader =
        Riff("AVI ", List("hdrl", List("strl", Chunk("strh", "vids") + Chunk("strn", QByteArray(40, 'n')))));
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"WAVE", Riff("WAVE", Chunk("fmt ", WaveFormat()) + Chunk("data", QByteArray(64, '\0')))},
        {"WAVE with a stream header", lookalike},
        {"audio only", Riff("AVI ", List("hdrl", MainHeader(0, 1) + AudioStreamList()))},
        {"short stream header", shortHeader},
        {"header only in the movie data", Riff("AVI ", List("movi", VideoStreamList()))},
        {"empty", {}},
        {"text", "hello"},
    };
    for (const auto& c : cases) {
        const QString path = put(c.bytes);
        EXPECT_EQ(ReadCodecFourCC(path), std::nullopt) << c.what;
        EXPECT_FALSE(WriteFrameRate(path, 25)) << c.what;
        EXPECT_FALSE(WriteCodecFourCC(path, "dvsd")) << c.what;
        EXPECT_EQ(ReadFile(path), c.bytes) << c.what;
    }
    const QString missing = dir_.filePath("missing.avi");
    EXPECT_EQ(ReadCodecFourCC(missing), std::nullopt);
    EXPECT_FALSE(WriteCodecFourCC(missing, "dvsd"));
    EXPECT_FALSE(WriteFrameRate(missing, 25));
    // A failed patch must not create the file.
    EXPECT_FALSE(QFile::exists(missing));
}

TEST_F(AviPatch, SizesPastTheEndOfTheFileAreCut)
{
    // A recording cut short: the RIFF and 'movi' sizes promise more than the file holds.
    QByteArray before = DvType2File();
    // The RIFF size becomes 2^31 and the movie list size 2^30. Patching must still work and must
    // not extend the file.
    before.replace(4, 4, Le32(1u << 31));
    before.replace(before.indexOf("movi") - 4, 4, Le32(1u << 30));
    const QString path = put(before);
    EXPECT_EQ(ReadCodecFourCC(path), MakeFourCC("dvsd"));
    ASSERT_TRUE(WriteFrameRate(path, 25));
    EXPECT_EQ(ReadFile(path).size(), before.size());
}

TEST_F(AviPatch, OnlyTheHeaderIsRead)
{
    // Counts the bytes asked for, not the bytes returned.
    class CountingSource final : public ByteSource {
    public:
        explicit CountingSource(QByteArray data) : inner_(std::move(data)) {}
        int64_t size() const override { return inner_.size(); }
        int64_t readAt(int64_t offset, void* data, int64_t length) override
        {
            read += length;
            return inner_.readAt(offset, data, length);
        }
        int64_t read = 0;

    private:
        MemoryByteSource inner_;
    };
    QByteArray movi;
    // 100 chunks of 144000 bytes each, copied again in the AVIX form. Reading less than 1000 bytes
    // proves the movie data and idx1 are skipped.
    for (int i = 0; i < 100; ++i)
        movi += Chunk("00dc", QByteArray(144000, char(i)));
    const QByteArray avi = Riff("AVI ", List("hdrl", MainHeader(100, 2) + VideoStreamList() + AudioStreamList()) +
                                            List("movi", movi) + Chunk("idx1", QByteArray(1600, '\0')));
    CountingSource source(avi + Riff("AVIX", List("movi", movi)));
    const AviPatchPositions found = LocateAviPatchPositions(source);
    EXPECT_EQ(found.handler, dataOf(avi, "strh") + 4);
    EXPECT_EQ(found.scale, dataOf(avi, "strh") + 20);
    EXPECT_EQ(found.compression, dataOf(avi, "strf") + 16);
    EXPECT_LT(source.read, 1000);
}

}  // namespace
}  // namespace ts
