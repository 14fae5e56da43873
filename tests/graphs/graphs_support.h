#pragma once
// Shared pieces of the graph module tests: records built as the file list builds them,
// files made by ffmpeg, and a snapshot of a file to prove that reading left it untouched.

#include "filelist/listfichier.h"
#include "graphs/avifichier.h"
#include "media/avipatch.h"
#include "support/dvsamples.h"
#include "support/printers.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace ts::test {

// The record the file list makes for `path` (a path-only record with OpenError when the
// constructor failed).
inline std::shared_ptr<TaviFichier> ReadRecord(const QString& path)
{
    auto record = std::dynamic_pointer_cast<TaviFichier>(CreateFichier(FichierClassOf<TaviFichier>(), path));
    EXPECT_TRUE(record) << path.toStdString();
    return record;
}

// Datecodes in a pinned format, whatever the machine's locale; restored at the end.
class PinnedDatecodeFormat {
public:
    PinnedDatecodeFormat() : previous_(DatecodeDisplayFormat())
    {
        SetDatecodeDisplayFormat(QStringLiteral("yyyy-mm-dd hh:nn:ss"));
    }
    ~PinnedDatecodeFormat() { SetDatecodeDisplayFormat(previous_); }

private:
    QString previous_;
};

// Turns a DV AVI file written by the tests into one whose video is some other codec: the
// codec code becomes "xxxx" and the first video chunk ("00dc") stops looking like a DV frame
// (its header block's section type), which is how the reader knows DV.
inline bool MakeOtherVideo(const QString& path)
{
    if (!WriteCodecFourCC(path, QStringLiteral("xxxx")))
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    const QByteArray head = f.read(1 << 20);
    const qsizetype movi = head.indexOf("movi");
    const qsizetype chunk = movi < 0 ? -1 : head.indexOf("00dc", movi);
    return chunk >= 0 && f.seek(chunk + 8) && f.write("\xFF", 1) == 1;
}

inline bool HaveFfmpeg()
{
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

// Runs ffmpeg quietly with `args` (output file last); false when it fails.
inline bool RunFfmpeg(const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"} + args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg failed: " << p.readAll().toStdString();
        return false;
    }
    return true;
}

// A file's bytes and times, to compare before and after it was read.
struct FileSnapshot {
    QByteArray bytes;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;  // any write shows here, even one undone with its times
    bool exists = false;

    static FileSnapshot of(const QString& path)
    {
        FileSnapshot s;
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return s;
        s.exists = true;
        s.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        s.changedNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
        QFile file(path);
        if (S_ISREG(st.st_mode) && file.open(QIODevice::ReadOnly))
            s.bytes = file.readAll();
        return s;
    }
    bool operator==(const FileSnapshot&) const = default;
};

}  // namespace ts::test
