#pragma once
// The renderer that shows pictures: the base of the GUI's video widget (which paints the
// last frame into its rectangle) and of the tests' TestVideoRenderer. It takes uncompressed RGB
// frames, 24 bits (B, G, R) or 32 bits (B, G, R, X) per pixel, rows padded to 4 bytes and
// stored bottom-up when the format's height is positive (as in Windows bitmaps); Connect
// and Render insert the decoder and colour converter that other types need.
//
// PresentFrame runs on the streaming thread (rules: basefilter.h) for every frame that is
// due: while paused, the still picture; while running, each frame at its time. The pixels
// belong to the sample and are valid only during the call: a widget copies the frame and
// hands it to the main thread with a queued call, never waiting for that thread. A sample
// shorter than the format's picture is not shown.

#include "platform/baserenderer.h"

#include <cstdint>

namespace ts {

// The layout of the connected frames.
struct VideoFrameFormat {
    int width = 0;
    int height = 0;          // rows, always positive
    int bitsPerPixel = 0;    // 24 or 32
    int stride = 0;          // bytes per row, a multiple of 4
    bool bottomUp = true;    // the first row in memory is the bottom row of the picture
    int64_t avgTimePerFrame = 0;  // 100 ns; 0 when unknown

    int64_t ImageBytes() const { return int64_t(stride) * height; }
};

struct VideoFrame {
    VideoFrameFormat format;
    const uint8_t* data = nullptr;  // the first row in memory
    int64_t start = 0, stop = 0;    // stream times (100 ns, from the segment start)
    bool hasTime = false;
    int64_t mediaStart = -1;        // frame index, -1 when the sample carries none

    // Row `y` of the picture counted from the top, whatever the order in memory.
    const uint8_t* Row(int y) const
    {
        const int memoryRow = format.bottomUp ? format.height - 1 - y : y;
        return data + int64_t(memoryRow) * format.stride;
    }
};

class VideoRenderer : public BaseRenderer {
public:
    // The largest picture accepted, in pixels per side.
    static constexpr int MaxSide = 8192;

    explicit VideoRenderer(QString name = QStringLiteral("Video Renderer"));

    // The layout of the connection; width 0 when not connected. Read it while stopped or
    // from PresentFrame.
    const VideoFrameFormat& FrameFormat() const { return format_; }
    // The layout of a type this renderer accepts; false for any other type.
    static bool LayoutOf(const MediaType& type, VideoFrameFormat* format);

protected:
    virtual void PresentFrame(const VideoFrame& frame) = 0;

    HResult CheckMediaType(const MediaType& type) override;
    HResult DoRenderSample(MediaSample& sample) override;
    HResult PinCompleteConnect(Pin& pin, Pin& peer) override;
    void PinBreakConnect(Pin& pin) override;

private:
    VideoFrameFormat format_;
};

}  // namespace ts
