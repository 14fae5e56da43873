/*
 * Runs a worker thread that sleeps on a condition variable until a request arrives, takes it under
 * the mutex and runs it outside the lock. Each mode becomes one or more calls to scan, which lists
 * a folder against a name mask and, for every folder it enters and every record it builds, posts a
 * queued call to the list box. The mutex guards only the request fields, while abort_ is an atomic
 * that the scan checks before each entry. The list therefore always sees openStarted, then folder
 * and file steps, then openEnded with the number of records posted.
 */
#include "filelist/threadopen.h"

#include "base/text.h"
#include "filelist/fichierlistbox.h"
#include "filelist/playlist.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutexLocker>
#include <QSet>
#include <QStorageInfo>

#include <sys/stat.h>

#include <algorithm>
#include <array>

namespace ts {

namespace {

const QString AllFiles = QStringLiteral("*.*");

// The device of the file system holding `path`; false when it cannot be told.
bool DeviceOf(const QString& path, unsigned long long& device)
{
    struct stat info {};
    // stat follows links, so the device is that of the target; comparing st_dev values tells
    // whether two paths lie on the same file system.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    device = info.st_dev;
    return true;
}

bool HasWildcard(QStringView mask)
{
    return mask.contains(u'*') || mask.contains(u'?');
}

}  // namespace

TThreadOpen::TThreadOpen(TAbstractFichierListBox& box) : box_(box)
{
    // Deep folder trees are searched by recursion.
    setStackSize(8 * 1024 * 1024);
}

TThreadOpen::~TThreadOpen()
{
    Shutdown();
}

void TThreadOpen::Request(Mode mode, const QStringList& paths)
{
    QMutexLocker lock(&mutex_);
    // Cleared here so that an Abort left over from the previous search does not cancel this one.
    abort_ = false;
    mode_ = mode;
    paths_ = paths;
    pending_ = true;
    wake_.wakeAll();
}

void TThreadOpen::Shutdown()
{
    {
        QMutexLocker lock(&mutex_);
        terminate_ = true;
        // Setting abort_ as well makes a running scan return early, so the loop reaches its
        // terminate_ check without finishing the search.
        abort_ = true;
        wake_.wakeAll();
    }
    wait();
}

void TThreadOpen::run()
{
    for (;;) {
        Mode mode;
        QStringList paths;
        {
            QMutexLocker lock(&mutex_);
            // Loops because a wait can end without a request or shutdown having been set.
            while (!pending_ && !terminate_)
                wake_.wait(&mutex_);
            // Shutdown wins over a pending request: a request made just before it is dropped
            // without its start or end steps.
            if (terminate_)
                return;
            pending_ = false;
            mode = mode_;
            // Swapping leaves paths_ empty and moves the list out without copying it while the
            // lock is held.
            paths.swap(paths_);
        }
        // Queued calls run later on the list box's thread, in the order they were posted, so the
        // steps arrive in order.
        QMetaObject::invokeMethod(&box_, [box = &box_] { box->openStarted(); }, Qt::QueuedConnection);
        const int found = runRequest(mode, paths);
        QMetaObject::invokeMethod(&box_, [box = &box_, found] { box->openEnded(found); },
                                  Qt::QueuedConnection);
    }
}

int TThreadOpen::runRequest(Mode mode, const QStringList& paths)
{
    int found = 0;
    switch (mode) {
    case OpenPathsMode:
        for (const QString& path : paths) {
            if (aborted())
                break;
            found += scan(path, false);
        }
        break;
    case OpenFolderMode:
        // No folder means nothing, not the root of the file system.
        if (!paths.isEmpty() && !paths.first().isEmpty())
            found = scan(IncludeTrailingPathDelimiter(paths.first()) + AllFiles, true);
        break;
    case OpenPlayListMode:
        if (!paths.isEmpty())
            found = scanPlayList(paths.first());
        break;
    case FixedDrivesMode:
        found = scanFixedDrives();
        break;
    case PasteMode:
    case DropMode:
        for (const QString& path : paths) {
            if (aborted())
                break;
            if (path.isEmpty() || path.size() > MaxDroppedName)
                continue;
            // Only a drop reads ".txt" files as playlists; a pasted ".txt" file is listed like any
            // other file.
            if (mode == DropMode && ExtractFileExt(ExtractFileName(path)) == u".txt")
                found += scanPlayList(path);
            else
                found += scan(path, true);
        }
        break;
    }
    return found;
}

int TThreadOpen::scanPlayList(const QString& file)
{
    int found = 0;
    for (const QString& entry : ReadPlayList(file)) {
        if (aborted())
            break;
        found += scan(entry, false);
    }
    return found;
}

bool TThreadOpen::IsFixedDrive(const QByteArray& fileSystemType, const QByteArray& device)
{
    // Memory, kernel and container plumbing; network shares; optical discs and mounted
    // images; snap packages (squashfs on loop devices).
    static const QSet<QByteArray> notDisks = {
        "proc", "sysfs", "devtmpfs", "devpts", "tmpfs", "ramfs", "cgroup", "cgroup2",
        "securityfs", "pstore", "debugfs", "tracefs", "configfs", "fusectl", "mqueue",
        "hugetlbfs", "bpf", "autofs", "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs",
        "selinuxfs", "nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "ceph", "glusterfs",
        "afs", "davfs", "squashfs", "iso9660", "udf", "none"};
    if (fileSystemType.isEmpty() || notDisks.contains(fileSystemType))
        return false;
    // FUSE file systems are network or virtual ones (sshfs, gvfs, portals) except those
    // on a block device (NTFS and exFAT disks).
    if (fileSystemType.startsWith("fuse") && fileSystemType != "fuseblk")
        return false;
    return !device.startsWith("/dev/loop");
}

int TThreadOpen::scanFixedDrives()
{
    QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    // Parents first, so that a file system mounted twice (a bind mount) is searched under
    // its shortest path.
    std::sort(volumes.begin(), volumes.end(), [](const QStorageInfo& a, const QStorageInfo& b) {
        // Shorter root paths sort first, so "/" is visited before "/home", and a second mount of a
        // device already searched is skipped.
        return a.rootPath().size() < b.rootPath().size();
    });
    QSet<unsigned long long> searched;
    int found = 0;
    for (const QStorageInfo& volume : volumes) {
        if (aborted())
            break;
        unsigned long long device = 0;
        if (!volume.isValid() || !volume.isReady()
            || !IsFixedDrive(volume.fileSystemType(), volume.device())
            || !DeviceOf(volume.rootPath(), device) || searched.contains(device))
            continue;
        searched.insert(device);
        // Passing the device keeps this walk out of other mounts below the root, which are
        // searched from their own entry instead.
        found += scan(IncludeTrailingPathDelimiter(volume.rootPath()) + AllFiles, true, &device);
    }
    return found;
}

bool TThreadOpen::MaskMatches(QStringView mask, QStringView name)
{
    // Taken first because the general matcher would demand a dot for "*.*", while here it also
    // matches names without one.
    if (mask == AllFiles || mask == u"*")
        return true;
    // Greedy matching that goes back to the last "*" on a mismatch.
    qsizetype m = 0, n = 0, star = -1, resume = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == u'?' || mask[m] == name[n])) {
            ++m;
            ++n;
        } else if (m < mask.size() && mask[m] == u'*') {
            star = m++;
            resume = n;
        } else if (star >= 0) {
            m = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest of the name.
    while (m < mask.size() && mask[m] == u'*')
        ++m;
    return m == mask.size();
}

int TThreadOpen::scan(const QString& pattern, bool recursive, const unsigned long long* device)
{
    if (aborted() || pattern.isEmpty())
        return 0;
    // A relative pattern is resolved against the process's current folder.
    const QString full = QDir::cleanPath(QFileInfo(pattern).absoluteFilePath());
    const QString folder = ExtractFilePath(full);
    QString mask = ExtractFileName(full);
    if (mask.isEmpty())
        mask = AllFiles;  // the root folder itself
    if (recursive) {
        // Posted for every recursive call, subfolders included, before any of that folder's files.
        QMetaObject::invokeMethod(&box_, [box = &box_, folder] { box->openFolderFound(folder); },
                                  Qt::QueuedConnection);
    }

    int found = 0;
    // A name with no wildcard is looked up directly; a missing one is passed on only when the box
    // lists unreadable entries.
    if (!HasWildcard(mask)) {
        const QFileInfo entry(folder + mask);
        if (entry.exists() || box_.ListUnreadable)
            found += scanEntry(folder, mask, entry, recursive, device);
        return found;
    }
    // Hidden and system entries are included; excluding "." and ".." keeps the recursion from
    // revisiting the same folder or its parent.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (!aborted() && it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        if (MaskMatches(mask, entry.fileName()))
            found += scanEntry(folder, mask, entry, recursive, device);
    }
    return found;
}

int TThreadOpen::scanEntry(const QString& folder, const QString& mask, const QFileInfo& entry,
                           bool recursive, const unsigned long long* device)
{
    const QString name = entry.fileName();
    if (entry.isDir()) {
        // Links to folders are not followed: they may lead back up the tree.
        if (!recursive || entry.isSymLink())
            return 0;
        const QString subfolder = folder + name + u'/';
        unsigned long long subDevice = 0;
        // A subfolder whose device cannot be read or differs from the one searched is skipped, so
        // a whole-drive walk stays on one file system.
        if (device && (!DeviceOf(subfolder, subDevice) || subDevice != *device))
            return 0;
        // When the folder itself was the named target, all its contents are taken; otherwise the
        // mask carries down, so "*.mp3" is applied in every subfolder.
        return scan(subfolder + (name == mask ? AllFiles : mask), true, device);
    }
    // Only regular files are read: a pipe or a device would block whoever reads it. The
    // others are listed, unread, only when asked for.
    if (!entry.isFile() && !box_.ListUnreadable)
        return 0;
    // The extension is lowercased before the box's test sees it.
    const auto& test = box_.OnOpenTestExtension;
    if (test && !test(ExtractFileExt(name).toLower()))
        return 0;
    if (aborted())
        return 0;
    // The record is built on this thread; a null record is skipped and not counted.
    TSRFichierPtr record = box_.CreateFichier(folder, entry);
    if (!record)
        return 0;
    QMetaObject::invokeMethod(
        &box_, [box = &box_, folder, record] { box->openFileFound(folder, record); },
        Qt::QueuedConnection);
    // The count is of records posted to the box, so openEnded receives the total of all files
    // handed over.
    return 1;
}

}  // namespace ts
