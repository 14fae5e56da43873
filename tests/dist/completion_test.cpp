// Bash completion of tapestamp and tapestamp-cli, run in bash with bash-completion as a
// shell does on Tab: commands, options and their values, the batch commands of `run`, the
// setting names, and files filtered to what each place takes.

#include "cli/usage.h"
#include "support/clirun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ts::test {
namespace {

const QString BashCompletion = QStringLiteral("/usr/share/bash-completion/bash_completion");

// Sets the words of LINE (the cursor at its end) as bash does before calling a completion
// function, calls the function of the line's program and prints the candidates.
const char* const Driver = R"(
source /usr/share/bash-completion/bash_completion
source "$1"
line=$2
COMP_LINE=$line
COMP_POINT=${#line}
read -ra COMP_WORDS <<<"$line"
[[ $line == *' ' ]] && COMP_WORDS+=("")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMPREPLY=()
function=_tapestamp_cli
[[ ${COMP_WORDS[0]} == tapestamp ]] && function=_tapestamp
$function "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
)";

QSet<QString> complete(const QString& line)
{
    QProcess bash;
    bash.start(QStringLiteral("bash"), {"-c", QString::fromLatin1(Driver), "driver",
                                        QStringLiteral(TAPESTAMP_DIST_DIR "/tapestamp.bash-completion"), line});
    EXPECT_TRUE(bash.waitForFinished(60000)) << line.toStdString();
    const QString error = QString::fromUtf8(bash.readAllStandardError());
    EXPECT_TRUE(error.isEmpty()) << line.toStdString() << ": " << error.toStdString();
    const QStringList out = QString::fromUtf8(bash.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    return QSet<QString>(out.begin(), out.end());
}

std::string describe(const QSet<QString>& set)
{
    QStringList list(set.begin(), set.end());
    list.sort();
    return list.join(u' ').toStdString();
}

TEST(Completion, BashCompletesCommandsOptionsNamesAndFiles)
{
    if (!QFile::exists(BashCompletion))
        GTEST_SKIP() << "bash-completion is not installed";
    QTemporaryDir dir;
    for (const char* name : {"a.avi", "b.DV", "c.txt", "d.mkv"}) {
        QFile f(dir.filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    const QString d = dir.path() + u'/';
    const QString cli = QStringLiteral(TAPESTAMP_CLI " ");
    const QSet<QString> videos = {d + "a.avi", d + "b.DV", d + "sub"};
    const QSet<QString> lists = videos + QSet<QString>{d + "c.txt"};
    const QSet<QString> all = lists + QSet<QString>{d + "d.mkv"};

    QSet<QString> commands = {"--help", "--version"};
    for (const CliCommandInfo& c : CliCommands())
        commands << QString::fromLatin1(c.Name);

    struct Case {
        QString line;
        QSet<QString> expected;
    };
    const Case cases[] = {
        {cli, commands},
        {cli + "fr", {"frames"}},
        {cli + "frames --", {"--", "--audio", "--help"}},
        {cli + "info --sort d", {"datecode", "duration"}},
        {cli + "settings ", {"list", "get", "set", "reset", "mode"}},
        {cli + "settings get FormatAfficherD", {"FormatAfficherDatecode"}},
        {cli + "settings mode ", {"normal", "portable", "none"}},
        {cli + "run --param IncrustY", {"IncrustY="}},
        {cli + "frames " + d, videos},
        {cli + "frames --audio " + d, videos},
        {cli + "info " + d, lists},
        {cli + "run ConvertirNTSC " + d, lists},
        // The value of --hours is not the file; the file is, and then any output.
        {cli + "shift --hours 2 " + d, videos},
        {cli + "shift --hours 2 " + d + "a.avi " + d, all},
        {cli + "riff --report " + d, all},
        {cli + "scenes --thumbnails " + d, {d + "sub"}},
        {"tapestamp " + d, videos},
        {"tapestamp --v", {"--version"}},
        {"tapestamp -- " + d, videos},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(complete(c.line)), describe(c.expected)) << c.line.toStdString();

    // The batch commands of run, as `commands` lists them.
    const QSet<QString> runNames = complete(cli + "run ");
    for (const char* name : {"ConvertirNTSC", "CreerScnByDate", "Incruster"})
        EXPECT_TRUE(runNames.contains(QLatin1String(name))) << name << " in " << describe(runNames);
}

}  // namespace
}  // namespace ts::test
