#pragma once
// The inlay filter: burns up to two lines of text (the recording date and time, the tape
// timecode or the user's templates, see inlaytext.h) into every frame of uncompressed
// 24-bit RGB video, or on request of YUV video (SetYuvPictures), on a copy transform
// (separate input and output buffers). The program
// has two: the preview's, which the user styles live and which keeps the last picture for
// thumbnails and the clipboard (and can deinterlace it), and the inlay command's, which
// draws before the picture is re-encoded to DV.
//
// The lines are drawn once per change of text (or font, place, border) with QPainter onto a
// transparent picture of their size, the text picture, which each frame then blends into its
// own pixels over the text's rectangle only. An RGB frame is copied into the work picture,
// blended, and the work picture (or, when deinterlacing, its deinterlaced copy, the result
// picture) is copied into the output sample. The pictures are allocated at start of streaming;
// a frame allocates nothing.
//
// Text is laid out and drawn only inside the call that makes the text picture, with a font
// made there: glyph runs and font engines belong to the thread that made them (each file the
// preview opens streams on a thread of its own, and a thread's font engines end with it), so
// none of them is kept from one frame to the next. What is kept, the text picture, is plain
// pixels.
//
// YUV pictures are drawn on in their own sample, which goes on downstream, when nobody else
// holds it (transformfilter.h, passing samples on), else copied straight into the output sample;
// the text picture is blended into the planes (BT.601 limited range, the chroma from the average
// of the pixels sharing it), so the text looks as it does on RGB but for the rounding. YUV
// pictures are not kept for snapshots and not deinterlaced.
//
// The frame's date and timecode come from the datecode scene detector upstream: the record
// it kept for the picture's media start (a decoder in between may hold pictures back, so the
// detector may already be some frames further), else, for a picture without media times or
// of a frame the detector no longer keeps, its Published record (read on the same streaming
// thread). The templates, date formats and display shift come from the shared inlay settings.
//
// Threads: Transform and StartStreaming run on the graph's threads; the owner operations
// (Set..., Copy...) on the main thread or, for the inlay command, on the command's worker
// between runs. One lock guards the pictures and settings: an owner operation waits at most
// for the frame being drawn (and, once a second, the drawing of its text). SnapshotTaken is
// written by the streaming thread and polled by
// the preview. Drawing text needs a QGuiApplication (the offscreen platform will do); a
// frame whose text cannot be drawn fails with E_FAIL.

#include "filters/deinterlace.h"
#include "filters/dv_scenedetect.h"
#include "filters/inlaysettings.h"
#include "filters/inlaytext.h"
#include "platform/rawvideo.h"
#include "platform/transformfilter.h"

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace ts {

// Where the two lines go, their left edges and tops. W x H is the picture, (posX, posY)
// the position in thousandths of it, which marks the bottom of line 2; h the font's height in
// pixels, w1 and w2 the widths of the lines. Alignments: 0 lines aligned at left with line 2
// centred on the position, 1 both centred on it, 2 aligned at right with line 2 centred on
// it, 3 both centred in the picture (the horizontal position is ignored).
struct TInlayPlacement {
    QPoint Line1, Line2;
};
TInlayPlacement InlayPlacement(int width, int height, int posX, int posY, uint8_t alignment, int h,
                               int w1, int w2);

class Tdv_Superposer : public TransformFilter {
public:
    static constexpr const char* FilterName = "Veltrane cf_Superposer";
    static constexpr const char* ClassId = "{F428C64E-ADDD-4EEC-BAC1-FDE3F861815A}";

    // `detector` gives each frame's date and timecode; it lives as long as this filter (the
    // same module owns both). Without one no frame has a date or a timecode.
    explicit Tdv_Superposer(const Tdv_sceneDetect* detector);
    ~Tdv_Superposer() override;

    // --- Owner operations -----------------------------------------------------------------
    // A negative size means "auto": the size follows the picture width (-21 points of
    // character cell for 720 pixels).
    void SetInlayFont(const TInlayFont& font);
    void SetAlignment(uint8_t alignment);        // 0..3; other values ignored
    void SetDisplaySeconds(int seconds);         // see TInlayDisplayTiming
    void SetDisplayMode(uint8_t mode);
    void SetVerticalPosition(int y);             // clamped to 0..1000
    void SetHorizontalPosition(int x);           // clamped to 0..1000; alignment 3 becomes 1
    void SetDisplayOn(bool on);
    void SetBorderSize(int pixels);              // 0..5; other values ignored
    void SetBorderColor(QRgb color);
    void SetDeinterlace(bool on);
    // Whether the input also takes YUV pictures (I420, YV12, YUY2, UYVY of rawvideo.h), from
    // the next connection. Off by default: the preview keeps RGB pictures for its snapshots.
    void SetYuvPictures(bool on);

    TInlayFont InlayFont() const;
    bool AutoSize() const;
    uint8_t Alignment() const;
    int HorizontalPosition() const;
    int VerticalPosition() const;
    bool DisplayOn() const;
    int BorderSize() const;
    QRgb BorderColor() const;
    bool Deinterlacing() const;
    uint8_t DisplayMode() const { return timing_.DisplayMode(); }
    int32_t DisplayFrames() const { return timing_.DisplayFrames(); }
    // The texts drawn on the last frame; empty when it showed none.
    QString Line1() const;
    QString Line2() const;
    // The character cells of the lines drawn on the last frame (left, top, width, font
    // height); an empty rectangle for a line not drawn. The outline reaches up to the border
    // size beyond them.
    QRect LastLineBox(int lineNumber) const;

    // --- The kept picture -----------------------------------------------------------------
    // The size of the pictures, known after a start of streaming; empty before.
    QSize PictureSize() const;
    // Stretches the kept picture (the last deinterlaced frame, or the frame taken for the
    // last snapshot) onto the whole of `target`. False when there is no picture yet or the
    // target is empty.
    bool CopySnapshot(QImage& target) const;
    // Deinterlaces the last frame into the kept picture, then stretches it onto `target`.
    bool CopyDeinterlacedPicture(QImage& target);

    // Cleared by the preview before it seeks; set once a frame has been delivered and kept.
    std::atomic<bool> SnapshotTaken{false};
    // The detector's record of the frame of the last picture delivered: once a seek has
    // ended, the frame the preview shows (the detector's own records may be further on).
    TDVFrameInfo SnapshotFrameInfo() const;

protected:
    // Video, RGB24 (or a YUV layout, see SetYuvPictures), video information header.
    HResult CheckInputType(const MediaType& in) override;
    HResult CheckTransform(const MediaType& in, const MediaType& out) override;
    // Position 0: the input's type, with the sample size of one frame.
    HResult GetMediaType(int position, MediaType* out) override;
    // As many buffers, as large, as the pool feeding the input (at least one frame).
    HResult DecideBufferSize(AllocatorProperties* properties) override;
    // Sizes the pictures; S_FALSE, and nothing else, without a usable format.
    HResult StartStreaming() override;
    HResult StopStreaming() override;
    // YUV pictures drawn in their own sample when it can be changed, else as Transform.
    HResult Process(const MediaSample& in) override;
    HResult Transform(const MediaSample& in, MediaSample& out) override;

private:
    // One line measured in the current font.
    struct PreparedLine {
        QString text;
        int width = 0;
    };

    TDVFrameInfo frameInfoOf(const MediaSample& in) const;
    HResult drawFrame(const MediaSample& in, MediaSample& out);
    HResult drawYuvFrame(const MediaSample& in, MediaSample& out);
    // Composes the frame's lines; false, with the lines cleared, when it shows none.
    bool composeFrameText();
    // Measures and places the composed lines and draws the text picture when they changed;
    // false when no text can be drawn.
    bool layoutText();
    void clearLines();
    // The lines drawn on the text picture, again only when they or their look changed.
    void updateOverlay();
    // Onto a picture in the YUV layout, given by its planes, or onto the RGB work picture.
    void blendOverlay(uint8_t* const planes[4], const int linesize[4]) const;
    void blendOverlayRgb();
    // The font of the inlay, made on the calling thread from the description in font_.
    QFont makeFont() const;
    void prepareFont();
    void applyAutoSize();
    void takeSnapshot();
    bool stretchInto(const QImage& picture, QImage& target) const;

    const Tdv_sceneDetect* detector_;
    mutable std::mutex mutex_;  // the pictures, the painter and every setting below

    uint32_t sampleCounter_ = 0;
    TDVFrameInfo frameInfo_;  // of the last picture delivered
    bool displayOn_ = true;
    bool deinterlace_ = false;
    QRgb borderColor_ = qRgb(0, 0, 0);
    int posX_ = 900;
    int posY_ = 900;
    uint8_t alignment_ = 2;
    int borderSize_ = 0;
    bool autoSize_ = false;
    // Until the owner gives the inlay font: a bold face of a 28-pixel cell that fontconfig
    // replaces by its default sans-serif.
    TInlayFont font_{QStringLiteral("Ariale"), -21, true, false, false, false, qRgb(255, 255, 255)};
    TInlayDisplayTiming timing_;

    std::atomic<bool> yuvPictures_{false};
    std::optional<TRgbFrameLayout> layout_;
    std::optional<RawPictureLayout> yuv_;  // the input's layout when it is YUV
    int width_ = 0, height_ = 0;           // of the pictures, either kind
    QImage work_;    // the frame being drawn, top row first, blue-green-red bytes
    QImage result_;  // the deinterlaced frame and the kept picture
    std::vector<uint8_t> combMask_, cleanMask_;

    // The text picture: the placed lines, premultiplied ARGB, covering overlayRect_ of the
    // picture (even edges, so that it covers whole chroma samples), and what it shows.
    QImage overlay_;
    QRect overlayRect_;
    struct OverlayKey {
        QString line1, line2;
        QPoint at1, at2;
        int border = 0;
        QRgb borderColor = 0, color = 0;
        uint64_t font = 0;
        bool operator==(const OverlayKey&) const = default;
    };
    std::optional<OverlayKey> overlayKey_;
    uint64_t fontSerial_ = 0;  // counts the fonts prepared

    bool fontDirty_ = true;
    int fontPixelSize_ = 1;  // the em that gives the character cell asked for
    int fontHeight_ = 0;     // h of the placement: the font's height in pixels
    PreparedLine line1_, line2_;
    TInlayPlacement placement_;

    // The shared settings, copied again only when they change, and the last composed texts
    // with what they were composed from.
    TInlaySettings settings_;
    uint64_t settingsGeneration_ = 0;
    struct {
        bool valid = false;
        uint64_t generation = 0;
        bool dateValid = false;
        double recordedAt = 0;
        bool timecodeValid = false;
        TDVTimecode timecode;
        TInlayLines lines;
    } composed_;
};

}  // namespace ts
