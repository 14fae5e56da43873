// New output files: nothing under the name before the commit, nothing left after a
// discard or a signal, existing files replaced only when asked.

#include "media/outputfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace ts {
namespace {

QStringList entriesOf(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class OutputFileTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { OutputFile::SetUnnamedAllowed(GetParam()); }
    void TearDown() override { OutputFile::SetUnnamedAllowed(true); }

    QTemporaryDir dir;
    QString out() const { return dir.filePath("out.avi"); }
};

// Unnamed: the folder shows nothing until the commit. Hidden: one hidden file beside the
// destination. Either way the destination appears whole at the commit and nothing else stays.
TEST_P(OutputFileTest, AppearsWholeAtTheCommitAndNothingStaysOtherwise)
{
    const bool unnamed = GetParam();
    {
        OutputFile file;
        ASSERT_TRUE(file.Open(out(), false)) << file.ErrorText().toStdString();
        EXPECT_EQ(file.IsUnnamed(), unnamed);
        ASSERT_TRUE(file.Write("hello ", 6));
        ASSERT_TRUE(file.Write("world", 5));
        const QStringList during = entriesOf(dir.path());
        if (unnamed) {
            EXPECT_TRUE(during.isEmpty());
        } else {
            ASSERT_EQ(during.size(), 1);
            EXPECT_TRUE(during[0].startsWith(".out.avi.part-")) << during[0].toStdString();
        }
        ASSERT_TRUE(file.Commit()) << file.ErrorText().toStdString();
    }
    EXPECT_EQ(entriesOf(dir.path()), QStringList{"out.avi"});
    EXPECT_EQ(contentOf(out()), "hello world");

    // Discarded, or dropped without a commit: the folder is as before.
    for (const bool discard : {true, false}) {
        OutputFile file;
        ASSERT_TRUE(file.Open(dir.filePath("other.avi"), false));
        ASSERT_TRUE(file.Write("x", 1));
        if (discard)
            file.Discard();
    }
    EXPECT_EQ(entriesOf(dir.path()), QStringList{"out.avi"});
}

TEST_P(OutputFileTest, ReplacesOnlyWhenOverwriting)
{
    {
        QFile f(out());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    OutputFile refused;
    EXPECT_FALSE(refused.Open(out(), false));
    EXPECT_EQ(refused.RefusalKind(), OutputFile::Refusal::Exists);
    EXPECT_TRUE(refused.ErrorText().contains("exists")) << refused.ErrorText().toStdString();

    // A destination that appears while the new file is written is kept too.
    OutputFile raced;
    ASSERT_TRUE(raced.Open(dir.filePath("late.avi"), false));
    ASSERT_TRUE(raced.Write("new", 3));
    {
        QFile f(dir.filePath("late.avi"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("first");
    }
    EXPECT_FALSE(raced.Commit());
    EXPECT_EQ(raced.RefusalKind(), OutputFile::Refusal::Exists);
    EXPECT_EQ(contentOf(dir.filePath("late.avi")), "first");

    OutputFile replacing;
    ASSERT_TRUE(replacing.Open(out(), true));
    ASSERT_TRUE(replacing.Write("new", 3));
    ASSERT_TRUE(replacing.Commit()) << replacing.ErrorText().toStdString();
    EXPECT_EQ(contentOf(out()), "new");
    EXPECT_EQ(entriesOf(dir.path()), QStringList({"late.avi", "out.avi"}));

    OutputFile folder;
    EXPECT_FALSE(folder.Open(dir.path(), true));
    EXPECT_EQ(folder.RefusalKind(), OutputFile::Refusal::Folder);
}

// SIGINT and SIGTERM end the process as before and leave nothing, whichever kind of file
// was being written; SIGKILL leaves nothing of an unnamed file.
TEST_P(OutputFileTest, SignalsLeaveNothing)
{
    const bool unnamed = GetParam();
    for (const int signal : {SIGINT, SIGTERM, SIGKILL}) {
        if (signal == SIGKILL && !unnamed)
            continue;  // nothing can remove a hidden file then
        SCOPED_TRACE(signal);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            OutputFile file;
            if (!file.Open(out(), false) || !file.Write("partial", 7))
                ::_exit(3);
            ::raise(signal);
            ::_exit(4);  // the signal did not end the process
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_TRUE(entriesOf(dir.path()).isEmpty()) << entriesOf(dir.path()).join(' ').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, OutputFileTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Unnamed" : "Hidden"; });

}  // namespace
}  // namespace ts
