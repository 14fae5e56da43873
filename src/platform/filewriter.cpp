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
#include <sys/uio.h>
#include <unistd.h>

namespace ts {

namespace {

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
    Abandon();
}

bool FileWriter::Sink::Open(int fd, const QString& destination)
{
    std::lock_guard lock(mutex_);
    fd_ = fd;
    position_ = 0;
    size_.store(0);
    current_ = nullptr;
    copiedFrom_ = 0;
    destination_ = destination;
    error_.clear();
    stop_ = false;
    thread_ = std::thread([this] { WriterMain(); });
    return true;
}

bool FileWriter::Sink::FailWithErrno(int code)
{
    if (!error_.isEmpty())
        return false;
    const HResult hr = code == ENOSPC || code == EDQUOT ? STG_E_MEDIUMFULL : E_FAIL;
    error_ = OutputFile::WriteErrorText(destination_, code) + QStringLiteral(" The incomplete output was removed.");
    owner_.Fail(hr, error_);
    wake_.notify_all();
    return false;
}

void FileWriter::Sink::QueueCopied()
{
    if (!current_ || current_->used == copiedFrom_)
        return;
    queue_.push_back({copiedPosition_, current_->data.get() + copiedFrom_, current_->used - copiedFrom_, current_, nullptr});
    ++current_->queued;
    copiedFrom_ = current_->used;
    wake_.notify_all();
}

void FileWriter::Sink::Recycle(Block* block)
{
    block->used = 0;
    free_.push_back(block);
    wake_.notify_all();
}

std::vector<HeldBytes*> FileWriter::Sink::DropQueue()
{
    std::vector<HeldBytes*> held;
    for (const Piece& piece : queue_) {
        if (piece.held)
            held.push_back(piece.held);
        else if (--piece.block->queued == 0 && piece.block != current_)
            Recycle(piece.block);
    }
    queue_.clear();
    return held;
}

bool FileWriter::Sink::write(const void* data, int64_t length)
{
    std::unique_lock lock(mutex_);
    if (fd_ < 0 || !error_.isEmpty() || length < 0)
        return false;
    const auto* in = static_cast<const char*>(data);
    while (length > 0) {
        // A piece holds consecutive bytes: after a seek the copied bytes so far go on their own.
        if (current_ && current_->used > copiedFrom_ &&
            copiedPosition_ + int64_t(current_->used - copiedFrom_) != position_)
            QueueCopied();
        if (!current_) {
            wake_.wait(lock, [&] { return !free_.empty() || blocks_.size() < std::size_t(MaxBlocks) || !error_.isEmpty(); });
            if (!error_.isEmpty())
                return false;
            if (free_.empty()) {
                blocks_.push_back(std::make_unique<Block>());
                blocks_.back()->data = std::make_unique<char[]>(BlockSize);
                free_.push_back(blocks_.back().get());
            }
            current_ = free_.back();
            free_.pop_back();
            current_->used = 0;
            copiedFrom_ = 0;
        }
        if (current_->used == copiedFrom_)
            copiedPosition_ = position_;
        const std::size_t n = std::min<std::size_t>(std::size_t(length), BlockSize - current_->used);
        std::memcpy(current_->data.get() + current_->used, in, n);
        current_->used += n;
        in += n;
        length -= int64_t(n);
        position_ += int64_t(n);
        if (current_->used == BlockSize) {
            QueueCopied();
            Block* full = current_;
            current_ = nullptr;
            if (full->queued == 0)
                Recycle(full);
        }
    }
    if (position_ > size_.load())
        size_.store(position_);
    return error_.isEmpty();
}

bool FileWriter::Sink::writeHeld(const void* data, int64_t length, HeldBytes* owner)
{
    if (!owner || length < HoldFrom)
        return write(data, length);
    std::lock_guard lock(mutex_);
    if (fd_ < 0 || !error_.isEmpty())
        return false;
    QueueCopied();  // what was written before goes first
    owner->holdBytes();
    queue_.push_back({position_, static_cast<const char*>(data), std::size_t(length), nullptr, owner});
    position_ += length;
    if (position_ > size_.load())
        size_.store(position_);
    wake_.notify_all();
    return true;
}

int FileWriter::Sink::Store(int fd, const std::vector<Piece>& pieces)
{
    std::vector<iovec> iov(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i)
        iov[i] = {const_cast<char*>(pieces[i].data), pieces[i].size};
    int64_t position = pieces.front().position;
    std::size_t first = 0;
    while (first < iov.size()) {
        const ssize_t n = ::pwritev(fd, iov.data() + first, int(iov.size() - first), position);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        position += n;
        // Past what was stored: whole pieces, then into the one cut short.
        for (std::size_t done = std::size_t(n); done > 0;) {
            const std::size_t step = std::min(done, iov[first].iov_len);
            iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + step;
            iov[first].iov_len -= step;
            done -= step;
            if (iov[first].iov_len == 0)
                ++first;
        }
        while (first < iov.size() && iov[first].iov_len == 0)
            ++first;
    }
    return 0;
}

void FileWriter::Sink::WriterMain()
{
    std::vector<Piece> batch;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return !queue_.empty() || stop_; });
        if (queue_.empty())
            return;
        // The consecutive pieces at the front of the queue, up to the bounds of one call.
        batch.clear();
        int64_t bytes = 0;
        while (!queue_.empty() && batch.size() < MaxPiecesPerCall && bytes < MaxBytesPerCall) {
            const Piece& next = queue_.front();
            if (!batch.empty() && batch.back().position + int64_t(batch.back().size) != next.position)
                break;
            bytes += int64_t(next.size);
            batch.push_back(next);
            queue_.pop_front();
        }
        writing_ = true;
        const int fd = fd_;
        lock.unlock();
        const int code = Store(fd, batch);
        for (const Piece& piece : batch)
            if (piece.held)
                piece.held->releaseBytes();
        lock.lock();
        writing_ = false;
        for (const Piece& piece : batch)
            if (piece.block && --piece.block->queued == 0 && piece.block != current_)
                Recycle(piece.block);
        std::vector<HeldBytes*> dropped;
        if (code != 0)
            FailWithErrno(code);
        // After a failure nothing more is written; what is queued is dropped.
        if (!error_.isEmpty())
            dropped = DropQueue();
        wake_.notify_all();
        if (!dropped.empty()) {
            lock.unlock();
            for (HeldBytes* held : dropped)
                held->releaseBytes();
            lock.lock();
        }
    }
}

bool FileWriter::Sink::Drain()
{
    std::unique_lock lock(mutex_);
    QueueCopied();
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
    if (thread_.joinable())
        thread_.join();
}

bool FileWriter::Sink::seek(int64_t position)
{
    std::lock_guard lock(mutex_);
    if (fd_ < 0 || !error_.isEmpty() || position < 0)
        return false;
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
    Drain();
    StopThread();
    std::lock_guard lock(mutex_);
    fd_ = -1;
    ReleaseBlocks();
    return error_.isEmpty();
}

void FileWriter::Sink::Abandon()
{
    std::vector<HeldBytes*> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped = DropQueue();
    }
    for (HeldBytes* held : dropped)
        held->releaseBytes();
    StopThread();
    std::lock_guard lock(mutex_);
    fd_ = -1;
    ReleaseBlocks();
}

void FileWriter::Sink::ReleaseBlocks()
{
    // The thread has ended; nothing should be queued any more, but no hold is ever kept.
    for (const Piece& piece : queue_)
        if (piece.held)
            piece.held->releaseBytes();
    queue_.clear();
    current_ = nullptr;
    copiedFrom_ = 0;
    free_.clear();
    blocks_.clear();
    wake_.notify_all();
}

// --- FileWriter -------------------------------------------------------------------------------

FileWriter::FileWriter() : BaseRenderer(QStringLiteral("File Writer")) {}

FileWriter::~FileWriter()
{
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
    if ((destination.exists() || destination.isSymLink()) && ReadByThisGraph(path_)) {
        Fail(E_INVALIDARG, QStringLiteral("Cannot write \"%1\": it is the file being read.").arg(path_));
        return false;
    }

    if (!output_.Open(path_, overwrite_)) {
        Fail(E_FAIL, output_.ErrorText());
        return false;
    }
    sink_.Open(output_.Descriptor(), path_);
    return true;
}

HResult FileWriter::Pause()
{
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
    bool keep = ended && !sink_.Failed() && !upstreamFailed;
    if (!keep) {
        sink_.Abandon();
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
    if (sample.GetTime(&start, nullptr) == S_OK) {
        if (!sink_.seek(start))
            return E_FAIL;
    } else if (!sink_.seek(sink_.Size())) {
        return E_FAIL;
    }
    return sink_.writeHeld(sample.GetPointer(), sample.GetActualDataLength(), &sample) ? S_OK : E_FAIL;
}

}  // namespace ts
