/*
 * Implements the reserve-and-back-patch writer. beginChunk writes an id and a zero size and pushes
 * the header's offset. endChunk pops that offset, measures the body from the current position,
 * pads an odd body and patches the size through writeAt. writeChunk and writeChunkHeader write
 * sizes known up front, without seeking. Every write goes through write() and every error through
 * fail(), so the first error latches and later calls return false.
 */
#include "media/riffwriter.h"

#include <algorithm>

namespace ts {

// Only the first reason is kept; later failures still return false but leave error_ unchanged.
bool RiffWriter::fail(const QString& reason)
{
    if (!failed_) {
        failed_ = true;
        error_ = reason;
    }
    return false;
}

bool RiffWriter::write(const void* data, int64_t size)
{
    if (failed_)
        return false;
    if (size > 0 && !sink_.write(data, size)) {
        const QString why = sink_.errorText();
        return fail(why.isEmpty() ? QStringLiteral("The output could not be written") : why);
    }
    return true;
}

bool RiffWriter::writeZeros(int64_t count)
{
    // Zeros go out in blocks of at most 4096 bytes; for example, 5000 writes 4096 and then 904.
    static const char zeros[4096] = {};
    while (count > 0) {
        const int64_t n = std::min<int64_t>(count, sizeof zeros);
        if (!write(zeros, n))
            return false;
        count -= n;
    }
    return !failed_;
}

bool RiffWriter::writeAt(int64_t position, const QByteArray& bytes)
{
    if (failed_)
        return false;
    // The end is remembered before seeking, so the next append lands after the patched field and
    // not over it.
    const int64_t end = sink_.position();
    if (!sink_.seek(position))
        return fail(QStringLiteral("The output could not be positioned for writing"));
    if (!write(bytes))
        return false;
    if (!sink_.seek(end))
        return fail(QStringLiteral("The output could not be positioned for writing"));
    return true;
}

bool RiffWriter::beginChunk(FourCC id)
{
    QByteArray header;
    AppendLe32(header, id);
    AppendLe32(header, 0);  // size, patched by endChunk()
    const int64_t start = sink_.position();
    if (!write(header))
        return false;
    // The offset is pushed only after the header is written, so a failed header leaves no chunk
    // open.
    open_.push_back(start);
    return true;
}

bool RiffWriter::beginList(FourCC id, FourCC type)
{
    QByteArray bytes;
    AppendLe32(bytes, type);
    return beginChunk(id) && write(bytes);
}

bool RiffWriter::endChunk()
{
    if (failed_)
        return false;
    if (open_.empty())
        return fail(QStringLiteral("Internal error: no open RIFF chunk"));
    const int64_t start = open_.back();
    open_.pop_back();
    // The 8 header bytes are excluded, and a list's type counts in the body. For example, with
    // start 100 and position 113, the size is 5, one pad byte follows and the field holds 5.
    const int64_t size = sink_.position() - start - 8;
    if (size < 0 || size > int64_t(UINT32_MAX))
        return fail(QStringLiteral("A RIFF chunk grew beyond 4 GiB"));
    // Chunks start on even offsets; the pad byte is not counted in the size.
    if ((size & 1) && !writeZeros(1))
        return false;
    QByteArray field;
    AppendLe32(field, uint32_t(size));
    // The patch comes after padding, so writeAt returns to the position past the pad byte.
    return writeAt(start + 4, field);
}

bool RiffWriter::writeChunkHeader(FourCC id, uint32_t size)
{
    QByteArray header;
    AppendLe32(header, id);
    AppendLe32(header, size);
    return write(header);
}

bool RiffWriter::writeListHeader(FourCC id, uint32_t size, FourCC type)
{
    QByteArray bytes;
    AppendLe32(bytes, type);
    return writeChunkHeader(id, size) && write(bytes);
}

bool RiffWriter::writeChunk(FourCC id, const void* data, int64_t size, HeldBytes* owner)
{
    if (failed_)
        return false;
    if (size < 0 || size > int64_t(UINT32_MAX))
        return fail(QStringLiteral("A RIFF chunk grew beyond 4 GiB"));
    // Header, body and pad written directly: no seeking back for chunks of known size.
    if (!writeChunkHeader(id, uint32_t(size)))
        return false;
    if (size > 0 && !sink_.writeHeld(data, size, owner)) {
        const QString why = sink_.errorText();
        return fail(why.isEmpty() ? QStringLiteral("The output could not be written") : why);
    }
    return (size & 1) == 0 || writeZeros(1);
}

}  // namespace ts
