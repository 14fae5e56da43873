/*
 * Changes an AVI file's codec code for a while and then puts the original bytes back. The
 * constructor records where the handler and compression fourccs lie, their four bytes, and the
 * file's access and modification times. Set marks a restore as pending before writing the new
 * code. Restore, also run by the destructor, writes back only the fields that differ, syncs,
 * resets the times and rereads both fields to confirm.
 */
#include "graphs/tempcodec.h"

#include "graphs/graphslog.h"
#include "media/avipatch.h"
#include "media/bytestream.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ts {

namespace {

// A descriptor closed in every case.
class Fd {
public:
    // O_CLOEXEC keeps the descriptor from leaking into child processes started while it is open.
    Fd(const QString& path, int flags) : fd_(::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC)) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    bool isOpen() const { return fd_ >= 0; }

    bool readAt(int64_t pos, std::array<uint8_t, 4>& bytes) const
    {
        ssize_t n;
        // The call is retried when a signal interrupts it; a short read counts as failure.
        do {
            n = ::pread(fd_, bytes.data(), bytes.size(), off_t(pos));
        } while (n < 0 && errno == EINTR);
        return n == ssize_t(bytes.size());
    }
    bool writeAt(int64_t pos, const std::array<uint8_t, 4>& bytes) const
    {
        ssize_t n;
        do {
            n = ::pwrite(fd_, bytes.data(), bytes.size(), off_t(pos));
        } while (n < 0 && errno == EINTR);
        return n == ssize_t(bytes.size());
    }
    // A descriptor or file system that cannot sync (EINVAL, EROFS) is not treated as a failed
    // sync.
    bool sync() const { return ::fsync(fd_) == 0 || errno == EINVAL || errno == EROFS; }

private:
    int fd_;
};

}  // namespace

TTemporaryCodec::TTemporaryCodec(const QString& path) : path_(path)
{
    FileByteSource source;
    if (!source.open(path))
        return;
    const AviPatchPositions at = LocateAviPatchPositions(source);
    // A file with neither field to patch leaves readable_ false, so Set refuses it.
    if (at.handler < 0 && at.compression < 0)
        return;
    if (at.handler >= 0 && source.readAt(at.handler, handler_.data(), 4) != 4)
        return;
    if (at.compression >= 0 && source.readAt(at.compression, compression_.data(), 4) != 4)
        return;
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return;
    handlerAt_ = at.handler;
    compressionAt_ = at.compression;
    accessed_ = status.st_atim;
    modified_ = status.st_mtim;
    readable_ = true;
}

TTemporaryCodec::~TTemporaryCodec()
{
    Restore();
}

bool TTemporaryCodec::Set(const QString& code)
{
    if (!readable_)
        return false;
    // pending_ is set before writing, so a partly failed write is still undone by Restore.
    pending_ = true;
    return WriteCodecFourCC(path_, code);
}

bool TTemporaryCodec::Restore()
{
    if (!pending_)
        return true;
    // It is cleared first, so a second Restore, including the destructor's, does nothing even if
    // this one failed.
    pending_ = false;
    const struct {
        int64_t at;
        const std::array<uint8_t, 4>& bytes;
    } fields[] = {{handlerAt_, handler_}, {compressionAt_, compression_}};

    bool wrote = false, failed = false;
    {
        Fd file(path_, O_RDWR);
        if (file.isOpen()) {
            for (const auto& field : fields) {
                std::array<uint8_t, 4> now{};
                // Fields absent from the file, or already holding the saved bytes, are left alone;
                // a field that cannot be read is rewritten.
                if (field.at < 0 || (file.readAt(field.at, now) && now == field.bytes))
                    continue;
                if (!file.writeAt(field.at, field.bytes))
                    failed = true;
                wrote = true;
            }
            if (wrote && !file.sync())
                failed = true;
        }
    }
    // The write that set the code changed the modification time even where it wrote the
    // same bytes; the file keeps the times it had.
    const timespec times[2] = {accessed_, modified_};
    ::utimensat(AT_FDCWD, QFile::encodeName(path_).constData(), times, 0);

    // A fresh read-only open checks both fields after writing; the result is false when the file
    // cannot be opened.
    Fd check(path_, O_RDONLY);
    bool same = check.isOpen();
    for (const auto& field : fields) {
        std::array<uint8_t, 4> now{};
        if (same && field.at >= 0)
            same = check.readAt(field.at, now) && now == field.bytes;
    }
    if (!same || failed)
        qCCritical(lcGraphs) << "could not restore the codec code of" << path_;
    return same;
}

}  // namespace ts
