/*
 * Keeps path-to-record entries under one mutex, along with the record class or chooser that new
 * records get. GetOrCreate looks a path up, builds a record outside the lock through
 * CreateFichier, then calls store, which returns an entry another thread stored meanwhile. Put,
 * Remove and Rename are how the list box keeps the cache in line with what it lists.
 */
#include "filelist/fichierlist.h"

#include "base/text.h"

#include <QMutexLocker>

namespace ts {

TFichierList::TFichierList() : class_(FichierClassOf<TSRFichier>()) {}

void TFichierList::SetFichierClass(TlfCLass cls)
{
    QMutexLocker lock(&mutex_);
    // A null class falls back to TSRFichier; the cache is emptied either way.
    class_ = cls ? std::move(cls) : FichierClassOf<TSRFichier>();
    records_.clear();
}

TlfCLass TFichierList::FichierClass() const
{
    QMutexLocker lock(&mutex_);
    return class_;
}

void TFichierList::SetClassChooser(ClassChooser chooser)
{
    QMutexLocker lock(&mutex_);
    chooser_ = std::move(chooser);
    records_.clear();
}

TlfCLass TFichierList::ClassFor(const QString& path) const
{
    // Class and chooser are copied under the lock, so the chooser can run unlocked.
    TlfCLass cls;
    ClassChooser chooser;
    {
        QMutexLocker lock(&mutex_);
        cls = class_;
        chooser = chooser_;
    }
    // The chooser sees the lowercase extension of the file name (".avi"); when it returns an empty
    // class, the list's class applies.
    if (chooser) {
        // The chooser is the program's: called without the lock.
        if (TlfCLass chosen = chooser(ExtractFileExt(ExtractFileName(path)).toLower()))
            return chosen;
    }
    return cls;
}

TSRFichierPtr TFichierList::findLocked(const QString& path) const
{
    const TSRFichierPtr record = records_.value(path);
    // A record renamed behind the cache's back no longer stands for this path; a file
    // that could not be read is tried again.
    return record && record->FileName == path && record->OpenError.isEmpty() ? record : nullptr;
}

TSRFichierPtr TFichierList::Find(const QString& path) const
{
    QMutexLocker lock(&mutex_);
    return findLocked(path);
}

TSRFichierPtr TFichierList::store(const TSRFichierPtr& made)
{
    QMutexLocker lock(&mutex_);
    // A valid entry stored meanwhile wins; an entry with an OpenError or a stale name is replaced
    // by the new record.
    if (TSRFichierPtr earlier = findLocked(made->FileName))
        return earlier;
    records_.insert(made->FileName, made);
    return made;
}

TSRFichierPtr TFichierList::GetOrCreate(const QString& path)
{
    if (TSRFichierPtr record = Find(path))
        return record;
    // Built without the lock, so a slow file holds up no other thread.
    TSRFichierPtr made = CreateFichier(ClassFor(path), path);
    if (made->FileName != path)
        return made;  // a class that names its records otherwise: nothing to cache by
    return store(made);
}

TSRFichierPtr TFichierList::GetOrCreate(const QString& folder, const QFileInfo& entry)
{
    // The folder is joined by plain concatenation, so it must end with a separator.
    const QString path = folder + entry.fileName();
    if (TSRFichierPtr record = Find(path))
        return record;
    TSRFichierPtr made = CreateFichier(ClassFor(path), folder, entry);
    if (made->FileName != path)
        return made;
    return store(made);
}

void TFichierList::Put(const TSRFichierPtr& record)
{
    if (!record)
        return;
    QMutexLocker lock(&mutex_);
    // Replaces whatever is cached under the path, even a valid record.
    records_.insert(record->FileName, record);
}

void TFichierList::eraseLocked(const TSRFichierPtr& record)
{
    // At most one entry goes: the one under its current name if it holds this record, else the
    // first one holding it found by scanning the whole hash.
    const auto it = records_.find(record->FileName);
    if (it != records_.end() && it.value() == record) {
        records_.erase(it);
        return;
    }
    // Cached under an older path.
    for (auto other = records_.begin(); other != records_.end(); ++other) {
        if (other.value() == record) {
            records_.erase(other);
            return;
        }
    }
}

void TFichierList::Remove(const TSRFichierPtr& record)
{
    if (!record)
        return;
    QMutexLocker lock(&mutex_);
    eraseLocked(record);
}

void TFichierList::Rename(const TSRFichierPtr& record, const QString& newPath)
{
    if (!record)
        return;
    QMutexLocker lock(&mutex_);
    eraseLocked(record);
    // Any other record cached under newPath is replaced.
    record->SetFileName(newPath);
    records_.insert(newPath, record);
}

void TFichierList::ClearAll()
{
    QHash<QString, TSRFichierPtr> old;
    {
        QMutexLocker lock(&mutex_);
        // The records are swapped out under the lock and released when `old` goes out of scope.
        old.swap(records_);
    }
    // The records are freed here, outside the lock.
}

int TFichierList::Count() const
{
    QMutexLocker lock(&mutex_);
    // Records with an OpenError count too.
    return int(records_.size());
}

}  // namespace ts
