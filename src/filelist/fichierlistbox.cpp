/*
 * A list model of file records kept sorted by sort key, with selection flags, a current row and an
 * active record. items_ stays ordered by (key, order), where order is a unique, ever-growing
 * number. places_ maps each record to its key and order, and paths_ maps each path to its records,
 * so index lookups are binary searches in items_. Searches run on TThreadOpen, which reports
 * through openStarted, openFileFound and openEnded; found files are added one by one or gathered
 * in found_ and merged by flushFound. Listed, Forgotten, Renamed and BeforeLister are hooks, which
 * TCustomFichierListBox2 backs with a TFichierList cache.
 */
#include "filelist/fichierlistbox.h"

#include "filelist/playlist.h"
#include "filelist/threadopen.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <iterator>

namespace ts {

TAbstractFichierListBox::TAbstractFichierListBox(QObject* parent)
    : QAbstractListModel(parent), sortIndex_(SortIndexAlpha()),
      opener_(std::make_unique<TThreadOpen>(*this))
{
    // The search thread starts at once and lives as long as this object.
    opener_->start();
}

TAbstractFichierListBox::~TAbstractFichierListBox()
{
    ShutdownOpener();
}

void TAbstractFichierListBox::ShutdownOpener()
{
    // The steps it still queued are dropped with this object.
    opener_->Shutdown();
}

// --- Items ------------------------------------------------------------------------------

TSRFichierPtr TAbstractFichierListBox::Record(int index) const
{
    // An index out of range gives null, just as Key gives an empty string and IsSelected false.
    return index >= 0 && index < Count() ? items_[size_t(index)].record : nullptr;
}

QString TAbstractFichierListBox::Key(int index) const
{
    return index >= 0 && index < Count() ? items_[size_t(index)].key : QString();
}

bool TAbstractFichierListBox::IsSelected(int index) const
{
    return index >= 0 && index < Count() && items_[size_t(index)].selected;
}

std::vector<TSRFichierPtr> TAbstractFichierListBox::SelectedRecords() const
{
    std::vector<TSRFichierPtr> records;
    for (const Item& item : items_) {
        if (item.selected)
            records.push_back(item.record);
    }
    return records;
}

void TAbstractFichierListBox::SetCurrentIndex(int index)
{
    // Only current_ moves, with CurrentIndexChanged if it changed; selection and the active record
    // are left alone.
    setCurrent(index >= 0 && index < Count() ? index : -1);
}

void TAbstractFichierListBox::SetSelected(int index, bool selected)
{
    if (index >= 0 && index < Count())
        setSelectedAt(index, selected);
}

int TAbstractFichierListBox::indexOfPlace(const Place& place) const
{
    // items_ is ordered by key and, among equal keys, by order, so this lower_bound lands on the
    // exact item; a place whose order is no longer listed gives -1.
    const auto at = std::lower_bound(items_.begin(), items_.end(), place, [](const Item& item, const Place& p) {
        return item.key < p.key || (item.key == p.key && item.order < p.order);
    });
    return at != items_.end() && at->order == place.order && at->key == place.key ? int(at - items_.begin()) : -1;
}

int TAbstractFichierListBox::IndexOfPath(const QString& path) const
{
    int first = -1;
    // A path may map to several records; the lowest listed index among them is returned, or -1
    // when none is listed.
    for (auto it = paths_.constFind(path); it != paths_.cend() && it.key() == path; ++it) {
        const auto place = places_.constFind(it.value());
        const int index = place == places_.cend() ? -1 : indexOfPlace(*place);
        if (index >= 0 && (first < 0 || index < first))
            first = index;
    }
    return first;
}

int TAbstractFichierListBox::IndexOfRecord(const TSRFichierPtr& record) const
{
    if (!record)
        return -1;
    const auto place = places_.constFind(record.get());
    return place == places_.cend() ? -1 : indexOfPlace(*place);
}

void TAbstractFichierListBox::rememberPlaces(const Item& item)
{
    // One place per record, replacing an older one, while paths_ gains another pair.
    places_.insert(item.record.get(), Place{item.key, item.order});
    paths_.insert(item.path, item.record.get());
}

void TAbstractFichierListBox::forgetPlaces(const Item& item)
{
    const auto place = places_.find(item.record.get());
    // A place is removed only when it belongs to this item's order, so dropping an older item of a
    // record keeps the place of its newer item.
    if (place != places_.end() && place->order == item.order)
        places_.erase(place);
    paths_.remove(item.path, item.record.get());
}

QString TAbstractFichierListBox::ActivePath() const
{
    // Follows current_, not active_.
    return current_ >= 0 ? items_[size_t(current_)].record->FileName : QString();
}

void TAbstractFichierListBox::AddPathsTo(QStringList& paths) const
{
    for (const Item& item : items_)
        paths.append(item.record->FileName);
}

// --- Item bookkeeping -------------------------------------------------------------------

void TAbstractFichierListBox::insertItem(int position, Item item)
{
    // Rows are announced before the vector changes, as Qt's model rules need.
    beginInsertRows(QModelIndex(), position, position);
    if (item.selected)
        ++selectedCount_;
    // The path is the record's name at insertion; forgetPlaces later removes by this copy.
    item.path = item.record->FileName;
    item.order = nextOrder_++;
    rememberPlaces(item);
    items_.insert(items_.begin() + position, std::move(item));
    endInsertRows();
    // A current item at or after the new row moves down one.
    if (current_ >= position)
        setCurrent(current_ + 1);
}

void TAbstractFichierListBox::removeItem(int index)
{
    beginRemoveRows(QModelIndex(), index, index);
    if (items_[size_t(index)].selected)
        --selectedCount_;
    forgetPlaces(items_[size_t(index)]);
    items_.erase(items_.begin() + index);
    endRemoveRows();
    // Removing the current item leaves none current; items below it move up one.
    if (current_ == index)
        setCurrent(-1);
    else if (current_ > index)
        setCurrent(current_ - 1);
}

void TAbstractFichierListBox::setCurrent(int index)
{
    if (current_ == index)
        return;
    current_ = index;
    emit CurrentIndexChanged(index);
}

bool TAbstractFichierListBox::setSelectedAt(int index, bool selected)
{
    Item& item = items_[size_t(index)];
    // Returns whether the flag changed; counts are not announced here, so the caller runs
    // UpdateCounts.
    if (item.selected == selected)
        return false;
    item.selected = selected;
    selectedCount_ += selected ? 1 : -1;
    const QModelIndex at = this->index(index);
    emit dataChanged(at, at, {SelectedRole});
    return true;
}

// --- Changes ----------------------------------------------------------------------------

int TAbstractFichierListBox::AddFichier(const TSRFichierPtr& record, bool select)
{
    return addFichier(record, select, true);
}

int TAbstractFichierListBox::addFichier(const TSRFichierPtr& record, bool select, bool mayActivate)
{
    // Taken before anything changes, so that only the first file added to an empty list can become
    // active.
    const bool wasEmpty = items_.empty();
    if (!record || (BeforeLister && !BeforeLister(record)))
        return -1;

    // An item of the same path goes; when it was the current item, the new one is.
    const int same = IndexOfPath(record->FileName);
    // Both are read before removeItem, which would reset current_ to -1.
    const bool replacesCurrent = same >= 0 && same == current_;
    const bool currentSelected = current_ >= 0 && items_[size_t(current_)].selected;
    if (same >= 0)
        removeItem(same);

    // Path and order are filled in by insertItem; the new item keeps the selection of the current
    // item it replaces.
    Item item{record, record->GetSortKey(sortIndex_.Id), select || (replacesCurrent && currentSelected), {}, 0};
    // After the keys equal to it: with letter case ignored in keys, two Linux files may
    // share one, and they keep the order they came in.
    const auto at = std::upper_bound(items_.begin(), items_.end(), item.key,
                                     [](const QString& key, const Item& other) { return key < other.key; });
    // With keys a, b, b listed, a new b goes to position 3.
    const int position = int(at - items_.begin());
    insertItem(position, std::move(item));
    if (replacesCurrent)
        setCurrent(position);
    Listed(record);

    UpdateCounts();
    if (wasEmpty && select && mayActivate)
        SetActive(0);
    return position;
}

void TAbstractFichierListBox::RemoveFichier(const TSRFichierPtr& record)
{
    const int index = IndexOfRecord(record);
    if (index < 0)
        return;
    // removeItem does not call Forgotten; that hook runs next, once the row is gone.
    removeItem(index);
    Forgotten(record);
    if (active_ == record && current_ >= 0)
        active_ = nullptr;  // the current item is another one: UpdateActive announces it
    UpdateCounts();
    // When the removed item was current, current_ is -1 now and UpdateActive announces that no
    // record is active.
    UpdateActive();
}

void TAbstractFichierListBox::ReplaceFichier(const TSRFichierPtr& oldRecord, const TSRFichierPtr& newRecord)
{
    const int index = IndexOfRecord(oldRecord);
    if (index >= 0)
        removeItem(index);
    // active_ is cleared without a signal; what follows decides what is announced.
    const bool wasActive = oldRecord && active_ == oldRecord;
    if (wasActive)
        active_ = nullptr;
    // When the same record is passed as both, it stays known to the hooks.
    if (oldRecord != newRecord)
        Forgotten(oldRecord);

    const int position = addFichier(newRecord, false, false);
    if (position < 0) {
        // Refused: the old record went all the same.
        UpdateCounts();
        if (wasActive) {
            setCurrent(-1);
            emit OnActiveChange(nullptr);
        }
        return;
    }
    // With no active record the new item becomes current; setCurrent neither sets active_ nor
    // sends OnActiveChange.
    if (!active_)
        setCurrent(position);
    // The replacement is always selected.
    setSelectedAt(position, true);
    UpdateCounts();
}

int TAbstractFichierListBox::ReplaceObject(const TSRFichierPtr& oldRecord, const TSRFichierPtr& newRecord)
{
    const int index = IndexOfRecord(oldRecord);
    if (index < 0 || !newRecord)
        return -1;
    // The item keeps its key and order, so it stays in its row even if the new record would sort
    // elsewhere, until Resort moves it.
    Item& item = items_[size_t(index)];
    forgetPlaces(item);
    item.record = newRecord;
    item.path = newRecord->FileName;
    rememberPlaces(item);
    if (active_ == oldRecord)
        active_ = newRecord;
    Forgotten(oldRecord);
    Listed(newRecord);
    const QModelIndex at = this->index(index);
    // All roles of the row may have changed.
    emit dataChanged(at, at);
    return index;
}

void TAbstractFichierListBox::Renamed(const TSRFichierPtr& record, const QString& newPath)
{
    // The base class only renames the record; TCustomFichierListBox2 also moves its cache entry.
    record->SetFileName(newPath);
}

void TAbstractFichierListBox::RenameFichier(const TSRFichierPtr& record, const QString& newPath)
{
    if (!record)
        return;
    const int index = IndexOfRecord(record);
    const bool wasCurrent = index >= 0 && index == current_;
    // Removed before the rename, so its path and place are forgotten under the names they were
    // kept by.
    if (index >= 0)
        removeItem(index);
    Renamed(record, newPath);
    // Re-added at the place of its new key, selected and without activation; an item that was
    // current stays current.
    const int position = addFichier(record, true, false);
    if (wasCurrent && position >= 0)
        setCurrent(position);
}

void TAbstractFichierListBox::RemoveSelected()
{
    int lowest = -1;
    // Runs backwards, so removing one item leaves the indexes still to visit in place.
    for (int i = Count() - 1; i >= 0; --i) {
        if (items_[size_t(i)].selected) {
            removeItem(i);
            lowest = i;
        }
    }
    if (lowest < 0)
        return;
    // The item just above the first removed one becomes current and selected, or else the new
    // first item: removing 2 and 3 of 5 activates 1, and removing 0 activates 0 if items remain.
    if (lowest < 1)
        SetActive(items_.empty() ? -1 : 0);
    else
        SetActive(lowest - 1);
}

void TAbstractFichierListBox::ClearList()
{
    // The reset covers every item at once, and any pending batch goes too.
    beginResetModel();
    items_.clear();
    places_.clear();
    paths_.clear();
    found_.clear();
    foundPaths_.clear();
    selectedCount_ = 0;
    endResetModel();
    setCurrent(-1);
    // Announces that no record is active, if one was.
    SetActive(-1);
}

void TAbstractFichierListBox::SetActive(int index)
{
    // -1 clears the current item; any other index outside the list changes nothing and sends
    // nothing.
    if (index == -1) {
        setCurrent(-1);
    } else if (index >= 0 && index < Count()) {
        setCurrent(index);
        setSelectedAt(index, true);
    } else {
        return;
    }
    UpdateCounts();
    UpdateActive();
}

void TAbstractFichierListBox::SelectAllFiles(bool all)
{
    for (int i = 0; i < Count(); ++i)
        setSelectedAt(i, all || i == current_);
    UpdateCounts();
}

void TAbstractFichierListBox::SelectRecord(const TSRFichierPtr& record)
{
    const int index = IndexOfRecord(record);
    if (index < 0)
        return;
    setSelectedAt(index, true);
    UpdateCounts();
}

void TAbstractFichierListBox::sortItems()
{
    // A stable sort of the new keys places every record where inserting the records one
    // after the other, in their old order, would.
    const TSRFichierPtr current = Record(current_);
    beginResetModel();
    for (Item& item : items_)
        item.key = item.record->GetSortKey(sortIndex_.Id);
    std::stable_sort(items_.begin(), items_.end(),
                     [](const Item& a, const Item& b) { return a.key < b.key; });
    places_.clear();
    for (Item& item : items_) {
        // Orders are numbered afresh in list order, so items_ stays ordered by (key, order);
        // paths_ needs no change.
        item.order = nextOrder_++;
        places_.insert(item.record.get(), Place{item.key, item.order});
    }
    // Set directly inside the reset, so CurrentIndexChanged is sent even when the row is the same.
    current_ = IndexOfRecord(current);
    endResetModel();
    emit CurrentIndexChanged(current_);
}

void TAbstractFichierListBox::SetSortIndex(const TSortIndex& sortIndex)
{
    // An empty list only keeps the index for the items to come.
    sortIndex_ = sortIndex;
    if (items_.empty())
        return;
    // Selection flags travel with their items; the active record is made current again.
    const TSRFichierPtr active = active_;
    sortItems();
    // With no active record IndexOfRecord gives -1, so nothing becomes current.
    SetActive(IndexOfRecord(active));
}

void TAbstractFichierListBox::Resort()
{
    // Unlike SetSortIndex, this makes the current item, not the active one, current and active
    // again.
    const TSRFichierPtr current = Record(current_);
    sortItems();
    SetActive(IndexOfRecord(current));
}

void TAbstractFichierListBox::UpdateCounts()
{
    const int selected = selectedCount_, count = Count();
    // The hint is rebuilt only when a count changed: 3 of 10 gives "3 files selected among 10".
    // OnCountsChange is sent on every call.
    if (selected != lastSelected_ || count != lastCount_) {
        lastSelected_ = selected;
        lastCount_ = count;
        const QString among = QStringLiteral(" selected among ") + QString::number(count);
        if (selected == 0)
            hint_ = QStringLiteral("No file") + among;
        else if (selected == 1)
            hint_ = QStringLiteral("One file") + among;
        else
            hint_ = QString::number(selected) + QStringLiteral(" files") + among;
    }
    emit OnCountsChange(selected, count);
}

void TAbstractFichierListBox::UpdateActive()
{
    if (current_ < 0 || current_ >= Count()) {
        setCurrent(-1);
        // No active record is announced only if there was one.
        if (active_) {
            active_ = nullptr;
            emit OnActiveChange(nullptr);
        }
        return;
    }
    active_ = items_[size_t(current_)].record;
    // Selected before it is announced, so that the handler sees the counts it will show.
    const bool newlySelected = setSelectedAt(current_, true);
    // The copy fixes the announced record even if a handler changes active_.
    const TSRFichierPtr active = active_;
    emit OnActiveChange(active);
    if (newlySelected)
        UpdateCounts();
}

void TAbstractFichierListBox::SaveList(const QString& file, const QString& title, const QString& subtitle) const
{
    QStringList paths;
    AddPathsTo(paths);
    // Paths go in list order, with the sort's phrase and the present local time.
    WritePlayList(PlayListFileName(file),
                  PlayListLines(title, subtitle, paths, sortIndex_.Phrase, LocalDateTime(QDateTime::currentDateTime())));
}

// --- Searches ---------------------------------------------------------------------------

void TAbstractFichierListBox::request(int mode, const QStringList& paths)
{
    // Any running search is ended first, its last steps handled, before the new one starts.
    StopOpening();
    busy_ = true;
    opener_->Request(TThreadOpen::Mode(mode), paths);
}

void TAbstractFichierListBox::OpenPaths(const QStringList& paths)
{
    request(TThreadOpen::OpenPathsMode, paths);
}

void TAbstractFichierListBox::OpenFolder(const QString& folder)
{
    request(TThreadOpen::OpenFolderMode, {folder});
}

void TAbstractFichierListBox::OpenPlayList(const QString& file)
{
    request(TThreadOpen::OpenPlayListMode, {file});
}

void TAbstractFichierListBox::OpenPreferredFolder()
{
    OpenFolder(preferredFolder_);
}

void TAbstractFichierListBox::OpenPreferredPlayList()
{
    if (!preferredPlayList_.isEmpty() && QFileInfo(preferredPlayList_).isFile())
        OpenPlayList(preferredPlayList_);
}

void TAbstractFichierListBox::ScanFixedDrives()
{
    request(TThreadOpen::FixedDrivesMode, {});
}

void TAbstractFichierListBox::PasteFiles(const QMimeData* data)
{
    request(TThreadOpen::PasteMode, LocalFilesOf(data));
}

void TAbstractFichierListBox::DropFiles(const QMimeData* data)
{
    request(TThreadOpen::DropMode, LocalFilesOf(data));
}

void TAbstractFichierListBox::StopOpening()
{
    if (!busy_)
        return;
    // Abort asks the thread to stop, and the loop below waits while handling events, so signal
    // handlers and list changes may run inside this call.
    opener_->Abort();
    // The end step clears busy_; it comes after every step the search queued before.
    while (busy_)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

QStringList TAbstractFichierListBox::LocalFilesOf(const QMimeData* data)
{
    QStringList files;
    if (!data)
        return files;
    // Sources are tried in order: URLs, then GNOME's own format, then the text form, each fallback
    // only when nothing was found yet.
    QList<QUrl> urls = data->urls();
    // GNOME's file manager puts "copy" or "cut" and then one URI a line.
    static const QString gnomeFiles = QStringLiteral("x-special/gnome-copied-files");
    if (urls.isEmpty() && data->hasFormat(gnomeFiles)) {
        const QList<QByteArray> lines = data->data(gnomeFiles).split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            if (!lines[i].trimmed().isEmpty())
                urls.append(QUrl::fromEncoded(lines[i].trimmed()));
        }
    }
    // Newer versions of it offer only text: a first line "x-special/nautilus-clipboard",
    // then "copy" or "cut" and the URIs.
    if (urls.isEmpty() && data->hasText()) {
        const QStringList lines = data->text().split(u'\n');
        if (lines.size() > 2 && lines[0].trimmed() == u"x-special/nautilus-clipboard") {
            for (qsizetype i = 2; i < lines.size(); ++i) {
                if (!lines[i].trimmed().isEmpty())
                    urls.append(QUrl::fromEncoded(lines[i].trimmed().toUtf8()));
            }
        }
    }
    for (const QUrl& url : urls) {
        // Only local files are kept; other URLs are dropped.
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.append(url.toLocalFile());
    }
    return files;
}

void TAbstractFichierListBox::openStarted()
{
    emit OnOpenStart();
}

void TAbstractFichierListBox::openFolderFound(const QString& folder)
{
    emit OnOpenFolderFound(folder);
}

void TAbstractFichierListBox::openFileFound(const QString& folder, const TSRFichierPtr& record)
{
    // A listed file keeps its listed record, which moves to the place of its key, unless
    // that one could not be read and this one is a new try.
    const int listed = IndexOfPath(record->FileName);
    const TSRFichierPtr shown =
        listed >= 0 && items_[size_t(listed)].record->OpenError.isEmpty() ? items_[size_t(listed)].record : record;
    // The record sorts at or after the list's end (an equal key goes after), so adding it shifts
    // no row.
    const bool last = items_.empty() || !(shown->GetSortKey(sortIndex_.Id) < items_.back().key);
    // The record is added at once while no batch waits and the list is either short or gains the
    // record at its end with no listed item to replace; otherwise it is batched. Adding it while a
    // batch waits would put it before earlier records of an equal key.
    if (found_.empty() && (items_.size() < BatchFromCount || (last && listed < 0))) {
        addFichier(shown, selectionnerOuverts_, false);
    } else {
        const auto earlier = foundPaths_.constFind(shown->FileName);
        if (earlier != foundPaths_.cend())
            found_[*earlier] = nullptr;  // the later one of a path is listed, as when added one by one
        // foundPaths_ points each path at its place in found_; a nulled entry stays as a gap.
        foundPaths_.insert(shown->FileName, found_.size());
        // The batch is merged once it reaches BatchFromCount or a quarter of the list, whichever
        // is more: with 4000 listed items, that is at 1000 records unless BatchFromCount is
        // larger.
        found_.push_back(shown);
        // Merging costs the length of the list: done when the batch is a good part of it.
        if (found_.size() >= std::max<std::size_t>(BatchFromCount, items_.size() / 4))
            flushFound();
    }
    // Sent for every found file, batched or not.
    emit OnOpenFileFound(folder, shown);
}

void TAbstractFichierListBox::flushFound()
{
    if (found_.empty())
        return;
    std::vector<TSRFichierPtr> found;
    // The batch is taken out before the reset, leaving found_ empty for records that come later.
    found.swap(found_);
    foundPaths_.clear();
    const TSRFichierPtr current = Record(current_);
    const QString currentPath = current ? current->FileName : QString();
    // Kept so that the record taking the current item's path can take over its selection.
    const bool currentSelected = current_ >= 0 && items_[size_t(current_)].selected;
    bool replacesCurrent = false;

    beginResetModel();
    // The listed items of the found paths go first, in one pass.
    std::vector<char> drop(items_.size(), 0);
    // drop marks items by index, so the removal below is one pass over items_, whatever the batch
    // size.
    bool dropping = false;
    for (const TSRFichierPtr& record : found) {
        if (!record)
            continue;
        for (auto it = paths_.constFind(record->FileName); it != paths_.cend() && it.key() == record->FileName; ++it) {
            const auto place = places_.constFind(it.value());
            const int index = place == places_.cend() ? -1 : indexOfPlace(*place);
            if (index >= 0) {
                // Every listed item of a found path goes, whichever record it holds.
                drop[size_t(index)] = 1;
                dropping = true;
                replacesCurrent = replacesCurrent || index == current_;
            }
        }
    }
    if (dropping) {
        std::vector<Item> kept;
        kept.reserve(items_.size());
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (!drop[i]) {
                kept.push_back(std::move(items_[i]));
                continue;
            }
            // The counts and places of a dropped item go with it; Forgotten is not called.
            if (items_[i].selected)
                --selectedCount_;
            forgetPlaces(items_[i]);
        }
        items_.swap(kept);
    }
    // The found records in the order they came, each after the items of an equal key.
    std::vector<Item> added;
    added.reserve(found.size());
    for (const TSRFichierPtr& record : found) {
        // Gaps left by duplicate paths, and records that BeforeLister refuses, are skipped.
        if (!record || (BeforeLister && !BeforeLister(record)))
            continue;
        // Path and order are set here directly, with orders growing in arrival order.
        Item item{record, record->GetSortKey(sortIndex_.Id),
                  selectionnerOuverts_ || (replacesCurrent && record->FileName == currentPath && currentSelected),
                  record->FileName,
                  nextOrder_++};
        if (item.selected)
            ++selectedCount_;
        rememberPlaces(item);
        added.push_back(std::move(item));
    }
    // The sort is stable, so equal keys keep arrival order; std::merge then puts them after listed
    // items of the same key, as addFichier's upper_bound would.
    std::stable_sort(added.begin(), added.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
    std::vector<Item> merged;
    merged.reserve(items_.size() + added.size());
    std::merge(std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.end()),
               std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()), std::back_inserter(merged),
               [](const Item& a, const Item& b) { return a.key < b.key; });
    items_.swap(merged);
    // A replaced current item hands its place to the record of its path.
    current_ = replacesCurrent ? IndexOfPath(currentPath) : IndexOfRecord(current);
    endResetModel();
    for (const TSRFichierPtr& record : found)
        if (record)
            Listed(record);
    // Sent even when the row did not change, since the reset moved every row.
    emit CurrentIndexChanged(current_);
    UpdateCounts();
}

void TAbstractFichierListBox::openEnded(int count)
{
    // The last batch is merged before busy_ clears, so StopOpening returns with every found file
    // listed.
    flushFound();
    busy_ = false;
    emit OnOpenEnd(count);
}

// --- Item model -------------------------------------------------------------------------

int TAbstractFichierListBox::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the root has rows.
    return parent.isValid() ? 0 : Count();
}

QVariant TAbstractFichierListBox::data(const QModelIndex& index, int role) const
{
    const TSRFichierPtr record = Record(index.row());
    // Only column 0 has data; rows out of range give nothing.
    if (!record || index.column() != 0)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return record->Name;
    case Qt::ToolTipRole:
        // A read error shows on a second line of the tooltip.
        return record->OpenError.isEmpty() ? record->FileName : record->FileName + u'\n' + record->OpenError;
    case SelectedRole:
        return IsSelected(index.row());
    default:
        return QVariant();
    }
}

Qt::ItemFlags TAbstractFichierListBox::flags(const QModelIndex& index) const
{
    // The invalid index stands for the view's empty space: drops there are accepted only when
    // acceptFiles_ is set.
    if (!index.isValid())
        return acceptFiles_ ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList TAbstractFichierListBox::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

QMimeData* TAbstractFichierListBox::mimeData(const QModelIndexList& indexes) const
{
    QList<QUrl> urls;
    for (const QModelIndex& index : indexes) {
        if (const TSRFichierPtr record = Record(index.row()))
            urls.append(QUrl::fromLocalFile(record->FileName));
    }
    // With no rows holding records there is no data, so there is no drag.
    if (urls.isEmpty())
        return nullptr;
    // The caller takes ownership, as Qt's model interface provides.
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

Qt::DropActions TAbstractFichierListBox::supportedDragActions() const
{
    return Qt::CopyAction | Qt::LinkAction;
}

Qt::DropActions TAbstractFichierListBox::supportedDropActions() const
{
    return Qt::CopyAction | Qt::LinkAction | Qt::MoveAction;
}

bool TAbstractFichierListBox::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                              const QModelIndex&) const
{
    // At least one local file is needed; the target row and column are ignored.
    return acceptFiles_ && data && !LocalFilesOf(data).isEmpty();
}

bool TAbstractFichierListBox::dropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                           int column, const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // The drop position does not matter: found files go to the places of their keys.
    DropFiles(data);
    return true;
}

// --- The list box with its cache --------------------------------------------------------

TCustomFichierListBox2::TCustomFichierListBox2(QObject* parent) : TAbstractFichierListBox(parent) {}

// Runs before cache_ is destroyed; the base destructor calls ShutdownOpener again afterwards.
TCustomFichierListBox2::~TCustomFichierListBox2()
{
    // The search thread builds records through the cache: it goes first.
    ShutdownOpener();
}

TSRFichierPtr TCustomFichierListBox2::AddFile(const QString& path)
{
    // A listed path returns its listed record as it is, without adding it again.
    const int listed = IndexOfPath(path);
    if (listed >= 0)
        return Record(listed);
    TSRFichierPtr record = cache_.GetOrCreate(path);
    // Added unselected, so it does not become active.
    AddFichier(record, false);
    return record;
}

void TCustomFichierListBox2::SetFichierClass(TlfCLass cls)
{
    cache_.SetFichierClass(std::move(cls));
}

TSRFichierPtr TCustomFichierListBox2::CreateFichier(const QString& folder, const QFileInfo& entry)
{
    return cache_.GetOrCreate(folder, entry);
}

void TCustomFichierListBox2::Listed(const TSRFichierPtr& record)
{
    // Every listed record becomes the cache's entry for its path.
    cache_.Put(record);
}

void TCustomFichierListBox2::Forgotten(const TSRFichierPtr& record)
{
    // The record leaves the cache wherever it is stored; another record cached under its path
    // stays.
    cache_.Remove(record);
}

void TCustomFichierListBox2::Renamed(const TSRFichierPtr& record, const QString& newPath)
{
    // The cache renames the record and moves its entry to the new path.
    cache_.Rename(record, newPath);
}

}  // namespace ts
