// The reader on files written by other programs: FFmpeg (idx1 files, DV and MJPEG) with
// ffprobe as the oracle of chunk positions and sizes, and dvgrab (OpenDML type 1 and type 2
// files) from the real camcorder samples, whose frames must come back byte for byte.

#include "media/aviinfo.h"
#include "media/avipatch.h"
#include "media/avireader.h"

#include "riff_fixture.h"
#include "support/printers.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "support/dvsamples.h"

#include <gtest/gtest.h>

namespace ts {
namespace {

using fixture::ReadFile;

// Runs the program in workDir with standard input tied to the null device and waits up to 60
// seconds. On a timeout the process is killed and reaped, and the call returns false. Standard
// output is stored before the exit status is checked, so out is filled even when the program exits
// with an error. The result is true only for a normal exit with code 0.
bool run(const QString& program, const QStringList& args, const QString& workDir, QByteArray* out = nullptr)
{
    QProcess p;
    p.setWorkingDirectory(workDir);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setStandardInputFile(QProcess::nullDevice());  // dvgrab waits for keys on an open input
    p.start(program, args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// One packet as ffprobe reports it: the stream index, the file position of its data, and its size
// in bytes.
struct Packet {
    int stream;
    int64_t offset;
    uint32_t size;
};

// ffprobe's packets: position of the data and size, per stream, in file order.
std::vector<Packet> probePackets(const QString& path)
{
    // A failed run returns no packets. expectSameAsProbe then fails for every stream that has
    // chunks, so a broken ffprobe cannot pass silently.
    QByteArray out;
    if (!run("ffprobe", {"-v", "error", "-show_entries", "packet=stream_index,pos,size", "-of", "csv=p=0", path},
             QFileInfo(path).path(), &out))
        return {};
    std::vector<Packet> packets;
    for (const QByteArray& line : out.split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(',');
        // Rows without exactly three fields, such as the empty line after the last newline, are
        // skipped. The columns are read as stream index, size, position, so f[2] is the offset and
        // f[1] the size.
        if (f.size() == 3)
            packets.push_back({f[0].toInt(), f[2].toLongLong(), f[1].toUInt()});
    }
    return packets;
}

// Keeps one cursor per stream and walks ffprobe's packets in file order, matching each packet to
// the next chunk of its stream. The final loop requires every stream's cursor to reach the end of
// its chunk list, so chunks the reader invents also fail. For example, 25 DV chunks need exactly
// 25 stream-0 packets.
void expectSameAsProbe(AviReader& reader, const std::vector<Packet>& packets)
{
    std::vector<std::size_t> next(reader.streams().size(), 0);
    for (const Packet& p : packets) {
        // ASSERT here returns from this helper only; the calling test goes on with the failure
        // recorded.
        ASSERT_LT(std::size_t(p.stream), next.size());
        const std::vector<AviIndexEntry>& chunks = reader.streams()[p.stream].chunks;
        ASSERT_LT(next[p.stream], chunks.size()) << "stream " << p.stream;
        EXPECT_EQ(chunks[next[p.stream]].offset, p.offset);
        EXPECT_EQ(chunks[next[p.stream]].size, p.size);
        ++next[p.stream];
    }
    for (std::size_t s = 0; s < next.size(); ++s)
        EXPECT_EQ(next[s], reader.streams()[s].chunks.size()) << "stream " << s;
}

// Skips every test when either tool is missing. Files go into a temporary directory owned by the
// fixture.
class FfmpegFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty() || QStandardPaths::findExecutable("ffprobe").isEmpty())
            GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
    }

    // Adds the quiet and overwrite flags in front, and the AVI muxer with the output path after
    // the caller's arguments. A failed ffmpeg run is only recorded, and the path is still
    // returned, so the test's open of the file is what stops it.
    QString make(const QString& name, const QStringList& args)
    {
        const QString path = dir_.filePath(name);
        QStringList all = {"-v", "error", "-y"};
        all += args;
        all += {"-f", "avi", path};
        EXPECT_TRUE(run("ffmpeg", all, dir_.path())) << name.toStdString();
        return path;
    }

    // One second of 25 fps 720x576 DV video and 48 kHz stereo 16-bit PCM, written by FFmpeg's AVI
    // muxer.
    QString dvType2()
    {
        return make("dv.avi", {"-f", "lavfi", "-i", "testsrc=s=720x576:r=25", "-f", "lavfi", "-i", "sine=r=48000",
                               "-t", "1", "-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-ac", "2"});
    }

    QTemporaryDir dir_;
};

TEST_F(FfmpegFiles, DvWithPcmAudio)
{
    const QString path = dvType2();
    FileByteSource file;
    ASSERT_TRUE(file.open(path));
    AviReader reader(file);
    ASSERT_TRUE(reader.parse()) << reader.errorText().toStdString();
    EXPECT_EQ(reader.indexKind(), AviIndexKind::Idx1);
    ASSERT_EQ(reader.streams().size(), 2u);
    EXPECT_EQ(reader.streams()[0].header.fccHandler, MakeFourCC("dvsd"));
    EXPECT_EQ(reader.totalFrames(), 25u);
    ASSERT_EQ(reader.streams()[0].chunks.size(), 25u);
    // 25 frames of 144000 bytes each. The audio below is 48000 samples × 2 channels × 2 bytes =
    // 192000 bytes for the one second.
    EXPECT_EQ(reader.streams()[0].totalBytes, 25 * 144000);
    EXPECT_EQ(reader.streams()[1].totalBytes, 48000 * 4);
    expectSameAsProbe(reader, probePackets(path));
    std::vector<uint8_t> frame(144000);
    // Chunk 24 is the last video frame. The buffer is exactly one frame, which readChunk accepts.
    ASSERT_EQ(reader.readChunk(0, 24, frame.data(), frame.size()), 144000);
    EXPECT_EQ(frame[0] >> 5, 0);  // the first DIF block of a frame is a header block

    // TAviParam and ReadCodecFourCC read the file on their own and must agree with the reader on
    // stream numbers and codec.
    const TAviParam param(path);
    EXPECT_TRUE(param.Valid());
    EXPECT_EQ(param.VideoStream(), 0);
    EXPECT_EQ(param.AudioStream(), 1);
    EXPECT_EQ(param.CodecFourCC(), "dvsd");
    EXPECT_EQ(ReadCodecFourCC(path), MakeFourCC("dvsd"));
}

TEST_F(FfmpegFiles, Mjpeg)
{
    const QString path =
        make("mjpeg.avi", {"-f", "lavfi", "-i", "testsrc=s=320x240:r=25", "-t", "1", "-c:v", "mjpeg"});
    FileByteSource file;
    ASSERT_TRUE(file.open(path));
    AviReader reader(file);
    ASSERT_TRUE(reader.parse()) << reader.errorText().toStdString();
    EXPECT_EQ(reader.indexKind(), AviIndexKind::Idx1);
    ASSERT_EQ(reader.streams().size(), 1u);
    EXPECT_EQ(reader.streams()[0].chunks.size(), 25u);
    expectSameAsProbe(reader, probePackets(path));
    // Every frame is read whole with a buffer of its exact indexed size.
    for (std::size_t i = 0; i < reader.streams()[0].chunks.size(); ++i) {
        std::vector<uint8_t> data(reader.streams()[0].chunks[i].size);
        ASSERT_EQ(reader.readChunk(0, i, data.data(), data.size()), int64_t(data.size()));
        EXPECT_TRUE(data.size() > 2 && data[0] == 0xFF && data[1] == 0xD8) << i;  // JPEG start of image
    }
    EXPECT_EQ(TAviParam(path).CodecFourCC(), "MJPG");
}

// The uncut file is parsed first to get the reference chunk lists. Each cut copy must then be
// scanned: indexRebuilt is required. It must list exactly the leading chunks whose data lie wholly
// inside the cut, at the same offsets.
TEST_F(FfmpegFiles, ARecordingCutShortIsScannedForItsWholeChunks)
{
    const QString path = dvType2();
    const QByteArray whole = ReadFile(path);
    std::vector<AviIndexEntry> all[2];
    {
        MemoryByteSource source(whole);
        AviReader reader(source);
        ASSERT_TRUE(reader.parse());
        all[0] = reader.streams()[0].chunks;
        all[1] = reader.streams()[1].chunks;
    }
    // The cuts are a fixed 20000 bytes, a third, just past half (the +7 lands off a chunk
    // boundary), and 2000 bytes short of the end.
    for (qsizetype cut : {qsizetype(20000), whole.size() / 3, whole.size() / 2 + 7, whole.size() - 2000}) {
        MemoryByteSource source(whole.left(cut));
        AviReader reader(source);
        ASSERT_TRUE(reader.parse()) << cut;
        EXPECT_TRUE(reader.indexRebuilt());
        for (int s = 0; s < 2; ++s) {
            std::size_t expected = 0;
            // A chunk counts only when offset + size ≤ cut. For example, a 144000-byte frame at
            // offset 5000 needs a cut of at least 149000.
            while (expected < all[s].size() && all[s][expected].offset + all[s][expected].size <= cut)
                ++expected;
            ASSERT_EQ(reader.streams()[s].chunks.size(), expected) << cut;
            for (std::size_t i = 0; i < expected; ++i)
                EXPECT_EQ(reader.streams()[s].chunks[i].offset, all[s][i].offset);
        }
    }
}

// Parameterised on the dvgrab layout name. Skips when dvgrab or the NTSC camcorder sample is
// absent. sample_ holds the raw DV stream that every wrapped file is compared against.
class DvgrabFiles : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("dvgrab").isEmpty())
            GTEST_SKIP() << "dvgrab is not installed";
        sample_ = ReadFile(QStringLiteral(TAPESTAMP_SAMPLES_DIR "/dv-toolbox_sony_good_quality.dv"));
        if (sample_.isEmpty())
            GTEST_SKIP() << "the DV samples are not there";
    }

    // The sample wrapped by dvgrab in an AVI file of the given format ("dv1", "dv2").
    QString wrap(const QString& format)
    {
        const QString input = QStringLiteral(TAPESTAMP_SAMPLES_DIR "/dv-toolbox_sony_good_quality.dv");
        QString error;
        // Only the "dv2" wrap is given "-opendml". The error text is reported through EXPECT, and
        // an empty path is returned for the test to assert on.
        const QString made = test::wrapWithDvgrab(input, format, dir_.path(),
                                                  format == "dv2" ? QStringList{"-opendml"} : QStringList{}, &error);
        EXPECT_FALSE(made.isEmpty()) << error.toStdString();
        return made;
    }

    QTemporaryDir dir_;
    QByteArray sample_;
};

TEST_P(DvgrabFiles, OpenDmlIndexGivesEveryFrameOfTheSample)
{
    const QString format = GetParam();
    const QString path = wrap(format);
    ASSERT_FALSE(path.isEmpty());
    FileByteSource file;
    ASSERT_TRUE(file.open(path));
    AviReader reader(file);
    ASSERT_TRUE(reader.parse()) << reader.errorText().toStdString();
    EXPECT_TRUE(reader.isOpenDml());
    EXPECT_EQ(reader.indexKind(), AviIndexKind::OpenDml);  // not dvgrab's idx1, not a scan
    ASSERT_EQ(reader.streams().size(), format == "dv1" ? 1u : 2u);
    // A type 1 file has a single interleaved 'iavs' stream. A type 2 file has 'vids' video plus an
    // audio stream.
    EXPECT_EQ(reader.streams()[0].header.fccType, MakeFourCC(format == "dv1" ? "iavs" : "vids"));
    // 120000 bytes per NTSC DV frame; integer division drops a trailing partial frame. For
    // example, 600000 bytes give 5 frames.
    const int frames = int(sample_.size() / 120000);
    ASSERT_EQ(reader.streams()[0].chunks.size(), std::size_t(frames));
    EXPECT_EQ(reader.totalFrames(), uint32_t(frames));
    QByteArray frame(120000, '\0');
    for (int i = 0; i < frames; ++i) {
        ASSERT_EQ(reader.readChunk(0, std::size_t(i), frame.data(), std::size_t(frame.size())), 120000) << i;
        // Each frame must equal the matching 120000-byte slice of the raw sample, byte for byte.
        EXPECT_EQ(frame, sample_.mid(i * 120000, 120000)) << "frame " << i;
    }
    if (format == "dv2") {
        EXPECT_EQ(reader.streams()[1].header.fccType, MakeFourCC("auds"));
        // dvgrab's type 2 layout is expected to hold one audio chunk per video frame.
        EXPECT_EQ(reader.streams()[1].chunks.size(), std::size_t(frames));
        EXPECT_GT(reader.streams()[1].totalBytes, 0);
    }

    const TAviParam param(path);
    EXPECT_TRUE(param.Valid());
    EXPECT_EQ(param.VideoStream(), 0);
    // -1 means no audio stream, as in a type 1 file.
    EXPECT_EQ(param.AudioStream(), format == "dv1" ? -1 : 1);
    EXPECT_EQ(param.CodecFourCC(), "dvsd");

    // The patches change the header only, and the reader still finds every frame.
    ASSERT_TRUE(WriteCodecFourCC(path, "CDVC"));
    // The patches rewrite header fields in the file on disk.
    ASSERT_TRUE(WriteFrameRate(path, 29.97));
    EXPECT_EQ(TAviParam(path).CodecFourCC(), "CDVC");
    // The second reader parses through the same open source, which must now show the patched
    // bytes.
    AviReader again(file);
    ASSERT_TRUE(again.parse());
    // 29.97 fps is stored as rate/scale = 1000000/33367 ≈ 29.97.
    EXPECT_EQ(again.streams()[0].header.scale, 33367u);
    EXPECT_EQ(again.streams()[0].header.rate, 1000000u);
    EXPECT_EQ(again.streams()[0].chunks.size(), std::size_t(frames));
}

// Runs the dvgrab test once for each layout.
INSTANTIATE_TEST_SUITE_P(Layouts, DvgrabFiles, ::testing::Values("dv1", "dv2"));

}  // namespace
}  // namespace ts
