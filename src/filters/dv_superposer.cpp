#include "filters/dv_superposer.h"

#include "base/text.h"
#include "platform/formatblocks.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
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

Tdv_Superposer::Tdv_Superposer(const Tdv_sceneDetect* detector)
    : TransformFilter(QString::fromLatin1(FilterName)), detector_(detector)
{
}

Tdv_Superposer::~Tdv_Superposer()
{
    std::lock_guard lock(mutex_);
    if (painter_.isActive())
        painter_.end();
}

// --- Owner operations -------------------------------------------------------------------------

void Tdv_Superposer::SetInlayFont(const TInlayFont& font)
{
    std::lock_guard lock(mutex_);
    font_ = font;
    autoSize_ = font.Size < 0;
    // A picture already sized gets the automatic size at once, not only at the next start
    // of streaming: the preview redraws its paused picture with the new font.
    if (autoSize_ && layout_)
        applyAutoSize();
    fontDirty_ = true;
}

void Tdv_Superposer::applyAutoSize()
{
    font_.Size = -(layout_->width * 21 / 720);
    fontDirty_ = true;
}

void Tdv_Superposer::SetAlignment(uint8_t alignment)
{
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
    return QRect(lineNumber == 1 ? placement_.Line1 : placement_.Line2, QSize(line.width, fontHeight_));
}

// --- The kept picture -------------------------------------------------------------------------

QSize Tdv_Superposer::PictureSize() const
{
    std::lock_guard lock(mutex_);
    return work_.isNull() ? QSize() : work_.size();
}

bool Tdv_Superposer::stretchInto(const QImage& picture, QImage& target) const
{
    if (picture.isNull() || target.isNull())
        return false;
    if (target.size() == picture.size() && target.format() == picture.format()) {
        const std::size_t bytes = std::size_t(picture.width()) * 3;
        for (int y = 0; y < picture.height(); ++y)
            std::memcpy(target.scanLine(y), picture.constScanLine(y), bytes);
        return true;
    }
    // Plain stretching, pixels repeated or dropped: the picture is copied, not filtered.
    QPainter painter(&target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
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
    return stretchInto(result_, target);
}

bool Tdv_Superposer::CopyDeinterlacedPicture(QImage& target)
{
    std::lock_guard lock(mutex_);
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
    Deinterlace(work, result, combMask_, cleanMask_);
}

// --- Connection -------------------------------------------------------------------------------

namespace {

bool IsRgbVideo(const MediaType& type)
{
    return type.majorType == MajorType::Video && type.subtype == Subtype::Rgb24 &&
           type.formatType == FormatType::VideoInfo;
}

}  // namespace

HResult Tdv_Superposer::CheckInputType(const MediaType& in)
{
    return IsRgbVideo(in) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HResult Tdv_Superposer::CheckTransform(const MediaType& in, const MediaType& out)
{
    return IsRgbVideo(in) && IsRgbVideo(out) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HResult Tdv_Superposer::GetMediaType(int position, MediaType* out)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    MediaType type = InputMediaType();
    type.majorType = MajorType::Video;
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
    if (!Input()->IsConnected())
        return E_UNEXPECTED;
    AllocatorProperties upstream;
    if (OutputPin* feeder = Input()->ConnectedOutput(); feeder && feeder->Allocator())
        upstream = feeder->Allocator()->GetProperties();
    const auto layout = RgbFrameLayout(InputMediaType());
    properties->buffers = std::max({1, upstream.buffers, properties->buffers});
    properties->bufferSize =
        std::max({1, upstream.bufferSize, properties->bufferSize, layout ? layout->frameBytes : 0});
    return S_OK;
}

// --- Streaming --------------------------------------------------------------------------------

HResult Tdv_Superposer::StartStreaming()
{
    const MediaType& type = InputMediaType();
    if (type.format.isEmpty())
        return S_FALSE;
    const auto layout = RgbFrameLayout(type);
    if (!layout)
        return S_FALSE;
    {
        std::lock_guard lock(mutex_);
        sampleCounter_ = 0;
        if (work_.width() != layout->width || work_.height() != layout->height) {
            if (painter_.isActive())
                painter_.end();
            work_ = QImage(layout->width, layout->height, QImage::Format_BGR888);
            result_ = QImage(layout->width, layout->height, QImage::Format_BGR888);
            if (work_.isNull() || result_.isNull()) {
                work_ = result_ = QImage();
                layout_.reset();
                return E_OUTOFMEMORY;
            }
            work_.fill(Qt::black);
            result_.fill(Qt::black);
            const std::size_t pixels = std::size_t(layout->width) * std::size_t(layout->height);
            combMask_.assign(pixels, 0);
            cleanMask_.assign(pixels, 0);
        }
        layout_ = layout;
        if (autoSize_)
            applyAutoSize();
    }
    timing_.StartStreaming(AvgTimePerFrame(type));
    return TransformFilter::StartStreaming();
}

HResult Tdv_Superposer::StopStreaming()
{
    {
        std::lock_guard lock(mutex_);
        // The painter holds the font engines of the streaming thread; let them go with it.
        if (painter_.isActive())
            painter_.end();
    }
    return TransformFilter::StopStreaming();
}

HResult Tdv_Superposer::Transform(const MediaSample& in, MediaSample& out)
{
    std::lock_guard lock(mutex_);
    frameInfo_ = frameInfoOf(in);
    const HResult hr = drawFrame(in, out);
    // Also after a failure: the preview waiting for a picture must not wait forever.
    if (!SnapshotTaken.load()) {
        // A deinterlaced frame is in the result picture already.
        if (!(Succeeded(hr) && deinterlace_))
            takeSnapshot();
        SnapshotTaken.store(true);
    }
    ++sampleCounter_;
    return hr;
}

TDVFrameInfo Tdv_Superposer::frameInfoOf(const MediaSample& in) const
{
    if (!detector_)
        return TDVFrameInfo{};
    TDVFrameInfo info;
    if (int64_t start = 0; in.GetMediaTime(&start, nullptr) == S_OK && detector_->FrameInfoAt(start, &info))
        return info;
    return detector_->Published();
}

HResult Tdv_Superposer::drawFrame(const MediaSample& in, MediaSample& out)
{
    if (int64_t start = 0, stop = 0; Failed(in.GetMediaTime(&start, &stop)))
        out.SetMediaTime(sampleCounter_, int64_t(sampleCounter_) + 1);
    if (!layout_ || in.GetActualDataLength() < layout_->frameBytes)
        return E_FAIL;

    const TRgbPicture work{work_.bits(), work_.bytesPerLine(), work_.width(), work_.height()};
    // The input is only read.
    CopyPicture(layout_->pictureIn(const_cast<uint8_t*>(in.GetPointer())), work);

    const bool dateValid = frameInfo_.DateValid, timecodeValid = frameInfo_.TimecodeValid;
    const double recordedAt = frameInfo_.RecordedAt;
    const TDVTimecode timecode = frameInfo_.Timecode;
    const bool timed = timing_.NextFrame(dateValid, recordedAt);
    if (displayOn_ && timed) {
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
        if (!drawText())
            return E_FAIL;
    } else {
        line1_.text.clear();
        line1_.runs.clear();
        line2_.text.clear();
        line2_.runs.clear();
    }

    if (out.GetSize() < layout_->frameBytes)
        return E_FAIL;
    const TRgbPicture output = layout_->pictureIn(out.GetPointer());
    if (deinterlace_) {
        const TRgbPicture result{result_.bits(), result_.bytesPerLine(), result_.width(), result_.height()};
        Deinterlace(work, result, combMask_, cleanMask_);
        CopyPicture(result, output);
    } else {
        CopyPicture(work, output);
    }
    return out.SetActualDataLength(layout_->frameBytes);
}

// --- Text -------------------------------------------------------------------------------------

void Tdv_Superposer::prepareFont()
{
    QFont font(font_.Name);
    font.setBold(font_.Bold);
    font.setItalic(font_.Italic);
    font.setUnderline(font_.Underline);
    font.setStrikeOut(font_.StrikeOut);
    fontHeight_ = InlayFontPixelHeight(font_);
    int pixelSize = fontHeight_;
    if (font_.Size < 0) {
        // The height asked for is the character cell (ascent plus descent): find the em
        // that gives it in this face.
        QFont probe = font;
        probe.setPixelSize(1000);
        const QFontMetricsF metrics(probe);
        const double cell = metrics.ascent() + metrics.descent();
        if (cell > 0)
            pixelSize = int(Round(fontHeight_ * 1000.0 / cell));
    }
    font.setPixelSize(std::max(1, pixelSize));
    qfont_ = font;
    fontDirty_ = false;
}

void Tdv_Superposer::prepareLine(PreparedLine& line, const QString& text)
{
    line.text = text;
    line.runs.clear();
    line.width = 0;
    if (text.isEmpty())
        return;
    QTextLayout layout(text, qfont_);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    if (textLine.isValid()) {
        textLine.setLineWidth(1e6);
        // Top of the character cell at 0: the baseline lies one ascent below.
        textLine.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
    if (!textLine.isValid())
        return;
    line.width = int(Round(textLine.naturalTextWidth()));
    line.runs = layout.glyphRuns();
}

bool Tdv_Superposer::drawText()
{
    const TInlayLines& lines = composed_.lines;
    if (lines.Line1.isEmpty() && lines.Line2.isEmpty()) {
        // Nothing to draw (no date, say): no font needed either.
        line1_.text.clear();
        line1_.runs.clear();
        line2_.text.clear();
        line2_.runs.clear();
        return true;
    }
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const bool relayout = fontDirty_;
    if (fontDirty_)
        prepareFont();
    if (relayout || line1_.text != lines.Line1)
        prepareLine(line1_, lines.Line1);
    if (relayout || line2_.text != lines.Line2)
        prepareLine(line2_, lines.Line2);

    placement_ = InlayPlacement(layout_->width, layout_->height, posX_, posY_, alignment_, fontHeight_,
                                line1_.width, line2_.width);
    if (!painter_.isActive() && !painter_.begin(&work_))
        return false;
    drawOutlinedText(line1_, placement_.Line1);
    drawOutlinedText(line2_, placement_.Line2);
    return true;
}

void Tdv_Superposer::drawOutlinedText(const PreparedLine& line, QPoint at)
{
    if (line.runs.isEmpty())
        return;
    // The outline: the text in the border colour at every offset up to the border size,
    // then the text itself on top. Only the glyphs touch the picture.
    const int b = borderSize_;
    if (b > 0) {
        painter_.setPen(QColor(borderColor_));
        for (int dy = -b; dy <= b; ++dy)
            for (int dx = -b; dx <= b; ++dx)
                for (const QGlyphRun& run : line.runs)
                    painter_.drawGlyphRun(QPointF(at.x() + dx, at.y() + dy), run);
    }
    painter_.setPen(QColor(font_.Color));
    for (const QGlyphRun& run : line.runs)
        painter_.drawGlyphRun(QPointF(at), run);
}

}  // namespace ts
