/*
 * Tests the scn writer TwriteScene and the readers ReadScnData and ReadScnFile against bytes built
 * by hand from the file layout. handBuilt assembles a header, a first record that holds the end
 * frame and the video path, and later records that hold a start and a length. The writer's output
 * can then be compared byte for byte, and the reader can be fed string forms the writer never
 * produces. readBytes parses through a QBuffer and reports whether all counted records were read,
 * along with the entries. Further tests cover truncation, the count limit, shortened strings and
 * replacing a file only once writing completes.
 */
#include "scenes/scnfile.h"

#include "scenetestutil.h"
#include "support/printers.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ts {
namespace {

using test::Bytes;
using test::palContext;

const QString WindowsPath = QStringLiteral("C:\\v\\a.avi");  // L = 10

// The header of the file layout, up to and including the count.
Bytes header(const QString& path, uint16_t count)
{
    // The path is stored as a Unicode string: three marker bytes, a one-byte unit count, then
    // UTF-16LE units. This makes the header 36 + 2L bytes before the two-byte count.
    Bytes b;
    b.raw({0x63, 0x26, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00});
    b.raw({0xFF, 0xFF, 0x03, 0x00, 0x0A, 0x00}).ascii("SourceTape");
    b.unicode(path);
    b.raw({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00});
    b.u16(count);
    return b;
}

// rawText lets a test place malformed or ANSI string bytes where the text goes.
struct Record {
    int32_t first, end;
    int32_t thumbOffset = 0;
    QString text;         // title CR LF subtitle; empty: no text
    QByteArray rawText{};  // instead of text: the string's bytes as given
    bool hasText() const { return !text.isEmpty() || !rawText.isEmpty(); }
    void appendText(Bytes& b) const
    {
        if (!rawText.isEmpty())
            b.data.append(rawText);
        else if (!text.isEmpty())
            b.unicode(text);
    }
};

void firstRecord(Bytes& b, const QString& path, const Record& r)
{
    b.raw({0xFF, 0xFF, 0x01, 0x00, 0x04, 0x00}).ascii("Clip");
    // The flag bytes carry 0x80 when a text follows and 0x40 when a thumbnail offset follows; the
    // offset and the text are appended only in those cases.
    b.raw({0x50, r.hasText() ? 0x80 : 0x00, r.thumbOffset ? 0x40 : 0x00, 0x00});
    b.raw({0xFF, 0xFF, 0x01, 0x00, 0x05, 0x00}).ascii("Scene");
    b.raw({0x00});
    // The first record stores only its end frame, never its start, so it reads back as starting at
    // frame 0.
    b.u32(0).u32(uint32_t(r.end)).u32(0);
    b.raw({0x01, 0x80});
    b.unicode(path);
    b.u32(0).u32(0).u32(uint32_t(r.end));
    if (r.thumbOffset)
        b.u32(uint32_t(r.thumbOffset));
    r.appendText(b);
}

void laterRecord(Bytes& b, const Record& r)
{
    // Later records store the start and the length, e.g. (250, 400) gives 250 and 150, with an
    // empty Unicode string where the first record has the path.
    const uint32_t length = uint32_t(r.end - r.first);
    b.raw({0x03, 0x80, 0xF0, r.hasText() ? 0x80 : 0x00, r.thumbOffset ? 0x40 : 0x00, 0x00, 0x05, 0x80});
    b.raw({0xFF, 0xFE, 0xFF, 0x00});
    b.u32(uint32_t(r.first)).u32(length).u32(0);
    b.raw({0x07, 0x00});
    b.u32(uint32_t(r.first)).u32(length).u32(uint32_t(r.first));
    if (r.thumbOffset)
        b.u32(uint32_t(r.thumbOffset));
    r.appendText(b);
}

QByteArray handBuilt(const QString& path, const std::vector<Record>& records, int count = -1)
{
    // A count above records.size() makes a file that announces records it lacks.
    Bytes b = header(path, uint16_t(count < 0 ? records.size() : std::size_t(count)));
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i == 0)
            firstRecord(b, path, records[i]);
        else
            laterRecord(b, records[i]);
    }
    return b.data;
}

TSceneClass makeScene(int32_t first, int32_t end, const QString& title = {}, const QString& subtitle = {},
                      int32_t thumbOffset = 0)
{
    TSceneClass s(first, end, palContext());
    s.Title = title;
    s.Subtitle = subtitle;
    s.ThumbOffset = thumbOffset;
    return s;
}

QByteArray writeToBuffer(const QString& videoPath, const std::vector<TSceneClass>& scenes)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    TwriteScene writer(&buffer, videoPath);
    for (const TSceneClass& s : scenes)
        EXPECT_TRUE(writer.WriteScene(s));
    EXPECT_TRUE(writer.Close());
    return buffer.data();
}

struct ReadResult {
    bool complete;
    TSceneEntries entries;
};

// complete is the reader's own result, false whenever fewer records than the count were read
// whole.
ReadResult readBytes(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    ReadResult r;
    r.complete = ReadScnData(buffer, r.entries, palContext());
    return r;
}

// What a scene read back is made of.
struct Seen {
    int32_t first, end, thumbOffset, number;
    QString title, subtitle, caption;
    // The defaulted comparison and the stream printer let gtest compare and print whole vectors of
    // scenes.
    friend bool operator==(const Seen&, const Seen&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Seen& s)
    {
        return os << s.number << " [" << s.first << ", " << s.end << ") +" << s.thumbOffset << " \""
                  << s.title.toStdString() << "\" / \"" << s.subtitle.toStdString() << "\" caption \""
                  << s.caption.toStdString() << '"';
    }
};

std::vector<Seen> seen(const TSceneEntries& entries)
{
    std::vector<Seen> out;
    for (const TSceneEntry& e : entries)
        out.push_back({e.Scene->FirstFrame, e.Scene->EndFrame, e.Scene->ThumbOffset, e.Scene->Number,
                       e.Scene->Title, e.Scene->Subtitle, e.Caption});
    return out;
}

TEST(ScnFile, OneSceneFileHasTheLayoutsBytes)
{
    QTemporaryDir dir;
    const QString scn = dir.filePath("a.scn");
    {
        TwriteScene writer(WindowsPath, scn);
        EXPECT_TRUE(writer.WriteScene(makeScene(0, 250)));
    }
    const QByteArray bytes = test::readAll(scn);
    // The header and count take 38 + 2L bytes and the first record 56 + 2L bytes, so L = 10 gives
    // 134. The count sits at 36 + 2L = 56, low byte first.
    ASSERT_EQ(bytes.size(), 134);  // 94 + 4L
    EXPECT_EQ(uint8_t(bytes[56]), 1);
    EXPECT_EQ(uint8_t(bytes[57]), 0);
    EXPECT_EQ(bytes, handBuilt(WindowsPath, {{0, 250, 0, {}}}));
}

TEST(ScnFile, LaterScenesAreStartAndLengthWithTheirFlags)
{
    const std::vector<TSceneClass> scenes = {
        makeScene(0, 250, "Birthday", "Grandma's garden"),
        makeScene(250, 400),
        makeScene(400, 460, "", "only a subtitle", 12),
        makeScene(460, 500, "only a title"),
    };
    const QByteArray bytes = writeToBuffer(WindowsPath, scenes);
    // Only a title is stored as "title\r\n" and only a subtitle as "\r\nsubtitle"; a scene without
    // either has no text at all.
    EXPECT_EQ(bytes, handBuilt(WindowsPath, {{0, 250, 0, "Birthday\r\nGrandma's garden"},
                                             {250, 400, 0, {}},
                                             {400, 460, 12, "\r\nonly a subtitle"},
                                             {460, 500, 0, "only a title\r\n"}}));

    const ReadResult r = readBytes(bytes);
    EXPECT_TRUE(r.complete);
    const std::vector<Seen> expected = {
        {0, 250, 0, 1, "Birthday", "Grandma's garden", "Scene 1: Birthday"},
        {250, 400, 0, 2, "", "", "Scene 2: "},
        {400, 460, 12, 3, "", "only a subtitle", "Scene 3: "},
        {460, 500, 0, 4, "only a title", "", "Scene 4: only a title"},
    };
    EXPECT_EQ(seen(r.entries), expected);
    // Scenes read are made for the context's video.
    EXPECT_EQ(r.entries[1].Scene->DurationText, "06.00");
    EXPECT_EQ(r.entries[1].Scene->ThumbnailSize, QSize(300, 240));
}

TEST(ScnFile, CountIsRewrittenAfterEveryRecord)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    TwriteScene writer(&buffer, WindowsPath);
    // Nothing but the header and the 8 fixed bytes until a scene is written.
    EXPECT_EQ(buffer.size(), 56);
    EXPECT_FALSE(readBytes(buffer.data()).complete);
    for (int n = 1; n <= 3; ++n) {
        writer.WriteScene(makeScene((n - 1) * 100, n * 100));
        // The count at offset 56 is rewritten after each record, so each intermediate state reads
        // as complete.
        EXPECT_EQ(uint8_t(buffer.data()[56]), n);
        const ReadResult r = readBytes(buffer.data());
        EXPECT_TRUE(r.complete);
        EXPECT_EQ(int(r.entries.size()), n);
    }
}

TEST(ScnFile, FirstSceneIsStoredFromFrameZero)
{
    // The first scene starts at 100, but only its end is stored.
    const ReadResult r = readBytes(writeToBuffer(WindowsPath, {makeScene(100, 250), makeScene(250, 300)}));
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[0].Scene->FirstFrame, 0);
    EXPECT_EQ(r.entries[0].Scene->EndFrame, 250);
}

TEST(ScnFile, CountBeyondTheRecordsGivesTheRecordsAndFalse)
{
    // The file announces 3 records but holds 2: both are returned and the result is false.
    const ReadResult r = readBytes(handBuilt(WindowsPath, {{0, 250, 0, "A\r\nB"}, {250, 400, 0, {}}}, 3));
    EXPECT_FALSE(r.complete);
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[1].Scene->EndFrame, 400);
}

TEST(ScnFile, EveryStringFormReads)
{
    // The same two scenes with the strings the reader skips, and the texts, in the ANSI forms
    // a file made elsewhere may use: Windows-1252 text, ending at a NUL.
    Bytes b;
    b.raw({0x63, 0x26, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00});
    b.raw({0xFF, 0xFF, 0x03, 0x00, 0x0A, 0x00}).ascii("SourceTape");
    // The path in its one-byte-length ANSI form.
    b.shortAnsi("C:\\v\\a.avi");
    b.raw({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00}).u16(2);
    b.raw({0xFF, 0xFF, 0x01, 0x00, 0x04, 0x00}).ascii("Clip").raw({0x50, 0x80, 0x40, 0x00});
    b.raw({0xFF, 0xFF, 0x01, 0x00, 0x05, 0x00}).ascii("Scene");
    // The long ANSI form (0xFF, then a two-byte length) where the writer puts an empty Unicode
    // string.
    b.longAnsi("ignored");
    b.u32(0).u32(250).u32(0).raw({0x01, 0x80});
    b.longAnsi(QByteArray("C:\\v\\a.avi").repeated(30));
    // The 0x40 flag above announces this thumbnail offset of 7.
    b.u32(0).u32(0).u32(250).u32(7);
    // The text stops at the NUL, and the Windows-1252 bytes 0xE9, 0x80 and 0x9C read as é, € and
    // œ.
    b.shortAnsi(QByteArray("Caf\xe9 \x80 \x9c\r\nsous-titre\0after", 26));
    b.raw({0x03, 0x80, 0xF0, 0x80, 0x00, 0x00, 0x05, 0x80});
    // A single zero byte is an empty one-byte-length string in place of the later record's path.
    b.raw({0x00});
    b.u32(250).u32(150).u32(0).raw({0x07, 0x00}).u32(250).u32(150).u32(250);
    // A lone LF splits title from subtitle, and the third line is dropped.
    b.longAnsi(QByteArray("x").repeated(300) + "\nsecond\nthird");

    const ReadResult r = readBytes(b.data);
    EXPECT_TRUE(r.complete);
    const std::vector<Seen> expected = {
        {0, 250, 7, 1, QString::fromUtf8("Café € œ"), "sous-titre", QString::fromUtf8("Scene 1: Café € œ")},
        {250, 400, 0, 2, QString(300, u'x'), "second", "Scene 2: " + QString(300, u'x')},
    };
    EXPECT_EQ(seen(r.entries), expected);
}

TEST(ScnFile, OddStringLengthsReadAsEmpty)
{
    // Long ANSI lengths 0, 1024 and beyond and a Unicode length of 255 give empty text and
    // consume nothing more.
    const QByteArray odd[] = {
        QByteArray("\xFF\x00\x00", 3),
        QByteArray("\xFF\x00\x04" "abcd", 7),
        QByteArray("\xFF\xFF\xFF" "abcd", 7),
        QByteArray("\xFF\xFE\xFF\xFF" "a", 5),
    };
    for (const QByteArray& text : odd) {
        const ReadResult r = readBytes(handBuilt(WindowsPath, {{0, 250, 0, {}, text}}));
        EXPECT_TRUE(r.complete);
        ASSERT_EQ(r.entries.size(), 1u);
        EXPECT_EQ(r.entries[0].Scene->Title, "");
        EXPECT_EQ(r.entries[0].Scene->EndFrame, 250);
    }
    // A file that ends inside the text (before its unit count) holds no whole record.
    const ReadResult cut = readBytes(handBuilt(WindowsPath, {{0, 250, 0, {}, QByteArray("\xFF\xFE\xFF", 3)}}));
    EXPECT_FALSE(cut.complete);
    EXPECT_TRUE(cut.entries.empty());
}

TEST(ScnFile, EveryTruncationIsSafe)
{
    const QByteArray full = writeToBuffer(WindowsPath, {makeScene(0, 250, "T", "S", 3), makeScene(250, 400, "U"),
                                                        makeScene(400, 460, "", "V", 9)});
    // The third record is 38 fixed bytes, 4 for its offset and 10 for the Unicode text "\r\nV",
    // which makes 52.
    const qsizetype thirdRecord = full.size() - 52;
    for (qsizetype n = 0; n < full.size(); ++n) {
        // A record cut anywhere, even in its last bytes, is not read as whole: its text and
        // thumbnail offset would be lost without a word.
        const ReadResult r = readBytes(full.left(n));
        EXPECT_FALSE(r.complete) << n;
        if (n < thirdRecord) {
            EXPECT_LE(r.entries.size(), 2u) << n;
        } else {
            EXPECT_EQ(r.entries.size(), 2u) << n;
        }
    }
    const ReadResult whole = readBytes(full);
    EXPECT_TRUE(whole.complete);
    ASSERT_EQ(whole.entries.size(), 3u);
    EXPECT_EQ(whole.entries[2].Scene->Subtitle, QStringLiteral("V"));
    EXPECT_EQ(whole.entries[2].Scene->ThumbOffset, 9);
}

TEST(ScnFile, MissingFileReadsAsFalse)
{
    TSceneEntries entries;
    entries.push_back({"old", std::make_unique<TSceneClass>()});
    // On failure the entries passed in are cleared, not kept.
    EXPECT_FALSE(ReadScnFile("/nonexistent/a.scn", entries, palContext()));
    EXPECT_TRUE(entries.empty());
}

TEST(ScnFile, LongPathAndTextsAreShortenedToStayReadable)
{
    // 254 units fit the one-byte length; 255 and more would not read back.
    const QString longPath = "/" + QString(299, u'p');
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");  // one surrogate pair
    const std::vector<TSceneClass> scenes = {
        makeScene(0, 10, QString(300, u't'), "sub"),
        makeScene(10, 20, "title", QString(300, u's')),
        makeScene(20, 30, QString(200, u't'), QString(200, u's')),
        makeScene(30, 40, QString(251, u't') + smile, ""),
    };
    const QByteArray bytes = writeToBuffer(longPath, scenes);
    // The header's fixed 24 bytes are followed by the path's three marker bytes, so its length
    // byte sits at offset 27.
    EXPECT_EQ(uint8_t(bytes[24 + 3]), 254);  // the stored path's length
    const ReadResult r = readBytes(bytes);
    EXPECT_TRUE(r.complete);
    ASSERT_EQ(r.entries.size(), 4u);
    // Title, CR LF and subtitle together fit 254 units: 249 + 2 + 3 and 5 + 2 + 247. When both are
    // long, each keeps 126.
    EXPECT_EQ(r.entries[0].Scene->Title, QString(249, u't'));
    EXPECT_EQ(r.entries[0].Scene->Subtitle, "sub");
    EXPECT_EQ(r.entries[1].Scene->Title, "title");
    EXPECT_EQ(r.entries[1].Scene->Subtitle, QString(247, u's'));
    EXPECT_EQ(r.entries[2].Scene->Title, QString(126, u't'));
    EXPECT_EQ(r.entries[2].Scene->Subtitle, QString(126, u's'));
    // 251 units plus the pair plus CR LF would be 255, so the whole pair is dropped.
    EXPECT_EQ(r.entries[3].Scene->Title, QString(251, u't'));  // the pair is not cut in half
    EXPECT_EQ(r.entries[3].Scene->EndFrame, 40);
}

TEST(ScnFile, CountStopsAtItsLimit)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    TwriteScene writer(&buffer, WindowsPath);
    TSceneClass scene;
    for (int i = 0; i < ScnMaxScenes; ++i) {
        scene.FirstFrame = i;
        scene.EndFrame = i + 1;
        ASSERT_TRUE(writer.WriteScene(scene));
    }
    scene.FirstFrame = ScnMaxScenes;
    scene.EndFrame = ScnMaxScenes + 1;
    // The write past ScnMaxScenes fails, and the count and the file stay at the limit and still
    // read complete.
    EXPECT_FALSE(writer.WriteScene(scene));
    EXPECT_EQ(writer.Count(), ScnMaxScenes);
    const ReadResult r = readBytes(buffer.data());
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(int(r.entries.size()), ScnMaxScenes);
}

TEST(ScnFile, AnOldFileIsReplacedOnlyByACompleteOne)
{
    QTemporaryDir dir;
    const QString video = dir.filePath("tape.avi");
    const QString scn = dir.filePath("tape.scn");
    const QByteArray old = writeToBuffer(video, {makeScene(0, 99)});
    ASSERT_TRUE(test::writeAll(scn, old));

    {
        TwriteScene writer(video);
        EXPECT_EQ(writer.FilePath(), scn);
        writer.WriteScene(makeScene(0, 10));
        // The writer works beside the target, so the old file keeps its bytes until the new one is
        // finished.
        EXPECT_EQ(test::readAll(scn), old);  // untouched while writing
        // After Discard, Close returns false, the old file is kept and no temporary file is left
        // in the folder.
        writer.Discard();
        EXPECT_FALSE(writer.Close());
    }
    EXPECT_EQ(test::readAll(scn), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"tape.scn"});  // no temporary left

    {
        // The writer is ended by its destructor, which puts the finished file in place of the old
        // one.
        TwriteScene writer(video);
        writer.WriteScene(makeScene(0, 10));
        writer.WriteScene(makeScene(10, 20));
    }
    EXPECT_EQ(test::readAll(scn), writeToBuffer(video, {makeScene(0, 10), makeScene(10, 20)}));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"tape.scn"});
    // The replacing file is readable by others.
    EXPECT_EQ(QFile(scn).permissions() & QFileDevice::ReadOther, QFileDevice::ReadOther);
}

TEST(ScnFile, AWriterThatCannotCreateItsFileFailsQuietly)
{
    TwriteScene writer("/nonexistent-folder/tape.avi");
    // A writer whose folder does not exist reports Failed at once, refuses writes and leaves no
    // scn file behind.
    EXPECT_TRUE(writer.Failed());
    EXPECT_FALSE(writer.WriteScene(makeScene(0, 10)));
    EXPECT_FALSE(writer.Close());
    EXPECT_FALSE(QFile::exists("/nonexistent-folder/tape.scn"));
}

}  // namespace
}  // namespace ts
