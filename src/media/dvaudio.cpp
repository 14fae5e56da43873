#include "media/dvaudio.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>

namespace ts {

namespace {

// Samples per channel and frame for each rate: the AF_SIZE base and the most a frame may
// carry, per system (525/60, 625/50).
struct DvAudioRateRow {
    int rate;
    int smp;              // AAUX SMP code
    int minSamples[2];    // [525/60, 625/50]
    int maxSamples[2];
};

constexpr std::array<DvAudioRateRow, 3> RateRows = {{
    {48000, 0, {1580, 1896}, {1620, 1944}},
    {44100, 1, {1452, 1742}, {1489, 1786}},
    {32000, 2, {1053, 1264}, {1080, 1296}},
}};

// 525/60 at 48 kHz: the five-frame sequence of locked audio.
constexpr std::array<int, 5> Ntsc48kSequence = {1600, 1602, 1602, 1602, 1602};

const DvAudioRateRow* RowForRate(int rate)
{
    for (const DvAudioRateRow& row : RateRows)
        if (row.rate == rate)
            return &row;
    return nullptr;
}

int SystemColumn(const DvSystem& system)
{
    return system.ntsc ? 0 : 1;
}

int SequencesPerHalf(const DvSystem& system)
{
    return system.sequences / 2;
}

// Sample slots per audio block for one channel: 36 16-bit samples, or 24 groups of two
// 12-bit samples.
int SlotsPerBlock(int bits)
{
    return bits == 12 ? 24 : 36;
}

int Capacity(const DvSystem& system, int bits)
{
    return 9 * SequencesPerHalf(system) * SlotsPerBlock(bits);
}

constexpr int AudioBlockOffset(int sequence, int k)
{
    return int(DifAudioBlockOffset(sequence, k));
}

// The main AAUX packs of a sequence start at audio block 3 in even sequences and 0 in odd ones.
constexpr int MainPackBlock(int sequence)
{
    return sequence % 2 == 0 ? 3 : 0;
}

bool WholeFrame(std::span<const uint8_t> frame, const DvSystem& system)
{
    return frame.size() >= std::size_t(system.frameSize);
}

bool CanCarry(const DvSystem& system, const DvAudioFormat& format, int pair)
{
    if (format.bits != 16 && format.bits != 12)
        return false;
    if (pair < 0 || pair >= format.pairs())
        return false;
    return format.samples >= 0 && format.samples <= Capacity(system, format.bits);
}

// Byte offset of sample n of the first half of a frame (16-bit channel 0, 12-bit pair 0)
// with H sequences per half: the shuffle that spreads neighbouring samples over sequences
// and blocks. The second half's samples sit H sequences further.
constexpr int ShuffledOffset(int H, int bits, int n)
{
    const int sequence = (n / 3 + 2 * (n % 3)) % H;
    const int block = 3 * (n % 3) + (n % (9 * H)) / (3 * H);
    const int slot = n / (9 * H);
    return AudioBlockOffset(sequence, block) + DifAudioDataOffset + slot * (bits == 16 ? 2 : 3);
}

// The shuffle as a table per frame shape, for the loops that decode and encode every sample
// of a frame: 525/60 (5 sequences per half) and 625/50 (6), 16 and 12 bits.
struct ShuffleTable {
    int count = 0;
    std::array<int32_t, 9 * 6 * 36> offsets{};
};

const ShuffleTable* SampleShuffle(const DvSystem& system, int bits)
{
    static const std::array<ShuffleTable, 4> tables = [] {
        std::array<ShuffleTable, 4> t{};
        for (int H : {5, 6})
            for (int b : {16, 12}) {
                ShuffleTable& table = t[std::size_t((H - 5) * 2 + (b == 12))];
                table.count = 9 * H * SlotsPerBlock(b);
                for (int n = 0; n < table.count; ++n)
                    table.offsets[std::size_t(n)] = ShuffledOffset(H, b, n);
            }
        return t;
    }();
    const int H = SequencesPerHalf(system);
    if (H < 5 || H > 6 || (bits != 16 && bits != 12))
        return nullptr;
    return &tables[std::size_t((H - 5) * 2 + (bits == 12))];
}

// DvAudioExpand12 of every code.
const std::array<int16_t, 4096>& Expand12Table()
{
    static const std::array<int16_t, 4096> table = [] {
        std::array<int16_t, 4096> t{};
        for (int code = 0; code < 4096; ++code)
            t[std::size_t(code)] = DvAudioExpand12(uint16_t(code));
        return t;
    }();
    return table;
}

}  // namespace

int DvAudioMinSamples(const DvSystem& system, int rate)
{
    const DvAudioRateRow* row = RowForRate(rate);
    return row ? row->minSamples[SystemColumn(system)] : 0;
}

int DvAudioMaxSamples(const DvSystem& system, int rate)
{
    const DvAudioRateRow* row = RowForRate(rate);
    return row ? row->maxSamples[SystemColumn(system)] : 0;
}

int DvAudioStandardSamples(const DvSystem& system, int rate, int64_t frameIndex)
{
    if (!RowForRate(rate))
        return 0;
    if (!system.ntsc)
        return rate / 25;
    frameIndex = std::max<int64_t>(frameIndex, 0);
    if (rate == 48000)
        return Ntsc48kSequence[std::size_t(frameIndex % 5)];
    // rate x 1001 / 30000 samples per frame; the sequence repeats after 30000 / gcd frames.
    const int64_t perCycle = int64_t(rate) * system.scale;
    const int64_t cycle = system.rate / std::gcd(perCycle, int64_t(system.rate));
    const int64_t i = frameIndex % cycle;
    return int((i + 1) * perCycle / system.rate - i * perCycle / system.rate);
}

std::optional<DvAudioFormat> ParseAauxSource(const DvPack& pack, const DvSystem& system)
{
    if (pack[0] != DvPackAauxSource)
        return std::nullopt;
    const int smp = (pack[4] >> 3) & 0x07;  // PC4 bits 5-3: 0 48 kHz, 1 44.1 kHz, 2 32 kHz
    const int qu = pack[4] & 0x07;          // PC4 bits 2-0: 0 16-bit linear, 1 12-bit non-linear
    if (smp >= int(DvAudioRates.size()) || qu > 1)
        return std::nullopt;
    DvAudioFormat format;
    format.sampleRate = DvAudioRates[std::size_t(smp)];
    format.bits = qu == 1 ? 12 : 16;
    if (format.bits == 12 && format.sampleRate != 32000)
        return std::nullopt;
    format.locked = (pack[1] & 0x80) == 0;  // PC1 bit 7, LF: 0 locked, 1 unlocked
    const int afSize = pack[1] & 0x3F;      // PC1 bits 5-0: samples above the minimum
    format.samples = std::min(DvAudioMinSamples(system, format.sampleRate) + afSize,
                              DvAudioMaxSamples(system, format.sampleRate));
    return format;
}

bool AauxSourceSaysNoAudio(const DvPack& pack)
{
    return (pack[2] & 0x0F) == 0x0F;  // PC2 bits 3-0, audio mode: 0xF no information
}

std::optional<DvAudioFormat> ReadDvAudioFormat(std::span<const uint8_t> frame, const DvSystem& system)
{
    if (!WholeFrame(frame, system))
        return std::nullopt;
    DvDifBlock block;
    if (!FindAudioBlock(frame, DvPackAauxSource, system.sequences, block))
        return std::nullopt;
    DvPack pack;
    std::memcpy(pack.data(), block.data() + DifIdSize, pack.size());
    std::optional<DvAudioFormat> format = ParseAauxSource(pack, system);
    if (format && format->bits == 12) {
        const int half = SequencesPerHalf(system);
        if (FindAudioBlock(frame.subspan(std::size_t(half) * DifSequenceSize), DvPackAauxSource, half, block)) {
            std::memcpy(pack.data(), block.data() + DifIdSize, pack.size());
            format->secondPair = !AauxSourceSaysNoAudio(pack);
        }
    }
    return format;
}

DvPack MakeAauxSourcePack(const DvSystem& system, const DvAudioFormat& format, int half)
{
    const DvAudioRateRow* row = RowForRate(format.sampleRate);
    const int afSize = std::clamp(format.samples - DvAudioMinSamples(system, format.sampleRate), 0, 0x3F);
    uint8_t pc2 = 0;
    if (format.bits == 12)
        pc2 = 0x20                               // CHN 01: two channels in each half
              | 0x10                             // PA 1: the halves are independent pairs
              | (half == 1 && !format.secondPair ? 0x0F : 0x00);  // audio mode 0xF: none
    else
        pc2 = half == 0 ? 0x00 : 0x01;           // SM 0, CHN 00 (one channel per half), PA 0
                                                 // (the halves form a pair), audio mode:
                                                 // 0 left, 1 right
    return {DvPackAauxSource,
            uint8_t((format.locked ? 0x00 : 0x80)  // LF: 0 locked, 1 unlocked
                    | 0x40                         // reserved, 1
                    | afSize),                     // AF_SIZE: samples above the minimum
            pc2,
            uint8_t(0x80                           // reserved, 1
                    | 0x40                         // ML 1: not multi-language
                    | (system.ntsc ? 0x00 : 0x20)  // 50/60: 1 for 625/50
                    | 0x00),                       // STYPE 0: two audio blocks per frame
            uint8_t(0x80                           // EF 1: emphasis off
                    | 0x40                         // TC 1: time constant 50/15 us
                    | (row ? row->smp : 0) << 3    // SMP: sample rate
                    | (format.bits == 12 ? 1 : 0))};  // QU: 0 16-bit linear, 1 12-bit non-linear
}

DvPack MakeAauxSourceControlPack(bool audio)
{
    return {DvPackAauxSourceControl,
            0x03,                  // CGMS 00 copy free, ISR 00, CMP 00, SS 11 (no information)
            audio ? uint8_t(0xCF)  // REC ST 1 (no start), REC END 1 (no end), REC MODE 001
                                   // original, INSERT CH 111 (no information)
                  : uint8_t(0xFF), // REC MODE 111: not recorded
            0xA0,                  // DRF 1 forward, SPEED 0x20 normal
            0xFF};                 // reserved 1, genre category 0x7F (no information)
}

void WriteAauxPacks(std::span<uint8_t> frame, const DvSystem& system, const DvAudioFormat& format,
                    const DvPack* recDate, const DvPack* recTime)
{
    if (!WholeFrame(frame, system))
        return;
    const int half = SequencesPerHalf(system);
    DvPack date{DvPackUnused, 0xFF, 0xFF, 0xFF, 0xFF};
    DvPack time = date;
    if (recDate) {
        date = *recDate;
        date[0] = DvPackAauxRecDate;
    }
    if (recTime) {
        time = *recTime;
        time[0] = DvPackAauxRecTime;
    }
    for (int s = 0; s < system.sequences; ++s) {
        const int h = s < half ? 0 : 1;
        const bool audio = h == 0 || format.pairs() == 2 || format.bits == 16;
        const DvPack main[4] = {MakeAauxSourcePack(system, format, h), MakeAauxSourceControlPack(audio), date, time};
        for (int k = 0; k < 9; ++k) {
            uint8_t* pack = frame.data() + AudioBlockOffset(s, k) + DifIdSize;
            const int m = k - MainPackBlock(s);
            if (m >= 0 && m < 4)
                std::memcpy(pack, main[m].data(), 5);
            else
                std::memset(pack, 0xFF, 5);
        }
    }
}

bool FindVauxPack(std::span<const uint8_t> frame, const DvSystem& system, uint8_t id, DvPack& pack)
{
    if (!WholeFrame(frame, system))
        return false;
    for (int s = 0; s < system.sequences; ++s)
        for (int p = 0; p < DifVauxPlace.count * DifVauxPacks; ++p) {
            const uint8_t* at = frame.data() + DifVauxPackOffset(s, p);
            if (at[0] == id) {
                std::memcpy(pack.data(), at, pack.size());
                return true;
            }
        }
    return false;
}

int DvAudioSampleOffset(const DvSystem& system, int bits, int channel, int n)
{
    if ((bits != 16 && bits != 12) || n < 0 || n >= Capacity(system, bits))
        return -1;
    if (channel < 0 || channel >= (bits == 16 ? 2 : 4))
        return -1;
    const int H = SequencesPerHalf(system);
    const int half = bits == 16 ? channel : channel / 2;
    return half * H * DifSequenceSize + ShuffledOffset(H, bits, n);
}

int16_t DvAudioExpand12(uint16_t code)
{
    code &= 0xFFF;
    if (code == 0x800)
        return DvAudioErrorSample;
    if (code & 0x800)  // negative: the mirror image of the positive curve, ~f(~c)
        return int16_t(~DvAudioExpand12(uint16_t(~code & 0x7FF)));
    // Positive codes: 0..0x1FF linear; above, segment k = code >> 8 (2..7) doubles its step
    // with each segment: (code - 256 (k - 1)) << (k - 1).
    const int segment = code >> 8;
    if (segment < 2)
        return int16_t(code);
    const int shift = segment - 1;
    return int16_t((code - 256 * shift) << shift);
}

uint16_t DvAudioCompress12(int16_t sample)
{
    // The positive curve, rounded to the nearest code; negative samples by the mirror image.
    const auto positive = [](int y) -> int {
        if (y < 512)
            return y;
        const int shift = std::bit_width(unsigned(y)) - 9;  // y in [256 << (shift + 1), 512 << shift)
        const int q = (y + (1 << (shift - 1))) >> shift;     // 256..512; 512 is the next segment
        return std::min(q + 256 * shift, 0x7FF);
    };
    if (sample >= 0)
        return uint16_t(positive(sample));
    // ~y = -y - 1 >= 0; the code 0x800 = ~0x7FF is the error mark, so stop one short of it.
    const int code = std::min(positive(-int(sample) - 1), 0x7FE);
    return uint16_t(~code & 0xFFF);
}

int DecodeDvAudioPair(std::span<const uint8_t> frame, const DvSystem& system, const DvAudioFormat& format,
                      int pair, std::span<int16_t> out)
{
    if (!WholeFrame(frame, system) || !CanCarry(system, format, pair) ||
        out.size() < std::size_t(format.samples) * 2)
        return -1;
    const ShuffleTable* shuffle = SampleShuffle(system, format.bits);
    if (!shuffle)
        return -1;
    const int32_t* offsets = shuffle->offsets.data();
    const std::size_t halfSize = std::size_t(SequencesPerHalf(system)) * DifSequenceSize;
    int16_t* to = out.data();
    int errors = 0;
    if (format.bits == 16) {
        // Left in the first half of the frame, right in the second; big-endian. 0x8000 (the
        // error mark) is DvAudioErrorSample itself.
        const uint8_t* leftHalf = frame.data();
        const uint8_t* rightHalf = leftHalf + halfSize;
        for (int n = 0; n < format.samples; ++n) {
            const uint8_t* l = leftHalf + offsets[n];
            const uint8_t* r = rightHalf + offsets[n];
            const int16_t left = int16_t(uint16_t(l[0] << 8 | l[1]));
            const int16_t right = int16_t(uint16_t(r[0] << 8 | r[1]));
            errors += (left == DvAudioErrorSample) + (right == DvAudioErrorSample);
            to[2 * n] = left;
            to[2 * n + 1] = right;
        }
    } else {
        // Both channels of the pair in one 3-byte group of the pair's half.
        const std::array<int16_t, 4096>& expand = Expand12Table();
        const uint8_t* groups = frame.data() + std::size_t(pair) * halfSize;
        for (int n = 0; n < format.samples; ++n) {
            const uint8_t* g = groups + offsets[n];
            const int16_t left = expand[std::size_t(g[0] << 4 | g[2] >> 4)];
            const int16_t right = expand[std::size_t(g[1] << 4 | (g[2] & 0x0F))];
            errors += (left == DvAudioErrorSample) + (right == DvAudioErrorSample);
            to[2 * n] = left;
            to[2 * n + 1] = right;
        }
    }
    return errors;
}

bool EncodeDvAudioPair(std::span<uint8_t> frame, const DvSystem& system, const DvAudioFormat& format, int pair,
                       std::span<const int16_t> in)
{
    if (!WholeFrame(frame, system) || !CanCarry(system, format, pair) ||
        in.size() < std::size_t(format.samples) * 2)
        return false;
    const ShuffleTable* shuffle = SampleShuffle(system, format.bits);
    if (!shuffle)
        return false;
    const int32_t* offsets = shuffle->offsets.data();
    const std::size_t halfSize = std::size_t(SequencesPerHalf(system)) * DifSequenceSize;
    uint8_t* bytes = frame.data();
    for (int n = 0; n < format.samples; ++n) {
        const int16_t left = in[std::size_t(2 * n)];
        const int16_t right = in[std::size_t(2 * n + 1)];
        if (format.bits == 16) {
            const int16_t values[2] = {left, right};
            for (int c = 0; c < 2; ++c) {
                // -32768 would read as the error mark.
                const uint16_t v = uint16_t(values[c] == DvAudioErrorSample ? int16_t(-32767) : values[c]);
                uint8_t* at = bytes + std::size_t(c) * halfSize + offsets[n];
                at[0] = uint8_t(v >> 8);
                at[1] = uint8_t(v);
            }
        } else {
            const uint16_t l = DvAudioCompress12(left);
            const uint16_t r = DvAudioCompress12(right);
            uint8_t* g = bytes + std::size_t(pair) * halfSize + offsets[n];
            g[0] = uint8_t(l >> 4);
            g[1] = uint8_t(r >> 4);
            g[2] = uint8_t((l & 0x0F) << 4 | (r & 0x0F));
        }
    }
    return true;
}

void ClearDvAudioSamples(std::span<uint8_t> frame, const DvSystem& system)
{
    if (!WholeFrame(frame, system))
        return;
    for (int s = 0; s < system.sequences; ++s)
        for (int k = 0; k < 9; ++k)
            std::memset(frame.data() + AudioBlockOffset(s, k) + DifAudioDataOffset, 0, DifBlockSize - DifAudioDataOffset);
}

void ConcealDvAudioErrors(std::span<int16_t> samples, int channels, std::span<int16_t> lastGood)
{
    if (channels <= 0 || lastGood.size() < std::size_t(channels))
        return;
    const std::size_t frames = samples.size() / std::size_t(channels);
    // Most blocks have no error at all: the last sample frame then holds the last good ones.
    if (std::find(samples.begin(), samples.begin() + std::ptrdiff_t(frames * std::size_t(channels)),
                  DvAudioErrorSample) == samples.begin() + std::ptrdiff_t(frames * std::size_t(channels))) {
        if (frames > 0)
            std::copy_n(samples.begin() + std::ptrdiff_t((frames - 1) * std::size_t(channels)), channels,
                        lastGood.begin());
        return;
    }
    for (int c = 0; c < channels; ++c) {
        const auto at = [&](std::size_t i) -> int16_t& { return samples[i * std::size_t(channels) + std::size_t(c)]; };
        int before = lastGood[std::size_t(c)];
        std::size_t i = 0;
        while (i < frames) {
            if (at(i) != DvAudioErrorSample) {
                before = at(i++);
                continue;
            }
            std::size_t end = i;
            while (end < frames && at(end) == DvAudioErrorSample)
                ++end;
            if (end == frames) {
                for (std::size_t k = i; k < end; ++k)
                    at(k) = int16_t(before);
            } else {
                // The straight line from the good sample before the run to the one after it.
                const int after = at(end);
                const int64_t steps = int64_t(end - i) + 1;
                for (std::size_t k = i; k < end; ++k) {
                    const int64_t step = int64_t(k - i) + 1;
                    at(k) = int16_t(before + (int64_t(after) - before) * step / steps);
                }
            }
            i = end;
        }
        lastGood[std::size_t(c)] = int16_t(before);
    }
}

}  // namespace ts
