/*
 * Writes an incoming byte stream to a file through a background thread. The renderer side calls
 * Sink::write or writeHeld under the sink mutex; these copy bytes into fixed-size blocks, or
 * reference held bytes without copying. A block is queued when it fills, reaches the batch or
 * piece limit, or when the next write does not follow it, and WriterMain stores each queued block
 * at its own offset with pwritev. FileWriter opens the output in Pause from Stopped and drains on
 * end of stream. Stop then either closes and commits the file or abandons and discards it, and
 * only the first error reaches the graph.
 */
#include "platform/filewriter.h"

#include "platform/filesource.h"
#include "platform/filtergraph.h"
#include "platform/platformlog.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <climits>
#include <sys/uio.h>
#include <unistd.h>

namespace ts {

namespace {

// Compares device and inode so that links and different spellings of one file match; a path that
// cannot be stat'ed never matches.
bool SameFile(const QString& a, const QString& b)
{
    struct stat sa {}, sb {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

// --- Sink -------------------------------------------------------------------------------------

FileWriter::Sink::~Sink()
{
    // Abandon drops unwritten data and joins the thread, so the thread never outlives the sink.
    Abandon();
}

bool FileWriter::Sink::Open(int fd, const QString& destination)
{
    std::lock_guard lock(mutex_);
    fd_ = fd;
    position_ = 0;
    size_.store(0);
    destination_ = destination;
    error_.clear();
    stop_ = false;
    // A new thread is started on every Open. The previous one must have been joined by Close or
    // Abandon, because assigning to a joinable std::thread terminates the program.
    thread_ = std::thread([this] { WriterMain(); });
    return true;
}

bool FileWriter::Sink::FailWithErrno(int code)
{
    // Only the first failure is recorded and reported; later failures just return false.
    if (!error_.isEmpty())
        return false;
    // A full disk or an exhausted quota maps to STG_E_MEDIUMFULL, and every other errno to E_FAIL.
    const HResult hr = code == ENOSPC || code == EDQUOT ? STG_E_MEDIUMFULL : E_FAIL;
    error_ = OutputFile::WriteErrorText(destination_, code) + QStringLiteral(" The incomplete output was removed.");
    owner_.Fail(hr, error_);
    // Wakes producers waiting in TakeBlock so they see the error and stop.
    wake_.notify_all();
    return false;
}

void FileWriter::Sink::QueueCurrent()
{
    if (!current_)
        return;
    // An empty block goes straight back to the free list instead of to the writer thread.
    if (current_->length == 0) {
        free_.push_back(std::move(*current_));
    } else {
        queue_.push_back(std::move(*current_));
        wake_.notify_all();
    }
    current_.reset();
}

void FileWriter::Sink::Recycle(Block& block)
{
    // Releases each hold that writeHeld took, so the owners may reuse those bytes; the block's own
    // buffer is kept.
    for (HeldBytes* owner : block.held)
        owner->releaseBytes();
    block.held.clear();
    block.pieces.clear();
    block.size = block.length = 0;
}

// A block to fill at position_: the current one when the bytes follow it.
bool FileWriter::Sink::TakeBlock(std::unique_lock<std::mutex>& lock)
{
    // A seek has moved away from the current block's end, so that block is queued and a new one
    // starts at the new position.
    if (current_ && current_->position + int64_t(current_->length) != position_)
        QueueCurrent();
    if (current_)
        return true;
    // When MaxBlocks buffers exist and all are queued or being written, this waits with the mutex
    // released. That wait is the back-pressure that bounds memory.
    wake_.wait(lock, [&] { return !free_.empty() || blocks_ < MaxBlocks || !error_.isEmpty(); });
    if (!error_.isEmpty())
        return false;
    if (free_.empty()) {
        free_.emplace_back();
        // Buffers are allocated lazily up to MaxBlocks and are reused from free_ after that.
        free_.back().data = std::make_unique_for_overwrite<char[]>(BlockSize);
        free_.back().pieces.reserve(MaxPieces);
        ++blocks_;
    }
    current_ = std::move(free_.back());
    free_.pop_back();
    current_->position = position_;
    return true;
}

bool FileWriter::Sink::Copy(const char* in, int64_t length, std::unique_lock<std::mutex>& lock)
{
    while (length > 0) {
        if (!TakeBlock(lock))
            return false;
        Block& block = *current_;
        // Copies at most the room left in the buffer. Held pieces add to length but not to size,
        // so they take no buffer room.
        const std::size_t n = std::min<std::size_t>(std::size_t(length), BlockSize - block.size);
        char* to = block.data.get() + block.size;
        std::memcpy(to, in, n);
        // Copies that follow each other in the block are one piece.
        if (!block.pieces.empty() && static_cast<char*>(block.pieces.back().iov_base) + block.pieces.back().iov_len == to)
            block.pieces.back().iov_len += n;
        else
            block.pieces.push_back({to, n});
        block.size += n;
        block.length += n;
        in += n;
        length -= int64_t(n);
        position_ += int64_t(n);
        // Queuing at MaxPieces keeps each block's piece list bounded.
        if (block.size == BlockSize || block.length >= BatchBytes || block.pieces.size() >= MaxPieces)
            QueueCurrent();
    }
    // size_ tracks the highest end written, not the current position, so seeking back and
    // rewriting leaves it unchanged.
    if (position_ > size_.load())
        size_.store(position_);
    return true;
}

bool FileWriter::Sink::write(const void* data, int64_t length)
{
    std::unique_lock lock(mutex_);
    if (fd_ < 0 || !error_.isEmpty() || length < 0)
        return false;
    // The error check after the copy catches a failure that the writer thread reported while this
    // call was waiting.
    return Copy(static_cast<const char*>(data), length, lock) && error_.isEmpty();
}

bool FileWriter::Sink::writeHeld(const void* data, int64_t length, HeldBytes* owner)
{
    std::unique_lock lock(mutex_);
    if (fd_ < 0 || !error_.isEmpty() || length < 0)
        return false;
    const auto* in = static_cast<const char*>(data);
    // Writes without an owner, and writes smaller than HoldFrom, are copied, so only large ones
    // are referenced in place.
    if (!owner || length < HoldFrom)
        return Copy(in, length, lock) && error_.isEmpty();
    // The block is taken before the hold, so a wait that ends in failure leaves the owner unheld.
    if (!TakeBlock(lock))
        return false;
    // If the owner refuses the hold, the bytes are copied instead.
    if (!owner->holdBytes())
        return Copy(in, length, lock) && error_.isEmpty();
    Block& block = *current_;
    // The piece points into the owner's memory, which must stay unchanged until Recycle releases
    // it after the write.
    block.pieces.push_back({const_cast<char*>(in), std::size_t(length)});
    block.held.push_back(owner);
    block.length += std::size_t(length);
    position_ += length;
    if (position_ > size_.load())
        size_.store(position_);
    if (block.length >= BatchBytes || block.pieces.size() >= MaxPieces)
        QueueCurrent();
    return true;
}

void FileWriter::Sink::WriterMain()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // The thread returns only when stop is set and the queue is empty, so a StopThread without
        // Abandon still stores every queued block first.
        wake_.wait(lock, [&] { return !queue_.empty() || stop_; });
        if (queue_.empty())
            return;
        Block block = std::move(queue_.front());
        queue_.pop_front();
        // writing_ lets Drain wait for a block that has left the queue but is not yet stored.
        writing_ = true;
        const int fd = fd_;
        // The lock is released during the system call so that producers can keep filling blocks.
        lock.unlock();
        int code = 0;
        int64_t position = block.position;
        iovec* pieces = block.pieces.data();
        std::size_t left = block.pieces.size();
        while (left > 0) {
            // pwritev writes at the block's own offset and leaves the descriptor's file position
            // alone; each call passes at most IOV_MAX pieces.
            const ssize_t n = ::pwritev(fd, pieces, int(std::min<std::size_t>(left, IOV_MAX)), position);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A write that stores zero bytes is treated as a full disk, so the loop cannot
                // spin.
                code = n < 0 ? errno : ENOSPC;
                break;
            }
            position += n;
            // Past the pieces written whole, into the one written in part.
            for (std::size_t done = std::size_t(n); done > 0;) {
                // With pieces of 100 and 50 bytes and n = 120, the first piece is passed over and
                // the second now starts 20 bytes in with 30 bytes left.
                if (done >= pieces->iov_len) {
                    done -= pieces->iov_len;
                    ++pieces;
                    --left;
                } else {
                    pieces->iov_base = static_cast<char*>(pieces->iov_base) + done;
                    pieces->iov_len -= done;
                    done = 0;
                }
            }
        }
        // The held bytes go back to their owners once stored (or dropped after a failure).
        Recycle(block);
        lock.lock();
        writing_ = false;
        if (code != 0)
            FailWithErrno(code);
        // After a failure nothing more is written; the queued blocks are dropped.
        if (!error_.isEmpty()) {
            // The dropped blocks return to free_, which wakes producers whose next writes then
            // fail on error_.
            for (Block& b : queue_) {
                Recycle(b);
                free_.push_back(std::move(b));
            }
            queue_.clear();
        }
        free_.push_back(std::move(block));
        wake_.notify_all();
    }
}

bool FileWriter::Sink::Drain()
{
    std::unique_lock lock(mutex_);
    QueueCurrent();
    // Returns once everything queued is stored, or at once when the sink has no open descriptor.
    wake_.wait(lock, [&] { return (queue_.empty() && !writing_) || fd_ < 0; });
    return error_.isEmpty();
}

void FileWriter::Sink::StopThread()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // Checking joinable lets StopThread run twice, as happens when Close is followed by the
    // destructor's Abandon.
    if (thread_.joinable())
        thread_.join();
}

bool FileWriter::Sink::seek(int64_t position)
{
    std::lock_guard lock(mutex_);
    if (fd_ < 0 || !error_.isEmpty() || position < 0)
        return false;
    // Only the offset of the next write changes; nothing touches the file until a block at that
    // offset is written.
    position_ = position;
    return true;
}

int64_t FileWriter::Sink::position() const
{
    std::lock_guard lock(mutex_);
    return position_;
}

QString FileWriter::Sink::errorText() const
{
    std::lock_guard lock(mutex_);
    if (fd_ < 0 && error_.isEmpty())
        return QStringLiteral("The file writer has no open output.");
    return error_;
}

bool FileWriter::Sink::Failed() const
{
    std::lock_guard lock(mutex_);
    return !error_.isEmpty();
}

bool FileWriter::Sink::Close()
{
    // Draining first writes every queued block before the thread stops, whereas Abandon discards
    // them.
    Drain();
    StopThread();
    std::lock_guard lock(mutex_);
    fd_ = -1;
    ReleaseBlocks();
    return error_.isEmpty();
}

void FileWriter::Sink::Abandon()
{
    {
        std::lock_guard lock(mutex_);
        for (Block& b : queue_)
            Recycle(b);
        queue_.clear();
        if (current_)
            Recycle(*current_);
        current_.reset();
    }
    StopThread();
    std::lock_guard lock(mutex_);
    fd_ = -1;
    ReleaseBlocks();
}

void FileWriter::Sink::ReleaseBlocks()
{
    for (Block& b : queue_)
        Recycle(b);
    queue_.clear();
    if (current_)
        Recycle(*current_);
    current_.reset();
    // Frees the blocks and their buffers and resets blocks_, so the next Open allocates new ones.
    free_.clear();
    blocks_ = 0;
    wake_.notify_all();
}

// --- FileWriter -------------------------------------------------------------------------------

FileWriter::FileWriter() : BaseRenderer(QStringLiteral("File Writer")) {}

FileWriter::~FileWriter()
{
    // The thread is stopped before output_ is discarded, so no write lands after the discard.
    sink_.Abandon();
    output_.Discard();
}

HResult FileWriter::SetFileName(const QString& path)
{
    if (path.isEmpty())
        return E_INVALIDARG;
    if (State() != FilterState::Stopped)
        return VFW_E_NOT_STOPPED;
    path_ = path;
    return S_OK;
}

HResult FileWriter::SetOverwrite(bool on)
{
    if (State() != FilterState::Stopped)
        return VFW_E_NOT_STOPPED;
    overwrite_ = on;
    return S_OK;
}

QString FileWriter::ErrorText() const
{
    std::lock_guard lock(errorMutex_);
    return error_;
}

void FileWriter::Fail(HResult hr, const QString& message)
{
    {
        std::lock_guard lock(errorMutex_);
        // Only the first error is kept and passed to NotifyError.
        if (!error_.isEmpty())
            return;
        error_ = message;
    }
    NotifyError(hr, message);
}

HResult FileWriter::CheckMediaType(const MediaType& type)
{
    return type.majorType == MajorType::Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

ByteSink* FileWriter::PinByteSink(const InputPin&)
{
    return &sink_;
}

bool FileWriter::ReadByThisGraph(const QString& path) const
{
    FilterGraph* graph = Graph();
    if (!graph)
        return false;
    for (const auto& filter : graph->Filters())
        if (auto* source = dynamic_cast<FileSource*>(filter.get()))
            if (!source->FileName().isEmpty() && SameFile(source->FileName(), path))
                return true;
    return false;
}

bool FileWriter::OpenOutput()
{
    if (path_.isEmpty()) {
        Fail(E_INVALIDARG, QStringLiteral("No file name was given for the output."));
        return false;
    }
    const QFileInfo destination(path_);
    if (destination.isDir()) {
        Fail(E_INVALIDARG, QStringLiteral("Cannot write \"%1\": it is a folder.").arg(path_));
        return false;
    }
    // Refuses to overwrite a file that a FileSource in this graph is reading; isSymLink also
    // catches a link whose target is missing.
    if ((destination.exists() || destination.isSymLink()) && ReadByThisGraph(path_)) {
        Fail(E_INVALIDARG, QStringLiteral("Cannot write \"%1\": it is the file being read.").arg(path_));
        return false;
    }

    if (!output_.Open(path_, overwrite_)) {
        Fail(E_FAIL, output_.ErrorText());
        return false;
    }
    // The sink writes through the descriptor that output_ opened.
    sink_.Open(output_.Descriptor(), path_);
    return true;
}

HResult FileWriter::Pause()
{
    // A new output is opened only when leaving Stopped; a Pause from Running keeps the current
    // one.
    if (State() == FilterState::Stopped) {
        {
            std::lock_guard lock(errorMutex_);
            error_.clear();
        }
        written_ = false;
        if (!OpenOutput())
            return E_FAIL;
    }
    return BaseRenderer::Pause();
}

HResult FileWriter::Stop()
{
    // Read before the base forgets it.
    const bool ended = HasEndOfStream();
    const bool running = State() != FilterState::Stopped;
    const HResult hr = BaseRenderer::Stop();
    if (running)
        FinishRun(ended);
    return hr;
}

void FileWriter::FinishRun(bool ended)
{
    if (!output_.IsOpen())
        return;  // the output could not be opened; that was reported
    FilterGraph* graph = Graph();
    const bool upstreamFailed = graph && Failed(graph->StreamError());
    // The file is kept only when end of stream arrived, the sink wrote without error and the graph
    // reports no stream error.
    bool keep = ended && !sink_.Failed() && !upstreamFailed;
    if (!keep) {
        sink_.Abandon();
        // A stop before the end with no other failure gets its own message; otherwise the graph's
        // error is kept.
        if (!ended && !sink_.Failed() && !upstreamFailed)
            Fail(E_ABORT, QStringLiteral("Writing \"%1\" was stopped before the end. The incomplete output was removed.")
                              .arg(path_));
        else
            KeepGraphError();
        output_.Discard();
        return;
    }
    // A new file is left to the kernel's write-back, as every copying tool does: flushing
    // it would double the time of a copy on a disk slower than memory, for no file that
    // existed before. One that replaces a file is flushed by the commit.
    if (!sink_.Close()) {
        // A failed Close was already reported through Fail by the sink, so only the discard
        // remains.
        output_.Discard();
        return;
    }
    if (!output_.Commit()) {
        Fail(E_FAIL, output_.ErrorText());
        return;
    }
    written_ = true;
    qCDebug(lcPlatform) << "wrote" << path_ << sink_.Size() << "bytes";
}

void FileWriter::KeepGraphError()
{
    QString message;
    if (FilterGraph* graph = Graph())
        graph->StreamError(&message);
    std::lock_guard lock(errorMutex_);
    // A message is filled in only when none was recorded, with generic text when the graph gives
    // none.
    if (error_.isEmpty())
        error_ = message.isEmpty() ? QStringLiteral("The run failed; its incomplete output was removed.") : message;
}

HResult FileWriter::PinEndOfStream(InputPin& pin)
{
    // Completion means the bytes are in the file and any write failure is known.
    sink_.Drain();
    return BaseRenderer::PinEndOfStream(pin);
}

HResult FileWriter::DoRenderSample(MediaSample& sample)
{
    int64_t start = 0;
    // A sample that has a time is written at that value as a byte offset, and one without a time
    // is appended at the current end of the data.
    if (sample.GetTime(&start, nullptr) == S_OK) {
        if (!sink_.seek(start))
            return E_FAIL;
    } else if (!sink_.seek(sink_.Size())) {
        return E_FAIL;
    }
    return sink_.write(sample.GetPointer(), sample.GetActualDataLength()) ? S_OK : E_FAIL;
}

}  // namespace ts
