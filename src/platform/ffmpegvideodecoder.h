#pragma once
// "FFmpeg Video Decoder": the video of AVI files that is neither DV nor one of the
// uncompressed layouts of rawvideo.h (those go to the DV decoder and the colour space
// converter), through the libavcodec decoder that libavformat's RIFF table names for the
// stream's compression code: Motion JPEG, MPEG-4 part 2 (DivX, Xvid), Cinepak, Indeo,
// H.264 and the rest. Uncompressed 16-bit DIBs go through the raw decoder.
//
// The pictures keep the stream's size (biWidth x |biHeight|, at most 4096 x 4096); the bytes
// that follow the bitmap header are the codec's extra data. Output, timing and damaged
// samples: videodecoder.h.

#include "platform/videodecoder.h"

namespace ts {

class FfmpegVideoDecoder : public VideoDecoder {
public:
    FfmpegVideoDecoder();

    // The codec for a video type; AV_CODEC_ID_NONE when this filter does not take it.
    static AVCodecID CodecOf(const MediaType& type);

protected:
    bool DescribeInput(const MediaType& in, CodecSetup* setup) const override;
};

}  // namespace ts
