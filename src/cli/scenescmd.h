#pragma once
// tapestamp-cli scenes VIDEO [--details] [--thumbnails DIR]
//
// Lists the scenes of a video: those of its scn file, or the single scene of a video not yet
// analysed. With --details each scene's first frame is read through the preview player (its
// datecode and timecode); with --thumbnails each scene's thumbnail (the video picture fitted
// into 320 x 240) is written into DIR as scene_NNNN.png, an existing one replaced only with
// --overwrite (checked for every scene before anything is written).
//
// Output: a CSV header line, then one line per scene:
//   scene,first_frame,end_frame,start,end,duration,title,subtitle[,datecode,timecode][,thumbnail]
// start and end are the positions of the first and last frame (h:mm:ss:ff), duration the
// scene's length (the program's h:mm:ss.ff form), datecode "yyyy-mm-dd hh:nn:ss" and timecode
// "hh.mm.ss.ff" of the first frame (empty when it has none), thumbnail the PNG file written.
//
// Must run on the main thread of a QCoreApplication (the preview processes its events).

#include <QString>
#include <QStringList>

namespace ts {

struct TScenesRequest {
    QString Video;
    bool Details = false;
    QString ThumbnailDir;  // empty: no thumbnails
    bool Overwrite = false;
};

// Prints the list on stdout; errors go to stderr. The process exit status: 0, or 1 when the
// video or its scn file cannot be read completely, the video holds no whole frame, the
// preview cannot show it, or a thumbnail cannot be written.
int RunScenesCommand(const TScenesRequest& request);

}  // namespace ts
