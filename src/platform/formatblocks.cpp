/*
 * Builds complete media types from the AVI format blocks and reads the frame time back out of a
 * video type. Each Make function sets the major type, subtype and format type, encodes the format
 * block with the media/formatblocks encoders, and decides whether samples have a fixed size.
 * MakeDvVideoType derives a VideoInfoHeader from a DV system and then goes through MakeVideoType.
 */
#include "platform/formatblocks.h"

#include "base/littleendian.h"

namespace ts {

int64_t AvgTimePerFrame(const MediaType& type)
{
    // Types of another format, or blocks shorter than VideoInfoBitmapOffset, give 0, which callers
    // take as an unknown frame time.
    if (type.formatType != FormatType::VideoInfo || type.format.size() < FormatLayout::VideoInfoBitmapOffset)
        return 0;
    return int64_t(ReadLe64(type.format.constData() + FormatLayout::VideoInfoAvgTimePerFrameOffset));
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
    // Compression 0 marks an uncompressed bitmap; DV subtype samples are treated as fixed size
    // too, and both then carry sizeImage as their sample size.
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
    // Only the PCM tag gets fixed-size samples, blockAlign bytes each; every other tag gets sample
    // size 0.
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
    // A frameSize of 0 yields variable-size samples with sample size 0.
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
    // Bytes per frame times 8 bits times rate/scale frames per second, computed in 64 bits before
    // narrowing: frameSize 144000, rate 25, scale 1 gives 28,800,000.
    vih.bitRate = uint32_t(int64_t(system.frameSize) * 8 * system.rate / system.scale);
    vih.bmi = DvBitmapInfoHeader(system);
    return MakeVideoType(Subtype::Dvsd, vih);
}

}  // namespace ts
