#pragma once
// The file list box without its widget: the listed records in the order of a sort key,
// which of them are selected, the current item (the caret of the view) and the active
// record (the file the program works on, announced by OnActiveChange). The widget in the
// user interface shows this model and hands mouse, key, drag and drop events to it; the
// command engine adds, replaces and removes records in it; the file-list manager runs its
// searches. A search runs on the list's own thread (TThreadOpen) and hands every change
// of the list back to the thread that owns the list.
//
// Threads. Everything here is called on the thread that owns the list (the main thread),
// which needs a running event loop (QCoreApplication) for searches. Only OnOpenTestExtension
// and CreateFichier run on the search thread; the first must therefore be safe to call
// there. Signals are emitted on the owner's thread.
//
// Views. As an item model it has one row per item: the display text is the record's Name,
// the tool tip its FileName (and the OpenError of a file that could not be read), and
// SelectedRole tells whether the item is selected. The selection and the current item are
// the model's; a view mirrors them (dataChanged with SelectedRole, CurrentIndexChanged,
// and after modelReset every row again) and reports the user's clicks through SetSelected
// and SetCurrentIndex, then calls UpdateCounts and UpdateActive when the mouse button or
// the navigation key is released.

#include "filelist/fichierlist.h"
#include "filelist/listfichier.h"

#include <QAbstractListModel>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QMimeData;

namespace ts {

class TThreadOpen;

class TAbstractFichierListBox : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { SelectedRole = Qt::UserRole + 1 };

    explicit TAbstractFichierListBox(QObject* parent = nullptr);
    // Stops a running search; the list itself is left as it is (no signal is emitted).
    ~TAbstractFichierListBox() override;

    // --- Settings -----------------------------------------------------------------------
    // Select the files that a search adds.
    bool SelectionnerOuverts() const { return selectionnerOuverts_; }
    void SetSelectionnerOuverts(bool value) { selectionnerOuverts_ = value; }
    QString PreferredFolder() const { return preferredFolder_; }
    void SetPreferredFolder(const QString& folder) { preferredFolder_ = folder; }
    QString PreferredPlayList() const { return preferredPlayList_; }
    void SetPreferredPlayList(const QString& file) { preferredPlayList_ = file; }
    // Accept files dropped from the file manager (dropMimeData).
    bool AcceptFiles() const { return acceptFiles_; }
    void SetAcceptFiles(bool value) { acceptFiles_ = value; }
    const TSortIndex& SortIndex() const { return sortIndex_; }
    // The tool tip of the list: "3 files selected among 12" and the like.
    QString Hint() const { return hint_; }

    // Asked on the search thread for every file found, with its lower-case extension
    // (".avi"); false leaves the file out. Unassigned, every file is taken.
    std::function<bool(const QString& lowerExtension)> OnOpenTestExtension;
    // When set, entries that cannot be read as files are listed too, as records with their
    // OpenError: named paths and playlist entries that do not exist, dangling links, pipes,
    // devices and sockets (folder searches give the last three when their extension passes).
    // Off, they are left out. Set while no search runs.
    bool ListUnreadable = false;
    // Asked before a record is listed; false refuses it.
    std::function<bool(const TSRFichierPtr& record)> BeforeLister;

    // --- Items --------------------------------------------------------------------------
    int Count() const { return int(items_.size()); }
    TSRFichierPtr Record(int index) const;  // null outside the items
    QString Key(int index) const;
    bool IsSelected(int index) const;
    int SelectedCount() const { return selectedCount_; }
    std::vector<TSRFichierPtr> SelectedRecords() const;
    // The caret of the view, -1 for none. Changing it announces nothing (see UpdateActive).
    int CurrentIndex() const { return current_; }
    void SetCurrentIndex(int index);
    // Selects or deselects one item, for the view; UpdateCounts announces it.
    void SetSelected(int index, bool selected);
    // The record last announced by OnActiveChange; null when none is active.
    TSRFichierPtr ActiveRecord() const { return active_; }
    // Index of the first item whose FileName equals `path` exactly, or -1.
    int IndexOfPath(const QString& path) const;
    int IndexOfRecord(const TSRFichierPtr& record) const;
    // FileName of the current item, or empty.
    QString ActivePath() const;
    // Appends every item's FileName, in list order.
    void AddPathsTo(QStringList& paths) const;

    // --- Changes ------------------------------------------------------------------------
    // Inserts the record at the place of its sort key, or moves it there when an item has
    // its path already (that item goes, the record takes its place). The item is selected
    // when `select` is, or when it replaces the current item and that one was selected;
    // the current item stays on its record. The first record of an empty list becomes
    // active when selected. Returns the item index, -1 when BeforeLister refused it.
    int AddFichier(const TSRFichierPtr& record, bool select);
    // The listed record of `path`, or a new one from the cache, added unselected.
    virtual TSRFichierPtr AddFile(const QString& path) = 0;
    // Removes the item of `record`; when it was the current item, no item is current and
    // OnActiveChange(none) is raised if a record was active.
    virtual void RemoveFichier(const TSRFichierPtr& record);
    // Puts `newRecord` in the list instead of `oldRecord` (each at its own key): it is
    // selected, and becomes the current item when no record is active any more.
    void ReplaceFichier(const TSRFichierPtr& oldRecord, const TSRFichierPtr& newRecord);
    // The item of `oldRecord` holds `newRecord` from now on, at the same place; so does
    // the active record. Returns the item index, or -1 when `oldRecord` is not listed.
    virtual int ReplaceObject(const TSRFichierPtr& oldRecord, const TSRFichierPtr& newRecord);
    // Gives a listed record a new path (after the file was moved) and puts it back at the
    // place of its new key, selected; the current item stays on it.
    void RenameFichier(const TSRFichierPtr& record, const QString& newPath);
    // Removes every selected item (their records stay in the cache) and makes the item
    // before the first removed one current, or the first item.
    void RemoveSelected();
    virtual void ClearList();
    void Clear() { ClearList(); }

    // -1 clears the current item; an item index makes that item current and selected;
    // any other index does nothing. Then UpdateCounts and UpdateActive.
    void SetActive(int index);
    // All: select every item; otherwise only the current one.
    void SelectAllFiles(bool all);
    void SelectRecord(const TSRFichierPtr& record);
    // Sorts by `sortIndex`; the same records stay selected and active.
    void SetSortIndex(const TSortIndex& sortIndex);
    // Sorts again by the keys the records give now.
    void Resort();

    // Raises OnCountsChange, after refreshing Hint when the counts changed.
    void UpdateCounts();
    // Makes the record of the current item active and announces it (also when it was
    // active already), or announces none when there is no current item.
    void UpdateActive();

    // Writes every listed path to a playlist named `file` with the extension ".txt" (see
    // playlist.h). Throws FileOpenError or FileIoError.
    void SaveList(const QString& file, const QString& title, const QString& subtitle) const;

    // The class of the records this list creates.
    virtual void SetFichierClass(TlfCLass cls) = 0;
    // The record of a file that a search found. Called on the search thread.
    virtual TSRFichierPtr CreateFichier(const QString& folder, const QFileInfo& entry) = 0;

    // --- Searches -----------------------------------------------------------------------
    // Each stops the running search first (StopOpening), then starts on the search thread.
    // Paths: files or patterns ("/v/*.avi") taken as they are, no folder searched.
    void OpenPaths(const QStringList& paths);
    // Every file in the folder and its subfolders (symbolic links to folders not followed).
    void OpenFolder(const QString& folder);
    // The files and patterns the playlist names, relative ones against its folder.
    void OpenPlayList(const QString& file);
    void OpenPreferredFolder();
    void OpenPreferredPlayList();  // only when that file exists
    // Every file of every mounted local file system.
    void ScanFixedDrives();
    // The files and folders of the clipboard (folders searched through); needs a
    // QGuiApplication, without one nothing is found.
    void PasteFiles();
    void PasteFiles(const QMimeData* data);
    // Dropped files and folders; a dropped ".txt" file is read as a playlist.
    void DropFiles(const QMimeData* data);
    // Aborts the running search and waits for its end, processing events (so the
    // changes it had found are all applied when this returns).
    void StopOpening();
    bool IsOpening() const { return busy_; }

    // The local files a clipboard or drop carries (a URI list, or GNOME's copied files).
    static QStringList LocalFilesOf(const QMimeData* data);

    // --- Item model ---------------------------------------------------------------------
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;  // their paths as URIs
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;  // DropFiles when AcceptFiles

signals:
    void OnOpenStart();
    void OnOpenEnd(int nb);
    // A recursive search entered the folder `wfolder` (with trailing "/").
    void OnOpenFolderFound(const QString& wfolder);
    // A search listed the record `sf` of a file found in `wfolder`.
    void OnOpenFileFound(const QString& wfolder, const ts::TSRFichierPtr& sf);
    void OnCountsChange(int iselcount, int icount);
    // The active record, null for none.
    void OnActiveChange(const ts::TSRFichierPtr& actif);
    // For views: the current item moved (also when items before it came or went).
    void CurrentIndexChanged(int index);

protected:
    // The list keeps its cache in step: a listed record is the newest record of its path,
    // a removed or replaced one is forgotten. Defaults do nothing.
    virtual void Listed(const TSRFichierPtr&) {}
    virtual void Forgotten(const TSRFichierPtr&) {}
    virtual void Renamed(const TSRFichierPtr& record, const QString& newPath);
    // Stops and joins the search thread; subclasses whose CreateFichier uses their own
    // members call it first thing in their destructor. Safe to call twice.
    void ShutdownOpener();

private:
    friend class TThreadOpen;

    // Items are in the order of (key, order): `order` grows with every insertion and
    // follows the list after a sort, so that items of equal keys keep theirs and every item
    // is found by a binary search.
    struct Item {
        TSRFichierPtr record;
        QString key;
        bool selected = false;
        QString path;  // the record's FileName when it was listed
        quint64 order = 0;
    };
    struct Place {
        QString key;
        quint64 order = 0;
    };

    int addFichier(const TSRFichierPtr& record, bool select, bool mayActivate);
    void insertItem(int position, Item item);
    void removeItem(int index);
    void setCurrent(int index);
    bool setSelectedAt(int index, bool selected);
    void sortItems();
    void request(int mode, const QStringList& paths);
    // Steps of a search, run here from the search thread.
    void openStarted();
    void openFolderFound(const QString& folder);
    void openFileFound(const QString& folder, const TSRFichierPtr& record);
    void openEnded(int count);
    // Found records that sort before the end of a long list wait here and go in together,
    // merged in one pass: inserted one by one into the middle of a list of n items they
    // would cost n each.
    void flushFound();

public:
    // A list this long takes found records that do not come last in batches.
    static constexpr std::size_t BatchFromCount = 4096;

private:

    int indexOfPlace(const Place& place) const;
    void forgetPlaces(const Item& item);
    void rememberPlaces(const Item& item);

    std::vector<Item> items_;
    // Where each listed record and path is, so that finding one costs a binary search
    // whatever the length of the list.
    QHash<const TSRFichier*, Place> places_;
    QMultiHash<QString, const TSRFichier*> paths_;
    quint64 nextOrder_ = 0;
    std::vector<TSRFichierPtr> found_;
    QHash<QString, std::size_t> foundPaths_;  // index in found_ of the last record of each path
    int current_ = -1;
    int selectedCount_ = 0;
    TSRFichierPtr active_;
    TSortIndex sortIndex_;
    QString hint_;
    int lastSelected_ = -1;
    int lastCount_ = -1;

    bool selectionnerOuverts_ = false;
    bool acceptFiles_ = false;
    QString preferredFolder_;
    QString preferredPlayList_;

    bool busy_ = false;
    std::unique_ptr<TThreadOpen> opener_;
};

// The list box that draws its records from a cache of its own, which keeps every record
// made while the list lives.
class TCustomFichierListBox2 : public TAbstractFichierListBox {
    Q_OBJECT

public:
    explicit TCustomFichierListBox2(QObject* parent = nullptr);
    ~TCustomFichierListBox2() override;

    TFichierList& FichierList() { return cache_; }

    TSRFichierPtr AddFile(const QString& path) override;
    void SetFichierClass(TlfCLass cls) override;
    TSRFichierPtr CreateFichier(const QString& folder, const QFileInfo& entry) override;

protected:
    void Listed(const TSRFichierPtr& record) override;
    void Forgotten(const TSRFichierPtr& record) override;
    void Renamed(const TSRFichierPtr& record, const QString& newPath) override;

private:
    TFichierList cache_;
};

using TFichierListbox2 = TCustomFichierListBox2;

}  // namespace ts

Q_DECLARE_METATYPE(ts::TSRFichierPtr)
