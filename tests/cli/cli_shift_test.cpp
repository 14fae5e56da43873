// tapestamp-cli shift: the header rewriting graph run from the command line.

#include "support/avibuilder.h"
#include "support/clirun.h"
#include "support/dvframebuilder.h"
#include "support/printers.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace ts::test {
namespace {

// Every frame's datecode moves by the hours given, across midnight and the year's end; the
// timecode, aspect, audio format, sample counts and sound peaks stay as they were.
TEST(CliShift, MovesEveryDatecodeAndNothingElse)
{
    DvStreamBuilder stream(DvPal);
    DvAudioSpec audio;
    audio.tone = true;
    stream.format().audio = audio;
    stream.recording({2004, 12, 31, 23, 30, 0}, 30);
    stream.format().displaySelect = DisplaySelect16x9;
    stream.recording({2005, 6, 1, 8, 0, 59}, 30);
    for (const DvAviType type : {DvAviType::Type1, DvAviType::Type2}) {
        SCOPED_TRACE(int(type));
        const TempFile in = makeDvAvi(type, stream);
        const QString out = in.dir() + QStringLiteral("/shifted.avi");
        const CliRun shift = RunCli({"shift", in.path(), out, "--hours", "1"});
        ASSERT_EQ(shift.exitCode, 0) << shift.error.toStdString();

        const CliRun before = RunCli({"frames", "--audio", in.path()});
        const CliRun after = RunCli({"frames", "--audio", out});
        ASSERT_EQ(after.exitCode, 0) << after.error.toStdString();
        ASSERT_EQ(after.lines.size(), 61);
        ASSERT_EQ(before.lines.size(), 61);
        for (int i = 1; i <= 60; ++i) {
            QStringList a = before.lines[i].split(u','), b = after.lines[i].split(u',');
            ASSERT_EQ(a.size(), b.size());
            EXPECT_EQ(b[1], i <= 30 ? (i <= 25 ? "2005-01-01 00:30:00" : "2005-01-01 00:30:01")
                                    : (i <= 55 ? "2005-06-01 09:00:59" : "2005-06-01 09:01:00"))
                << "frame " << i - 1;
            a.removeAt(1);
            b.removeAt(1);
            EXPECT_EQ(a, b) << "frame " << i - 1;
        }
    }
}

TEST(CliShift, RefusesBadArgumentsAndExistingOutputs)
{
    DvStreamBuilder stream(DvPal);
    stream.recording({2010, 1, 1, 0, 0, 0}, 3);
    const TempFile in = makeDvAvi(DvAviType::Type2, stream);
    const QString out = in.dir() + QStringLiteral("/out.avi");
    EXPECT_EQ(RunCli({"shift", in.path(), out}).exitCode, 2);
    EXPECT_EQ(RunCli({"shift", in.path(), out, "--hours", "soon"}).exitCode, 2);

    QFile existing(out);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();
    const CliRun r = RunCli({"shift", in.path(), out, "--hours", "-2.5"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.error.contains("exists")) << r.error.toStdString();
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), "keep me");
}

// A datecode's two-digit year holds 1970 to 2069: a shift that leaves that window would have
// written dates of another century with exit status 0; it is refused and nothing is written.
TEST(CliShift, RefusesAShiftOutOfTheDatecodeYears)
{
    DvStreamBuilder stream(DvPal);
    stream.recording({1970, 1, 1, 0, 3, 0}, 3);
    const TempFile in = makeDvAvi(DvAviType::Type1, stream);
    const QString out = in.dir() + QStringLiteral("/out.avi");
    for (const char* hours : {"-1", "877000", "2147483647"}) {
        const CliRun r = RunCli({"shift", in.path(), out, "--hours", hours});
        EXPECT_EQ(r.exitCode, 1) << hours;
        EXPECT_TRUE(r.error.contains("1970-01-01 00:03:00") && r.error.contains("1970 to 2069"))
            << hours << ": " << r.error.toStdString();
        EXPECT_FALSE(QFile::exists(out)) << hours;
    }
    EXPECT_EQ(RunCli({"shift", in.path(), out, "--hours", "1"}).exitCode, 0);
}

}  // namespace
}  // namespace ts::test
