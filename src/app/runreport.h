#pragma once
// The report of the last command run: every file of the run with what happened to it
// (what was written, skipped and why, failed and why, stopped by Abort, not reached), a
// summary line for the status bar, and the window that shows the report as plain text that
// can be selected and copied. The main window keeps one report until the next run starts.

#include "engine/commandengine.h"

#include <QWidget>

#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace ts {

struct TRunSummary {
    int Total = 0, Done = 0, Skipped = 0, Failed = 0, Stopped = 0, NotReached = 0;
};

TRunSummary SummariseRun(const std::vector<TRunOutcome>& report);
// "2 of 5 files done, 1 skipped, 1 failed, 1 not processed".
QString RunSummaryText(const TRunSummary& summary);
// The status bar's words at the end of a run: "Aborted: " and the summary after Abort or a
// cancelled question, "Finished: " and the summary after a run of several files or with a
// file not done, else "Ready".
QString RunEndStatus(const std::vector<TRunOutcome>& report, bool stopped);
// One line per file: its result word, its name and what happened.
QString RunReportText(const QString& command, const std::vector<TRunOutcome>& report, bool stopped,
                      const QString& when, qint64 elapsedMs);

class TRunReportForm : public QWidget {
public:
    explicit TRunReportForm(QWidget* parent);

    void SetReport(const QString& text);
    void Clear();
    QString Text() const;
    // Shows the window centred on its parent window.
    void ShowOverParent();

    QPlainTextEdit* Memo;
    QPushButton* CopyBtn;
    QPushButton* CloseBtn;
};

}  // namespace ts
