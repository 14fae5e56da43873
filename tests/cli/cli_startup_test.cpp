// What a run of tapestamp-cli loads: nothing of Qt when it does no work, QtCore without Qt's
// GUI library for the commands that read files; and a clear failure when a command's
// module cannot be found.

#include "support/avibuilder.h"
#include "support/clirun.h"
#include "support/dvframebuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ts::test {
namespace {

// The shared libraries the dynamic loader opened during the run (its LD_DEBUG=files trace).
QString loadedLibraries(const QStringList& args, int* exitCode)
{
    QTemporaryDir traces;
    CliOptions options;
    options.env.insert("LD_DEBUG", "files");
    options.env.insert("LD_DEBUG_OUTPUT", traces.filePath("ld"));
    *exitCode = RunCli(args, options).exitCode;
    QString text;
    for (const QFileInfo& trace : QDir(traces.path()).entryInfoList(QDir::Files)) {
        QFile f(trace.filePath());
        if (f.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(f.readAll());
    }
    return text;
}

TEST(CliStartup, LoadsOnlyWhatTheCommandNeeds)
{
    QTemporaryDir dir;
    const QString video = dir.filePath("v.avi");
    DvStreamBuilder dv(DvPal);
    dv.recording({2005, 1, 12, 14, 3, 7}, 3);
    ASSERT_TRUE(writeDvAvi(video, DvAviType::Type2, dv));

    struct Case {
        QStringList args;
        int exitCode;
        bool core;  // QtCore loaded
    };
    const Case cases[] = {
        {{}, 2, false},
        {{"--help"}, 0, false},
        {{"nosuchcommand"}, 2, false},
        {{"info", "--help"}, 0, false},
        {{"info", "--csv", video}, 0, true},
        {{"frames", video}, 0, true},
        {{"breaks", video}, 0, true},
        {{"riff", video}, 0, true},
    };
    for (const Case& c : cases) {
        const std::string name = c.args.join(u' ').toStdString();
        int exitCode = -1;
        const QString loaded = loadedLibraries(c.args, &exitCode);
        ASSERT_FALSE(loaded.isEmpty()) << name << ": no loader trace";
        EXPECT_EQ(exitCode, c.exitCode) << name;
        EXPECT_EQ(loaded.contains("libQt6Core.so"), c.core) << name;
        EXPECT_FALSE(loaded.contains("libQt6Gui.so")) << name;
    }
}

TEST(CliStartup, MissingModuleIsAFailureThatSaysSo)
{
    // The program alone, away from its modules.
    QTemporaryDir dir;
    const QString alone = dir.filePath("tapestamp-cli");
    ASSERT_TRUE(QFile::copy(QStringLiteral(TAPESTAMP_CLI), alone));
    CliOptions options;
    options.program = alone;
    const CliRun r = RunCli({"frames", "x.avi"}, options);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.error.startsWith("tapestamp-cli: cannot load the frames command: ")) << r.error.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    // What needs no module still works.
    EXPECT_EQ(RunCli({"--help"}, options).exitCode, 0);
}

}  // namespace
}  // namespace ts::test
