#pragma once
// Random-access byte input and seekable byte output. Readers and writers of file formats
// work on these so that the same code reads a file, a memory buffer (tests, fuzzing) or
// writes through a graph's file writer. Not thread-safe (one user at a time), except where
// a class says otherwise.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>

namespace ts {

// Why `path` cannot be read as a file: empty for a regular file (links followed), else the
// reason in words ("it is a folder", "it is a named pipe (FIFO)", "it is a link to a
// missing file", the system's reason when it cannot be looked at). Opening a pipe or a
// device could wait forever or act on the device, so readers check this first.
QString NotAFileReason(const QString& path);

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual int64_t size() const = 0;
    // Reads up to `length` bytes at `offset`; returns the count read (short at the end of
    // the data) or -1 on an I/O error.
    virtual int64_t readAt(int64_t offset, void* data, int64_t length) = 0;
};

// The owner of bytes handed to a sink that may keep them (ByteSink::writeHeld): each hold
// keeps the bytes valid and unchanged until its release. Releases may come from another
// thread than the one that wrote.
class HeldBytes {
public:
    // Takes a hold and answers true, or answers false when the bytes must not be kept now
    // (the sink then copies them).
    virtual bool holdBytes() = 0;
    virtual void releaseBytes() = 0;

protected:
    ~HeldBytes() = default;
};

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Writes all `length` bytes at the current position; false on any error (disk full...).
    virtual bool write(const void* data, int64_t length) = 0;
    // The same, for bytes that `owner` (when given) keeps valid while a hold lasts: a sink
    // that stores its bytes later may hold them instead of copying. Holding sinks release
    // every hold they took, whatever happens; the others write a copy at once.
    virtual bool writeHeld(const void* data, int64_t length, HeldBytes* owner)
    {
        (void)owner;
        return write(data, length);
    }
    virtual bool seek(int64_t position) = 0;
    virtual int64_t position() const = 0;
    virtual QString errorText() const = 0;
};

// A file opened read-only, shared with other readers and writers.
//
// Small reads (chunk headers, list types, header structures: up to SmallRead bytes) are
// served from one cached block of BlockSize bytes, so walking a file's header costs a few
// system calls instead of one per field. Larger reads (frames, indexes) go to the file
// directly. The block lives as long as the file is open here; only a read that the cached
// bytes do not cover whole goes back to the file (so a file that grew is seen). readAt is
// thread-safe, as reads of a file at an offset are.
class FileByteSource final : public ByteSource {
public:
    FileByteSource() = default;
    ~FileByteSource() override;
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;

    // False, with a message naming the file and the reason, when it cannot be opened or is
    // not a regular file (a pipe, a device or a folder is never opened for reading).
    bool open(const QString& path, QString* error = nullptr);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    int64_t size() const override { return size_; }
    int64_t readAt(int64_t offset, void* data, int64_t length) override;

    static constexpr int64_t SmallRead = 256;
    static constexpr int64_t BlockSize = 4096;

private:
    int64_t readFile(int64_t offset, char* data, int64_t length) const;

    int fd_ = -1;
    int64_t size_ = 0;
    std::mutex blockMutex_;
    std::unique_ptr<char[]> block_;
    int64_t blockStart_ = 0;
    int64_t blockLength_ = 0;  // bytes of the block read from the file; 0: none cached
};

class MemoryByteSource final : public ByteSource {
public:
    explicit MemoryByteSource(QByteArray data) : data_(std::move(data)) {}
    int64_t size() const override { return data_.size(); }
    int64_t readAt(int64_t offset, void* data, int64_t length) override;

private:
    QByteArray data_;
};

// A file created or replaced for writing.
class FileByteSink final : public ByteSink {
public:
    FileByteSink() = default;
    ~FileByteSink() override;
    FileByteSink(const FileByteSink&) = delete;
    FileByteSink& operator=(const FileByteSink&) = delete;

    bool open(const QString& path, QString* error = nullptr);
    // Flushes and closes; false when the last writes could not be stored.
    bool close();
    bool write(const void* data, int64_t length) override;
    bool seek(int64_t position) override;
    int64_t position() const override { return position_; }
    QString errorText() const override { return error_; }

private:
    int fd_ = -1;
    int64_t position_ = 0;
    QString path_;
    QString error_;
};

class MemoryByteSink final : public ByteSink {
public:
    bool write(const void* data, int64_t length) override;
    bool seek(int64_t position) override;
    int64_t position() const override { return position_; }
    QString errorText() const override { return {}; }
    const QByteArray& data() const { return data_; }

private:
    QByteArray data_;
    int64_t position_ = 0;
};

}  // namespace ts
