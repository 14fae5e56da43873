#pragma once
// Writing RIFF files (AVI, WAVE) through a ByteSink by reserve and back-patch: a chunk is
// begun with its id and a placeholder size, its body written, and ended: padded to an even
// length, the size written into the placeholder, the position returned to the end. Lists
// (RIFF and LIST) nest the same way. The first failing write or seek stops the writer; every
// later call returns false and errorText() keeps the first reason.

#include "base/littleendian.h"
#include "media/bytestream.h"
#include "media/fourcc.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace ts {

class RiffWriter {
public:
    static constexpr FourCC RiffId = ts::RiffId;
    static constexpr FourCC ListId = ts::ListId;

    explicit RiffWriter(ByteSink& sink) : sink_(sink) {}

    // Opens a chunk at the current position; its body follows.
    bool beginChunk(FourCC id);
    // Opens a RIFF or LIST chunk and writes its list type.
    bool beginList(FourCC id, FourCC type);
    // Closes the innermost open chunk. Fails when its size does not fit 32 bits.
    bool endChunk();
    // The header of a chunk whose `size` body bytes the caller writes, or has written
    // elsewhere (a header rewritten once the body is complete).
    bool writeChunkHeader(FourCC id, uint32_t size);
    // A RIFF or LIST chunk's header and list type, for a body of `size` bytes that counts
    // the type.
    bool writeListHeader(FourCC id, uint32_t size, FourCC type);
    // A whole chunk with this body.
    // `owner`, when given, keeps the body valid while the sink holds it (ByteSink::writeHeld).
    bool writeChunk(FourCC id, const void* data, int64_t size, HeldBytes* owner = nullptr);
    bool writeChunk(FourCC id, const QByteArray& body) { return writeChunk(id, body.constData(), body.size()); }

    bool write(const void* data, int64_t size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    bool writeZeros(int64_t count);
    // Overwrites bytes written earlier and comes back to the current position.
    bool writeAt(int64_t position, const QByteArray& bytes);

    int64_t position() const { return sink_.position(); }
    // Start (id position) of the innermost open chunk; -1 when none is open.
    int64_t openChunkStart() const { return open_.empty() ? -1 : open_.back(); }
    int openDepth() const { return int(open_.size()); }

    bool failed() const { return failed_; }
    QString errorText() const { return error_; }

private:
    bool fail(const QString& reason);

    ByteSink& sink_;
    std::vector<int64_t> open_;
    bool failed_ = false;
    QString error_;
};

}  // namespace ts
