/*
 * Builds the RIFF viewer window and its report files. Show starts a QThread that runs
 * TRiffAnalyser on the file. The thread posts its lines back to the window's thread with a queued
 * call to finished, tagged with a run number. stopWorker raises the shared stop flag, waits for
 * the thread and bumps run_, so a result still queued for the old run is ignored. finished fills
 * the TLinkEdit view, capped at MaxShownLines, and stores lines_; save and SaveReport write lines_
 * out through RiffReportRtf or RiffReportPlainText. InstallRiffViewer binds naRiffHeader to Show
 * on the form's current file.
 */
#include "app/riffform.h"

#include "actions/uscriptaction.h"
#include "app/appinfo.h"
#include "app/uiform.h"
#include "app/windowplacement.h"
#include "graphs/avifichier.h"
#include "media/outputfile.h"
#include "media/riffanalysis.h"
#include "ui/linkedit.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace ts {

namespace {

// One character of RTF text: the format's own characters escaped, anything beyond ASCII
// as a Unicode escape with "?" for readers that do not know it.
void appendRtfChar(QByteArray& out, QChar c)
{
    // QChar is one UTF-16 unit, so a character outside the Basic Multilingual Plane arrives here
    // as two surrogates and becomes two escapes.
    const char16_t u = c.unicode();
    if (u == u'\\' || u == u'{' || u == u'}') {
        out += '\\';
        out += char(u);
    } else if (u == u'\t') {
        out += "\\tab ";
    } else if (u < 0x80) {
        out += char(u);
    } else {
        out += "\\u" + QByteArray::number(int(int16_t(u))) + '?';
    }
}

}  // namespace

QByteArray RiffReportRtf(const QStringList& lines)
{
    // The layout parses the viewer's mark-up into plain text plus styled runs. The defaults give
    // the same monospaced font that the RTF header names.
    TLinkDefaults defaults;
    defaults.Style.FontName = QStringLiteral("Courier New");
    defaults.Style.Size = 10;
    const TLinkLayout layout = LayoutLinkMarkup(lines.join(u'\n'), defaults);

    // The RTF colour table begins with an empty auto entry (index 0), then black (index 1).
    // colourIndex returns a colour's 1-based index and appends the colour when it is new, so a
    // report in black and red uses \cf1 and \cf2.
    std::vector<QRgb> colours{QColor(Qt::black).rgb()};
    const auto colourIndex = [&colours](const QColor& c) {
        const auto it = std::find(colours.begin(), colours.end(), c.rgb());
        if (it != colours.end())
            return int(it - colours.begin()) + 1;
        colours.push_back(c.rgb());
        return int(colours.size());
    };
    QByteArray body;
    int at = 0;
    // Writes the text from `at` up to `end`, turning each line feed into \par. `at` is shared
    // across calls, so a run that starts before `at` only gets the part after it; runs are taken
    // in order of Start.
    const auto plainUpTo = [&](int end) {
        for (; at < end; ++at) {
            const QChar c = layout.Text[at];
            if (c == u'\n')
                body += "\\par\n";
            else
                appendRtfChar(body, c);
        }
    };
    for (const TLinkRun& run : layout.Runs) {
        plainUpTo(run.Start);
        // Each run becomes a group {\cfN\b\i text}. Its closing brace ends colour, bold and italic
        // together, so no off commands are written.
        body += "{\\cf" + QByteArray::number(colourIndex(run.Style.Color));
        if (run.Style.Bold)
            body += "\\b";
        if (run.Style.Italic)
            body += "\\i";
        body += ' ';
        plainUpTo(run.Start + run.Length);
        body += '}';
    }
    // The text after the last run, or all of it when there are no runs.
    plainUpTo(int(layout.Text.size()));

    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fmodern Courier New;}}\n{\\colortbl;";
    for (QRgb c : colours)
        rtf += "\\red" + QByteArray::number(qRed(c)) + "\\green" + QByteArray::number(qGreen(c)) + "\\blue"
            + QByteArray::number(qBlue(c)) + ';';
    // \fs counts half points: 20 is the 10-point size of the defaults.
    rtf += "}\n\\f0\\fs20\n" + body + "\\par\n}\n";
    return rtf;
}

TRiffForm::TRiffForm(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("RiffForm"));
    setWindowTitle(QStringLiteral("Analyse an AVI file"));
    resize(640, 700);
    ApplicationTitle = ts::ApplicationTitle();

    mm = new TLinkEdit(this);
    mm->setObjectName(QStringLiteral("mm"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(10);
    mm->setFont(mono);
    // No wrapping keeps the report's columns aligned in the fixed-width font.
    mm->setLineWrapMode(QTextEdit::NoWrap);
    FermerBtn = new QPushButton(QStringLiteral("Close"), this);
    FermerBtn->setObjectName(QStringLiteral("FermerBtn"));
    FermerBtn->setToolTip(QStringLiteral("Close the window RIFFWALK."));
    SauverBtn = new QPushButton(QStringLiteral("Save"), this);
    SauverBtn->setObjectName(QStringLiteral("SauverBtn"));
    SauverBtn->setToolTip(QStringLiteral("Save a  LOG file."));
    cbRichText = new QCheckBox(QStringLiteral("rich text"), this);
    cbRichText->setObjectName(QStringLiteral("cbRichText"));
    cbRichText->setChecked(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cbRichText);
    buttons->addStretch();
    buttons->addWidget(SauverBtn);
    buttons->addWidget(FermerBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mm, 1);
    layout->addLayout(buttons);

    connect(FermerBtn, &QPushButton::clicked, this, &QWidget::close);
    connect(SauverBtn, &QPushButton::clicked, this, &TRiffForm::save);
    AskSaveName = [this](const QString& proposed, const QString& filter) {
        return QFileDialog::getSaveFileName(this, QString(), proposed, filter);
    };
}

TRiffForm::~TRiffForm()
{
    stopWorker();
}

void TRiffForm::stopWorker()
{
    if (!worker_)
        return;
    // Raising the flag makes the analyser's ShouldStop return true. wait then blocks this thread
    // until the worker's lambda has returned.
    stop_->store(true);
    worker_->wait();
    // Its result, already queued or not, belongs to a finished run.
    delete worker_;
    worker_ = nullptr;
    // Bumping run_ is what makes finished drop that result: its run number no longer matches.
    ++run_;
}

void TRiffForm::Show(const QString& path)
{
    stopWorker();
    path_ = path;
    lines_.clear();
    SauverBtn->setEnabled(false);
    setWindowTitle(QStringLiteral("Header of the file %1").arg(path));
    mm->SetRichText(QStringLiteral("<i>Analysing ") + QFileInfo(path).fileName() + QStringLiteral("...</i>"));

    // Each analysis gets a fresh flag, so the raised flag still held by an old worker cannot leak
    // into the new run.
    stop_ = std::make_shared<std::atomic<bool>>(false);
    // Captured by value, the run number lets finished tell this analysis from an earlier one.
    const quint64 run = ++run_;
    const auto stop = stop_;
    const QString title = ApplicationTitle;
    // The window waits for this thread before it goes, so it outlives the walk; a result
    // queued for a window already gone is dropped with its event.
    TRiffForm* form = this;
    worker_ = QThread::create([form, run, stop, path, title] {
        TRiffAnalyser analyser;
        analyser.ApplicationTitle = title;
        analyser.ShouldStop = [stop] { return stop->load(); };
        TRiffReport r = analyser.Analyse(path);
        // A stopped walk posts nothing; stopWorker has already moved the window on.
        if (stop->load())
            return;
        // Queued, so finished runs on the window's thread, where widgets may be touched.
        QMetaObject::invokeMethod(
            form,
            [form, run, lines = std::move(r.Lines), canceled = r.Canceled, error = r.ErrorText] {
                form->finished(run, lines, canceled, error);
            },
            Qt::QueuedConnection);
    });
    worker_->start();
    // Only a window that is not yet shown is centred; one already open stays where it is.
    if (!isVisible())
        CentreOn(this, parentWidget());
    show();
    raise();
}

void TRiffForm::finished(quint64 run, const QStringList& lines, bool canceled, const QString& error)
{
    // A result from a run that was stopped or replaced is dropped.
    if (run != run_)
        return;
    // The worker has already posted its last act, so this wait is short. The QThread is freed
    // here, since stopWorker will not see it.
    worker_->wait();
    delete worker_;
    worker_ = nullptr;
    if (!error.isEmpty()) {
        // On a read error the window goes away, and the text goes to OnError when one is set.
        hide();
        if (OnError)
            OnError(error);
        emit analysed();
        return;
    }
    lines_ = lines;
    // Example: with 50 000 lines, the view shows the first 10 000, a red notice of 30 000 lines
    // not shown, then the last 10 000.
    if (lines_.size() <= MaxShownLines) {
        mm->SetRichText(lines_.join(u'\n'));
    } else {
        // A view of hundreds of thousands of lines would hold the window for seconds; the
        // saved report has them all.
        QStringList shown = lines_.mid(0, MaxShownLines / 2);
        shown << QString() << QStringLiteral("<COLOR Red><B>... %1 lines not shown here: save the report to read them ...</B></COLOR>")
                                  .arg(lines_.size() - MaxShownLines)
              << QString();
        shown += lines_.mid(lines_.size() - MaxShownLines / 2);
        mm->SetRichText(shown.join(u'\n'));
    }
    // A cancelled analysis still shows its partial report, but it cannot be saved.
    SauverBtn->setEnabled(!canceled);
    emit analysed();
}

void TRiffForm::closeEvent(QCloseEvent* event)
{
    // Hidden, not destroyed: the next Ctrl+H shows the same window.
    stopWorker();
    event->accept();
    emit analysed();
}

bool TRiffForm::SaveReport(const QString& path, bool richText, QString* error)
{
    // Both formats are built from the stored lines with their mark-up. Plain text is written as
    // UTF-8.
    const QByteArray bytes = richText ? RiffReportRtf(lines_) : RiffReportPlainText(lines_).toUtf8();
    OutputFile out;
    // Open, Write and Commit run in turn. The first failure ends the chain, and its ErrorText is
    // returned.
    if (!out.Open(path, true) || !out.Write(bytes.constData(), bytes.size()) || !out.Commit()) {
        if (error)
            *error = out.ErrorText();
        return false;
    }
    return true;
}

void TRiffForm::save()
{
    // Nothing is saved before a report has arrived, or when no dialog is set.
    if (lines_.isEmpty() || !AskSaveName)
        return;
    const bool rich = cbRichText->isChecked();
    const QString ext = rich ? QStringLiteral(".rtf") : QStringLiteral(".txt");
    const QFileInfo video(path_);
    // Proposes the video's folder and name with the report's extension: /v/clip.avi with rich text
    // checked gives /v/clip.rtf.
    const QString proposed = video.absolutePath() + u'/' + video.completeBaseName() + ext;
    QString chosen = AskSaveName(proposed, QStringLiteral("Log files (*.log);;Txt files (*.txt);;Rich text (*.rtf);;All files (*)"));
    if (chosen.isEmpty())
        return;
    // The name keeps its folder and stem; the extension tells the kind of report.
    const QFileInfo target(chosen);
    // Whatever extension was typed or picked in the filter is replaced: report.log becomes
    // report.rtf when rich text is checked.
    chosen = target.absolutePath() + u'/' + target.completeBaseName() + ext;
    QString error;
    if (!SaveReport(chosen, rich, &error) && OnError)
        OnError(error);
}

TRiffForm* InstallRiffViewer(TUIForm& form)
{
    auto* viewer = new TRiffForm(&form);
    // Read errors go to the main form's error display.
    viewer->OnError = [&form](const QString& text) { form.ShowError(text); };
    // The viewer is wired only when naRiffHeader exists and is a TNopeAction.
    if (auto* a = form.ActionAs<TNopeAction>(QStringLiteral("naRiffHeader")))
        a->InternalApply = [&form, viewer] {
            // With no current file the shortcut does nothing.
            if (const TaviFichierPtr& f = form.CurrentFile())
                viewer->Show(f->FileName);
        };
    return viewer;
}

}  // namespace ts
