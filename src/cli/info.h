#pragma once
// tapestamp-cli info: lists AVI files as the program's file list does (files, folders
// searched through for .avi files, playlists), one row per file with every field of its
// video file record, sorted by one of the list's orders; as a table, CSV or JSON.

#include <QStringList>

namespace ts {

// Runs the command on its arguments (after "info"); returns the exit status: 0 when every
// file was read, 1 when a file or path failed (each reported on stderr), 2 for a malformed
// command line.
int RunInfo(const QStringList& args);

}  // namespace ts
