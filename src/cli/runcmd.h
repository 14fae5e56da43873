#pragma once
// tapestamp-cli commands and run: the desktop program's batch commands (the command table
// and engine of src/engine) from the command line.

#include <QStringList>

// The usage lines of the two commands, for the program's usage text.
#define TAPESTAMP_COMMANDS_USAGE                                                                \
    "  commands [FILES...]     every batch command with what it does; with files, for each\n"  \
    "                          file whether the command shows and applies\n"
#define TAPESTAMP_RUN_USAGE                                                                     \
    "  run COMMAND [--param VALUE] [--param SETTING=VALUE] [--yes] [--overwrite]\n"            \
    "      [--save-folder DIR] FILES|FOLDERS|PLAYLISTS...\n"                                    \
    "                          runs a batch command over the files (folders searched for\n"   \
    "                          .avi files, .txt files read as playlists); --yes answers every\n" \
    "                          question yes, --overwrite allows replacing existing outputs;\n" \
    "                          SETTING is a stored setting the commands read (IncrustX,\n"   \
    "                          IncrustY, WhenIncrust, DureeIncrustation, StandardDV, RatioDV,\n" \
    "                          FrequenceDV, SameFolder...), TimeDifference (days) or\n"       \
    "                          InlayAlignment (0 to 3)\n"

namespace ts {

// The arguments after "commands" / "run"; the exit status (0 every file done, 1 a file
// failed or was left out, 2 a malformed command line).
int RunCommandsList(const QStringList& args);
int RunBatchCommand(const QStringList& args);

}  // namespace ts
