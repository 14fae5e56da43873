#pragma once
// Playlist files: text files that list one path or name pattern per line. Lines that are
// empty or start with "#" are comments. We read them in any of the encodings Windows
// editors leave (UTF-16 either way round or UTF-8, each with its byte-order mark, else the
// Windows ANSI code page 1252) with CR LF, CR or LF line ends; we write UTF-16LE with a
// byte-order mark and CR LF, so that the Windows program of the same name reads ours.

#include "base/datetime.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace ts {

// Longer playlists are read only this far: a file of this size already names some
// hundreds of thousands of files, and a dropped video with a .txt name must not be
// loaded whole into memory.
constexpr qint64 MaxPlayListBytes = 64 * 1024 * 1024;

// Entries are cut to this many characters: no path is longer (PATH_MAX is 4096 bytes).
constexpr qsizetype MaxPlayListEntry = 4096;

// The text of a playlist file's bytes, by their byte-order mark.
QString DecodePlayListText(QByteArrayView bytes);
// The entries of a playlist text: every line trimmed of white space and control
// characters and cut to MaxPlayListEntry, without empty lines and lines starting with "#".
QStringList PlayListEntries(const QString& text);
// The entries of the playlist file `file`, relative ones resolved against the folder of
// the playlist. A file that cannot be read gives no entry.
QStringList ReadPlayList(const QString& file);

// Playlists are always saved with the extension ".txt".
QString PlayListFileName(const QString& file);
// The lines of a saved playlist: a framed header with `title` and `subtitle`, the paths
// indented by five spaces, and a footer with the count, the sort order's `phrase` and
// the time `doneAt` (formatted "dddddd tt").
QStringList PlayListLines(const QString& title, const QString& subtitle, const QStringList& paths,
                          const QString& phrase, TDateTime doneAt);
// The bytes of a playlist: UTF-16LE with byte-order mark, every line ended by CR LF.
QByteArray EncodePlayListText(const QStringList& lines);
// Writes `lines` to `file` through a temporary file, so an existing playlist is replaced
// only by a complete one. Throws FileOpenError or FileIoError.
void WritePlayList(const QString& file, const QStringList& lines);

}  // namespace ts
