#pragma once
// Text, number and path helpers used throughout the program. Paths are native Linux
// paths with "/" as separator. Printf-style texts ("%.2d") use QString::asprintf.

#include <QString>

#include <cstdint>

namespace ts {

// Rounds to the nearest integer, ties to even (2.5 -> 2, 3.5 -> 4).
int64_t Round(double value);

// Every occurrence of `from`, letter case ignored, replaced by `to`.
QString ReplaceAllIgnoreCase(const QString& text, const QString& from, const QString& to);

// The extension with its dot ("/a/b.avi" -> ".avi"); empty when the name has none.
QString ExtractFileExt(const QString& path);
// The path with its extension replaced by `ext` (which carries its own dot, or is empty).
QString ChangeFileExt(const QString& path, const QString& ext);
// The name after the last "/".
QString ExtractFileName(const QString& path);
// The folder with a trailing "/" ("/a/b.avi" -> "/a/"); empty for a bare name.
QString ExtractFilePath(const QString& path);
// The folder without a trailing "/" ("/a/b.avi" -> "/a", "/b.avi" -> "/").
QString ExtractFileDir(const QString& path);
QString IncludeTrailingPathDelimiter(const QString& path);

}  // namespace ts
