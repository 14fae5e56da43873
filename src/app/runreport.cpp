/*
 * Turns a run's per-file outcomes into text and shows that text. SummariseRun counts the outcomes
 * by kind. RunSummaryText, RunEndStatus and RunReportText all start from that count, and
 * RunReportText adds one line per file. TRunReportForm is a plain-text window that the caller
 * fills with SetReport, empties and hides with Clear, and brings up over its parent with
 * ShowOverParent. Its Copy button puts the whole text on the clipboard.
 */
#include "app/runreport.h"

#include "app/windowplacement.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ts {

TRunSummary SummariseRun(const std::vector<TRunOutcome>& report)
{
    TRunSummary s;
    // Total counts every entry, so it equals the sum of the five kinds.
    s.Total = int(report.size());
    for (const TRunOutcome& o : report)
        switch (o.What) {
        case TRunOutcome::Done: ++s.Done; break;
        case TRunOutcome::Skipped: ++s.Skipped; break;
        case TRunOutcome::Failed: ++s.Failed; break;
        // Aborted outcomes are counted as Stopped, the word the texts use.
        case TRunOutcome::Aborted: ++s.Stopped; break;
        case TRunOutcome::NotReached: ++s.NotReached; break;
        }
    return s;
}

QString RunSummaryText(const TRunSummary& s)
{
    // The plural "s" is dropped only for exactly one file: "1 of 1 file done", but "0 of 0 files
    // done".
    QString text = QStringLiteral("%1 of %2 file%3 done").arg(s.Done).arg(s.Total).arg(s.Total == 1 ? "" : "s");
    // Kinds with no file are left out: Total 4, Done 3 and Failed 1 give "3 of 4 files done, 1
    // failed".
    const auto part = [&text](int n, const char* what) {
        if (n > 0)
            text += QStringLiteral(", %1 %2").arg(n).arg(QString::fromLatin1(what));
    };
    part(s.Skipped, "skipped");
    part(s.Failed, "failed");
    part(s.Stopped, "stopped");
    part(s.NotReached, "not processed");
    return text;
}

QString RunEndStatus(const std::vector<TRunOutcome>& report, bool stopped)
{
    // After a stop, an empty report says just "Aborted"; any file gives "Aborted: " and the
    // summary.
    const TRunSummary s = SummariseRun(report);
    if (stopped)
        return s.Total > 0 ? QStringLiteral("Aborted: ") + RunSummaryText(s) : QStringLiteral("Aborted");
    // One file done, or an empty report, gives "Ready". One file skipped gives "Finished: 0 of 1
    // file done, 1 skipped".
    if (s.Total > 1 || (s.Total == 1 && s.Done == 0))
        return QStringLiteral("Finished: ") + RunSummaryText(s);
    return QStringLiteral("Ready");
}

QString RunReportText(const QString& command, const std::vector<TRunOutcome>& report, bool stopped,
                      const QString& when, qint64 elapsedMs)
{
    const TRunSummary s = SummariseRun(report);
    // Elapsed time in seconds with one decimal: 12345 ms gives "12.3 s".
    QString text = command + QStringLiteral(", ") + when
                   + QStringLiteral(", %1 s").arg(QString::number(double(elapsedMs) / 1000.0, 'f', 1)) + u'\n';
    text += (stopped ? QStringLiteral("Aborted: ") : QString()) + RunSummaryText(s) + QStringLiteral("\n\n");
    for (const TRunOutcome& o : report) {
        QString word;
        switch (o.What) {
        case TRunOutcome::Done: word = QStringLiteral("Done"); break;
        case TRunOutcome::Skipped: word = QStringLiteral("Skipped"); break;
        case TRunOutcome::Failed: word = QStringLiteral("Failed"); break;
        case TRunOutcome::Aborted: word = QStringLiteral("Stopped"); break;
        case TRunOutcome::NotReached: word = QStringLiteral("Not processed"); break;
        }
        // Result words are padded to 15 characters so the names line up. Only the file name is
        // shown, not its folder.
        QString line = word.leftJustified(15) + QFileInfo(o.FileName).fileName();
        // A file that was not reached and has no detail is told why, from how the run ended.
        if (!o.Detail.isEmpty())
            line += QStringLiteral(": ") + o.Detail;
        else if (o.What == TRunOutcome::NotReached)
            line += stopped ? QStringLiteral(": the run was stopped first") : QStringLiteral(": the run ended first");
        text += line + u'\n';
    }
    return text;
}

TRunReportForm::TRunReportForm(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("RunReportForm"));
    setWindowTitle(QStringLiteral("Report of the last run"));
    // It comes up by itself after a run: it must not take the keys from the main window.
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(720, 360);
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Read-only and selectable, so the report can be selected with mouse or keyboard but not
    // edited.
    Memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    CopyBtn = new QPushButton(QStringLiteral("&Copy all"), this);
    CopyBtn->setObjectName(QStringLiteral("CopyBtn"));
    CopyBtn->setToolTip(QStringLiteral("Copy the whole report to the clipboard"));
    CloseBtn = new QPushButton(QStringLiteral("Close"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CopyBtn);
    buttons->addWidget(CloseBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Memo, 1);
    layout->addLayout(buttons);
    connect(CopyBtn, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(Text()); });
    connect(CloseBtn, &QPushButton::clicked, this, &QWidget::close);
}

void TRunReportForm::SetReport(const QString& text)
{
    Memo->setPlainText(text);
}

void TRunReportForm::Clear()
{
    Memo->clear();
    // Clearing also hides the window, so an empty report is never left on screen.
    hide();
}

QString TRunReportForm::Text() const
{
    return Memo->toPlainText();
}

void TRunReportForm::ShowOverParent()
{
    // Only a hidden window is centred, so a report window the user moved stays put on the next
    // run. It is centred on the parent's top-level window, not on the parent widget itself.
    const bool wasVisible = isVisible();
    show();
    if (!wasVisible)
        CentreOn(this, parentWidget() ? parentWidget()->window() : nullptr);
    raise();
}

}  // namespace ts
