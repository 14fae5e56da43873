#pragma once
// The document manager of a single-document editor (the script window): new, open, save,
// save as, close, the ten recent files, paste and drops. The editor says what a document
// is through the On... events; the manager keeps its name, its state and the recent list,
// asks before losing changes, and owns the actions of the File menu.

#include "actions/usuperaction.h"
#include "filelist/filedialogs.h"

#include <array>
#include <functional>

class QMimeData;

namespace ts {

enum TConfirmType { ctAlways, ctNever, ctAskif };

class TFichierMan : public TVTActionComponent {
public:
    enum State { Open = 0, New = 1, None = 2 };
    static constexpr int RecentCount = 10;

    explicit TFichierMan(QObject* parent = nullptr);
    ~TFichierMan() override;

    TConfirmType DeleteExisting = ctAskif;
    bool ExistingOnly = false;
    QString Filter;
    QString DefaultExtension;  // with its dot
    QString NewFileName;
    TFileDialogs* Dialogs = nullptr;
    std::function<void(const QString& path)> ShowInFileManager;

    std::function<void()> OnNewFile;
    std::function<bool(const QString& path)> OnOpenFile;
    // False when the file was not written: the document keeps its name and its changes.
    std::function<bool(const QString& path)> OnSaveFile;
    std::function<void(const QString& path)> OnCloseFile;
    std::function<bool(const QString& path)> OnErrorOpenFile;
    std::function<bool(const QString& lowerExtension, const QString& path)> OnTestExtension;

    State DocumentState() const { return state_; }
    const QString& FileName() const { return fileName_; }
    bool Modified() const { return modified_; }
    void SetModified(bool modified = true) { modified_ = modified; }
    const std::array<QString, RecentCount>& Recent() const { return recent_; }
    QString InitialDir() const { return initialDir_; }
    void SetInitialDir(const QString& folder);
    int RecentLength() const { return recentLength_; }
    void SetRecentLength(int length);

    // The document operations, as the actions run them. Close is false when the user
    // asked to save the changes and they were not saved (save cancelled or failed): the
    // document stays open.
    bool Close();
    void NewDocument();
    void OpenDocument(const QString& path);
    void Save();
    // Runs the save-as question and, when a name is accepted, saves under it.
    void SaveAs();
    // Opens the first of the files dropped or pasted, unless it is the open document.
    void DropFiles(const QMimeData* data);

    // `path` when free, else the first free "<stem>_001<ext>", "<stem>_002<ext>"...
    // (a stem already ending in "_" and three digits loses them first).
    static QString NextFreeName(const QString& path);
    // "n " + the path shortened to about `length` characters for a menu.
    static QString ShortenPath(const QString& path, int length);

    TNopeAction* naNewFile = nullptr;
    TWidestringAction* waOpenFile = nullptr;
    TWidestringAction* waCurrentFileName = nullptr;
    TBooleanAction* baOpenLastFile = nullptr;
    TWidestringAction* waInitialDir = nullptr;
    TNopeAction* naPasteFile = nullptr;
    TNopeAction* naSaveFile = nullptr;
    TWidestringAction* waSaveFileAs = nullptr;
    TNopeAction* naCloseFile = nullptr;
    TNopeAction* naParentFolder = nullptr;
    std::array<TNopeAction*, RecentCount> naRecent{};
    std::array<TWidestringAction*, RecentCount> waRecentFilename{};

protected:
    void CreateActions() override;
    void WireActions() override;

private:
    void putFirst(const QString& path);
    void refreshRecent(int index);
    // Steps 2 and 3 of a save as: the name to save under, empty when refused.
    QString acceptSaveName(QString name) const;
    void saveUnder(const QString& name);

    State state_ = None;
    QString fileName_;
    bool modified_ = false;
    QString initialDir_;
    int recentLength_ = 50;
    std::array<QString, RecentCount> recent_;
};

}  // namespace ts
