#pragma once
// The cache of file records: every record made while the program runs, one per path, so
// that listing a file again reuses its record instead of reading the file again. The list
// box draws its records from here; the cache owns them together with whoever lists them.
//
// Threads: every function may be called from any thread. Records are built outside the
// lock, so a slow file does not hold up others; when two threads build the record of the
// same path at once, the first one stored wins and both get it.

#include "filelist/listfichier.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <functional>

namespace ts {

class TFichierList {
public:
    // Picks the record class from a file's lower-case extension (".avi"); an empty class
    // means the default one.
    using ClassChooser = std::function<TlfCLass(const QString& lowerExt)>;

    TFichierList();  // records of class TSRFichier

    // The class of new records. Changing it, or the chooser, forgets the cached records,
    // which are of the class before.
    void SetFichierClass(TlfCLass cls);
    TlfCLass FichierClass() const;
    void SetClassChooser(ClassChooser chooser);
    // The class a new record of `path` gets.
    TlfCLass ClassFor(const QString& path) const;

    // The cached record of `path` (exact comparison: Linux file names differ by case).
    // Records with an OpenError are not reused: their file is read again.
    TSRFichierPtr Find(const QString& path) const;
    // The cached record of `path`, or a new one, built and cached.
    TSRFichierPtr GetOrCreate(const QString& path);
    // The same for a file just found by a directory search, which saves looking it up.
    TSRFichierPtr GetOrCreate(const QString& folder, const QFileInfo& entry);

    // `record` becomes the cached record of its path (a newer record of a file).
    void Put(const TSRFichierPtr& record);
    // Forgets `record` if it is the cached record of its path.
    void Remove(const TSRFichierPtr& record);
    // Gives `record` the path `newPath` (SetFileName) and caches it under that path.
    void Rename(const TSRFichierPtr& record, const QString& newPath);
    // Forgets every record.
    void ClearAll();
    int Count() const;

private:
    TSRFichierPtr findLocked(const QString& path) const;
    TSRFichierPtr store(const TSRFichierPtr& made);
    void eraseLocked(const TSRFichierPtr& record);

    mutable QMutex mutex_;
    QHash<QString, TSRFichierPtr> records_;
    TlfCLass class_;
    ClassChooser chooser_;
};

}  // namespace ts
