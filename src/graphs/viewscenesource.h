#pragma once
// The preview player as the source of scene details: ComputeDetails (scenes/scenedetails.h)
// positions the preview on a scene's frames through it and reads what the detector and the
// inlay filter hold for each.
//
// Threads: the preview belongs to the main thread. Called there (the scenes editor), SeekFrame
// seeks directly; called from any other thread (an export command on the command engine's
// worker), it hands the seek and the picture copy to the main thread with a blocking queued
// call and waits, so the main thread must be running its event loop (or waiting in one of
// the preview's own seeks) meanwhile.

#include "scenes/scenedetails.h"

#include <QPointer>
#include <QSize>
#include <QString>

namespace ts {

class Tviewdm;

class TViewSceneSource : public SceneDetailsSource {
public:
    // Details of the video at `videoPath`, which the preview must hold when asked.
    TViewSceneSource(Tviewdm& preview, QString videoPath);

    // The size the picture is stretched to; empty (the default): the picture's own size.
    // Giving the thumbnail size saves a copy of the whole frame per scene.
    void SetPictureSize(QSize size) { pictureSize_ = size; }

    bool SeekFrame(int32_t frame, TSceneFrame& out) override;

private:
    bool seekHere(int32_t frame, TSceneFrame& out);

    QPointer<Tviewdm> preview_;
    QString videoPath_;
    QSize pictureSize_;
};

}  // namespace ts
