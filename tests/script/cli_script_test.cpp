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

struct CliRun {
    int exitCode = -1;
    QString out;
    QString error;
};

QProcessEnvironment environment(const QString& dataHome)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    return env;
}

CliRun runCli(const QStringList& args, const QString& dataHome)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.setProcessEnvironment(environment(dataHome));
    p.start(QStringLiteral(TAPESTAMP_CLI), args);
    p.waitForFinished(120000);
    CliRun r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.error = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString writeScript(const QTemporaryDir& dir, const QString& text)
{
    const QString path = dir.filePath(QStringLiteral("script.txt"));
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text.toUtf8());
    return path;
}

// Three dated DV files, a text file and a sub-folder with one more video.
void makeVideos(const QString& folder)
{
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
    const CliRun r = runCli({"script", "--yes", script, videos.path()}, data.path());
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_EQ(r.out, "2 scn files\n");
    QStringList top = QDir(videos.path()).entryList(QDir::Files, QDir::Name);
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
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.error.contains("--yes")) << refused.error.toStdString();
    EXPECT_TRUE(QFile::exists(a));

    const CliRun r = runCli({"script", "--yes", script, a, b}, data.path());
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_FALSE(QFile::exists(b));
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

TEST(CliScript, ErrorsAndUsage)
{
    QTemporaryDir work, data;
    const QString bad = writeScript(work, "begin\n  showmessage(x);\nend.\n");
    const CliRun compile = runCli({"script", bad}, data.path());
    EXPECT_EQ(compile.exitCode, 1);
    EXPECT_EQ(compile.error, bad + ": [Error] (2:15): Unknown identifier 'x'\n" + bad + ": ### Compilation Failed\n");

    EXPECT_EQ(runCli({"script"}, data.path()).exitCode, 2);
    EXPECT_EQ(runCli({"script", "--bogus", bad}, data.path()).exitCode, 2);
    const CliRun missing = runCli({"script", work.filePath("none.txt")}, data.path());
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.error.contains("none.txt")) << missing.error.toStdString();
}

}  // namespace
}  // namespace ts::test
