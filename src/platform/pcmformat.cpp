/*
 * Maps between audio media types and PcmFormat. It reads the wave tag and WAVEFORMATEX fields of a
 * type, builds a PCM or float type from a format, and sizes the buffers of a PCM connection.
 * sampleFormat gives the FFmpeg sample format that PcmConverter works with.
 */
#include "platform/pcmformat.h"

#include "base/littleendian.h"
#include "platform/formatblocks.h"

#include <algorithm>

namespace ts {

namespace {

// WAVEFORMATEXTENSIBLE after its WAVEFORMATEX: valid bits (16 bit), channel mask (32 bit),
// then the sub-format GUID, whose first two bytes are the format tag it stands for.
constexpr int ExtensibleSubFormatOffset = FormatLayout::WaveFormatExSize + 6;

}  // namespace

AVSampleFormat PcmFormat::sampleFormat() const
{
    // Integer sizes other than 8 and 16 bits, 24 included, map to 32-bit samples.
    if (isFloat)
        return bits == 64 ? AV_SAMPLE_FMT_DBL : AV_SAMPLE_FMT_FLT;
    switch (bits) {
    case 8: return AV_SAMPLE_FMT_U8;
    case 16: return AV_SAMPLE_FMT_S16;
    default: return AV_SAMPLE_FMT_S32;
    }
}

uint16_t WaveTagOf(const MediaType& type)
{
    if (type.formatType != FormatType::WaveFormatEx)
        return 0;
    const auto wfx = DecodeWaveFormatEx(type.format);
    if (!wfx)
        return 0;
    // An extensible format answers with the tag in its sub-format, provided the block is long
    // enough to hold it.
    if (wfx->formatTag == WaveTag::Extensible && type.format.size() >= ExtensibleSubFormatOffset + 2)
        return ReadLe16(type.format.constData() + ExtensibleSubFormatOffset);
    return wfx->formatTag;
}

std::optional<PcmFormat> PcmFormatOf(const MediaType& type)
{
    if (type.majorType != MajorType::Audio)
        return std::nullopt;
    const uint16_t tag = WaveTagOf(type);
    const auto wfx = DecodeWaveFormatEx(type.format);
    if (!wfx || (tag != WaveTag::Pcm && tag != WaveTag::IeeeFloat))
        return std::nullopt;
    PcmFormat format;
    format.isFloat = tag == WaveTag::IeeeFloat;
    format.bits = wfx->bitsPerSample;
    format.channels = wfx->channels;
    format.rate = wfx->samplesPerSec;
    // Samples of 12 or 20 bits are stored in whole bytes.
    if (format.bits % 8)
        format.bits = (format.bits + 7) / 8 * 8;
    const bool bitsOk = format.isFloat ? (format.bits == 32 || format.bits == 64)
                                       : (format.bits == 8 || format.bits == 16 || format.bits == 24 || format.bits == 32);
    if (!bitsOk || format.channels < 1 || format.channels > PcmFormat::MaxChannels ||
        format.rate < PcmFormat::MinRate || format.rate > PcmFormat::MaxRate)
        return std::nullopt;
    return format;
}

MediaType MakePcmType(const PcmFormat& format)
{
    WaveFormatEx wfx = MakePcmFormat(format.rate, uint16_t(format.channels), uint16_t(format.bits));
    if (format.isFloat)
        wfx.formatTag = WaveTag::IeeeFloat;
    return MakeAudioType(wfx);
}

HResult DecidePcmBufferSize(const MediaType& output, AllocatorProperties* properties)
{
    constexpr int32_t MinBuffers = 4;
    constexpr int32_t MinBufferBytes = 4096;
    const auto format = PcmFormatOf(output);
    if (!format)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const int32_t frameBytes = format->bytesPerFrame();
    // A quarter second of sound: with 4-byte frames at 48000 Hz, this is 12000 x 4 = 48000 bytes.
    const int32_t quarter = int32_t(format->rate / 4) * frameBytes;
    const int32_t size = std::max({properties->bufferSize, quarter, MinBufferBytes});
    // Larger requests from the caller are kept, for both the count and the size.
    properties->buffers = std::max(properties->buffers, MinBuffers);
    // The size is rounded down to whole frames: 4096 bytes with 6-byte frames give 4092.
    properties->bufferSize = size / frameBytes * frameBytes;
    return S_OK;
}

}  // namespace ts
