#pragma once
// The icons of the tool bars: the desktop's icon theme first, and where the theme has none,
// our own simple line icons drawn in the palette's button text colour at the size asked
// for, so that they read on a light and on a dark theme alike and follow a change of
// palette. (The style's own stand-ins are dark glyphs that vanish on a dark theme.)

#include <QIcon>

namespace ts {

enum class TProgramIcon {
    Play,
    Mute,
    SkipBackward,
    SeekBackward,
    SeekForward,
    SkipForward,
    Stop,
    Fullscreen,
    VideoOnly,
    ListSide,
    Deinterlace,
    SelectAll,
    TimeShift,
    Help,
    Settings,
    SceneList,
    Delete,
    Insert,
    Title,
    Save,
};

// The theme's icon `themeName`, or our drawing of `shape`.
QIcon ProgramIcon(const char* themeName, TProgramIcon shape);
// Our drawing of `shape` alone.
QIcon DrawnIcon(TProgramIcon shape);

}  // namespace ts
