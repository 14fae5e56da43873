// The two programs as a user first meets them: --version, --help of tapestamp-cli and of
// each of its commands, and the desktop program started without a display.

#include "cli/usage.h"
#include "support/clirun.h"

#include <gtest/gtest.h>

namespace ts::test {
namespace {

CliOptions desktopProgram()
{
    CliOptions options;
    options.program = QStringLiteral(TAPESTAMP_APP);
    options.timeoutMs = 30000;
    return options;
}

TEST(Programs, BothTellTheProjectsVersion)
{
    const CliRun cli = RunCli({"--version"});
    EXPECT_EQ(cli.exitCode, 0);
    EXPECT_EQ(cli.text, QStringLiteral("tapestamp-cli (Tapestamp) " TAPESTAMP_VERSION "\n"));

    // Without a display: the version needs none.
    CliOptions options = desktopProgram();
    options.env = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};
    const CliRun app = RunCli({"--version"}, options);
    EXPECT_EQ(app.exitCode, 0) << app.error.toStdString();
    EXPECT_EQ(app.text, QStringLiteral("Tapestamp " TAPESTAMP_VERSION " en\n"));
}

TEST(Programs, CommandHelpIsThatCommandsUsageAlone)
{
    for (const CliCommandInfo& c : CliCommands()) {
        const QString name = QString::fromLatin1(c.Name);
        // --help wherever it stands among the options, with other arguments or none.
        for (const QStringList& args : {QStringList{name, "--help"}, QStringList{name, "x.avi", "--help", "y"}}) {
            const CliRun r = RunCli(args);
            EXPECT_EQ(r.exitCode, 0) << c.Name;
            EXPECT_TRUE(r.error.isEmpty()) << c.Name << ": " << r.error.toStdString();
            ASSERT_FALSE(r.lines.isEmpty()) << c.Name;
            EXPECT_TRUE(r.lines[0].startsWith("usage: tapestamp-cli " + name + u' ') ||
                        r.lines[0] == "usage: tapestamp-cli " + name)
                << r.lines[0].toStdString();
            // Nothing of another command.
            for (const CliCommandInfo& other : CliCommands()) {
                if (&other != &c) {
                    EXPECT_FALSE(r.text.contains(QStringLiteral("tapestamp-cli %1 ").arg(QLatin1String(other.Name))))
                        << c.Name << " shows " << other.Name;
                }
            }
        }
    }
    // After "--", --help is a path like any other.
    const CliRun r = RunCli({"breaks", "--", "--help"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.error.contains("--help")) << r.error.toStdString();
    // An unknown command is not helped.
    EXPECT_EQ(RunCli({"nosuchcommand", "--help"}).exitCode, 2);
}

TEST(Programs, DesktopProgramWithoutADisplaySaysSoInOneLine)
{
    struct Case {
        const char* what;
        QMap<QString, QString> env;
        const char* says;
    };
    const Case cases[] = {
        {"no display set", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}, "no display"},
        // An X display that is not there: Qt's platform plugin fails to start.
        {"display unreachable", {{"DISPLAY", ":4711"}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}},
         "cannot open the display \":4711\""},
        {"platform unknown", {{"QT_QPA_PLATFORM", "nosuchplatform"}}, "\"nosuchplatform\" cannot be started"},
    };
    for (const Case& c : cases) {
        CliOptions options = desktopProgram();
        options.env = c.env;
        const CliRun r = RunCli({}, options);
        EXPECT_EQ(r.exitCode, 1) << c.what << ": " << r.error.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << c.what;
        EXPECT_EQ(r.error.count(u'\n'), 1) << c.what << ": " << r.error.toStdString();
        EXPECT_TRUE(r.error.startsWith("tapestamp: ")) << c.what << ": " << r.error.toStdString();
        EXPECT_TRUE(r.error.contains(QLatin1String(c.says))) << c.what << ": " << r.error.toStdString();
    }
    // Its help needs no display either.
    CliOptions options = desktopProgram();
    options.env = cases[0].env;
    const CliRun help = RunCli({"--help"}, options);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.text.startsWith("Usage: tapestamp ")) << help.text.toStdString();
    EXPECT_TRUE(help.text.contains("FILES or FOLDERS"));
}

}  // namespace
}  // namespace ts::test
