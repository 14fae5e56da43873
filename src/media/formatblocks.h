#pragma once
// The format blocks of AVI 'strf' chunks and of the graph's media types, laid out byte for
// byte as media tools on Windows exchange them (little-endian, packed):
//
//   VIDEOINFOHEADER, 88 bytes (more when the bitmap header carries extra data)
//     0  rcSource         4 x int32 (left, top, right, bottom)
//    16  rcTarget         4 x int32
//    32  dwBitRate        uint32
//    36  dwBitErrorRate   uint32
//    40  AvgTimePerFrame  int64, 100 ns units
//    48  BITMAPINFOHEADER 40 bytes (+ extra)
//
//   BITMAPINFOHEADER, 40 bytes
//     0 biSize, 4 biWidth, 8 biHeight, 12 biPlanes (16 bit), 14 biBitCount (16 bit),
//    16 biCompression (fourcc), 20 biSizeImage, 24 biXPelsPerMeter, 28 biYPelsPerMeter,
//    32 biClrUsed, 36 biClrImportant
//
//   WAVEFORMATEX, 18 bytes (+ cbSize extra bytes)
//     0 wFormatTag, 2 nChannels (16 bit), 4 nSamplesPerSec, 8 nAvgBytesPerSec,
//    12 nBlockAlign, 14 wBitsPerSample, 16 cbSize (16 bit)
//
//   DVINFO, 32 bytes: the four payload bytes (PC1..PC4) of DV packs, each as a
//   little-endian uint32: 0 AAUX source and 4 AAUX source control of the first audio
//   block (first half of the DIF sequences), 8 and 12 the same for the second audio block,
//   16 VAUX source, 20 VAUX source control, 24 and 28 reserved.

#include "media/dvsystem.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace ts {

namespace FormatLayout {
constexpr int BitmapInfoHeaderSize = 40;
constexpr int VideoInfoAvgTimePerFrameOffset = 40;
constexpr int VideoInfoBitmapOffset = 48;
constexpr int VideoInfoHeaderSize = 88;
constexpr int WaveFormatSize = 16;  // WAVEFORMAT/PCMWAVEFORMAT, as some AVI files store it
constexpr int WaveFormatExSize = 18;
constexpr int DvInfoSize = 32;
}  // namespace FormatLayout

struct Rect32 {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct BitmapInfoHeader {
    uint32_t size = FormatLayout::BitmapInfoHeaderSize;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 1;
    uint16_t bitCount = 0;
    uint32_t compression = 0;  // fourcc; 0 is BI_RGB
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};

struct VideoInfoHeader {
    Rect32 source;
    Rect32 target;
    uint32_t bitRate = 0;
    uint32_t bitErrorRate = 0;
    int64_t avgTimePerFrame = 0;
    BitmapInfoHeader bmi;
};

struct WaveFormatEx {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t cbSize = 0;
};

struct DvInfo {
    uint32_t aauxSrc = 0, aauxCtl = 0;    // first audio block
    uint32_t aauxSrc1 = 0, aauxCtl1 = 0;  // second audio block
    uint32_t vauxSrc = 0, vauxCtl = 0;
    uint32_t reserved[2] = {0, 0};
};

// Encoders write the fixed part followed by `extra`; decoders read the fixed part and
// return nothing when the block is shorter.
QByteArray EncodeBitmapInfoHeader(const BitmapInfoHeader& bmi, const QByteArray& extra = {});
std::optional<BitmapInfoHeader> DecodeBitmapInfoHeader(const QByteArray& block, int offset = 0);
QByteArray EncodeVideoInfoHeader(const VideoInfoHeader& vih, const QByteArray& bitmapExtra = {});
std::optional<VideoInfoHeader> DecodeVideoInfoHeader(const QByteArray& block);
// cbSize is written as extra.size().
QByteArray EncodeWaveFormatEx(const WaveFormatEx& wfx, const QByteArray& extra = {});
// Also reads a 16-byte WAVEFORMAT, with cbSize 0.
std::optional<WaveFormatEx> DecodeWaveFormatEx(const QByteArray& block);
QByteArray EncodeDvInfo(const DvInfo& info);
std::optional<DvInfo> DecodeDvInfo(const QByteArray& block);

// The bitmap header of DV video frames of `system`: 720 pixels wide, 24 bits, 'dvsd', the
// image size is the frame size.
BitmapInfoHeader DvBitmapInfoHeader(const DvSystem& system);
// wFormatTag of integer PCM.
constexpr uint16_t WaveFormatPcm = 1;
WaveFormatEx MakePcmFormat(uint32_t samplesPerSec, uint16_t channels, uint16_t bitsPerSample);

// How DvInfoFromFrame takes its buffer.
enum class DvFrameExtent {
    // One whole frame, recognised by its size: 120000 bytes (10 DIF sequences) or 144000
    // bytes (12). A buffer of any other size describes nothing and gives an empty DVINFO.
    WholeFrame,
    // The first frame of a stream that may be damaged: cut short at the end of a file, or a
    // chunk of an odd size. The system, and with it the halves of the sequences, comes from
    // the DSF bit of the first header block; the whole sequences the buffer holds are read.
    Damaged,
};

// The DVINFO of a DV frame, from its packs: AAUX source (0x50) and source control (0x51)
// of each half of the sequences (each half is one audio block), VAUX source (0x60) and
// source control (0x61) of the whole frame, searched as FindPack and FindAudioBlock search.
// Packs it does not find stay 0; it never reads beyond `size` bytes.
DvInfo DvInfoFromFrame(const uint8_t* frame, std::size_t size,
                       DvFrameExtent extent = DvFrameExtent::WholeFrame);

}  // namespace ts
