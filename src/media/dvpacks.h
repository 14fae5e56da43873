#pragma once
// Reading and writing the metadata packs of DV frames (IEC 61834): the recording date and
// time (the datecode), the tape timecode, the audio format and the 16:9 flag.
//
// A frame is taken as a byte span plus n, the number of DIF sequences to look at (10 for a
// 525/60 frame, 12 for 625/50; see DvSequenceCount). n is clamped to the sequences the span
// really holds, so any span is safe: a span too short for one sequence finds nothing and is
// never written. The functions allocate nothing, keep no state and may run on any thread.
//
// Layout used, per DIF sequence of 12000 bytes (150 blocks of 80 bytes, 3 id bytes each):
//   block 0        header; byte 3 carries the DSF bit (bit 7: 1 = 625/50, 0 = 525/60)
//   blocks 1, 2    subcode: 6 sync blocks of 8 bytes from byte 3, the pack in the last 5
//                  bytes of each, so packs at bytes 6, 14, 22, 30, 38, 46 of the block
//   blocks 3, 4, 5 VAUX: 15 packs of 5 bytes at bytes 3, 8, ... 73 of the block
//   blocks 6 + 16k audio (k = 0..8): bytes 3..7 are the AAUX pack of the block
// A pack is PC0 (its id) and PC1..PC4 (data); an unused pack has id 0xFF.

#include "base/datetime.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace ts {

// Pack ids (PC0) of every pack the program reads or writes: subcode timecode; AAUX source,
// source control, recording date and time (in the audio blocks); VAUX source, source
// control, recording date and time (in the VAUX blocks; date and time also in subcode).
constexpr uint8_t DvPackTimecode = 0x13;
constexpr uint8_t DvPackAauxSource = 0x50;
constexpr uint8_t DvPackAauxSourceControl = 0x51;
constexpr uint8_t DvPackAauxRecDate = 0x52;
constexpr uint8_t DvPackAauxRecTime = 0x53;
constexpr uint8_t DvPackVauxSource = 0x60;
constexpr uint8_t DvPackVauxSourceControl = 0x61;
constexpr uint8_t DvPackRecDate = 0x62;
constexpr uint8_t DvPackRecTime = 0x63;
constexpr uint8_t DvPackUnused = 0xFF;

using DvPack = std::array<uint8_t, 5>;       // PC0..PC4
using DvDifBlock = std::array<uint8_t, 80>;  // one whole DIF block, id bytes included

// Recording date and time as stored in the packs; nothing guarantees a real date.
struct TDVRecDate {
    int32_t Year = 0;  // full year
    uint8_t Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    bool operator==(const TDVRecDate&) const = default;
};

struct TDVTimecode {
    uint8_t Hours = 0, Minutes = 0, Seconds = 0, Frames = 0;
    bool operator==(const TDVTimecode&) const = default;
};

// 10 for a 120000-byte frame, 12 for 144000 bytes, 0 for any other size.
int DvSequenceCount(std::size_t frameSize);

// Every reader returns true when it found its pack and leaves its outputs untouched when
// not, so a caller can keep the previous frame's values.

// The first pack with PC0 == id: for each sequence in order, the subcode packs (block 1 then
// block 2) and then the VAUX packs (blocks 3, 4, 5). The first match of the frame wins.
bool FindPack(std::span<const uint8_t> frame, uint8_t id, int n, DvPack& pack);
// The first audio block whose AAUX pack id (byte 3) is id, copied whole.
bool FindAudioBlock(std::span<const uint8_t> frame, uint8_t id, int n, DvDifBlock& block);

bool ReadTimecode(std::span<const uint8_t> frame, int n, TDVTimecode& timecode);
// The recording date (0x62) and time (0x63) packs; when either is missing, the VAUX packs
// 12 and 13 of block 5 in sequence 0 (frame bytes 458 and 463) are used as date and time
// packs if their ids are right or zero, as some camcorders leave them. Two-digit years 70..99
// are 1970..1999 and 00..69 are 2000..2069. The values are not checked:
// see RecDateToDateTime.
bool ReadRecDate(std::span<const uint8_t> frame, int n, TDVRecDate& date);
// From the first AAUX source pack: sampleRate in Hz (0 when unknown), bits per sample (0 when
// unknown) and channels (0 when the audio mode is not the plain one).
bool ReadAudioInfo(std::span<const uint8_t> frame, int n, int& sampleRate, int& bits,
                   int& channels);
// wide is true for a 16:9 picture (display select mode 2 or 7 in the VAUX source control).
bool ReadWide(std::span<const uint8_t> frame, int n, bool& wide);
// From the DSF bit of the first header block: ntsc is true for 525/60, false for 625/50;
// not found when byte 3 is neither 0x3F nor 0xBF.
bool ReadNTSC(std::span<const uint8_t> frame, bool& ntsc);

// Writes the date and time into every date and time pack of the n sequences, subcode and
// VAUX, changing only the date/time bits. With fillUnused, unused subcode packs (id 0xFF) of
// each sequence become date and time packs in turn (date first), so a frame without subcode
// dates gets them; without it only the packs the frame has are rewritten, which is what an
// edit of an existing datecode wants (a damaged frame's empty slots stay empty).
void WriteRecDate(std::span<uint8_t> frame, int n, const TDVRecDate& date, bool fillUnused = true);
// Writes the date and time into the AAUX recording date (0x52) and time (0x53) packs of the
// audio blocks of the n sequences: the copy of the datecode that many camcorders keep beside
// the sound, with the bit layout of the 0x62/0x63 packs. Only existing packs are written.
void WriteAauxRecDate(std::span<uint8_t> frame, int n, const TDVRecDate& date);
// Sets or clears the 16:9 display select mode in every VAUX source control pack.
void SetWide(std::span<uint8_t> frame, int n, bool wide);
// Sets the field-rate bit (50/60) of every VAUX source pack to the frame's system: 0 for
// 525/60, 1 for 625/50. For packs copied from a frame of the other system.
void SetVauxSystem(std::span<uint8_t> frame, int n, bool ntsc);

// The date-time of a datecode, whole seconds; false (result untouched) when the values are
// not a real date and time (year 1..9999, a day of the month, hour < 24, minute/second < 60).
bool RecDateToDateTime(const TDVRecDate& date, TDateTime& result);
// The date-time split for WriteRecDate: rounded to the nearest millisecond, then the
// milliseconds dropped.
TDVRecDate RecDateFromDateTime(TDateTime value);

// The years a datecode can hold: its year has two digits, read back as 1970..2069.
constexpr int DvFirstYear = 1970;
constexpr int DvLastYear = 2069;
// RecDateFromDateTime for a value that a datecode can hold; false (date untouched) when the
// value, rounded as WriteRecDate stores it, falls outside DvFirstYear..DvLastYear, or is no
// finite date-time at all. Anything written outside that window would read back as another
// century.
bool DatecodeFromDateTime(TDateTime value, TDVRecDate& date);
// "h:mm:ss:ff", hours read as a signed byte ("0:00:02:20").
QString TimecodeText(const TDVTimecode& timecode);

}  // namespace ts
