#pragma once
// Scene details read straight from a video file, without a player: the frame's chunk is read
// through the AVI index, its DV packs are decoded by a datecode detector of its own, and,
// when pictures are asked for, the frame is decoded with libavcodec (DV frames alone; other
// codecs from the key frame before it).
//
// This is the source the batch exports use on the command engine's worker: it needs no
// event loop and never touches the preview, which keeps showing the user's current video.
// One instance reads one video; it is used by one thread at a time.

#include "scenes/scenedetails.h"

#include <QSize>
#include <QString>

#include <memory>

namespace ts {

class TFileSceneSource : public SceneDetailsSource {
public:
    // `pictureSize` empty: no pictures (the frame's packs only, much faster).
    TFileSceneSource(const QString& videoPath, QSize pictureSize);
    ~TFileSceneSource() override;

    TFileSceneSource(const TFileSceneSource&) = delete;
    TFileSceneSource& operator=(const TFileSceneSource&) = delete;

    // False, with ErrorText() set, when the file is not an AVI with a video stream.
    bool Open();
    const QString& ErrorText() const { return error_; }
    int32_t FrameCount() const;

    bool SeekFrame(int32_t frame, TSceneFrame& out) override;

private:
    struct Reader;
    std::unique_ptr<Reader> reader_;
    QString path_;
    QSize pictureSize_;
    QString error_;
};

}  // namespace ts
