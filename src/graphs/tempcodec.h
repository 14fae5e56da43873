#pragma once
// A codec code written into an AVI header for a while, with the file put back exactly as it
// was afterwards: the bytes of both codec fields (the video stream's handler and, in a type
// 2 file, its format's compression code) and the file's access and modification times.
// The video file record uses it to read DV files whose codec code our DV reader does not
// take ("dsvd", "CDVC"...): the file must look untouched once the record is built, whatever
// happened in between (a failed write, a failed read, an exception).
//
// Only the codec fields are ever written (avipatch.h locates them; a WAVE or other RIFF file
// has none). Not thread-safe; one object per change.

#include <QString>

#include <array>
#include <cstdint>
#include <ctime>

namespace ts {

class TTemporaryCodec {
public:
    // Remembers the codec fields and the times of `path`. Never throws; a file whose fields
    // cannot be read is never written.
    explicit TTemporaryCodec(const QString& path);
    // Restore(), when Set was called and Restore was not.
    ~TTemporaryCodec();
    TTemporaryCodec(const TTemporaryCodec&) = delete;
    TTemporaryCodec& operator=(const TTemporaryCodec&) = delete;

    // Whether the fields were found and read: Set can only change a file for which it is.
    bool CanChange() const { return readable_; }
    // Writes the first four characters of `code` into the codec fields (WriteCodecFourCC).
    // True when it was written. From now on the file is restored, also after a write that
    // failed half-way.
    bool Set(const QString& code);
    // Writes back the remembered bytes where they differ and the remembered times; true
    // when the fields read as before (or nothing was ever set). Never throws.
    bool Restore();

private:
    QString path_;
    bool readable_ = false;
    bool pending_ = false;
    int64_t handlerAt_ = -1;
    int64_t compressionAt_ = -1;
    std::array<uint8_t, 4> handler_{};
    std::array<uint8_t, 4> compression_{};
    timespec accessed_{};
    timespec modified_{};
};

}  // namespace ts
