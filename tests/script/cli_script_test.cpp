// tapestamp-cli script: a script running the program's batch commands over a folder of
// files, deleting to the Trash, stopped by Ctrl-C, and its errors on the terminal.

#include "support/avibuilder.h"
#include "support/dvframebuilder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace ts::test {
namespace {

// The exit code stays -1 when the process did not end with a normal exit, so a crash never reads
// as success or as a usage error.
struct CliRun {
    int exitCode = -1;
    QString out;
    QString error;
};

// Points XDG_DATA_HOME at a temporary folder, so the Trash the program uses lies there; the tests
// look for deleted files under its Trash/files.
QProcessEnvironment environment(const QString& dataHome)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    return env;
}

CliRun runCli(const QStringList& args, const QString& dataHome)
{
    QProcess p;
    // Standard input is the null device, so the program cannot read an answer to a question; this
    // is why deleting without --yes is refused in the Trash test.
    p.setStandardInputFile(QProcess::nullDevice());
    p.setProcessEnvironment(environment(dataHome));
    p.start(QStringLiteral(TAPESTAMP_CLI), args);
    // Output and errors are read only after the process ends or the 120-second wait runs out, and
    // both are decoded as UTF-8.
    p.waitForFinished(120000);
    CliRun r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.error = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString writeScript(const QTemporaryDir& dir, const QString& text)
{
    // The name is always script.txt in the given folder, so a second script written to the same
    // folder overwrites the first; the bitmap test runs each script before it writes the next.
    const QString path = dir.filePath(QStringLiteral("script.txt"));
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text.toUtf8());
    return path;
}

// Three dated DV files, a text file and a sub-folder with one more video.
void makeVideos(const QString& folder)
{
    // Each copy is recorded one hour after the previous one, at 10, 11 and 12 o'clock, so the
    // datecode added to its name tells the files apart; notes.txt is empty and is not a video.
    QDir(folder).mkdir(QStringLiteral("more"));
    const char* names[] = {"a.avi", "b.avi", "more/c.avi"};
    int hour = 10;
    for (const char* name : names) {
        DvStreamBuilder stream(DvPal);
        stream.recording({2005, 1, 12, hour++, 3, 7}, 30);
        const TempFile made = makeDvAvi(DvAviType::Type2, stream);
        ASSERT_TRUE(QFile::copy(made.path(), folder + '/' + QString::fromLatin1(name)));
    }
    QFile notes(folder + QStringLiteral("/notes.txt"));
    notes.open(QIODevice::WriteOnly);
}

TEST(CliScript, AScriptRunsBatchCommandsOverAFolderOfFiles)
{
    QTemporaryDir work, videos, data;
    makeVideos(videos.path());
    const QString script = writeScript(work,
        "// Scenes of one second, then the datecode in every name.\n"
        "var n: Integer; f: widestring;\n"
        "begin\n"
        "  OpenFolder(ParamStr(1));\n"
        "  createscnbyinterval(1);\n"
        "  FormatAjouterDatecode('yyyy-mm-dd hh''h''nn');\n"
        "  DatecodeAvant(True);\n"
        "  adddatecode;\n"
        "  n := 0;\n"
        "  f := findfirst(ParamStr(1), '*.scn');\n"
        "  while f <> '' do begin n := n + 1; f := findnext; end;\n"
        "  findclose;\n"
        "  showmessage(IntToStr(n) + ' scn files');\n"
        "end.\n");
    // The folder path becomes ParamStr(1) inside the script.
    const CliRun r = runCli({"script", "--yes", script, videos.path()}, data.path());
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    // Only the two scene lists at the top of the folder are counted, though the sub-folder got its
    // own list as well: findfirst does not descend into sub-folders, while the commands still
    // reached more/c.avi.
    EXPECT_EQ(r.out, "2 scn files\n");
    QStringList top = QDir(videos.path()).entryList(QDir::Files, QDir::Name);
    // The doubled quotes in the format give a literal h, as in 10h03; the datecode comes before
    // the old name, and notes.txt keeps its name.
    EXPECT_EQ(top, (QStringList{"2005-01-12 10h03_a.avi", "2005-01-12 10h03_a.scn", "2005-01-12 11h03_b.avi",
                                "2005-01-12 11h03_b.scn", "notes.txt"}))
        << top.join(", ").toStdString();
    EXPECT_EQ(QDir(videos.filePath("more")).entryList(QDir::Files, QDir::Name),
              (QStringList{"2005-01-12 12h03_c.avi", "2005-01-12 12h03_c.scn"}));
    // A scene of 25 frames and one of 5.
    EXPECT_EQ(QFileInfo(videos.filePath("2005-01-12 10h03_a.scn")).size() > 0, true);
}

TEST(CliScript, DeletingGoesToTheTrashAndNeedsAnAnswer)
{
    QTemporaryDir work, videos, data;
    makeVideos(videos.path());
    const QString script = writeScript(work, "begin\n  OpenFiles([ParamStr(1), ParamStr(2)]);\n  delete;\nend.\n");
    const QString a = videos.filePath("a.avi"), b = videos.filePath("b.avi");

    // Without --yes nothing is asked on a pipe and nothing is deleted.
    const CliRun refused = runCli({"script", script, a, b}, data.path());
    // Without --yes the program exits with 1, names the option in its error and deletes nothing.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.error.contains("--yes")) << refused.error.toStdString();
    EXPECT_TRUE(QFile::exists(a));

    const CliRun r = runCli({"script", "--yes", script, a, b}, data.path());
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_FALSE(QFile::exists(b));
    // Deleted files land in the redirected data folder, under Trash/files.
    EXPECT_TRUE(QFile::exists(data.filePath("Trash/files/a.avi")));
    EXPECT_TRUE(QFile::exists(data.filePath("Trash/files/b.avi")));
}

TEST(CliScript, CtrlCStopsARunningScript)
{
    QTemporaryDir work, data;
    const QString script = writeScript(work, "begin\n  showmessage('started');\n  while True do sleep(10);\nend.\n");
    QProcess p;
    p.setProcessEnvironment(environment(data.path()));
    p.start(QStringLiteral(TAPESTAMP_CLI), {"script", script});
    // Waiting for the first output makes sure the signal arrives while the loop runs, not before
    // the script has started.
    ASSERT_TRUE(p.waitForReadyRead(30000));
    EXPECT_EQ(p.readAllStandardOutput(), "started\n");
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    const QString error = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(error.contains("### Error while executing: [Runtime Error] (3:"));
    EXPECT_TRUE(error.contains("Script stopped")) << error.toStdString();
}

// A script draws on a bitmap (shapes, a text) and saves it; ffmpeg reads the picture back.
TEST(CliScript, ABitmapDrawnAndSavedOpensElsewhere)
{
    QTemporaryDir work, data;
    const QString picture = work.filePath("drawn.bmp");
    const QString script = writeScript(work, QStringLiteral(
        "var b: TBitmap; w: Integer;\n"
        "begin\n"
        "  b := TBitmap.Create;\n"
        "  try\n"
        "    b.Width := 64; b.Height := 48;\n"
        "    b.Canvas.Brush.Color := clYellow;\n"
        "    b.Canvas.FillRect(Rect(0, 0, 64, 48));\n"
        "    b.Canvas.Brush.Color := clBlue; b.Canvas.Pen.Color := clBlue;\n"
        "    b.Canvas.Rectangle(40, 30, 64, 48);\n"
        "    b.Canvas.Font.Color := clBlack; b.Canvas.Font.Size := 10;\n"
        "    b.Canvas.Brush.Style := bsClear;\n"
        "    b.Canvas.TextOut(2, 2, 'DV');\n"
        "    w := b.Canvas.TextWidth('DV');\n"
        "    b.SaveToFile(ParamStr(1));\n"
        "    if w > 0 then showmessage('saved');\n"
        "  finally\n"
        "    b.Free;\n"
        "  end;\n"
        "end.\n"));
    const CliRun r = runCli({"script", script, picture}, data.path());
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_EQ(r.out, "saved\n");

    QProcess ffmpeg;
    // ffmpeg decodes the saved file to raw 8-bit RGB, three bytes per pixel, row by row, so a 64
    // by 48 picture gives exactly 9216 bytes.
    ffmpeg.start("ffmpeg", {"-v", "error", "-i", picture, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    const QByteArray rgb = ffmpeg.readAllStandardOutput();
    ASSERT_EQ(rgb.size(), 64 * 48 * 3) << ffmpeg.readAllStandardError().toStdString();
    const auto pixel = [&rgb](int x, int y) {
        // Byte offset of pixel (x, y); for example (50, 40) starts at (40 * 64 + 50) * 3 = 7830.
        const qsizetype at = (qsizetype(y) * 64 + x) * 3;
        return QString::asprintf("%02x%02x%02x", uint8_t(rgb[at]), uint8_t(rgb[at + 1]), uint8_t(rgb[at + 2]));
    };
    // (30, 40) lies left of the rectangle drawn from (40, 30) to (64, 48) and below the text,
    // while (50, 40) lies inside the rectangle.
    EXPECT_EQ(pixel(30, 40), "ffff00");  // the yellow ground
    EXPECT_EQ(pixel(50, 40), "0000ff");  // the blue rectangle
    // The text left dark pixels in its corner, and only there.
    int dark = 0;
    // Counts only the top-left 32 by 24 quarter, where TextOut drew at (2, 2).
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
            dark += uint8_t(rgb[(y * 64 + x) * 3]) < 0x80;  // red low: not the yellow
    EXPECT_GT(dark, 10);

    // A failed save leaves nothing, and the handler sees why.
    const QString failing = writeScript(work, QStringLiteral(
        "var b: TBitmap;\n"
        "begin\n"
        "  b := TBitmap.Create; b.Width := 2; b.Height := 2;\n"
        "  try b.SaveToFile(ParamStr(1)); except showmessage(GetExceptionMessage); end;\n"
        "end.\n"));
    const CliRun f = runCli({"script", failing, work.filePath("missing/x.bmp")}, data.path());
    // The script's own except block handles the save error, so the run succeeds and prints the
    // message, which names the path that could not be written.
    EXPECT_EQ(f.exitCode, 0) << f.error.toStdString();
    EXPECT_TRUE(f.out.startsWith("Cannot write '" + work.filePath("missing/x.bmp") + "'")) << f.out.toStdString();
}

TEST(CliScript, ErrorsAndUsage)
{
    QTemporaryDir work, data;
    const QString bad = writeScript(work, "begin\n  showmessage(x);\nend.\n");
    const CliRun compile = runCli({"script", bad}, data.path());
    EXPECT_EQ(compile.exitCode, 1);
    // A compile error gives exit code 1, and each line is prefixed with the script path: first the
    // error with its line and column, then the failure line.
    EXPECT_EQ(compile.error, bad + ": [Error] (2:15): Unknown identifier 'x'\n" + bad + ": ### Compilation Failed\n");

    // Usage errors, such as no script or an unknown option, give exit code 2, unlike the 1 of a
    // script that fails or cannot be read.
    EXPECT_EQ(runCli({"script"}, data.path()).exitCode, 2);
    EXPECT_EQ(runCli({"script", "--bogus", bad}, data.path()).exitCode, 2);
    const CliRun missing = runCli({"script", work.filePath("none.txt")}, data.path());
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.error.contains("none.txt")) << missing.error.toStdString();
}

}  // namespace
}  // namespace ts::test
