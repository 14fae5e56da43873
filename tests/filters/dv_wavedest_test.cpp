#include "filters/dv_wavedest.h"

#include "platform/audioconverter.h"
#include "platform/avisplitter.h"
#include "platform/dvsplitter.h"
#include "platform/filesource.h"
#include "platform/filewriter.h"
#include "platform/filtergraph.h"
#include "platform/formatblocks.h"
#include "platform/nullrenderer.h"

#include "support/avibuilder.h"
#include "support/dvframebuilder.h"
#include "support/dvsamples.h"
#include "support/printers.h"
#include "support/rgbpictures.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

#include <gtest/gtest.h>

#include <optional>

namespace ts {
namespace {

using test::BufferSource;
using test::TempFile;

// A WAVE file read chunk by chunk as any RIFF reader does: chunks start at even offsets, and
// every size must agree with the file's.
struct WaveFile {
    QString error;  // empty when the file is a well-formed WAVE file
    uint32_t riffSize = 0;
    QByteArray fmt;
    uint32_t dataSize = 0;
    int64_t dataOffset = -1;
    QByteArray data;
    QStringList chunks;  // ids in file order

    std::optional<WaveFormatEx> format() const { return DecodeWaveFormatEx(fmt); }
};

uint32_t Le32(const char* p)
{
    return qFromLittleEndian<uint32_t>(p);
}

WaveFile ReadWave(const QString& path)
{
    WaveFile w;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        w.error = QStringLiteral("cannot open");
        return w;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
        w.error = QStringLiteral("no RIFF WAVE header");
        return w;
    }
    w.riffSize = Le32(bytes.constData() + 4);
    if (int64_t(w.riffSize) + 8 != bytes.size()) {
        w.error = QStringLiteral("RIFF size %1 for a file of %2 bytes").arg(w.riffSize).arg(bytes.size());
        return w;
    }
    for (int64_t at = 12; at < bytes.size();) {
        if (at + 8 > bytes.size()) {
            w.error = QStringLiteral("a chunk header is cut at %1").arg(at);
            return w;
        }
        const QByteArray id = bytes.mid(at, 4);
        const uint32_t size = Le32(bytes.constData() + at + 4);
        const int64_t end = at + 8 + int64_t(size);
        // The pad byte of an odd chunk belongs to the file too.
        if (end + (size & 1) > bytes.size()) {
            w.error = QStringLiteral("chunk %1 of %2 bytes runs past the end").arg(QString::fromLatin1(id)).arg(size);
            return w;
        }
        w.chunks << QString::fromLatin1(id);
        if (id == "fmt ") {
            w.fmt = bytes.mid(at + 8, size);
        } else if (id == "data") {
            w.dataSize = size;
            w.dataOffset = at + 8;
            w.data = bytes.mid(at + 8, size);
        }
        at = end + (size & 1);
    }
    if (w.fmt.isEmpty() || w.dataOffset < 0)
        w.error = QStringLiteral("fmt or data chunk missing");
    return w;
}

class WaveDestProbe : public Tdv_WaveDest {
public:
    using Tdv_WaveDest::CheckInputType;
};

// source -> WAVE writer -> file writer (or another sink), run to the end and stopped.
struct WaveGraph {
    WaveGraph(const MediaType& type, std::vector<QByteArray> samples, const QString& path,
              std::optional<uint64_t> limit = std::nullopt)
    {
        test::BufferSourceOptions options;
        options.frameBytes = std::max<int>(1, DecodeWaveFormatEx(type.format) ? DecodeWaveFormatEx(type.format)->blockAlign : 1);
        source = std::make_shared<BufferSource>(type, std::move(samples), options);
        if (limit)
            wave->SetFileSizeLimit(*limit);
        EXPECT_EQ(graph.AddFilter(source, QStringLiteral("source")), S_OK);
        EXPECT_EQ(graph.AddFilter(wave, QStringLiteral("dv_WaveDest")), S_OK);
        EXPECT_EQ(graph.AddFilter(writer, QStringLiteral("destination")), S_OK);
        EXPECT_EQ(writer->SetFileName(path), S_OK);
        EXPECT_EQ(graph.ConnectDirect(source->Output(), wave->Input()), S_OK);
        EXPECT_EQ(graph.ConnectDirect(wave->Output(), writer->Input()), S_OK);
    }
    // The graph's stream error after the run.
    HResult Run(QString* message = nullptr)
    {
        EXPECT_EQ(graph.Run(), S_OK);
        EXPECT_TRUE(graph.waitForCompletion(20000));
        graph.Stop();
        return graph.StreamError(message);
    }

    FilterGraph graph;
    std::shared_ptr<BufferSource> source;
    std::shared_ptr<Tdv_WaveDest> wave = std::make_shared<Tdv_WaveDest>();
    std::shared_ptr<FileWriter> writer = std::make_shared<FileWriter>();
};

// `count` samples of `size` bytes, every byte numbered so that misplaced data shows.
std::vector<QByteArray> NumberedSamples(int count, int size)
{
    std::vector<QByteArray> samples;
    for (int i = 0, n = 0; i < count; ++i) {
        QByteArray s(size, '\0');
        for (char& c : s)
            c = char(n++ * 7 + 1);
        samples.push_back(s);
    }
    return samples;
}

QByteArray Joined(const std::vector<QByteArray>& parts)
{
    QByteArray all;
    for (const QByteArray& p : parts)
        all += p;
    return all;
}

MediaType PcmType(uint32_t rate, uint16_t channels, uint16_t bits)
{
    return MakeAudioType(MakePcmFormat(rate, channels, bits));
}

TEST(WaveDest, WritesHeaderDataAndPadBytes)
{
    MediaType shortFormat = PcmType(44100, 2, 16);
    shortFormat.format.truncate(FormatLayout::WaveFormatSize);  // a WAVEFORMAT, as some AVI files have it
    struct Case {
        const char* name;
        MediaType type;
        int samples, sampleBytes;
        uint32_t headerSize;
    } cases[] = {
        // 48 kHz 16-bit stereo, an 18-byte format: the audio starts at 46; one second of it.
        {"48 kHz stereo", PcmType(48000, 2, 16), 25, 7680, 46},
        {"16-byte format block", shortFormat, 3, 400, 44},
        // A format block of odd size is followed by a pad byte: the data chunk starts even.
        {"odd format block", MakeAudioType(MakePcmFormat(32000, 2, 16), QByteArray(1, '\x5a')), 2, 128, 48},
        // 8-bit mono of an odd length: a pad byte after the data, counted by the RIFF size only.
        {"odd data", PcmType(8000, 1, 8), 3, 5, 46},
        // Stopped before any sample: the header alone.
        {"no sound", PcmType(48000, 2, 16), 0, 0, 46},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFile out(QStringLiteral("out.wav"));
        const std::vector<QByteArray> samples = NumberedSamples(c.samples, c.sampleBytes);
        WaveGraph g(c.type, samples, out.path());
        QString message;
        ASSERT_EQ(g.Run(&message), S_OK) << message.toStdString();
        ASSERT_TRUE(g.writer->Written()) << g.writer->ErrorText().toStdString();

        const uint32_t dataSize = uint32_t(c.samples * c.sampleBytes);
        EXPECT_EQ(g.wave->HeaderSize(), c.headerSize);
        EXPECT_EQ(g.wave->DataSize(), dataSize);
        EXPECT_FALSE(g.wave->Truncated());
        const WaveFile w = ReadWave(out.path());
        ASSERT_TRUE(w.error.isEmpty()) << w.error.toStdString();
        EXPECT_EQ(w.chunks, QStringList({"fmt ", "data"}));
        EXPECT_EQ(w.fmt, c.type.format);
        EXPECT_EQ(w.dataOffset, int64_t(c.headerSize));
        EXPECT_EQ(w.dataSize, dataSize);
        EXPECT_EQ(w.riffSize, c.headerSize - 8 + dataSize + (dataSize & 1));
        EXPECT_EQ(w.data, Joined(samples));
        EXPECT_EQ(QFileInfo(out.path()).size(), int64_t(c.headerSize + dataSize + (dataSize & 1)));
    }
    // The figures of the usual case, spelled out.
    EXPECT_EQ(Tdv_WaveDest::WaveHeader(PcmType(48000, 2, 16).format, 192000).mid(4, 4),
              QByteArray::fromHex("26ee0200"));  // 192038
}

TEST(WaveDest, TakesOnlyWaveFormatsAndGivesAWaveStream)
{
    WaveDestProbe probe;
    MediaType noFormat = PcmType(48000, 2, 16);
    noFormat.formatType = FormatType::None;
    noFormat.format.clear();
    MediaType tooShort = PcmType(48000, 2, 16);
    tooShort.format.truncate(12);
    EXPECT_EQ(probe.CheckInputType(PcmType(48000, 2, 16)), S_OK);
    EXPECT_EQ(probe.CheckInputType(MakeAudioType(MakePcmFormat(44100, 1, 8), QByteArray(22, '\0'))), S_OK);
    EXPECT_NE(probe.CheckInputType(noFormat), S_OK);
    EXPECT_NE(probe.CheckInputType(tooShort), S_OK);
    EXPECT_NE(probe.CheckInputType(MakeDvVideoType(DvPal)), S_OK);
    EXPECT_NE(probe.CheckInputType(test::RgbVideoType(16, 16)), S_OK);

    // The output offers Stream/WAVE and takes nothing else.
    FilterGraph graph;
    auto source = std::make_shared<BufferSource>(PcmType(48000, 2, 16), std::vector<QByteArray>{});
    auto wave = std::make_shared<Tdv_WaveDest>();
    auto sink = std::make_shared<test::CollectingRenderer>();
    ASSERT_EQ(graph.AddFilter(source, {}), S_OK);
    ASSERT_EQ(graph.AddFilter(wave, {}), S_OK);
    ASSERT_EQ(graph.AddFilter(sink, {}), S_OK);
    ASSERT_EQ(graph.ConnectDirect(source->Output(), wave->Input()), S_OK);
    const MediaType video = MediaType::Major(MajorType::Video);
    EXPECT_NE(graph.ConnectDirect(wave->Output(), sink->Input(), &video), S_OK);
    ASSERT_EQ(graph.ConnectDirect(wave->Output(), sink->Input()), S_OK);
    EXPECT_EQ(wave->OutputMediaType().majorType, MajorType::Stream);
    EXPECT_EQ(wave->OutputMediaType().subtype, Subtype::Wave);
}

// The header goes through the byte sink of the filter downstream; one that stores no file
// fails the stop and the graph hears why.
TEST(WaveDest, StoppingWithoutAFileWriterFails)
{
    FilterGraph graph;
    auto source = std::make_shared<BufferSource>(PcmType(48000, 2, 16), NumberedSamples(2, 64));
    auto wave = std::make_shared<Tdv_WaveDest>();
    auto sink = std::make_shared<test::CollectingRenderer>();
    ASSERT_EQ(graph.AddFilter(source, {}), S_OK);
    ASSERT_EQ(graph.AddFilter(wave, {}), S_OK);
    ASSERT_EQ(graph.AddFilter(sink, {}), S_OK);
    ASSERT_EQ(graph.ConnectDirect(source->Output(), wave->Input()), S_OK);
    ASSERT_EQ(graph.ConnectDirect(wave->Output(), sink->Input()), S_OK);
    ASSERT_EQ(graph.Run(), S_OK);
    ASSERT_TRUE(graph.waitForCompletion(10000));
    EXPECT_TRUE(Failed(graph.Stop()));
    QString message;
    EXPECT_TRUE(Failed(graph.StreamError(&message)));
    EXPECT_TRUE(message.contains("header")) << message.toStdString();
    // The samples went down stamped with their place in the file.
    const auto samples = sink->Samples();
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[1].timing.start, 46 + 64);
    EXPECT_EQ(samples[1].timing.stop, 46 + 128);
}

// A WAVE file cannot hold 4 GiB: the sound that does not fit is left out, the stream ends
// cleanly there and the header describes what was written. A small limit stands in for it.
TEST(WaveDest, EndsTheFileCleanlyAtItsSizeLimit)
{
    struct Case {
        const char* name;
        MediaType type;
        int samples, sampleBytes;
        uint64_t limit;
        uint32_t expectedData;
        bool truncated;
    } cases[] = {
        // 1002 bytes of room after the header: whole 4-byte sample frames only, 1000.
        {"16-bit stereo", PcmType(48000, 2, 16), 10, 300, 46 + 1002, 1000, true},
        // Everything fits exactly: nothing is cut.
        {"exact fit", PcmType(48000, 2, 16), 3, 300, 46 + 900, 900, false},
        // One sample more than fits exactly: the file ends at the last whole sample.
        {"one sample too many", PcmType(48000, 2, 16), 4, 300, 46 + 900, 900, true},
        // 8-bit mono, room for 11 bytes: 11 would need a pad byte, so 10.
        {"odd data keeps room for its pad byte", PcmType(8000, 1, 8), 3, 7, 46 + 11, 10, true},
        // Not even the header fits more than itself.
        {"no room at all", PcmType(48000, 2, 16), 2, 64, 46, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFile out(QStringLiteral("out.wav"));
        const std::vector<QByteArray> samples = NumberedSamples(c.samples, c.sampleBytes);
        WaveGraph g(c.type, samples, out.path(), c.limit);
        QString message;
        ASSERT_EQ(g.Run(&message), S_OK) << message.toStdString();
        ASSERT_TRUE(g.writer->Written()) << g.writer->ErrorText().toStdString();
        EXPECT_EQ(g.wave->DataSize(), c.expectedData);
        EXPECT_EQ(g.wave->Truncated(), c.truncated);
        if (c.truncated) {
            EXPECT_TRUE(g.wave->NoticeText().contains("4 GiB")) << g.wave->NoticeText().toStdString();
            EXPECT_TRUE(g.wave->NoticeText().contains(QString::number(c.expectedData)));
        } else {
            EXPECT_TRUE(g.wave->NoticeText().isEmpty());
        }
        const WaveFile w = ReadWave(out.path());
        ASSERT_TRUE(w.error.isEmpty()) << w.error.toStdString();
        EXPECT_EQ(w.dataSize, c.expectedData);
        EXPECT_EQ(w.data, Joined(samples).left(c.expectedData));
        EXPECT_LE(uint64_t(QFileInfo(out.path()).size()), c.limit);
    }
}

// --- Through the platform, against FFmpeg --------------------------------------------------

// file source -> AVI splitter [-> DV splitter] [-> audio converter] -> WAVE writer -> file
// writer, the video to a null renderer: the sound of an AVI file as a WAVE file.
struct ExtractionGraph {
    ExtractionGraph(const QString& avi, const QString& wav, bool throughConverter = false)
    {
        EXPECT_EQ(graph.AddFilter(source, QStringLiteral("source")), S_OK);
        EXPECT_EQ(graph.AddFilter(splitter, QStringLiteral("avisplitter")), S_OK);
        EXPECT_EQ(graph.AddFilter(wave, QStringLiteral("dv_WaveDest")), S_OK);
        EXPECT_EQ(graph.AddFilter(writer, QStringLiteral("destination")), S_OK);
        EXPECT_EQ(graph.AddFilter(video, QStringLiteral("nullrender")), S_OK);
        EXPECT_EQ(writer->SetFileName(wav), S_OK);
        EXPECT_EQ(source->Load(avi), S_OK);
        EXPECT_EQ(graph.ConnectDirect(source->Output(), splitter->Input()), S_OK);
        OutputPin* audio = nullptr;
        for (int i = 0; i < splitter->StreamCount(); ++i) {
            OutputPin* pin = splitter->StreamPin(i);
            // The AVI stream types are the major types.
            const FourCC major = splitter->Reader()->streams()[std::size_t(i)].header.fccType;
            if (major == MajorType::Interleaved) {
                EXPECT_EQ(graph.AddFilter(dv, QStringLiteral("dvsplitter")), S_OK);
                EXPECT_EQ(graph.ConnectDirect(pin, dv->Input()), S_OK);
                EXPECT_EQ(graph.ConnectDirect(dv->VideoOutput(), video->Input()), S_OK);
                audio = dv->AudioOutput(0);
            } else if (major == MajorType::Audio && !audio) {
                audio = pin;
            } else if (major == MajorType::Video) {
                EXPECT_EQ(graph.ConnectDirect(pin, video->Input()), S_OK);
            }
        }
        EXPECT_NE(audio, nullptr);
        if (audio && throughConverter) {
            // As the program's extraction graph has it when the file has video.
            EXPECT_EQ(graph.AddFilter(converter, QStringLiteral("acm1")), S_OK);
            EXPECT_EQ(graph.ConnectDirect(audio, converter->Input()), S_OK);
            audio = converter->Output();
        }
        if (audio) {
            EXPECT_EQ(graph.ConnectDirect(audio, wave->Input()), S_OK);
        }
        EXPECT_EQ(graph.ConnectDirect(wave->Output(), writer->Input()), S_OK);
    }
    HResult Run(QString* message = nullptr)
    {
        EXPECT_EQ(graph.Run(), S_OK);
        EXPECT_TRUE(graph.waitForCompletion(60000));
        graph.Stop();
        return graph.StreamError(message);
    }

    FilterGraph graph;
    std::shared_ptr<FileSource> source = std::make_shared<FileSource>();
    std::shared_ptr<AviSplitter> splitter = std::make_shared<AviSplitter>();
    std::shared_ptr<DvSplitter> dv = std::make_shared<DvSplitter>();
    std::shared_ptr<Tdv_WaveDest> wave = std::make_shared<Tdv_WaveDest>();
    std::shared_ptr<FileWriter> writer = std::make_shared<FileWriter>();
    std::shared_ptr<NullRenderer> video = std::make_shared<NullRenderer>();
    std::shared_ptr<AudioConverter> converter = std::make_shared<AudioConverter>();
};

// FFmpeg's extraction of the first sound stream as 16-bit PCM.
bool FfmpegWave(const QString& avi, const QString& wav)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-i", avi, "-map", "0:a:0", "-vn", "-c:a", "pcm_s16le", wav});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg: " << ffmpeg.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

// Ours and FFmpeg's WAVE file of the same AVI file hold the same sound. FFmpeg writes a
// 16-byte fmt chunk (ours is the 18-byte WAVEFORMATEX of the stream) and a LIST chunk
// naming itself; what matters is every field of the format and every byte of the data.
void ExpectSameAsFfmpeg(const QString& avi, int minimumBytes, bool throughConverter = false)
{
    const TempFile ours(QStringLiteral("ours.wav"));
    const TempFile theirs(QStringLiteral("ffmpeg.wav"));
    ExtractionGraph g(avi, ours.path(), throughConverter);
    QString message;
    ASSERT_EQ(g.Run(&message), S_OK) << message.toStdString();
    ASSERT_TRUE(g.writer->Written()) << g.writer->ErrorText().toStdString();
    ASSERT_TRUE(FfmpegWave(avi, theirs.path()));

    const WaveFile a = ReadWave(ours.path());
    const WaveFile b = ReadWave(theirs.path());
    ASSERT_TRUE(a.error.isEmpty()) << a.error.toStdString();
    ASSERT_TRUE(b.error.isEmpty()) << "ffmpeg's file: " << b.error.toStdString();
    EXPECT_EQ(a.chunks, QStringList({"fmt ", "data"}));
    const auto fa = a.format(), fb = b.format();
    ASSERT_TRUE(fa && fb);
    EXPECT_EQ(fa->formatTag, fb->formatTag);
    EXPECT_EQ(fa->channels, fb->channels);
    EXPECT_EQ(fa->samplesPerSec, fb->samplesPerSec);
    EXPECT_EQ(fa->avgBytesPerSec, fb->avgBytesPerSec);
    EXPECT_EQ(fa->blockAlign, fb->blockAlign);
    EXPECT_EQ(fa->bitsPerSample, fb->bitsPerSample);
    EXPECT_EQ(a.dataSize, b.dataSize);
    EXPECT_GE(int(a.dataSize), minimumBytes);
    EXPECT_LT(a.data.count('\0'), a.data.size() / 2) << "no sound to compare";
    EXPECT_TRUE(a.data == b.data) << "the sound differs from FFmpeg's";
}

class WaveDestFfmpeg : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            GTEST_SKIP() << "ffmpeg is not installed";
    }

    // Two seconds of a tone in two recordings, in the given audio mode.
    static test::DvStreamBuilder ToneStream(const DvSystem& system, int rate, int bits)
    {
        test::DvStreamBuilder stream(system);
        test::DvAudioSpec audio;
        audio.sampleRate = rate;
        audio.bits = bits;
        audio.channels = bits == 12 ? test::DvAudioChannels::FourChannels : test::DvAudioChannels::Stereo;
        audio.tone = true;
        stream.format().audio = audio;
        stream.recording({2009, 8, 7, 6, 5, 4}, 25).recording({2009, 8, 8, 10, 0, 0}, 25);
        return stream;
    }
};

TEST_F(WaveDestFfmpeg, Type1FileGivesFfmpegsSound)
{
    const TempFile pal = test::makeDvAvi(test::DvAviType::Type1, ToneStream(DvPal, 48000, 16));
    ExpectSameAsFfmpeg(pal.path(), 50 * 1920 * 4);
    ExpectSameAsFfmpeg(pal.path(), 50 * 1920 * 4, true);
    const TempFile ntsc12 = test::makeDvAvi(test::DvAviType::Type1, ToneStream(DvNtsc, 32000, 12));
    ExpectSameAsFfmpeg(ntsc12.path(), 50 * 1000 * 4);
}

TEST_F(WaveDestFfmpeg, Type2FileGivesFfmpegsSound)
{
    const TempFile pal = test::makeDvAvi(test::DvAviType::Type2, ToneStream(DvPal, 44100, 16));
    ExpectSameAsFfmpeg(pal.path(), 50 * 1764 * 4);
}

TEST_F(WaveDestFfmpeg, CamcorderSampleGivesFfmpegsSound)
{
    TS_REQUIRE_SAMPLE(test::SampleSonyFrames);
    const std::vector<test::DvFrame> frames = test::loadSampleFrames(test::SampleSonyFrames);
    ASSERT_FALSE(frames.empty());
    for (const test::DvAviType type : {test::DvAviType::Type1, test::DvAviType::Type2}) {
        SCOPED_TRACE(int(type));
        const TempFile avi = test::makeDvAvi(type, frames);
        ExpectSameAsFfmpeg(avi.path(), int(frames.size()) * 1000 * 4);
    }
}

// Through the whole graph: the sound stops at the limit, the video runs to its end, the graph
// completes without error and the file is kept with a true header.
TEST(WaveDestGraph, TheSizeLimitEndsOnlyTheSound)
{
    test::DvStreamBuilder stream(DvPal);
    test::DvAudioSpec audio;
    audio.tone = true;
    stream.format().audio = audio;
    stream.recording({2010, 1, 2, 3, 4, 5}, 20);
    for (const test::DvAviType type : {test::DvAviType::Type1, test::DvAviType::Type2}) {
        SCOPED_TRACE(int(type));
        const TempFile avi = test::makeDvAvi(type, stream);
        const TempFile wav(QStringLiteral("out.wav"));
        ExtractionGraph g(avi.path(), wav.path());
        // Room for 3.5 frames of sound (1920 sample frames of 4 bytes each).
        g.wave->SetFileSizeLimit(46 + 7 * 1920 * 2);
        QString message;
        ASSERT_EQ(g.Run(&message), S_OK) << message.toStdString();
        ASSERT_TRUE(g.writer->Written()) << g.writer->ErrorText().toStdString();
        EXPECT_TRUE(g.wave->Truncated());
        EXPECT_EQ(g.video->SamplesRendered(), 20);
        const WaveFile w = ReadWave(wav.path());
        ASSERT_TRUE(w.error.isEmpty()) << w.error.toStdString();
        EXPECT_EQ(w.dataSize, 7u * 1920 * 2);
    }
}

}  // namespace
}  // namespace ts
