#include "media/avipatch.h"

#include "base/littleendian.h"
#include "base/text.h"
#include "media/avitags.h"
#include "media/fourcc.h"
#include "media/riffreader.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace ts {

namespace {

class Locator {
public:
    explicit Locator(ByteSource& source) : source_(source), riff_(source), fileSize_(std::max<int64_t>(riff_.size(), 0)) {}

    AviPatchPositions run()
    {
        int64_t pos = 0;
        int64_t remaining = fileSize_;
        while (remaining > 0 && !error_) {
            const int64_t used = walk(pos, 0);
            if (error_ || used == 8)
                break;
            pos += used;
            remaining -= used;
        }
        return found_;
    }

private:
    enum class Kind { Other, Video, Audio, Interleaved };

    bool read(int64_t pos, void* data, int64_t length)
    {
        if (source_.readAt(pos, data, length) == length)
            return true;
        error_ = true;
        return false;
    }

    // Walks the chunk at `pos`; returns the bytes it occupies, header and pad included.
    int64_t walk(int64_t pos, int depth);
    void streamHeader(int64_t data, int64_t size);
    void streamFormat(int64_t data, int64_t size);

    ByteSource& source_;
    const RiffReader riff_;
    const int64_t fileSize_;
    AviPatchPositions found_;
    Kind kind_ = Kind::Other;
    bool error_ = false;
};

int64_t Locator::walk(int64_t pos, int depth)
{
    RiffChunk chunk;
    if (!riff_.readChunk(pos, chunk)) {
        error_ = true;
        return 0;
    }
    const FourCC code = chunk.id;
    if (depth == 0 && code != RiffId)
        return 8;
    const int64_t declared = chunk.size;
    const int64_t data = chunk.data;
    // The chunk with its pad byte, cut at the end of the file.
    const int64_t size = std::min(declared + (declared & 1), std::max<int64_t>(fileSize_ - data, 0));
    const int64_t used = size + 8;
    if (size == 0)
        return used;
    // The bytes of the chunk that really exist, without the pad.
    const int64_t present = std::min(declared, size);

    if (code == RiffId || code == ListId) {
        if (present < 4 || depth >= RiffReader::MaxListDepth)
            return used;
        FourCC type = 0;
        if (!riff_.readFourCC(data, type)) {
            error_ = true;
            return used;
        }
        if (depth == 0 && type != avi::FormAvi && type != avi::FormAvix)
            return used;  // WAVE and every other RIFF form: not ours to change
        if (type == avi::Movi)
            return used;
        int64_t remaining = size - 4;
        int64_t child = data + 4;
        while (remaining > 7) {
            const int64_t childUsed = walk(child, depth + 1);
            if (error_ || childUsed > remaining)
                break;
            remaining -= childUsed;
            child += childUsed;
        }
        return used;
    }
    if (code == avi::Strh)
        streamHeader(data, present);
    else if (code == avi::Strf)
        streamFormat(data, present);
    return used;
}

void Locator::streamHeader(int64_t data, int64_t size)
{
    uint8_t strh[8] = {};
    if (!read(data, strh, std::min<int64_t>(size, 8)))
        return;
    const FourCC type = ReadLe32(strh);
    if (type == avi::Vids || type == avi::Iavs) {
        kind_ = type == avi::Vids ? Kind::Video : Kind::Interleaved;
        // A new video stream: every position refers to it from now on. A field is taken
        // only when the chunk really holds it, so a short header never lets a write land
        // in the chunk that follows.
        found_.handler = size >= 8 ? data + 4 : -1;
        found_.scale = size >= 28 ? data + 20 : -1;
        found_.compression = -1;
    } else {
        kind_ = type == avi::Auds ? Kind::Audio : Kind::Other;
    }
}

void Locator::streamFormat(int64_t data, int64_t size)
{
    // Only the BITMAPINFOHEADER of a "vids" stream has a codec field; the DVINFO of an
    // interleaved stream and an audio format have nothing to locate.
    if (kind_ == Kind::Video && size >= 20)
        found_.compression = data + 16;
}

std::optional<AviPatchPositions> locateFile(const QString& path)
{
    if (!QFileInfo::exists(path))
        return std::nullopt;
    FileByteSource file;
    QString error;
    if (!file.open(path, &error))
        throw FileOpenError(error);
    return LocateAviPatchPositions(file);
}

// A file opened for changing bytes in place: never created, never truncated.
class PatchFile {
public:
    PatchFile(const QString& path, int flags) : path_(path)
    {
        fd_ = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
        if (fd_ < 0)
            throw FileOpenError(QStringLiteral("Cannot open \"%1\" for writing: %2").arg(path, errorText()));
    }
    ~PatchFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    PatchFile(const PatchFile&) = delete;
    PatchFile& operator=(const PatchFile&) = delete;

    void write(int64_t pos, const void* data, size_t length)
    {
        const auto* p = static_cast<const char*>(data);
        size_t done = 0;
        while (done < length) {
            const ssize_t n = ::pwrite(fd_, p + done, length - done, off_t(pos + int64_t(done)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw FileIoError(QStringLiteral("Cannot write \"%1\": %2").arg(path_, errorText()));
            done += size_t(n);
        }
    }

    // The header of a recording is worth a flush: it must be on the disk when we say so.
    void close()
    {
        int failure = 0;
        if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS)
            failure = errno;
        if (::close(fd_) != 0 && failure == 0)
            failure = errno;
        fd_ = -1;
        if (failure != 0)
            throw FileIoError(QStringLiteral("Cannot write \"%1\": %2").arg(path_, errorText(failure)));
    }

private:
    static QString errorText(int code = errno) { return QString::fromLocal8Bit(std::strerror(code)); }

    QString path_;
    int fd_ = -1;
};

}  // namespace

AviPatchPositions LocateAviPatchPositions(ByteSource& source)
{
    return Locator(source).run();
}

std::optional<uint32_t> ReadCodecFourCC(const QString& path)
{
    try {
        const std::optional<AviPatchPositions> found = locateFile(path);
        if (!found || found->handler < 0)
            return std::nullopt;
        FileByteSource file;
        if (!file.open(path))
            return std::nullopt;
        uint8_t code[4];
        if (file.readAt(found->handler, code, 4) != 4)
            return std::nullopt;
        return ReadLe32(code);
    } catch (const FileError&) {
        return std::nullopt;
    }
}

bool WriteCodecFourCC(const QString& path, const QString& code)
{
    try {
        const std::optional<AviPatchPositions> found = locateFile(path);
        if (!found || (found->handler < 0 && found->compression < 0))
            return false;
        uint8_t bytes[4];
        WriteLe32(bytes, FourCCFromText(code));
        PatchFile file(path, O_WRONLY);
        if (found->handler >= 0)
            file.write(found->handler, bytes, 4);
        if (found->compression >= 0)
            file.write(found->compression, bytes, 4);
        file.close();
        return true;
    } catch (const FileError&) {
        return false;
    }
}

bool WriteFrameRate(const QString& path, double fps)
{
    const double exact = std::isfinite(fps) && fps > 0 ? 1000000.0 / fps : 0;
    const int64_t scale = Round(exact);
    if (scale < 1 || scale > int64_t(UINT32_MAX))
        throw std::invalid_argument("frame rate out of range: " + std::to_string(fps));
    const std::optional<AviPatchPositions> found = locateFile(path);
    if (!found || found->scale < 0)
        return false;
    uint8_t bytes[8];
    WriteLe32(bytes, uint32_t(scale));   // dwScale
    WriteLe32(bytes + 4, 1000000);       // dwRate
    PatchFile file(path, O_RDWR);
    file.write(found->scale, bytes, 8);
    file.close();
    return true;
}

}  // namespace ts
