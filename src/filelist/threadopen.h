#pragma once
// The search thread of a file list box: walks folders, reads playlists and the paths of
// a clipboard or a drop, builds the record of every file it takes (through the list's
// CreateFichier) and hands each step to the list's thread, queued and in order: start,
// folder entered, file found, end. It sleeps between requests; an abort makes it stop
// between two directory entries, so it ends at once but for the record being built.
//
// The list box owns it and is its only user: Request and Abort are called on the list's
// thread, the list waits for the end step itself (TAbstractFichierListBox::StopOpening).

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

class QFileInfo;

namespace ts {

class TAbstractFichierListBox;

class TThreadOpen : public QThread {
    Q_OBJECT

public:
    // What a request asks for; the paths it carries follow each mode.
    enum Mode : uint8_t {
        OpenPathsMode = 0,     // files and patterns, no folder searched
        OpenFolderMode = 1,    // one folder, searched through
        OpenPlayListMode = 2,  // one playlist file
        FixedDrivesMode = 3,   // no path: every local file system
        PasteMode = 4,         // files and folders, folders searched through
        DropMode = 5,          // the same, and ".txt" files read as playlists
    };

    // Longer names on a clipboard or in a drop are not searched.
    static constexpr qsizetype MaxDroppedName = 65530;

    explicit TThreadOpen(TAbstractFichierListBox& box);
    // Ends the thread (aborting a search) and joins it.
    ~TThreadOpen() override;

    // Starts a search; the previous one must have ended.
    void Request(Mode mode, const QStringList& paths);
    void Abort() { abort_ = true; }
    // Ends the thread; its last steps are still queued to the list.
    void Shutdown();

    // Whether a mounted file system of this type on this device is a local disk we search
    // (not a pseudo, network, optical, image or snap file system).
    static bool IsFixedDrive(const QByteArray& fileSystemType, const QByteArray& device);
    // Whether `name` matches `mask`, a file name pattern with "*" and "?" ("*.*" matches
    // every name, as on Windows). Letter case counts.
    static bool MaskMatches(QStringView mask, QStringView name);

protected:
    void run() override;

private:
    int runRequest(Mode mode, const QStringList& paths);
    int scanPlayList(const QString& file);
    int scanFixedDrives();
    // The files that `pattern` (a folder and a name or mask) names, searched through the
    // subfolders when `recursive`; with `device`, never leaving that file system.
    int scan(const QString& pattern, bool recursive, const unsigned long long* device = nullptr);
    int scanEntry(const QString& folder, const QString& mask, const QFileInfo& entry,
                  bool recursive, const unsigned long long* device);
    bool aborted() const { return abort_.load(std::memory_order_relaxed); }

    TAbstractFichierListBox& box_;
    std::atomic<bool> abort_{false};

    QMutex mutex_;
    QWaitCondition wake_;
    bool pending_ = false;
    bool terminate_ = false;
    Mode mode_ = OpenPathsMode;
    QStringList paths_;
};

}  // namespace ts
