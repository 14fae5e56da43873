#pragma once
// The compound values that actions keep and the preferences store: a font as the
// program's settings describe one, and a rectangle of four signed 32-bit edges.

#include <QString>

#include <cstdint>

namespace ts {

// Colours are colour references 0x00BBGGRR, as the stored values hold them.
using TColorRef = uint32_t;

struct TFontValue {
    QString Name = QStringLiteral("Arial");
    int32_t Size = 8;         // points
    TColorRef Color = 0;      // black
    int32_t Charset = 1;      // 0..255; 1 is "the default character set"
    int32_t Pitch = 0;        // 0 default, 1 variable, 2 fixed
    int32_t PixelsPerInch = 96;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;

    bool operator==(const TFontValue&) const = default;
};

struct TRectValue {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;

    bool operator==(const TRectValue&) const = default;
};

}  // namespace ts
