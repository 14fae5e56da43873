/*
 * Builds and checks the file names used when videos are renamed. SplitPath cuts a path into
 * folder, base and extension, and every other function relies on it. The functions expand a rename
 * template, find a free numbered name, strip trailing tags from a name, and rename a video
 * together with its .scn and .srt files. A name counts as taken when a file exists there or a
 * symlink does, even a dangling one.
 */
#include "engine/renaming.h"

#include "base/formatdatetime.h"
#include "base/text.h"
#include "graphs/avifichier.h"

#include <QFile>
#include <QFileInfo>

#include <array>

namespace ts {

// Only '/' separates folders, and the dot is searched in the file name alone. So "a/x.tar.gz"
// gives "a/", "x.tar" and ".gz"; "a/b.c/d" has no extension; ".hidden" has an empty base. With no
// slash the folder is empty.
void SplitPath(const QString& path, QString* folder, QString* base, QString* ext)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (folder)
        *folder = path.left(slash + 1);
    if (base)
        *base = dot < 0 ? name : name.left(dot);
    if (ext)
        *ext = dot < 0 ? QString() : name.mid(dot);
}

QString ExpandRenameTemplate(const QString& templ, const QString& dateFormat, const TaviFichier& fichier,
                             int32_t counter, int32_t digits)
{
    QString folder, base, ext;
    SplitPath(fichier.FileName, &folder, &base, &ext);
    // The name is made without the extension: the file keeps its own.
    QString s = templ;
    // The codes are replaced one after another, so a code inside text inserted earlier is replaced
    // too, such as "%T" in a base name.
    s = ReplaceAllIgnoreCase(s, QStringLiteral("%F"), base);
    // %N is the counter padded with zeros to `digits` (7 with 3 digits gives "007"); a negative
    // count of digits pads nothing.
    s = ReplaceAllIgnoreCase(s, QStringLiteral("%N"),
                             QStringLiteral("%1").arg(counter, std::max(digits, 0), 10, QLatin1Char('0')));
    if (s.contains(QStringLiteral("%D"), Qt::CaseInsensitive))
        s = ReplaceAllIgnoreCase(s, QStringLiteral("%D"),
                                 FormatDateTime(dateFormat, fichier.Datecode + fichier.DisplayShift));
    s = ReplaceAllIgnoreCase(s, QStringLiteral("%T"), fichier.TimecodeText);
    s = ReplaceAllIgnoreCase(s, QStringLiteral("%C"), fichier.Codec);
    s = ReplaceAllIgnoreCase(s, QStringLiteral("%I"), fichier.ImageSizeText + fichier.AspectText);
    s = ReplaceAllIgnoreCase(s, QStringLiteral("%A"), fichier.AudioText);
    s = ReplaceAllIgnoreCase(s, QStringLiteral("%U"), fichier.DurationText);
    // Runs over the whole expanded name, inserted values included, so no '/' or '\' can send the
    // file into another folder.
    for (QChar& c : s) {
        if (c == u'<' || c == u'>' || c == u'"' || c == u'/' || c == u'\\' || c == u'|')
            c = u'_';
        else if (c == u':')
            c = u'.';
    }
    return folder + s + ext;
}

// Tries base_001, base_002 and on (three digits at least) until a name is free; "clip.avi" becomes
// "clip_001.avi" when taken.
QString UniqueName(const QString& path)
{
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return path;
    QString folder, base, ext;
    SplitPath(path, &folder, &base, &ext);
    for (int n = 1;; ++n) {
        const QString p = folder + base + QStringLiteral("_%1").arg(n, 3, 10, QLatin1Char('0')) + ext;
        if (!QFileInfo::exists(p) && !QFileInfo(p).isSymLink())
            return p;
    }
}

// Like UniqueName but without padding: "clip.avi" becomes "clip_1.avi".
QString FreeNumberedName(const QString& path)
{
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return path;
    QString folder, base, ext;
    SplitPath(path, &folder, &base, &ext);
    for (int n = 1;; ++n) {
        const QString p = folder + base + u'_' + QString::number(n) + ext;
        if (!QFileInfo::exists(p) && !QFileInfo(p).isSymLink())
            return p;
    }
}

namespace {

bool taken(const QString& path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

}  // namespace

// A same-path call succeeds without checking that the file exists. The video is renamed first and
// then its companions; when a companion fails, the video keeps its new name and the error lists
// the companions left behind.
bool RenameWithCompanions(const QString& oldPath, const QString& newPath, QString* error)
{
    if (oldPath == newPath)
        return true;
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (!QFileInfo::exists(oldPath))
        return fail(QStringLiteral("%1 does not exist any more").arg(oldPath));
    const std::array<QString, 2> companions = {QStringLiteral(".scn"), QStringLiteral(".srt")};
    // Every new name is checked before anything moves, so a clash leaves all as it was.
    if (taken(newPath))
        return fail(QStringLiteral("%1 exists already").arg(newPath));
    for (const QString& ext : companions) {
        const QString from = ChangeFileExt(oldPath, ext), to = ChangeFileExt(newPath, ext);
        if (QFileInfo::exists(from) && taken(to))
            return fail(QStringLiteral("%1 exists already").arg(to));
    }
    // QFile::rename never replaces an existing file.
    QFile video(oldPath);
    if (!video.rename(newPath))
        return fail(QStringLiteral("%1 cannot be renamed: %2").arg(oldPath, video.errorString()));
    QString failed;
    for (const QString& ext : companions) {
        QFile companion(ChangeFileExt(oldPath, ext));
        if (companion.exists() && !companion.rename(ChangeFileExt(newPath, ext)))
            failed += (failed.isEmpty() ? QString() : QStringLiteral(", ")) + companion.fileName();
    }
    if (!failed.isEmpty())
        return fail(QStringLiteral("%1 could not be renamed with its video").arg(failed));
    return true;
}

namespace {

// Compared against tokens already lowercased and trimmed.
const std::array<QLatin1StringView, 10> PurgeTags = {
    QLatin1StringView("type2"), QLatin1StringView("type1"), QLatin1StringView("in"),
    QLatin1StringView("ntsc"),  QLatin1StringView("pal"),   QLatin1StringView("16x9"),
    QLatin1StringView("4x3"),   QLatin1StringView("am"),    QLatin1StringView("pm"),
    QLatin1StringView("dvtype2")};

bool isTag(const QString& t)
{
    for (const auto tag : PurgeTags)
        if (t == tag)
            return true;
    // Any token wrapped in parentheses is a tag too, such as "(2)".
    return t.startsWith(u'(') && t.endsWith(u')');
}

// The index of the first letter a-z of `t`, -1 when it has none.
qsizetype firstLowerLetter(const QString& t)
{
    for (qsizetype i = 0; i < t.size(); ++i)
        if (t[i] >= u'a' && t[i] <= u'z')
            return i;
    return -1;
}

// The path without its extension (from the last "." of the file name on).
QString withoutExtension(const QString& path)
{
    QString folder, base;
    SplitPath(path, &folder, &base, nullptr);
    return folder + base;
}

}  // namespace

// Cuts "_token" parts from the end while the token is a tag, has no letter a-z, or has its first
// letter as its last character (as in "1080p"). An empty token after a trailing '_' is cut too.
// Example: "trip_pal_001.avi" loses "001" and then "pal", and keeps "trip" as "trip.avi".
QString PurgerNomDestination(const QString& path)
{
    QString b = withoutExtension(path);
    for (;;) {
        const qsizetype underscore = b.lastIndexOf(u'_');
        // Only the file name is shortened, never its folder.
        if (underscore < 0 || underscore < b.lastIndexOf(u'/'))
            break;
        const QString t = b.mid(underscore + 1).toLower().trimmed();
        const qsizetype letter = firstLowerLetter(t);
        const bool cut = isTag(t) || letter < 0 || letter == t.size() - 1;
        if (!cut)
            break;
        b.truncate(underscore);
    }
    QString ext;
    SplitPath(path, nullptr, nullptr, &ext);
    const QString d = b + ext;
    // An unchanged name is the video itself, so it is returned without looking for a free one.
    if (d == path)
        return path;
    return FreeNumberedName(d);
}

// The same test as the first pass of PurgerNomDestination, so this is true exactly when that
// function would cut at least one token.
bool PurgerNomEnabled(const QString& path)
{
    const QString b = withoutExtension(path);
    const qsizetype underscore = b.lastIndexOf(u'_');
    if (underscore < 0 || underscore < b.lastIndexOf(u'/'))
        return false;
    const QString t = b.mid(underscore + 1).toLower().trimmed();
    if (isTag(t))
        return true;
    const qsizetype letter = firstLowerLetter(t);
    return letter >= 0 && letter == t.size() - 1;
}

bool HasUsableDatecode(const TaviFichier& f)
{
    // An unreadable file has no text at all.
    return !f.DatecodeText.isEmpty() && f.DatecodeText != u"N/A" && f.DatecodeText != u"Error" && f.DatecodeText != u"-" && f.Datecode != 0;
}

bool HasUsableTimecode(const TaviFichier& f)
{
    return !f.TimecodeText.isEmpty() && f.TimecodeText != u"N/A" && f.TimecodeText != u"Error" &&
           f.TimecodeText != u"-";
}

}  // namespace ts
