/*
 * Creates an output file that takes its name only on Commit. When the kernel and /proc allow it,
 * the file is an unnamed O_TMPFILE file in the destination's folder; otherwise it is an
 * exclusively created hidden file beside the destination. Hidden files are recorded in a fixed
 * process-wide table, which a handler for SIGINT, SIGTERM and SIGHUP walks to unlink them before
 * letting the signal proceed. Open must come first, and Write appends with pwrite at a tracked
 * position. Commit names the file by linkat, rename or renameat2, depending on the kind of file
 * and on overwrite; Discard, also run by the destructor, closes and removes whatever was not
 * committed.
 */
#include "media/outputfile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ts {

namespace {

// Read by each Open; false makes Open skip the unnamed attempt.
std::atomic<bool> unnamedAllowed{true};

// The strerror text, decoded from the local 8-bit encoding.
QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// --- Hidden files removed on a signal ---------------------------------------------------
//
// A fixed table the handler can walk without locks or allocation: an entry is taken
// (Filling), its path copied, then published (Used); the handler unlinks the published ones.

constexpr int MaxHiddenFiles = 64;
// Bytes per path including the terminating null; registerHidden refuses any path that would not
// fit.
constexpr std::size_t MaxHiddenPath = 4096;
enum SlotState : int { Free, Filling, Used };

// The handler reads only entries in state Used, so it never sees a path while it is being copied;
// the atomic store of Used orders the copy before publication.
struct HiddenSlot {
    std::atomic<int> state{Free};
    char path[MaxHiddenPath];
};

// Shared by every OutputFile of the process. A hidden file without an entry is still removed by
// Discard, but not on a signal.
HiddenSlot hiddenFiles[MaxHiddenFiles];

constexpr int CleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Indexed like CleanedSignals, and filled only for the signals whose handler was replaced.
struct sigaction previousActions[std::size(CleanedSignals)];

void removeHiddenFiles(int signal)
{
    // unlink, sigaction and raise may change errno, and the interrupted code must find it as it
    // left it.
    const int saved = errno;
    for (HiddenSlot& slot : hiddenFiles)
        if (slot.state.load() == Used)
            ::unlink(slot.path);
    // The signal then does what it did before: the default action ends the process.
    for (std::size_t i = 0; i < std::size(CleanedSignals); ++i)
        if (CleanedSignals[i] == signal)
            ::sigaction(signal, &previousActions[i], nullptr);
    ::raise(signal);
    // Because the handler's mask blocks the signal, the raise above stays pending until the
    // handler returns and is then delivered under the restored action; errno matters for the case
    // where that action returns.
    errno = saved;
}

void installSignalCleanup()
{
    static std::once_flag once;
    // Runs once per process, on the first hidden file, so previousActions keeps the actions found
    // before this handler and is never overwritten with it.
    std::call_once(once, [] {
        for (std::size_t i = 0; i < std::size(CleanedSignals); ++i) {
            struct sigaction current {};
            // A signal whose current action cannot be read is also left untouched.
            if (::sigaction(CleanedSignals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
                continue;  // an ignored signal ends nothing: nothing to clean
            previousActions[i] = current;
            struct sigaction action {};
            action.sa_handler = removeHiddenFiles;
            sigemptyset(&action.sa_mask);
            // All three signals are blocked while the handler runs, so none of them can start a
            // second walk of the table midway.
            for (const int other : CleanedSignals)
                sigaddset(&action.sa_mask, other);
            ::sigaction(CleanedSignals[i], &action, nullptr);
        }
    });
}

int registerHidden(const QByteArray& path)
{
    // The memcpy below also copies the terminating null, so a path of 4096 bytes or more is
    // refused.
    if (std::size_t(path.size()) >= MaxHiddenPath)
        return -1;
    installSignalCleanup();
    for (int i = 0; i < MaxHiddenFiles; ++i) {
        int expected = Free;
        // The exchange lets only one caller claim a Free entry, so two threads registering at once
        // never share an entry.
        if (hiddenFiles[i].state.compare_exchange_strong(expected, Filling)) {
            // size() + 1 also copies the null that QByteArray keeps after its data, which ends the
            // C string the handler passes to unlink.
            std::memcpy(hiddenFiles[i].path, path.constData(), std::size_t(path.size()) + 1);
            hiddenFiles[i].state.store(Used);
            return i;
        }
    }
    return -1;  // more hidden files than entries: these are removed by their owners only
}

void unregisterHidden(int slot)
{
    // -1, from a refused registration or an entry already released, is ignored.
    if (slot >= 0)
        hiddenFiles[slot].state.store(Free);
}

// A new hidden name beside `destination`, created exclusively; -1 with `code` set.
int createHidden(const QString& destination, QString* path, int* code)
{
    const QFileInfo info(destination);
    // For "/data/clip.avi" the prefix is "/data/.clip.avi.part-", followed by a random base-36
    // number below 1000000000.
    const QString base = QStringLiteral("%1/.%2.part-").arg(info.absolutePath(), info.fileName());
    for (int attempt = 0; attempt < 100; ++attempt) {
        *path = base + QString::number(QRandomGenerator::global()->generate() % 1000000000, 36);
        // O_EXCL makes creation fail on an existing name instead of opening that file. Only that
        // EEXIST case retries, up to 100 times; any other error ends the attempts with its errno
        // in `code`.
        const int fd = ::open(QFile::encodeName(*path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        *code = errno;
        if (*code != EEXIST)
            break;
    }
    path->clear();
    return -1;
}

}  // namespace

void OutputFile::SetUnnamedAllowed(bool allowed)
{
    unnamedAllowed = allowed;
}

QString OutputFile::WriteErrorText(const QString& destination, int code)
{
    // ENOSPC and EDQUOT get the same disk-full text; any other code uses the system's wording.
    if (code == ENOSPC || code == EDQUOT)
        return QStringLiteral("Cannot write \"%1\": the disk is full.").arg(destination);
    if (code == EFBIG)
        return QStringLiteral("Cannot write \"%1\": the file would be larger than its disk allows.").arg(destination);
    return QStringLiteral("Cannot write \"%1\": %2.").arg(destination, systemError(code));
}

OutputFile::~OutputFile()
{
    // An uncommitted file does not outlive its owner.
    Discard();
}

bool OutputFile::fail(Refusal kind, const QString& message)
{
    // Returns false so that callers can write `return fail(...)`.
    refusal_ = kind;
    error_ = message;
    return false;
}

bool OutputFile::Open(const QString& destination, bool overwrite)
{
    // Any file left from an earlier Open is removed, and every per-file field is reset before the
    // checks, so a refused Open leaves a closed object.
    Discard();
    destination_ = destination;
    overwrite_ = overwrite;
    error_.clear();
    refusal_ = Refusal::None;
    writeFailed_ = false;
    position_ = 0;
    if (destination.isEmpty())
        return fail(Refusal::Other, QStringLiteral("No file name was given for the output."));
    const QFileInfo info(destination);
    if (info.isDir())
        return fail(Refusal::Folder, QStringLiteral("Cannot write \"%1\": it is a folder.").arg(destination));
    // exists() follows a symbolic link, so a link whose target is missing is caught by isSymLink.
    if ((info.exists() || info.isSymLink()) && !overwrite)
        return fail(Refusal::Exists,
                    QStringLiteral("Cannot write \"%1\": the file exists and overwriting is off.").arg(destination));

    const QByteArray folder = QFile::encodeName(info.absolutePath());
    int code = 0;
    // An unnamed file needs /proc to be given its name at the end.
    if (unnamedAllowed && ::access("/proc/self/fd", X_OK) == 0) {
        // Created in the destination's folder because linkat cannot link across file systems. A
        // file system that refuses O_TMPFILE falls through to a hidden file.
        fd_ = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            unnamed_ = true;
            return true;
        }
    }
    unnamed_ = false;
    // Only the hidden file's failure is reported; `code` holds its errno.
    if (!openHidden(&code))
        return fail(Refusal::Other, QStringLiteral("Cannot create \"%1\": %2.").arg(destination, systemError(code)));
    return true;
}

bool OutputFile::openHidden(int* code)
{
    fd_ = createHidden(destination_, &tempPath_, code);
    if (fd_ < 0)
        return false;
    // slot_ stays -1 when the table is full or the path too long; the file is still usable.
    slot_ = registerHidden(QFile::encodeName(tempPath_));
    return true;
}

bool OutputFile::Write(const void* data, int64_t length)
{
    // After a failed write the file is known to be incomplete, so nothing more is appended.
    if (fd_ < 0 || writeFailed_)
        return false;
    const auto* bytes = static_cast<const char*>(data);
    for (int64_t done = 0; done < length;) {
        // Writing at position_ + done does not depend on the descriptor's offset; a short write is
        // continued from where it stopped.
        const ssize_t n = ::pwrite(fd_, bytes + done, std::size_t(length - done), position_ + done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes with no error is reported as a full disk.
        if (n <= 0) {
            writeFailed_ = true;
            error_ = WriteErrorText(destination_, n < 0 ? errno : ENOSPC);
            return false;
        }
        done += n;
    }
    // position_ advances only after the whole buffer is written, so a failed call leaves it at the
    // end of the last complete write.
    position_ += length;
    return true;
}

// Gives the unnamed file the name `target`; false with `code` set.
bool OutputFile::linkInto(const QByteArray& target, int* code)
{
    // For descriptor 7 this is "/proc/self/fd/7"; AT_SYMLINK_FOLLOW makes linkat link the open
    // file this entry refers to. linkat fails with EEXIST on an existing target, which keeps the
    // no-overwrite path from replacing a file.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    *code = errno;
    return false;
}

bool OutputFile::Commit(bool flush)
{
    // A failed Open has already set error_, which is kept; without one, the message says the file
    // was never opened.
    if (fd_ < 0)
        return fail(Refusal::Other, error_.isEmpty() ? QStringLiteral("The output was not opened.") : error_);
    if (writeFailed_) {
        // The write error is kept across Discard, which removes the incomplete file.
        const QString reason = error_;
        Discard();
        error_ = reason;
        return false;
    }
    const QByteArray to = QFile::encodeName(destination_);
    struct stat existing {};
    // lstat counts a symbolic link at the destination as a file to replace. replacing forces the
    // fdatasync below; EINVAL and EROFS from it mean the file cannot be synced and do not stop the
    // commit.
    const bool replacing = ::lstat(to.constData(), &existing) == 0;
    // Every store failure removes the new file first. EEXIST means a file took the destination
    // after Open, and is reported as Exists.
    const auto failStore = [&](int code) {
        const QString message =
            code == EEXIST ? QStringLiteral("Cannot write \"%1\": the file appeared while it was being written and "
                                            "overwriting is off. The new output was removed.")
                                 .arg(destination_)
                           : QStringLiteral("Cannot store \"%1\": %2. The new output was removed.")
                                 .arg(destination_, systemError(code));
        Discard();
        return fail(code == EEXIST ? Refusal::Exists : Refusal::Other, message);
    };
    // A file that replaces another is on the disk before it takes the name, so that a crash
    // cannot cost the old file without leaving the new one.
    if ((flush || replacing) && ::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS)
        return failStore(errno);

    int code = 0;
    if (unnamed_) {
        // Without overwrite, the link itself refuses an existing destination.
        if (!overwrite_) {
            if (!linkInto(to, &code))
                return failStore(code);
        } else {
            // Named first under a hidden name, which then replaces the destination at once.
            for (int attempt = 0; attempt < 100; ++attempt) {
                // Each attempt uses a new random name; only EEXIST, a name already taken, leads to
                // another attempt.
                const QFileInfo info(destination_);
                tempPath_ = QStringLiteral("%1/.%2.part-%3")
                                .arg(info.absolutePath(), info.fileName(),
                                     QString::number(QRandomGenerator::global()->generate() % 1000000000, 36));
                // Registered before the link, so a signal arriving between the link and the rename
                // removes the hidden name.
                slot_ = registerHidden(QFile::encodeName(tempPath_));
                if (linkInto(QFile::encodeName(tempPath_), &code))
                    break;
                unregisterHidden(slot_);
                slot_ = -1;
                tempPath_.clear();
                if (code != EEXIST)
                    return failStore(code);
            }
            // Empty after 100 taken names, with code then EEXIST.
            if (tempPath_.isEmpty())
                return failStore(code);
            // rename replaces the destination in one step, so the name refers either to the old
            // file or to the new one.
            if (::rename(QFile::encodeName(tempPath_).constData(), to.constData()) != 0)
                return failStore(errno);
            unregisterHidden(slot_);
            slot_ = -1;
            tempPath_.clear();
        }
        // Local file systems report no write-back failure here, but should one come, the
        // file just named is not whole.
        const int closed = ::close(fd_);
        // Cleared whatever close returned, so Discard does not close the descriptor a second time.
        fd_ = -1;
        if (closed != 0 && errno != EINTR) {
            code = errno;
            ::unlink(to.constData());
            return fail(Refusal::Other, QStringLiteral("Cannot store \"%1\": %2. The new output was removed.")
                                            .arg(destination_, systemError(code)));
        }
        return true;
    }

    // The hidden file is closed before it is renamed; EINTR counts as closed.
    if (::close(fd_) != 0 && errno != EINTR) {
        code = errno;
        fd_ = -1;
        return failStore(code);
    }
    fd_ = -1;
    // tempPath_ still names the hidden file here; it is cleared only after a successful rename.
    const QByteArray from = QFile::encodeName(tempPath_);
    int result = 0;
    if (overwrite_) {
        result = ::rename(from.constData(), to.constData());
    } else {
        // Never replace a file that appeared meanwhile. File systems without the no-replace
        // rename get a check just before the rename.
        result = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        // EINVAL and ENOSYS mean the no-replace rename is unavailable; other errors, EEXIST
        // included, go to failStore as they are.
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            struct stat st {};
            // An existing destination is reported as EEXIST, the same error that renameat2 gives.
            if (::lstat(to.constData(), &st) == 0) {
                errno = EEXIST;
                result = -1;
            } else {
                result = ::rename(from.constData(), to.constData());
            }
        }
    }
    if (result != 0)
        return failStore(errno);
    // The hidden file now carries the destination's name, so its entry is released and the signal
    // handler no longer unlinks it.
    unregisterHidden(slot_);
    slot_ = -1;
    tempPath_.clear();
    return true;
}

void OutputFile::Discard()
{
    // Closing an unnamed file frees it; a hidden file also needs the unlink below. Can be called
    // repeatedly, because every field it uses is reset.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!tempPath_.isEmpty())
        ::unlink(QFile::encodeName(tempPath_).constData());
    unregisterHidden(slot_);
    slot_ = -1;
    tempPath_.clear();
}

}  // namespace ts
