#pragma once
// The end of every graph that writes a file: a renderer that stores a byte stream under a
// destination path, and a seekable byte sink through which the filter connected upstream
// may write the file itself (the AVI mux writes its whole file that way, the WAVE writer
// its header at the end).
//
// Input pin "In" (index 0), major type Stream. Samples that arrive are written at the byte
// offset given by their start time when they carry times (the WAVE writer stamps them so),
// else after the last byte written.
//
// A run never leaves a partial file behind and never touches another file on the way:
//   - at the pause that starts a run the output goes to a new unnamed file in the
//     destination's folder, or a hidden one where the file system has no unnamed files
//     (OutputFile: nothing is left even when the process is killed, or by a signal but
//     SIGKILL); a destination that exists while overwriting is off, is a folder, or is a
//     file this graph reads, fails the pause with a message (RefusedExisting() tells the
//     first case);
//   - at the stop that ends the run the file takes the destination's name, replacing an
//     existing one only when overwriting is on (and then flushed to the disk first); this
//     happens only when the stream ended (end of stream received), every write succeeded
//     and the graph reported no streaming failure;
//   - otherwise (a write failed, the disk is full, an upstream filter failed, or the graph
//     was stopped before the end) the new file is removed and the destination is left
//     as it was. The reason goes to the graph's StreamError: a failure already reported
//     stays the reported one; an early stop is reported as E_ABORT.
// Completion (the end of stream reaching this filter) waits until every byte is stored, so
// write failures are known by then; only the final flush and rename happen at the stop, so
// a caller reads the graph's StreamError (or Written()) after stopping.
//
// Threads: the setters on the controlling thread while stopped; the sink and the samples on
// the streaming thread; the upstream filter's Stop (controlling thread) may still write
// through the sink, because filters are stopped upstream first. The sink is locked, so
// writers on different threads never interleave within a call.

#include "media/bytestream.h"
#include "media/outputfile.h"
#include "platform/baserenderer.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <sys/uio.h>

namespace ts {

class FileWriter : public BaseRenderer {
public:
    FileWriter();
    // Removes the new file of a run that was never stopped.
    ~FileWriter() override;

    // The destination. E_INVALIDARG for an empty path; VFW_E_NOT_STOPPED while running.
    HResult SetFileName(const QString& path);
    QString FileName() const { return path_; }
    // Overwrite mode: on, an existing destination is replaced at the end of a successful run;
    // off (the default), a run with an existing destination fails at its start.
    HResult SetOverwrite(bool on);
    bool Overwrite() const { return overwrite_; }

    // After a stop: true when the run's file is in place under FileName().
    bool Written() const { return written_; }
    // Why the last run's output was not kept; empty otherwise.
    QString ErrorText() const;
    // After a failed pause or stop: the destination existed (or appeared) and overwriting
    // is off.
    bool RefusedExisting() const { return output_.RefusalKind() == OutputFile::Refusal::Exists; }
    // Size of the output of the current or last run.
    int64_t BytesWritten() const { return sink_.Size(); }

    HResult Pause() override;
    HResult Stop() override;

protected:
    HResult CheckMediaType(const MediaType& type) override;
    HResult DoRenderSample(MediaSample& sample) override;
    bool TimesAreStreamPositions() const override { return false; }
    ByteSink* PinByteSink(const InputPin& pin) override;
    HResult PinEndOfStream(InputPin& pin) override;

private:
    // Writing into the open output file. Writes go into blocks of consecutive bytes that a
    // thread of the sink stores in order (one call per block), so reading and writing the
    // disk overlap; at most MaxBlocks blocks exist (the writer waits for a free one). Short
    // writes are copied into the block; writes of at least HoldFrom bytes whose owner lets
    // them be held (writeHeld: the samples the AVI mux writes as chunks) are stored from
    // where they are, without a copy, and released once stored (an owner that refuses the
    // hold has them copied). A block goes to the thread when its bytes reach BatchBytes, when
    // its copy space is full, or when a write does not follow it.
    // The first failure stops all writing, drops (and releases) what is queued and is
    // reported to the graph once; calls after it return false.
    class Sink final : public ByteSink {
    public:
        explicit Sink(FileWriter& owner) : owner_(owner) {}
        ~Sink() override;
        bool write(const void* data, int64_t length) override;
        bool writeHeld(const void* data, int64_t length, HeldBytes* owner) override;
        bool seek(int64_t position) override;
        int64_t position() const override;
        QString errorText() const override;

        bool Open(int fd, const QString& destination);
        // Waits until everything written so far is in the file; false after a failure.
        bool Drain();
        // Stores the rest and lets the descriptor go (its owner closes it); false after a
        // failure (reported).
        bool Close();
        // Lets the descriptor go at once, dropping what is not stored yet.
        void Abandon();
        bool Failed() const;
        int64_t Size() const { return size_.load(); }

        // Copy space per block: 2 MiB in all, so that blocks written and stored again soon
        // stay in the processor's caches, where copying into them and out of them costs far
        // less than through memory.
        static constexpr std::size_t BlockSize = std::size_t(256) << 10;
        static constexpr int MaxBlocks = 8;
        static constexpr std::size_t BatchBytes = std::size_t(1) << 20;
        static constexpr int64_t HoldFrom = 4096;

    private:
        static constexpr std::size_t MaxPieces = 64;
        struct Block {
            int64_t position = 0;
            std::unique_ptr<char[]> data;
            std::size_t size = 0;       // bytes copied into data
            std::size_t length = 0;     // bytes of the block: copied and held
            std::vector<iovec> pieces;  // the block's bytes in file order
            std::vector<HeldBytes*> held;
        };

        // Under mutex_.
        bool FailWithErrno(int code);
        bool TakeBlock(std::unique_lock<std::mutex>& lock);
        bool Copy(const char* in, int64_t length, std::unique_lock<std::mutex>& lock);
        void QueueCurrent();
        static void Recycle(Block& block);
        void ReleaseBlocks();
        void WriterMain();
        void StopThread();

        FileWriter& owner_;
        mutable std::mutex mutex_;
        std::condition_variable wake_;
        int fd_ = -1;
        int64_t position_ = 0;
        std::atomic<int64_t> size_{0};
        std::optional<Block> current_;   // being filled
        std::deque<Block> queue_;        // full, waiting for the thread
        std::vector<Block> free_;
        int blocks_ = 0;
        bool writing_ = false;           // the thread is storing a block
        bool stop_ = false;
        std::thread thread_;
        QString destination_;
        QString error_;
    };

    bool OpenOutput();
    void FinishRun(bool ended);
    void Fail(HResult hr, const QString& message);
    // After a failure reported by another filter: its message becomes ErrorText().
    void KeepGraphError();
    bool ReadByThisGraph(const QString& path) const;

    QString path_;
    bool overwrite_ = false;
    OutputFile output_;
    Sink sink_{*this};
    bool written_ = false;
    mutable std::mutex errorMutex_;
    QString error_;
};

}  // namespace ts
