#pragma once
// The video window: the renderer at the end of the preview graph and the widgets that show
// its pictures.
//
// TVideoSource owns the renderer the preview player is given. On the streaming thread the
// renderer copies each delivered frame into a QImage and posts it to the source; only the
// newest frame waits, so a slow main thread skips pictures instead of holding the stream.
// The source lives on the main thread and tells its canvases that a new picture has come.
//
// TVideoCanvas paints the source's picture stretched over its whole rectangle: the view
// frame gives it the rectangle of the display aspect (4:3 or 16:9), so a DV picture of
// 720 x 576 pixels shows at 768 x 576 and the like.

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace ts {

class VideoRenderer;
class TFrameSink;

class TVideoSource : public QObject {
    Q_OBJECT

public:
    explicit TVideoSource(QObject* parent = nullptr);
    // Detaches the renderer, which may outlive the source inside a graph.
    ~TVideoSource() override;

    std::shared_ptr<VideoRenderer> Renderer() const;
    // The last picture delivered; null before the first and after Clear.
    const QImage& Image() const { return image_; }
    void Clear();
    // Pictures taken on the main thread since creation.
    qint64 PicturesShown() const { return shown_; }

signals:
    void pictureChanged();

private:
    friend class TFrameSink;
    void take();  // main thread: the newest pending picture becomes Image

    std::shared_ptr<TFrameSink> sink_;
    QImage image_;
    qint64 shown_ = 0;
};

class TVideoCanvas : public QWidget {
    Q_OBJECT

public:
    explicit TVideoCanvas(TVideoSource* source, QWidget* parent = nullptr);

signals:
    void mousePressed(QPoint pos);
    void mouseMoved(QPoint pos);
    void mouseReleased(QPoint pos);
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QPointer<TVideoSource> source_;
};

// The largest rectangle of the proportions width x height centred in `box` (integer
// arithmetic); an empty size gives the box.
QRect FitRect(const QRect& box, int width, int height);

}  // namespace ts
