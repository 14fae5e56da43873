/*
 * Decodes chunk headers and list types as little-endian 32-bit fields, and fails on any short
 * read.
 */
#include "media/riffreader.h"

#include "base/littleendian.h"

namespace ts {

bool RiffReader::readChunk(int64_t pos, RiffChunk& chunk) const
{
    uint8_t header[8];
    // The check uses the size taken at construction before reading, so a header that straddles the
    // end fails.
    if (pos < 0 || pos > size_ - 8 || source_.readAt(pos, header, 8) != 8)
        return false;
    chunk.id = ReadLe32(header);
    chunk.size = ReadLe32(header + 4);
    chunk.data = pos + 8;
    return true;
}

bool RiffReader::readFourCC(int64_t pos, FourCC& code) const
{
    uint8_t bytes[4];
    if (pos < 0 || source_.readAt(pos, bytes, 4) != 4)
        return false;
    code = ReadLe32(bytes);
    return true;
}

}  // namespace ts
