/*
 * Checks the scene text writers against the files they leave on disk: the scene list written
 * beside the video as CR LF text, and the SRT subtitle writer with its frame-to-time conversion.
 * Each writer replaces an existing file of the same name only when it ends normally, through Close
 * or its destructor, while Discard leaves the old file and nothing else behind. Scene lines are
 * numbered in writing order, and each subtitle entry runs from one change to the next.
 */
#include "scenes/textwriters.h"

#include "scenetestutil.h"
#include "support/printers.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ts {
namespace {

using test::palContext;
using test::readAll;

// Splits on CR LF and drops the piece after the final separator, which must be empty: "a\r\nb\r\n"
// gives ["a", "b"], while a last line without CR LF fails the check.
QStringList linesOf(const QByteArray& bytes)
{
    QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines.takeLast(), "");  // every line ends with CR LF
    return lines;
}

TSceneClass detailedScene(int number, const QString& title, const QString& subtitle)
{
    TSceneClass s(0, 250, palContext());
    s.Number = number;
    s.StartText = "0:00:00:00";
    s.EndText = "0:00:09:24";
    s.DatecodeText = " 12/01/2005 14:03:07";
    s.TimecodeText = "00.01.02.03";
    s.Title = title;
    s.Subtitle = subtitle;
    return s;
}

TEST(SceneText, HeaderScenesAndFooter)
{
    QTemporaryDir dir;
    // The video sits in a sub-folder and has an upper-case extension; the list goes to the same
    // folder with the extension replaced by _scn.txt, and the header shows the path in lower case.
    const QString video = dir.filePath("Films/Tape1.AVI");
    ASSERT_TRUE(QDir(dir.path()).mkdir("Films"));
    {
        TWriteScn_text writer(video);
        EXPECT_EQ(writer.FilePath(), dir.filePath("Films/Tape1_scn.txt"));
        // The scenes carry the numbers 7, 3 and 3, yet the file numbers them 1, 2 and 3 in writing
        // order; the accented title checks that the text is written as UTF-8.
        writer.WriteSceneLine(detailedScene(7, QString::fromUtf8("Fête"), "garden"));
        writer.WriteSceneLine(detailedScene(3, "Second", ""));
        writer.WriteSceneLine(detailedScene(3, "", ""));
        EXPECT_TRUE(writer.Close());
    }
    const QByteArray bytes = readAll(dir.filePath("Films/Tape1_scn.txt"));
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = linesOf(bytes);
    const QString rule = "//--------------------------------------------------";
    const QStringList expected = {
        rule,
        "// List of scenes of the video file:",
        "//",
        "// ***   " + video.toLower() + "   ***",
        "//",
        "// exported by Tapestamp version 1.0.0 en",
        "// with format:",
        "// scene number, start, end, duration, datecode, timecode, caption",
        "//",
        rule,
        "",
        QString::fromUtf8("  1, 0:00:00:00, 0:00:09:24, 10.00,  12/01/2005 14:03:07, 00.01.02.03, Fête, garden"),
        "  2, 0:00:00:00, 0:00:09:24, 10.00,  12/01/2005 14:03:07, 00.01.02.03, Second, ",
        "  3, 0:00:00:00, 0:00:09:24, 10.00,  12/01/2005 14:03:07, 00.01.02.03, , ",
        "",
        rule,
    };
    // Two lines follow the expected ones: the termination line, whose time varies, and a closing
    // rule.
    ASSERT_EQ(lines.size(), expected.size() + 2);
    EXPECT_EQ(lines.mid(0, expected.size()), expected);
    EXPECT_TRUE(lines[expected.size()].startsWith("// Terminated at ")) << lines[expected.size()].toStdString();
    EXPECT_EQ(lines.last(), rule);
}

TEST(TextWriters, AnExistingFileIsReplacedOnlyWhenComplete)
{
    QTemporaryDir dir;
    const QString video = dir.filePath("tape.avi");
    ASSERT_TRUE(test::writeAll(dir.filePath("tape.srt"), "old subtitles"));
    ASSERT_TRUE(test::writeAll(dir.filePath("tape_scn.txt"), "old list"));
    {
        TWriteSrt srt(video, 25);
        srt.AddChange(0, "a", "b");
        srt.AddChange(25, "", "");
        EXPECT_EQ(readAll(dir.filePath("tape.srt")), "old subtitles");
        srt.Discard();
        TWriteScn_text text(video);
        text.Discard();
    }
    EXPECT_EQ(readAll(dir.filePath("tape.srt")), "old subtitles");
    EXPECT_EQ(readAll(dir.filePath("tape_scn.txt")), "old list");
    // Only the two original files remain, so a discarded writer leaves no file of its own in the
    // folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);

    {
        TWriteSrt srt(video, 25);
        srt.AddChange(0, "a", "b");
        srt.AddChange(25, "", "");
    }
    // The change to two empty lines at frame 25 closes the single entry: 25 frames at 25 per
    // second run from 0 to 1 second.
    EXPECT_EQ(readAll(dir.filePath("tape.srt")), "1\r\n00:00:00,000 --> 00:00:01,000\r\na\r\nb\r\n\r\n");

    // The folder does not exist, so the writer reports Failed once changes were added, and Close
    // returns false.
    TWriteSrt nowhere("/nonexistent-folder/tape.avi", 25);
    nowhere.AddChange(0, "a", "b");
    nowhere.AddChange(1, "", "");
    EXPECT_TRUE(nowhere.Failed());
    EXPECT_FALSE(nowhere.Close());
}

TEST(Srt, EntriesRunFromChangeToChange)
{
    struct Change {
        uint32_t frame;
        const char* line1;
        const char* line2;
    };
    // Each case lists caption changes by frame. An empty line inside a pair is written as a single
    // space so the entry keeps two lines. A change to two empty lines closes the open entry, and a
    // pair with no later change stays pending and is never written.
    struct Case {
        const char* name;
        double fps;
        std::vector<Change> changes;
        const char* expected;
        bool pending;
    } cases[] = {
        {"two pairs then empty", 25, {{0, "a", "b"}, {25, "c", "d"}, {50, "", ""}},
         "1\r\n00:00:00,000 --> 00:00:01,000\r\na\r\nb\r\n\r\n"
         "2\r\n00:00:01,000 --> 00:00:02,000\r\nc\r\nd\r\n\r\n",
         false},
        {"empty first line", 25, {{10, "", "x"}, {20, "", ""}},
         "1\r\n00:00:00,400 --> 00:00:00,800\r\n \r\nx\r\n\r\n", false},
        {"empty second line", 25, {{10, "x", ""}, {20, "", ""}},
         "1\r\n00:00:00,400 --> 00:00:00,800\r\nx\r\n \r\n\r\n", false},
        {"nothing pending", 25, {{5, "", ""}, {9, "", ""}}, "", false},
        {"left pending", 25, {{0, "a", "b"}}, "", true},
        {"ntsc", 30000.0 / 1001, {{1, "a", "b"}, {30, "", ""}},
         "1\r\n00:00:00,033 --> 00:00:01,001\r\na\r\nb\r\n\r\n", false},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        {
            // The writer is destroyed at the end of this block, which writes the file read below;
            // Pending is checked while the writer is still open.
            TWriteSrt srt(dir.filePath("v.avi"), c.fps);
            for (const Change& change : c.changes)
                srt.AddChange(change.frame, change.line1, change.line2);
            EXPECT_EQ(srt.Pending(), c.pending) << c.name;
        }
        EXPECT_EQ(readAll(dir.filePath("v.srt")), QByteArray(c.expected)) << c.name;
    }
}

TEST(Srt, TimeOfAFrame)
{
    const double ntsc = 30000.0 / 1001;
    EXPECT_EQ(SrtTime(1, ntsc), "00:00:00,033");
    EXPECT_EQ(SrtTime(30, ntsc), "00:00:01,001");
    // 107892 frames times 1001 over 30000 are 3599.9964 seconds, shown as 00:59:59,996.
    EXPECT_EQ(SrtTime(107892, ntsc), "00:59:59,996");
    EXPECT_EQ(SrtTime(90000, 25), "01:00:00,000");
    EXPECT_EQ(SrtTime(1, 25), "00:00:00,040");
    // 4000000000 frames at 25 per second are 160000000 seconds, which is 44444 hours plus 1600
    // seconds, so hours are not limited to two digits.
    EXPECT_EQ(SrtTime(4000000000u, 25), "44444:26:40,000");  // frames count unsigned
}

}  // namespace
}  // namespace ts
