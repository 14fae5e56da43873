#pragma once
// Where things sit in the DIF blocks of a DV frame (IEC 61834), as one table: the section of
// every block of a sequence, the three ID bytes that start each block, the header block's
// DSF byte and the places of the subcode, VAUX and AAUX packs. Frame builders, pack readers
// and writers and the filters that copy header areas all take their offsets from here.
//
// A DIF sequence of 12000 bytes is 150 blocks of 80 bytes:
//   block 0            header
//   blocks 1, 2        subcode: 6 sync blocks of 8 bytes from byte 3 (3 ID bytes, a pack)
//   blocks 3, 4, 5     VAUX: 15 packs of 5 bytes from byte 3
//   blocks 6 + 16k     audio (k = 0..8): the AAUX pack at bytes 3..7
//   the other 135      video
//
// ID bytes of every block:
//   ID0  bits 7-5 SCT section type, bit 4 reserved (1), bits 3-0 Arb (0xF: no information)
//   ID1  bits 7-4 Dseq DIF sequence number, bit 3 FSC channel, bits 2-0 reserved (1s)
//   ID2  DBN, the number of the block within its section type

#include <array>
#include <cstddef>
#include <cstdint>

namespace ts {

constexpr int DifBlockSize = 80;
constexpr int DifBlocksPerSequence = 150;
constexpr int DifSequenceSize = DifBlockSize * DifBlocksPerSequence;  // 12000
// Header, two subcode and three VAUX blocks at the start of every sequence.
constexpr int DifHeaderAreaSize = 6 * DifBlockSize;  // 480

enum class DifSection : uint8_t { Header = 0, Subcode = 1, Vaux = 2, Audio = 3, Video = 4 };

constexpr int DifIdSize = 3;

// The blocks of one section in a sequence: `count` blocks from `first`, `stride` apart.
struct DifSectionPlace {
    DifSection section;
    int first;
    int count;
    int stride;
    constexpr int block(int i) const { return first + i * stride; }
};

inline constexpr std::array<DifSectionPlace, 4> DifSectionPlaces = {{
    {DifSection::Header, 0, 1, 1},
    {DifSection::Subcode, 1, 2, 1},
    {DifSection::Vaux, 3, 3, 1},
    {DifSection::Audio, 6, 9, 16},
}};

inline constexpr const DifSectionPlace& DifHeaderPlace = DifSectionPlaces[0];
inline constexpr const DifSectionPlace& DifSubcodePlace = DifSectionPlaces[1];
inline constexpr const DifSectionPlace& DifVauxPlace = DifSectionPlaces[2];
inline constexpr const DifSectionPlace& DifAudioPlace = DifSectionPlaces[3];

// Header, subcode and VAUX: the blocks at the start of every sequence.
constexpr int DifHeaderAreaBlocks = DifVauxPlace.first + DifVauxPlace.count;
static_assert(DifHeaderAreaBlocks * DifBlockSize == DifHeaderAreaSize);

// The section a block belongs to by its place in the sequence (0..149).
constexpr DifSection DifSectionAt(int block)
{
    for (const DifSectionPlace& place : DifSectionPlaces)
        for (int i = 0; i < place.count; ++i)
            if (place.block(i) == block)
                return place.section;
    return DifSection::Video;
}

// The section type a block's ID0 names.
constexpr DifSection DifSectionOf(const uint8_t* block)
{
    return DifSection(block[0] >> 5);
}

// The three ID bytes of a block, FSC 0 (the only channel at 25 Mbit/s), no Arb information.
constexpr std::array<uint8_t, DifIdSize> DifBlockId(DifSection section, int sequence, int blockNumber)
{
    return {uint8_t(uint8_t(section) << 5 | 0x10 | 0x0F), uint8_t(sequence << 4 | 0x07), uint8_t(blockNumber)};
}

// Whether a block is the first header block of a frame: section type header, sequence 0,
// block 0 (Arb, FSC and the reserved bits are not looked at).
constexpr bool IsFirstHeaderBlock(const uint8_t* block)
{
    return (block[0] & 0xE0) == 0 && (block[1] & 0xF0) == 0 && block[2] == 0;
}

// Byte 3 of a header block: the DSF bit (bit 7: 0 for 525/60, 1 for 625/50), a zero bit and
// six reserved bits set.
constexpr int DifHeaderDsfByte = 3;
constexpr uint8_t DifDsfBit = 0x80;
constexpr uint8_t DifHeaderByte525 = 0x3F;
constexpr uint8_t DifHeaderByte625 = 0xBF;
constexpr uint8_t DifHeaderByte(bool ntsc)
{
    return ntsc ? DifHeaderByte525 : DifHeaderByte625;
}

// Packs per block: 6 sync blocks of a subcode block, 15 packs of a VAUX block.
constexpr int DifSubcodeSyncBlocks = 6;
constexpr int DifSubcodeSyncBlockSize = 8;
constexpr int DifVauxPacks = 15;
constexpr int DifPackSize = 5;

// Byte offsets within a frame.
constexpr std::size_t DifBlockOffset(int sequence, int block)
{
    return std::size_t(sequence) * DifSequenceSize + std::size_t(block) * DifBlockSize;
}
// The pack of subcode sync block 0..11 (6 in each of the two blocks), after its 3 ID bytes.
constexpr std::size_t DifSubcodePackOffset(int sequence, int syncBlock)
{
    return DifBlockOffset(sequence, DifSubcodePlace.block(syncBlock / DifSubcodeSyncBlocks)) + DifIdSize +
           std::size_t(syncBlock % DifSubcodeSyncBlocks) * DifSubcodeSyncBlockSize + 3;
}
// VAUX pack 0..44 (15 in each of the three blocks).
constexpr std::size_t DifVauxPackOffset(int sequence, int pack)
{
    return DifBlockOffset(sequence, DifVauxPlace.block(pack / DifVauxPacks)) + DifIdSize +
           std::size_t(pack % DifVauxPacks) * DifPackSize;
}
// Audio block 0..8: the AAUX pack at DifIdSize, the samples from DifAudioDataOffset.
constexpr int DifAudioDataOffset = DifIdSize + DifPackSize;
constexpr std::size_t DifAudioBlockOffset(int sequence, int k)
{
    return DifBlockOffset(sequence, DifAudioPlace.block(k));
}

static_assert(DifSubcodePackOffset(0, 0) == 86 && DifSubcodePackOffset(0, 11) == 206);
static_assert(DifVauxPackOffset(0, 0) == 243 && DifVauxPackOffset(0, 41) == 458);
static_assert(DifAudioBlockOffset(1, 8) == 12000 + 134 * 80);

}  // namespace ts
