/*
 * Lists a video's scenes as CSV on stdout, and can also read each scene's first frame for its
 * datecode and timecode and write PNG thumbnails. The video is read into an AVI record. Its scenes
 * come from the scn file beside it or, without one, from a single scene covering the whole video.
 * A preview player and scene source are opened only when details or thumbnails are asked for. Each
 * scene is computed, printed as one line and then drops its picture. Per-scene errors go to stderr
 * and set the status to 1 without stopping the listing.
 */
#include "cli/scenescmd.h"

#include "cli/filecommands.h"

#include "base/text.h"
#include "graphs/avifichier.h"
#include "graphs/viewdm.h"
#include "graphs/viewscenesource.h"
#include "media/avireader.h"
#include "media/bytestream.h"
#include "media/outputfile.h"
#include "media/dvsystem.h"
#include "platform/ffmpegutil.h"
#include "platform/formatblocks.h"
#include "platform/mediaseeking.h"
#include "scenes/scenedetails.h"
#include "scenes/scenelist.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QFileInfo>

#include <cstdio>
#include <string>

namespace ts {

namespace {

// Returns 1 so callers can report and set the status in one expression.
int fail(const QString& message)
{
    std::fprintf(stderr, "tapestamp-cli: %s\n", qPrintable(message));
    return 1;
}

// The video's record, as the file list reads it; null with `error` set when the file cannot
// be opened or read as AVI.
TaviFichierPtr ReadVideoRecord(const QString& path, QString* error)
{
    const QFileInfo entry(path);
    if (const QString reason = NotAFileReason(path); !reason.isEmpty()) {
        *error = QStringLiteral("%1: %2").arg(path, reason);
        return nullptr;
    }
    TaviFichierPtr record;
    try {
        record = std::make_shared<TaviFichier>(entry.absolutePath() + QLatin1Char('/'), entry);
    } catch (const std::exception& e) {
        *error = QStringLiteral("%1: %2").arg(path, QString::fromUtf8(e.what()));
        return nullptr;
    }
    // The record marks a file it could not read as AVI by a datecode key made of UnreadableKey
    // alone.
    if (record->DatecodeKey == QString(QChar(TaviFichier::UnreadableKey))) {
        *error = QStringLiteral("%1: not a readable AVI file").arg(path);
        return nullptr;
    }
    // A file with no whole frame cannot hold even the single default scene.
    if (record->FrameCount <= 0) {
        *error = QStringLiteral("%1: holds no whole frame").arg(path);
        return nullptr;
    }
    return record;
}

// Turns the last notice code of the preview into text; 0 or any other code gives the generic
// message.
QString PreviewFailure(int reason)
{
    switch (reason) {
    case PreviewNotFound: return QStringLiteral("the file cannot be opened");
    case PreviewNonStandardCodec: return QStringLiteral("the file has a non-standard DV codec");
    case PreviewNotAvi: return QStringLiteral("the file is not a correct AVI file");
    case PreviewNotDv: return QStringLiteral("the file is not a correct DV file");
    default: return QStringLiteral("the video cannot be shown");
    }
}

// A CSV field: quoted when it holds a comma, a quote or a line break.
void appendField(std::string& line, const QString& text)
{
    // Each field starts with its own comma, so the scene number is written first without this
    // function.
    line += ',';
    const std::string utf8 = text.toStdString();
    // Only fields holding a comma, a quote or a line break are quoted, and quotes are doubled. For
    // example, Say "hi" becomes "Say ""hi""".
    if (utf8.find_first_of(",\"\r\n") == std::string::npos) {
        line += utf8;
        return;
    }
    line += '"';
    // Working byte by byte on UTF-8 is sound here, because a quote byte never occurs inside a
    // multibyte sequence.
    for (char c : utf8) {
        if (c == '"')
            line += '"';
        line += c;
    }
    line += '"';
}

// The picture as a PNG file that appears whole or not at all.
bool WritePng(const QImage& picture, const QString& path, bool overwrite, QString* error)
{
    QByteArray png;
    QBuffer buffer(&png);
    // The PNG is encoded in memory first, so an encoding failure never leaves a file behind.
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG")) {
        *error = QStringLiteral("cannot write %1: the picture cannot be encoded").arg(path);
        return false;
    }
    OutputFile file;
    if (!file.Open(path, overwrite) || !file.Write(png.constData(), png.size()) || !file.Commit()) {
        *error = file.ErrorText();
        return false;
    }
    return true;
}

QString OrEmpty(const QString& text)
{
    // Details report a missing code as "N/A", which the CSV shows as an empty field.
    return text == QLatin1String("N/A") ? QString() : text;
}

}  // namespace

int RunScenesCommand(const TScenesRequest& request)
{
    QString error;
    const TaviFichierPtr record = ReadVideoRecord(request.Video, &error);
    if (!record)
        return fail(error);

    TSceneContext context;
    const TSceneVideo video = SceneVideoOf(*record);
    context.Video = video;
    // A fixed datecode format keeps the CSV the same whatever display format is stored.
    context.DatecodeFormat = QStringLiteral("yyyy-mm-dd hh:nn:ss");

    TSceneList list(context);
    bool scnComplete = true;
    // `scnComplete` is false when the scn file could be read only in part; the listing still goes
    // on with what was read.
    if (QFileInfo::exists(ChangeFileExt(record->FileName, QStringLiteral(".scn"))))
        scnComplete = list.LoadScenes(record->FileName);
    else
        list.MakeSingleScene(record->FileName, record->FrameCount);

    const bool thumbnails = !request.ThumbnailDir.isEmpty();
    // mkpath also succeeds when the folder already exists.
    if (thumbnails && !QDir().mkpath(request.ThumbnailDir))
        return fail(QStringLiteral("cannot make the folder %1").arg(request.ThumbnailDir));
    const auto thumbnailPath = [&](int number) {
        // Numbers are padded to four digits as a minimum: scene 7 gives scene_0007.png, and scene
        // 12345 gives scene_12345.png.
        return QDir(request.ThumbnailDir).filePath(QStringLiteral("scene_%1.png").arg(number, 4, 10, QChar(u'0')));
    };
    // Every target is checked before any picture is written, so a refused overwrite leaves the
    // folder untouched. The trailing error entry of a damaged scn file is skipped.
    if (thumbnails && !request.Overwrite) {
        const int count = scnComplete ? list.Count() : list.Count() - 1;
        for (int i = 0; i < count; ++i) {
            const QString path = thumbnailPath(list.SceneAt(i)->Number);
            // A dangling symlink counts as an existing file.
            if (QFileInfo(path).exists() || QFileInfo(path).isSymLink())
                return fail(ExistingOutputText(path));
        }
    }

    Tviewdm preview;
    preview.SetSoundEnabled(false);
    std::unique_ptr<TViewSceneSource> source;
    if (request.Details || thumbnails) {
        int reason = 0;
        // Only the last notice is kept; it explains why OpenVideo failed.
        QObject::connect(&preview, &Tviewdm::noticeShown, [&reason](int code, bool) { reason = code; });
        if (!preview.OpenVideo(record))
            return fail(QStringLiteral("%1: %2").arg(request.Video, PreviewFailure(reason)));
        source = std::make_unique<TViewSceneSource>(preview, record->FileName);
        // The thumbnail size is set only when the record knows the picture width.
        if (record->PictureWidth > 0)
            source->SetPictureSize(ThumbnailSizeFor(record->PictureWidth, record->PictureHeight));
    }

    std::string line = "scene,first_frame,end_frame,start,end,duration,title,subtitle";
    if (request.Details)
        line += ",datecode,timecode";
    if (thumbnails)
        line += ",thumbnail";
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);

    // A partly read scn file makes the status 1 from the start.
    int status = scnComplete ? 0 : 1;
    // A damaged scn file ends the list with an entry that stands for the error: it is told on
    // stderr instead.
    const int scenes = scnComplete ? list.Count() : list.Count() - 1;
    for (int i = 0; i < scenes; ++i) {
        TSceneClass& scene = *list.SceneAt(i);
        // A scene's thumbnail is made only to be written, and dropped once it is: the list
        // itself never grows with the pictures of the scenes already printed.
        if (!thumbnails)
            scene.ThumbnailSize = QSize();
        // Start is the position of the first frame and end that of the end frame, both at the
        // video's frame rate.
        scene.StartText = FramePositionText(scene.FirstFrame, video.FrameRate);
        scene.EndText = EndPositionText(scene.EndFrame, video.FrameRate);
        // A scene whose first frame cannot be read is still printed, with whatever details it has.
        if (source && !ComputeDetails(scene, *source, list.Context()))
            status = fail(QStringLiteral("scene %1: its first frame cannot be read").arg(scene.Number));

        line = std::to_string(scene.Number);
        appendField(line, QString::number(scene.FirstFrame));
        appendField(line, QString::number(scene.EndFrame));
        appendField(line, scene.StartText);
        appendField(line, scene.EndText);
        appendField(line, scene.DurationText);
        appendField(line, scene.Title);
        appendField(line, scene.Subtitle);
        if (request.Details) {
            appendField(line, OrEmpty(scene.DatecodeText));
            appendField(line, OrEmpty(scene.TimecodeText));
        }
        if (thumbnails) {
            QString written;
            // The thumbnail field stays empty when there is no picture or when writing it failed.
            if (!scene.Thumbnail.isNull()) {
                const QString path = thumbnailPath(scene.Number);
                QString why;
                if (WritePng(scene.Thumbnail, path, request.Overwrite, &why))
                    written = path;
                else
                    status = fail(why);
            }
            appendField(line, written);
            // The picture is released once written, so memory does not grow with the scenes
            // already printed.
            scene.Thumbnail = QImage();
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    // Flushing first makes buffered write errors show up in ferror below.
    std::fflush(stdout);
    // Reported after the CSV, so stdout stays a clean table.
    if (!scnComplete)
        std::fprintf(stderr, "tapestamp-cli: the scn file of %s cannot be read completely\n", qPrintable(request.Video));
    if (std::ferror(stdout))
        return fail(QStringLiteral("cannot write the output"));
    return status;
}

}  // namespace ts
