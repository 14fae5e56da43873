/*
 * Builds the sort orders and the file records. SetFileName derives a record's name parts and its
 * alpha, extension and path keys from one path, then calls FileNameChanged so the subclass can
 * rebuild its own keys. TSRFichier adds size and date keys worked out from a directory entry.
 * GetSortKey passes from the subclass to the base, which answers an empty key for an unknown id.
 * CreateFichier builds records through a class's two factories. When the entry factory throws or
 * returns null, it falls back to the path factory, fills the file fields from the entry and keeps
 * the error text in OpenError.
 */
#include "filelist/listfichier.h"

#include "base/formatdatetime.h"
#include "base/text.h"
#include "filelist/filelistlog.h"


#include <algorithm>
#include <exception>

namespace ts {

// Each Id is the exact string that a GetSortKey override compares against. The phrase and the
// caption are only text for people.
TSortIndex SortIndexAlpha()
{
    return {QStringLiteral("alpha"), QStringLiteral("in alphabetical order"),
            QStringLiteral("Sort alphabetically")};
}

TSortIndex SortIndexSize()
{
    return {QStringLiteral("size"), QStringLiteral("by size of file"),
            QStringLiteral("sorted by size of file")};
}

TSortIndex SortIndexModify()
{
    return {QStringLiteral("modify"), QStringLiteral("by date of file"),
            QStringLiteral("sorted by date of file")};
}

TSortIndex SortIndexExtension()
{
    return {QStringLiteral("extension"), QStringLiteral("by extension"),
            QStringLiteral("sorted by extension")};
}

TSortIndex SortIndexPath()
{
    return {QStringLiteral("path"), QStringLiteral("by path"), QStringLiteral("sorted by path")};
}

// Example: "/v/Clip.AVI" gives Name "Clip.AVI", Ext ".avi", BaseName "Clip", AlphaKey
// "clip.avi/v/clip.avi" and PathKey "/v/clip.avi".
void TAbstractListFichier::SetFileName(const QString& path)
{
    FileName = path;
    Name = ExtractFileName(path);
    Ext = ExtractFileExt(Name).toLower();
    Folder = ExtractFilePath(path);
    // Ext is the lower-cased extension of Name, so its length is the length of Name's own
    // extension, and cutting that many characters leaves the stem.
    BaseName = Name.left(Name.size() - Ext.size());
    AlphaKey = (Name + FileName).toLower();
    ExtKey = (Ext + FileName).toLower();
    PathKey = FileName.toLower();
    // This call comes last so that subclass keys that end in PathKey are built from the new path.
    FileNameChanged();
}

// Only the three path-based orders are known here; "size" and "modify" get an empty key unless a
// subclass answers them.
QString TAbstractListFichier::GetSortKey(const QString& sortId) const
{
    if (sortId == u"alpha")
        return AlphaKey;
    if (sortId == u"extension")
        return ExtKey;
    if (sortId == u"path")
        return PathKey;
    return QString();
}

TDateTime LocalDateTime(const QDateTime& time)
{
    // An invalid time, such as a missing birth or read time, counts as 0.
    if (!time.isValid())
        return 0;
    const QDateTime local = time.toLocalTime();
    const DateParts parts{local.date().year(), local.date().month(), local.date().day(),
                          local.time().hour(), local.time().minute(), local.time().second(),
                          local.time().msec()};
    // value starts at 0 and becomes the encoded local time, with milliseconds.
    TDateTime value = 0;
    TryEncodeDateTime(parts, value);
    return value;
}

TSRFichier::TSRFichier(const QString& path) : TAbstractListFichier(path)
{
    // The base constructor's SetFileName cannot reach this class's FileNameChanged, so the keys
    // are computed here.
    computeKeys();
}

TSRFichier::TSRFichier(const QString& folder, const QFileInfo& entry)
{
    // The object is fully a TSRFichier here, so the SetFileName inside AssignEntry does reach
    // FileNameChanged.
    AssignEntry(folder, entry);
}

void TSRFichier::AssignEntry(const QString& folder, const QFileInfo& entry)
{
    SetFileName(folder + entry.fileName());
    // Folders count as size 0, and a negative size reported by QFileInfo is clamped to 0.
    const uint64_t size = entry.isDir() ? 0 : uint64_t(std::max<qint64>(entry.size(), 0));
    // Example: 5 GiB (0x140000000) gives SizeHigh 1 and SizeLow 0x40000000.
    SizeHigh = uint32_t(size >> 32);
    SizeLow = uint32_t(size);
    Modified = LocalDateTime(entry.lastModified());
    const QDateTime birth = entry.birthTime();
    // Where the file system keeps no birth time, Created repeats Modified instead of being 0.
    Created = birth.isValid() ? LocalDateTime(birth) : Modified;
    Accessed = LocalDateTime(entry.lastRead());
    Attributes = 0;
    if (!(entry.permissions() & QFileDevice::WriteOwner))
        Attributes |= AttrReadOnly;
    if (entry.fileName().startsWith(u'.'))
        Attributes |= AttrHidden;
    if (entry.isSymLink())
        Attributes |= AttrReparsePoint;
    // Every entry gets exactly one of the directory bit and the archive bit.
    Attributes |= entry.isDir() ? AttrDirectory : AttrArchive;
    ReadOnly = (Attributes & AttrReadOnly) != 0;
    // SetFileName already built the keys, but with the old size and date; this call rebuilds them
    // from the entry's values.
    computeKeys();
}

void TSRFichier::computeKeys()
{
    // Each 32-bit half is padded to 16 hex digits. The width is fixed, so string order matches
    // size order. Example: size 300 gives sixteen zeros, then "000000000000012c", then the path.
    SizeKey = QString::asprintf("%.16x%.16x", SizeHigh, SizeLow) + PathKey;
    // The fixed-width date stamp sorts as text in time order. Equal sizes or dates are then
    // ordered by path.
    DateKey = FormatDateTime(QStringLiteral("yyyymmddhhnnss"), Modified) + PathKey;
}

QString TSRFichier::GetSortKey(const QString& sortId) const
{
    if (sortId == u"modify")
        return DateKey;
    if (sortId == u"size")
        return SizeKey;
    return TAbstractListFichier::GetSortKey(sortId);
}

TSRFichierPtr CreateFichier(const TlfCLass& cls, const QString& folder, const QFileInfo& entry)
{
    QString error;
    try {
        // A null result is treated like a throw, with its own error text.
        if (TSRFichierPtr record = cls.fromEntry(folder, entry))
            return record;
        error = QStringLiteral("No record was made for this file");
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    qCDebug(lcFileList) << "cannot read" << folder + entry.fileName() << ":" << error;
    // The fallback record comes from the class's path factory, so it keeps the class's type. It
    // becomes a plain TSRFichier only when that factory gives nothing too.
    TSRFichierPtr record = cls.fromPath(folder + entry.fileName());
    if (!record)
        record = std::make_shared<TSRFichier>();
    // The fallback record still shows the entry's real size, times and attributes.
    record->AssignEntry(folder, entry);
    // OpenError is never left empty here, because an empty OpenError marks a record that was read;
    // an exception with an empty message becomes "Unknown error".
    record->OpenError = error.isEmpty() ? QStringLiteral("Unknown error") : error;
    return record;
}

// The path factory's result is returned as it comes, null included, when no file is found.
TSRFichierPtr CreateFichier(const TlfCLass& cls, const QString& path)
{
    const QFileInfo entry(path);
    // An empty file name covers a path ending in "/", for which there is no entry to split into
    // folder and name.
    if (!entry.exists() || entry.fileName().isEmpty())
        return cls.fromPath(path);
    return CreateFichier(cls, ExtractFilePath(path), entry);
}

}  // namespace ts
