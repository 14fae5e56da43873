#pragma once
// The export actions of the main window: waExportExcel and waExportCSV write every video of
// the file list, with the columns of saSelected, to an .xlsx sheet or a CSV file; and the
// documents the scene export commands finish are opened in the user's default application.
//
// An export asks for the file (save dialog, the replace-or-number question), then runs on a
// thread of its own over copies of the records, so that a long list never holds up the
// window: the command gauge shows its progress, Abort (Shift+Esc) stops it and leaves
// nothing behind. The document is built under a temporary name and renamed when complete;
// a failure is shown in an error box. After a good export the file is shown selected in the
// file manager; the sheet is also opened in the default application when "Keep the Excel
// workbook open" (baKeepOpen) is set.
//
// Main thread only, but for the export thread, which touches nothing of the window.

#include "base/datetime.h"
#include "exports/filelistexport.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <thread>

namespace ts {

class TFileDialogs;
class TUIForm;

class TExportActions : public QObject {
    Q_OBJECT

public:
    explicit TExportActions(TUIForm& form);
    // Stops a running export and waits for its thread.
    ~TExportActions() override;

    // What the actions ask and start; tests put their own in place.
    TFileDialogs* Dialogs = nullptr;
    std::function<void(const QString& path)> OpenDocument;  // the default application
    std::function<void(const QString& path)> ShowInFolder;  // the file manager
    std::function<TDateTime()> Today;

    // The prepare step of waExportExcel / waExportCSV: the save dialog and the question
    // about an existing file; false when the user cancelled.
    bool Prepare(TFileListExportKind kind, QString& path);
    // Starts the export of the whole list to `path`; false when one is running already or
    // the list is empty.
    bool Start(TFileListExportKind kind, const QString& path);
    bool Exporting() const { return static_cast<bool>(job_); }
    void Abort();

signals:
    // After every export: the file written, or the error shown (empty on success and
    // after an abort).
    void exportFinished(const QString& path, const QString& error);

private:
    struct Job;
    void copyStep();
    void finish();
    void watchSceneExports();

    TUIForm& form_;
    std::unique_ptr<TFileDialogs> ownDialogs_;
    std::shared_ptr<Job> job_;
    std::thread thread_;
    QTimer progress_;
    // The scene exports of the running command: the document of the file in progress and
    // whether it failed, then every finished document, opened when the command ends.
    QString sceneDocument_;
    bool sceneFailed_ = false;
    QStringList sceneDocuments_;
};

// Creates the export actions' handlers on `form` (owned by it).
TExportActions* WireExportActions(TUIForm& form);

}  // namespace ts
