#pragma once
// The renaming rules of the rename commands: names made from a template and the video's
// datecode or timecode, names shortened by dropping the tags our conversions append, free
// names beside a taken one, and the move of a video together with its scn and srt files.

#include "filelist/listfichier.h"

#include <QString>

#include <cstdint>

namespace ts {

class TaviFichier;

struct TRenameSettings {
    QString TemplateRenommer = QStringLiteral("ClipDV_%D");
    QString FormatRenommerDatecode = QStringLiteral("yyyy-mm-dd_hh.nn.ss");
    QString FormatAjouterDatecode = QStringLiteral("ddddd");
    bool DatecodeAvant = false;
    bool TimecodeAvant = false;
    int32_t NumberDigits = 3;
};

// Splits a path into folder (with its trailing "/"), name without extension and extension
// (from the last "." of the file name on; empty when the name has none).
void SplitPath(const QString& path, QString* folder, QString* base, QString* ext);

// The path in the folder of `fichier`: `templ` with %F, %N (the counter with at least
// `digits` digits), %D (datecode plus display shift in `dateFormat`), %T, %C, %I, %A and
// %U replaced, letter case ignored; characters a file name may not hold become "_", and
// colons full stops; then the file's own extension (a .dv file stays a .dv file).
QString ExpandRenameTemplate(const QString& templ, const QString& dateFormat, const TaviFichier& fichier,
                             int32_t counter, int32_t digits);

// `path` when nothing of that name exists, else the first free path_001.ext, path_002.ext...
QString UniqueName(const QString& path);

// The first free path among `path` and path_1.ext, path_2.ext... (no leading zeros).
QString FreeNumberedName(const QString& path);

// Moves a video to `newPath`, then its ".scn" and ".srt" companions (when they exist)
// after it. Nothing happens when the two paths are equal. Never replaces an existing file:
// false (and the reason in `error`) when `newPath` or a companion's new name is taken or a
// move fails; the files already moved stay moved only when the video itself was moved.
bool RenameWithCompanions(const QString& oldPath, const QString& newPath, QString* error = nullptr);

// "Shorten the name": the name without the tags our conversions add (_type2, _ntsc, _(...)
// and the like), with its own extension; the free path made from it.
QString PurgerNomDestination(const QString& path);
// True when "Shorten the name" applies to the file (its last "_" suffix is a tag).
bool PurgerNomEnabled(const QString& path);

// The file conditions of the datecode and timecode renames: false for a file whose value
// is missing, damaged or unreadable (a file of another kind).
bool HasUsableDatecode(const TaviFichier& fichier);
bool HasUsableTimecode(const TaviFichier& fichier);

}  // namespace ts
