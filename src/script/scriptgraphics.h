#pragma once
// The graphics declarations of the scripts: pens, brushes, fonts, the canvas and the
// bitmaps scripts draw on and save (TBitmap.Create, Canvas.Rectangle, SaveToFile...), with
// their types (TPenStyle, TBrushStyle, TFontStyles) and the routine Rect. A bitmap is a
// picture in memory; SaveToFile writes it as a Windows bitmap (.bmp) whatever the name.

namespace ts::pascal {
class Interpreter;
}

namespace ts {

// Adds the declarations to `interp`; TColor, TFontStyle and TFontStyles must be declared.
void DeclareScriptGraphics(pascal::Interpreter& interp);

// The largest bitmap a script may make: pixels on a side, and in all.
inline constexpr int ScriptBitmapMaxSide = 16384;
inline constexpr long long ScriptBitmapMaxPixels = 16LL << 20;

}  // namespace ts
