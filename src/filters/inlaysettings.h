#pragma once
// The inlay settings shared by the inlay filters and the datecode scene detector's display
// texts (so that subtitles show what the inlay shows). One copy for the whole process: the
// main thread replaces it whole, streaming threads take a consistent copy.

#include <QString>

#include <atomic>
#include <cstdint>

namespace ts {

struct TInlaySettings {
    QString InlayLine1Template = QStringLiteral("%D1");
    QString InlayLine2Template = QStringLiteral("%D2");
    QString InlayDateFormat1 = QStringLiteral("ddddd");
    QString InlayDateFormat2 = QStringLiteral("tt");
    double CurrentDisplayShift = 0;  // days added to every shown datecode
};

// A copy of the current settings. Cheap: the strings are shared, not copied.
TInlaySettings CurrentInlaySettings();
// Replaces the settings as a whole.
void SetInlaySettings(const TInlaySettings& settings);
// Changes each time the settings are replaced, so readers can keep a copy until it moves.
uint64_t InlaySettingsGeneration();

}  // namespace ts
