#include "dvaudiograph.h"
#include "fakefilters.h"

#include "media/dvaudio.h"
#include "platform/formatblocks.h"

#include "support/avibuilder.h"
#include "support/dvsamples.h"
#include "support/ffmpegdv.h"
#include "support/printers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace ts {
namespace {

using test::AllModes;
using test::DvAudioChannels;
using test::DvAudioSpec;
using test::DvFrame;
using test::DvStreamBuilder;
using test::Mode;
using test::ModeName;
using test::ToneFrames;

// The splitter's sound against FFmpeg's, pair by pair and frame by frame.
void ExpectSameAsFfmpeg(const QString& rawDvPath, int pairs)
{
    test::SplitGraph g(rawDvPath);
    ASSERT_EQ(g.connected, S_OK);
    ASSERT_EQ(g.splitter->AudioPairs(), pairs);
    ASSERT_TRUE(g.Run());
    const test::FfmpegDvAudio ffmpeg = test::ffmpegDvAudio(rawDvPath);
    ASSERT_GE(int(ffmpeg.samples.size()), pairs);
    EXPECT_EQ(g.splitter->SampleRate(), ffmpeg.sampleRate);
    for (int p = 0; p < pairs; ++p) {
        SCOPED_TRACE("pair " + std::to_string(p + 1));
        const auto samples = g.audio[std::size_t(p)]->Samples();
        ASSERT_EQ(samples.size(), ffmpeg.packetSamples[std::size_t(p)].size());
        for (std::size_t i = 0; i < samples.size(); ++i)
            EXPECT_EQ(int(samples[i].bytes.size()) / 4, ffmpeg.packetSamples[std::size_t(p)][i]) << "frame " << i;
        EXPECT_TRUE(g.audio[std::size_t(p)]->Pcm() == ffmpeg.samples[std::size_t(p)]);
    }
}

TEST(DvSplitter, SoundEqualsFfmpegInEveryMode)
{
    for (const Mode& m : AllModes()) {
        SCOPED_TRACE(ModeName(m));
        const test::TempFile file = test::makeRawDv(ToneFrames(m, 12));
        ExpectSameAsFfmpeg(file.path(), m.pairs);
    }
}

TEST(DvSplitter, SoundOfCamcorderSamplesEqualsFfmpeg)
{
    TS_REQUIRE_SAMPLE(test::SampleSonyFrames);
    for (const char* name : {test::SampleSonyFrames, test::SampleSonyPerfect}) {
        SCOPED_TRACE(name);
        // 12-bit sound whose second pair is marked "no audio": one output; FFmpeg's second
        // stream, which it always makes for 12-bit sound, is silent.
        ExpectSameAsFfmpeg(test::samplePath(name), 1);
        const auto ffmpeg = test::ffmpegDvAudio(test::samplePath(name));
        ASSERT_EQ(ffmpeg.samples.size(), 2u);
        EXPECT_TRUE(std::all_of(ffmpeg.samples[1].begin(), ffmpeg.samples[1].end(), [](int16_t s) { return s == 0; }));
    }
    // Blank tape: no audio packs, no audio output.
    test::SplitGraph blank(test::samplePath(test::SampleSonyBlank));
    ASSERT_EQ(blank.connected, S_OK);
    EXPECT_EQ(blank.splitter->AudioPairs(), 0);
    EXPECT_EQ(blank.splitter->PinCount(), 2);
}

TEST(DvSplitter, PinsAndTypesFollowTheStream)
{
    for (const Mode& m : AllModes()) {
        SCOPED_TRACE(ModeName(m));
        const test::TempFile file = test::makeDvAvi(test::DvAviType::Type1, ToneFrames(m, 3));
        test::SplitGraph g(file.path());
        ASSERT_EQ(g.connected, S_OK);
        // Input 0, video 1, audio 2 (and 3).
        ASSERT_EQ(g.splitter->PinCount(), 2 + m.pairs);
        EXPECT_EQ(g.splitter->GetInputPin(0), g.splitter->Input());
        EXPECT_EQ(g.splitter->GetOutputPin(1), g.splitter->VideoOutput());
        EXPECT_EQ(g.splitter->GetOutputPin(2), g.splitter->AudioOutput(0));
        EXPECT_EQ(g.splitter->GetOutputPin(3), g.splitter->AudioOutput(1));

        const MediaType& video = g.splitter->VideoOutput()->CurrentMediaType();
        EXPECT_EQ(video.majorType, MajorType::Video);
        EXPECT_EQ(video.subtype, Subtype::Dvsd);
        EXPECT_EQ(AvgTimePerFrame(video), m.system->avgTimePerFrame);
        EXPECT_EQ(DecodeVideoInfoHeader(video.format)->bmi.height, m.system->height);
        for (int p = 0; p < m.pairs; ++p) {
            const auto wfx = DecodeWaveFormatEx(g.splitter->AudioOutput(p)->CurrentMediaType().format);
            ASSERT_TRUE(wfx);
            EXPECT_EQ(int(wfx->samplesPerSec), m.audio.sampleRate);
            EXPECT_EQ(wfx->channels, 2);
            EXPECT_EQ(wfx->bitsPerSample, 16);
        }
        // Through the AVI splitter as well: the same sound as FFmpeg reads from the frames.
        ASSERT_TRUE(g.Run());
        const auto ffmpeg = test::ffmpegDvAudio(ToneFrames(m, 3));
        for (int p = 0; p < m.pairs; ++p)
            EXPECT_TRUE(g.audio[std::size_t(p)]->Pcm() == ffmpeg.samples[std::size_t(p)]) << "pair " << p;

        // Disconnecting the input takes the outputs away.
        EXPECT_EQ(g.graph.Disconnect(g.splitter->Input()), S_OK);
        EXPECT_EQ(g.splitter->PinCount(), 1);
        EXPECT_EQ(g.splitter->VideoOutput(), nullptr);
    }
}

// Frames without sound give silence of the standard length, and every audio sample has the
// times of its frame.
TEST(DvSplitter, FramesWithoutUsableSoundGiveSilenceInStep)
{
    DvStreamBuilder stream(DvNtsc);
    DvAudioSpec tone{48000, 16};
    tone.tone = true;
    stream.format().audio = tone;
    stream.recording({2001, 2, 3, 4, 5, 6}, 3);
    stream.format().audio.reset();
    stream.recording(4);
    stream.blank(1);
    stream.format().audio = tone;
    stream.recording(2);
    const std::vector<DvFrame> frames = stream.build();
    // A sample no DV frame could be: cut the last frame short (an AVI file can hold it).
    std::vector<DvFrame> withOdd = frames;
    withOdd.push_back(DvFrame(frames.back().begin(), frames.back().begin() + 5000));
    const test::TempFile file = test::makeDvAvi(test::DvAviType::Type1, withOdd);

    test::SplitGraph g(file.path());
    ASSERT_EQ(g.connected, S_OK);
    ASSERT_EQ(g.splitter->AudioPairs(), 1);
    ASSERT_TRUE(g.Run());
    const auto video = g.video->Samples();
    const auto audio = g.audio[0]->Samples();
    ASSERT_EQ(video.size(), withOdd.size());
    ASSERT_EQ(audio.size(), withOdd.size());
    int64_t position = 0;
    for (std::size_t i = 0; i < withOdd.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_TRUE(video[i].bytes == withOdd[i]);
        const int expected = DvAudioStandardSamples(DvNtsc, 48000, int64_t(i));
        ASSERT_EQ(int(audio[i].bytes.size()), expected * 4);
        const bool silent = std::all_of(audio[i].bytes.begin(), audio[i].bytes.end(), [](uint8_t b) { return b == 0; });
        EXPECT_EQ(silent, i >= 3 && i != 8 && i != 9);
        ASSERT_TRUE(audio[i].hasTime);
        EXPECT_EQ(audio[i].start, video[i].start);
        EXPECT_EQ(audio[i].stop, video[i].stop);
        EXPECT_EQ(audio[i].mediaStart, position);
        position += expected;
        EXPECT_EQ(audio[i].mediaStop, position);
    }
    // The tone goes on where the sound comes back: its samples are those of the frame.
    const auto ffmpeg = test::ffmpegDvAudio(std::vector<DvFrame>{frames[8]});
    const std::vector<uint8_t>& frame8 = audio[8].bytes;
    std::vector<int16_t> pcm8(frame8.size() / 2);
    std::memcpy(pcm8.data(), frame8.data(), frame8.size());
    EXPECT_TRUE(pcm8 == ffmpeg.samples[0]);
}

TEST(DvSplitter, ConcealsSamplesMarkedAsErrors)
{
    for (const int bits : {16, 12}) {
        SCOPED_TRACE(std::to_string(bits) + "-bit");
        const Mode m{&DvPal, {bits == 16 ? 48000 : 32000, bits, DvAudioChannels::FourChannels}, bits == 16 ? 1 : 2};
        std::vector<DvFrame> frames = ToneFrames(m, 3);
        const int count = test::dvAudioSamplesInFrame(DvPal, m.audio.sampleRate, 1);
        DvFrame& damaged = frames[1];
        const auto markError = [&](int channel, int n) {
            if (bits == 16) {
                uint8_t* at = damaged.data() + DvAudioSampleOffset(DvPal, 16, channel, n);
                at[0] = 0x80;
                at[1] = 0x00;
            } else {
                // Left of pair 1 (channel 0) or right of pair 1 (channel 1): 0x800.
                uint8_t* g = damaged.data() + DvAudioSampleOffset(DvPal, 12, 0, n);
                g[channel] = 0x80;
                g[2] = uint8_t(channel == 0 ? (g[2] & 0x0F) : (g[2] & 0xF0));
            }
        };
        for (int n = 100; n < 103; ++n)
            markError(0, n);
        markError(1, count - 1);
        const test::TempFile file = test::makeRawDv(frames);
        test::SplitGraph g(file.path());
        ASSERT_EQ(g.connected, S_OK);
        ASSERT_TRUE(g.Run());
        const auto samples = g.audio[0]->Samples();
        ASSERT_EQ(samples.size(), 3u);
        const auto value = [&](int n, int channel) {
            const uint8_t* at = samples[1].bytes.data() + 4 * n + 2 * channel;
            return int16_t(uint16_t(at[0] | at[1] << 8));
        };
        const int first = int(test::dvAudioSamplesInFrame(DvPal, m.audio.sampleRate, 0));
        const auto tone = [&](int n, int channel) {
            const int16_t t = test::dvToneSample(channel, first + n, m.audio.sampleRate);
            return bits == 12 ? DvAudioExpand12(DvAudioCompress12(t)) : t;
        };
        // A run of three on the left: the straight line from sample 99 to sample 103.
        for (int n = 100; n < 103; ++n)
            EXPECT_EQ(value(n, 0), tone(99, 0) + (tone(103, 0) - tone(99, 0)) * (n - 99) / 4) << n;
        EXPECT_EQ(value(99, 0), tone(99, 0));
        EXPECT_EQ(value(103, 0), tone(103, 0));
        // The last right sample has no good one after it in the frame: the one before is held.
        EXPECT_EQ(value(count - 1, 1), tone(count - 2, 1));
    }
}

// A 'vids' stream (type 2 file) carries DV frames too; without a DVINFO its audio pairs come
// from the first frame, which the AVI splitter reads ahead.
TEST(DvSplitter, VideoStreamsOfType2FilesAreSplitToo)
{
    const Mode m{&DvNtsc, {32000, 12, DvAudioChannels::FourChannels}, 2};
    const std::vector<DvFrame> frames = ToneFrames(m, 5);
    test::AviBuildOptions options;
    options.audio = false;
    const test::TempFile file = test::makeDvAvi(test::DvAviType::Type2, frames, options);
    test::SplitGraph g(file.path());
    ASSERT_EQ(g.connected, S_OK);
    ASSERT_EQ(g.splitter->AudioPairs(), 2);
    ASSERT_TRUE(g.Run());
    EXPECT_EQ(g.video->Frames(), frames);
    const auto ffmpeg = test::ffmpegDvAudio(frames);
    for (int p = 0; p < 2; ++p)
        EXPECT_TRUE(g.audio[std::size_t(p)]->Pcm() == ffmpeg.samples[std::size_t(p)]) << "pair " << p;
}

// A type 1 file whose DVINFO says 32 kHz 12-bit (as dvgrab writes it whatever it captured)
// over 48 kHz 16-bit frames: the sound is the frames', at their rate, not silence.
TEST(DvSplitter, SoundFormatComesFromTheFirstFrameNotTheDvInfo)
{
    const Mode m{&DvPal, {48000, 16}, 1};
    const std::vector<DvFrame> frames = ToneFrames(m, 4);
    const test::TempFile file = test::makeDvAvi(test::DvAviType::Type1, frames);
    ASSERT_TRUE(test::writeDvgrabSoundDvInfo(file.path()));
    test::SplitGraph g(file.path());
    ASSERT_EQ(g.connected, S_OK);
    ASSERT_EQ(g.splitter->AudioPairs(), 1);
    EXPECT_EQ(g.splitter->SampleRate(), 48000);
    ASSERT_TRUE(g.Run());
    EXPECT_TRUE(g.audio[0]->Pcm() == test::ffmpegDvAudio(frames).samples[0]);
}

// Sound that changes rate within the stream comes out at the first frame's rate: each run of
// frames at another rate is FFmpeg's decode of those frames resampled by libswresample, the
// runs at the first rate are decoded as they are, and nothing is lost at the joins.
TEST(DvSplitter, SoundAtAnotherRateIsConvertedToTheFirstFramesRate)
{
    struct Run {
        const DvSystem* system;
        DvAudioSpec audio;
        int frames;
    };
    const std::vector<std::vector<Run>> streams = {
        {{&DvPal, {48000, 16}, 4}, {&DvPal, {32000, 16}, 5}, {&DvPal, {48000, 16}, 3}},
        {{&DvNtsc, {32000, 12, DvAudioChannels::FourChannels}, 3}, {&DvNtsc, {48000, 16}, 4},
         {&DvNtsc, {44100, 16}, 3}},
    };
    for (const auto& runs : streams) {
        const int rate = runs.front().audio.sampleRate;
        SCOPED_TRACE("first rate " + std::to_string(rate));
        DvStreamBuilder stream(*runs.front().system);
        std::vector<int16_t> expected;
        std::size_t builtFrames = 0;
        for (const Run& run : runs) {
            DvAudioSpec audio = run.audio;
            audio.tone = true;
            stream.format().audio = audio;
            stream.recording({2009, 8, 7, 6, 5, 4}, run.frames);
            const std::vector<DvFrame> all = stream.build();
            const std::vector<DvFrame> frames(all.begin() + std::ptrdiff_t(builtFrames), all.end());
            builtFrames = all.size();
            std::vector<int16_t> pcm = test::ffmpegDvAudio(frames).samples[0];
            if (run.audio.sampleRate != rate)
                pcm = test::ffmpegResample(pcm, run.audio.sampleRate, rate);
            ASSERT_FALSE(pcm.empty());
            expected.insert(expected.end(), pcm.begin(), pcm.end());
        }
        const test::TempFile file = test::makeRawDv(stream.build());
        test::SplitGraph g(file.path());
        ASSERT_EQ(g.connected, S_OK);
        EXPECT_EQ(g.splitter->SampleRate(), rate);
        ASSERT_TRUE(g.Run());
        const std::vector<int16_t> got = g.audio[0]->Pcm();
        ASSERT_EQ(got.size(), expected.size());
        int worst = 0;
        for (std::size_t i = 0; i < got.size(); ++i)
            worst = std::max(worst, std::abs(int(got[i]) - int(expected[i])));
        EXPECT_LE(worst, 1);
        // Every video frame has its audio sample, timed as the frame; what the converter
        // holds at the end of a stream that ends at another rate comes in one more.
        const auto audio = g.audio[0]->Samples();
        const auto video = g.video->Samples();
        ASSERT_GE(audio.size(), video.size());
        ASSERT_LE(audio.size(), video.size() + 1);
        for (std::size_t i = 0; i < video.size(); ++i)
            EXPECT_EQ(audio[i].start, video[i].start) << "frame " << i;
    }
}

// Blanks every frame it is given, in place.
class BlankingInPlace : public TransInPlaceFilter {
public:
    BlankingInPlace() : TransInPlaceFilter(QStringLiteral("Blanker")) {}

protected:
    HResult CheckInputType(const MediaType& type) override
    {
        return type.majorType == MajorType::Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HResult Transform(MediaSample& sample) override
    {
        std::memset(sample.GetPointer(), 0, std::size_t(sample.GetActualDataLength()));
        return S_OK;
    }
};

// The frames go on as they came, without a copy: a filter downstream that changes them in
// place must not change the sound, which is read from them first.
TEST(DvSplitter, SoundIsReadBeforeTheFramesGoOn)
{
    const Mode m{&DvPal, {48000, 16, DvAudioChannels::Stereo}, 1};
    const std::vector<DvFrame> frames = ToneFrames(m, 6);
    const test::TempFile file = test::makeRawDv(frames);
    test::SplitGraph g(file.path(), std::nullopt, false);
    ASSERT_EQ(g.connected, S_OK);
    auto blanker = std::make_shared<BlankingInPlace>();
    ASSERT_EQ(g.graph.AddFilter(blanker, QStringLiteral("blanker")), S_OK);
    ASSERT_EQ(g.graph.ConnectDirect(g.splitter->VideoOutput(), blanker->Input()), S_OK);
    auto video = g.Keeper(QStringLiteral("video"));
    auto audio = g.Keeper(QStringLiteral("audio"));
    ASSERT_EQ(g.graph.ConnectDirect(blanker->Output(), video->Input()), S_OK);
    ASSERT_EQ(g.graph.ConnectDirect(g.splitter->AudioOutput(0), audio->Input()), S_OK);
    ASSERT_TRUE(g.Run());
    const auto out = video->Frames();
    ASSERT_EQ(out.size(), frames.size());
    for (const DvFrame& frame : out)
        EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(audio->Pcm() == test::ffmpegDvAudio(frames).samples[0]);
}

TEST(DvSplitter, RefusesWhatIsNotDv)
{
    VideoInfoHeader other;
    other.bmi.width = 640;
    other.bmi.height = 360;
    other.bmi.compression = Subtype::Dvsd;
    MediaType noDvInfo = MakeDvInterleavedType(DvInfo(), 144000);
    noDvInfo.format.clear();
    const struct Case {
        const char* name;
        MediaType type;
    } cases[] = {
        {"PCM", MakeAudioType(MakePcmFormat(48000, 2, 16))},
        {"iavs without DVINFO", noDvInfo},
        {"iavs of an unknown system", MakeDvInterleavedType(DvInfo(), 0)},
        {"vids of another picture size", MakeVideoType(Subtype::Dvsd, other)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilterGraph graph;
        auto source = std::make_shared<test::FakeSource>(1, c.type);
        auto splitter = std::make_shared<DvSplitter>();
        ASSERT_EQ(graph.AddFilter(source, {}), S_OK);
        ASSERT_EQ(graph.AddFilter(splitter, {}), S_OK);
        EXPECT_EQ(graph.ConnectDirect(source->Output(), splitter->Input()), VFW_E_TYPE_NOT_ACCEPTED);
        EXPECT_EQ(splitter->PinCount(), 1);
    }
    // The system of an 'iavs' type without a frame size comes from its packs' 50/60 bit.
    DvInfo pal;
    pal.vauxSrc = 0xFF20FFFF;  // PC3 0x20: 625/50
    FilterGraph graph;
    auto source = std::make_shared<test::FakeSource>(1, MakeDvInterleavedType(pal, 0));
    auto splitter = std::make_shared<DvSplitter>();
    ASSERT_EQ(graph.AddFilter(source, {}), S_OK);
    ASSERT_EQ(graph.AddFilter(splitter, {}), S_OK);
    ASSERT_EQ(graph.ConnectDirect(source->Output(), splitter->Input()), S_OK);
    EXPECT_EQ(splitter->System(), &DvPal);
    EXPECT_EQ(splitter->AudioPairs(), 0);
}

}  // namespace
}  // namespace ts
