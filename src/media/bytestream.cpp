/*
 * Reads and writes bytes for the media code through POSIX file descriptors or in-memory Qt byte
 * arrays. NotAFileReason explains in words why a path is not a regular file, and
 * FileByteSource::open uses it before opening and checks again on the opened descriptor.
 * FileByteSource sends large reads straight to pread and serves small ones from one cached block
 * guarded by a mutex. FileByteSink writes with pwrite at its own tracked position, so seek only
 * moves that position, and close syncs the file and reports the first error. The memory source and
 * sink copy to and from a QByteArray, and the sink grows it as needed.
 */
#include "media/bytestream.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ts {

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// What a file system entry other than a regular file is.
QString FileKindText(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("it is a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("it is a named pipe (FIFO), not a file");
    if (S_ISSOCK(mode))
        return QStringLiteral("it is a socket, not a file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("it is a device, not a file");
    return QStringLiteral("not a regular file");
}

}  // namespace

// Returns an empty string for a regular file, following links; otherwise a reason for messages.
// Because stat follows links, an ENOENT is checked with lstat to tell a dangling link from a
// missing path.
QString NotAFileReason(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        const int code = errno;
        struct stat link {};
        if (code == ENOENT && ::lstat(native.constData(), &link) == 0 && S_ISLNK(link.st_mode))
            return QStringLiteral("it is a link to a missing file");
        return systemError(code);
    }
    return S_ISREG(st.st_mode) ? QString() : FileKindText(st.st_mode);
}

FileByteSource::~FileByteSource()
{
    close();
}

bool FileByteSource::open(const QString& path, QString* error)
{
    // Closing first means a failed open leaves the source closed, with no old descriptor kept.
    close();
    if (const QString reason = NotAFileReason(path); !reason.isEmpty()) {
        if (error)
            *error = QStringLiteral("Cannot open \"%1\": %2").arg(path, reason);
        return false;
    }
    // Without waiting, in case the entry was replaced by a pipe since it was looked at.
    const QByteArray native = QFile::encodeName(path);
    // Reading leaves the access time as it was where the file's owner is reading it (the
    // only case the system allows that in).
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(native.constData(), flags | O_NOATIME);
    // O_NOATIME is refused with EPERM unless the caller owns the file, so the open is retried
    // without it.
    if (fd < 0 && errno == EPERM)
        fd = ::open(native.constData(), flags);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("Cannot open \"%1\": %2").arg(path, systemError(errno));
        return false;
    }
    struct stat st {};
    // Checked again on the descriptor itself, since the path may have changed between the stat
    // above and this open.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int code = errno;
        ::close(fd);
        if (error)
            *error = QStringLiteral("Cannot open \"%1\": %2").arg(path, code ? systemError(code) : FileKindText(st.st_mode));
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    size_ = st.st_size;
    // Media files are read front to back; let the kernel read ahead generously.
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    return true;
}

void FileByteSource::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    size_ = 0;
    std::lock_guard lock(blockMutex_);
    blockLength_ = 0;
}

int64_t FileByteSource::readAt(int64_t offset, void* data, int64_t length)
{
    if (fd_ < 0 || offset < 0 || length < 0)
        return -1;
    auto* out = static_cast<char*>(data);
    // Large reads bypass the cache and leave the cached block untouched.
    if (length > SmallRead)
        return readFile(offset, out, length);

    std::lock_guard lock(blockMutex_);
    // True when every requested byte lies inside the bytes the block actually holds.
    const auto covered = [&] { return offset >= blockStart_ && offset + length <= blockStart_ + blockLength_; };
    if (!covered()) {
        if (!block_)
            block_ = std::make_unique<char[]>(size_t(BlockSize));
        // The aligned block around the read, or the block from the read on when the read
        // crosses the block's end.
        int64_t start = offset - offset % BlockSize;
        if (offset + length > start + BlockSize)
            start = offset;
        // Emptied before the read so that a failed read leaves no stale bytes under the old start.
        blockLength_ = 0;
        const int64_t got = readFile(start, block_.get(), BlockSize);
        if (got < 0)
            return -1;
        blockStart_ = start;
        blockLength_ = got;
    }
    // Short only at the end of the file.
    const int64_t available = std::clamp<int64_t>(blockStart_ + blockLength_ - offset, 0, length);
    if (available > 0)
        std::memcpy(out, block_.get() + (offset - blockStart_), size_t(available));
    return available;
}

// Loops until the whole length is read or pread reports end of file, retrying on EINTR. An error
// after partial progress still returns -1.
int64_t FileByteSource::readFile(int64_t offset, char* out, int64_t length) const
{
    int64_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd_, out + done, size_t(length - done), offset + done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

int64_t MemoryByteSource::readAt(int64_t offset, void* data, int64_t length)
{
    if (offset < 0 || length < 0)
        return -1;
    // An offset at or past the end reads nothing; this is not an error.
    if (offset >= data_.size())
        return 0;
    const int64_t n = std::min<int64_t>(length, data_.size() - offset);
    std::memcpy(data, data_.constData() + offset, size_t(n));
    return n;
}

FileByteSink::~FileByteSink()
{
    close();
}

bool FileByteSink::open(const QString& path, QString* error)
{
    close();
    path_ = path;
    error_.clear();
    const QByteArray native = QFile::encodeName(path);
    // An existing file is truncated; the 0666 mode is reduced by the process umask.
    fd_ = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        error_ = QStringLiteral("Cannot create \"%1\": %2").arg(path, systemError(errno));
        if (error)
            *error = error_;
        return false;
    }
    position_ = 0;
    return true;
}

bool FileByteSink::close()
{
    // An already closed sink still reports whether an earlier write failed.
    if (fd_ < 0)
        return error_.isEmpty();
    bool ok = error_.isEmpty();
    // EINVAL and EROFS from fsync mean the descriptor cannot be synced and are not counted as
    // failures. Only the first error message is kept.
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
        if (ok)
            error_ = QStringLiteral("Cannot write \"%1\": %2").arg(path_, systemError(errno));
        ok = false;
    }
    if (::close(fd_) != 0) {
        if (ok)
            error_ = QStringLiteral("Cannot write \"%1\": %2").arg(path_, systemError(errno));
        ok = false;
    }
    fd_ = -1;
    return ok;
}

bool FileByteSink::write(const void* data, int64_t length)
{
    if (fd_ < 0 || length < 0)
        return false;
    auto* in = static_cast<const char*>(data);
    int64_t done = 0;
    while (done < length) {
        // Writes at position_ rather than the descriptor's own offset, which is why seek only has
        // to store the position. A short write continues with the rest.
        const ssize_t n = ::pwrite(fd_, in + done, size_t(length - done), position_ + done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error_ = QStringLiteral("Cannot write \"%1\": %2").arg(path_, systemError(errno));
            return false;
        }
        done += n;
    }
    // The position advances only when every byte was written.
    position_ += length;
    return true;
}

bool FileByteSink::seek(int64_t position)
{
    if (fd_ < 0 || position < 0)
        return false;
    // A position past the end is accepted; the next write then leaves a gap before it.
    position_ = position;
    return true;
}

bool MemoryByteSink::write(const void* data, int64_t length)
{
    if (length < 0)
        return false;
    // The array grows to fit, and bytes already present at the position are overwritten in place.
    if (position_ + length > data_.size())
        data_.resize(position_ + length);
    std::memcpy(data_.data() + position_, data, size_t(length));
    position_ += length;
    return true;
}

bool MemoryByteSink::seek(int64_t position)
{
    if (position < 0)
        return false;
    if (position > data_.size())
        data_.resize(position);  // the gap reads as zeros, as in a sparse file
    position_ = position;
    return true;
}

}  // namespace ts
