#include "scenes/scenes.h"

#include "base/text.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace ts {
namespace {

bool IsRate(double fps)
{
    return fps > 0 && std::isfinite(fps);
}

QString WithSign(bool negative, const QString& text)
{
    return negative ? QLatin1Char('-') + text : text;
}

// h:mm:ss:ff of frame - minus, with s = Trunc((frame - minus) / fps) and
// f = Trunc(frame - s * fps - minus): the same as taking frame - minus directly, but written
// so that the end position of a scene is computed from its EndFrame as the editor shows it.
QString PositionText(int64_t frame, int64_t minus, double fps)
{
    if (!IsRate(fps))
        return QStringLiteral("??");
    if (frame - minus < 0)
        return WithSign(true, PositionText(minus - frame, 0, fps));
    const double s = std::trunc(double(frame - minus) / fps);
    const double f = std::max(0.0, std::trunc(double(frame) - s * fps - double(minus)));
    const qlonglong seconds = qlonglong(s);
    return QString::asprintf("%lld:%.2lld:%.2lld:%.2lld", seconds / 3600, seconds / 60 % 60,
                             seconds % 60, qlonglong(f));
}

// A character that may stand beside a whole word.
bool IsWordBoundary(QChar c)
{
    return c.isSpace() || c.isPunct() || c.isSymbol();
}

// Every occurrence of `word` (letter case ignored) that stands as a whole word replaced by
// `replacement`.
QString ReplaceWholeWord(const QString& text, const QString& word, const QString& replacement)
{
    if (word.isEmpty())
        return text;
    QString out = text;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = out.indexOf(word, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        const qsizetype end = at + word.size();
        const bool startOk = at == 0 || IsWordBoundary(out[at - 1]);
        const bool endOk = end == out.size() || IsWordBoundary(out[end]);
        if (startOk && endOk) {
            out.replace(at, word.size(), replacement);
            from = at + replacement.size();
        } else {
            from = at + 1;
        }
    }
    return out;
}

}  // namespace

TSceneClass::TSceneClass(int32_t firstFrame, int32_t endFrame, const TSceneContext& context)
    : FirstFrame(firstFrame), EndFrame(endFrame)
{
    if (context.Video)
        ThumbnailSize = ThumbnailSizeFor(context.Video->Width, context.Video->Height);
    if (auto text = FormatDuration(FrameCountOf(), context))
        DurationText = *text;
}

QSize ThumbnailSizeFor(int width, int height)
{
    const int64_t w = std::max(width, 0), h = std::max(height, 0);
    if (h * 320 < 240 * w)
        return QSize(320, int(h * 320 / w));
    if (h * 320 > 240 * w)
        return QSize(int(240 * w / h), 240);
    return QSize(320, 240);
}

QString SceneCaption(const TSceneClass& scene)
{
    return QStringLiteral("Scene ") + QString::number(scene.Number) + QStringLiteral(": ") + scene.Title;
}

void ClearTexts(TSceneClass& scene)
{
    scene.Title.clear();
    scene.Subtitle.clear();
}

TSplitText SplitText(const QString& text)
{
    TSplitText out;
    QString* lines[] = {&out.Title, &out.Subtitle};
    qsizetype start = 0;
    for (QString* line : lines) {
        if (start > text.size())
            break;
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        *line = text.mid(start, end - start);
        // Step over the line end: CR LF, CR or LF.
        if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n')
            start = end + 2;
        else if (end < text.size())
            start = end + 1;
        else
            start = text.size() + 1;  // no line end: no further line
    }
    return out;
}

std::optional<QString> FormatDuration(int64_t frames, double fps, int durationFormat)
{
    if (!IsRate(fps))
        return QStringLiteral("??");
    if (durationFormat < DurationDotted || durationFormat > DurationWords)
        return std::nullopt;
    if (frames < 0) {
        auto text = FormatDuration(-frames, fps, durationFormat);
        return WithSign(true, *text);
    }
    const qlonglong s = qlonglong(std::trunc(double(frames) / fps));
    const qlonglong f = std::max<qlonglong>(0, Round(double(frames) - double(s) * fps));
    const qlonglong h = s / 3600, m = s / 60 % 60, sec = s % 60;
    switch (durationFormat) {
    case DurationDotted:
        if (h > 0)
            return QString::asprintf("%lld:%.2lld:%.2lld.%.2lld", h, m, sec, f);
        if (m > 0)
            return QString::asprintf("%.2lld:%.2lld.%.2lld", m, sec, f);
        return QString::asprintf("%.2lld.%.2lld", sec, f);
    case DurationColon:
        if (h > 0)
            return QString::asprintf("%lld:%.2lld:%.2lld:%.2lld", h, m, sec, f);
        if (m > 0)
            return QString::asprintf("%.2lld:%.2lld:%.2lld", m, sec, f);
        return QString::asprintf("%.2lld:%.2lld", sec, f);
    default:
        if (h > 0)
            return QString::asprintf("%lldh %.2lldmn %.2llds %.2lldfr", h, m, sec, f);
        if (m > 0)
            return QString::asprintf("%lldmn %.2llds %.2lldfr", m, sec, f);
        if (sec > 0)
            return QString::asprintf("%llds %.2lldfr", sec, f);
        return QString::asprintf("%llden", f);
    }
}

std::optional<QString> FormatDuration(int64_t frames, const TSceneContext& context)
{
    if (!context.Video)
        return std::nullopt;
    return FormatDuration(frames, context.Video->FrameRate, context.DurationFormat);
}

QString FramePositionText(int64_t frame, double fps)
{
    return PositionText(frame, 0, fps);
}

QString EndPositionText(int64_t endFrame, double fps)
{
    return PositionText(endFrame, 1, fps);
}

void UpdateEndTexts(TSceneClass& scene, const TSceneContext& context)
{
    if (auto text = FormatDuration(scene.FrameCountOf(), context))
        scene.DurationText = *text;
    if (context.Video)
        scene.EndText = EndPositionText(scene.EndFrame, context.Video->FrameRate);
}

QString ExpandTemplate(const QString& text, TSceneClass& scene, const TSceneContext& context)
{
    if (!context.Video)
        return text;
    const TSceneVideo& video = *context.Video;
    QString out = ReplaceAllIgnoreCase(text, QStringLiteral("%N"), QString::number(scene.Number));
    // The scene holds no flag for "its frame had a datecode"; a Datecode of 0 means none (or
    // not read yet), which shows as "N/A" rather than as the zero date.
    scene.DatecodeText = scene.Datecode != 0
                             ? FormatDateTime(context.DatecodeFormat, scene.Datecode, context.Formats)
                             : QStringLiteral("N/A");
    const QString name = ExtractFileName(video.Path);
    out = ReplaceAllIgnoreCase(out, QStringLiteral("%F"), ChangeFileExt(name, QString()));
    out = ReplaceAllIgnoreCase(out, QStringLiteral("%P"), ExtractFilePath(video.Path));
    out = ReplaceAllIgnoreCase(out, QStringLiteral("%E"), ExtractFileExt(name));
    out = ReplaceAllIgnoreCase(out, QStringLiteral("%D"), scene.DatecodeText);
    out = ReplaceAllIgnoreCase(out, QStringLiteral("%T"), scene.TimecodeText);
    out = ReplaceAllIgnoreCase(out, QStringLiteral("%C"), video.Codec);
    out = ReplaceAllIgnoreCase(out, QStringLiteral("%I"), video.ImageSizeText + video.AspectText);
    out = ReplaceAllIgnoreCase(out, QStringLiteral("%A"), video.AudioText);
    out = ReplaceAllIgnoreCase(out, QStringLiteral("%U"),
                               FormatDuration(scene.FrameCountOf(), context).value_or(QString()));
    return out;
}

QString CollapseTemplate(const QString& text, const TSceneClass& scene, const TSceneContext& context)
{
    if (!context.Video)
        return text;
    const TSceneVideo& video = *context.Video;
    const QString number = QString::number(scene.Number);

    // The values of the scene and the video, each with its placeholder.
    std::vector<std::pair<QString, QString>> values;
    for (int format : {DurationDotted, DurationColon, DurationWords}) {
        if (auto duration = FormatDuration(scene.FrameCountOf(), video.FrameRate, format))
            values.emplace_back(*duration, QStringLiteral("%U"));
    }
    values.emplace_back(scene.DatecodeText, QStringLiteral("%D"));
    values.emplace_back(FormatDateTime(QStringLiteral("ddddd tt"), scene.Datecode, context.Formats),
                        QStringLiteral("%D"));
    values.emplace_back(FormatDateTime(QStringLiteral("dddddd tt"), scene.Datecode, context.Formats),
                        QStringLiteral("%D"));
    const QString name = ExtractFileName(video.Path);
    values.emplace_back(ChangeFileExt(name, QString()), QStringLiteral("%F"));
    values.emplace_back(ExtractFilePath(video.Path), QStringLiteral("%P"));
    values.emplace_back(ExtractFileExt(name), QStringLiteral("%E"));
    values.emplace_back(scene.TimecodeText, QStringLiteral("%T"));
    values.emplace_back(video.Codec, QStringLiteral("%C"));
    values.emplace_back(video.ImageSizeText + video.AspectText, QStringLiteral("%I"));
    values.emplace_back(video.AudioText, QStringLiteral("%A"));

    // One pass over the text, trying the longest values first at each place, so that a value
    // found inside another (a duration "00:12" inside the datecode "12/01/05 00:12:00") does
    // not break the longer one, and a placeholder once written is never matched again. A
    // value that is the scene number itself is left to the number rule below.
    std::erase_if(values, [&](const auto& v) {
        return v.first.isEmpty() || v.first.compare(number, Qt::CaseInsensitive) == 0;
    });
    std::stable_sort(values.begin(), values.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    QString out;
    out.reserve(text.size());
    for (qsizetype at = 0; at < text.size();) {
        const auto match = std::find_if(values.begin(), values.end(), [&](const auto& v) {
            return QStringView(text).mid(at).startsWith(v.first, Qt::CaseInsensitive);
        });
        if (match != values.end()) {
            out += match->second;
            at += match->first.size();
        } else {
            out += text[at++];
        }
    }

    // The number last, and only as a whole word, so that the digits of the datecode, the
    // duration or a longer number stay as they are.
    out = ReplaceWholeWord(out, number, QStringLiteral("%N"));
    out = ReplaceWholeWord(out, QStringLiteral("Scene") + number, QStringLiteral("Scene%N"));
    return out;
}

}  // namespace ts
