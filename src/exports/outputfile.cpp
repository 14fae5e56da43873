/*
 * Implements the build-then-rename output that every writer uses. Create makes an empty, hidden
 * temporary file beside the destination and closes it, so that a library can fill it by path.
 * Commit then gives that file the permissions of a new file and renames it over the destination.
 * Each failure is kept as a CannotWriteText message in error_. The temporary file is deleted by
 * QTemporaryFile when temp_ is reset or when an output that was never committed is destroyed.
 * Commit succeeds only after a successful Create, and a repeated Commit returns true at once.
 */
#include "exports/outputfile.h"

#include <QFileInfo>
#include <QTemporaryFile>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ts {
namespace {

// The process's file mode mask, read without changing it (umask() would, for a moment, for
// every thread); 022 where the kernel does not tell.
mode_t processUmask()
{
    // Parses the kernel's "Umask:" line as octal: "Umask:\t0022" leaves "\t0022\n" after the
    // six-character prefix, which trims to "0022", giving 022.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask & 0777);
            }
        }
    }
    // Used when the status file cannot be opened, has no Umask line, or its value does not parse
    // as octal.
    return 022;
}

}  // namespace

QString CannotWriteText(const QString& path, const QString& reason)
{
    return QStringLiteral("Cannot write %1: %2").arg(path, reason);
}

TExportOutput::TExportOutput(const QString& destination) : destination_(destination) {}

TExportOutput::~TExportOutput() = default;

bool TExportOutput::Create()
{
    const QFileInfo info(destination_);
    // A folder cannot be replaced by a rename, so it is refused before any temporary file is made.
    if (info.isDir()) {
        error_ = CannotWriteText(destination_, QStringLiteral("it is a folder"));
        return false;
    }
    // Made in the destination's own folder, so the later rename stays within it. For
    // "/out/list.xlsx" the template is "/out/.list.xlsx.XXXXXX", and QTemporaryFile fills the Xs
    // with a unique suffix.
    temp_ = std::make_unique<QTemporaryFile>(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                                             QStringLiteral(".XXXXXX"));
    if (!temp_->open()) {
        error_ = CannotWriteText(destination_, temp_->errorString());
        temp_.reset();
        return false;
    }
    // Only the handle is closed; the file stays on disk, owned by temp_, until it is committed or
    // temp_ is reset.
    temp_->close();
    return true;
}

QString TExportOutput::TempPath() const
{
    return temp_ ? temp_->fileName() : QString();
}

bool TExportOutput::Commit()
{
    // Once the file is in place, further calls change nothing and still report success.
    if (committed_)
        return true;
    if (!temp_) {
        // Keeps Create's own message when Create already failed, and explains the case where
        // Create was never called.
        if (error_.isEmpty())
            error_ = CannotWriteText(destination_, QStringLiteral("the file was not created"));
        return false;
    }
    const QByteArray from = QFile::encodeName(temp_->fileName());
    const QByteArray to = QFile::encodeName(destination_);
    // A temporary file is made private (0600); the document gets what a new file gets.
    ::chmod(from.constData(), 0666 & ~processUmask());
    // A POSIX rename replaces an existing destination in a single step, so an older document is
    // never left half overwritten.
    if (std::rename(from.constData(), to.constData()) != 0) {
        error_ = CannotWriteText(destination_, QString::fromLocal8Bit(std::strerror(errno)));
        temp_.reset();  // removes the temporary file
        return false;
    }
    // Without this, resetting temp_ would try to delete the file by its temporary name, which no
    // longer belongs to it.
    temp_->setAutoRemove(false);
    temp_.reset();
    committed_ = true;
    return true;
}

}  // namespace ts
