#pragma once
// A new output file that appears under its name only when it is complete.
//
// The bytes go to an unnamed file in the destination's folder (O_TMPFILE), which the kernel
// frees whatever happens to the process, SIGKILL and power loss included; Commit gives it
// its name (linkat through /proc/self/fd). A file system without unnamed files (some network
// and FAT drivers) gets a hidden file beside the destination instead (".NAME.part-XXXXXX"),
// removed by Discard, by the destructor and, for SIGINT, SIGTERM and SIGHUP, by a signal
// handler installed with the first such file (it then lets the signal do what it did
// before: a process that ignored it goes on, one that died of it still does). Only a
// SIGKILL during such a run can leave the hidden file.
//
// An existing destination is replaced only when the file was opened with `overwrite`; a
// destination that appears meanwhile is never replaced otherwise. A replaced file is on the
// disk before the new one takes its name.
//
// Not thread-safe: one owner. The descriptor may be written from any thread while the owner
// waits (the file writer's thread does).

#include <QString>

#include <cstdint>

namespace ts {

class OutputFile {
public:
    enum class Refusal {
        None,
        Exists,   // the destination exists and overwriting is off
        Folder,   // the destination is a folder
        Other,    // the file cannot be made (no such folder, no permission...)
    };

    OutputFile() = default;
    ~OutputFile();  // Discard()
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Makes the new file for `destination`. False, with ErrorText() naming the destination
    // and the reason, when the destination is refused or nothing can be made in its folder.
    bool Open(const QString& destination, bool overwrite);
    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    // Whether the bytes go to an unnamed file (false: a hidden one).
    bool IsUnnamed() const { return unnamed_; }
    // The hidden file's path while there is one; empty for an unnamed file.
    QString TemporaryPath() const { return tempPath_; }
    QString Destination() const { return destination_; }

    // Appends `length` bytes; false (with ErrorText) on the first failure, after which
    // every write fails.
    bool Write(const void* data, int64_t length);

    // Closes the file and gives it its name, first flushing it to the disk when it replaces
    // a file or when `flush` is set. False with ErrorText() when it failed; the new file is
    // then gone and the destination left as it was.
    bool Commit(bool flush = false);
    // Closes and removes the new file; the destination is left as it was.
    void Discard();

    QString ErrorText() const { return error_; }
    Refusal RefusalKind() const { return refusal_; }

    // The text for a failed write of `destination` with errno `code` ("the disk is full"...).
    static QString WriteErrorText(const QString& destination, int code);
    // Tests only: false makes the next Open use a hidden file as on a file system without
    // unnamed files.
    static void SetUnnamedAllowed(bool allowed);

private:
    bool fail(Refusal kind, const QString& message);
    bool openHidden(int* code);
    bool linkInto(const QByteArray& target, int* code);

    int fd_ = -1;
    bool unnamed_ = false;
    bool overwrite_ = false;
    bool writeFailed_ = false;
    int64_t position_ = 0;
    QString destination_;
    QString tempPath_;
    int slot_ = -1;  // the signal handler's entry for the hidden file
    QString error_;
    Refusal refusal_ = Refusal::None;
};

}  // namespace ts
