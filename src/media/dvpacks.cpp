#include "media/dvpacks.h"

#include "media/difblocks.h"
#include "media/dvsystem.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ts {
namespace {

// Byte offsets, inside a DIF sequence, of every pack in search order: the 12 subcode packs
// (blocks 1 and 2), then the 45 VAUX packs (blocks 3 to 5).
constexpr int SubcodePackCount = DifSubcodePlace.count * DifSubcodeSyncBlocks;
constexpr int VauxPackCount = DifVauxPlace.count * DifVauxPacks;

constexpr std::array<int, SubcodePackCount + VauxPackCount> PackOffsets = [] {
    std::array<int, SubcodePackCount + VauxPackCount> offsets{};
    int i = 0;
    for (int sync = 0; sync < SubcodePackCount; ++sync)
        offsets[i++] = int(DifSubcodePackOffset(0, sync));
    for (int pack = 0; pack < VauxPackCount; ++pack)
        offsets[i++] = int(DifVauxPackOffset(0, pack));
    return offsets;
}();
static_assert(PackOffsets[0] == 86 && PackOffsets[11] == 206 && PackOffsets[12] == 243);

constexpr int AudioBlockCount = DifAudioPlace.count;
constexpr std::size_t AudioBlockOffset(int k) { return DifAudioBlockOffset(0, k); }

// VAUX packs 12 and 13 of block 5 in sequence 0: where camcorders that leave the date and
// time pack ids zero put those packs.
constexpr std::size_t FixedDatePack = DifVauxPackOffset(0, 2 * DifVauxPacks + 11);
constexpr std::size_t FixedTimePack = FixedDatePack + DifPackSize;
static_assert(FixedDatePack == 458 && FixedTimePack == 463);

// The number of whole sequences of the span among the first n.
int Sequences(std::size_t size, int n)
{
    if (n <= 0)
        return 0;
    return int(std::min<std::size_t>(std::size_t(n), size / DifSequenceSize));
}

// Binary-coded decimal: the tens digit under `tensMask`, the units digit in bits 0-3. The
// digits are not checked, so a units nibble 0xF counts 15.
int Bcd(uint8_t byte, uint8_t tensMask)
{
    return ((byte & tensMask) >> 4) * 10 + (byte & 0x0F);
}

// Stores value % 10 in bits 0-3 and the tens under `tensMask`, the tens only when they fit
// the field; every other bit of the byte keeps its value.
void PutBcd(uint8_t& byte, unsigned value, uint8_t tensMask)
{
    byte = uint8_t((byte & 0xF0) | (value % 10));
    const unsigned tens = value / 10;
    if (tens <= unsigned(tensMask >> 4))
        byte = uint8_t((byte & ~tensMask) | ((tens << 4) & tensMask));
}

// Date pack (0x62):
//   PC1  bit 7 daylight saving, bit 6 thirty minutes, bits 4-5/0-3 time zone (not touched)
//   PC2  bits 6-7 reserved, bits 4-5 tens of day, bits 0-3 units of day
//   PC3  bits 5-7 week day, bit 4 tens of month, bits 0-3 units of month
//   PC4  bits 4-7 tens of year, bits 0-3 units of year (two digits)
void PutDate(uint8_t* pack, const TDVRecDate& d)
{
    PutBcd(pack[2], d.Day, 0x30);
    PutBcd(pack[3], d.Month, 0x10);
    const int64_t year = d.Year < 0 ? -int64_t(d.Year) : d.Year;
    PutBcd(pack[4], unsigned(year % 100), 0xF0);
}

// Time pack (0x63):
//   PC1  frames (not touched)
//   PC2  bit 7 reserved, bits 4-6 tens of seconds, bits 0-3 units
//   PC3  bit 7 reserved, bits 4-6 tens of minutes, bits 0-3 units
//   PC4  bits 6-7 reserved, bits 4-5 tens of hours, bits 0-3 units
void PutTime(uint8_t* pack, const TDVRecDate& d)
{
    PutBcd(pack[2], d.Second, 0x70);
    PutBcd(pack[3], d.Minute, 0x70);
    PutBcd(pack[4], d.Hour, 0x30);
}

// Two-digit years 70..99 are 1970..1999 and 00..69 are 2000..2069: every real DV recording
// (1995 on) reads right, tapes recorded today included, and the 1970-01-01 that ffmpeg's DV
// muxer writes when it is given no creation time reads as the date it meant, as mediainfo
// shows it. Values that are not decimal (tens nibble above 9, up to 165) keep the 1900 base.
int FullYear(int twoDigits)
{
    return twoDigits < 70 ? 2000 + twoDigits : 1900 + twoDigits;
}

}  // namespace

int DvSequenceCount(std::size_t frameSize)
{
    const DvSystem* system = DvSystemForFrameSize(frameSize);
    return system ? system->sequences : 0;
}

bool FindPack(std::span<const uint8_t> frame, uint8_t id, int n, DvPack& pack)
{
    const int sequences = Sequences(frame.size(), n);
    for (int s = 0; s < sequences; ++s) {
        const uint8_t* sequence = frame.data() + std::size_t(s) * DifSequenceSize;
        for (int offset : PackOffsets) {
            if (sequence[offset] == id) {
                std::memcpy(pack.data(), sequence + offset, pack.size());
                return true;
            }
        }
    }
    return false;
}

bool FindAudioBlock(std::span<const uint8_t> frame, uint8_t id, int n, DvDifBlock& block)
{
    const int sequences = Sequences(frame.size(), n);
    for (int s = 0; s < sequences; ++s) {
        const uint8_t* sequence = frame.data() + std::size_t(s) * DifSequenceSize;
        for (int k = 0; k < AudioBlockCount; ++k) {
            const uint8_t* audio = sequence + AudioBlockOffset(k);
            if (audio[3] == id) {  // byte 3: id of the block's AAUX pack
                std::memcpy(block.data(), audio, block.size());
                return true;
            }
        }
    }
    return false;
}

bool ReadTimecode(std::span<const uint8_t> frame, int n, TDVTimecode& timecode)
{
    DvPack p;
    if (!FindPack(frame, DvPackTimecode, n, p))
        return false;
    // PC1  bit 7 colour frame, bit 6 drop frame, bits 4-5 tens of frames, bits 0-3 units
    timecode.Frames = uint8_t(Bcd(p[1], 0x30));
    // PC2  bit 7 polarity correction, bits 4-6 tens of seconds, bits 0-3 units
    timecode.Seconds = uint8_t(Bcd(p[2], 0x70));
    // PC3  bit 7 binary group flag, bits 4-6 tens of minutes, bits 0-3 units
    timecode.Minutes = uint8_t(Bcd(p[3], 0x70));
    // PC4  bits 6-7 binary group flags, bits 4-5 tens of hours, bits 0-3 units
    timecode.Hours = uint8_t(Bcd(p[4], 0x30));
    return true;
}

bool ReadRecDate(std::span<const uint8_t> frame, int n, TDVRecDate& date)
{
    DvPack datePack, timePack;
    const bool searched =
        FindPack(frame, DvPackRecTime, n, timePack) && FindPack(frame, DvPackRecDate, n, datePack);
    if (!searched) {
        // The fixed places of sequence 0, accepted with the right id or an id of zero.
        if (Sequences(frame.size(), n) < 1)
            return false;
        const uint8_t* d = frame.data() + FixedDatePack;
        const uint8_t* t = frame.data() + FixedTimePack;
        if ((d[0] != DvPackRecDate && d[0] != 0) || (t[0] != DvPackRecTime && t[0] != 0))
            return false;
        std::memcpy(datePack.data(), d, datePack.size());
        std::memcpy(timePack.data(), t, timePack.size());
    }
    // Bit layouts at PutDate and PutTime; the time pack's frames (PC1) and the date pack's
    // time zone (PC1) and week day (PC3 bits 5-7) are not read.
    date.Second = uint8_t(Bcd(timePack[2], 0x70));
    date.Minute = uint8_t(Bcd(timePack[3], 0x70));
    date.Hour = uint8_t(Bcd(timePack[4], 0x30));
    date.Day = uint8_t(Bcd(datePack[2], 0x30));
    date.Month = uint8_t(Bcd(datePack[3], 0x10));
    date.Year = FullYear(Bcd(datePack[4], 0xF0));
    return true;
}

bool ReadAudioInfo(std::span<const uint8_t> frame, int n, int& sampleRate, int& bits,
                   int& channels)
{
    DvDifBlock block;
    if (!FindAudioBlock(frame, DvPackAauxSource, n, block))
        return false;
    // The AAUX source pack is bytes 3..7 of the block: PC2 is byte 5, PC4 byte 7.
    const uint8_t pc2 = block[5];
    const uint8_t pc4 = block[7];

    // PC4  bit 7 emphasis off, bit 6 emphasis time constant, bits 3-5 sampling frequency,
    //      bits 0-2 quantization
    static constexpr std::array<int, 8> Rates = {48000, 44100, 32000, 0, 0, 0, 0, 0};
    static constexpr std::array<int, 8> Quantizations = {16, 12, 0, 0, 0, 0, 0, 0};
    sampleRate = Rates[(pc4 >> 3) & 0x07];
    bits = Quantizations[pc4 & 0x07];

    // PC2  bit 7 stereo mode, bits 5-6 channels per audio block (CHN), bit 4 pairing (PA),
    //      bits 0-3 audio mode. Only audio mode 0 is counted: 2 channels, halved when CHN's
    //      low bit is set, doubled when PA is set.
    static constexpr std::array<int, 4> ChannelsByChnPa = {2, 4, 1, 2};  // index: bit 5, bit 4
    channels = (pc2 & 0x0F) != 0 ? 0 : ChannelsByChnPa[(pc2 >> 4) & 0x03];
    return true;
}

bool ReadWide(std::span<const uint8_t> frame, int n, bool& wide)
{
    DvPack p;
    if (!FindPack(frame, DvPackVauxSourceControl, n, p))
        return false;
    // PC2  bits 0-2 display select mode: 2 is 16:9 full format; 7 is also written for 16:9
    const int display = p[2] & 0x07;
    wide = display == 2 || display == 7;
    return true;
}

bool ReadNTSC(std::span<const uint8_t> frame, bool& ntsc)
{
    if (frame.size() < 4)
        return false;
    switch (frame[3]) {
    case DifHeaderByte625:
        ntsc = false;
        return true;
    case DifHeaderByte525:
        ntsc = true;
        return true;
    default:
        return false;
    }
}

void WriteRecDate(std::span<uint8_t> frame, int n, const TDVRecDate& date, bool fillUnused)
{
    const int sequences = Sequences(frame.size(), n);
    for (int s = 0; s < sequences; ++s) {
        uint8_t* sequence = frame.data() + std::size_t(s) * DifSequenceSize;
        // Unused subcode packs become date and time packs in turn, starting with a date in
        // every sequence; existing date and time packs set the turn as well.
        bool dateNext = true;
        for (int i = 0; i < SubcodePackCount; ++i) {
            uint8_t* pack = sequence + PackOffsets[i];
            uint8_t& id = pack[0];
            if (id == DvPackUnused && fillUnused)
                id = dateNext ? DvPackRecDate : DvPackRecTime;
            if (id == DvPackRecDate) {
                PutDate(pack, date);
                dateNext = false;
            } else if (id == DvPackRecTime) {
                PutTime(pack, date);
                dateNext = true;
            }
        }
        for (int i = SubcodePackCount; i < int(PackOffsets.size()); ++i) {
            uint8_t* pack = sequence + PackOffsets[i];
            if (pack[0] == DvPackRecDate)
                PutDate(pack, date);
            else if (pack[0] == DvPackRecTime)
                PutTime(pack, date);
        }
    }
}

void WriteAauxRecDate(std::span<uint8_t> frame, int n, const TDVRecDate& date)
{
    const int sequences = Sequences(frame.size(), n);
    for (int s = 0; s < sequences; ++s) {
        uint8_t* sequence = frame.data() + std::size_t(s) * DifSequenceSize;
        for (int k = 0; k < AudioBlockCount; ++k) {
            uint8_t* pack = sequence + AudioBlockOffset(k) + DifIdSize;  // bytes 3..7: the AAUX pack
            if (pack[0] == DvPackAauxRecDate)
                PutDate(pack, date);
            else if (pack[0] == DvPackAauxRecTime)
                PutTime(pack, date);
        }
    }
}

void SetWide(std::span<uint8_t> frame, int n, bool wide)
{
    const int sequences = Sequences(frame.size(), n);
    for (int s = 0; s < sequences; ++s) {
        uint8_t* sequence = frame.data() + std::size_t(s) * DifSequenceSize;
        // Byte 12 of the header block is reserved and 0xFF in standard streams, which get
        // display mode 2 (16:9 full format); a stream that clears its low bits gets 7.
        const uint8_t wideMode = (sequence[12] & 0x07) != 0 ? 2 : 7;
        const uint8_t mode = wide ? wideMode : 0;
        for (int offset : PackOffsets) {
            uint8_t* pack = sequence + offset;
            if (pack[0] == DvPackVauxSourceControl)
                pack[2] = uint8_t((pack[2] & ~0x07) | mode);  // PC2 bits 0-2: display select
        }
    }
}

void SetVauxSystem(std::span<uint8_t> frame, int n, bool ntsc)
{
    const int sequences = Sequences(frame.size(), n);
    for (int s = 0; s < sequences; ++s) {
        uint8_t* sequence = frame.data() + std::size_t(s) * DifSequenceSize;
        for (int i = SubcodePackCount; i < int(PackOffsets.size()); ++i) {
            uint8_t* pack = sequence + PackOffsets[i];
            if (pack[0] == DvPackVauxSource)
                pack[3] = uint8_t(ntsc ? pack[3] & ~0x20 : pack[3] | 0x20);  // PC3 bit 5: 50/60
        }
    }
}

bool RecDateToDateTime(const TDVRecDate& date, TDateTime& result)
{
    const DateParts parts{date.Year, date.Month, date.Day, date.Hour, date.Minute, date.Second, 0};
    return TryEncodeDateTime(parts, result);
}

TDVRecDate RecDateFromDateTime(TDateTime value)
{
    const DateParts p = DecodeDateTime(value);
    return TDVRecDate{p.year, uint8_t(p.month), uint8_t(p.day), uint8_t(p.hour), uint8_t(p.minute),
                      uint8_t(p.second)};
}

bool DatecodeFromDateTime(TDateTime value, TDVRecDate& date)
{
    TDateTime first = 0;
    TDateTime end = 0;
    TryEncodeDate(DvFirstYear, 1, 1, first);
    TryEncodeDate(DvLastYear + 1, 1, 1, end);
    // Compared in whole milliseconds, as RecDateFromDateTime rounds: 2069-12-31 23:59:59.9996
    // would be stored as 2070-01-01 00:00:00. The range test comes first, so that llround
    // never sees a value it cannot hold.
    if (!(value > first - 1 && value < end + 1))
        return false;
    const long long ms = std::llround(value * MsPerDay);
    if (ms < std::llround(first * MsPerDay) || ms >= std::llround(end * MsPerDay))
        return false;
    date = RecDateFromDateTime(value);
    return true;
}

QString TimecodeText(const TDVTimecode& timecode)
{
    return QString::asprintf("%d:%.2d:%.2d:%.2d", int(int8_t(timecode.Hours)), int(timecode.Minutes),
                             int(timecode.Seconds), int(timecode.Frames));
}

}  // namespace ts
