#pragma once
// Exceptions for file operations whose failure the caller must see: opening a file that
// exists but cannot be read or written, or a write that did not reach the disk. Readers of
// damaged data never throw these; they report what they could read.

#include <QString>

#include <stdexcept>

namespace ts {

class FileError : public std::runtime_error {
public:
    explicit FileError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// The file could not be opened (missing, no permission, a folder...).
class FileOpenError : public FileError {
public:
    using FileError::FileError;
};

// A read or write on an open file failed.
class FileIoError : public FileError {
public:
    using FileError::FileError;
};

}  // namespace ts
