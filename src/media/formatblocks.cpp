/*
 * Converts the packed little-endian format structures declared in the header to and from byte
 * arrays, and builds the ones derived from DV frames and PCM parameters. Encoders start from a
 * zero-filled block of the fixed size, write each field at its offset and append the caller's
 * extra bytes. Decoders check the length first and return nothing on a short block.
 * DvInfoFromFrame reads pack payloads through the DV search helpers, splitting the sequences into
 * two halves for the two audio blocks.
 */
#include "media/formatblocks.h"

#include "base/littleendian.h"
#include "media/avitags.h"
#include "media/dvpacks.h"
#include "media/dvsystem.h"

#include <algorithm>
#include <span>

namespace ts {

namespace {

// Writes the four edges as 16 consecutive bytes in left, top, right, bottom order; GetRect reads
// them back in the same order, and the signed values keep their bit pattern through uint32_t.
void PutRect(char* p, const Rect32& r)
{
    WriteLe32(p, uint32_t(r.left));
    WriteLe32(p + 4, uint32_t(r.top));
    WriteLe32(p + 8, uint32_t(r.right));
    WriteLe32(p + 12, uint32_t(r.bottom));
}

Rect32 GetRect(const char* p)
{
    return {int32_t(ReadLe32(p)), int32_t(ReadLe32(p + 4)), int32_t(ReadLe32(p + 8)), int32_t(ReadLe32(p + 12))};
}

}  // namespace

QByteArray EncodeBitmapInfoHeader(const BitmapInfoHeader& bmi, const QByteArray& extra)
{
    // bmi.size is written as given and is not recomputed from the length of extra.
    QByteArray block(FormatLayout::BitmapInfoHeaderSize, '\0');
    char* p = block.data();
    WriteLe32(p + 0, bmi.size);
    WriteLe32(p + 4, uint32_t(bmi.width));
    WriteLe32(p + 8, uint32_t(bmi.height));
    WriteLe16(p + 12, bmi.planes);
    WriteLe16(p + 14, bmi.bitCount);
    WriteLe32(p + 16, bmi.compression);
    WriteLe32(p + 20, bmi.sizeImage);
    WriteLe32(p + 24, uint32_t(bmi.xPelsPerMeter));
    WriteLe32(p + 28, uint32_t(bmi.yPelsPerMeter));
    WriteLe32(p + 32, bmi.clrUsed);
    WriteLe32(p + 36, bmi.clrImportant);
    return block + extra;
}

std::optional<BitmapInfoHeader> DecodeBitmapInfoHeader(const QByteArray& block, int offset)
{
    // Written as a subtraction so that a large offset cannot overflow; a 60-byte block, for
    // example, accepts offsets 0 to 20.
    if (offset < 0 || block.size() - offset < FormatLayout::BitmapInfoHeaderSize)
        return std::nullopt;
    const char* p = block.constData() + offset;
    BitmapInfoHeader bmi;
    bmi.size = ReadLe32(p + 0);
    bmi.width = int32_t(ReadLe32(p + 4));
    bmi.height = int32_t(ReadLe32(p + 8));
    bmi.planes = ReadLe16(p + 12);
    bmi.bitCount = ReadLe16(p + 14);
    bmi.compression = ReadLe32(p + 16);
    bmi.sizeImage = ReadLe32(p + 20);
    bmi.xPelsPerMeter = int32_t(ReadLe32(p + 24));
    bmi.yPelsPerMeter = int32_t(ReadLe32(p + 28));
    bmi.clrUsed = ReadLe32(p + 32);
    bmi.clrImportant = ReadLe32(p + 36);
    return bmi;
}

QByteArray EncodeVideoInfoHeader(const VideoInfoHeader& vih, const QByteArray& bitmapExtra)
{
    // The first 48 bytes hold the two rectangles, the rates and the frame time, and the bitmap
    // header follows at offset 48, so the result is 88 bytes plus bitmapExtra.
    QByteArray block(FormatLayout::VideoInfoBitmapOffset, '\0');
    char* p = block.data();
    PutRect(p + 0, vih.source);
    PutRect(p + 16, vih.target);
    WriteLe32(p + 32, vih.bitRate);
    WriteLe32(p + 36, vih.bitErrorRate);
    WriteLe64(p + FormatLayout::VideoInfoAvgTimePerFrameOffset, uint64_t(vih.avgTimePerFrame));
    return block + EncodeBitmapInfoHeader(vih.bmi, bitmapExtra);
}

std::optional<VideoInfoHeader> DecodeVideoInfoHeader(const QByteArray& block)
{
    if (block.size() < FormatLayout::VideoInfoHeaderSize)
        return std::nullopt;
    const char* p = block.constData();
    VideoInfoHeader vih;
    vih.source = GetRect(p + 0);
    vih.target = GetRect(p + 16);
    vih.bitRate = ReadLe32(p + 32);
    vih.bitErrorRate = ReadLe32(p + 36);
    vih.avgTimePerFrame = int64_t(ReadLe64(p + FormatLayout::VideoInfoAvgTimePerFrameOffset));
    // This cannot be empty: the 88-byte minimum above leaves exactly the 40 bytes the bitmap
    // header needs at offset 48. Bytes past 88 are not read.
    vih.bmi = *DecodeBitmapInfoHeader(block, FormatLayout::VideoInfoBitmapOffset);
    return vih;
}

QByteArray EncodeWaveFormatEx(const WaveFormatEx& wfx, const QByteArray& extra)
{
    // wfx.cbSize is not used; the field at offset 16 comes from the length of extra, so a 2-byte
    // extra gives cbSize 2 and a 20-byte result.
    QByteArray block(FormatLayout::WaveFormatExSize, '\0');
    char* p = block.data();
    WriteLe16(p + 0, wfx.formatTag);
    WriteLe16(p + 2, wfx.channels);
    WriteLe32(p + 4, wfx.samplesPerSec);
    WriteLe32(p + 8, wfx.avgBytesPerSec);
    WriteLe16(p + 12, wfx.blockAlign);
    WriteLe16(p + 14, wfx.bitsPerSample);
    WriteLe16(p + 16, uint16_t(extra.size()));
    return block + extra;
}

std::optional<WaveFormatEx> DecodeWaveFormatEx(const QByteArray& block)
{
    // A 16-byte block is accepted; cbSize is read only when the block holds the 18-byte form, and
    // is 0 otherwise.
    if (block.size() < FormatLayout::WaveFormatSize)
        return std::nullopt;
    const char* p = block.constData();
    WaveFormatEx wfx;
    wfx.formatTag = ReadLe16(p + 0);
    wfx.channels = ReadLe16(p + 2);
    wfx.samplesPerSec = ReadLe32(p + 4);
    wfx.avgBytesPerSec = ReadLe32(p + 8);
    wfx.blockAlign = ReadLe16(p + 12);
    wfx.bitsPerSample = ReadLe16(p + 14);
    wfx.cbSize = block.size() >= FormatLayout::WaveFormatExSize ? ReadLe16(p + 16) : 0;
    return wfx;
}

QByteArray EncodeDvInfo(const DvInfo& info)
{
    QByteArray block(FormatLayout::DvInfoSize, '\0');
    // Same order as DecodeDvInfo reads them: entry i lands at byte 4 * i.
    const uint32_t fields[8] = {info.aauxSrc, info.aauxCtl, info.aauxSrc1, info.aauxCtl1,
                                info.vauxSrc, info.vauxCtl, info.reserved[0], info.reserved[1]};
    for (int i = 0; i < 8; ++i)
        WriteLe32(block.data() + 4 * i, fields[i]);
    return block;
}

std::optional<DvInfo> DecodeDvInfo(const QByteArray& block)
{
    if (block.size() < FormatLayout::DvInfoSize)
        return std::nullopt;
    const char* p = block.constData();
    DvInfo info;
    info.aauxSrc = ReadLe32(p + 0);
    info.aauxCtl = ReadLe32(p + 4);
    info.aauxSrc1 = ReadLe32(p + 8);
    info.aauxCtl1 = ReadLe32(p + 12);
    info.vauxSrc = ReadLe32(p + 16);
    info.vauxCtl = ReadLe32(p + 20);
    info.reserved[0] = ReadLe32(p + 24);
    info.reserved[1] = ReadLe32(p + 28);
    return info;
}

namespace {

// The four payload bytes (PC1..PC4) of a pack, as DVINFO stores them.
uint32_t PackPayload(const uint8_t* pack)
{
    // Byte 0 of a pack is its id and is skipped; PC1 becomes the lowest byte, so payload bytes 11
    // 22 33 44 give 0x44332211.
    return uint32_t(pack[1]) | uint32_t(pack[2]) << 8 | uint32_t(pack[3]) << 16 | uint32_t(pack[4]) << 24;
}

// The payload of the AAUX pack `id` in the audio blocks of `n` sequences.
uint32_t AudioPackPayload(std::span<const uint8_t> sequences, uint8_t id, int n)
{
    DvDifBlock block;
    // The pack starts three bytes into the audio block found; 0 when FindAudioBlock finds none in
    // the first `n` sequences.
    return FindAudioBlock(sequences, id, n, block) ? PackPayload(block.data() + 3) : 0;
}

}  // namespace

DvInfo DvInfoFromFrame(const uint8_t* frame, std::size_t size, DvFrameExtent extent)
{
    DvInfo info;
    if (!frame)
        return info;
    // A count of 0 returns the empty DVINFO below unless the Damaged case replaces it.
    int sequences = DvSequenceCount(size);
    if (extent == DvFrameExtent::Damaged && size >= std::size_t(DifBlockSize))
        sequences = (frame[DifHeaderDsfByte] & DifDsfBit) ? DvPal.sequences : DvNtsc.sequences;
    if (sequences == 0)
        return info;
    const std::span<const uint8_t> bytes(frame, size);
    // Each half holds one audio block: 12 sequences give 6 and 6, and an odd count gives the extra
    // sequence to the second half.
    const int half = sequences / 2;
    // The pack searches read only the whole sequences the span holds.
    const std::size_t secondHalf = std::min(size, std::size_t(half) * DifSequenceSize);
    // The first half is searched from the start of the frame and the second from secondHalf, which
    // min() keeps within size, so a short Damaged buffer gives an empty subspan.
    info.aauxSrc = AudioPackPayload(bytes, DvPackAauxSource, half);
    info.aauxCtl = AudioPackPayload(bytes, DvPackAauxSourceControl, half);
    info.aauxSrc1 = AudioPackPayload(bytes.subspan(secondHalf), DvPackAauxSource, sequences - half);
    info.aauxCtl1 = AudioPackPayload(bytes.subspan(secondHalf), DvPackAauxSourceControl, sequences - half);
    DvPack pack;
    // The video packs are searched across all the sequences of the frame.
    if (FindPack(bytes, DvPackVauxSource, sequences, pack))
        info.vauxSrc = PackPayload(pack.data());
    if (FindPack(bytes, DvPackVauxSourceControl, sequences, pack))
        info.vauxCtl = PackPayload(pack.data());
    return info;
}

BitmapInfoHeader DvBitmapInfoHeader(const DvSystem& system)
{
    BitmapInfoHeader bmi;
    bmi.width = system.width;
    bmi.height = system.height;
    bmi.bitCount = 24;
    // The remaining fields keep their defaults: size 40, one plane, and zero resolution and colour
    // counts.
    bmi.compression = avi::Dvsd;
    bmi.sizeImage = uint32_t(system.frameSize);
    return bmi;
}

WaveFormatEx MakePcmFormat(uint32_t samplesPerSec, uint16_t channels, uint16_t bitsPerSample)
{
    WaveFormatEx wfx;
    wfx.formatTag = WaveFormatPcm;
    wfx.channels = channels;
    wfx.samplesPerSec = samplesPerSec;
    // Bits per sample are rounded up to whole bytes before multiplying by channels: 16-bit stereo
    // gives 4, 12-bit mono 2, 24-bit stereo 6. At 48000 samples per second, 16-bit stereo gives
    // 192000 bytes per second.
    wfx.blockAlign = uint16_t(channels * ((bitsPerSample + 7) / 8));
    wfx.avgBytesPerSec = samplesPerSec * wfx.blockAlign;
    wfx.bitsPerSample = bitsPerSample;
    return wfx;
}

}  // namespace ts
