#pragma once
// The two DV systems of consumer DV (IEC 61834), as one table. DV frames are recognised by
// their size alone: 120000 bytes for 525/60, 144000 bytes for 625/50.

#include "media/difblocks.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace ts {

struct DvSystem {
    bool ntsc;               // 525/60 when true, 625/50 otherwise
    int sequences;           // DIF sequences per frame
    int frameSize;           // bytes per frame
    uint32_t rate, scale;    // frame rate as rate/scale, as in AVI stream headers
    int64_t avgTimePerFrame; // 100 ns units
    int width, height;       // decoded picture size
    double fps() const { return double(rate) / double(scale); }
};

inline constexpr std::array<DvSystem, 2> DvSystems = {{
    {true, 10, 120000, 30000, 1001, 333667, 720, 480},
    {false, 12, 144000, 25, 1, 400000, 720, 576},
}};

inline constexpr const DvSystem& DvNtsc = DvSystems[0];
inline constexpr const DvSystem& DvPal = DvSystems[1];

// The system that a source pack (AAUX 0x50, VAUX 0x60) names by its 50/60 bit, PC3 bit 5
// (1 = 625/50), given as the pack's payload PC1..PC4 in the order DVINFO stores it.
constexpr const DvSystem& DvSystemOfSourcePayload(uint32_t payload)
{
    return payload & 0x200000 ? DvPal : DvNtsc;
}

// The system whose frames have this size; nullptr for any other size.
constexpr const DvSystem* DvSystemForFrameSize(std::size_t size)
{
    for (const DvSystem& s : DvSystems)
        if (std::size_t(s.frameSize) == size)
            return &s;
    return nullptr;
}

// The system of a DV frame recognised by its content, whatever a container calls it:
// `size` bytes of one system's frame size whose first DIF sequence starts with the header,
// subcode, VAUX, audio and video sections in their places (section type in the top three
// bits of each block's first byte) and whose header's DSF bit (byte 3, bit 7: set for
// 625/50) names that system. nullptr for anything else.
inline const DvSystem* DvSystemOfFrame(const uint8_t* frame, std::size_t size)
{
    const DvSystem* system = DvSystemForFrameSize(size);
    if (!system || !frame)
        return nullptr;
    // Header, subcode x2, VAUX x3, then the first audio and video blocks.
    for (int block = 0; block <= DifAudioPlace.first + 1; ++block)
        if (DifSectionOf(frame + DifBlockOffset(0, block)) != DifSectionAt(block))
            return nullptr;
    const bool dsf625 = (frame[DifHeaderDsfByte] & DifDsfBit) != 0;
    return dsf625 == !system->ntsc ? system : nullptr;
}

}  // namespace ts
