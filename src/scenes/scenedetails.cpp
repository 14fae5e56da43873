/*
 * Fills a scene's derived texts and thumbnail by seeking the source to the scene's frames.
 */
#include "scenes/scenedetails.h"

#include <cstdint>

namespace ts {

bool ComputeDetails(TSceneClass& scene, SceneDetailsSource& source, const TSceneContext& context)
{
    const double fps = context.Video ? context.Video->FrameRate : 0;
    scene.StartText = FramePositionText(scene.FirstFrame, fps);
    scene.EndText = EndPositionText(scene.EndFrame, fps);

    TSceneFrame first;
    if (!source.SeekFrame(scene.FirstFrame, first))
        return false;
    if (first.Info.DateValid) {
        scene.Datecode = first.Info.RecordedAt;
        scene.DatecodeText = FormatDateTime(context.DatecodeFormat, scene.Datecode, context.Formats);
    } else {
        scene.DatecodeText = QStringLiteral("N/A");
    }
    if (first.Info.TimecodeValid) {
        const TDVTimecode& tc = first.Info.Timecode;
        scene.TimecodeText = QString::asprintf("%.2d.%.2d.%.2d.%.2d", int(int8_t(tc.Hours)),
                                               int(tc.Minutes), int(tc.Seconds), int(tc.Frames));
    } else {
        scene.TimecodeText = QStringLiteral("N/A");
    }

    // The representative frame; when it cannot be reached the first frame's picture stands in.
    QImage picture = first.Picture;
    if (scene.ThumbOffset != 0) {
        TSceneFrame representative;
        const int64_t frame = int64_t(scene.FirstFrame) + scene.ThumbOffset;
        // The sum is checked in 64 bits before narrowing, so an offset past the int32 range keeps
        // the first frame's picture.
        if (frame >= INT32_MIN && frame <= INT32_MAX && source.SeekFrame(int32_t(frame), representative))
            picture = representative.Picture;
    }
    // Without a picture or a size no thumbnail is made, and any earlier one stays.
    if (!picture.isNull() && !scene.ThumbnailSize.isEmpty()) {
        scene.Thumbnail = picture.scaled(scene.ThumbnailSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_RGB888);
    }
    scene.DetailsReady = true;
    return true;
}

}  // namespace ts
