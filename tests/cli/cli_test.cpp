// Runs tapestamp-cli as a user would and checks what it prints.

#include "support/avibuilder.h"
#include "support/clirun.h"
#include "support/dvframebuilder.h"
#include "support/dvsamples.h"
#include "support/printers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ts::test {
namespace {

// True when the program is found on the search path; tests that use dvgrab or ffmpeg check this
// first and skip or narrow what they try.
bool haveTool(const char* name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

// Runs an external tool and reports only success: a normal exit with status 0 within timeoutMs, 60
// seconds by default. The tool's output is never read or returned, so a failure shows up only as
// false.
bool runTool(const QString& program, const QStringList& args, const QString& dir = {},
             int timeoutMs = 60000)
{
    QProcess p;
    // stdout and stderr share one channel because neither is looked at here.
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    // dvgrab waits for keyboard commands while its input stays open.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    // On timeout the tool is killed and then waited for again, so the child has ended before p
    // goes out of scope; the result is false.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    // A crash counts as failure even if the exit code happens to be 0.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The five NTSC frames of the Sony camcorder sample, as every reader must print them.
const QStringList SonyFrames = {
    "frame,datecode,timecode,wide,ntsc,sample_rate,quantization,channels",
    "0,2024-07-08 19:55:58,00:00:02:17,0,1,32000,12,2",
    "1,2024-07-08 19:55:58,00:00:02:18,0,1,32000,12,2",
    "2,2024-07-08 19:55:58,00:00:02:19,0,1,32000,12,2",
    "3,2024-07-08 19:55:58,00:00:02:20,0,1,32000,12,2",
    "4,2024-07-08 19:55:58,00:00:02:21,0,1,32000,12,2",
};

// The raw Sony sample and the same frames wrapped as type 1 and type 2 AVI must print identical
// frame rows, so the output does not depend on the container.
TEST(Cli, SamplesRawAndWrappedByOurWriter)
{
    TS_REQUIRE_SAMPLE(SampleSonyFrames);
    const auto frames = loadSampleFrames(SampleSonyFrames);
    TempFile type1 = makeDvAvi(DvAviType::Type1, frames);
    TempFile type2 = makeDvAvi(DvAviType::Type2, frames);
    for (const QString& path : {samplePath(SampleSonyFrames), type1.path(), type2.path()}) {
        const CliRun r = RunCli({"frames", path});
        EXPECT_EQ(r.exitCode, 0) << path.toStdString() << r.error.toStdString();
        EXPECT_EQ(r.lines, SonyFrames) << path.toStdString();
        const CliRun b = RunCli({"breaks", path});
        // A breaks row is first frame, end frame (exclusive) and datecode: all five frames form
        // one scene starting at 0.
        EXPECT_EQ(b.lines, QStringList{"0,5,2024-07-08 19:55:58"}) << path.toStdString();
    }

    // The single frames: a perfect one, and blank tape between two recordings.
    TS_REQUIRE_SAMPLE(SampleSonyPerfect);
    // Row 1 is the first frame after the CSV header; value() yields an empty string on short
    // output, so the comparison fails rather than indexing past the end.
    EXPECT_EQ(RunCli({"frames", samplePath(SampleSonyPerfect)}).lines.value(1),
              "0,2024-07-08 19:55:58,00:00:02:20,0,1,32000,12,2");
    TS_REQUIRE_SAMPLE(SampleSonyBlank);
    const CliRun blank = RunCli({"frames", samplePath(SampleSonyBlank)});
    EXPECT_EQ(blank.exitCode, 0);
    // Blank tape has neither datecode nor timecode and zero audio fields, while the NTSC flag is
    // still 1.
    EXPECT_EQ(blank.lines.value(1), "0,,,0,1,0,0,0");
}

TEST(Cli, FilesWrittenByOtherPrograms)
{
    TS_REQUIRE_SAMPLE(SampleSonyFrames);
    QTemporaryDir dir;
    const QString raw = samplePath(SampleSonyFrames);
    QStringList made;
    // Each tool is optional: with neither installed, made stays empty and the loop below checks
    // nothing.
    if (haveTool("dvgrab")) {
        for (const char* format : {"dv1", "dv2"}) {
            QString error;
            const QString path = wrapWithDvgrab(raw, format, dir.path(), {}, &error);
            ASSERT_FALSE(path.isEmpty()) << error.toStdString();
            made << path;
        }
    } else {
        std::printf("dvgrab is not installed: its files are not tried\n");
    }
    if (haveTool("ffmpeg")) {
        const QString out = dir.filePath("ffmpeg-type2.avi");
        // Only the video and the first audio stream are mapped, copied without re-encoding.
        ASSERT_TRUE(runTool("ffmpeg", {"-v", "error", "-f", "dv", "-i", raw, "-map", "0:v", "-map",
                                       "0:a:0", "-c", "copy", out}));
        made << out;
    }
    for (const QString& path : made) {
        const CliRun r = RunCli({"frames", path});
        EXPECT_EQ(r.exitCode, 0) << path.toStdString() << r.error.toStdString();
        EXPECT_EQ(r.lines, SonyFrames) << path.toStdString();
    }
}

// The RIFF report of files of other programs, on stdout and into a file that is never
// replaced unasked; a file ending inside a header fails.
TEST(Cli, RiffReportOfFilesWrittenByOtherPrograms)
{
    TS_REQUIRE_SAMPLE(SampleSonyFrames);
    if (!haveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    const QString avi = dir.filePath("ffmpeg.avi");
    ASSERT_TRUE(runTool("ffmpeg", {"-v", "error", "-f", "dv", "-i", samplePath(SampleSonyFrames), "-c", "copy", avi}));
    const CliRun shown = RunCli({"riff", avi});
    EXPECT_EQ(shown.exitCode, 0) << shown.error.toStdString();
    // The row must match exactly, including its twelve leading spaces.
    EXPECT_TRUE(shown.lines.contains("            FourccHandler = dvsd"));
    // ffmpeg writes its libavformat tag into the file, and the report must show it.
    EXPECT_TRUE(shown.lines.join('\n').contains("Lavf"));

    const QString out = dir.filePath("report.txt");
    EXPECT_EQ(RunCli({"riff", "--report", out, avi}).exitCode, 0);
    QFile written(out);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(written.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), shown.lines.size());
    // This line differs between the two runs, so the stdout copy is put in place before comparing
    // the whole report.
    lines[2] = shown.lines[2];  // the moment of the analysis
    EXPECT_EQ(lines, shown.lines);
    // The report file now exists; writing it again without --overwrite fails with exit status 1
    // and names that option.
    const CliRun again = RunCli({"riff", "--report", out, avi});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.error.contains("--overwrite")) << again.error.toStdString();

    QFile cut(avi);
    ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
    // QFile::resize fills the three added bytes with zeros: fewer than the 8 bytes of a chunk
    // header, so the file ends inside a header after its last chunk.
    ASSERT_TRUE(cut.resize(cut.size() + 3));
    cut.close();
    const CliRun damaged = RunCli({"riff", avi});
    EXPECT_EQ(damaged.exitCode, 1);
    // The reason is part of the printed report itself, not only of stderr.
    EXPECT_TRUE(damaged.lines.join('\n').contains("Unexpected end"));
}

// Damage the report lists is a failure: the report is still printed whole, the reason goes
// to stderr and the exit status is 1.
TEST(Cli, RiffReportOfDamagedOrForeignFilesFails)
{
    DvStreamBuilder stream;
    stream.recording({2005, 1, 12, 14, 3, 7}, 3);
    const TempFile good = makeDvAvi(DvAviType::Type2, stream);
    QFile goodFile(good.path());
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray avi = goodFile.readAll();
    goodFile.close();
    const CliRun clean = RunCli({"riff", good.path()});
    EXPECT_EQ(clean.exitCode, 0) << clean.error.toStdString();

    QByteArray longer = avi;
    // Bytes 4 to 7 hold the RIFF size in little-endian order, so raising byte 4 by 0x10 raises the
    // claimed size by 16.
    longer[4] = char(uint8_t(longer[4]) + 0x10);  // the RIFF chunk claims 16 bytes more than the file has
    const struct {
        const char* name;
        QByteArray bytes;
        const char* reason;
    } cases[] = {
        {"longer.avi", longer, "bad chunk length: \"RIFF\""},
        {"garbage.avi", avi + QByteArray("trailing bytes"), "14 bytes of garbage after the last RIFF chunk"},
        {"notes.avi", QByteArray("Shopping list: milk, eggs, a new tape for the camcorder\n"), "not a RIFF file"},
        {"empty.avi", QByteArray(), "not a RIFF file"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        const CliRun r = RunCli({"riff", path});
        EXPECT_EQ(r.exitCode, 1) << c.name << ": " << r.error.toStdString();
        // The reason is prefixed with the file's path and a colon.
        EXPECT_TRUE(r.error.contains(path + ": " + QString::fromLatin1(c.reason))) << c.name << ": " << r.error.toStdString();
        // Even for a failing file the report is printed up to its end-of-header marker.
        EXPECT_TRUE(r.text.contains(" End of Header ")) << c.name;
    }
}

// PAL at 25 frames a second starting at timecode 00:10:00:00. Frame 50 is 2 seconds on, giving
// 00:10:02:00, and frame 80 is 3 seconds and 5 frames on, giving 00:10:03:05.
TEST(Cli, ScenesOfABuiltRecording)
{
    DvStreamBuilder stream;
    stream.setTimecode(DvTimecode{0, 10, 0, 0});
    stream.recording({2005, 1, 12, 14, 3, 7}, 50);
    stream.format().displaySelect = DisplaySelect16x9;
    stream.recording({2005, 1, 12, 14, 3, 20}, 30);  // a 12-second jump, and 16:9
    // Twenty frames without a datecode form a scene of their own with an empty date field, while
    // the timecode keeps running.
    stream.undated(20).recording({2026, 3, 1, 9, 0, 0}, 10);
    TempFile file = makeDvAvi(DvAviType::Type1, stream);
    const CliRun b = RunCli({"breaks", file.path()});
    EXPECT_EQ(b.exitCode, 0) << b.error.toStdString();
    EXPECT_EQ(b.lines, (QStringList{"0,50,2005-01-12 14:03:07", "50,80,2005-01-12 14:03:20", "80,100,",
                                    "100,110,2026-03-01 09:00:00"}));
    const CliRun f = RunCli({"frames", file.path()});
    // One header line plus 50 + 30 + 20 + 10 = 110 frame rows.
    ASSERT_EQ(f.lines.size(), 111);
    EXPECT_EQ(f.lines[1], "0,2005-01-12 14:03:07,00:10:00:00,0,0,48000,16,2");
    EXPECT_EQ(f.lines[51], "50,2005-01-12 14:03:20,00:10:02:00,1,0,48000,16,2");
    EXPECT_EQ(f.lines[81], "80,,00:10:03:05,1,0,48000,16,2");
}

TEST(Cli, BadInputGivesOneClearMessage)
{
    QTemporaryDir dir;
    // The QFile closes when the lambda returns, so each file is complete before the CLI reads it.
    auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    QDir(dir.path()).mkdir("folder.avi");
    DvStreamBuilder one;
    one.recording({2005, 1, 1, 0, 0, 0}, 3);
    TempFile avi = makeDvAvi(DvAviType::Type2, one);
    QFile whole(avi.path());
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray aviBytes = whole.readAll();

    struct Case {
        QString path;
        const char* message;
    } cases[] = {
        {dir.filePath("missing.avi"), "No such file"},
        {write("text.avi", "hello, not a video"), "neither an AVI file nor a DV file"},
        {write("empty.avi", {}), "neither an AVI file nor a DV file"},
        {dir.filePath("folder.avi"), "folder"},
        {write("header-cut.avi", aviBytes.left(300)), "not a readable AVI file"},
        {write("movi-cut.avi", aviBytes.left(aviBytes.size() - 200000)), ""},
        {write("wave.wav", QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16)), "neither an AVI file nor a DV file"},
    };
    for (const auto& c : cases) {
        const CliRun r = RunCli({"breaks", c.path});
        // An empty message marks the one case that must succeed.
        if (QLatin1String(c.message).isEmpty()) {
            // Cut inside 'movi': the whole frames are still read.
            EXPECT_EQ(r.exitCode, 0) << c.path.toStdString() << r.error.toStdString();
            // breaks prints no header, so one line means one scene was found.
            EXPECT_EQ(r.lines.size(), 1) << c.path.toStdString();
            continue;
        }
        EXPECT_EQ(r.exitCode, 1) << c.path.toStdString();
        EXPECT_TRUE(r.lines.isEmpty()) << c.path.toStdString();
        EXPECT_TRUE(r.error.contains(QLatin1String(c.message))) << r.error.toStdString();
        // Each failure gives exactly one line on stderr and nothing on stdout.
        EXPECT_EQ(r.error.count(u'\n'), 1) << r.error.toStdString();
    }

    // A cut piece of a PAL frame is not a whole frame.
    TS_REQUIRE_SAMPLE(SamplePalPiece);
    const CliRun piece = RunCli({"frames", samplePath(SamplePalPiece)});
    EXPECT_EQ(piece.exitCode, 1);
    EXPECT_TRUE(piece.error.contains("no whole DV frame")) << piece.error.toStdString();
}

TEST(Cli, NonDvAviIsRefused)
{
    if (!haveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    const QString out = dir.filePath("mjpeg.avi");
    // One second of a 320x240 test pattern at 25 frames a second, encoded as MJPEG, so the AVI is
    // valid but holds no DV.
    ASSERT_TRUE(runTool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=s=320x240:r=25", "-t", "1",
                                   "-c:v", "mjpeg", out}));
    const CliRun r = RunCli({"frames", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.error.contains("has no DV video stream")) << r.error.toStdString();
}

}  // namespace
}  // namespace ts::test

namespace ts::test {
namespace {

// Every frame of an OpenDML file (several RIFF chunks) is read, up to the last.
TEST(Cli, OpenDmlFilesAreReadToTheLastFrame)
{
    DvStreamBuilder stream;
    stream.recording({2010, 2, 16, 21, 36, 28}, 60).recording({2010, 2, 16, 22, 0, 0}, 40);
    // Both DV types are written with the same small RIFF limit, so each is split across several
    // RIFF chunks.
    for (DvAviType type : {DvAviType::Type1, DvAviType::Type2}) {
        AviBuildOptions options;
        options.riffLimit = 2 * 1024 * 1024;  // a new RIFF chunk every 14 frames or so
        TempFile file = makeDvAvi(type, stream, options);
        const CliRun r = RunCli({"breaks", file.path()});
        EXPECT_EQ(r.exitCode, 0) << r.error.toStdString();
        // 60 + 40 frames: the second scene ends at frame 100, the last one written.
        EXPECT_EQ(r.lines, (QStringList{"0,60,2010-02-16 21:36:28", "60,100,2010-02-16 22:00:00"}));
    }
}

TEST(Cli, FileAbove4GiB)
{
    // 30000 PAL frames of 144000 bytes: 4.3 GB, past every 32-bit offset.
    constexpr int64_t frames = 30000;
    TempFile file(QStringLiteral("big.avi"));
    const QStorageInfo disk(file.dir());
    // 30000 × 144000 = 4,320,000,000 bytes, above 2^32 = 4,294,967,296; the check also keeps 1 GiB
    // of free space in reserve.
    if (disk.bytesAvailable() < frames * 144000 + (int64_t(1) << 30)) {
        std::printf("skipped: %s has too little free space for a 4.3 GB file\n", qPrintable(file.dir()));
        GTEST_SKIP() << "not enough free disk space for a 4.3 GB file";
    }
    DvFrameSpec spec;
    spec.recDate = DvDateTime{2004, 12, 31, 23, 0, 0};
    const DvFrame first = buildDvFrame(spec);
    spec.recDate = DvDateTime{2005, 1, 1, 8, 0, 0};
    const DvFrame last = buildDvFrame(spec);
    ASSERT_TRUE(writeDvAvi(file.path(), DvAviType::Type1, frames,
                           [&](int64_t i) { return i == frames - 1 ? last : first; }));
    const CliRun r = RunCli({"breaks", file.path()});
    EXPECT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_EQ(r.lines, (QStringList{"0,29999,2004-12-31 23:00:00", "29999,30000,2005-01-01 08:00:00"}));
}

}  // namespace
}  // namespace ts::test

namespace ts::test {
namespace {

// `copy` writes a new file with the same frames and never replaces an existing one.
TEST(Cli, CopyWritesANewFileAndKeepsExistingOnes)
{
    DvStreamBuilder stream;
    stream.recording({2011, 5, 6, 7, 8, 9}, 30).recording({2011, 5, 7, 10, 0, 0}, 20);
    TempFile in = makeDvAvi(DvAviType::Type2, stream);
    const QString out = in.dir() + "/copy.avi";
    const CliRun copied = RunCli({"copy", in.path(), out});
    EXPECT_EQ(copied.exitCode, 0) << copied.error.toStdString();
    // Scenes and frame rows of the copy must equal those of its source.
    EXPECT_EQ(RunCli({"breaks", out}).lines, RunCli({"breaks", in.path()}).lines);
    EXPECT_EQ(RunCli({"frames", out}).lines, RunCli({"frames", in.path()}).lines);

    const CliRun again = RunCli({"copy", in.path(), out});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.error.contains("exists")) << again.error.toStdString();
    // Copying a file onto itself is refused as well, and the check below shows the source still
    // has both scenes intact.
    const CliRun onto = RunCli({"copy", in.path(), in.path()});
    EXPECT_EQ(onto.exitCode, 1);
    EXPECT_EQ(RunCli({"breaks", in.path()}).lines, (QStringList{"0,30,2011-05-06 07:08:09", "30,50,2011-05-07 10:00:00"}));
}

}  // namespace
}  // namespace ts::test

namespace ts::test {
namespace {

// The DV type of a file as `info` reads it from the file's streams.
QString dvTypeOf(const QString& path)
{
    // info --csv prints a header and one row; any other line count gives an empty string.
    const CliRun r = RunCli({"info", "--csv", path});
    if (r.lines.size() != 2)
        return {};
    const qsizetype column = r.lines[0].split(u',').indexOf(QStringLiteral("DVType"));
    // The column is found by its header name, and value() gives an empty string when the row is
    // shorter.
    return column < 0 ? QString() : r.lines[1].split(u',').value(column);
}

TEST(Cli, CopyTurnsType1IntoType2)
{
    DvStreamBuilder stream;
    stream.recording({2005, 1, 12, 14, 3, 7}, 40).recording({2005, 1, 12, 16, 0, 0}, 30);
    TempFile type1 = makeDvAvi(DvAviType::Type1, stream);
    QTemporaryDir dir;
    const QString type2 = dir.filePath("type2.avi");
    // --type2 must turn the type 1 input into a type 2 output.
    const CliRun r = RunCli({"copy", "--type2", type1.path(), type2});
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_EQ(dvTypeOf(type1.path()), "1");
    EXPECT_EQ(dvTypeOf(type2), "2");
    EXPECT_EQ(RunCli({"breaks", type2}).lines, RunCli({"breaks", type1.path()}).lines);
    // The same sound, read from the DV frames of one and the PCM stream of the other.
    const QString a1 = dir.filePath("a1.raw"), a2 = dir.filePath("a2.raw");
    // Each file's sound is written out as raw PCM so the two can be compared byte for byte.
    ASSERT_EQ(RunCli({"audio", type1.path(), a1}).exitCode, 0);
    ASSERT_EQ(RunCli({"audio", type2, a2}).exitCode, 0);
    QFile f1(a1), f2(a2);
    ASSERT_TRUE(f1.open(QIODevice::ReadOnly) && f2.open(QIODevice::ReadOnly));
    const QByteArray pcm = f1.readAll();
    // An empty result would make the equality below meaningless.
    EXPECT_FALSE(pcm.isEmpty());
    EXPECT_EQ(pcm, f2.readAll());
}

// dvgrab's type 1 files were copied as type 1 under --type2, with exit status 0.
TEST(Cli, CopyTurnsDvgrabType1IntoType2)
{
    TS_REQUIRE_SAMPLE(SampleSonyFrames);
    if (!haveTool("dvgrab"))
        GTEST_SKIP() << "dvgrab is not installed";
    QTemporaryDir dir;
    QString error;
    // dvgrab's "dv1" format produces the type 1 input that --type2 must convert.
    const QString type1 = wrapWithDvgrab(samplePath(SampleSonyFrames), "dv1", dir.path(), {}, &error);
    ASSERT_FALSE(type1.isEmpty()) << error.toStdString();
    const QString type2 = dir.filePath("type2.avi");
    const CliRun r = RunCli({"copy", "--type2", type1, type2});
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_EQ(dvTypeOf(type1), "1");
    EXPECT_EQ(dvTypeOf(type2), "2");
    // Frame rows, datecodes and audio fields included, must survive the change of type.
    EXPECT_EQ(RunCli({"frames", type2}).lines, RunCli({"frames", type1}).lines);
}

// A file without DV video cannot become type 2: an error, and no output.
TEST(Cli, CopyToType2RefusesAFileWithoutDv)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("sound.avi");
    if (!haveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    // A one-second sine tone as 16-bit PCM, so the AVI has audio but no video at all.
    ASSERT_TRUE(runTool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=duration=1", "-c:a",
                                   "pcm_s16le", source}));
    const QString out = dir.filePath("out.avi");
    const CliRun r = RunCli({"copy", "--type2", source, out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.error.contains("has no DV video")) << r.error.toStdString();
    // The refusal happens before any output file is created.
    EXPECT_FALSE(QFile::exists(out));
}

}  // namespace
}  // namespace ts::test
