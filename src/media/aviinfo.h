#pragma once
// TAviParam answers two questions about a file without decoding anything: is it a readable
// RIFF AVI file, and what is the four-character codec code of its video stream. It walks
// the chunk tree of every top-level RIFF chunk of form "AVI " or "AVIX" (OpenDML), keeps
// each stream's header and the start of its format, and picks the first audio and the
// first video stream. Damaged data never makes it throw; it answers with what it found.
// The file is opened shared and read-only, and closed before the constructor returns.
//
// AviReader (avireader.h) is the full reader the splitter streams from; the header patcher
// (avipatch.h) has a walker of its own.

#include "base/littleendian.h"
#include "media/bytestream.h"
#include "media/fileerror.h"
#include "media/fourcc.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace ts {

// One "strl" list, in file order.
struct TAvistream {
    // The "strh" data (AVISTREAMHEADER): fccType at bytes 0-3, fccHandler at 4-7.
    // Zero-filled when absent or shorter.
    std::array<uint8_t, 56> StreamHeader{};
    // The first 84 bytes of the "strf" data: a BITMAPINFOHEADER for video (biCompression at
    // bytes 16-19), a DVINFO for "iavs", a WAVEFORMATEX for audio. Zero-filled when absent.
    std::array<uint8_t, 84> StreamFormat{};

    FourCC fccType() const { return ReadLe32(StreamHeader.data()); }
    FourCC fccHandler() const { return ReadLe32(StreamHeader.data() + 4); }
};

class TAviParam {
public:
    // Reads the file at `path`. Throws FileOpenError when the file cannot be opened; any
    // other problem only leaves Valid() false or the stream list short.
    explicit TAviParam(const QString& path);
    // Reads from any byte source (memory in tests and fuzzing). Never throws.
    explicit TAviParam(ByteSource& source);
    virtual ~TAviParam() = default;

    // Every stream met, in file order.
    const std::vector<TAvistream>& Streams() const { return streams_; }
    // Index in Streams() of the first "auds" stream; -1 if none.
    int32_t AudioStream() const { return audioStream_; }
    // Index in Streams() of the first "vids" or "iavs" stream; -1 if none.
    int32_t VideoStream() const { return videoStream_; }
    // True when at least one top-level RIFF chunk of form AVI was walked to its end.
    bool Valid() const { return valid_; }

    // The video codec as 4 characters in file order: the stream header's fccHandler, or
    // when that is zero the format's biCompression; "####" without a video stream.
    QString CodecFourCC() const;

private:
    void read(ByteSource& source);

    std::vector<TAvistream> streams_;
    int32_t audioStream_ = -1;
    int32_t videoStream_ = -1;
    bool valid_ = false;
};

// The same reader under the name the video file record creates it by.
class TFriendlyAviParam : public TAviParam {
public:
    using TAviParam::TAviParam;
};

}  // namespace ts
