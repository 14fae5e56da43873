#pragma once
// Colours that stay readable whatever the desktop's palette: the program names some colours
// of its own (navy links, maroon examples, the green of a running command), chosen for a
// light window; on a dark one they are lightened, keeping their hue, until they stand out
// from what they are drawn on.

#include <QColor>

#include <QPalette>

namespace ts {

// The contrast ratio of two colours, from 1 (the same) to 21 (black on white), as the
// accessibility guidelines define it from their relative luminances.
double ContrastRatio(const QColor& a, const QColor& b);

// `colour`, or the nearest colour of the same hue that reaches `minimum` contrast on
// `background` (lighter on a dark background, darker on a light one).
QColor ReadableOn(const QColor& colour, const QColor& background, double minimum = 4.5);

// Black or white, whichever reads better on `background`.
QColor TextOn(const QColor& background);

// The palette's window is darker than its text: a dark theme.
bool IsDarkPalette(const QPalette& palette);

}  // namespace ts

class QWidget;

namespace ts {

// Gives `widget`'s `role` the colour `colour` made readable on the widget's `background`
// role, now and again whenever its palette changes (a theme switched to dark).
void SetReadableColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour,
                       QPalette::ColorRole background = QPalette::Window);

}  // namespace ts
