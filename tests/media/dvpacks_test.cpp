#include "media/dvpacks.h"

#include "base/datetime.h"
#include "media/dvsystem.h"

#include "support/printers.h"

#include <gtest/gtest.h>

#include <QFile>

#include <vector>

namespace ts {
namespace {

// The DIF block type and number of block b of a sequence: header, 2 subcode, 3 VAUX, then
// 9 groups of one audio block and 15 video blocks.
struct BlockId {
    int type, number;
};
BlockId DifBlockId(int b)
{
    if (b == 0)
        return {0, 0};
    if (b <= 2)
        return {1, b - 1};
    if (b <= 5)
        return {2, b - 3};
    const int group = (b - 6) / 16, index = (b - 6) % 16;
    return index == 0 ? BlockId{3, group} : BlockId{4, group * 15 + index - 1};
}

// A DV frame with every pack unused (0xFF) and the DIF block ids of a real stream: block
// type in bits 5-7 of byte 0, sequence number in bits 4-7 of byte 1, block number in byte 2.
std::vector<uint8_t> BlankFrame(const DvSystem& system)
{
    std::vector<uint8_t> frame(std::size_t(system.frameSize), 0xFF);
    for (int s = 0; s < system.sequences; ++s) {
        for (int b = 0; b < DifBlocksPerSequence; ++b) {
            const BlockId id = DifBlockId(b);
            uint8_t* block = frame.data() + s * DifSequenceSize + b * DifBlockSize;
            block[0] = uint8_t(id.type << 5 | 0x1F);
            block[1] = uint8_t(s << 4 | 0x07);
            block[2] = uint8_t(id.number);
        }
        frame[s * DifSequenceSize + 3] = system.ntsc ? 0x3F : 0xBF;  // header: DSF bit
    }
    return frame;
}

// Pack offsets inside a sequence: subcode block 1 or 2, sync block 0..5; VAUX block 3..5,
// pack 0..14.
std::size_t SubcodePack(int s, int block, int sync)
{
    return std::size_t(s) * DifSequenceSize + block * DifBlockSize + 6 + 8 * sync;
}
std::size_t VauxPack(int s, int block, int pack)
{
    return std::size_t(s) * DifSequenceSize + block * DifBlockSize + 3 + 5 * pack;
}
std::size_t AudioBlock(int s, int k)
{
    return std::size_t(s) * DifSequenceSize + (6 + 16 * k) * DifBlockSize;
}

void Put(std::vector<uint8_t>& frame, std::size_t at, std::initializer_list<uint8_t> bytes)
{
    std::copy(bytes.begin(), bytes.end(), frame.begin() + std::ptrdiff_t(at));
}

// A date pack and a time pack as camcorders write them: unused bits set.
void PutRecDate(std::vector<uint8_t>& frame, std::size_t datePack, std::size_t timePack,
                uint8_t yy, uint8_t mm, uint8_t dd, uint8_t h, uint8_t m, uint8_t s)
{
    Put(frame, datePack, {DvPackRecDate, 0xFF, uint8_t(0xC0 | dd), uint8_t(0xE0 | mm), yy});
    Put(frame, timePack, {DvPackRecTime, 0xFF, uint8_t(0x80 | s), uint8_t(0x80 | m), uint8_t(0xC0 | h)});
}

std::vector<uint8_t> ReadSample(const char* name)
{
    QFile file(QStringLiteral(TAPESTAMP_SAMPLES_DIR "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    return std::vector<uint8_t>(data.begin(), data.end());
}

TEST(DvPacks, SequenceCountFollowsFrameSize)
{
    EXPECT_EQ(DvSequenceCount(120000), 10);
    EXPECT_EQ(DvSequenceCount(144000), 12);
    EXPECT_EQ(DvSequenceCount(143999), 0);
    EXPECT_EQ(DvSequenceCount(0), 0);
}

TEST(DvPacks, BlankFrameFindsNothingAndKeepsOutputs)
{
    for (const DvSystem& system : DvSystems) {
        const auto frame = BlankFrame(system);
        TDVRecDate date{1999, 1, 2, 3, 4, 5};
        TDVTimecode tc{1, 2, 3, 4};
        int rate = -1, bits = -1, channels = -1;
        bool wide = true;
        EXPECT_FALSE(ReadRecDate(frame, system.sequences, date));
        EXPECT_FALSE(ReadTimecode(frame, system.sequences, tc));
        EXPECT_FALSE(ReadAudioInfo(frame, system.sequences, rate, bits, channels));
        EXPECT_FALSE(ReadWide(frame, system.sequences, wide));
        EXPECT_EQ(date, (TDVRecDate{1999, 1, 2, 3, 4, 5}));
        EXPECT_EQ(tc, (TDVTimecode{1, 2, 3, 4}));
        EXPECT_EQ(rate, -1);
        EXPECT_TRUE(wide);
        bool ntsc = !system.ntsc;
        EXPECT_TRUE(ReadNTSC(frame, ntsc));
        EXPECT_EQ(ntsc, system.ntsc);
    }
}

TEST(DvPacks, FindPackSearchesSubcodeBeforeVauxAndSequenceZeroFirst)
{
    auto frame = BlankFrame(DvPal);
    Put(frame, VauxPack(0, 3, 0), {0x70, 1, 1, 1, 1});
    Put(frame, SubcodePack(0, 2, 5), {0x70, 2, 2, 2, 2});  // last subcode pack of sequence 0
    Put(frame, SubcodePack(1, 1, 0), {0x70, 3, 3, 3, 3});  // first pack of sequence 1
    DvPack pack{};
    ASSERT_TRUE(FindPack(frame, 0x70, 12, pack));
    EXPECT_EQ(pack, (DvPack{0x70, 2, 2, 2, 2}));

    // With the first sequence out of sight (n = 0) nothing is looked at.
    EXPECT_FALSE(FindPack(frame, 0x70, 0, pack));
    EXPECT_FALSE(FindPack(frame, 0x71, 12, pack));
}

TEST(DvPacks, SubcodeDateWinsOverVaux)
{
    auto frame = BlankFrame(DvPal);
    PutRecDate(frame, VauxPack(0, 5, 11), VauxPack(0, 5, 12), 0x04, 0x12, 0x31, 0x23, 0x59, 0x59);
    PutRecDate(frame, SubcodePack(0, 1, 3), SubcodePack(0, 1, 4), 0x97, 0x06, 0x15, 0x08, 0x30, 0x00);
    TDVRecDate date;
    ASSERT_TRUE(ReadRecDate(frame, 12, date));
    EXPECT_EQ(date, (TDVRecDate{1997, 6, 15, 8, 30, 0}));
}

TEST(DvPacks, DecodesRecordingDateAndTime)
{
    auto frame = BlankFrame(DvNtsc);
    PutRecDate(frame, VauxPack(0, 5, 11), VauxPack(0, 5, 12), 0x04, 0x12, 0x31, 0x23, 0x59, 0x59);
    TDVRecDate date;
    ASSERT_TRUE(ReadRecDate(frame, 10, date));
    EXPECT_EQ(date, (TDVRecDate{2004, 12, 31, 23, 59, 59}));
    TDateTime when = 0;
    ASSERT_TRUE(RecDateToDateTime(date, when));
    EXPECT_NEAR(when, 38352.0 + 86399.0 / 86400.0, 1e-9);
}

TEST(DvPacks, TwoDigitYearsBelong1970To2069)
{
    struct Case {
        uint8_t yearByte;
        int year;
    } cases[] = {
        {0x70, 1970}, {0x95, 1995}, {0x99, 1999}, {0x00, 2000}, {0x24, 2024}, {0x25, 2025},
        {0x26, 2026}, {0x69, 2069}, {0xFF, 2065},  // 15 tens and 15 units: 165
        {0xA0, 2000},                              // 10 tens: 100
    };
    for (const Case& c : cases) {
        auto frame = BlankFrame(DvPal);
        PutRecDate(frame, VauxPack(0, 5, 11), VauxPack(0, 5, 12), c.yearByte, 0x01, 0x01, 0, 0, 0);
        TDVRecDate date;
        ASSERT_TRUE(ReadRecDate(frame, 12, date));
        EXPECT_EQ(date.Year, c.year) << "year byte " << int(c.yearByte);
    }
}

TEST(DvPacks, UnusedDateBitsGiveAnInvalidDatecode)
{
    auto frame = BlankFrame(DvPal);
    Put(frame, VauxPack(0, 5, 11), {DvPackRecDate, 0xFF, 0xFF, 0xFF, 0xFF});
    Put(frame, VauxPack(0, 5, 12), {DvPackRecTime, 0xFF, 0x80, 0x80, 0xC0});
    TDVRecDate date;
    ASSERT_TRUE(ReadRecDate(frame, 12, date));
    EXPECT_EQ(date.Month, 25);
    EXPECT_EQ(date.Day, 45);
    TDateTime when = 123;
    EXPECT_FALSE(RecDateToDateTime(date, when));
    EXPECT_EQ(when, 123);
}

TEST(DvPacks, FixedPlacesAcceptZeroIds)
{
    struct Case {
        uint8_t dateId, timeId;
        bool found;
    } cases[] = {
        {0x00, 0x00, true},
        {0x62, 0x00, true},
        {0x00, 0x63, true},
        {0x00, 0x64, false},
        {0x61, 0x00, false},
    };
    for (const Case& c : cases) {
        auto frame = BlankFrame(DvPal);
        // Bytes 458 and 463 of the frame: VAUX block 5, packs 12 and 13.
        ASSERT_EQ(VauxPack(0, 5, 11), 458u);
        PutRecDate(frame, 458, 463, 0x08, 0x07, 0x14, 0x21, 0x36, 0x28);
        frame[458] = c.dateId;
        frame[463] = c.timeId;
        TDVRecDate date;
        EXPECT_EQ(ReadRecDate(frame, 12, date), c.found) << int(c.dateId) << " " << int(c.timeId);
        if (c.found) {
            EXPECT_EQ(date, (TDVRecDate{2008, 7, 14, 21, 36, 28}));
        }
    }

    // A time pack found elsewhere does not help a date found nowhere: both come from the
    // fixed places.
    auto frame = BlankFrame(DvPal);
    PutRecDate(frame, 458, 463, 0x08, 0x07, 0x14, 0x21, 0x36, 0x28);
    frame[458] = 0;
    Put(frame, SubcodePack(0, 1, 0), {DvPackRecTime, 0xFF, 0x80, 0x80, 0xC0});
    TDVRecDate date;
    ASSERT_TRUE(ReadRecDate(frame, 12, date));
    EXPECT_EQ(date, (TDVRecDate{2008, 7, 14, 21, 36, 28}));
}

TEST(DvPacks, ReadsTimecode)
{
    auto frame = BlankFrame(DvNtsc);
    // Colour-frame, drop-frame and binary group flags set around the digits.
    Put(frame, SubcodePack(3, 2, 1), {DvPackTimecode, 0xE9, 0xD7, 0xB5, 0xD2});
    TDVTimecode tc;
    ASSERT_TRUE(ReadTimecode(frame, 10, tc));
    EXPECT_EQ(tc, (TDVTimecode{12, 35, 57, 29}));
    EXPECT_EQ(TimecodeText(tc), QStringLiteral("12:35:57:29"));
    EXPECT_EQ(TimecodeText(TDVTimecode{0, 0, 2, 20}), QStringLiteral("0:00:02:20"));
    EXPECT_EQ(TimecodeText(TDVTimecode{0xFF, 5, 6, 7}), QStringLiteral("-1:05:06:07"));
}

TEST(DvPacks, AudioFormatFromSourcePack)
{
    struct Case {
        uint8_t pc2, pc4;
        int rate, bits, channels;
    } cases[] = {
        {0x00, 0x00, 48000, 16, 2},
        {0x00, 0x08, 44100, 16, 2},
        {0x00, 0x11, 32000, 12, 2},
        {0x00, 0x12, 32000, 0, 2},
        {0x00, 0x18, 0, 16, 2},    // sampling frequency 3: reserved
        {0x10, 0xC0, 48000, 16, 4},  // emphasis bits ignored
        {0x20, 0x00, 48000, 16, 1},
        {0x30, 0x00, 48000, 16, 2},
        {0xB0, 0x00, 48000, 16, 2},  // stereo mode bit ignored
        {0x01, 0x00, 48000, 16, 0},  // another audio mode
    };
    for (const Case& c : cases) {
        auto frame = BlankFrame(DvPal);
        Put(frame, AudioBlock(2, 4) + 3, {DvPackAauxSource, 0xD0, c.pc2, 0xC0, c.pc4});
        int rate = -1, bits = -1, channels = -1;
        ASSERT_TRUE(ReadAudioInfo(frame, 12, rate, bits, channels));
        EXPECT_EQ(rate, c.rate) << int(c.pc2) << "/" << int(c.pc4);
        EXPECT_EQ(bits, c.bits) << int(c.pc2) << "/" << int(c.pc4);
        EXPECT_EQ(channels, c.channels) << int(c.pc2) << "/" << int(c.pc4);
    }
}

TEST(DvPacks, FindAudioBlockCopiesTheWholeBlock)
{
    auto frame = BlankFrame(DvPal);
    Put(frame, AudioBlock(0, 8) + 3, {DvPackAauxSource, 1, 2, 3, 4});
    frame[AudioBlock(0, 8) + 79] = 0x42;
    Put(frame, AudioBlock(1, 0) + 3, {DvPackAauxSource, 5, 6, 7, 8});
    DvDifBlock block{};
    ASSERT_TRUE(FindAudioBlock(frame, DvPackAauxSource, 12, block));
    EXPECT_EQ(block[0], 0x7F);  // audio block id
    EXPECT_EQ(block[4], 1);
    EXPECT_EQ(block[79], 0x42);
    // Audio ids are not searched among the VAUX packs, nor the other way round.
    Put(frame, VauxPack(0, 3, 0), {0x51, 0, 0, 0, 0});
    EXPECT_FALSE(FindAudioBlock(frame, 0x51, 12, block));
    DvPack pack;
    EXPECT_FALSE(FindPack(frame, DvPackAauxSource, 12, pack));
}

TEST(DvPacks, WideFromDisplaySelectMode)
{
    for (int mode = 0; mode < 8; ++mode) {
        auto frame = BlankFrame(DvPal);
        Put(frame, VauxPack(0, 3, 1), {DvPackVauxSourceControl, 0xFF, uint8_t(0xF8 | mode), 0xFC, 0xFF});
        bool wide = false;
        ASSERT_TRUE(ReadWide(frame, 12, wide));
        EXPECT_EQ(wide, mode == 2 || mode == 7) << mode;
    }
}

TEST(DvPacks, NtscFromHeaderByte)
{
    const uint8_t bytes[] = {0x3F, 0xBF, 0x3E, 0xFF};
    for (uint8_t b : bytes) {
        std::vector<uint8_t> frame(4, 0);
        frame[3] = b;
        bool ntsc = false;
        const bool found = ReadNTSC(frame, ntsc);
        EXPECT_EQ(found, b == 0x3F || b == 0xBF);
        EXPECT_EQ(ntsc, b == 0x3F);
    }
    bool ntsc = true;
    EXPECT_FALSE(ReadNTSC(std::span<const uint8_t>(), ntsc));
    EXPECT_TRUE(ntsc);
}

TEST(DvPacks, WriteRecDateTurnsUnusedSubcodePacksIntoDateAndTime)
{
    auto frame = BlankFrame(DvNtsc);
    const TDVRecDate when{2026, 3, 9, 7, 45, 31};
    WriteRecDate(frame, 10, when);
    for (int s = 0; s < 10; ++s) {
        for (int i = 0; i < 12; ++i) {
            const auto at = frame.begin() + std::ptrdiff_t(SubcodePack(s, 1 + i / 6, i % 6));
            const std::vector<uint8_t> pack(at, at + 5);
            if (i % 2 == 0)  // date; week day, time zone and reserved bits stay set
                EXPECT_EQ(pack, (std::vector<uint8_t>{0x62, 0xFF, 0xC9, 0xE3, 0x26})) << s << " " << i;
            else
                EXPECT_EQ(pack, (std::vector<uint8_t>{0x63, 0xFF, 0xB1, 0xC5, 0xC7})) << s << " " << i;
        }
        // VAUX holds no date packs and gets none.
        for (int p = 0; p < 15; ++p)
            EXPECT_EQ(frame[VauxPack(s, 5, p)], 0xFF);
    }
    TDVRecDate back;
    ASSERT_TRUE(ReadRecDate(frame, 10, back));
    EXPECT_EQ(back, when);
}

TEST(DvPacks, WriteRecDateKeepsOtherPacksAndFollowsExistingOnes)
{
    auto frame = BlankFrame(DvPal);
    // Sequence 0: a timecode, then a time pack first (so the next unused pack gets a date),
    // and a VAUX date/time pair with week day bits 0.
    Put(frame, SubcodePack(0, 1, 0), {DvPackTimecode, 0x12, 0x34, 0x56, 0x01});
    Put(frame, SubcodePack(0, 1, 1), {DvPackRecTime, 0x00, 0x00, 0x00, 0x00});
    Put(frame, VauxPack(0, 5, 11), {DvPackRecDate, 0x00, 0x00, 0x00, 0x00});
    Put(frame, VauxPack(0, 5, 12), {DvPackRecTime, 0x00, 0x00, 0x00, 0x00});
    WriteRecDate(frame, 12, TDVRecDate{1998, 11, 30, 13, 5, 9});

    auto pack = [&](std::size_t at) { return std::vector<uint8_t>(frame.begin() + std::ptrdiff_t(at), frame.begin() + std::ptrdiff_t(at) + 5); };
    EXPECT_EQ(pack(SubcodePack(0, 1, 0)), (std::vector<uint8_t>{0x13, 0x12, 0x34, 0x56, 0x01}));
    EXPECT_EQ(pack(SubcodePack(0, 1, 1)), (std::vector<uint8_t>{0x63, 0x00, 0x09, 0x05, 0x13}));
    EXPECT_EQ(frame[SubcodePack(0, 1, 2)], DvPackRecDate);
    EXPECT_EQ(frame[SubcodePack(0, 1, 3)], DvPackRecTime);
    EXPECT_EQ(pack(VauxPack(0, 5, 11)), (std::vector<uint8_t>{0x62, 0x00, 0x30, 0x11, 0x98}));
    EXPECT_EQ(pack(VauxPack(0, 5, 12)), (std::vector<uint8_t>{0x63, 0x00, 0x09, 0x05, 0x13}));
    // The turn restarts with a date in every sequence.
    EXPECT_EQ(frame[SubcodePack(1, 1, 0)], DvPackRecDate);
    // Audio blocks are not subcode.
    EXPECT_EQ(frame[AudioBlock(0, 0) + 3], 0xFF);
}

TEST(DvPacks, WriteAauxRecDateWritesOnlyTheAudioDatePacks)
{
    auto frame = BlankFrame(DvNtsc);
    // Sony's layout: source, source control, date, time in consecutive audio blocks, moved
    // by three blocks in every other sequence; a subcode date pack beside them.
    for (int s = 0; s < 10; ++s) {
        const int k = s % 2 == 0 ? 3 : 0;
        Put(frame, AudioBlock(s, k) + 3, {DvPackAauxSource, 0xCF, 0x30, 0xC0, 0xD1});
        Put(frame, AudioBlock(s, k + 2) + 3, {DvPackAauxRecDate, 0xFF, 0xC8, 0xE7, 0x24});
        Put(frame, AudioBlock(s, k + 3) + 3, {DvPackAauxRecTime, 0xFF, 0xD8, 0xD5, 0xD9});
    }
    Put(frame, SubcodePack(0, 1, 1), {DvPackRecDate, 0xFF, 0xC8, 0xE7, 0x24});
    auto expected = frame;
    for (int s = 0; s < 10; ++s) {
        const int k = s % 2 == 0 ? 3 : 0;
        Put(expected, AudioBlock(s, k + 2) + 3, {DvPackAauxRecDate, 0xFF, 0xC1, 0xE1, 0x05});
        Put(expected, AudioBlock(s, k + 3) + 3, {DvPackAauxRecTime, 0xFF, 0x80, 0x80, 0xC0});
    }
    WriteAauxRecDate(frame, 10, TDVRecDate{2005, 1, 1, 0, 0, 0});
    EXPECT_TRUE(frame == expected);

    // Short buffers are not overrun.
    std::vector<uint8_t> piece(frame.begin(), frame.begin() + 4400);
    const auto before = piece;
    WriteAauxRecDate(piece, 10, TDVRecDate{2005, 1, 1, 0, 0, 0});
    EXPECT_EQ(piece, before);
}

TEST(DvPacks, WriteRecDateKeepsTensThatDoNotFit)
{
    auto frame = BlankFrame(DvPal);
    Put(frame, VauxPack(0, 5, 11), {DvPackRecDate, 0x00, 0x00, 0x00, 0x00});
    Put(frame, VauxPack(0, 5, 12), {DvPackRecTime, 0x00, 0x00, 0x00, 0x00});
    // Day 45 has 4 tens (field holds 0-3), month 25 has 2 (0-1), second 95 has 9 (0-7), hour
    // 42 has 4 (0-3): only the units are written.
    WriteRecDate(frame, 12, TDVRecDate{2107, 25, 45, 42, 59, 95});
    EXPECT_EQ(frame[VauxPack(0, 5, 11) + 2], 0x05);
    EXPECT_EQ(frame[VauxPack(0, 5, 11) + 3], 0x05);
    EXPECT_EQ(frame[VauxPack(0, 5, 11) + 4], 0x07);
    EXPECT_EQ(frame[VauxPack(0, 5, 12) + 2], 0x05);
    EXPECT_EQ(frame[VauxPack(0, 5, 12) + 3], 0x59);
    EXPECT_EQ(frame[VauxPack(0, 5, 12) + 4], 0x02);
}

TEST(DvPacks, SetWideChangesOnlyTheDisplayMode)
{
    auto frame = BlankFrame(DvPal);
    for (int s = 0; s < 12; ++s) {
        Put(frame, VauxPack(s, 3, 1), {DvPackVauxSourceControl, 0xFF, 0xF8, 0xFC, 0xFF});
        Put(frame, SubcodePack(s, 2, 0), {DvPackVauxSourceControl, 0xFF, 0x0A, 0xFC, 0xFF});
    }
    // A header with the low bits of byte 12 clear asks for mode 7 in that sequence.
    frame[5 * DifSequenceSize + 12] = 0xF8;

    SetWide(frame, 12, true);
    for (int s = 0; s < 12; ++s) {
        const uint8_t mode = s == 5 ? 7 : 2;
        EXPECT_EQ(frame[VauxPack(s, 3, 1) + 2], 0xF8 | mode) << s;
        EXPECT_EQ(frame[SubcodePack(s, 2, 0) + 2], 0x08 | mode) << s;
        EXPECT_EQ(frame[VauxPack(s, 3, 1) + 3], 0xFC);
    }
    bool wide = false;
    ASSERT_TRUE(ReadWide(frame, 12, wide));
    EXPECT_TRUE(wide);

    SetWide(frame, 12, false);
    for (int s = 0; s < 12; ++s) {
        EXPECT_EQ(frame[VauxPack(s, 3, 1) + 2], 0xF8) << s;
        EXPECT_EQ(frame[SubcodePack(s, 2, 0) + 2], 0x08) << s;
    }
    ASSERT_TRUE(ReadWide(frame, 12, wide));
    EXPECT_FALSE(wide);
}

TEST(DvPacks, ShortBuffersAreNeverOverrun)
{
    // n larger than the buffer: only the sequences present are looked at or written.
    auto frame = BlankFrame(DvPal);
    PutRecDate(frame, VauxPack(1, 5, 11), VauxPack(1, 5, 12), 0x04, 0x12, 0x31, 0x23, 0x59, 0x59);
    std::vector<uint8_t> one(frame.begin(), frame.begin() + DifSequenceSize + 100);
    TDVRecDate date;
    EXPECT_FALSE(ReadRecDate(one, 12, date));
    std::vector<uint8_t> two(frame.begin(), frame.begin() + 2 * DifSequenceSize);
    EXPECT_TRUE(ReadRecDate(two, 12, date));

    // Shorter than a sequence: nothing found, nothing written, even at the fixed places.
    std::vector<uint8_t> piece(frame.begin(), frame.begin() + 4400);
    piece[458] = 0;
    piece[463] = 0;
    const auto before = piece;
    EXPECT_FALSE(ReadRecDate(piece, 12, date));
    WriteRecDate(piece, 12, TDVRecDate{2000, 1, 1, 0, 0, 0});
    SetWide(piece, 12, true);
    EXPECT_EQ(piece, before);
    EXPECT_FALSE(ReadRecDate(frame, -1, date));
}

TEST(DvPacks, RecDateFromDateTimeDropsMilliseconds)
{
    TDateTime t = 0;
    ASSERT_TRUE(TryEncodeDateTime({2004, 12, 31, 23, 59, 59, 999}, t));
    EXPECT_EQ(RecDateFromDateTime(t), (TDVRecDate{2004, 12, 31, 23, 59, 59}));
    ASSERT_TRUE(TryEncodeDateTime({2010, 2, 16, 21, 36, 28, 0}, t));
    EXPECT_EQ(RecDateFromDateTime(t + 0.9996 / SecondsPerDay), (TDVRecDate{2010, 2, 16, 21, 36, 29}));
}

TEST(DvPacks, RealCamcorderFrames)
{
    const auto sony = ReadSample("video-tools_sony_perfect.dv");
    if (sony.size() != 120000)
        GTEST_SKIP() << "samples not present";
    const int n = DvSequenceCount(sony.size());
    TDVRecDate date;
    TDVTimecode tc;
    bool ntsc = false, wide = true;
    int rate = 0, bits = 0, channels = 0;
    ASSERT_TRUE(ReadRecDate(sony, n, date));
    EXPECT_EQ(date, (TDVRecDate{2024, 7, 8, 19, 55, 58}));
    ASSERT_TRUE(ReadTimecode(sony, n, tc));
    EXPECT_EQ(TimecodeText(tc), QStringLiteral("0:00:02:20"));
    ASSERT_TRUE(ReadNTSC(sony, ntsc));
    EXPECT_TRUE(ntsc);
    ASSERT_TRUE(ReadWide(sony, n, wide));
    EXPECT_FALSE(wide);
    ASSERT_TRUE(ReadAudioInfo(sony, n, rate, bits, channels));
    EXPECT_EQ(rate, 32000);
    EXPECT_EQ(bits, 12);

    const auto gap = ReadSample("video-tools_sony_drop_frame.dv");
    ASSERT_EQ(gap.size(), 120000u);
    EXPECT_FALSE(ReadRecDate(gap, 10, date));
    EXPECT_FALSE(ReadTimecode(gap, 10, tc));

    // A cut piece of a PAL frame (4400 bytes) is shorter than a sequence: it is not read.
    const auto piece = ReadSample("exiftool_DV.dv");
    ASSERT_EQ(piece.size(), 4400u);
    EXPECT_FALSE(ReadRecDate(piece, 12, date));
    // Padded to a whole frame it shows its 2010 date, 16:9 picture and timecode.
    auto padded = BlankFrame(DvPal);
    std::copy(piece.begin(), piece.end(), padded.begin());
    ASSERT_TRUE(ReadRecDate(padded, 12, date));
    EXPECT_EQ(date, (TDVRecDate{2010, 2, 16, 21, 36, 28}));
    ASSERT_TRUE(ReadWide(padded, 12, wide));
    EXPECT_TRUE(wide);
    ASSERT_TRUE(ReadTimecode(padded, 12, tc));
    EXPECT_EQ(TimecodeText(tc), QStringLiteral("0:00:04:24"));
}

}  // namespace
}  // namespace ts
