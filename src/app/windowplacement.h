#pragma once
// Where the program's windows open: inside the part of the screen that panels leave free,
// at any scale. The main window shrinks to fit that area (at 150 % its design size is
// taller than a laptop's screen); a tool window (help, RIFF viewer, run report) opens
// centred on the main window rather than at the screen's edge.

class QWidget;
class QRect;
class QSize;

namespace ts {

// Places `window` centred on `over`, moved inside the available area of `over`'s screen.
// Without `over`, centred on the screen.
void CentreOn(QWidget* window, const QWidget* over);

// Shrinks `window` (and its minimum size) so that it and its frame fit the available area
// of its screen, and moves it inside that area, title bar first. Before the first show
// the window manager's frame is not known yet and is guessed.
void FitToScreen(QWidget* window);

// The rectangle `wanted` (a window's frame) moved and shrunk into `area`.
QRect FitInto(const QRect& wanted, const QRect& area);

}  // namespace ts
