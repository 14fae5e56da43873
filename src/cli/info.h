#pragma once
// tapestamp-cli info: lists AVI files as the program's file list does (files, folders
// searched through for .avi files, playlists), one row per file with every field of its
// video file record, sorted by one of the list's orders; as a table, CSV or JSON.

#include <QStringList>

// The usage lines of the command, for the program's usage text.
#define TAPESTAMP_INFO_USAGE                                                                   \
    "  info [--sort ORDER] [--csv|--json] PATHS...\n"                                        \
    "                          one row per AVI file with every field of its record; PATHS\n"  \
    "                          are files, folders (searched through for .avi files) and\n"    \
    "                          playlists (.txt); ORDER is alpha (default), datecode,\n"      \
    "                          timecode, duration, size, modify, extension or path\n"      \
    "  info --export OUT.csv|OUT.xlsx [--columns ID,...] [--overwrite] PATHS...\n"              \
    "                          writes the file-list export instead: one row per file with\n"  \
    "                          the chosen columns (default ShortName,CaptureDate,\n"          \
    "                          CaptureTime,Duration,TTimestamp), as CSV or a spreadsheet\n"

namespace ts {

// Runs the command on its arguments (after "info"); returns the exit status: 0 when every
// file was read, 1 when a file or path failed (each reported on stderr), 2 for a malformed
// command line.
int RunInfo(const QStringList& args);

}  // namespace ts
