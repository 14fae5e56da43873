// The file byte source answers every read exactly as the file's bytes say, whether the read
// is served from its cached block or from the file: at block edges, across them, at and past
// the end, and after the file has grown.

#include "media/bytestream.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace ts {
namespace {

QByteArray Pattern(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 251) & 0xFF);
    return data;
}

bool WriteFile(const QString& path, const QByteArray& data, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile file(path);
    return file.open(mode) && file.write(data) == data.size();
}

TEST(FileByteSource, ReadsMatchTheFileAroundBlocksAndTheEnd)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int size = 3 * int(FileByteSource::BlockSize) + 100;
    const QByteArray data = Pattern(size);
    const QString path = dir.filePath("data.bin");
    ASSERT_TRUE(WriteFile(path, data));

    FileByteSource file;
    ASSERT_TRUE(file.open(path));
    ASSERT_EQ(file.size(), size);
    const int64_t block = FileByteSource::BlockSize;
    const int64_t small = FileByteSource::SmallRead;
    struct Case {
        int64_t offset, length;
    };
    // In order, so that each read meets the block the one before left.
    const Case cases[] = {
        {0, 8},              {8, 4},          {block - 4, 8},         // across the first block's end
        {block - 4, 4},      {block, small},  {block + 10, small + 1},  // a large read bypasses
        {2 * block - 1, 1},  {100, 16},       {size - 8, 8},           {size - 4, 8},  // short at the end
        {size, 8},           {size + 50, 4},  {size - small, small},  {0, 0},
    };
    for (const Case& c : cases) {
        std::vector<char> out(size_t(c.length) + 1, '\x55');
        const int64_t expected = std::clamp<int64_t>(size - c.offset, 0, c.length);
        ASSERT_EQ(file.readAt(c.offset, out.data(), c.length), expected) << c.offset << " " << c.length;
        EXPECT_EQ(QByteArray(out.data(), int(expected)), data.mid(int(c.offset), int(expected)))
            << c.offset << " " << c.length;
        EXPECT_EQ(out[size_t(expected)], '\x55') << "wrote past the count read";
    }
    EXPECT_EQ(file.readAt(-1, nullptr, 4), -1);
}

TEST(FileByteSource, ReadsWhatWasAppendedAfterTheEndWasCached)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("grows.bin");
    const QByteArray first = Pattern(100);
    ASSERT_TRUE(WriteFile(path, first));

    FileByteSource file;
    ASSERT_TRUE(file.open(path));
    char out[16] = {};
    ASSERT_EQ(file.readAt(96, out, 8), 4);  // the block now ends with the file
    ASSERT_TRUE(WriteFile(path, QByteArray("ABCDEFGH"), QIODevice::Append));
    ASSERT_EQ(file.readAt(96, out, 8), 8);
    EXPECT_EQ(QByteArray(out, 8), first.right(4) + "ABCD");

    file.close();
    EXPECT_EQ(file.readAt(0, out, 4), -1);
}

}  // namespace
}  // namespace ts
