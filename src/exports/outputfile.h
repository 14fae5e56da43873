#pragma once
// What every export writer shares about its output file and its outcome.
//
// A document is built under a hidden temporary name in the destination folder
// (".<name>.XXXXXX") and renamed over the destination only when it is complete, so a
// failed or abandoned export leaves neither a partial file nor a damaged older one.

#include <QString>

#include <memory>

class QTemporaryFile;

namespace ts {

// The outcome of an export: success, or the text to tell the user.
struct TExportResult {
    QString ErrorText;  // empty on success

    bool Ok() const { return ErrorText.isEmpty(); }
    static TExportResult Success() { return {}; }
    static TExportResult Failure(const QString& text) { return {text}; }
};

// The temporary file behind one output. Not thread-safe; one export at a time uses it.
class TExportOutput {
public:
    explicit TExportOutput(const QString& destination);
    ~TExportOutput();  // removes the temporary file unless committed

    TExportOutput(const TExportOutput&) = delete;
    TExportOutput& operator=(const TExportOutput&) = delete;

    // Creates the temporary file (empty, closed, so that a library may write it by name).
    // False with ErrorText set when the folder does not take it.
    bool Create();
    // The temporary file's path, valid after Create.
    QString TempPath() const;
    // Gives the finished file the permissions of a new file and renames it over the
    // destination. False with ErrorText set when that fails; the temporary file is removed.
    bool Commit();

    const QString& Destination() const { return destination_; }
    const QString& ErrorText() const { return error_; }

private:
    QString destination_;
    std::unique_ptr<QTemporaryFile> temp_;
    QString error_;
    bool committed_ = false;
};

// "Cannot write <path>: <reason>", the message of every output failure.
QString CannotWriteText(const QString& path, const QString& reason);

}  // namespace ts
