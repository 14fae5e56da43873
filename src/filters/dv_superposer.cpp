/*
 * Draws the detector's two display lines onto passing video: RGB24 frames through a kept work
 * picture, or YUV pictures (planar 4:2:0, packed 4:2:2) blended in the sample. For each sample,
 * Transform fetches the detector's record for the sample's media start, falling back to its
 * published record. composeFrameText decides through the display timing and settings whether lines
 * show, layoutText measures and places them with InlayPlacement, and updateOverlay renders them
 * with their border into a premultiplied ARGB picture. blendOverlayRgb or blendOverlay then mixes
 * that picture into the frame. Owner setters and getters share state with the streaming thread
 * under mutex_; timing_ and yuvPictures_ are set without it.
 */
#include "filters/dv_superposer.h"

#include "base/text.h"
#include "platform/formatblocks.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cstring>

namespace ts {

TInlayPlacement InlayPlacement(int width, int height, int posX, int posY, uint8_t alignment, int h, int w1,
                               int w2)
{
    // Integer divisions that round toward zero, as C++ does.
    const int64_t x = int64_t(width) * posX / 1000;
    const int64_t y = int64_t(height) * posY / 1000;
    int64_t x1 = 0, x2 = 0;
    switch (alignment) {
    case 0:  // aligned at left, line 2 centred on the position
        x1 = x - w2 / 2;
        x2 = x - w2 / 2;
        break;
    case 1:  // both centred on the position
        x1 = x - w1 / 2;
        x2 = x - w2 / 2;
        break;
    case 3:  // both centred in the picture, as a subtitle
        // The horizontal position is ignored here; only y is used.
        x1 = (width - w1) / 2;
        x2 = (width - w2) / 2;
        break;
    default:  // 2: aligned at right, line 2 centred on the position
        x1 = x + w2 / 2 - w1;
        x2 = x - w2 / 2;
        break;
    }
    // The position marks the bottom of line 2.
    return {QPoint(int(x1), int(y - 2 * int64_t(h))), QPoint(int(x2), int(y - h))};
}

// detector_ may be null; frameInfoOf then gives an empty record, so no date or timecode is drawn.
Tdv_Superposer::Tdv_Superposer(const Tdv_sceneDetect* detector)
    : TransformFilter(QString::fromLatin1(FilterName)), detector_(detector)
{
}

Tdv_Superposer::~Tdv_Superposer() = default;

// --- Owner operations -------------------------------------------------------------------------

void Tdv_Superposer::SetInlayFont(const TInlayFont& font)
{
    std::lock_guard lock(mutex_);
    font_ = font;
    // A negative size asks for the automatic size.
    autoSize_ = font.Size < 0;
    // A picture already sized gets the automatic size at once, not only at the next start
    // of streaming: the preview redraws its paused picture with the new font.
    if (autoSize_ && width_ > 0)
        applyAutoSize();
    // Set even without automatic sizing, so the next layoutText prepares the new font.
    fontDirty_ = true;
}

void Tdv_Superposer::applyAutoSize()
{
    // Caller holds mutex_. Example: 720 wide gives -21; 1920 gives -56. The negative sign keeps it
    // automatic for prepareFont.
    font_.Size = -(width_ * 21 / 720);
    fontDirty_ = true;
}

void Tdv_Superposer::SetAlignment(uint8_t alignment)
{
    // Values above 3 are ignored without any effect.
    if (alignment > 3)
        return;
    std::lock_guard lock(mutex_);
    alignment_ = alignment;
}

void Tdv_Superposer::SetDisplaySeconds(int seconds)
{
    timing_.SetDisplaySeconds(seconds);
}

void Tdv_Superposer::SetDisplayMode(uint8_t mode)
{
    timing_.SetDisplayMode(mode);
}

void Tdv_Superposer::SetVerticalPosition(int y)
{
    std::lock_guard lock(mutex_);
    // The position is in thousandths of the picture, clamped to 0–1000.
    posY_ = std::clamp(y, 0, 1000);
}

void Tdv_Superposer::SetHorizontalPosition(int x)
{
    std::lock_guard lock(mutex_);
    posX_ = std::clamp(x, 0, 1000);
    // A chosen horizontal position ends the subtitle-like centring.
    if (alignment_ == 3)
        alignment_ = 1;
}

void Tdv_Superposer::SetDisplayOn(bool on)
{
    std::lock_guard lock(mutex_);
    displayOn_ = on;
}

void Tdv_Superposer::SetBorderSize(int pixels)
{
    // Sizes outside 0–5 are ignored.
    if (pixels < 0 || pixels > 5)
        return;
    std::lock_guard lock(mutex_);
    borderSize_ = pixels;
}

void Tdv_Superposer::SetBorderColor(QRgb color)
{
    std::lock_guard lock(mutex_);
    borderColor_ = color;
}

void Tdv_Superposer::SetDeinterlace(bool on)
{
    std::lock_guard lock(mutex_);
    deinterlace_ = on;
}

void Tdv_Superposer::SetYuvPictures(bool on)
{
    // Not under mutex_; the type checks read it, so it applies to connections made after the call.
    yuvPictures_ = on;
    // YUV pictures are drawn on where they lie when their sample can be changed.
    SetPassesSamplesOn(on);
}

TInlayFont Tdv_Superposer::InlayFont() const
{
    std::lock_guard lock(mutex_);
    return font_;
}

bool Tdv_Superposer::AutoSize() const
{
    std::lock_guard lock(mutex_);
    return autoSize_;
}

uint8_t Tdv_Superposer::Alignment() const
{
    std::lock_guard lock(mutex_);
    return alignment_;
}

int Tdv_Superposer::HorizontalPosition() const
{
    std::lock_guard lock(mutex_);
    return posX_;
}

int Tdv_Superposer::VerticalPosition() const
{
    std::lock_guard lock(mutex_);
    return posY_;
}

bool Tdv_Superposer::DisplayOn() const
{
    std::lock_guard lock(mutex_);
    return displayOn_;
}

int Tdv_Superposer::BorderSize() const
{
    std::lock_guard lock(mutex_);
    return borderSize_;
}

QRgb Tdv_Superposer::BorderColor() const
{
    std::lock_guard lock(mutex_);
    return borderColor_;
}

bool Tdv_Superposer::Deinterlacing() const
{
    std::lock_guard lock(mutex_);
    return deinterlace_;
}

QString Tdv_Superposer::Line1() const
{
    std::lock_guard lock(mutex_);
    return line1_.text;
}

QString Tdv_Superposer::Line2() const
{
    std::lock_guard lock(mutex_);
    return line2_.text;
}

QRect Tdv_Superposer::LastLineBox(int lineNumber) const
{
    std::lock_guard lock(mutex_);
    const PreparedLine& line = lineNumber == 1 ? line1_ : line2_;
    if (line.text.isEmpty())
        return QRect();
    // The box is the last placement and measured width, with the font height; empty when the line
    // is blank.
    return QRect(lineNumber == 1 ? placement_.Line1 : placement_.Line2, QSize(line.width, fontHeight_));
}

// --- The kept picture -------------------------------------------------------------------------

QSize Tdv_Superposer::PictureSize() const
{
    std::lock_guard lock(mutex_);
    // Empty until StartStreaming has sized a picture.
    return width_ > 0 ? QSize(width_, height_) : QSize();
}

bool Tdv_Superposer::stretchInto(const QImage& picture, QImage& target) const
{
    if (picture.isNull() || target.isNull())
        return false;
    if (target.size() == picture.size() && target.format() == picture.format()) {
        // Callers pass result_, a BGR888 picture, so a row is width × 3 bytes; rows are copied one
        // at a time because bytesPerLine may include padding.
        const std::size_t bytes = std::size_t(picture.width()) * 3;
        for (int y = 0; y < picture.height(); ++y)
            std::memcpy(target.scanLine(y), picture.constScanLine(y), bytes);
        return true;
    }
    // Plain stretching, pixels repeated or dropped: the picture is copied, not filtered.
    QPainter painter(&target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // A target of another size or format is filled by the painter, which converts and scales.
    painter.drawImage(QRect(QPoint(0, 0), target.size()), picture);
    return true;
}

TDVFrameInfo Tdv_Superposer::SnapshotFrameInfo() const
{
    std::lock_guard lock(mutex_);
    return frameInfo_;
}

bool Tdv_Superposer::CopySnapshot(QImage& target) const
{
    std::lock_guard lock(mutex_);
    // result_ holds whatever the last snapshot or deinterlaced frame left in it.
    return stretchInto(result_, target);
}

bool Tdv_Superposer::CopyDeinterlacedPicture(QImage& target)
{
    std::lock_guard lock(mutex_);
    // work_ is null before RGB streaming and during YUV runs, which drop it.
    if (work_.isNull())
        return false;
    takeSnapshot();
    return stretchInto(result_, target);
}

void Tdv_Superposer::takeSnapshot()
{
    if (work_.isNull())
        return;
    const TRgbPicture work{work_.bits(), work_.bytesPerLine(), work_.width(), work_.height()};
    const TRgbPicture result{result_.bits(), result_.bytesPerLine(), result_.width(), result_.height()};
    // The snapshot is always deinterlaced, whatever the deinterlace setting; the caller holds
    // mutex_.
    Deinterlace(work, result, combMask_, cleanMask_);
}

// --- Connection -------------------------------------------------------------------------------

namespace {

bool IsRgbVideo(const MediaType& type)
{
    return type.majorType == MajorType::Video && type.subtype == Subtype::Rgb24 &&
           type.formatType == FormatType::VideoInfo;
}

// The YUV layouts the text can be blended into: planar 4:2:0 and packed 4:2:2.
bool IsBlendableYuv(AVPixelFormat format)
{
    return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUYV422 || format == AV_PIX_FMT_UYVY422;
}

bool IsYuvVideo(const MediaType& type)
{
    if (type.majorType != MajorType::Video || type.formatType != FormatType::VideoInfo)
        return false;
    const RawVideoFormat* format = FindRawVideoFormat(type.subtype);
    return format && IsBlendableYuv(format->pixelFormat);
}

}  // namespace

HResult Tdv_Superposer::CheckInputType(const MediaType& in)
{
    // YUV is accepted only while yuvPictures_ is on.
    return IsRgbVideo(in) || (yuvPictures_ && IsYuvVideo(in)) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HResult Tdv_Superposer::CheckTransform(const MediaType& in, const MediaType& out)
{
    // RGB input needs RGB output; YUV output must repeat the input's major type, subtype and
    // format type.
    if (IsRgbVideo(in))
        return IsRgbVideo(out) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    return yuvPictures_ && IsYuvVideo(in) && out.subtype == in.subtype && out.majorType == in.majorType &&
                   out.formatType == in.formatType
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HResult Tdv_Superposer::GetMediaType(int position, MediaType* out)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    // Only position 0 exists: the input's type, with YUV kept as it is and anything else turned
    // into RGB24.
    MediaType type = InputMediaType();
    type.majorType = MajorType::Video;
    if (IsYuvVideo(type)) {
        if (const auto layout = RawLayout(type)) {
            // The sample size is fixed only when the layout is known; otherwise the input's values
            // stay.
            type.sampleSize = uint32_t(layout->imageSize);
            type.fixedSizeSamples = true;
        }
        *out = type;
        return S_OK;
    }
    type.subtype = Subtype::Rgb24;
    // One frame per sample; rows are padded to 4 bytes (720 x 576 x 3 for PAL).
    if (const auto layout = RgbFrameLayout(type)) {
        type.sampleSize = uint32_t(layout->frameBytes);
        type.fixedSizeSamples = true;
    }
    *out = type;
    return S_OK;
}

HResult Tdv_Superposer::DecideBufferSize(AllocatorProperties* properties)
{
    // Buffer sizes come from the input type, so there is nothing to decide before it connects.
    if (!Input()->IsConnected())
        return E_UNEXPECTED;
    AllocatorProperties upstream;
    if (OutputPin* feeder = Input()->ConnectedOutput(); feeder && feeder->Allocator())
        upstream = feeder->Allocator()->GetProperties();
    int32_t frameBytes = 0;
    if (IsYuvVideo(InputMediaType())) {
        // With the room a converter downstream needs to read the picture in place.
        if (const auto layout = RawLayout(InputMediaType()))
            frameBytes = layout->imageSize + PictureSlack;
    } else if (const auto layout = RgbFrameLayout(InputMediaType())) {
        frameBytes = layout->frameBytes;
    }
    properties->buffers = std::max({1, upstream.buffers, properties->buffers});
    // Each value takes the largest of 1, upstream, the request and one frame.
    properties->bufferSize = std::max({1, upstream.bufferSize, properties->bufferSize, frameBytes});
    return S_OK;
}

// --- Streaming --------------------------------------------------------------------------------

HResult Tdv_Superposer::StartStreaming()
{
    const MediaType& type = InputMediaType();
    // Without a format block there is no picture size, so the base class is not started.
    if (type.format.isEmpty())
        return S_FALSE;
    if (IsYuvVideo(type)) {
        const auto yuv = RawLayout(type);
        if (!yuv)
            return S_FALSE;
        {
            std::lock_guard lock(mutex_);
            sampleCounter_ = 0;
            // YUV runs draw into the samples, so the RGB pictures are dropped and CopySnapshot
            // returns false.
            work_ = result_ = QImage();
            layout_.reset();
            yuv_ = yuv;
            width_ = yuv->width;
            height_ = yuv->height;
            // Dropping the key forces the overlay to be drawn again for the new picture size.
            overlayKey_.reset();
            if (autoSize_)
                applyAutoSize();
        }
        timing_.StartStreaming(AvgTimePerFrame(type));
        return TransformFilter::StartStreaming();
    }
    const auto layout = RgbFrameLayout(type);
    if (!layout)
        return S_FALSE;
    {
        std::lock_guard lock(mutex_);
        sampleCounter_ = 0;
        // The RGB pictures and deinterlace masks are kept across runs of the same size and rebuilt
        // only when it changes.
        if (work_.width() != layout->width || work_.height() != layout->height) {
            work_ = QImage(layout->width, layout->height, QImage::Format_BGR888);
            result_ = QImage(layout->width, layout->height, QImage::Format_BGR888);
            if (work_.isNull() || result_.isNull()) {
                // On allocation failure everything is released, so no half-sized state remains.
                work_ = result_ = QImage();
                layout_.reset();
                return E_OUTOFMEMORY;
            }
            work_.fill(Qt::black);
            result_.fill(Qt::black);
            const std::size_t pixels = std::size_t(layout->width) * std::size_t(layout->height);
            // One mask byte per pixel, zeroed for the new size.
            combMask_.assign(pixels, 0);
            cleanMask_.assign(pixels, 0);
        }
        layout_ = layout;
        // With yuv_ empty, drawFrame takes the RGB path.
        yuv_.reset();
        width_ = layout->width;
        height_ = layout->height;
        overlayKey_.reset();
        if (autoSize_)
            applyAutoSize();
    }
    timing_.StartStreaming(AvgTimePerFrame(type));
    return TransformFilter::StartStreaming();
}

HResult Tdv_Superposer::StopStreaming()
{
    return TransformFilter::StopStreaming();
}

HResult Tdv_Superposer::Process(const MediaSample& in)
{
    // A YUV picture that nobody else holds gets its text where it lies and goes on in its
    // own sample: only the text's rectangle is written, nothing is copied.
    MediaSample* same = yuv_ ? Writable(in) : nullptr;
    if (!same)
        return TransformFilter::Process(in);
    const HResult hr = Transform(in, *same);
    if (hr != S_OK)
        return Failed(hr) ? hr : S_OK;
    return SendOutput(*same);
}

HResult Tdv_Superposer::Transform(const MediaSample& in, MediaSample& out)
{
    std::lock_guard lock(mutex_);
    // Set before drawing, because composeFrameText reads the date and timecode from frameInfo_.
    frameInfo_ = frameInfoOf(in);
    const HResult hr = drawFrame(in, out);
    // Also after a failure: the preview waiting for a picture must not wait forever.
    if (!SnapshotTaken.load()) {
        // A deinterlaced frame is in the result picture already.
        if (!(Succeeded(hr) && deinterlace_))
            takeSnapshot();
        SnapshotTaken.store(true);
    }
    // Counts every sample, so drawFrame can use it as a media time when a sample has none.
    ++sampleCounter_;
    return hr;
}

TDVFrameInfo Tdv_Superposer::frameInfoOf(const MediaSample& in) const
{
    if (!detector_)
        return TDVFrameInfo{};
    TDVFrameInfo info;
    // A sample whose media start is no longer among the detector's kept records, or that has none,
    // gets the published record instead, which may belong to a later frame.
    if (int64_t start = 0; in.GetMediaTime(&start, nullptr) == S_OK && detector_->FrameInfoAt(start, &info))
        return info;
    return detector_->Published();
}

bool Tdv_Superposer::composeFrameText()
{
    const bool dateValid = frameInfo_.DateValid, timecodeValid = frameInfo_.TimecodeValid;
    const double recordedAt = frameInfo_.RecordedAt;
    const TDVTimecode timecode = frameInfo_.Timecode;
    // The timing advances before displayOn_ is checked, so its countdown keeps time while the
    // display is off.
    const bool timed = timing_.NextFrame(dateValid, recordedAt);
    if (!displayOn_ || !timed) {
        // With the lines cleared nothing is blended, since the caller skips layout and blending.
        clearLines();
        return false;
    }
    const uint64_t generation = InlaySettingsGeneration();
    if (generation != settingsGeneration_) {
        settings_ = CurrentInlaySettings();
        settingsGeneration_ = generation;
    }
    // The texts change once a second or once a frame at most: compose them only then.
    if (!composed_.valid || composed_.generation != generation || composed_.dateValid != dateValid ||
        composed_.recordedAt != recordedAt || composed_.timecodeValid != timecodeValid ||
        !(composed_.timecode == timecode)) {
        composed_.lines = ComposeInlayLines(settings_, dateValid, recordedAt, timecodeValid, timecode);
        composed_.valid = true;
        composed_.generation = generation;
        composed_.dateValid = dateValid;
        composed_.recordedAt = recordedAt;
        composed_.timecodeValid = timecodeValid;
        composed_.timecode = timecode;
    }
    return true;
}

void Tdv_Superposer::clearLines()
{
    line1_ = PreparedLine{};
    line2_ = PreparedLine{};
}

HResult Tdv_Superposer::drawFrame(const MediaSample& in, MediaSample& out)
{
    if (int64_t start = 0, stop = 0; Failed(in.GetMediaTime(&start, &stop)))
        out.SetMediaTime(sampleCounter_, int64_t(sampleCounter_) + 1);
    if (yuv_)
        return drawYuvFrame(in, out);
    if (!layout_ || in.GetActualDataLength() < layout_->frameBytes)
        return E_FAIL;

    const TRgbPicture work{work_.bits(), work_.bytesPerLine(), work_.width(), work_.height()};
    // The input is only read.
    CopyPicture(layout_->pictureIn(const_cast<uint8_t*>(in.GetPointer())), work);

    if (composeFrameText()) {
        // layoutText fails only without a GUI application; the frame then fails.
        if (!layoutText())
            return E_FAIL;
        // The text goes into work_ before deinterlacing, so it is deinterlaced with the picture.
        blendOverlayRgb();
    }

    if (out.GetSize() < layout_->frameBytes)
        return E_FAIL;
    const TRgbPicture output = layout_->pictureIn(out.GetPointer());
    // Deinterlacing also leaves the frame in result_, which is why Transform then skips its own
    // snapshot.
    if (deinterlace_) {
        const TRgbPicture result{result_.bits(), result_.bytesPerLine(), result_.width(), result_.height()};
        Deinterlace(work, result, combMask_, cleanMask_);
        CopyPicture(result, output);
    } else {
        CopyPicture(work, output);
    }
    return out.SetActualDataLength(layout_->frameBytes);
}

HResult Tdv_Superposer::drawYuvFrame(const MediaSample& in, MediaSample& out)
{
    const int32_t size = yuv_->imageSize;
    if (in.GetActualDataLength() < size || out.GetSize() < size)
        return E_FAIL;
    if (&out != &in)
        std::memcpy(out.GetPointer(), in.GetPointer(), std::size_t(size));
    if (composeFrameText()) {
        if (!layoutText())
            return E_FAIL;
        // A decoder's picture not yet written into the sample is drawn on where the decoder
        // left it, and goes on unwritten to the encoder.
        auto* decoded = &out == &in ? dynamic_cast<DeferredPicture*>(out.DeferredToChange()) : nullptr;
        const QRect& r = overlayRect_;
        // Without a drawable picture for the overlay's rectangle, the text is blended into the
        // sample's own planes.
        if (AVFrame* picture = decoded ? decoded->Picture().DrawableWithin(r.x(), r.y(), r.width(), r.height()) : nullptr) {
            blendOverlay(picture->data, picture->linesize);
        } else {
            uint8_t* planes[4];
            int linesize[4];
            yuv_->Planes(out.GetPointer(), planes, linesize);
            blendOverlay(planes, linesize);
        }
    }
    return out.SetActualDataLength(size);
}

// --- Text -------------------------------------------------------------------------------------

namespace {

// `text` laid out on one line in `font`, its top at 0. The runs hold font engines of the
// calling thread: they are used and dropped before the caller returns.
QList<QGlyphRun> GlyphRuns(const QString& text, const QFont& font, int* width)
{
    *width = 0;
    // An empty text has width 0 and no runs.
    if (text.isEmpty())
        return {};
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    if (textLine.isValid()) {
        // A very wide line keeps the text on one line, neither wrapped nor cut.
        textLine.setLineWidth(1e6);
        // Top of the character cell at 0: the baseline lies one ascent below.
        textLine.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
    if (!textLine.isValid())
        return {};
    *width = int(Round(textLine.naturalTextWidth()));
    return layout.glyphRuns();
}

}  // namespace

QFont Tdv_Superposer::makeFont() const
{
    QFont font(font_.Name);
    font.setBold(font_.Bold);
    font.setItalic(font_.Italic);
    font.setUnderline(font_.Underline);
    font.setStrikeOut(font_.StrikeOut);
    // The pixel size comes from prepareFont, which must have run first.
    font.setPixelSize(fontPixelSize_);
    return font;
}

void Tdv_Superposer::prepareFont()
{
    fontHeight_ = InlayFontPixelHeight(font_);
    // Pixel size at least 1, even for a zero height.
    fontPixelSize_ = std::max(1, fontHeight_);
    if (font_.Size < 0) {
        // The height asked for is the character cell (ascent plus descent): find the em
        // that gives it in this face.
        fontPixelSize_ = 1000;
        const QFontMetricsF metrics(makeFont());
        const double cell = metrics.ascent() + metrics.descent();
        fontPixelSize_ = std::max(1, cell > 0 ? int(Round(fontHeight_ * 1000.0 / cell)) : fontHeight_);
    }
    fontDirty_ = false;
    // The serial is part of the overlay key, so a new font redraws the overlay.
    ++fontSerial_;
}

bool Tdv_Superposer::layoutText()
{
    const TInlayLines& lines = composed_.lines;
    if (lines.Line1.isEmpty() && lines.Line2.isEmpty()) {
        // Nothing to draw (no date, say): no font needed either.
        clearLines();
        overlayKey_.reset();
        overlayRect_ = QRect();
        return true;
    }
    // Fonts need a GUI application; without one the frame fails.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    // Decided before prepareFont clears fontDirty_, so a font change also remeasures the lines.
    const bool remeasure = fontDirty_ || line1_.text != lines.Line1 || line2_.text != lines.Line2;
    if (fontDirty_)
        prepareFont();
    if (remeasure) {
        const QFont font = makeFont();
        line1_.text = lines.Line1;
        line2_.text = lines.Line2;
        GlyphRuns(line1_.text, font, &line1_.width);
        GlyphRuns(line2_.text, font, &line2_.width);
    }
    // Placed on every frame, since position and alignment can change between frames.
    placement_ = InlayPlacement(width_, height_, posX_, posY_, alignment_, fontHeight_, line1_.width, line2_.width);
    // updateOverlay redraws only when something in its key changed.
    updateOverlay();
    return true;
}

void Tdv_Superposer::blendOverlayRgb()
{
    // Nothing is blended when the text covers no pixel or no work picture exists.
    if (overlayRect_.isEmpty() || work_.isNull())
        return;
    // The text picture is premultiplied: each byte := text + byte × (255 − alpha) / 255.
    const int x0 = overlayRect_.left(), y0 = overlayRect_.top();
    for (int y = 0; y < overlayRect_.height(); ++y) {
        const auto* text = reinterpret_cast<const QRgb*>(overlay_.constScanLine(y));
        // Rows of work_ are BGR888, three bytes per pixel.
        uint8_t* row = work_.scanLine(y0 + y) + std::size_t(x0) * 3;  // blue, green, red
        for (int x = 0; x < overlayRect_.width(); ++x, row += 3) {
            const QRgb t = text[x];
            const int a = qAlpha(t);
            if (a == 0)
                continue;
            const int keep = 255 - a;
            row[0] = uint8_t(std::min(255, qBlue(t) + (row[0] * keep + 127) / 255));
            row[1] = uint8_t(std::min(255, qGreen(t) + (row[1] * keep + 127) / 255));
            row[2] = uint8_t(std::min(255, qRed(t) + (row[2] * keep + 127) / 255));
        }
    }
}

// --- Text on YUV pictures ---------------------------------------------------------------------

void Tdv_Superposer::updateOverlay()
{
    const OverlayKey key{line1_.text, line2_.text, placement_.Line1, placement_.Line2, borderSize_,
                         borderColor_,   font_.Color, fontSerial_};
    // Any change in text, position, border, colour or font serial redraws the overlay.
    if (overlayKey_ && *overlayKey_ == key)
        return;
    overlayKey_ = key;
    // Laid out again here, on this thread, and drawn before the runs go.
    const QFont font = makeFont();
    int width = 0;
    const QList<QGlyphRun> runs1 = GlyphRuns(line1_.text, font, &width);
    // The widths are already known from layoutText; only the runs are used here.
    const QList<QGlyphRun> runs2 = GlyphRuns(line2_.text, font, &width);
    // Everything the glyphs may touch: their outlines, the runs' own boxes, the border and a
    // pixel of antialiasing around.
    QRectF bounds;
    const auto cover = [&](const QList<QGlyphRun>& line, QPoint at) {
        for (const QGlyphRun& run : line) {
            bounds |= run.boundingRect().translated(at);
            const QRawFont raw = run.rawFont();
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i)
                bounds |= raw.boundingRect(glyphs[i]).translated(positions[i] + QPointF(at));
        }
    };
    cover(runs1, placement_.Line1);
    cover(runs2, placement_.Line2);
    // Two extra pixels past the border leave room for antialiasing.
    const int margin = borderSize_ + 2;
    // Clipped to the picture, so blending never writes outside it.
    QRect rect = bounds.toAlignedRect().adjusted(-margin, -margin, margin, margin) & QRect(0, 0, width_, height_);
    // Whole chroma samples: even left and top, even width and height (the pictures' sizes
    // are even).
    if (!rect.isEmpty()) {
        // Example: left 13, top 7, right 100 and bottom 50 become QRect(12, 6, 90, 46) when the
        // picture is larger.
        const int left = rect.left() & ~1, top = rect.top() & ~1;
        const int right = std::min(width_, (rect.right() + 2) & ~1), bottom = std::min(height_, (rect.bottom() + 2) & ~1);
        rect = QRect(left, top, right - left, bottom - top);
    }
    overlayRect_ = rect;
    if (rect.isEmpty())
        return;
    // overlay_ only grows; parts beyond the rectangle are left unused.
    if (overlay_.width() < rect.width() || overlay_.height() < rect.height())
        overlay_ = QImage(std::max(rect.width(), overlay_.width()), std::max(rect.height(), overlay_.height()),
                          QImage::Format_ARGB32_Premultiplied);
    // Cleared to transparent, so pixels without text have alpha 0 and are skipped when blending.
    overlay_.fill(Qt::transparent);
    QPainter painter(&overlay_);
    // Glyphs are placed in picture coordinates, so the painter is shifted to the overlay's origin.
    painter.translate(-rect.topLeft());
    // The outline: the text in the border colour at every offset up to the border size,
    // then the text itself on top.
    const auto draw = [&](const QList<QGlyphRun>& line, QPoint at) {
        if (line.isEmpty())
            return;
        const int b = borderSize_;
        if (b > 0) {
            painter.setPen(QColor(borderColor_));
            // Example: border 2 draws each run at 25 offsets before the text itself.
            for (int dy = -b; dy <= b; ++dy)
                for (int dx = -b; dx <= b; ++dx)
                    for (const QGlyphRun& run : line)
                        painter.drawGlyphRun(QPointF(at.x() + dx, at.y() + dy), run);
        }
        painter.setPen(QColor(font_.Color));
        for (const QGlyphRun& run : line)
            painter.drawGlyphRun(QPointF(at), run);
    };
    draw(runs1, placement_.Line1);
    draw(runs2, placement_.Line2);
}

namespace {

// BT.601 limited range: Y, U and V of an RGB colour without their offsets.
struct YuvWeights {
    double r, g, b;
};
constexpr YuvWeights WeightsY{0.256788, 0.504129, 0.097906};
constexpr YuvWeights WeightsU{-0.148223, -0.290993, 0.439216};
constexpr YuvWeights WeightsV{0.439216, -0.367788, -0.071427};

// `value` covered by a premultiplied colour of the sums r, g, b, a over `n` pixels.
inline uint8_t Blend(uint8_t value, const YuvWeights& w, double offset, int r, int g, int b, int a, int n)
{
    // Alpha and colour are averaged over n pixels; the offset enters in proportion to coverage.
    // Example: opaque white at n = 1 gives Y = 16 + 0.858823 × 255 = 235.
    const double alpha = double(a) / (255.0 * n);
    const double v = value * (1.0 - alpha) + offset * alpha + (w.r * r + w.g * g + w.b * b) / n;
    // Rounded to the nearest integer and clamped to a byte.
    return uint8_t(std::clamp(int(v + 0.5), 0, 255));
}

}  // namespace

void Tdv_Superposer::blendOverlay(uint8_t* const planes[4], const int linesize[4]) const
{
    if (overlayRect_.isEmpty() || !yuv_)
        return;
    const int x0 = overlayRect_.left(), y0 = overlayRect_.top();
    const int w = overlayRect_.width(), h = overlayRect_.height();
    const auto pixel = [&](int x, int y) { return reinterpret_cast<const QRgb*>(overlay_.constScanLine(y))[x]; };
    const AVPixelFormat format = yuv_->format->pixelFormat;
    // Each 2 × 2 block blends its four lumas from their own pixels and one U and V from the
    // block's sums. The overlay rectangle's even origin and size keep the blocks on chroma
    // samples.
    if (format == AV_PIX_FMT_YUV420P) {
        for (int y = 0; y < h; y += 2) {
            uint8_t* luma0 = planes[0] + int64_t(y0 + y) * linesize[0] + x0;
            uint8_t* luma1 = luma0 + linesize[0];
            uint8_t* u = planes[1] + int64_t((y0 + y) / 2) * linesize[1] + x0 / 2;
            uint8_t* v = planes[2] + int64_t((y0 + y) / 2) * linesize[2] + x0 / 2;
            for (int x = 0; x < w; x += 2) {
                const QRgb p[4] = {pixel(x, y), pixel(x + 1, y), pixel(x, y + 1), pixel(x + 1, y + 1)};
                int r = 0, g = 0, b = 0, a = 0;
                for (int i = 0; i < 4; ++i) {
                    r += qRed(p[i]);
                    g += qGreen(p[i]);
                    b += qBlue(p[i]);
                    a += qAlpha(p[i]);
                }
                // A fully transparent block leaves luma and chroma untouched.
                if (a == 0)
                    continue;
                uint8_t* lumas[4] = {luma0 + x, luma0 + x + 1, luma1 + x, luma1 + x + 1};
                for (int i = 0; i < 4; ++i)
                    if (qAlpha(p[i]))
                        *lumas[i] = Blend(*lumas[i], WeightsY, 16, qRed(p[i]), qGreen(p[i]), qBlue(p[i]), qAlpha(p[i]), 1);
                u[x / 2] = Blend(u[x / 2], WeightsU, 128, r, g, b, a, 4);
                v[x / 2] = Blend(v[x / 2], WeightsV, 128, r, g, b, a, 4);
            }
        }
        return;
    }
    // Packed 4:2:2: Y0 U Y1 V (YUY2) or U Y0 V Y1 (UYVY).
    const bool yFirst = format == AV_PIX_FMT_YUYV422;
    // YUYV has Y at bytes 0 and 2, U at 1 and V at 3; UYVY has U at 0, Y at 1 and 3, V at 2.
    const int ly = yFirst ? 0 : 1, lu = yFirst ? 1 : 0;
    for (int y = 0; y < h; ++y) {
        // Two bytes per pixel; x0 is even, so each row starts on a pair boundary.
        uint8_t* row = planes[0] + int64_t(y0 + y) * linesize[0] + int64_t(x0) * 2;
        for (int x = 0; x < w; x += 2) {
            const QRgb p[2] = {pixel(x, y), pixel(x + 1, y)};
            const int a = qAlpha(p[0]) + qAlpha(p[1]);
            if (a == 0)
                continue;
            uint8_t* pair = row + x * 2;
            for (int i = 0; i < 2; ++i)
                if (qAlpha(p[i]))
                    pair[ly + 2 * i] = Blend(pair[ly + 2 * i], WeightsY, 16, qRed(p[i]), qGreen(p[i]), qBlue(p[i]),
                                             qAlpha(p[i]), 1);
            // Each pair of pixels shares one U and one V, blended from the pair's sums with n = 2.
            const int r = qRed(p[0]) + qRed(p[1]), g = qGreen(p[0]) + qGreen(p[1]), b = qBlue(p[0]) + qBlue(p[1]);
            pair[lu] = Blend(pair[lu], WeightsU, 128, r, g, b, a, 2);
            pair[lu + 2] = Blend(pair[lu + 2], WeightsV, 128, r, g, b, a, 2);
        }
    }
}

}  // namespace ts
