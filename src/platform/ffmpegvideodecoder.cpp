/*
 * Maps an AVI video media type to the libavcodec decoder that handles it and fills the CodecSetup
 * that the VideoDecoder base works from. CodecOf picks the codec from the bitmap header's
 * compression code, falling back to the media subtype. DescribeInput then records that codec with
 * the picture size, the compression tag, the bit depth and the bytes after the header as extra
 * data. Uncompressed bottom-up DIBs get a trailing mark in the extra data.
 */
#include "platform/ffmpegvideodecoder.h"

#include "platform/formatblocks.h"

#include <cstdlib>
#include <limits>

namespace ts {

namespace {

// The raw decoder reads a DIB bottom-up when its extra data ends with this mark.
constexpr char BottomUpMark[] = "BottomUp";

}  // namespace

FfmpegVideoDecoder::FfmpegVideoDecoder() : VideoDecoder(QStringLiteral("FFmpeg Video Decoder")) {}

AVCodecID FfmpegVideoDecoder::CodecOf(const MediaType& type)
{
    // Types that FindRawVideoFormat recognises are left to other filters.
    if (type.majorType != MajorType::Video || type.formatType != FormatType::VideoInfo ||
        FindRawVideoFormat(type.subtype))
        return AV_CODEC_ID_NONE;
    const auto vih = DecodeVideoInfoHeader(type.format);
    if (!vih)
        return AV_CODEC_ID_NONE;
    AVCodecID codec = AV_CODEC_ID_NONE;
    if (vih->bmi.compression == 0) {
        // 16-bit DIBs; 24 and 32 bits are the converter's, and palettes are not carried.
        if (vih->bmi.bitCount == 16)
            codec = AV_CODEC_ID_RAWVIDEO;
    } else {
        codec = VideoCodecForFourCC(vih->bmi.compression);
        // When the header's compression code names no codec, the media subtype is tried as a
        // fourcc.
        if (codec == AV_CODEC_ID_NONE)
            codec = VideoCodecForFourCC(type.subtype);
    }
    // DV is refused even when the RIFF table names it.
    if (codec == AV_CODEC_ID_DVVIDEO)
        return AV_CODEC_ID_NONE;
    return codec;
}

bool FfmpegVideoDecoder::DescribeInput(const MediaType& in, CodecSetup* setup) const
{
    const AVCodecID codec = CodecOf(in);
    if (codec == AV_CODEC_ID_NONE)
        return false;
    const auto vih = DecodeVideoInfoHeader(in.format);
    const int32_t height = vih->bmi.height;
    // INT32_MIN has no positive counterpart, so std::abs on it would overflow.
    if (height == std::numeric_limits<int32_t>::min())
        return false;
    setup->codec = codec;
    setup->width = vih->bmi.width;
    setup->height = std::abs(height);
    if (setup->width < 1 || setup->height < 1 || setup->width > RawPictureLayout::MaxDimension ||
        setup->height > RawPictureLayout::MaxDimension)
        return false;
    setup->codecTag = vih->bmi.compression;
    setup->bitsPerCodedSample = vih->bmi.bitCount;
    setup->extradata = in.format.mid(FormatLayout::VideoInfoHeaderSize);
    // A positive height in an uncompressed DIB means rows stored bottom-up. sizeof includes the
    // terminating zero, so the mark is appended together with its null byte.
    if (vih->bmi.compression == 0 && height > 0)
        setup->extradata.append(BottomUpMark, sizeof BottomUpMark);
    return true;
}

}  // namespace ts
