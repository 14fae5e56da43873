/*
 * Writes text exports of a scene list through a shared line writer. TwriteFile collects UTF-8
 * lines ending in CR LF in a temporary file and puts it in place only when Close commits; Discard
 * or a failed write abandons it. TWriteScn_text writes one comma-separated line per scene, between
 * a header and a footer, into the video's "_scn.txt" file. TWriteSrt turns text changes at frame
 * numbers into numbered ".srt" entries, holding each entry back until the next change gives its
 * end.
 */
#include "scenes/textwriters.h"

#include "base/formatdatetime.h"
#include "base/text.h"
#include "media/timeformats.h"
#include "scenes/sceneslog.h"

#include <QDateTime>
#include <QSaveFile>

#include <climits>
#include <cmath>

namespace ts {
namespace {

// The rule line of the text export: "//" followed by 50 dashes.
const QString Rule = QStringLiteral("//") + QString(50, u'-');

}  // namespace

// --- TwriteFile ---

TwriteFile::TwriteFile(const QString& path) : path_(path), file_(std::make_unique<QSaveFile>(path))
{
    if (!file_->open(QIODevice::WriteOnly)) {
        qCWarning(lcScenes) << "cannot create" << path << file_->errorString();
        failed_ = true;
    }
}

TwriteFile::~TwriteFile()
{
    // The qualified call runs the base Close. A derived writer's destructor runs its own Close
    // first, so here Close only returns the stored result.
    TwriteFile::Close();
}

void TwriteFile::WriteLine(const QString& text)
{
    if (failed_ || closed_)
        return;
    const QByteArray line = text.toUtf8() + "\r\n";
    if (file_->write(line) != line.size()) {
        qCWarning(lcScenes) << "cannot write" << path_ << file_->errorString();
        failed_ = true;
        // Cancelling here means no later commit can put a partial file in place, and failed_ turns
        // further lines into no-ops.
        file_->cancelWriting();
    }
}

bool TwriteFile::Close()
{
    if (closed_)
        return closeResult_;
    closed_ = true;
    closeResult_ = !failed_ && file_->commit();
    if (!closeResult_ && !failed_)
        qCWarning(lcScenes) << "cannot replace" << path_ << file_->errorString();
    // A failed commit also marks the writer failed, so Failed reports it.
    failed_ = failed_ || !closeResult_;
    return closeResult_;
}

void TwriteFile::Discard()
{
    if (closed_)
        return;
    closed_ = true;
    closeResult_ = false;
    file_->cancelWriting();
    file_.reset();  // removes the temporary file
}

// --- TWriteScn_text ---

TWriteScn_text::TWriteScn_text(const QString& videoPath, const QString& versionText,
                               const QString& languageText)
    : TwriteFile(ChangeFileExt(videoPath, QStringLiteral("_scn.txt")))
{
    WriteLine(Rule);
    WriteLine(QStringLiteral("// List of scenes of the video file:"));
    WriteLine(QStringLiteral("//"));
    WriteLine(QStringLiteral("// ***   ") + videoPath.toLower() + QStringLiteral("   ***"));
    WriteLine(QStringLiteral("//"));
    WriteLine(QStringLiteral("// exported by Tapestamp version ") + versionText + u' ' + languageText);
    WriteLine(QStringLiteral("// with format:"));
    WriteLine(QStringLiteral("// scene number, start, end, duration, datecode, timecode, caption"));
    WriteLine(QStringLiteral("//"));
    WriteLine(Rule);
    WriteLine(QString());
}

TWriteScn_text::~TWriteScn_text()
{
    TWriteScn_text::Close();
}

void TWriteScn_text::WriteSceneLine(const TSceneClass& scene)
{
    // The first field counts the lines written, from 1, and not the scene's Number.
    ++counter_;
    const QStringList fields = {QString::number(counter_), scene.StartText, scene.EndText,
                                scene.DurationText, scene.DatecodeText, scene.TimecodeText,
                                scene.Title, scene.Subtitle};
    WriteLine(QStringLiteral("  ") + fields.join(QStringLiteral(", ")));
}

bool TWriteScn_text::Close()
{
    // The footer is written only by the first Close.
    if (!Closed()) {
        WriteLine(QString());
        WriteLine(Rule);
        WriteLine(QStringLiteral("// Terminated at ") +
                  FormatDateTime(QStringLiteral("dddddd 'at' hh:mm:ss"), LocalNow()));
        WriteLine(Rule);
    }
    return TwriteFile::Close();
}

// --- TWriteSrt ---

TWriteSrt::TWriteSrt(const QString& videoPath, double fps)
    : TwriteFile(ChangeFileExt(videoPath, QStringLiteral(".srt"))), fps_(fps)
{
}

void TWriteSrt::AddChange(uint32_t frame, const QString& line1, const QString& line2)
{
    // The held entry is written only now, ending at this frame. For example, frame 0 with "A",""
    // and then frame 250 with "","" give entry 1 from frame 0 to 250 with the lines "A" and " ".
    if (pending_) {
        ++counter_;
        WriteLine(QString::number(counter_));
        WriteLine(SrtTime(pendingStart_, fps_) + QStringLiteral(" --> ") + SrtTime(frame, fps_));
        WriteLine(pendingLine1_);
        WriteLine(pendingLine2_);
        WriteLine(QString());
    }
    if (!line1.isEmpty() || !line2.isEmpty()) {
        // An empty line would end the entry early: a single space stands in for it.
        pendingStart_ = frame;
        pendingLine1_ = line1.isEmpty() ? QStringLiteral(" ") : line1;
        pendingLine2_ = line2.isEmpty() ? QStringLiteral(" ") : line2;
        pending_ = true;
    } else {
        // Two empty lines mean no subtitle from this frame on, so nothing is held back.
        pending_ = false;
    }
}

QString SrtTime(uint32_t frame, double fps)
{
    // The detector counts frames unsigned; FormatSrtTime takes the signed frame numbers of
    // scenes, so the whole unsigned range is formatted here.
    if (frame <= uint32_t(INT32_MAX))
        return FormatSrtTime(int32_t(frame), fps);
    // For example, frame 2147483648 at 25 fps gives 85899345920 ms, shown as "23860:55:45,920". A
    // rate that is not positive or not finite gives 0 ms.
    const int64_t ms = fps > 0 && std::isfinite(fps) ? Round(double(frame) * 1000.0 / fps) : 0;
    return QString::asprintf("%.2lld:%.2lld:%.2lld,%.3lld", qlonglong(ms / 3600000), qlonglong(ms / 60000 % 60),
                             qlonglong(ms / 1000 % 60), qlonglong(ms % 1000));
}

}  // namespace ts
