#pragma once
// The inlay settings shared by the inlay filters and the datecode scene detector's display
// texts (so that subtitles show what the inlay shows). One copy for the whole process: the
// main thread replaces it whole, streaming threads take a consistent copy. Nothing here is
// ever changed in place: a reader's copy stays valid and whole however long it keeps it.

#include <QColor>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace ts {

// A font as the settings store it. Size is in points on a 96-dpi picture; a negative size
// asks for a character cell (ascent plus descent) of that many points instead of an em, and
// for the inlay filter also means "size follows the picture width".
struct TInlayFont {
    QString Name = QStringLiteral("Arial");
    int Size = 16;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    QRgb Color = qRgb(255, 255, 255);

    bool operator==(const TInlayFont&) const = default;
};

// The height of the font in picture pixels: the em for a positive size, the character cell
// for a negative one (points x 96 / 72, rounded).
int InlayFontPixelHeight(const TInlayFont& font);

// What a personalised template may show of a file. Filled from the file's record; the
// texts are the record's own ("N/A", "-" and empty included).
struct TInlayFileInfo {
    QString BaseName;       // file name without folder and extension
    QString Ext;            // extension with its dot
    QString Folder;         // folder with a trailing "/"
    QString Codec;          // four-character code
    QString ImageSizeText;  // "720 x 576 (Pal"
    QString AspectText;     // " 4x3)"
    QString AudioText;
    QString DurationText;
    double Datecode = 0;    // first frame's recording date-time; 0 when there is none
    QString TimecodeText;   // "00.01.02.03", or a short placeholder ("N/A", "-", empty)
};

struct TInlaySettings {
    QString InlayLine1Template = QStringLiteral("%D1");
    QString InlayLine2Template = QStringLiteral("%D2");
    QString InlayDateFormat1 = QStringLiteral("ddddd");
    QString InlayDateFormat2 = QStringLiteral("tt");
    double CurrentDisplayShift = 0;  // days added to every shown datecode
    uint8_t InlayAlignment = 2;      // 0..3, see InlayPlacement
    TInlayFont InlayFont;
    // The file whose properties fill a personalised template; none when no file is current.
    std::shared_ptr<const TInlayFileInfo> InlayFile;
};

// A copy of the current settings. Cheap: the strings are shared, not copied.
TInlaySettings CurrentInlaySettings();
// Replaces the settings as a whole.
void SetInlaySettings(const TInlaySettings& settings);
// Changes some settings and keeps the others, as one step: no other change can slip in
// between reading and writing. `change` runs under the settings lock and must be short.
void UpdateInlaySettings(const std::function<void(TInlaySettings&)>& change);
// Changes each time the settings are replaced, so readers can keep a copy until it moves.
uint64_t InlaySettingsGeneration();

}  // namespace ts
