/*
 * Checks the DV muxer's round trips. Split DV frames are muxed again, and type 2 AVI files are
 * turned back into DV frames, each through a graph of real filters, and the output is compared
 * with the source frames. WriteType2 builds type 2 files with a chosen chunk layout, and
 * Type2ToType1 reads them back through the AVI splitter into the muxer. Frames that may carry
 * 12-bit sound are compared outside their audio blocks and by their decoded sound. HoldingRenderer
 * checks that the muxer never writes into a sample that another branch of a tee still holds.
 */
#include "dvaudiograph.h"
#include "fakefilters.h"

#include "media/aviwriter.h"
#include "media/bytestream.h"
#include "media/dvaudio.h"
#include "platform/dvmuxer.h"
#include "platform/formatblocks.h"
#include "platform/infinitepintee.h"

#include "support/avibuilder.h"
#include "support/dvsamples.h"
#include "support/ffmpegdv.h"
#include "support/printers.h"

#include <gtest/gtest.h>

#include <mutex>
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

// True when the byte at this offset of a frame lies in an audio DIF block.
bool IsAudioBlock(std::size_t offset)
{
    // The offset's block index inside its DIF sequence. Blocks 6, 22, 38 and so on, one every 16
    // from 6, count as audio: block 22 gives (22 - 6) % 16 == 0, while block 5 and block 7 do not.
    const std::size_t block = offset % DifSequenceSize / DifBlockSize;
    return block >= 6 && (block - 6) % 16 == 0;
}

// Frames equal but for their audio blocks.
::testing::AssertionResult SameOutsideAudio(const DvFrame& a, const DvFrame& b)
{
    // Differing sizes fail before any byte is read, so the loop never indexes past the shorter
    // frame.
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && !IsAudioBlock(i))
            return ::testing::AssertionFailure() << "byte " << i << " differs outside the audio blocks";
    return ::testing::AssertionSuccess();
}

// Every pair's decoded sound, frame by frame.
std::vector<std::vector<int16_t>> DecodeAll(const DvFrame& frame)
{
    // A frame whose size matches no DV system gets no format, so the result is an empty list.
    const DvSystem* system = DvSystemForFrameSize(frame.size());
    const auto format = system ? ReadDvAudioFormat(frame, *system) : std::nullopt;
    std::vector<std::vector<int16_t>> pairs;
    // One entry per pair the frame's AAUX packs announce; a frame whose format cannot be read
    // gives none, so two such frames compare equal.
    for (int p = 0; format && p < format->pairs(); ++p) {
        // The buffer holds format->samples stereo samples, interleaved, so it is twice the sample
        // count.
        pairs.emplace_back(std::size_t(format->samples) * 2);
        DecodeDvAudioPair(frame, *system, *format, p, pairs.back());
    }
    return pairs;
}

// source frames -> DV splitter -> DV muxer (every audio output to the free input) -> keeper.
struct RoundTrip : test::SplitGraph {
    // The free input is always the pin before the output (PinCount() - 2). Each audio connection
    // adds a pin, so calling it again in the loop picks the next free input.
    explicit RoundTrip(const QString& path) : test::SplitGraph(path, std::nullopt, false)
    {
        EXPECT_EQ(graph.AddFilter(muxer, QStringLiteral("dvmuxer")), S_OK);
        EXPECT_EQ(graph.ConnectDirect(splitter->VideoOutput(), muxer->VideoInput()), S_OK);
        for (int p = 0; p < splitter->AudioPairs(); ++p) {
            EXPECT_EQ(graph.ConnectDirect(splitter->AudioOutput(p), muxer->GetPin(muxer->PinCount() - 2)), S_OK);
        }
        output = Keeper(QStringLiteral("output"));
        EXPECT_EQ(graph.ConnectDirect(muxer->Output(), output->Input()), S_OK);
    }

    // Added to the graph in the constructor, before any of its pins is connected.
    std::shared_ptr<DvMuxer> muxer = std::make_shared<DvMuxer>();
    std::shared_ptr<test::KeepingRenderer> output;
};

TEST(DvMuxer, SplitAndMuxAgainGivesTheSameFrames)
{
    for (const Mode& m : AllModes()) {
        SCOPED_TRACE(ModeName(m));
        // Twelve frames of each mode are written to a type 1 file, and the graph reads that file.
        const std::vector<DvFrame> frames = ToneFrames(m, 12);
        const test::TempFile file = test::makeDvAvi(test::DvAviType::Type1, frames);
        RoundTrip g(file.path());
        ASSERT_TRUE(g.Run());
        const auto out = g.output->Samples();
        ASSERT_EQ(out.size(), frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            // 16-bit sound comes back byte for byte. Otherwise only the bytes outside the audio
            // blocks and the decoded sound must match, because the audio blocks may be written
            // differently.
            if (m.audio.bits == 16) {
                ASSERT_TRUE(out[i].bytes == frames[i]);
            } else {
                ASSERT_TRUE(SameOutsideAudio(out[i].bytes, frames[i]));
                ASSERT_EQ(DecodeAll(out[i].bytes), DecodeAll(frames[i]));
            }
            // The frames keep the times and flags the splitter gave them.
            ASSERT_TRUE(out[i].hasTime);
            // The start time comes from the frame number and the system's rate and scale, and the
            // media start is the frame number itself.
            EXPECT_EQ(out[i].start, FrameToTime(int64_t(i), m.system->rate, m.system->scale));
            EXPECT_EQ(out[i].mediaStart, int64_t(i));
        }
        // The output type announces the sound written.
        const auto info = DecodeDvInfo(g.muxer->Output()->CurrentMediaType().format);
        ASSERT_TRUE(info);
        // The pack is rebuilt from the four bytes of aauxSrc, low byte first, after the header
        // byte, so that ParseAauxSource can read it like a pack found in a frame.
        const DvPack src{0x50, uint8_t(info->aauxSrc), uint8_t(info->aauxSrc >> 8), uint8_t(info->aauxSrc >> 16),
                         uint8_t(info->aauxSrc >> 24)};
        const auto format = ParseAauxSource(src, *m.system);
        ASSERT_TRUE(format);
        EXPECT_EQ(format->sampleRate, m.audio.sampleRate);
        // Two pairs can only be carried as 12-bit sound, so the muxer announces 12 bits for them
        // and 16 bits for one pair.
        EXPECT_EQ(format->bits, m.pairs == 2 ? 12 : 16);
    }
}

TEST(DvMuxer, SplitAndMuxAgainKeepsCamcorderFrames)
{
    TS_REQUIRE_SAMPLE(test::SampleSonyFrames);
    // The camcorder frames are read straight from the sample file, and the graph reads the same
    // file.
    const auto frames = test::loadSampleFrames(test::SampleSonyFrames);
    RoundTrip g(test::samplePath(test::SampleSonyFrames));
    ASSERT_TRUE(g.Run());
    // Frames() gives the kept bytes, one entry per frame.
    const auto out = g.output->Frames();
    ASSERT_EQ(out.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(SameOutsideAudio(out[i], frames[i])) << i;
        EXPECT_EQ(DecodeAll(out[i]), DecodeAll(frames[i])) << i;
        // The unrecorded second pair is silence, as the camcorder wrote it: nothing changed.
        EXPECT_TRUE(out[i] == frames[i]) << i;
    }
}

// How the chunks of a type 2 file are laid out.
enum class Chunking {
    PerFrame,        // one audio chunk after each frame, holding that frame's samples
    Fixed1000,       // audio chunks of 1000 samples, each right after the frame it starts in
    SecondBlocks,    // one second of frames, then that second's audio
    AllVideoFirst,   // every frame, then all the audio
};

// A type 2 file of `frames` and one PCM stream per entry of `pcm` (stereo, interleaved).
// With PerFrame, frame i's chunk holds counts[i] samples.
test::TempFile WriteType2(const std::vector<DvFrame>& frames, const std::vector<std::vector<int16_t>>& pcm, int rate,
                          Chunking chunking, const std::vector<int>& counts = {})
{
    // The writer writes through the sink to the temporary file, which is returned once both are
    // closed.
    test::TempFile file;
    FileByteSink sink;
    EXPECT_TRUE(sink.open(file.path()));
    AviWriter writer(sink);
    // The first frame's size picks the DV system for the whole file.
    const DvSystem& system = *DvSystemForFrameSize(frames.front().size());
    // Video is added first, so it is stream 0 and the audio streams follow as 1, 2 and so on.
    // Type2ToType1 relies on that order.
    const int video = writer.addStream(AviWriter::DvVideoStream(system));
    std::vector<int> audio;
    for (std::size_t p = 0; p < pcm.size(); ++p)
        audio.push_back(writer.addStream(AviWriter::PcmStream(uint32_t(rate), 2, 16)));
    // Samples already written for each stream. Every layout appends after them, so no sample is
    // written twice.
    std::vector<std::size_t> written(pcm.size(), 0);  // samples written per stream
    // Writes each stream up to `samples` (never past the end of its PCM) in chunks of at most
    // `chunk` samples. A chunk of n stereo 16-bit samples is n * 4 bytes.
    const auto writeAudioUpTo = [&](std::size_t samples, std::size_t chunk) {
        for (std::size_t p = 0; p < pcm.size(); ++p) {
            const std::size_t total = pcm[p].size() / 2;
            samples = std::min(samples, total);
            while (written[p] < samples) {
                const std::size_t n = std::min(chunk, samples - written[p]);
                EXPECT_TRUE(writer.writeChunk(audio[p], pcm[p].data() + written[p] * 2, n * 4));
                written[p] += n;
            }
        }
    };
    // Running sample count at the end of the current frame.
    std::size_t frameStart = 0;
    const int perSecond = system.ntsc ? 30 : 25;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(writer.writeChunk(video, frames[i].data(), frames[i].size()));
        // Given counts override the standard count for their frames; the frames after them use
        // DvAudioStandardSamples.
        const std::size_t count = i < counts.size() ? std::size_t(counts[i])
                                                    : std::size_t(DvAudioStandardSamples(system, rate, int64_t(i)));
        frameStart += count;
        switch (chunking) {
        case Chunking::PerFrame:
            writeAudioUpTo(frameStart, count);
            break;
        case Chunking::Fixed1000:
            // Writes up to the end of the 1000-sample block that holds this frame's first sample.
            // At 1920 samples a frame, frame 1 starts at 1920 and writes up to 2000; frame 2
            // starts at 3840 and writes 2000 to 4000 as two chunks.
            writeAudioUpTo((frameStart - count) / 1000 * 1000 + 1000, 1000);
            break;
        case Chunking::SecondBlocks:
            // After every 30 NTSC or 25 PAL frames, the second's sound is written up to the
            // current frame end in chunks of one second (rate samples).
            if ((i + 1) % std::size_t(perSecond) == 0)
                writeAudioUpTo(frameStart, std::size_t(rate));
            break;
        case Chunking::AllVideoFirst:
            break;
        }
    }
    // Whatever the layout left unwritten goes at the end in 4000-sample chunks. SIZE_MAX is
    // clamped to the end of the PCM.
    writeAudioUpTo(SIZE_MAX, 4000);
    EXPECT_TRUE(writer.finish()) << writer.errorText().toStdString();
    EXPECT_TRUE(sink.close());
    return file;
}

// type 2 file -> AVI splitter: video -> DV muxer input 0, each audio stream -> its free input.
struct Type2ToType1 : test::SourceGraph {
    explicit Type2ToType1(const QString& path) : test::SourceGraph(path)
    {
        EXPECT_EQ(graph.AddFilter(muxer, QStringLiteral("dvmuxer")), S_OK);
        // Stream 0 is the video, as WriteType2 lays out the file. Every later stream is audio and
        // takes the muxer's next free input.
        EXPECT_EQ(graph.ConnectDirect(avi->StreamPin(0), muxer->VideoInput()), S_OK);
        for (int i = 1; i < avi->StreamCount(); ++i)
            EXPECT_EQ(graph.ConnectDirect(avi->StreamPin(i), muxer->GetPin(muxer->PinCount() - 2)), S_OK);
        output = Keeper(QStringLiteral("output"));
        EXPECT_EQ(graph.ConnectDirect(muxer->Output(), output->Input()), S_OK);
    }

    std::shared_ptr<DvMuxer> muxer = std::make_shared<DvMuxer>();
    std::shared_ptr<test::KeepingRenderer> output;
};

// Stereo interleaved tone for a pair: channel 2 * pair + c at sample positions from .. from +
// samples - 1. With `from`, a slice matches the same part of a longer tone.
std::vector<int16_t> Tone(int pair, int64_t samples, int rate, int64_t from = 0)
{
    std::vector<int16_t> pcm(std::size_t(samples) * 2);
    for (int64_t n = 0; n < samples; ++n)
        for (int c = 0; c < 2; ++c)
            pcm[std::size_t(2 * n + c)] = test::dvToneSample(2 * pair + c, from + n, rate);
    return pcm;
}

// Sum of the standard sample counts of frames 0 .. frames - 1, which is the length of PCM that
// fills every frame exactly.
int64_t StandardTotal(const DvSystem& system, int rate, int frames)
{
    int64_t total = 0;
    for (int i = 0; i < frames; ++i)
        total += DvAudioStandardSamples(system, rate, i);
    return total;
}

// Frames without sound (as a DV encoder makes them), or with sound at another rate, get fresh
// AAUX packs, the standard sample counts and the PCM given.
TEST(DvMuxer, FramesWithoutMatchingSoundGetFreshPacks)
{
    // Each case gives a system, the PCM rate and pair count, and the sound the frames already
    // carry (none, or a spec different from the PCM).
    struct Case {
        const DvSystem* system;
        int rate, pairs;
        std::optional<DvAudioSpec> frameAudio;  // what the frames carry before
    } cases[] = {
        {&DvPal, 48000, 1, std::nullopt},
        {&DvNtsc, 48000, 1, std::nullopt},
        {&DvNtsc, 44100, 1, std::nullopt},
        {&DvNtsc, 32000, 1, std::nullopt},
        {&DvPal, 32000, 2, std::nullopt},
        {&DvNtsc, 32000, 2, DvAudioSpec{32000, 16}},
        {&DvPal, 48000, 1, DvAudioSpec{32000, 12, DvAudioChannels::FourChannels}},
    };
    // Frames per case, which is also the length of the tone through StandardTotal.
    constexpr int count = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.system->ntsc ? "NTSC " : "PAL ") + std::to_string(c.rate) + " Hz, " +
                     std::to_string(c.pairs) + " pairs" + (c.frameAudio ? ", frames with other sound" : ""));
        DvStreamBuilder stream(*c.system);
        stream.format().audio = c.frameAudio;
        stream.recording({2003, 4, 5, 6, 7, 8}, count);
        const std::vector<DvFrame> frames = stream.build();
        // The PCM is exactly as long as the standard counts of all the frames, so no frame is
        // padded or cut.
        const int64_t total = StandardTotal(*c.system, c.rate, count);
        std::vector<std::vector<int16_t>> pcm;
        for (int p = 0; p < c.pairs; ++p)
            pcm.push_back(Tone(p, total, c.rate));
        const test::TempFile file = WriteType2(frames, pcm, c.rate, Chunking::PerFrame);

        Type2ToType1 g(file.path());
        ASSERT_TRUE(g.Run());
        const auto out = g.output->Frames();
        ASSERT_EQ(out.size(), frames.size());
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const DvFrame& f = out[std::size_t(i)];
            ASSERT_TRUE(SameOutsideAudio(f, frames[std::size_t(i)]));
            const auto format = ReadDvAudioFormat(f, *c.system);
            ASSERT_TRUE(format);
            EXPECT_EQ(format->sampleRate, c.rate);
            EXPECT_EQ(format->bits, c.pairs == 2 ? 12 : 16);
            EXPECT_EQ(format->pairs(), c.pairs);
            // The packs are expected to mark 44.1 kHz sound as unlocked and every other rate here
            // as locked.
            EXPECT_EQ(format->locked, c.rate != 44100);
            EXPECT_EQ(format->samples, test::dvAudioSamplesInFrame(*c.system, c.rate, i));
            // The recording date and time of the VAUX, as AAUX packs.
            DvDifBlock block;
            // The AAUX recording date must carry the VAUX recording date. The VAUX pack's bytes
            // after its id are compared with the audio block's bytes from offset 4 on.
            ASSERT_TRUE(FindAudioBlock(f, DvPackAauxRecDate, c.system->sequences, block));
            DvPack vaux;
            ASSERT_TRUE(FindVauxPack(f, *c.system, DvPackRecDate, vaux));
            EXPECT_TRUE(std::equal(vaux.begin() + 1, vaux.end(), block.begin() + 4));
            ASSERT_TRUE(FindAudioBlock(f, DvPackAauxRecTime, c.system->sequences, block));
        }
        // FFmpeg reads the PCM given (12-bit: as the nearest codes give it back).
        const auto ffmpeg = test::ffmpegDvAudio(out);
        ASSERT_EQ(int(ffmpeg.samples.size()), c.pairs);
        for (int p = 0; p < c.pairs; ++p) {
            // With two pairs the sound is 12-bit, so the expected PCM is each sample compressed to
            // 12 bits and expanded again.
            std::vector<int16_t> expected = pcm[std::size_t(p)];
            if (c.pairs == 2)
                for (int16_t& s : expected)
                    s = DvAudioExpand12(DvAudioCompress12(s));
            EXPECT_TRUE(ffmpeg.samples[std::size_t(p)] == expected) << "pair " << p;
        }
    }
}

// A camcorder's 12-bit frames whose second half holds no sound take a second pair: the packs
// announce it, the frames keep their own sample counts and the first pair is unchanged.
TEST(DvMuxer, SecondPairJoinsFramesWhosePacksDenyIt)
{
    TS_REQUIRE_SAMPLE(test::SampleSonyFrames);
    const auto frames = test::loadSampleFrames(test::SampleSonyFrames);
    // Each frame's own sample count and the concatenated first-pair sound, both taken from the
    // camcorder frames.
    std::vector<int> counts;
    std::vector<int16_t> first;
    for (const DvFrame& f : frames) {
        const auto pairs = DecodeAll(f);
        ASSERT_EQ(pairs.size(), 1u);
        counts.push_back(int(pairs[0].size() / 2));
        first.insert(first.end(), pairs[0].begin(), pairs[0].end());
    }
    const int64_t total = int64_t(first.size() / 2);
    // The counts keep each PerFrame chunk aligned with the camcorder's own per-frame counts, not
    // the standard ones.
    const test::TempFile file = WriteType2(frames, {first, Tone(1, total, 32000)}, 32000, Chunking::PerFrame, counts);
    Type2ToType1 g(file.path());
    ASSERT_TRUE(g.Run());
    const auto out = g.output->Frames();
    ASSERT_EQ(out.size(), frames.size());
    int64_t position = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_TRUE(SameOutsideAudio(out[i], frames[i]));
        // The sample frames are read as NTSC.
        const auto format = ReadDvAudioFormat(out[i], DvNtsc);
        ASSERT_TRUE(format);
        EXPECT_TRUE(format->secondPair);
        EXPECT_EQ(format->samples, counts[i]);
        const auto pairs = DecodeAll(out[i]);
        ASSERT_EQ(pairs.size(), 2u);
        EXPECT_EQ(pairs[0], DecodeAll(frames[i])[0]);
        // The second pair's expected sound continues the tone at this frame's position, rounded
        // through 12 bits.
        std::vector<int16_t> tone = Tone(1, counts[i], 32000, position);
        for (int16_t& t : tone)
            t = DvAudioExpand12(DvAudioCompress12(t));
        EXPECT_EQ(pairs[1], tone);
        position += counts[i];
    }
}

// The sound of frame i as the muxer should have written it: positions [first, first + count).
std::vector<int16_t> FrameSound(const DvFrame& frame)
{
    // Only the first pair is returned; a frame without a readable format gives an empty vector.
    auto pairs = DecodeAll(frame);
    return pairs.empty() ? std::vector<int16_t>() : pairs.front();
}

TEST(DvMuxer, PadsMissingSoundAndDropsSoundBeyondTheLastFrame)
{
    constexpr int count = 10;
    DvStreamBuilder stream(DvPal);
    stream.format().audio.reset();
    stream.recording({2003, 4, 5, 6, 7, 8}, count);
    const auto frames = stream.build();
    // 1920 * 6 + 960 samples fill six PAL frames at 48 kHz and half of the seventh, leaving three
    // silent frames. 1920 * 15 carries five frames more sound than there are frames.
    for (const int64_t samples : {int64_t(1920 * 6 + 960), int64_t(1920 * 15)}) {
        SCOPED_TRACE(std::to_string(samples) + " samples");
        const test::TempFile file = WriteType2(frames, {Tone(0, samples, 48000)}, 48000, Chunking::Fixed1000);
        Type2ToType1 g(file.path());
        ASSERT_TRUE(g.Run());
        const auto out = g.output->Frames();
        ASSERT_EQ(out.size(), std::size_t(count)) << "no frame is dropped";
        for (int i = 0; i < count; ++i) {
            // The test expects 1920 samples in every PAL 48 kHz frame. Positions at or beyond the
            // PCM length must be zero; with 12480 samples, frame 6 is silent from its sample 960
            // on.
            std::vector<int16_t> expected = Tone(0, 1920, 48000, 1920 * i);
            for (int n = 0; n < 1920; ++n)
                if (1920 * i + n >= samples)
                    expected[std::size_t(2 * n)] = expected[std::size_t(2 * n + 1)] = 0;
            EXPECT_TRUE(FrameSound(out[std::size_t(i)]) == expected) << "frame " << i;
        }
    }
}

// However the file interleaves its chunks, each frame gets its own sound; beyond the bound of
// waiting frames the first ones go out silent and the stream stays in step.
TEST(DvMuxer, InterleavingOfTheFileDoesNotMatter)
{
    // silentFrames is how many leading frames are expected without sound.
    struct Case {
        const char* name;
        Chunking chunking;
        int frames;
        int silentFrames;
    } cases[] = {
        {"per frame", Chunking::PerFrame, 60, 0},
        {"1000-sample chunks", Chunking::Fixed1000, 60, 0},
        {"one-second blocks", Chunking::SecondBlocks, 60, 0},
        {"all video first", Chunking::AllVideoFirst, 60, 0},
        {"all video first, beyond the bound", Chunking::AllVideoFirst, DvMuxer::MaxQueuedFrames + 40, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DvStreamBuilder stream(DvNtsc);
        stream.format().audio.reset();
        stream.recording({2003, 4, 5, 6, 7, 8}, c.frames);
        const auto frames = stream.build();
        // The tone exactly covers every frame's standard count.
        const int64_t total = StandardTotal(DvNtsc, 48000, c.frames);
        const test::TempFile file = WriteType2(frames, {Tone(0, total, 48000)}, 48000, c.chunking);
        Type2ToType1 g(file.path());
        ASSERT_TRUE(g.Run());
        const auto out = g.output->Frames();
        ASSERT_EQ(out.size(), frames.size());
        // The position advances over silent frames too. Once the queue overflows, frame 40 must
        // get the sound at its own position, not the sound that would have gone to frame 0.
        int64_t position = 0;
        for (int i = 0; i < c.frames; ++i) {
            const int n = DvAudioStandardSamples(DvNtsc, 48000, i);
            std::vector<int16_t> expected = Tone(0, n, 48000, position);
            // These leading frames overflowed DvMuxer::MaxQueuedFrames while their sound was still
            // behind all the video, so they go out silent.
            if (i < c.silentFrames)
                std::fill(expected.begin(), expected.end(), int16_t(0));
            ASSERT_TRUE(FrameSound(out[std::size_t(i)]) == expected) << "frame " << i;
            position += n;
        }
    }
}

// Keeps references to the last frames it is given, as a renderer that holds its picture does,
// and tells whether any of their bytes changed while it held them.
class HoldingRenderer : public BaseRenderer {
public:
    HoldingRenderer() : BaseRenderer(QStringLiteral("Holder")) {}
    // Number of most recent samples kept referenced at once.
    static constexpr std::size_t Holds = 2;

    // Whether a held frame changed, checking those still held too.
    bool SawChange()
    {
        // The mutex guards held_, changed_ and frames_ between the streaming thread in
        // DoRenderSample and the test thread.
        std::lock_guard lock(mutex_);
        for (const auto& [sample, bytes] : held_)
            changed_ = changed_ || !Same(*sample, bytes);
        return changed_;
    }
    int Frames() const { return frames_; }

protected:
    HResult CheckMediaType(const MediaType&) override { return S_OK; }
    void PinGetAllocatorRequirements(const InputPin&, AllocatorProperties* request) override
    {
        // Asks for enough buffers that the frames held here and the muxer's DvMuxer::HeldFrames
        // still leave two for delivery.
        request->buffers = std::max<int32_t>(request->buffers, int32_t(Holds) + DvMuxer::HeldFrames + 2);
    }
    HResult DoRenderSample(MediaSample& sample) override
    {
        std::lock_guard lock(mutex_);
        ++frames_;
        // Keeps a reference to the sample itself together with a copy of its bytes as they
        // arrived.
        held_.emplace_back(SamplePtr(&sample), DvFrame(sample.GetPointer(), sample.GetPointer() + sample.GetActualDataLength()));
        // When a third sample arrives, the oldest one leaves the window after a last comparison
        // with its copy.
        if (held_.size() > Holds) {
            changed_ = changed_ || !Same(*held_.front().first, held_.front().second);
            held_.erase(held_.begin());
        }
        return S_OK;
    }
    HResult Stop() override
    {
        // Held frames are checked before they are released; otherwise a change made after the last
        // render would go unseen.
        SawChange();
        {
            std::lock_guard lock(mutex_);
            held_.clear();
        }
        return BaseRenderer::Stop();
    }

private:
    // Equal only when the sample's length and every byte match the copy.
    static bool Same(const MediaSample& sample, const DvFrame& bytes)
    {
        return std::size_t(sample.GetActualDataLength()) == bytes.size() &&
               std::equal(bytes.begin(), bytes.end(), sample.GetPointer());
    }
    // Guards the held frames and the counters between the threads.
    std::mutex mutex_;
    std::vector<std::pair<SamplePtr, DvFrame>> held_;
    bool changed_ = false;
    int frames_ = 0;
};

// The muxer writes its sound into a frame's own sample only when nobody else holds it: a tee
// branch that keeps the frames sees them as the file has them, and the muxed frames are the
// same as without that branch.
TEST(DvMuxer, NeverWritesIntoAFrameSomeoneElseHolds)
{
    DvStreamBuilder stream(DvPal);
    stream.format().audio.reset();  // the muxer writes fresh packs and sound into every frame
    stream.recording({2004, 5, 6, 7, 8, 9}, 30);
    const auto frames = stream.build();
    const int64_t total = StandardTotal(DvPal, 48000, 30);
    const test::TempFile file = WriteType2(frames, {Tone(0, total, 48000)}, 48000, Chunking::PerFrame);

    Type2ToType1 plain(file.path());
    ASSERT_TRUE(plain.Run());
    const auto expected = plain.output->Frames();
    ASSERT_EQ(expected.size(), frames.size());
    // The muxer must change the frames (their sound starts empty); otherwise matching bytes would
    // prove nothing.
    ASSERT_NE(expected.front(), frames.front());

    // AVI splitter video -> tee -> DV muxer, and -> a renderer holding the frames.
    test::SourceGraph g(file.path());
    auto tee = std::make_shared<InfinitePinTee>();
    auto muxer = std::make_shared<DvMuxer>();
    auto holder = std::make_shared<HoldingRenderer>();
    ASSERT_EQ(g.graph.AddFilter(tee, QStringLiteral("tee")), S_OK);
    ASSERT_EQ(g.graph.AddFilter(muxer, QStringLiteral("dvmuxer")), S_OK);
    ASSERT_EQ(g.graph.AddFilter(holder, QStringLiteral("holder")), S_OK);
    ASSERT_EQ(g.graph.ConnectDirect(g.avi->StreamPin(0), tee->Input()), S_OK);
    // Output 1 feeds the muxer and output 2 the holder, so both get the same samples from the
    // splitter.
    ASSERT_EQ(g.graph.ConnectDirect(tee->Output(1), muxer->VideoInput()), S_OK);
    ASSERT_EQ(g.graph.ConnectDirect(tee->Output(2), holder->GetInputPin(0)), S_OK);
    ASSERT_EQ(g.graph.ConnectDirect(g.avi->StreamPin(1), muxer->GetPin(muxer->PinCount() - 2)), S_OK);
    auto output = g.Keeper(QStringLiteral("output"));
    ASSERT_EQ(g.graph.ConnectDirect(muxer->Output(), output->Input()), S_OK);
    ASSERT_TRUE(g.Run());
    // Every frame reached the holder, none changed while held, and the muxed frames equal those of
    // the graph without the tee.
    EXPECT_EQ(holder->Frames(), 30);
    EXPECT_FALSE(holder->SawChange());
    EXPECT_TRUE(output->Frames() == expected);
}

// Positioned in the middle of a type 2 file whose audio chunks do not start with the frames,
// the sound starts where the first frame does.
TEST(DvMuxer, PositionedStreamKeepsSoundWithItsFrames)
{
    DvStreamBuilder stream(DvPal);
    stream.format().audio.reset();
    stream.recording({2003, 4, 5, 6, 7, 8}, 30);
    const auto frames = stream.build();
    const test::TempFile file = WriteType2(frames, {Tone(0, 1920 * 30, 48000)}, 48000, Chunking::Fixed1000);
    Type2ToType1 g(file.path());
    // Starts ten PAL frame durations in. With 1920 samples per frame, frame 10 starts at sample
    // 19200, inside the file's 19000 .. 20000 chunk.
    ASSERT_EQ(g.graph.SetPositions(10 * DvPal.avgTimePerFrame, std::nullopt), S_OK);
    ASSERT_TRUE(g.Run());
    const auto out = g.output->Frames();
    // Only frames 10 to 29 are delivered.
    ASSERT_EQ(out.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(SameOutsideAudio(out[std::size_t(i)], frames[std::size_t(10 + i)])) << i;
        // Output frame i is source frame 10 + i and carries the tone from position 1920 * (10 +
        // i).
        EXPECT_TRUE(FrameSound(out[std::size_t(i)]) == Tone(0, 1920, 48000, 1920 * (10 + i))) << "frame " << i;
    }
}

// Video and sound from two files, each read by a thread of its own.
TEST(DvMuxer, VideoAndSoundFromTwoStreamingThreads)
{
    DvStreamBuilder stream(DvPal);
    stream.format().audio.reset();
    stream.recording({2003, 4, 5, 6, 7, 8}, 40);
    const auto frames = stream.build();
    // The sound file carries one frame but forty frames of sound; only its audio stream is used.
    const test::TempFile sound = WriteType2(std::vector<DvFrame>(frames.begin(), frames.begin() + 1),
                                            {Tone(0, 1920 * 40, 48000)}, 48000, Chunking::Fixed1000);
    const test::TempFile video = test::makeRawDv(frames);

    test::SourceGraph g(video.path());
    auto soundSource = std::make_shared<FileSource>();
    auto soundSplitter = std::make_shared<AviSplitter>();
    auto muxer = std::make_shared<DvMuxer>();
    ASSERT_EQ(g.graph.AddFilter(soundSource, QStringLiteral("sound")), S_OK);
    ASSERT_EQ(g.graph.AddFilter(soundSplitter, QStringLiteral("sound splitter")), S_OK);
    ASSERT_EQ(g.graph.AddFilter(muxer, QStringLiteral("muxer")), S_OK);
    ASSERT_EQ(soundSource->Load(sound.path()), S_OK);
    ASSERT_EQ(g.graph.ConnectDirect(soundSource->Output(), soundSplitter->Input()), S_OK);
    // The raw DV splitter sends 'iavs'; a DV splitter makes it 'vids' for the muxer.
    auto splitter = std::make_shared<DvSplitter>();
    ASSERT_EQ(g.graph.AddFilter(splitter, QStringLiteral("dvsplitter")), S_OK);
    // dvPin is the raw DV source's output.
    ASSERT_EQ(g.graph.ConnectDirect(g.dvPin, splitter->Input()), S_OK);
    ASSERT_EQ(g.graph.ConnectDirect(splitter->VideoOutput(), muxer->VideoInput()), S_OK);
    // Stream 1 of the sound file is its PCM, since the file's video is stream 0.
    ASSERT_EQ(g.graph.ConnectDirect(soundSplitter->StreamPin(1), muxer->FreeAudioInput()), S_OK);
    auto output = g.Keeper(QStringLiteral("output"));
    ASSERT_EQ(g.graph.ConnectDirect(muxer->Output(), output->Input()), S_OK);
    ASSERT_TRUE(g.Run());
    const auto out = output->Frames();
    ASSERT_EQ(out.size(), frames.size());
    for (int i = 0; i < 40; ++i)
        EXPECT_TRUE(FrameSound(out[std::size_t(i)]) == Tone(0, 1920, 48000, 1920 * i)) << "frame " << i;
}

TEST(DvMuxer, PinsGrowWithTheConnectionsAndRefuseSoundDvCannotCarry)
{
    // A one-sample fake source of PCM at the given rate, channel count and bit depth.
    const auto pcm = [](int rate, int channels, int bits = 16) {
        return std::make_shared<test::FakeSource>(1, MakeAudioType(MakePcmFormat(uint32_t(rate), uint16_t(channels), uint16_t(bits))));
    };
    FilterGraph graph;
    auto muxer = std::make_shared<DvMuxer>();
    auto video = std::make_shared<test::FakeSource>(1, MakeDvVideoType(DvPal));
    ASSERT_EQ(graph.AddFilter(muxer, {}), S_OK);
    ASSERT_EQ(graph.AddFilter(video, {}), S_OK);
    // Video input first, output last; the free input is count - 2 throughout.
    ASSERT_EQ(muxer->PinCount(), 2);
    EXPECT_EQ(muxer->GetPin(0), muxer->VideoInput());
    EXPECT_EQ(muxer->GetPin(1), muxer->Output());
    // Connecting the video adds an audio input in front of the output, which moves to pin 2.
    EXPECT_EQ(graph.ConnectDirect(video->Output(), muxer->GetPin(muxer->PinCount() - 2)), S_OK);
    ASSERT_EQ(muxer->PinCount(), 3);
    EXPECT_EQ(muxer->GetPin(2), muxer->Output());
    EXPECT_EQ(muxer->FreeAudioInput(), muxer->GetPin(1));

    struct Step {
        const char* name;
        std::shared_ptr<test::FakeSource> source;
        HResult result;
        int pinsAfter;
    };
    // Each step gives the expected result and pin count. A refused connection adds no pin; an
    // accepted one adds a free input. A pair at a rate other than the first pair's is refused, as
    // is a third pair.
    std::vector<Step> steps = {
        {"8-bit", pcm(32000, 2, 8), VFW_E_TYPE_NOT_ACCEPTED, 3},
        {"22.05 kHz", pcm(22050, 2), VFW_E_TYPE_NOT_ACCEPTED, 3},
        {"six channels", pcm(32000, 6), VFW_E_TYPE_NOT_ACCEPTED, 3},
        {"first pair, 32 kHz", pcm(32000, 2), S_OK, 4},
        {"second pair at 48 kHz", pcm(48000, 2), VFW_E_TYPE_NOT_ACCEPTED, 4},
        {"second pair, mono 32 kHz", pcm(32000, 1), S_OK, 5},
        {"a third pair", pcm(32000, 2), VFW_E_TYPE_NOT_ACCEPTED, 5},
    };
    for (Step& s : steps) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(graph.AddFilter(s.source, QString::fromUtf8(s.name)), S_OK);
        // The muxer's free input is always PinCount() - 2, right before the output.
        EXPECT_EQ(graph.ConnectDirect(s.source->Output(), muxer->GetPin(muxer->PinCount() - 2)), s.result);
        EXPECT_EQ(muxer->PinCount(), s.pinsAfter);
        EXPECT_EQ(muxer->GetPin(muxer->PinCount() - 1), muxer->Output());
    }
    // Two pairs are 12-bit sound, and the output says so.
    auto keeper = std::make_shared<test::KeepingRenderer>();
    ASSERT_EQ(graph.AddFilter(keeper, {}), S_OK);
    ASSERT_EQ(graph.ConnectDirect(muxer->Output(), keeper->Input()), S_OK);
    const MediaType& type = muxer->Output()->CurrentMediaType();
    EXPECT_EQ(type.majorType, MajorType::Interleaved);
    EXPECT_EQ(type.sampleSize, uint32_t(DvPal.frameSize));
    const auto info = DecodeDvInfo(type.format);
    ASSERT_TRUE(info);
    // The two pairs make the output announce 12-bit sound at 32 kHz.
    EXPECT_EQ(info->aauxSrc >> 24, 0xD1u) << "PC4: 32 kHz, 12-bit";
    EXPECT_EQ((info->aauxSrc1 >> 8) & 0x0F, 0u) << "the second half carries sound";
    // A disconnected input stays in its place and takes a connection again.
    Pin* first = muxer->GetPin(1);
    // Disconnecting removes no pin: the count stays at five and the same source connects to the
    // same pin again.
    ASSERT_EQ(graph.Disconnect(first), S_OK);
    EXPECT_EQ(muxer->PinCount(), 5);
    EXPECT_EQ(graph.ConnectDirect(steps[3].source->Output(), first), S_OK);
    // Video of another kind is refused.
    auto interleaved = std::make_shared<test::FakeSource>(1, MakeDvInterleavedType(DvInfo(), 144000));
    FilterGraph second;
    auto muxer2 = std::make_shared<DvMuxer>();
    ASSERT_EQ(second.AddFilter(interleaved, {}), S_OK);
    ASSERT_EQ(second.AddFilter(muxer2, {}), S_OK);
    // DV already in the interleaved type is refused at the video input.
    EXPECT_EQ(second.ConnectDirect(interleaved->Output(), muxer2->VideoInput()), VFW_E_TYPE_NOT_ACCEPTED);
}

}  // namespace
}  // namespace ts
