#pragma once
// The details of a scene (datecode, timecode, position texts, thumbnail) are not stored in the
// scn file: they are read from the video by positioning a player on the scene's first frame
// and taking what the datecode scene detector and the inlay filter hold for that frame.
//
// SceneDetailsSource is what ComputeDetails needs of that player. The preview player
// implements it; tests use a fake.

#include "filters/dv_scenedetect.h"
#include "scenes/scenes.h"

#include <QImage>

#include <cstdint>

namespace ts {

// One frame as the player's filters saw it.
struct TSceneFrame {
    TDVFrameInfo Info;  // the detector's record of the frame (its Current record once the
                        // frame has passed)
    QImage Picture;     // the picture the inlay filter delivered for it, any size and format;
                        // null when the video has no picture
};

class SceneDetailsSource {
public:
    virtual ~SceneDetailsSource() = default;

    // Positions the video on `frame` and returns once that frame has passed through the
    // detector and its picture has been delivered (or the user gave up waiting), with what
    // they hold. The source clamps the frame to its play range, as a seek would. False when
    // the video cannot be positioned (no player, or another video): `out` is then unused.
    //
    // Called on the thread that computes the details: the main thread for the scenes editor,
    // the command engine's worker for the exports. A source whose player lives on the main
    // thread hands the call over and waits; it must not throw.
    virtual bool SeekFrame(int32_t frame, TSceneFrame& out) = 0;
};

// Fills the scene's details from the source: DatecodeText and Datecode (when the first
// frame's datecode is valid, else "N/A" and Datecode kept), TimecodeText ("hh.mm.ss.ff" or
// "N/A"), StartText and EndText (from the context's frame rate), and the thumbnail: the
// picture of frame FirstFrame + ThumbOffset stretched to ThumbnailSize, 24 bits per pixel.
// Sets DetailsReady and returns true when the first frame could be reached; otherwise only
// StartText and EndText are set and the details can be asked for again later.
bool ComputeDetails(TSceneClass& scene, SceneDetailsSource& source, const TSceneContext& context);

}  // namespace ts
