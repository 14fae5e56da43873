#pragma once
// The scene of a video and the texts that describe it: a run of frames [FirstFrame,
// EndFrame) with a title and a subtitle the user may edit, plus details (datecode, timecode,
// position texts, thumbnail) read from the video on demand (see scenedetails.h).
//
// Most texts depend on the video the scene belongs to (frame rate, path, picture size...) and
// on two settings (datecode display format, duration format). They are passed in as a
// TSceneContext; a context without a video means "no current video", in which case the texts
// that need one are left alone.
//
// Nothing here is thread-safe; a scene and its context belong to one thread at a time.

#include "base/datetime.h"
#include "base/formatdatetime.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace ts {

// What the scene texts need of the current video record.
struct TSceneVideo {
    QString Path;           // full path of the video
    int32_t FrameCount = 0;
    double FrameRate = 0;   // frames per second; 0 when the video has no picture stream
    int Width = 0;          // picture size in pixels
    int Height = 0;
    QString Codec;          // codec code ("dvsd")
    QString ImageSizeText;  // picture-size text of the record ("720x576")
    QString AspectText;     // aspect text of the record
    QString AudioText;      // audio text of the record
};

// The duration formats of FormatDuration (the setting iaFormatDuree).
enum TDurationFormat : int {
    DurationDotted = 0,  // "h:mm:ss.ff"
    DurationColon = 1,   // "h:mm:ss:ff"
    DurationWords = 2,   // "h hours m minutes s seconds f frames"
};

struct TSceneContext {
    std::optional<TSceneVideo> Video;                      // none: no current video
    QString DatecodeFormat = QStringLiteral(" ddddd tt");  // waFormatAfficherDatecode
    int DurationFormat = DurationDotted;                   // iaFormatDuree
    FormatSettings Formats = FormatSettings::system();     // what FormatDateTime uses
};

class TSceneClass {
public:
    TSceneClass() = default;
    // A new scene of frames [firstFrame, endFrame): no details, no texts, number 0, thumbnail
    // size taken from the context's video, duration text from FormatDuration.
    TSceneClass(int32_t firstFrame, int32_t endFrame, const TSceneContext& context);

    bool DetailsReady = false;
    int32_t FirstFrame = 0;
    int32_t EndFrame = 0;            // exclusive
    TDateTime Datecode = 0;          // of the first frame; 0 until known
    QString DatecodeText;            // Datecode in the display format, or "N/A"
    QString TimecodeText;            // "hh.mm.ss.ff" of the first frame, or "N/A"
    QString StartText;               // position of the first frame, "h:mm:ss:ff"
    QString EndText;                 // position of the last frame (EndFrame - 1)
    QImage Thumbnail;                // 24 bits per pixel, ThumbnailSize; null until the
                                     // details are computed (a list may hold thousands)
    QSize ThumbnailSize;             // fits the video picture into 320 x 240; empty without video
    int32_t ThumbOffset = 0;         // frames from FirstFrame to the representative frame
    QString Title;
    QString Subtitle;
    int32_t Number = 0;              // 1-based position in its list
    QString DurationText;            // FormatDuration(EndFrame - FirstFrame)

    int64_t FrameCountOf() const { return int64_t(EndFrame) - int64_t(FirstFrame); }
};

// One entry of a scene list: the text the list shows and the scene it owns.
struct TSceneEntry {
    QString Caption;
    std::unique_ptr<TSceneClass> Scene;
};
using TSceneEntries = std::vector<TSceneEntry>;

// The thumbnail size for a picture of width x height: the picture fitted into 320 x 240 with
// its aspect kept (720 x 576 gives 300 x 240, 720 x 480 gives 320 x 213).
QSize ThumbnailSizeFor(int width, int height);

// "Scene " + Number + ": " + Title.
QString SceneCaption(const TSceneClass& scene);
void ClearTexts(TSceneClass& scene);

struct TSplitText {
    QString Title;
    QString Subtitle;
};
// The first line of a text as title, the second as subtitle; lines end at CR LF, CR or LF;
// missing lines are empty and further lines are dropped.
TSplitText SplitText(const QString& text);

// The duration of `frames` frames at `fps` in one of the duration formats. "??" when fps is
// not a positive number; none for an unknown format.
std::optional<QString> FormatDuration(int64_t frames, double fps, int durationFormat);
// The same in the context's format. None (leave the text unchanged) without a current video
// or with an unknown format.
std::optional<QString> FormatDuration(int64_t frames, const TSceneContext& context);

// A frame position as "h:mm:ss:ff"; "??" when fps is not a positive number.
QString FramePositionText(int64_t frame, double fps);
// The position of the scene's last frame (EndFrame - 1) in the same form.
QString EndPositionText(int64_t endFrame, double fps);

// Recomputes DurationText (when the context allows) and, with a current video, EndText, after
// a change of EndFrame.
void UpdateEndTexts(TSceneClass& scene, const TSceneContext& context);

// Placeholders of titles and subtitles: %N number, %F file name without extension, %P folder
// (with its trailing "/"), %E extension (with its dot), %D datecode, %T timecode, %C codec,
// %I picture size and aspect, %A audio, %U duration. Letter case is ignored.
//
// Expanding also sets the scene's DatecodeText from its Datecode; a scene whose Datecode is 0
// (no datecode, or details not computed) gets "N/A". Without a current video the text is
// returned unchanged.
QString ExpandTemplate(const QString& text, TSceneClass& scene, const TSceneContext& context);
// Turns an expanded text back into a template, so that it can be expanded again after the
// scene's number or length changed. The values of the video and the scene (duration in the
// three formats, datecode as shown and in the "ddddd tt" and "dddddd tt" forms, file name,
// folder, extension, timecode, codec, picture, audio) are replaced wherever they occur, the
// longest value first where several match at one place; then the number, and "Scene" followed directly by the number, only where they stand
// as whole words (between the text's ends, white space or punctuation). Without a current
// video the text is returned unchanged.
QString CollapseTemplate(const QString& text, const TSceneClass& scene, const TSceneContext& context);

}  // namespace ts
