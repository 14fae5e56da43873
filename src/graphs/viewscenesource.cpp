/*
 * Serves scene details from the preview: each frame request runs the preview's SeekTo on the
 * preview's own thread, then returns the shown frame's detector record and, when there is video, a
 * copy of the inlay filter's snapshot.
 */
#include "graphs/viewscenesource.h"

#include "graphs/viewdm.h"

#include <QMetaObject>
#include <QThread>

namespace ts {

TViewSceneSource::TViewSceneSource(Tviewdm& preview, QString videoPath)
    : preview_(&preview), videoPath_(std::move(videoPath))
{
}

bool TViewSceneSource::SeekFrame(int32_t frame, TSceneFrame& out)
{
    Tviewdm* preview = preview_.data();
    if (!preview)
        return false;
    // On the preview's thread the seek runs directly, since a blocking queued call to the caller's
    // own thread would never return.
    if (QThread::currentThread() == preview->thread())
        return seekHere(frame, out);
    bool result = false;
    // Capturing `out` and `result` by reference holds because this call blocks until the lambda
    // has run.
    if (!QMetaObject::invokeMethod(
            preview, [this, frame, &out, &result] { result = seekHere(frame, out); }, Qt::BlockingQueuedConnection))
        return false;
    return result;
}

bool TViewSceneSource::seekHere(int32_t frame, TSceneFrame& out)
{
    Tviewdm* preview = preview_.data();
    // A preview holding another file is refused, so frames never come from a different video.
    if (!preview || !preview->PreviewReady() || !preview->CurrentFile() ||
        preview->CurrentFile()->FileName != videoPath_)
        return false;
    if (!preview->SeekTo(frame))
        return false;
    out.Info = preview->ShownFrameInfo();
    // Cleared first: a failed copy still returns true with the record but no picture.
    out.Picture = QImage();
    if (preview->HasVideo()) {
        const QSize size = pictureSize_.isEmpty() ? preview->Superposer().PictureSize() : pictureSize_;
        QImage picture(size, QImage::Format_RGB888);
        if (!picture.isNull() && preview->Superposer().CopySnapshot(picture))
            out.Picture = std::move(picture);
    }
    return true;
}

}  // namespace ts
