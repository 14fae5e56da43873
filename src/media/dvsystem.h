#pragma once
// The two DV systems of consumer DV (IEC 61834), as one table. DV frames are recognised by
// their size alone: 120000 bytes for 525/60, 144000 bytes for 625/50.

#include <array>
#include <cstddef>
#include <cstdint>

namespace ts {

constexpr int DifBlockSize = 80;
constexpr int DifBlocksPerSequence = 150;
constexpr int DifSequenceSize = DifBlockSize * DifBlocksPerSequence;  // 12000
// Header, two subcode and three VAUX blocks at the start of every sequence.
constexpr int DifHeaderAreaSize = 6 * DifBlockSize;  // 480

struct DvSystem {
    bool ntsc;               // 525/60 when true, 625/50 otherwise
    int sequences;           // DIF sequences per frame
    int frameSize;           // bytes per frame
    uint32_t rate, scale;    // frame rate as rate/scale, as in AVI stream headers
    int64_t avgTimePerFrame; // 100 ns units
    int width, height;       // decoded picture size
    double fps() const { return double(rate) / double(scale); }
};

constexpr std::array<DvSystem, 2> DvSystems = {{
    {true, 10, 120000, 30000, 1001, 333667, 720, 480},
    {false, 12, 144000, 25, 1, 400000, 720, 576},
}};

inline constexpr const DvSystem& DvNtsc = DvSystems[0];
inline constexpr const DvSystem& DvPal = DvSystems[1];

// The system whose frames have this size; nullptr for any other size.
constexpr const DvSystem* DvSystemForFrameSize(std::size_t size)
{
    for (const DvSystem& s : DvSystems)
        if (std::size_t(s.frameSize) == size)
            return &s;
    return nullptr;
}

}  // namespace ts
