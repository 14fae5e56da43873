#pragma once
// tapestamp-cli settings: shows and changes the program's stored settings, in the same
// storage the desktop program uses (the ini file beside the programs when there is one,
// else the per-user store under $XDG_CONFIG_HOME/Veltrane/).

#include <QStringList>

namespace ts {

// Runs the command on its arguments (after "settings"); returns the exit status: 0 done,
// 1 the storage could not be written, 2 a malformed command line or an unknown setting.
int RunSettingsCommand(const QStringList& args);

struct TConversionSettings;

// Gives the commands that show datecodes the stored display format.
void ApplyStoredDisplaySettings();
// The stored settings of the conversion commands, and the stored inlay texts and font.
void ApplyStoredConversionSettings(TConversionSettings& settings);

}  // namespace ts
