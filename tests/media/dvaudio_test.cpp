/*
 * Checks the DV audio code against the rules of the format and against FFmpeg. The tests cover the
 * 12-bit companding curve, the placement of each sample in the audio DIF blocks, and the
 * samples-per-frame sequences. They also cover AAUX source packs, error concealment, encoding and
 * decoding of channel pairs with error marks, and refusal of inputs a frame cannot hold. The last
 * two tests build frames with the test DV stream builder and read the result back through FFmpeg.
 */
#include "media/dvaudio.h"

#include "support/dvframebuilder.h"
#include "support/dvsamples.h"
#include "support/ffmpegdv.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

namespace ts {
namespace {

using test::DvAudioChannels;
using test::DvAudioSpec;
using test::DvStreamBuilder;

// Labels each system by its line and field counts for SCOPED_TRACE, so that a failure names the
// system it came from.
std::string SystemName(const DvSystem& system)
{
    return system.ntsc ? "525/60" : "625/50";
}

TEST(DvAudio, TwelveBitCodesSurviveExpansionAndCompression)
{
    // Starting below every possible value and demanding a strict increase proves that the
    // expansion is monotonic over the 4095 valid codes, which is what lets compression invert it.
    int previous = INT16_MIN;
    // In value order: 0x801..0xFFF (negative), then 0x000..0x7FF.
    for (int i = 1; i < 4096; ++i) {
        // Walks codes in value order: i=1 gives 0x801, i=2047 gives 0xFFF, i=2048 gives 0x000 and
        // i=4095 gives 0x7FF. The code 0x800 is never reached here and is checked on its own
        // below.
        const uint16_t code = uint16_t((0x800 + i) & 0xFFF);
        const int16_t value = DvAudioExpand12(code);
        ASSERT_GT(value, previous) << "code " << code;
        previous = value;
        // Every expanded value must compress back to the very code it came from.
        ASSERT_EQ(DvAudioCompress12(value), code) << "value " << value;
    }
    // 0x800 is kept as the error mark rather than being a point on the curve.
    EXPECT_EQ(DvAudioExpand12(0x800), DvAudioErrorSample);
    // Landmarks of the curve: linear to 511, then steps doubling every 256 codes.
    EXPECT_EQ(DvAudioExpand12(0x1FF), 511);
    EXPECT_EQ(DvAudioExpand12(0x200), 512);
    // From 0x200 the step is 2, so 512 is followed by 514.
    EXPECT_EQ(DvAudioExpand12(0x201), 514);
    EXPECT_EQ(DvAudioExpand12(0x7FF), 32704);
    EXPECT_EQ(DvAudioExpand12(0xFFF), -1);
    // The negative side is not a mirror of the positive side: 0xDFF, which is -513 as a 12-bit
    // two's-complement number, expands to -513.
    EXPECT_EQ(DvAudioExpand12(0xDFF), -513);
    EXPECT_EQ(DvAudioExpand12(0x801), -32641);
}

TEST(DvAudio, CompressionPicksTheNearestCodeAndNeverTheErrorMark)
{
    // Exhaustive over all 65536 16-bit values.
    for (int y = INT16_MIN; y <= INT16_MAX; ++y) {
        const uint16_t code = DvAudioCompress12(int16_t(y));
        // The error mark must never be chosen, since the decoder would report it as a lost sample.
        ASSERT_NE(code, 0x800) << y;
        const int distance = std::abs(DvAudioExpand12(code) - y);
        // The neighbours wrap at 12 bits and skip 0x800. Because the curve is monotonic, being no
        // farther than both neighbours makes the code the nearest overall.
        for (int neighbour : {code - 1, code + 1}) {
            const uint16_t other = uint16_t(neighbour & 0xFFF);
            if (other == 0x800)
                continue;
            ASSERT_LE(distance, std::abs(DvAudioExpand12(other) - y)) << "value " << y << " code " << code;
        }
    }
}

TEST(DvAudio, EverySampleSlotIsUsedOnceAndLiesInAnAudioBlock)
{
    for (const DvSystem& system : DvSystems)
        for (const int bits : {16, 12}) {
            SCOPED_TRACE(SystemName(system) + " " + std::to_string(bits) + "-bit");
            // 16-bit samples take 2 of the 72 data bytes in a block, giving 36 per block. A 12-bit
            // slot takes 3 bytes, giving 24 per block.
            const int perBlock = bits == 16 ? 36 : 24;
            // Nine audio blocks per sequence, in half the sequences. For 525/60 with 10 sequences
            // at 16 bits this is 9*10/2*36 = 1620.
            const int capacity = 9 * system.sequences / 2 * perBlock;
            const int width = bits == 16 ? 2 : 3;
            std::set<int> offsets;
            // For 12-bit only the first channel of each pair is walked, because one 3-byte slot
            // carries both channels of a pair and would otherwise be counted twice.
            for (int channel = 0; channel < (bits == 16 ? 2 : 4); channel += bits == 16 ? 1 : 2)
                for (int n = 0; n < capacity; ++n) {
                    const int offset = DvAudioSampleOffset(system, bits, channel, n);
                    const int inBlock = offset % DifBlockSize;
                    const int block = offset % DifSequenceSize / DifBlockSize;
                    // Audio blocks sit at block 6 of each sequence and every 16th block after it.
                    ASSERT_TRUE(block >= 6 && (block - 6) % 16 == 0) << offset;
                    // Sample data starts at byte 8 of the 80-byte block and is aligned to the slot
                    // width.
                    ASSERT_TRUE(inBlock >= 8 && inBlock + width <= DifBlockSize && (inBlock - 8) % width == 0) << offset;
                    // Left channel (16-bit) or pair 1 (12-bit) in the first half of the sequences.
                    ASSERT_EQ(offset / DifSequenceSize >= system.sequences / 2, channel > 0) << offset;
                    // Fails if two (channel, sample) pairs map to the same byte.
                    ASSERT_TRUE(offsets.insert(offset).second) << "slot used twice: " << offset;
                }
            // Proves every slot is used. For example, 525/60 16-bit gives 9*10*72/2 = 3240 slots,
            // which is 2 channels of 1620.
            EXPECT_EQ(int(offsets.size()), 9 * system.sequences * 72 / width);
            // One past the capacity is out of range.
            EXPECT_EQ(DvAudioSampleOffset(system, bits, 0, capacity), -1);
        }
    // The first samples of the left channel, as the shuffling places them (525/60): sample 0
    // in sequence 0 block 0, sample 1 in sequence 2 block 3, sample 3 in sequence 1 block 0.
    EXPECT_EQ(DvAudioSampleOffset(DvNtsc, 16, 0, 0), 6 * 80 + 8);
    // Sequence 2 at 12000 bytes each, audio block 3 at block 6+16*3.
    EXPECT_EQ(DvAudioSampleOffset(DvNtsc, 16, 0, 1), 2 * 12000 + (6 + 16 * 3) * 80 + 8);
    EXPECT_EQ(DvAudioSampleOffset(DvNtsc, 16, 0, 3), 12000 + 6 * 80 + 8);
    // The right channel begins in sequence 5, the first of the second half. Sample 45 is in the
    // second slot of its block, at byte 10.
    EXPECT_EQ(DvAudioSampleOffset(DvNtsc, 16, 1, 45), 5 * 12000 + 6 * 80 + 10);
}

TEST(DvAudio, StandardSequencesKeepTheExactRate)
{
    // cycle is how many frames the per-frame counts take to repeat, cycleSamples is their sum over
    // that cycle, and first is the count for frame 0.
    struct Case {
        const DvSystem* system;
        int rate, cycle;
        int64_t cycleSamples;
        int first;
    } cases[] = {
        {&DvPal, 48000, 1, 1920, 1920},  {&DvPal, 44100, 1, 1764, 1764},   {&DvPal, 32000, 1, 1280, 1280},
        {&DvNtsc, 48000, 5, 8008, 1600}, {&DvNtsc, 44100, 100, 147147, 1471}, {&DvNtsc, 32000, 15, 16016, 1067},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SystemName(*c.system) + " " + std::to_string(c.rate));
        EXPECT_EQ(DvAudioStandardSamples(*c.system, c.rate, 0), c.first);
        int64_t total = 0;
        for (int i = 0; i < c.cycle; ++i) {
            const int n = DvAudioStandardSamples(*c.system, c.rate, i);
            EXPECT_GE(n, DvAudioMinSamples(*c.system, c.rate));
            EXPECT_LE(n, DvAudioMaxSamples(*c.system, c.rate));
            // A frame index a million cycles later must give the same count, so the count depends
            // only on the position within the cycle.
            EXPECT_EQ(n, DvAudioStandardSamples(*c.system, c.rate, i + c.cycle * int64_t(1000003)));
            // The test support computes the same counts separately.
            EXPECT_EQ(n, test::dvAudioSamplesInFrame(*c.system, c.rate, i));
            total += n;
        }
        EXPECT_EQ(total, c.cycleSamples);
    }
    // A rate DV does not carry yields no samples.
    EXPECT_EQ(DvAudioStandardSamples(DvPal, 22050, 0), 0);
}

TEST(DvAudio, SourcePacksReadBackAndOddPacksAreRefused)
{
    for (const DvSystem& system : DvSystems)
        for (const int rate : DvAudioRates)
            for (const int bits : {16, 12})
                for (const bool locked : {false, true}) {
                    // 12-bit audio is only valid at 32 kHz.
                    if (bits == 12 && rate != 32000)
                        continue;
                    for (int samples = DvAudioMinSamples(system, rate); samples <= DvAudioMaxSamples(system, rate); ++samples) {
                        DvAudioFormat format{rate, bits, locked, samples, false};
                        // Every valid combination must survive writing the pack for frame 0 and
                        // parsing it back unchanged.
                        const auto back = ParseAauxSource(MakeAauxSourcePack(system, format, 0), system);
                        ASSERT_TRUE(back.has_value());
                        ASSERT_EQ(*back, format);
                    }
                }
    const DvPack sony = {0x50, 0xCF, 0x30, 0xC0, 0xD1};  // the Sony sample's first half
    EXPECT_EQ(ParseAauxSource(sony, DvNtsc), (DvAudioFormat{32000, 12, false, 1068, false}));
    EXPECT_TRUE(AauxSourceSaysNoAudio({0x50, 0xCF, 0x3F, 0xC0, 0xD1}));
    EXPECT_FALSE(ParseAauxSource({0x50, 0xCF, 0x30, 0xC0, 0xC1}, DvNtsc)) << "12-bit at 48 kHz";
    EXPECT_FALSE(ParseAauxSource({0x50, 0xCF, 0x30, 0xC0, 0xD8}, DvNtsc)) << "reserved rate";
    EXPECT_FALSE(ParseAauxSource({0x50, 0xCF, 0x30, 0xC0, 0xC2}, DvNtsc)) << "20-bit";
    EXPECT_FALSE(ParseAauxSource({0x51, 0xCF, 0x30, 0xC0, 0xC0}, DvNtsc)) << "not a source pack";
    // AF_SIZE beyond what the blocks hold is cut to the limit.
    EXPECT_EQ(ParseAauxSource({0x50, 0xFF, 0x00, 0xC0, 0xC0}, DvNtsc)->samples, 1620);
}

TEST(DvAudio, ConcealsErrorsByInterpolatingOrHolding)
{
    // E marks a lost sample in the input.
    constexpr int16_t E = DvAudioErrorSample;
    struct Case {
        const char* name;
        std::vector<int16_t> in;
        int16_t lastGood;
        std::vector<int16_t> out;
        int16_t lastGoodAfter;
    } cases[] = {
        {"run between good samples", {100, E, E, E, 500}, 0, {100, 200, 300, 400, 500}, 500},
        {"run at the start, from the previous block", {E, 300}, 100, {200, 300}, 300},
        {"run at the end is held", {100, 200, E, E}, 0, {100, 200, 200, 200}, 200},
        {"whole block held from the previous one", {E, E, E}, -7, {-7, -7, -7}, -7},
        {"full-scale ramp", {-32767, E, 32767}, 0, {-32767, 0, 32767}, 32767},
        {"nothing to do", {1, 2, 3}, 9, {1, 2, 3}, 3},
        {"empty block keeps the previous", {}, 9, {}, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Concealment works in place, so it is given a copy of the case's input.
        std::vector<int16_t> samples = c.in;
        // Holds the last good sample of each channel, read at the start and updated at the end.
        // This is how a run at the start of a block is bridged from the previous block, for
        // example 100 then E then 300 gives 200.
        int16_t last[1] = {c.lastGood};
        ConcealDvAudioErrors(samples, 1, last);
        EXPECT_EQ(samples, c.out);
        EXPECT_EQ(last[0], c.lastGoodAfter);
    }
    // Channels are concealed each on its own.
    std::vector<int16_t> stereo = {10, E, E, 40, 30, 0};
    int16_t last[2] = {0, 0};
    ConcealDvAudioErrors(stereo, 2, last);
    // The samples are interleaved. Left 10, E, 30 becomes 20. Right E, 40, 0 starts from a last
    // good value of 0 and becomes 20.
    EXPECT_EQ(stereo, (std::vector<int16_t>{10, 20, 20, 40, 30, 0}));
    EXPECT_EQ(last[0], 30);
    EXPECT_EQ(last[1], 0);
    std::vector<int16_t> clean = {1, 2, 3, 4};
    // A block with no errors still moves the last good values on, to 3 for the left and 4 for the
    // right.
    ConcealDvAudioErrors(clean, 2, last);
    EXPECT_EQ(last[0], 3);
    EXPECT_EQ(last[1], 4);
}

// A frame's samples written by the encoder and read back, with marked errors counted.
TEST(DvAudio, EncodedSamplesDecodeBackAndErrorMarksAreFound)
{
    // A fixed seed makes any failure repeatable.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> value(INT16_MIN, INT16_MAX);
    for (const DvSystem& system : DvSystems)
        for (const int bits : {16, 12}) {
            SCOPED_TRACE(SystemName(system) + " " + std::to_string(bits) + "-bit");
            const int rate = bits == 12 ? 32000 : 48000;
            // The most samples the frame holds, so every slot is filled.
            const DvAudioFormat format{rate, bits, false, DvAudioMaxSamples(system, rate), bits == 12};
            // Filling the frame with 0x55 means unwritten bytes would not decode as clean silence.
            std::vector<uint8_t> frame(std::size_t(system.frameSize), 0x55);
            std::vector<std::vector<int16_t>> written(std::size_t(format.pairs()));
            for (int pair = 0; pair < format.pairs(); ++pair) {
                auto& pcm = written[std::size_t(pair)];
                pcm.resize(std::size_t(format.samples) * 2);
                for (int16_t& s : pcm)
                    s = int16_t(value(random));
                ASSERT_TRUE(EncodeDvAudioPair(frame, system, format, pair, pcm));
            }
            for (int pair = 0; pair < format.pairs(); ++pair) {
                std::vector<int16_t> back(std::size_t(format.samples) * 2);
                // A clean frame must report zero error marks.
                ASSERT_EQ(DecodeDvAudioPair(frame, system, format, pair, back), 0);
                for (std::size_t i = 0; i < back.size(); ++i) {
                    const int16_t in = written[std::size_t(pair)][i];
                    // 12-bit samples come back quantized by the curve. At 16 bits, -32768 comes
                    // back as -32767, because its bit pattern, 0x80 then 0x00, is the error mark
                    // written below.
                    const int16_t expected = bits == 12 ? DvAudioExpand12(DvAudioCompress12(in))
                                                        : (in == INT16_MIN ? int16_t(-32767) : in);
                    ASSERT_EQ(back[i], expected) << "pair " << pair << " value " << i;
                }
            }
            // Error marks on the left sample 10 and the right sample 20 of pair 1.
            if (bits == 16) {
                frame[std::size_t(DvAudioSampleOffset(system, 16, 0, 10))] = 0x80;
                frame[std::size_t(DvAudioSampleOffset(system, 16, 0, 10)) + 1] = 0x00;
                frame[std::size_t(DvAudioSampleOffset(system, 16, 1, 20))] = 0x80;
                frame[std::size_t(DvAudioSampleOffset(system, 16, 1, 20)) + 1] = 0x00;
            } else {
                // One 3-byte slot carries both channels of pair 0, so sample 20's mark is also
                // placed through channel 0's offset. The left code takes g[0] with the high nibble
                // of g[2], and the right code takes g[1] with the low nibble.
                uint8_t* g = frame.data() + DvAudioSampleOffset(system, 12, 0, 10);
                g[0] = 0x80;  // left 0x800
                g[2] &= 0x0F;
                g = frame.data() + DvAudioSampleOffset(system, 12, 0, 20);
                g[1] = 0x80;  // right 0x800
                g[2] &= 0xF0;
            }
            std::vector<int16_t> back(std::size_t(format.samples) * 2);
            // The decoder counts the two marks.
            ASSERT_EQ(DecodeDvAudioPair(frame, system, format, 0, back), 2);
            // With interleaving, left sample 10 lands at index 20 and right sample 20 lands at
            // index 41.
            EXPECT_EQ(back[20], DvAudioErrorSample);
            EXPECT_EQ(back[41], DvAudioErrorSample);
        }
}

TEST(DvAudio, RefusesWhatAFrameCannotHold)
{
    std::vector<uint8_t> frame(std::size_t(DvPal.frameSize), 0);
    std::vector<int16_t> pcm(4000);
    const DvAudioFormat pal16{48000, 16, false, 1920, false};
    // 100000 bytes is shorter than a 625/50 frame.
    EXPECT_EQ(DecodeDvAudioPair(std::span(frame).first(100000), DvPal, pal16, 0, pcm), -1) << "short frame";
    EXPECT_EQ(DecodeDvAudioPair(frame, DvPal, pal16, 1, pcm), -1) << "16-bit has one pair";
    EXPECT_EQ(DecodeDvAudioPair(frame, DvPal, DvAudioFormat{32000, 12, false, 1280, false}, 1, pcm), -1);
    // One more than the 625/50 capacity of 9*12/2*36 = 1944.
    EXPECT_EQ(DecodeDvAudioPair(frame, DvPal, DvAudioFormat{48000, 16, false, 1945, false}, 0, pcm), -1);
    // 3839 is one short of 1920 samples times 2 channels.
    EXPECT_EQ(DecodeDvAudioPair(frame, DvPal, pal16, 0, std::span(pcm).first(3839)), -1) << "small output";
    // One more than the 12-bit capacity of 9*12/2*24 = 1296.
    EXPECT_FALSE(EncodeDvAudioPair(frame, DvPal, DvAudioFormat{32000, 12, false, 1297, true}, 0, pcm));
    EXPECT_FALSE(ReadDvAudioFormat(std::span(frame).first(1000), DvPal));
}

// The packs written for fresh sound, as FFmpeg and the format readers see them.
TEST(DvAudio, WrittenPacksDescribeTheSound)
{
    DvStreamBuilder stream(DvPal);
    // The frame starts with no audio, so the only audio packs are the ones written below.
    stream.format().audio.reset();
    stream.recording({2011, 5, 6, 7, 8, 9}, 1);
    std::vector<uint8_t> frame = stream.build(0);
    const DvAudioFormat format{32000, 12, true, 1280, true};
    DvPack date, time;
    ASSERT_TRUE(FindVauxPack(frame, DvPal, DvPackRecDate, date));
    ASSERT_TRUE(FindVauxPack(frame, DvPal, DvPackRecTime, time));
    // The recording date and time packs are taken from the frame's VAUX and passed to the AAUX
    // writer.
    WriteAauxPacks(frame, DvPal, format, &date, &time);
    EXPECT_EQ(ReadDvAudioFormat(frame, DvPal), format);
    int sampleRate = 0, bits = 0, channels = 0;
    // A second reader of the same packs has to agree on the rate and width.
    ASSERT_TRUE(ReadAudioInfo(frame, DvPal.sequences, sampleRate, bits, channels));
    EXPECT_EQ(sampleRate, 32000);
    EXPECT_EQ(bits, 12);
    // Even sequences carry the main packs from audio block 3, odd ones from block 0.
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(frame[std::size_t(test::dvAudioBlockOffset(s, (s % 2 == 0 ? 3 : 0) + i) + 3)], 0x50 + i);
    // After the four main packs from block 3, block 7 of sequence 0 holds 0xFF at the pack
    // position.
    EXPECT_EQ(frame[std::size_t(test::dvAudioBlockOffset(0, 7) + 3)], 0xFF);
    const auto ffmpeg = test::ffmpegDvAudio(std::vector<test::DvFrame>{frame});
    EXPECT_EQ(ffmpeg.sampleRate, 32000);
    // FFmpeg reports two sample streams, and the first holds one packet of 1280 samples.
    EXPECT_EQ(ffmpeg.samples.size(), 2u);
    ASSERT_EQ(ffmpeg.packetSamples.size(), 2u);
    EXPECT_EQ(ffmpeg.packetSamples[0], std::vector<int>{1280});
}

// The builder's tone goes through the encoder; FFmpeg must read back exactly that tone.
TEST(DvAudio, FfmpegReadsTheEncodedToneInEveryMode)
{
    struct Case {
        const DvSystem* system;
        DvAudioSpec audio;
        int pairs;
    } cases[] = {
        {&DvPal, {48000, 16}, 1},
        {&DvPal, {44100, 16}, 1},
        {&DvPal, {32000, 16}, 1},
        {&DvPal, {32000, 12, DvAudioChannels::FourChannels}, 2},
        {&DvNtsc, {48000, 16, DvAudioChannels::Stereo, true}, 1},
        {&DvNtsc, {44100, 16}, 1},
        {&DvNtsc, {32000, 16, DvAudioChannels::Stereo, true}, 1},
        {&DvNtsc, {32000, 12, DvAudioChannels::FourChannels}, 2},
    };
    // The case is copied because tone is switched on in the copy.
    for (Case c : cases) {
        SCOPED_TRACE(SystemName(*c.system) + " " + std::to_string(c.audio.sampleRate) + " " +
                     std::to_string(c.audio.bits) + "-bit");
        c.audio.tone = true;
        DvStreamBuilder stream(*c.system);
        stream.format().audio = c.audio;
        stream.recording({2010, 2, 16, 21, 36, 28}, 6);
        const auto ffmpeg = test::ffmpegDvAudio(stream.build());
        ASSERT_EQ(int(ffmpeg.samples.size()), c.pairs);
        for (int pair = 0; pair < c.pairs; ++pair) {
            const auto& got = ffmpeg.samples[std::size_t(pair)];
            int64_t expectedCount = 0;
            for (int i = 0; i < 6; ++i)
                expectedCount += test::dvAudioSamplesInFrame(*c.system, c.audio.sampleRate, i);
            ASSERT_EQ(int64_t(got.size()), expectedCount * 2);
            for (int64_t n = 0; n < expectedCount; ++n)
                for (int ch = 0; ch < 2; ++ch) {
                    // Each of up to four channels has its own tone, indexed by pair and channel.
                    int16_t tone = test::dvToneSample(2 * pair + ch, n, c.audio.sampleRate);
                    if (c.audio.bits == 12)
                        tone = DvAudioExpand12(DvAudioCompress12(tone));
                    ASSERT_EQ(got[std::size_t(2 * n + ch)], tone) << "pair " << pair << " sample " << n;
                }
        }
    }
}

}  // namespace
}  // namespace ts
