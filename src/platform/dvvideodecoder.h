#pragma once
// "DV Video Decoder": DV video ('vids' with a DV compression code such as dvsd, at 720 x 576
// or 720 x 480) to full-size uncompressed pictures through libavcodec's dvvideo decoder.
//
// The output is 720 pixels wide, 576 (625/50) or 480 (525/60) rows high, RGB24 first
// (bottom-up DIB, as the program's picture filters and Windows tools expect); videodecoder.h
// gives the other types, the timing and what happens to damaged frames. The system comes
// from the input's picture size, else from its sample size (144000 or 120000 bytes); a frame
// of the other system inside a stream is scaled to the output's size. Whole frames are decoded
// in parallel (frame threads on), so pictures leave a few samples late.
//
// Interleaved DV ('iavs') is not accepted: the DV splitter gives the video stream.

#include "platform/videodecoder.h"

#include "media/dvsystem.h"

namespace ts {

class DvVideoDecoder : public VideoDecoder {
public:
    DvVideoDecoder();

    // The DV system of a video type, or nullptr when it is not standard-definition DV video.
    static const DvSystem* SystemOf(const MediaType& type);

protected:
    bool DescribeInput(const MediaType& in, CodecSetup* setup) const override;
};

}  // namespace ts
