/*
 * Drives the audio converter inside a small filter graph. A buffer source feeds PCM chunks into
 * the converter, whose output goes to a collecting renderer that keeps every sample and its
 * timing. ConverterGraph builds that chain, and the tests connect the input first, optionally set
 * an output format with SetFormat, and only then connect the output. The checks cover resampled
 * length, pitch and timestamps, sample-size conversion, format validation, and the SetAcmRate and
 * SetAudioRate helpers that change the rate of a converter that is already connected.
 */
#include "codecfixtures.h"

#include "platform/audioconverter.h"
#include "platform/dvvideodecoder.h"
#include "platform/formatblocks.h"
#include "platform/pcmformat.h"
#include "platform/streamconfig.h"

#include "support/printers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace ts {
namespace {

using test::CollectingRenderer;

// Timestamps count 100-nanosecond units, 10,000,000 per second, so a 40 ms chunk lasts 400000.
constexpr int64_t UnitsPerSecond = 10'000'000;

// `seconds` of a 1 kHz tone, 16-bit stereo, in chunks of 40 ms.
std::vector<QByteArray> Tone(int rate, double seconds)
{
    // Frames in the whole tone. A 1 kHz sine changes sign twice per cycle, so one second gives
    // about the 2000 zero crossings that the resampling test expects.
    const int total = int(rate * seconds);
    // One twenty-fifth of the rate is 40 ms, e.g. 1280 frames at 32000 Hz. The last chunk is
    // shorter when total is not a multiple of it.
    const int chunk = rate / 25;
    std::vector<QByteArray> chunks;
    for (int start = 0; start < total; start += chunk) {
        const int n = std::min(chunk, total - start);
        // Four bytes per frame (two 16-bit channels), zero-filled before the samples are written.
        QByteArray bytes(n * 4, '\0');
        auto* s = reinterpret_cast<int16_t*>(bytes.data());
        // Left and right get the same sample with amplitude 12000. The phase comes from the
        // absolute frame index start + i, so the sine continues across chunk boundaries.
        for (int i = 0; i < n; ++i)
            s[2 * i] = s[2 * i + 1] = int16_t(12000 * std::sin(2 * std::numbers::pi * 1000 * (start + i) / rate));
        chunks.push_back(bytes);
    }
    return chunks;
}

// Sign changes of the left channel of 16-bit stereo sound.
int ZeroCrossings(const QByteArray& sound)
{
    const auto* s = reinterpret_cast<const int16_t*>(sound.constData());
    int crossings = 0;
    // Compares only the left channel (every other int16) with the sample before it; a trailing
    // partial frame is dropped by the division.
    for (qsizetype i = 1; i < sound.size() / 4; ++i)
        crossings += (s[2 * (i - 1)] < 0) != (s[2 * i] < 0);
    return crossings;
}

// source -> audio converter -> collector, in a graph.
struct ConverterGraph {
    // When accept is given, the collector can refuse media types; one test uses this to make a
    // reconnection fail.
    ConverterGraph(const MediaType& input, std::vector<QByteArray> chunks,
                   std::function<bool(const MediaType&)> accept = {})
    {
        const auto format = PcmFormatOf(input);
        // Chunk duration comes from the first chunk, and multiplying by UnitsPerSecond before
        // dividing by the rate keeps integer precision: 5120 bytes / 4 = 1280 frames, * 10^7 /
        // 32000 = 400000. With no chunks or a non-PCM input it falls back to 400000.
        const int64_t chunkTime = chunks.empty() || !format
                                      ? 400000
                                      : chunks[0].size() / format->bytesPerFrame() * UnitsPerSecond / format->rate;
        // The source also gets the frame size, which is 0 for non-PCM input.
        source = std::make_shared<test::BufferSource>(input, std::move(chunks), chunkTime,
                                                      format ? format->bytesPerFrame() : 0);
        sink = std::make_shared<CollectingRenderer>(std::move(accept));
        // Filters are added but not connected, so each test decides when to connect each side and
        // can set a format in between.
        EXPECT_EQ(graph.AddFilter(source, QStringLiteral("source")), S_OK);
        EXPECT_EQ(graph.AddFilter(converter, QStringLiteral("acm1")), S_OK);
        EXPECT_EQ(graph.AddFilter(sink, QStringLiteral("sink")), S_OK);
    }
    HResult ConnectInput() { return graph.ConnectDirect(source->Output(), converter->Input()); }
    HResult ConnectOutput() { return graph.ConnectDirect(converter->Output(), sink->Input()); }
    // Reads the type the collector's pin is connected with, so it reflects the most recent
    // successful connection or reconnection.
    std::optional<PcmFormat> OutputFormat() const { return PcmFormatOf(sink->Input()->CurrentMediaType()); }

    FilterGraph graph;
    std::shared_ptr<test::BufferSource> source;
    std::shared_ptr<AudioConverter> converter = std::make_shared<AudioConverter>();
    std::shared_ptr<CollectingRenderer> sink;
};

// Builds a PCM media type; the defaults are 16-bit integer stereo.
MediaType Pcm(uint32_t rate, int bits = 16, int channels = 2, bool isFloat = false)
{
    PcmFormat format;
    format.rate = rate;
    format.bits = bits;
    format.channels = channels;
    format.isFloat = isFloat;
    return MakePcmType(format);
}

TEST(AudioConverter, Resamples32To48kHzToTheRightLengthAndPitch)
{
    ConverterGraph g(Pcm(32000), Tone(32000, 1.0));
    ASSERT_EQ(g.ConnectInput(), S_OK);
    // SetFormat sits between the two connections so that the output connects at 48 kHz.
    ASSERT_EQ(g.converter->SetFormat(Pcm(48000)), S_OK);
    ASSERT_EQ(g.ConnectOutput(), S_OK);
    ASSERT_EQ(g.OutputFormat()->rate, 48000u);
    test::RunToEnd(g.graph);

    const QByteArray sound = g.sink->AllBytes();
    // One second at 48 kHz is 48000 four-byte frames, allowing two frames of slack. About 2000
    // crossings confirms the 1 kHz pitch survived the rate change.
    EXPECT_NEAR(sound.size() / 4, 48000, 2);
    EXPECT_NEAR(ZeroCrossings(sound), 2000, 4);
    const auto chunks = g.sink->Samples();
    ASSERT_FALSE(chunks.empty());
    // The first chunk starts at zero and is flagged as a discontinuity. Each later chunk must
    // follow its predecessor with no gap or overlap, in both stream time and media time.
    EXPECT_EQ(chunks.front().timing.start, 0);
    EXPECT_TRUE(chunks.front().timing.discontinuity);
    for (std::size_t i = 1; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].timing.start, chunks[i - 1].timing.stop);
        EXPECT_EQ(chunks[i].timing.mediaStart, chunks[i - 1].timing.mediaStop);
    }
    // The last stop must land within two output frames of one second: 10^7 / 48000 * 2 ≈ 417
    // units.
    EXPECT_NEAR(double(chunks.back().timing.stop), double(UnitsPerSecond), UnitsPerSecond / 48000.0 * 2);
}

TEST(AudioConverter, ConvertsSampleSizesAndCopiesItsOwnLayout)
{
    // One frame of stereo in each layout, with the 16-bit result expected.
    struct Case {
        const char* what;
        MediaType type;
        QByteArray frame;
        int16_t left, right;
    };
    // Float samples 0.5 and -0.25, scaled by 32768, give 16384 and -8192.
    const float half[2] = {0.5f, -0.25f};
    // For 24-bit input only the top two little-endian bytes are kept, so 56 34 12 gives 0x1234.
    // 8-bit unsigned is centred on 0x80 and shifted up eight bits: (0xC0 - 0x80) << 8 = 0x4000.
    // 16-bit input is copied unchanged.
    const Case cases[] = {
        {"8-bit unsigned", Pcm(44100, 8), QByteArray("\xC0\x40", 2), int16_t(0x4000), int16_t(-0x4000)},
        {"24-bit", Pcm(44100, 24), QByteArray("\x56\x34\x12\xAA\xFF\xEE", 6), int16_t(0x1234), int16_t(0xEEFF)},
        {"float", Pcm(44100, 32, 2, true), QByteArray(reinterpret_cast<const char*>(half), 8), int16_t(16384),
         int16_t(-8192)},
        {"16-bit, copied", Pcm(44100), QByteArray("\x01\x02\x03\x04", 4), int16_t(0x0201), int16_t(0x0403)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray chunk;
        // 441 frames per chunk is 10 ms at 44.1 kHz; the two chunks make 882 frames.
        for (int i = 0; i < 441; ++i)
            chunk += c.frame;
        ConverterGraph g(c.type, {chunk, chunk});
        ASSERT_EQ(g.ConnectInput(), S_OK);
        ASSERT_EQ(g.converter->SetFormat(Pcm(44100)), S_OK);
        ASSERT_EQ(g.ConnectOutput(), S_OK);
        test::RunToEnd(g.graph);
        const QByteArray sound = g.sink->AllBytes();
        // 882 frames of 16-bit stereo: 2 * 441 * 4 = 3528 bytes.
        ASSERT_EQ(sound.size(), 2 * 441 * 4);
        const auto* s = reinterpret_cast<const int16_t*>(sound.constData());
        EXPECT_EQ(s[0], c.left);
        EXPECT_EQ(s[1], c.right);
        // The left sample of frame 881, the last frame, also checks the second chunk.
        EXPECT_EQ(s[2 * 881], c.left);
    }
}

TEST(AudioConverter, OffersTheInputLayoutUntilAFormatIsSet)
{
    // 24-bit input with no chunks, since only format negotiation is exercised here.
    ConverterGraph g(Pcm(32000, 24), {});
    ASSERT_EQ(g.ConnectInput(), S_OK);
    MediaType type;
    // Before any SetFormat, GetFormat proposes the input rate with 16 bits.
    ASSERT_EQ(g.converter->GetFormat(&type), S_OK);
    EXPECT_EQ(PcmFormatOf(type)->bits, 16);  // no 24-bit output
    EXPECT_EQ(PcmFormatOf(type)->rate, 32000u);

    // Rejected: 24-bit output, nine channels, a video type, and a non-PCM format tag.
    EXPECT_EQ(g.converter->SetFormat(Pcm(48000, 24)), E_INVALIDARG);
    EXPECT_EQ(g.converter->SetFormat(Pcm(48000, 16, 9)), E_INVALIDARG);
    EXPECT_EQ(g.converter->SetFormat(MakeDvVideoType(DvPal)), E_INVALIDARG);
    WaveFormatEx mp3 = MakePcmFormat(48000, 2, 16);
    mp3.formatTag = 0x55;
    EXPECT_EQ(g.converter->SetFormat(MakeAudioType(mp3)), E_INVALIDARG);
    // 8-bit mono at 48 kHz is accepted, and GetFormat returns it unchanged.
    ASSERT_EQ(g.converter->SetFormat(Pcm(48000, 8, 1)), S_OK);
    ASSERT_EQ(g.converter->GetFormat(&type), S_OK);
    EXPECT_EQ(type, Pcm(48000, 8, 1));
    // The empty type goes back to the converter's own choice.
    ASSERT_EQ(g.converter->SetFormat(MediaType()), S_OK);
    ASSERT_EQ(g.converter->GetFormat(&type), S_OK);
    EXPECT_EQ(PcmFormatOf(type)->rate, 32000u);
}

TEST(SetAcmRate, ReconnectsAConnectedConverterAtTheNewRate)
{
    ConverterGraph g(Pcm(32000), Tone(32000, 0.5));
    ASSERT_EQ(g.ConnectInput(), S_OK);
    ASSERT_EQ(g.ConnectOutput(), S_OK);
    ASSERT_EQ(g.OutputFormat()->rate, 32000u);  // passes the input through until told
    // SetAcmRate reconnects the live output at 48 kHz, and the format block is rewritten to match:
    // 192000 bytes per second and four bytes per frame.
    EXPECT_TRUE(SetAcmRate(g.converter.get(), 48000));
    EXPECT_EQ(g.OutputFormat()->rate, 48000u);
    const auto wfx = DecodeWaveFormatEx(g.sink->Input()->CurrentMediaType().format);
    EXPECT_EQ(wfx->avgBytesPerSec, 48000u * 4);
    EXPECT_EQ(wfx->blockAlign, 4);
    test::RunToEnd(g.graph);
    // Half a second at 48 kHz is 24000 frames, within two.
    EXPECT_NEAR(g.sink->AllBytes().size() / 4, 24000, 2);
}

TEST(SetAcmRate, KeepsTheOldConnectionWhenTheNextFilterRefusesTheRate)
{
    // The collector refuses any type at 44100 Hz.
    ConverterGraph g(Pcm(32000), {}, [](const MediaType& t) { return PcmFormatOf(t)->rate != 44100; });
    ASSERT_EQ(g.ConnectInput(), S_OK);
    ASSERT_EQ(g.ConnectOutput(), S_OK);
    // A refused rate returns false and the 32 kHz connection is still in place afterwards; a later
    // acceptable rate still succeeds.
    EXPECT_FALSE(SetAcmRate(g.converter.get(), 44100));
    ASSERT_TRUE(g.converter->Output()->IsConnected());
    EXPECT_EQ(g.OutputFormat()->rate, 32000u);
    EXPECT_TRUE(SetAcmRate(g.converter.get(), 48000));
    EXPECT_EQ(g.OutputFormat()->rate, 48000u);
}

TEST(SetAudioRate, NeedsAGraphAndAStreamConfiguration)
{
    // A converter outside any graph fails, and so does a null filter.
    AudioConverter alone;
    EXPECT_FALSE(SetAudioRate(&alone, 48000));
    EXPECT_FALSE(SetAudioRate(nullptr, 48000));

    FilterGraph graph;
    auto decoder = std::make_shared<DvVideoDecoder>();
    auto converter = std::make_shared<AudioConverter>();
    graph.AddFilter(decoder, {});
    graph.AddFilter(converter, {});
    // The DV decoder fails even inside a graph, because it has no stream configuration.
    EXPECT_FALSE(SetAudioRate(decoder.get(), 48000));
    // An unconnected converter keeps its own choice: nothing to do, no failure.
    EXPECT_TRUE(SetAudioRate(converter.get(), 48000));
    // The stream configuration is found through the converter's output pin, not its input pin.
    EXPECT_EQ(GetStreamConfig(converter->Output()), converter.get());
    EXPECT_EQ(GetStreamConfig(converter->Input()), nullptr);
}

TEST(SetAudioRate, RefusedWhileTheGraphRuns)
{
    ConverterGraph g(Pcm(32000), Tone(32000, 0.2));
    ASSERT_EQ(g.ConnectInput(), S_OK);
    ASSERT_EQ(g.ConnectOutput(), S_OK);
    // While paused, SetFormat returns VFW_E_NOT_STOPPED and SetAcmRate fails; after Stop the
    // output is still at 32 kHz.
    ASSERT_EQ(g.graph.Pause(), S_OK);
    EXPECT_EQ(g.converter->SetFormat(Pcm(48000)), VFW_E_NOT_STOPPED);
    EXPECT_FALSE(SetAcmRate(g.converter.get(), 48000));
    EXPECT_EQ(g.graph.Stop(), S_OK);
    EXPECT_EQ(g.OutputFormat()->rate, 32000u);
}

}  // namespace
}  // namespace ts
