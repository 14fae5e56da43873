// The RIFF report: the structure and fields of files from our writer, dvgrab and byte-built
// layouts, and the damage each kind of broken file shows (garbage, a file ending inside a
// header, a chunk running past the end, lists nested without end, a file past 4 GiB).

#include "riff_fixture.h"

#include "media/riffanalysis.h"
#include "support/avibuilder.h"
#include "support/dvframebuilder.h"
#include "support/dvsamples.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ts::test {
namespace {

using namespace ts::fixture;

// Analyses the bytes from memory under a fixed path, so the report names the file "x.avi", with
// Now set to a fixed value before the walk. It returns the plain text of the lines and copies the
// whole report to `out` when asked.
QString report(const QByteArray& bytes, TRiffReport* out = nullptr)
{
    MemoryByteSource source(bytes);
    TRiffAnalyser analyser;
    analyser.Now = 45000.5;
    const TRiffReport r = analyser.Analyse(source, QStringLiteral("/videos/x.avi"));
    if (out)
        *out = r;
    return RiffReportPlainText(r.Lines);
}

// The ISFT text is 14 letters and a NUL, 15 bytes, so ChunkSized adds one pad byte. Worked sizes:
// hdrl 334, INFO 36, movi 52 and idx1 40 bytes give a RIFF size field of 466 and a file of 474
// bytes.
QByteArray smallAvi()
{
    const QByteArray video = List("strl", StreamHeader("vids", MakeFourCC("dvsd")) +
                                              Chunk("strf", BitmapInfo(MakeFourCC("dvsd")) + DvInfo()));
    return Riff("AVI ", List("hdrl", MainHeader(1, 2) + video + AudioStreamList()) +
                            List("INFO", Chunk("ISFT", QByteArray("Camcorder 3000\0", 15))) +
                            List("movi", Chunk("00dc", QByteArray(16, 'v')) + Chunk("01wb", QByteArray(8, 'a'))) +
                            Chunk("idx1", QByteArray(32, '\0')));
}

TEST(RiffAnalysis, FieldsOfTheHeadersAndTheInfoText)
{
    TRiffReport r;
    const QString text = report(smallAvi(), &r);
    EXPECT_FALSE(r.UnexpectedEnd);
    // Several expected strings come straight from the fixture: 0x910 is MainHeader's flags,
    // FFFFFFFF is StreamHeader's quality, and the 32-byte idx1 appears as 00000020. The leading
    // newline and four spaces match a line nested one level down.
    for (const char* expected : {"Header of the file x.avi", "RIFF  ", "\n    LIST  ", "\n    hdrl\n", "Width = 720",
                                 "Flags = 00000910", "(Video)", "FourccHandler = dvsd", "biCompression = dvsd",
                                 "Start of DVInfo", "(Audio)", "SamplesPerSec = 48000", "Quality = FFFFFFFF",
                                 "Camcorder 3000\n", "\n    movi\n", "idx1  00000020", "End of Header"})
        EXPECT_TRUE(text.contains(QLatin1StringView(expected))) << expected << "\n" << text.toStdString();
    // Stream data chunks are not listed.
    EXPECT_FALSE(text.contains("00dc"));
    // The mark-up is in the lines, not in the plain text.
    EXPECT_TRUE(r.Lines.join('\n').contains("<i><COLOR Green>Camcorder 3000</COLOR></i>"));
    // RiffReportPlainText must drop all the mark-up that the lines carry, such as the italic and
    // colour tags around the INFO text.
    EXPECT_FALSE(text.contains('<'));
}

TEST(RiffAnalysis, DamageIsReportedWhereItIsMet)
{
    const QByteArray good = smallAvi();
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList mustHold;
        bool unexpectedEnd;
    };
    // Cutting 40 bytes leaves the RIFF size field unchanged. For the 474-byte file that is
    // 000001D2, while only 000001AA bytes follow it. The expected line is built the same way, and
    // because toUpper also changes "instead of", the replace call turns it back.
    QByteArray cut = good.left(good.size() - 40);
    // Each pass wraps the previous result, giving 1000 LIST chunks of type "deep" inside one
    // another with an empty one at the centre.
    QByteArray deep;
    for (int i = 0; i < 1000; ++i)
        deep = List("deep", deep);
    // Three bytes after the RIFF cannot hold an 8-byte chunk header, so that case is an unexpected
    // end. Twenty bytes are reported as 00000014 bytes of garbage.
    const Case cases[] = {
        {"three bytes after the RIFF", good + "xyz", {"Unexpected end"}, true},
        {"garbage after the RIFF", good + QByteArray(20, 'g'), {">>> There are 00000014 bytes of garbage"}, false},
        {"cut short", cut,
         {"Bad chunk length:", QStringLiteral(">>> %1 instead of %2")
                                   .arg(uint32_t(good.size() - 8), 8, 16, QChar(u'0'))
                                   .arg(uint32_t(cut.size() - 8), 8, 16, QChar(u'0'))
                                   .toUpper()
                                   .replace("INSTEAD OF", "instead of")},
         false},
        {"lists nested 1000 deep", Riff("AVI ", deep), {"Lists nested too deep"}, false},
        {"empty file", QByteArray(), {"End of Header"}, false},
        {"a header alone", QByteArray("RIFF"), {"Unexpected end"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRiffReport r;
        const QString text = report(c.bytes, &r);
        for (const QString& s : c.mustHold)
            EXPECT_TRUE(text.contains(s)) << s.toStdString() << "\n" << text.toStdString();
        EXPECT_EQ(r.UnexpectedEnd, c.unexpectedEnd);
        // Keeping every report under 300 lines, even for the 1000-deep nesting, checks that the
        // walk stops instead of writing a line for each level.
        EXPECT_EQ(r.Lines.size() < 300, true);
    }
    // The garbage line is not shown when the next header cannot even be read.
    EXPECT_FALSE(report(good + "xyz").contains("garbage"));
}

TEST(RiffAnalysis, StopAskedEndsTheWalk)
{
    MemoryByteSource source(smallAvi());
    TRiffAnalyser analyser;
    int asked = 0;
    // The callback counts its calls and asks to stop from the fourth one on. The report must then
    // be marked Canceled and say so in its text.
    analyser.ShouldStop = [&] { return ++asked > 3; };
    const TRiffReport r = analyser.Analyse(source, "x.avi");
    EXPECT_TRUE(r.Canceled);
    EXPECT_TRUE(RiffReportPlainText(r.Lines).contains("Canceled by user"));
}

// Our writer's OpenDML files: each AVIX is a RIFF line of its own at the top with its movi.
TEST(RiffAnalysis, OpenDmlPartsAreTopLevelRiffChunks)
{
    DvStreamBuilder stream;
    stream.recording(DvDateTime{2004, 1, 1, 0, 0, 0}, 30);
    AviBuildOptions options;
    // A limit of 1 MiB per RIFF part is expected to give at least three top-level RIFF lines, two
    // of them AVIX parts. Only lines that begin without indentation are counted.
    options.riffLimit = 1 << 20;
    const TempFile file = makeDvAvi(DvAviType::Type1, stream, options);
    TRiffAnalyser analyser;
    const TRiffReport r = analyser.Analyse(file.path());
    const QString text = RiffReportPlainText(r.Lines);
    EXPECT_FALSE(r.UnexpectedEnd);
    EXPECT_GE(text.count(QStringLiteral("\nRIFF  ")), 3) << text.toStdString();
    EXPECT_GE(text.count(QStringLiteral("\nAVIX\n")), 2);
    EXPECT_TRUE(text.contains("(Interleaved)"));
    EXPECT_TRUE(text.contains("Start of an Index"));
    EXPECT_TRUE(text.contains("Start of DVInfo"));
}

TEST(RiffAnalysis, DvgrabFiles)
{
    // Without the dvgrab executable on the path or the sample file, the test is skipped rather
    // than failed.
    if (QStandardPaths::findExecutable("dvgrab").isEmpty() || !sampleExists("dv-toolbox_sony_good_quality.dv"))
        GTEST_SKIP() << "dvgrab or the samples are missing";
    QTemporaryDir dir;
    for (const char* format : {"dv1", "dv2"}) {
        SCOPED_TRACE(format);
        const QString made = wrapWithDvgrab(samplePath("dv-toolbox_sony_good_quality.dv"), format, dir.path(),
                                            {"-opendml"});
        ASSERT_FALSE(made.isEmpty());
        TRiffAnalyser analyser;
        const TRiffReport r = analyser.Analyse(made);
        const QString text = RiffReportPlainText(r.Lines);
        EXPECT_FALSE(r.UnexpectedEnd) << text.toStdString();
        const bool type1 = QString::fromLatin1(format) == u"dv1";
        // A dv1 file holds one interleaved stream whose format is a DVInfo. A dv2 file has a video
        // stream with a dvsd bitmap header and a separate audio stream.
        EXPECT_TRUE(text.contains(type1 ? "Start of DVInfo" : "biCompression = dvsd")) << text.toStdString();
        EXPECT_TRUE(text.contains(type1 ? "(Interleaved)" : "(Audio)"));
    }
}

// A sparse file of three RIFF parts whose last one starts past 4 GiB.
TEST(RiffAnalysis, PartsPastFourGiBAbove4GiB)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("big.avi");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QByteArray first = smallAvi();
    ASSERT_EQ(f.write(first), first.size());
    // Each sparse part is exactly 3 GiB. Its RIFF size is part minus 8, and its LIST starts 12
    // bytes in with a size of part minus 20. The third part therefore starts at 474 bytes plus 6
    // GiB, past what 32 bits can address.
    const uint32_t part = 3u << 30;
    int64_t at = first.size();
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(f.seek(at));
        // Only the part headers are written and the seek leaves the rest as a hole. The analyser
        // must follow the declared sizes across that hole, without reading the data and without
        // calling anything garbage.
        f.write("RIFF" + Le32(part - 8) + "AVIX" + "LIST" + Le32(part - 20) + "movi");
        at += part;
    }
    ASSERT_TRUE(f.seek(at));
    f.write(Riff("AVIX", List("INFO", Chunk("ISFT", "far away"))));
    f.close();
    TRiffAnalyser analyser;
    const TRiffReport r = analyser.Analyse(path);
    const QString text = RiffReportPlainText(r.Lines);
    EXPECT_FALSE(r.UnexpectedEnd) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("\nAVIX\n")), 3);
    EXPECT_TRUE(text.contains("far away"));
    EXPECT_FALSE(text.contains("garbage"));
}

}  // namespace
}  // namespace ts::test
