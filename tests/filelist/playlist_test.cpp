// Playlist files: encodings, line ends, relative paths, and saving the list.

#include "filelist/playlist.h"
#include "filelist_support.h"

#include "base/formatdatetime.h"

#include <QFile>

#include <gtest/gtest.h>

namespace ts {
namespace {

using test::Recorder;
using test::WriteFile;

// Builds UTF-16 bytes with no byte-order mark, since each case adds its own, from each 16-bit code
// unit of the text, with the high byte first when bigEndian; for example 'a' (0x0061) gives 61 00
// little-endian and 00 61 big-endian.
QByteArray Utf16(const QString& text, bool bigEndian)
{
    QByteArray bytes;
    for (QChar c : text) {
        const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
        bytes.append(bigEndian ? high : low);
        bytes.append(bigEndian ? low : high);
    }
    return bytes;
}

// The same text, encoded four ways, must give the same three entries. Spaces and tabs around a
// line are trimmed, comment lines and empty lines are dropped, and CR LF, a lone LF and a lone CR
// each end a line. The "#x" line ends with a lone CR.
TEST(PlayList, EveryEncodingReadsTheSameEntries)
{
    // Comments, spaces, tabs, empty lines and the three kinds of line end.
    const QString text = QStringLiteral("# my clips\r\n   /v/été €.avi  \r\n\r\n\t/v/b.avi\n#x\rrel/c.avi");
    const QStringList expected = {QStringLiteral("/v/été €.avi"), QStringLiteral("/v/b.avi"),
                                  QStringLiteral("rel/c.avi")};
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // In the ANSI case, toLatin1() turns the euro sign, which Latin-1 lacks, into '?', and that
    // '?' is then swapped for byte 0x80. This works only because the text has no other '?'.
    const Case cases[] = {
        {"UTF-16LE", QByteArray("\xFF\xFE") + Utf16(text, false)},
        {"UTF-16BE", QByteArray("\xFE\xFF") + Utf16(text, true)},
        {"UTF-8", QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
        // No mark: Windows-1252, where the euro sign is 0x80.
        {"ANSI", text.toLatin1().replace('?', '\x80')},
    };
    // The case name is printed on failure, so a failing encoding can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(PlayListEntries(DecodePlayListText(c.bytes)), expected) << c.name;

    // Half a UTF-16 character at the end is dropped; bytes 0x80 to 0x9F are the code
    // page's, also the five it leaves undefined.
    EXPECT_EQ(DecodePlayListText(QByteArray("\xFF\xFE" "a\0b", 5)), QStringLiteral("a"));
    // Each byte in the 0x80 to 0x9F range becomes one character, as the expected string shows.
    EXPECT_EQ(DecodePlayListText("\x93x\x94\x81\x9F"), QString::fromUtf16(u"\u201Cx\u201D\u0081\u0178"));
    // An empty text gives no entries.
    EXPECT_TRUE(PlayListEntries(QString()).isEmpty());
}

// A relative entry is resolved against the playlist's own folder, here lists/, so "../v/a.avi"
// lands in v/. A wildcard pattern is resolved the same way. An absolute path is kept as it is.
TEST(PlayList, RelativeEntriesAreFoundBesideThePlaylist)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("lists/mine.txt"));
    WriteFile(file, "  ../v/a.avi\r\nb.avi\r\n/abs/c.avi\r\nsub/*.avi\r\n");
    EXPECT_EQ(ReadPlayList(file), QStringList({dir.filePath(QStringLiteral("v/a.avi")),
                                               dir.filePath(QStringLiteral("lists/b.avi")),
                                               QStringLiteral("/abs/c.avi"),
                                               dir.filePath(QStringLiteral("lists/sub/*.avi"))}));
    // A playlist that does not exist gives an empty list and raises no error.
    EXPECT_TRUE(ReadPlayList(dir.filePath(QStringLiteral("missing.txt"))).isEmpty());
}

// A line longer than any path names no file: it is cut instead of being copied whole into
// every name the list makes of it.
TEST(PlayList, ALineLongerThanAnyPathIsCut)
{
    // Ten million characters, far beyond MaxPlayListEntry.
    const QString line(10000000, u'x');
    const QStringList entries = PlayListEntries(QStringLiteral("/v/a.avi\n") + line + QStringLiteral("\n/v/b.avi"));
    ASSERT_EQ(entries.size(), 3);
    // The long line still counts as an entry, cut to its first MaxPlayListEntry characters. The
    // lines before and after it are read normally.
    EXPECT_EQ(entries[1], line.left(MaxPlayListEntry));
    EXPECT_EQ(entries[2], QStringLiteral("/v/b.avi"));
}

TEST(PlayList, SavedLines)
{
    const TDateTime doneAt = 38364.5;  // 12 Jan 2005, noon
    // The rule is '#' followed by 61 dashes, 62 characters in all.
    const QString rule = QStringLiteral("#") + QString(61, u'-');
    const QStringList lines = PlayListLines(QStringLiteral("Title"), QStringLiteral("Sub"),
                                            {QStringLiteral("/v/a.avi"), QStringLiteral("/v/b.avi")},
                                            QStringLiteral("by path"), doneAt);
    // The saved layout is ten header lines, one line per path indented by five spaces, then four
    // footer lines: an empty line, the rule, the count and the "Done on" line. The test below
    // relies on this 10 + n + 4 count.
    EXPECT_EQ(lines, QStringList({rule, "#", "#   Title", "#", rule, "#", "#   Sub", "#", rule, "",
                                  "     /v/a.avi", "     /v/b.avi", "", rule, "# 2 files sorted by path",
                                  "Done on " + FormatDateTime(QStringLiteral("dddddd tt"), doneAt)}));
    // The header keeps its ten lines even when the title and subtitle are empty. With one file the
    // count line sits at 10 + 1 + 2 = 13 and reads "One file -", where two files give "2 files".
    EXPECT_EQ(PlayListLines({}, {}, {QStringLiteral("/v/a.avi")}, QStringLiteral("by path"), doneAt).at(13),
              QStringLiteral("# One file - sorted by path"));
    // With no files the count line sits at 10 + 0 + 2 = 12.
    EXPECT_EQ(PlayListLines({}, {}, {}, QStringLiteral("in alphabetical order"), doneAt).at(12),
              QStringLiteral("# No file - sorted in alphabetical order"));
    // The output is the FF FE mark followed by UTF-16LE, so the euro sign U+20AC is stored as AC
    // 20. Every line, the empty last one included, ends in CR LF: 2 + 2 + 2 + 4 + 4 = 14 bytes.
    EXPECT_EQ(EncodePlayListText({QStringLiteral("a€"), QString()}), QByteArray("\xFF\xFE" "a\0\xAC\x20\r\0\n\0\r\0\n\0", 14));
}

TEST(PlayList, ASavedListOpensTheSameFiles)
{
    test::EnsureGuiApplication();
    QTemporaryDir dir;
    TFichierListbox2 box;
    for (int i = 0; i < 12; ++i) {
        const QString path = dir.filePath(QStringLiteral("v/clip %1 é.avi").arg(i));
        WriteFile(path);
        box.AddFile(path);
    }
    box.SetSortIndex(SortIndexPath());
    QStringList paths;
    box.AddPathsTo(paths);

    const QString saved = dir.filePath(QStringLiteral("mine.txt"));
    // A name ending in .m3u is saved as the same name with .txt, which the next lines check.
    box.SaveList(dir.filePath(QStringLiteral("mine.m3u")), QStringLiteral("Tapestamp"), QStringLiteral("DV"));
    ASSERT_FALSE(QFile::exists(dir.filePath(QStringLiteral("mine.m3u"))));
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    const QString text = DecodePlayListText(bytes);
    ASSERT_TRUE(text.endsWith(QStringLiteral("\r\n")));
    // The final CR LF is removed before splitting, so the split leaves no trailing empty line.
    const QStringList lines = text.chopped(2).split(QStringLiteral("\r\n"));
    // 10 header lines, 12 paths and 4 footer lines.
    ASSERT_EQ(lines.size(), 10 + 12 + 4);
    EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("# 12 files sorted by path"));
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Done on ")));
    EXPECT_FALSE(text.contains(u'\n' + QString(u'\n')));  // CR LF only

    TFichierListbox2 other;
    // The recorder watches the second box, and the test waits until it has seen the opening end
    // before reading any paths.
    Recorder events(other);
    other.OpenPlayList(saved);
    ASSERT_TRUE(events.WaitEnds());
    QStringList reopened;
    other.SetSortIndex(SortIndexPath());
    other.AddPathsTo(reopened);
    EXPECT_EQ(reopened, paths);
    // Opening the list gives exactly one end event, reporting the 12 files.
    EXPECT_EQ(events.ends, std::vector<int>({12}));

    // A playlist that cannot be written says so.
    EXPECT_THROW(box.SaveList(dir.filePath(QStringLiteral("no/such/folder/x.txt")), {}, {}), FileError);
}

}  // namespace
}  // namespace ts
