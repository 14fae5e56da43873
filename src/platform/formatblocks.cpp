#include "platform/formatblocks.h"

#include "media/dvpacks.h"

#include <algorithm>
#include <span>

#include <cstring>

namespace ts {

namespace {

// Little-endian field access on a byte block whose size the caller has checked.
void Put16(char* p, uint16_t v)
{
    p[0] = char(v & 0xFF);
    p[1] = char(v >> 8);
}

void Put32(char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char((v >> (8 * i)) & 0xFF);
}

void Put64(char* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = char((v >> (8 * i)) & 0xFF);
}

uint16_t Get16(const char* p)
{
    return uint16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8);
}

uint32_t Get32(const char* p)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(uint8_t(p[i])) << (8 * i);
    return v;
}

uint64_t Get64(const char* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= uint64_t(uint8_t(p[i])) << (8 * i);
    return v;
}

void PutRect(char* p, const Rect32& r)
{
    Put32(p, uint32_t(r.left));
    Put32(p + 4, uint32_t(r.top));
    Put32(p + 8, uint32_t(r.right));
    Put32(p + 12, uint32_t(r.bottom));
}

Rect32 GetRect(const char* p)
{
    return {int32_t(Get32(p)), int32_t(Get32(p + 4)), int32_t(Get32(p + 8)), int32_t(Get32(p + 12))};
}

}  // namespace

QByteArray EncodeBitmapInfoHeader(const BitmapInfoHeader& bmi, const QByteArray& extra)
{
    QByteArray block(FormatLayout::BitmapInfoHeaderSize, '\0');
    char* p = block.data();
    Put32(p + 0, bmi.size);
    Put32(p + 4, uint32_t(bmi.width));
    Put32(p + 8, uint32_t(bmi.height));
    Put16(p + 12, bmi.planes);
    Put16(p + 14, bmi.bitCount);
    Put32(p + 16, bmi.compression);
    Put32(p + 20, bmi.sizeImage);
    Put32(p + 24, uint32_t(bmi.xPelsPerMeter));
    Put32(p + 28, uint32_t(bmi.yPelsPerMeter));
    Put32(p + 32, bmi.clrUsed);
    Put32(p + 36, bmi.clrImportant);
    return block + extra;
}

std::optional<BitmapInfoHeader> DecodeBitmapInfoHeader(const QByteArray& block, int offset)
{
    if (offset < 0 || block.size() - offset < FormatLayout::BitmapInfoHeaderSize)
        return std::nullopt;
    const char* p = block.constData() + offset;
    BitmapInfoHeader bmi;
    bmi.size = Get32(p + 0);
    bmi.width = int32_t(Get32(p + 4));
    bmi.height = int32_t(Get32(p + 8));
    bmi.planes = Get16(p + 12);
    bmi.bitCount = Get16(p + 14);
    bmi.compression = Get32(p + 16);
    bmi.sizeImage = Get32(p + 20);
    bmi.xPelsPerMeter = int32_t(Get32(p + 24));
    bmi.yPelsPerMeter = int32_t(Get32(p + 28));
    bmi.clrUsed = Get32(p + 32);
    bmi.clrImportant = Get32(p + 36);
    return bmi;
}

QByteArray EncodeVideoInfoHeader(const VideoInfoHeader& vih, const QByteArray& bitmapExtra)
{
    QByteArray block(FormatLayout::VideoInfoBitmapOffset, '\0');
    char* p = block.data();
    PutRect(p + 0, vih.source);
    PutRect(p + 16, vih.target);
    Put32(p + 32, vih.bitRate);
    Put32(p + 36, vih.bitErrorRate);
    Put64(p + FormatLayout::VideoInfoAvgTimePerFrameOffset, uint64_t(vih.avgTimePerFrame));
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
    vih.bitRate = Get32(p + 32);
    vih.bitErrorRate = Get32(p + 36);
    vih.avgTimePerFrame = int64_t(Get64(p + FormatLayout::VideoInfoAvgTimePerFrameOffset));
    vih.bmi = *DecodeBitmapInfoHeader(block, FormatLayout::VideoInfoBitmapOffset);
    return vih;
}

QByteArray EncodeWaveFormatEx(const WaveFormatEx& wfx, const QByteArray& extra)
{
    QByteArray block(FormatLayout::WaveFormatExSize, '\0');
    char* p = block.data();
    Put16(p + 0, wfx.formatTag);
    Put16(p + 2, wfx.channels);
    Put32(p + 4, wfx.samplesPerSec);
    Put32(p + 8, wfx.avgBytesPerSec);
    Put16(p + 12, wfx.blockAlign);
    Put16(p + 14, wfx.bitsPerSample);
    Put16(p + 16, uint16_t(extra.size()));
    return block + extra;
}

std::optional<WaveFormatEx> DecodeWaveFormatEx(const QByteArray& block)
{
    if (block.size() < FormatLayout::WaveFormatSize)
        return std::nullopt;
    const char* p = block.constData();
    WaveFormatEx wfx;
    wfx.formatTag = Get16(p + 0);
    wfx.channels = Get16(p + 2);
    wfx.samplesPerSec = Get32(p + 4);
    wfx.avgBytesPerSec = Get32(p + 8);
    wfx.blockAlign = Get16(p + 12);
    wfx.bitsPerSample = Get16(p + 14);
    wfx.cbSize = block.size() >= FormatLayout::WaveFormatExSize ? Get16(p + 16) : 0;
    return wfx;
}

QByteArray EncodeDvInfo(const DvInfo& info)
{
    QByteArray block(FormatLayout::DvInfoSize, '\0');
    const uint32_t fields[8] = {info.aauxSrc, info.aauxCtl, info.aauxSrc1, info.aauxCtl1,
                                info.vauxSrc, info.vauxCtl, info.reserved[0], info.reserved[1]};
    for (int i = 0; i < 8; ++i)
        Put32(block.data() + 4 * i, fields[i]);
    return block;
}

std::optional<DvInfo> DecodeDvInfo(const QByteArray& block)
{
    if (block.size() < FormatLayout::DvInfoSize)
        return std::nullopt;
    const char* p = block.constData();
    DvInfo info;
    info.aauxSrc = Get32(p + 0);
    info.aauxCtl = Get32(p + 4);
    info.aauxSrc1 = Get32(p + 8);
    info.aauxCtl1 = Get32(p + 12);
    info.vauxSrc = Get32(p + 16);
    info.vauxCtl = Get32(p + 20);
    info.reserved[0] = Get32(p + 24);
    info.reserved[1] = Get32(p + 28);
    return info;
}

int64_t AvgTimePerFrame(const MediaType& type)
{
    if (type.formatType != FormatType::VideoInfo || type.format.size() < FormatLayout::VideoInfoBitmapOffset)
        return 0;
    return int64_t(Get64(type.format.constData() + FormatLayout::VideoInfoAvgTimePerFrameOffset));
}

MediaType MakeVideoType(uint32_t subtype, const VideoInfoHeader& vih, const QByteArray& bitmapExtra)
{
    MediaType type;
    type.majorType = MajorType::Video;
    type.subtype = subtype;
    type.formatType = FormatType::VideoInfo;
    type.format = EncodeVideoInfoHeader(vih, bitmapExtra);
    // Uncompressed pictures all have the image size; compressed ones vary.
    type.temporalCompression = false;
    type.fixedSizeSamples = vih.bmi.compression == 0 || subtype == Subtype::Dvsd;
    type.sampleSize = type.fixedSizeSamples ? vih.bmi.sizeImage : 0;
    return type;
}

MediaType MakeAudioType(const WaveFormatEx& wfx, const QByteArray& extra)
{
    MediaType type;
    type.majorType = MajorType::Audio;
    type.subtype = Subtype::FromWaveTag(wfx.formatTag);
    type.formatType = FormatType::WaveFormatEx;
    type.format = EncodeWaveFormatEx(wfx, extra);
    type.fixedSizeSamples = wfx.formatTag == Subtype::Pcm;
    type.sampleSize = type.fixedSizeSamples ? wfx.blockAlign : 0;
    return type;
}

MediaType MakeDvInterleavedType(const DvInfo& info, uint32_t frameSize)
{
    MediaType type;
    type.majorType = MajorType::Interleaved;
    type.subtype = Subtype::Dvsd;
    type.formatType = FormatType::DvInfo;
    type.format = EncodeDvInfo(info);
    type.fixedSizeSamples = frameSize != 0;
    type.sampleSize = frameSize;
    return type;
}

MediaType MakeDvVideoType(const DvSystem& system)
{
    VideoInfoHeader vih;
    vih.source = {0, 0, system.width, system.height};
    vih.target = vih.source;
    vih.avgTimePerFrame = system.avgTimePerFrame;
    vih.bitRate = uint32_t(int64_t(system.frameSize) * 8 * system.rate / system.scale);
    vih.bmi.width = system.width;
    vih.bmi.height = system.height;
    vih.bmi.bitCount = 24;
    vih.bmi.compression = Subtype::Dvsd;
    vih.bmi.sizeImage = uint32_t(system.frameSize);
    return MakeVideoType(Subtype::Dvsd, vih);
}

namespace {

// Pack ids that only DVINFO needs besides those of dvpacks.h.
constexpr uint8_t AauxSourceControl = 0x51;
constexpr uint8_t VauxSource = 0x60;

// The four payload bytes (PC1..PC4) of a pack, as DVINFO stores them.
uint32_t PackPayload(const uint8_t* pack)
{
    return uint32_t(pack[1]) | uint32_t(pack[2]) << 8 | uint32_t(pack[3]) << 16 | uint32_t(pack[4]) << 24;
}

// The payload of the AAUX pack `id` in the audio blocks of `n` sequences.
uint32_t AudioPackPayload(std::span<const uint8_t> sequences, uint8_t id, int n)
{
    DvDifBlock block;
    return FindAudioBlock(sequences, id, n, block) ? PackPayload(block.data() + 3) : 0;
}

}  // namespace

DvInfo DvInfoFromFrame(const uint8_t* frame, std::size_t size)
{
    DvInfo info;
    if (!frame || size < std::size_t(DifBlockSize))
        return info;
    const std::span<const uint8_t> bytes(frame, size);
    // Byte 3 of the header block, bit 7 (DSF): 1 for 625/50 with 12 sequences.
    const int sequences = (frame[3] & 0x80) ? DvPal.sequences : DvNtsc.sequences;
    const int half = sequences / 2;
    // Each audio block of DVINFO is one half of the sequences (one channel pair).
    const std::size_t secondHalf = std::min(size, std::size_t(half) * DifSequenceSize);
    info.aauxSrc = AudioPackPayload(bytes, DvPackAauxSource, half);
    info.aauxCtl = AudioPackPayload(bytes, AauxSourceControl, half);
    info.aauxSrc1 = AudioPackPayload(bytes.subspan(secondHalf), DvPackAauxSource, sequences - half);
    info.aauxCtl1 = AudioPackPayload(bytes.subspan(secondHalf), AauxSourceControl, sequences - half);
    DvPack pack;
    if (FindPack(bytes, VauxSource, sequences, pack))
        info.vauxSrc = PackPayload(pack.data());
    if (FindPack(bytes, DvPackVauxSourceControl, sequences, pack))
        info.vauxCtl = PackPayload(pack.data());
    return info;
}

WaveFormatEx MakePcmFormat(uint32_t samplesPerSec, uint16_t channels, uint16_t bitsPerSample)
{
    WaveFormatEx wfx;
    wfx.formatTag = uint16_t(Subtype::Pcm);
    wfx.channels = channels;
    wfx.samplesPerSec = samplesPerSec;
    wfx.blockAlign = uint16_t(channels * ((bitsPerSample + 7) / 8));
    wfx.avgBytesPerSec = samplesPerSec * wfx.blockAlign;
    wfx.bitsPerSample = bitsPerSample;
    return wfx;
}

}  // namespace ts
