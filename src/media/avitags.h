#pragma once
// The chunk ids, list types, stream types and flags of AVI files (with the OpenDML
// extension), defined once for the reader, the header walker, the header patcher, the
// writer and the splitter.

#include "media/fourcc.h"

#include <cstdint>

namespace ts::avi {

// Top level: RIFF chunks of form "AVI " (the first) and "AVIX" (OpenDML, the rest).
constexpr FourCC Riff = MakeFourCC("RIFF");
constexpr FourCC List = MakeFourCC("LIST");
constexpr FourCC FormAvi = MakeFourCC("AVI ");
constexpr FourCC FormAvix = MakeFourCC("AVIX");
// The header list and what it holds: the main header, a stream list per stream (stream
// header, format, name, OpenDML super index, video properties) and the OpenDML extension.
constexpr FourCC Hdrl = MakeFourCC("hdrl");
constexpr FourCC Avih = MakeFourCC("avih");
constexpr FourCC Strl = MakeFourCC("strl");
constexpr FourCC Strh = MakeFourCC("strh");
constexpr FourCC Strf = MakeFourCC("strf");
constexpr FourCC Strn = MakeFourCC("strn");
constexpr FourCC Indx = MakeFourCC("indx");
constexpr FourCC Vprp = MakeFourCC("vprp");
constexpr FourCC Odml = MakeFourCC("odml");
constexpr FourCC Dmlh = MakeFourCC("dmlh");
// The INFO list of text items, the movie data with its optional 'rec ' groups, the old
// index and padding.
constexpr FourCC Info = MakeFourCC("INFO");
constexpr FourCC Movi = MakeFourCC("movi");
constexpr FourCC Rec = MakeFourCC("rec ");
constexpr FourCC Idx1 = MakeFourCC("idx1");
constexpr FourCC Junk = MakeFourCC("JUNK");

// Stream types (fccType of a stream header).
constexpr FourCC Vids = MakeFourCC("vids");
constexpr FourCC Auds = MakeFourCC("auds");
constexpr FourCC Iavs = MakeFourCC("iavs");  // DV video and sound interleaved in one stream
constexpr FourCC Txts = MakeFourCC("txts");
// The handler and compression of DV video.
constexpr FourCC Dvsd = MakeFourCC("dvsd");

// avih dwFlags.
constexpr uint32_t AvifHasIndex = 0x10;       // an idx1 follows 'movi'
constexpr uint32_t AvifIsInterleaved = 0x100;
constexpr uint32_t AvifTrustCkType = 0x800;   // key frame flags of the index are reliable
// idx1 dwFlags: the chunk is a key frame.
constexpr uint32_t AviifKeyFrame = 0x10;
// Standard index entries mark a chunk that is NOT a key frame with the top bit of dwSize.
constexpr uint32_t StdIndexDeltaFrame = 0x80000000u;
// bIndexType of OpenDML indexes.
constexpr uint8_t IndexOfIndexes = 0x00;
constexpr uint8_t IndexOfChunks = 0x01;

}  // namespace ts::avi
