// Feeds arbitrary bytes to the DV pack readers and writers: as they are (any size, any
// sequence count) and repeated to fill a whole 525/60 and a whole 625/50 frame. Beside
// memory safety it checks what the writers promise: nothing is written past the sequences
// looked at, a written date reads back, SetWide decides ReadWide.

#include "media/dvpacks.h"
#include "media/dvsystem.h"
#include "media/timeformats.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

using namespace ts;

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void ReadAll(std::span<const uint8_t> frame, int n)
{
    DvPack pack;
    DvDifBlock block;
    for (uint8_t id : {uint8_t(0x00), DvPackTimecode, DvPackRecDate, DvPackUnused})
        FindPack(frame, id, n, pack);
    FindAudioBlock(frame, DvPackAauxSource, n, block);

    TDVTimecode tc;
    if (ReadTimecode(frame, n, tc))
        TimecodeText(tc);
    TDVRecDate date;
    TDateTime when;
    if (ReadRecDate(frame, n, date) && RecDateToDateTime(date, when))
        Check(RecDateFromDateTime(when) == date);
    int rate, bits, channels;
    ReadAudioInfo(frame, n, rate, bits, channels);
    bool flag;
    ReadWide(frame, n, flag);
    ReadNTSC(frame, flag);
}

// A valid datecode that the two-digit year can carry, chosen by the input.
TDVRecDate DateFrom(std::span<const uint8_t> input)
{
    uint8_t b[6] = {7, 6, 5, 4, 3, 2};
    std::memcpy(b, input.data(), std::min(input.size(), sizeof b));
    return TDVRecDate{DvFirstYear + b[0] % 100, uint8_t(1 + b[1] % 12), uint8_t(1 + b[2] % 28),
                      uint8_t(b[3] % 24), uint8_t(b[4] % 60), uint8_t(b[5] % 60)};
}

void WriteAndCheck(std::vector<uint8_t>& frame, int n, const TDVRecDate& date)
{
    const std::size_t looked =
        n <= 0 ? 0 : std::min(frame.size() / DifSequenceSize, std::size_t(n)) * DifSequenceSize;
    const std::vector<uint8_t> tail(frame.begin() + std::ptrdiff_t(looked), frame.end());

    WriteRecDate(frame, n, date);
    DvPack pack;
    if (FindPack(frame, DvPackRecDate, n, pack) && FindPack(frame, DvPackRecTime, n, pack)) {
        TDVRecDate back;
        Check(ReadRecDate(frame, n, back));
        Check(back == date);
    }

    for (bool wide : {true, false}) {
        SetWide(frame, n, wide);
        bool read = !wide;
        if (ReadWide(frame, n, read))
            Check(read == wide);
    }

    Check(std::equal(tail.begin(), tail.end(), frame.begin() + std::ptrdiff_t(looked)));
    ReadAll(frame, n);
}

int64_t Int64From(std::span<const uint8_t> input, std::size_t at)
{
    int64_t v = 0;
    if (input.size() >= at + sizeof v)
        std::memcpy(&v, input.data() + at, sizeof v);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::span<const uint8_t> input(data, size);
    const TDVRecDate date = DateFrom(input);

    // The bytes as they are, with sequence counts callers pass and some they should not.
    for (int n : {-1, 0, 1, 10, 12, 100000})
        ReadAll(input, n);
    std::vector<uint8_t> copy(input.begin(), input.end());
    WriteAndCheck(copy, 12, date);
    WriteAndCheck(copy, size > 0 ? int8_t(data[0]) : 0, date);

    // The bytes repeated over whole frames of both systems.
    if (size > 0) {
        for (const DvSystem& system : DvSystems) {
            std::vector<uint8_t> frame(std::size_t(system.frameSize));
            for (std::size_t i = 0; i < frame.size(); i += size)
                std::memcpy(frame.data() + i, data, std::min(size, frame.size() - i));
            ReadAll(frame, system.sequences);
            WriteAndCheck(frame, DvSequenceCount(frame.size()), date);
        }
    }

    // The time texts on values taken from the input.
    const int64_t a = Int64From(input, 0), b = Int64From(input, 8);
    double fps;
    std::memcpy(&fps, &b, sizeof fps);
    FormatFrameDuration(a, b);
    FormatMsDuration(a);
    FormatFramesColon(int32_t(a), fps);
    FormatFramesDotted(int32_t(a), fps);
    FormatSrtTime(int32_t(a), fps);
    FormatFramesColon(int32_t(a), double(b % 1000) / 7.0);
    WaveFormatName(uint16_t(a));
    return 0;
}
