#pragma once
// The RIFF viewer `TRiffForm` ("Analyse an AVI file"): the chunks and lists of a file with
// the fields of its AVI headers, shown with their mark-up (damage in red), and saved as a
// report, rich text (.rtf) or plain text (.txt). The walk runs on a thread of its own, so a
// big or slow file never holds the window; Close stops it at the next chunk.

#include <QStringList>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class QCheckBox;
class QPushButton;
class QThread;

namespace ts {

class TLinkEdit;
class TUIForm;

class TRiffForm : public QWidget {
    Q_OBJECT

public:
    explicit TRiffForm(QWidget* parent = nullptr);
    ~TRiffForm() override;

    // Starts the analysis of `path` and shows the window; a running one is stopped first.
    void Show(const QString& path);
    // Whether an analysis is running.
    bool Busy() const { return worker_ != nullptr; }
    const QString& Path() const { return path_; }
    // The view shows at most this many lines of a report, its beginning and its end.
    static constexpr int MaxShownLines = 20000;
    // The report's lines with their mark-up (empty while the analysis runs).
    const QStringList& Lines() const { return lines_; }

    // Writes the report to `path` (complete or not at all): rich text or plain text.
    bool SaveReport(const QString& path, bool richText, QString* error = nullptr);

    // The application title written in the report's header.
    QString ApplicationTitle;
    // Told when the file cannot be read (the window is then closed).
    std::function<void(const QString& text)> OnError;
    // Asks where to save; tests give their own. Empty: nothing saved.
    std::function<QString(const QString& proposed, const QString& filter)> AskSaveName;

    TLinkEdit* mm;
    QPushButton* FermerBtn;
    QPushButton* SauverBtn;
    QCheckBox* cbRichText;

signals:
    // After an analysis has ended and its report is shown (or the window was closed).
    void analysed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void stopWorker();
    void finished(quint64 run, const QStringList& lines, bool canceled, const QString& error);
    void save();

    QString path_;
    QStringList lines_;
    QThread* worker_ = nullptr;
    std::shared_ptr<std::atomic<bool>> stop_;
    quint64 run_ = 0;
};

// The report as rich text: what the viewer shows, in RTF.
QByteArray RiffReportRtf(const QStringList& lines);

// Makes the RIFF viewer of `form` and ties naRiffHeader (Ctrl+H) to it: the viewer opens on
// the current file.
TRiffForm* InstallRiffViewer(TUIForm& form);

}  // namespace ts
