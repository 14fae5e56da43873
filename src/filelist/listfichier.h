#pragma once
// The records of listed files. A record holds what the list shows and sorts by: the name
// parts of its path, the size and times of the file, and one sort key per sort order. The
// file list knows only these two base classes; the program makes it list richer records
// (the video file record) by handing it a TlfCLass, the factory of its record class.
//
// Threads: records are built on whichever thread lists them (the search thread, the
// command engine's worker, the main thread). Once its factory has returned, a record is
// read-only for everyone: the list, its views and other threads read it without a lock.
// The one later change, a new path after a rename, goes through the cache (TFichierList).

#include "base/datetime.h"

#include <QDateTime>
#include <QFileInfo>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace ts {

// A sort order of the list: its identifier (passed to GetSortKey), the phrase written at
// the end of a saved playlist, and the caption shown beside the counts.
struct TSortIndex {
    QString Id;
    QString Phrase;
    QString Caption;

    friend bool operator==(const TSortIndex&, const TSortIndex&) = default;
};

// The sort orders that every record answers.
TSortIndex SortIndexAlpha();      // "alpha"
TSortIndex SortIndexSize();       // "size"
TSortIndex SortIndexModify();     // "modify"
TSortIndex SortIndexExtension();  // "extension"
TSortIndex SortIndexPath();       // "path"

class TAbstractListFichier {
public:
    TAbstractListFichier() = default;
    explicit TAbstractListFichier(const QString& path) { SetFileName(path); }
    virtual ~TAbstractListFichier() = default;
    TAbstractListFichier(const TAbstractListFichier&) = delete;
    TAbstractListFichier& operator=(const TAbstractListFichier&) = delete;

    // Sets the path and recomputes every field below from it, then the subclass's keys
    // (FileNameChanged).
    void SetFileName(const QString& path);

    // The key of this record for the sort order `sortId`: "alpha", "extension" and "path"
    // here, more in subclasses; empty for an order the record does not know. Every key
    // ends with the lower-case path, so two files never share a key on a system whose
    // file names ignore letter case.
    virtual QString GetSortKey(const QString& sortId) const;

    QString FileName;  // full path
    QString Name;      // file name without folder, as the list shows it
    QString Ext;       // extension with its dot, lower case
    QString Folder;    // folder with trailing "/"
    QString BaseName;  // Name without the extension
    QString AlphaKey;  // lower case of Name followed by FileName
    QString ExtKey;    // lower case of Ext followed by FileName
    QString PathKey;   // lower case of FileName

protected:
    // Called by SetFileName after a new path was set: subclasses recompute the fields
    // that hold the path. Constructors compute theirs themselves (it is not called while
    // the base part is being built).
    virtual void FileNameChanged() {}
};

// The base file record: what a directory entry says about the file.
class TSRFichier : public TAbstractListFichier {
public:
    TSRFichier() = default;
    // A record of a file that was not found, or whose record could not be built: only the
    // name fields and the keys (for size 0 and date 0) are set.
    explicit TSRFichier(const QString& path);
    // A record of the file `entry` found in `folder` (with trailing "/"); the path is
    // folder + entry's file name. Subclasses read the file here and may throw (FileError
    // and the like); the list then keeps a record made with the path constructor instead.
    TSRFichier(const QString& folder, const QFileInfo& entry);

    QString GetSortKey(const QString& sortId) const override;  // adds "size", "modify"

    // Sets the path to folder + entry's name and the file fields from the entry.
    void AssignEntry(const QString& folder, const QFileInfo& entry);

    uint64_t Size() const { return (uint64_t(SizeHigh) << 32) | SizeLow; }

    // Windows-style attribute bits, worked out from what Linux tells: read-only when the
    // owner may not write the file, hidden for a name starting with ".", the folder bit,
    // the reparse-point bit for a symbolic link, and archive for every other file.
    static constexpr uint32_t AttrReadOnly = 0x01;
    static constexpr uint32_t AttrHidden = 0x02;
    static constexpr uint32_t AttrDirectory = 0x10;
    static constexpr uint32_t AttrArchive = 0x20;
    static constexpr uint32_t AttrReparsePoint = 0x400;

    uint32_t SizeHigh = 0;
    uint32_t SizeLow = 0;
    TDateTime Created = 0;   // local time; the modification time where the file system
    TDateTime Modified = 0;  // keeps no birth time
    TDateTime Accessed = 0;
    uint32_t Attributes = 0;
    bool ReadOnly = false;   // bit 0 of Attributes
    QString SizeKey;         // both size halves as 16 hex digits each, then PathKey
    QString DateKey;         // Modified as "yyyymmddhhnnss", then PathKey
    // Why the file's record could not be built (the error of the record's constructor);
    // empty for a record that was read. A record with an error is still listed.
    QString OpenError;

protected:
    void FileNameChanged() override { computeKeys(); }

private:
    void computeKeys();
};

using TSRFichierPtr = std::shared_ptr<TSRFichier>;

// The class of the records a list creates: its two constructors as factories. Both may
// be called on any thread, also at the same time; fromEntry may throw to say the file
// could not be read.
struct TlfCLass {
    std::function<TSRFichierPtr(const QString& folder, const QFileInfo& entry)> fromEntry;
    std::function<TSRFichierPtr(const QString& path)> fromPath;

    explicit operator bool() const { return fromEntry && fromPath; }
};

// The class of records of type T, which has the two constructors of TSRFichier.
template <class T>
TlfCLass FichierClassOf()
{
    return TlfCLass{
        [](const QString& folder, const QFileInfo& entry) -> TSRFichierPtr {
            return std::make_shared<T>(folder, entry);
        },
        [](const QString& path) -> TSRFichierPtr { return std::make_shared<T>(path); }};
}

// A date-time of Qt as the program counts them, in local time; 0 for an invalid one.
TDateTime LocalDateTime(const QDateTime& time);

// A record of class `cls` for the file `entry` in `folder`. When the class's constructor
// throws, the record comes from its path constructor, with the entry's file fields and
// the error text in OpenError. Never throws itself (but for running out of memory).
TSRFichierPtr CreateFichier(const TlfCLass& cls, const QString& folder, const QFileInfo& entry);
// A record of class `cls` for `path`: the file is looked up first; a path that names
// nothing gives a record with its name fields only.
TSRFichierPtr CreateFichier(const TlfCLass& cls, const QString& path);

}  // namespace ts
