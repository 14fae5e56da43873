/*
 * Locates sample recordings under a folder fixed at build time, loads them as bytes or as whole DV
 * frames, and writes frames back as raw DV files. loadSampleFrames builds on loadSampleBytes, and
 * makeRawDv builds on TempFile and writeRawDv. wrapWithDvgrab turns a raw file into an AVI by
 * running the dvgrab program. Failures in TempFile and makeRawDv are reported as non-fatal
 * GoogleTest expectations, so the running test goes on.
 */
#include "support/dvsamples.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace ts::test {

QString samplesDir()
{
    // cleanPath removes doubled or trailing separators, so samplePath's join gives exactly one
    // slash.
    return QDir::cleanPath(QStringLiteral(TAPESTAMP_SAMPLES_DIR));
}

QString samplePath(const QString& name)
{
    return samplesDir() + QLatin1Char('/') + name;
}

bool sampleExists(const QString& name)
{
    // A folder with the sample's name counts as absent, so TS_REQUIRE_SAMPLE skips the test.
    return QFileInfo(samplePath(name)).isFile();
}

QByteArray loadSampleBytes(const QString& name)
{
    QFile file(samplePath(name));
    // An absent or unreadable file gives an empty array, which loadSampleFrames turns into no
    // frames.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

std::vector<DvFrame> loadSampleFrames(const QString& name)
{
    const QByteArray bytes = loadSampleBytes(name);
    std::vector<DvFrame> frames;
    // Byte 3 is read next, so a file of fewer than four bytes gives no frames.
    if (bytes.size() < 4)
        return frames;
    // Byte 3 of the header block: DSF in bit 7, 1 for 625/50.
    const DvSystem& system = (uint8_t(bytes[3]) & 0x80) ? DvPal : DvNtsc;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    // Trailing bytes short of a whole frame are dropped, so a file holding only part of one frame
    // gives no frames at all.
    for (qsizetype at = 0; at + system.frameSize <= bytes.size(); at += system.frameSize)
        frames.emplace_back(data + at, data + at + system.frameSize);
    return frames;
}

bool writeRawDv(const QString& path, const std::vector<DvFrame>& frames, QString* error)
{
    QFile file(path);
    // Truncate keeps an older, longer file from leaving stale bytes after the new frames.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    for (const DvFrame& frame : frames) {
        const qint64 size = qint64(frame.size());
        // A short write counts as failure, and the partly written file is left in place.
        if (file.write(reinterpret_cast<const char*>(frame.data()), size) != size) {
            if (error)
                *error = file.errorString();
            return false;
        }
    }
    // Without this flush, an error writing the buffered tail would surface only when the file
    // closes in the destructor, after true had been returned.
    if (!file.flush()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

TempFile::TempFile(const QString& name)
    : dir_(std::make_shared<QTemporaryDir>()), path_(dir_->filePath(name))
{
    // On failure the test still gets a path, and writes to it then fail.
    EXPECT_TRUE(dir_->isValid()) << "cannot make a temporary folder";
}

TempFile makeRawDv(const std::vector<DvFrame>& frames)
{
    TempFile file(QStringLiteral("test.dv"));
    QString error;
    // EXPECT rather than ASSERT, so the file is returned even when writing it failed.
    EXPECT_TRUE(writeRawDv(file.path(), frames, &error)) << error.toStdString();
    return file;
}

}  // namespace ts::test

namespace ts::test {

QString wrapWithDvgrab(const QString& raw, const QString& format, const QString& dir,
                       const QStringList& extra, QString* error)
{
    if (QStandardPaths::findExecutable(QStringLiteral("dvgrab")).isEmpty()) {
        if (error)
            *error = QStringLiteral("dvgrab is not installed");
        return {};
    }
    // The format is part of the prefix, so wrapping into several formats in one folder does not
    // delete the other results.
    const QString prefix = QStringLiteral("grab-%1-").arg(format);
    const QStringList pattern{prefix + QStringLiteral("*")};
    for (int attempt = 0; attempt < 4; ++attempt) {
        // Files left by an earlier attempt are removed, so `made` counts only this run's output.
        for (const QString& old : QDir(dir).entryList(pattern, QDir::Files))
            QFile::remove(QDir(dir).filePath(old));
        QProcess p;
        p.setWorkingDirectory(dir);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setStandardInputFile(QProcess::nullDevice());  // dvgrab waits for keys on an open input
        p.start(QStringLiteral("dvgrab"),
                QStringList{"-I", raw, "-format", format} + extra + QStringList{prefix});
        // After 15 seconds a hung dvgrab is killed and waited for before the next attempt.
        if (!p.waitForFinished(15000)) {
            p.kill();
            p.waitForFinished();
            continue;
        }
        // More than one output file counts as a failed attempt, as does an AVI smaller than the
        // raw input it wraps.
        const QStringList made = QDir(dir).entryList({prefix + QStringLiteral("*.avi")}, QDir::Files);
        // On a loaded machine dvgrab sometimes drops the first frames of its input: a file
        // smaller than the raw frames it should hold is tried again.
        if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 && made.size() == 1 &&
            QFileInfo(QDir(dir).filePath(made.first())).size() >= QFileInfo(raw).size())
            return QDir(dir).filePath(made.first());
    }
    if (error)
        *error = QStringLiteral("dvgrab failed four times");
    return {};
}

}  // namespace ts::test
