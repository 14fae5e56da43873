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
struct TdmActionSettings;

// Gives the commands that show datecodes the stored display format.
void ApplyStoredDisplaySettings();
// The stored settings of the conversion commands, and the stored inlay texts and font.
void ApplyStoredConversionSettings(TConversionSettings& settings);
// The stored settings every batch command reads, as the desktop program gives them: where
// outputs go (SameFolder, DossierSave), the programs started for a file, the datecode and
// duration formats, the renaming templates and formats, and the conversion settings.
void ApplyStoredCommandSettings(TdmActionSettings& settings);
// The columns of the file-list export the user chose (saSelected), in their order.
QStringList StoredExportColumns();

}  // namespace ts
