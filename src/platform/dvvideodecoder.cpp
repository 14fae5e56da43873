#include "platform/dvvideodecoder.h"

#include "platform/formatblocks.h"

#include <cstdlib>

namespace ts {

DvVideoDecoder::DvVideoDecoder() : VideoDecoder(QStringLiteral("DV Video Decoder"))
{
    // Every DV frame stands alone: decoding whole frames in parallel is a quarter to a half
    // faster than slices.
    SetFrameThreads(true);
}

const DvSystem* DvVideoDecoder::SystemOf(const MediaType& type)
{
    if (type.majorType != MajorType::Video || type.formatType != FormatType::VideoInfo ||
        VideoCodecForFourCC(type.subtype) != AV_CODEC_ID_DVVIDEO)
        return nullptr;
    const auto vih = DecodeVideoInfoHeader(type.format);
    if (!vih)
        return nullptr;
    for (const DvSystem& system : DvSystems)
        if (vih->bmi.width == system.width && std::abs(vih->bmi.height) == system.height)
            return &system;
    // Some writers leave the picture size out; the frame size tells the system.
    if (const DvSystem* system = DvSystemForFrameSize(vih->bmi.sizeImage))
        return system;
    return DvSystemForFrameSize(type.sampleSize);
}

bool DvVideoDecoder::DescribeInput(const MediaType& in, CodecSetup* setup) const
{
    const DvSystem* system = SystemOf(in);
    if (!system)
        return false;
    setup->codec = AV_CODEC_ID_DVVIDEO;
    setup->width = system->width;
    setup->height = system->height;
    setup->codecTag = in.subtype;
    return true;
}

}  // namespace ts
