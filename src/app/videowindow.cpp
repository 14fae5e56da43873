#include "app/videowindow.h"

#include "platform/videorenderer.h"

#include <QMouseEvent>
#include <QPainter>

#include <cstring>
#include <mutex>

namespace ts {

// Copies every frame and hands the newest to the source on the main thread.
class TFrameSink : public VideoRenderer {
public:
    explicit TFrameSink(TVideoSource* target) : VideoRenderer(QStringLiteral("Video Window")), target_(target) {}

    void Detach()
    {
        std::lock_guard lock(mutex_);
        target_ = nullptr;
    }

    // Main thread: the picture waiting, if any.
    QImage TakePending()
    {
        std::lock_guard lock(mutex_);
        posted_ = false;
        return std::move(pending_);
    }

protected:
    void PresentFrame(const VideoFrame& frame) override
    {
        const VideoFrameFormat& f = frame.format;
        if (f.width <= 0 || f.height <= 0 || (f.bitsPerPixel != 24 && f.bitsPerPixel != 32))
            return;
        // 24 bits are B, G, R in memory; 32 bits B, G, R, X, which is RGB32 on this platform.
        // The picture is handed over as RGB32, the format the window paints fastest: the
        // conversion is done here, on the streaming thread, not in the window's paint.
        QImage image(f.width, f.height, QImage::Format_RGB32);
        if (image.isNull())
            return;
        for (int y = 0; y < f.height; ++y) {
            const uint8_t* in = frame.Row(y);
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            if (f.bitsPerPixel == 32) {
                std::memcpy(out, in, std::size_t(f.width) * 4);
                continue;
            }
            for (int x = 0; x < f.width; ++x, in += 3)
                out[x] = qRgb(in[2], in[1], in[0]);
        }
        std::lock_guard lock(mutex_);
        pending_ = std::move(image);
        if (posted_ || !target_)
            return;
        posted_ = true;
        // Posting under the lock: Detach (from the source's destructor) waits for it, and
        // the posted call dies with the source when it is deleted before delivery.
        TVideoSource* target = target_;
        QMetaObject::invokeMethod(target, [target] { target->take(); }, Qt::QueuedConnection);
    }

private:
    std::mutex mutex_;
    TVideoSource* target_;
    QImage pending_;
    bool posted_ = false;
};

TVideoSource::TVideoSource(QObject* parent) : QObject(parent), sink_(std::make_shared<TFrameSink>(this)) {}

TVideoSource::~TVideoSource()
{
    sink_->Detach();
}

std::shared_ptr<VideoRenderer> TVideoSource::Renderer() const
{
    return sink_;
}

void TVideoSource::Clear()
{
    sink_->TakePending();
    image_ = QImage();
    emit pictureChanged();
}

void TVideoSource::take()
{
    QImage image = sink_->TakePending();
    if (image.isNull())
        return;
    image_ = std::move(image);
    ++shown_;
    emit pictureChanged();
}

TVideoCanvas::TVideoCanvas(TVideoSource* source, QWidget* parent) : QWidget(parent), source_(source)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    if (source)
        connect(source, &TVideoSource::pictureChanged, this, qOverload<>(&QWidget::update));
}

void TVideoCanvas::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!source_ || source_->Image().isNull()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), source_->Image());
}

void TVideoCanvas::mousePressEvent(QMouseEvent* event)
{
    emit mousePressed(event->position().toPoint());
    QWidget::mousePressEvent(event);
}

void TVideoCanvas::mouseMoveEvent(QMouseEvent* event)
{
    emit mouseMoved(event->position().toPoint());
    QWidget::mouseMoveEvent(event);
}

void TVideoCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    emit mouseReleased(event->position().toPoint());
    QWidget::mouseReleaseEvent(event);
}

void TVideoCanvas::mouseDoubleClickEvent(QMouseEvent* event)
{
    emit doubleClicked();
    QWidget::mouseDoubleClickEvent(event);
}

QRect FitRect(const QRect& box, int width, int height)
{
    if (width <= 0 || height <= 0 || box.width() <= 0 || box.height() <= 0)
        return box;
    int w = box.width();
    int h = int(int64_t(w) * height / width);
    if (h > box.height()) {
        h = box.height();
        w = int(int64_t(h) * width / height);
    }
    return QRect(box.left() + (box.width() - w) / 2, box.top() + (box.height() - h) / 2, w, h);
}

}  // namespace ts
