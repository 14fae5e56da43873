#pragma once
// The program's identity: its title, version and build date, as the window captions, the
// preferences header and the about page show them.

#include <QString>

namespace ts {

inline constexpr const char* ApplicationShortTitle = "Tapestamp";
inline constexpr const char* ApplicationMaker = "Veltrane";

// "1.0.0".
QString ApplicationVersion();
// "Tapestamp 1.0.0 en".
QString ApplicationTitle();
// The build date in the user's date separators: "2023/10/08" with "/".
QString BuildDate();
// The caption of the main window: ApplicationTitle + " by Veltrane".
QString MainWindowCaption();
// The preferences' version text: ApplicationTitle + " by  Veltrane" (two blanks).
QString PreferencesVersion();

}  // namespace ts
