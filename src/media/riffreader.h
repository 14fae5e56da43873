#pragma once
// Reading RIFF files (AVI, WAVE) from a ByteSource: chunk headers and list types at given
// offsets, every read checked against the data present, so a size field can never make a
// walker read past the end. How a walker treats a chunk that does not fit its parent is its
// own choice (the AVI reader refuses it, the header walker stops the list, the patcher cuts
// it at the end of the file); the reading and the nesting limit are shared.

#include "media/bytestream.h"
#include "media/fourcc.h"

#include <cstdint>

namespace ts {

// A chunk header as read: the id, the size as declared and where the body starts.
struct RiffChunk {
    FourCC id = 0;
    uint32_t size = 0;
    int64_t data = 0;  // offset of the body, after the 8-byte header
    int64_t end() const { return data + size; }
    // Where the next chunk starts: bodies of odd size are followed by a pad byte.
    int64_t next() const { return data + size + (size & 1); }
};

class RiffReader {
public:
    // Lists nest at most this deep in every file we read (an AVI header goes three deep:
    // RIFF, hdrl, strl); walkers skip deeper lists, so crafted nesting cannot exhaust the
    // stack.
    static constexpr int MaxListDepth = 8;

    // `source` must outlive the reader; its size is taken once, here.
    explicit RiffReader(ByteSource& source) : source_(source), size_(source.size()) {}

    ByteSource& source() const { return source_; }
    int64_t size() const { return size_; }

    // The header of the chunk at `pos`; false when its 8 bytes are not all in the data.
    bool readChunk(int64_t pos, RiffChunk& chunk) const;
    // The four-character code at `pos` (the type of a RIFF or LIST chunk); false when its
    // 4 bytes are not there.
    bool readFourCC(int64_t pos, FourCC& code) const;

private:
    ByteSource& source_;
    int64_t size_;
};

}  // namespace ts
