#pragma once
// Reads a raw DV file (a plain sequence of DIF frames, ".dv") from a FileSource and pushes
// its frames on one output of major type Interleaved ('iavs', subtype 'dvsd', DVINFO
// format), as the AVI splitter does for a type 1 AVI file.
//
// Pins follow the AVI splitter: before a connection only the input (index 0); once the
// input is connected the output comes first (index 0) and the input last (index 1).
//
// The frame size comes from the DSF bit of the first DIF header block (byte 3, bit 7):
// 144000 bytes (625/50) when set, 120000 (525/60) otherwise. A file whose length is not a
// whole number of frames ends with an incomplete frame, which is never delivered:
// TrailingBytes() tells its size, and a file shorter than one frame has no whole frame
// (its stream ends at once). Seeking is by frame (25 or 30000/1001 per second).

#include "media/dvsystem.h"
#include "platform/pushsource.h"

namespace ts {

class DvStreamSplitter : public PushSource {
public:
    // Frames per pool: enough for a decoder to work while the next frame is read.
    static constexpr int PoolFrames = 4;

    DvStreamSplitter();
    ~DvStreamSplitter() override;

    InputPin* Input() const { return input_; }
    // nullptr until the input is connected.
    OutputPin* Output() const { return output_; }

    // What the connected file holds.
    const DvSystem* System() const { return system_; }
    int64_t FrameCount() const { return frames_; }
    bool HasWholeFrame() const { return frames_ > 0; }
    // Bytes of the incomplete frame at the end of the file; 0 when it ends on a frame.
    int64_t TrailingBytes() const { return trailing_; }
    // Why the last connection of the input was refused.
    QString ErrorText() const { return error_; }

protected:
    HResult PinCheckMediaType(const Pin& pin, const MediaType& type) override;
    HResult PinGetMediaType(const Pin& pin, int position, MediaType* type) override;
    HResult PinDecideBufferSize(const OutputPin& pin, const AllocatorProperties& request,
                                AllocatorProperties* properties) override;
    HResult PinCompleteConnect(Pin& pin, Pin& peer) override;
    void PinBreakConnect(Pin& pin) override;

    int64_t StreamDuration() const override;
    bool FrameRate(uint32_t* rate, uint32_t* scale) const override;
    HResult OnThreadStart() override;
    HResult DeliverNext() override;
    QString StreamErrorText(HResult hr) const override;

private:
    InputPin* input_;
    OutputPin* output_ = nullptr;
    ByteSource* source_ = nullptr;
    const DvSystem* system_ = nullptr;
    MediaType type_;
    int64_t frames_ = 0;
    int64_t trailing_ = 0;
    QString error_;
    // Streaming thread only.
    int64_t next_ = 0;
    int64_t end_ = 0;
    bool discontinuity_ = true;
};

}  // namespace ts
