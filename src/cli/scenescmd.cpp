#include "cli/scenescmd.h"

#include "base/text.h"
#include "graphs/avifichier.h"
#include "graphs/viewdm.h"
#include "graphs/viewscenesource.h"
#include "media/avireader.h"
#include "media/bytestream.h"
#include "media/dvsystem.h"
#include "platform/ffmpegutil.h"
#include "platform/formatblocks.h"
#include "platform/mediaseeking.h"
#include "scenes/scenedetails.h"
#include "scenes/scenelist.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <string>

namespace ts {

namespace {

int fail(const QString& message)
{
    std::fprintf(stderr, "tapestamp-cli: %s\n", qPrintable(message));
    return 1;
}

// What the preview and the scene texts need of the video, read from its AVI headers.
TaviFichierPtr ReadVideoRecord(const QString& path, QString* error)
{
    FileByteSource file;
    if (!file.open(path, error))
        return nullptr;
    AviReader reader(file);
    if (!reader.parse()) {
        *error = QStringLiteral("%1: %2").arg(path, reader.errorText());
        return nullptr;
    }
    auto record = std::make_shared<TaviFichier>(QFileInfo(path).absoluteFilePath());
    record->ImageSizeText = QStringLiteral("N/A");
    record->AudioText = QStringLiteral("N/A");
    record->Standard = 2;
    const AviStream* video = nullptr;
    bool audio = false;
    for (const AviStream& s : reader.streams()) {
        const FourCC type = s.header.fccType;
        if (!video && (type == MajorType::Video || type == MajorType::Interleaved))
            video = &s;
        audio = audio || type == MajorType::Audio;
    }
    if (video) {
        // The DV system from the first frames (a dropped frame is stored as an empty chunk).
        const DvSystem* system = nullptr;
        for (std::size_t i = 0; i < video->chunks.size() && i < 100 && !system; ++i)
            system = DvSystemForFrameSize(video->chunks[i].size);
        const auto bmi = DecodeBitmapInfoHeader(video->format);
        if (video->header.fccType == MajorType::Interleaved) {
            record->IsDV = true;
            record->DVType = 1;
            audio = true;  // the sound is inside the DV frames
        } else {
            const uint32_t codec = bmi && bmi->compression ? bmi->compression : video->header.fccHandler;
            record->IsDV = VideoCodecForFourCC(codec) == AV_CODEC_ID_DVVIDEO;
            record->DVType = record->IsDV ? 2 : 0;
            record->Codec = FourCCText(codec);
        }
        if (record->IsDV && system) {
            record->PictureWidth = system->width;
            record->PictureHeight = system->height;
            record->Standard = system->ntsc ? 1 : 0;
        } else if (bmi && bmi->width > 0 && bmi->height != 0) {
            record->PictureWidth = bmi->width;
            record->PictureHeight = std::abs(bmi->height);
        }
        if (record->PictureWidth > 0)
            record->ImageSizeText = QStringLiteral("%1 x %2").arg(record->PictureWidth).arg(record->PictureHeight);
        const uint32_t rate = video->header.rate, scale = video->header.scale;
        if (rate > 0 && scale > 0) {
            record->FrameRate = double(rate) / scale;
            record->FrameCount = int32_t(std::min<std::size_t>(video->chunks.size(), INT32_MAX));
            record->Duration = FrameToTime(record->FrameCount, rate, scale);
        }
    }
    if (audio)
        record->AudioText = QStringLiteral("audio");
    return record;
}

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
    line += ',';
    const std::string utf8 = text.toStdString();
    if (utf8.find_first_of(",\"\r\n") == std::string::npos) {
        line += utf8;
        return;
    }
    line += '"';
    for (char c : utf8) {
        if (c == '"')
            line += '"';
        line += c;
    }
    line += '"';
}

QString OrEmpty(const QString& text)
{
    return text == QLatin1String("N/A") ? QString() : text;
}

}  // namespace

std::optional<TScenesRequest> ParseScenesArguments(QStringList args)
{
    TScenesRequest request;
    request.Details = args.removeAll(QStringLiteral("--details")) > 0;
    if (const qsizetype at = args.indexOf(QStringLiteral("--thumbnails")); at >= 0) {
        if (at + 1 >= args.size() || args[at + 1].startsWith(u'-'))
            return std::nullopt;
        request.ThumbnailDir = args[at + 1];
        args.remove(at, 2);
    }
    if (args.size() != 1 || args[0].startsWith(QLatin1String("--")))
        return std::nullopt;
    request.Video = args[0];
    return request;
}

int RunScenesCommand(const TScenesRequest& request)
{
    QString error;
    const TaviFichierPtr record = ReadVideoRecord(request.Video, &error);
    if (!record)
        return fail(error);

    TSceneContext context;
    TSceneVideo video;
    video.Path = record->FileName;
    video.FrameCount = record->FrameCount;
    video.FrameRate = record->FrameRate;
    video.Width = record->PictureWidth;
    video.Height = record->PictureHeight;
    video.Codec = record->Codec;
    video.ImageSizeText = record->ImageSizeText;
    video.AudioText = record->AudioText;
    context.Video = video;
    context.DatecodeFormat = QStringLiteral("yyyy-mm-dd hh:nn:ss");

    TSceneList list(context);
    bool scnComplete = true;
    if (QFileInfo::exists(ChangeFileExt(record->FileName, QStringLiteral(".scn"))))
        scnComplete = list.LoadScenes(record->FileName);
    else
        list.MakeSingleScene(record->FileName, record->FrameCount);

    const bool thumbnails = !request.ThumbnailDir.isEmpty();
    if (thumbnails && !QDir().mkpath(request.ThumbnailDir))
        return fail(QStringLiteral("cannot make the folder %1").arg(request.ThumbnailDir));

    Tviewdm preview;
    preview.SetSoundEnabled(false);
    std::unique_ptr<TViewSceneSource> source;
    if (request.Details || thumbnails) {
        int reason = 0;
        QObject::connect(&preview, &Tviewdm::noticeShown, [&reason](int code, bool) { reason = code; });
        if (!preview.OpenVideo(record))
            return fail(QStringLiteral("%1: %2").arg(request.Video, PreviewFailure(reason)));
        source = std::make_unique<TViewSceneSource>(preview, record->FileName);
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

    int status = scnComplete ? 0 : 1;
    // A damaged scn file ends the list with an entry that stands for the error: it is told on
    // stderr instead.
    const int scenes = scnComplete ? list.Count() : list.Count() - 1;
    for (int i = 0; i < scenes; ++i) {
        TSceneClass& scene = *list.SceneAt(i);
        scene.StartText = FramePositionText(scene.FirstFrame, video.FrameRate);
        scene.EndText = EndPositionText(scene.EndFrame, video.FrameRate);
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
            if (!scene.Thumbnail.isNull()) {
                const QString path = QDir(request.ThumbnailDir).filePath(QStringLiteral("scene_%1.png").arg(scene.Number, 4, 10, QChar(u'0')));
                if (scene.Thumbnail.save(path, "PNG"))
                    written = path;
                else
                    status = fail(QStringLiteral("cannot write %1").arg(path));
            }
            appendField(line, written);
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    std::fflush(stdout);
    if (!scnComplete)
        std::fprintf(stderr, "tapestamp-cli: the scn file of %s cannot be read completely\n", qPrintable(request.Video));
    if (std::ferror(stdout))
        return fail(QStringLiteral("cannot write the output"));
    return status;
}

}  // namespace ts
