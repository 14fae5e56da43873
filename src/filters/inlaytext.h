#pragma once
// What the inlay and the subtitles show and when: the display timing shared by the datecode
// scene detector and the inlay filter, the per-frame expansion of the line templates, and
// the template functions of the inlay settings (personalised templates, editor preview).
//
// The detector and the inlay filter each own a TInlayDisplayTiming and feed it the same
// frames, and both expand the same shared templates with ComposeInlayLines, so that given
// the same mode and duration the subtitles and the inlay show the same text on the same
// frames.

#include "base/datetime.h"
#include "filters/inlaysettings.h"
#include "media/dvpacks.h"

#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>

namespace ts {

// When the display texts show. Modes: 0 permanently, 1 once (from the start of streaming or
// from the last change of mode or duration), 2 on each new scene (the recording time jumps
// by more than 2 seconds or goes back), 3 on each new day; in modes 1 to 3 the text stays
// for `Frames()` frames after each trigger.
//
// Thread-safe: the owner changes mode and duration from its thread while the streaming
// thread calls NextFrame.
class TInlayDisplayTiming {
public:
    enum Mode : uint8_t { Permanently = 0, Once = 1, OnEachNewScene = 2, OnEachNewDay = 3 };

    // Frames = Round(seconds x 10,000,000 / frame time) once a frame time is known; the
    // seconds are remembered, so a duration chosen before any video streamed takes effect
    // at the next start of streaming. Restarts the countdown.
    void SetDisplaySeconds(int seconds);
    // Restarts the countdown.
    void SetDisplayMode(uint8_t mode);
    // Start of streaming: the input's average frame time (100 ns; 0 when unknown, which
    // keeps the frames as they are); restarts the countdown.
    void StartStreaming(int64_t frameTime);
    // End of a run: nothing remains to be shown.
    void ClearCountdown();

    // One frame: whether its text is shown. `recordedAt` is the frame's recording
    // date-time, 0 when it has none (dateValid false).
    bool NextFrame(bool dateValid, double recordedAt);

    uint8_t DisplayMode() const;
    int32_t DisplayFrames() const;
    int64_t FrameTime() const;

private:
    void updateFrames();

    mutable std::mutex mutex_;
    uint8_t mode_ = Permanently;
    int32_t frames_ = 125;
    int64_t frameTime_ = 0;
    std::optional<int> seconds_;
    int32_t countdown_ = 0;
    double lastDate_ = 0;
};

// The two texts of one frame: the templates with every "%D1" replaced by the recording
// date-time plus the display shift in the first date format, then every "%D2" in the
// second, then every "%T" by the timecode ("h:mm:ss:ff"); letter case ignored. Without a
// valid date the dates are empty, without a timecode the timecode is.
struct TInlayLines {
    QString Line1, Line2;
    bool operator==(const TInlayLines&) const = default;
};
TInlayLines ComposeInlayLines(const TInlaySettings& settings, bool dateValid, double recordedAt,
                              bool timecodeValid, const TDVTimecode& timecode);

// A personalised template with the file's codes replaced, letter case ignored: "%D" by
// "%D1" on line 1 and by "%D2" on line 2, "%F" name without folder and extension, "%E"
// extension, "%P" folder, "%C" codec, "%I" image size and aspect, "%A" audio, "%U"
// duration. "%T", "%D1" and "%D2" are left for each frame. Without a file the template comes
// back unchanged. The template is read once from left to right: a code inside a file's
// text (a name with "%A" in it) is shown as it is, not replaced again.
QString ExpandPersonalTemplate(const QString& pattern, int lineNumber, const TInlayFileInfo* file);

// What the inlay shows, by `iaWhatIncrust`: 0 the datecode ("%D1", "%D2"), 1 the timecode
// (nothing, "%T"), 2 the two personalised templates expanded for `file`. Any other value
// gives nothing (the caller keeps its templates).
std::optional<TInlayLines> InlayTemplatesFor(int whatIncrust, const QString& perso1,
                                             const QString& perso2, const TInlayFileInfo* file);

// Sets the shared line templates for `whatIncrust`, with the shared InlayFile for the
// personalised ones (see InlayTemplatesFor); run when the choice or the current file
// changes, and for each file of the inlay command. The caller then refreshes the preview
// picture.
void RebuildInlayTemplates(int whatIncrust, const QString& perso1, const QString& perso2);

// The inlay editor's preview of a template: "%D1" and "%D2" become the file's datecode (or
// `now` when it has none, or when there is no file) in the editor's two date formats, "%T"
// the file's timecode text when it is longer than 3 characters, else "0:00:00:00".
QString PreviewInlayText(const QString& pattern, const QString& dateFormat1,
                         const QString& dateFormat2, const TInlayFileInfo* file, TDateTime now);

}  // namespace ts
