/*
 * Builds the title editor's tool window: a toolbar of five actions, a help text listing the
 * template codes, and a group with the two template edits under a preview label. Each change to an
 * edit refreshes the preview through the optional Expand callback, so the window itself knows
 * nothing of scenes. Apply and All store the chosen Mode and emit applyRequested for another part
 * to act on. Cancel stores ApplyNone and closes the window, and every close ends in the closed
 * signal after Qt has hidden it.
 */
#include "app/titleeditor.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolBar>
#include <QVBoxLayout>

namespace ts {

namespace {

// The help label's lines, joined with line feeds and shown as plain text so that no line is read
// as rich text.
const char* const HelpLines[] = {
    "",
    "Define here the title and subtitle for one or several scenes. ",
    "Use the following codes: ",
    " ",
    "%F = name of file (without extension) ",
    "%E = extension of file (here .avi)",
    "%P = path of file",
    "%D = datecode - %T = timecode",
    "%C = codec - %U = duration",
    "%I = size of image (width x height) ",
    "%A = format audio",
    "%N = number of scene ",
    "You may also clear them,or use the Studio default template.",
};

}  // namespace

// A tool window kept above others; CustomizeWindowHint turns off the default frame buttons, so
// only the title, the system menu and the close button listed here remain.
TEditerTitresForm::TEditerTitresForm(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("EditerTitresForm"));
    setWindowTitle(QStringLiteral("Edit the title of a scene"));
    resize(476, 520);

    auto* layout = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Each action is added to the bar as a text-only button and gets an object name, by which
    // findChild can reach it.
    const auto button = [this, bar](const char* name, const char* caption) {
        QAction* a = bar->addAction(QString::fromLatin1(caption));
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    tbStudio = button("tbStudio", "Studio");
    tbEmpty = button("tbEmpty", "Empty");
    tbApply = button("tbApply", "Apply");
    tbAll = button("tbAll", "All");
    tbCancel = button("tbCancel", "Cancel");
    tbStudio->setToolTip(QStringLiteral("The Studio default template"));
    tbEmpty->setToolTip(QStringLiteral("Clear both templates"));
    tbApply->setToolTip(QStringLiteral("Apply the templates to the selected scene"));
    tbAll->setToolTip(QStringLiteral("Apply the templates to all scenes"));
    tbCancel->setToolTip(QStringLiteral("Close without applying"));
    layout->addWidget(bar);

    QStringList help;
    for (const char* line : HelpLines)
        help << QString::fromLatin1(line);
    auto* labHelp = new QLabel(help.join(u'\n'), this);
    labHelp->setObjectName(QStringLiteral("LabHelp"));
    labHelp->setTextFormat(Qt::PlainText);
    layout->addWidget(labHelp);

    auto* labCtrl = new QLabel(
        QStringLiteral("When this panel is visible, add CTRL to the keys like Space, +, -, del to launch the corresponding commands. "),
        this);
    labCtrl->setObjectName(QStringLiteral("LabCtrl"));
    labCtrl->setWordWrap(true);
    layout->addWidget(labCtrl);

    auto* group = new QGroupBox(QStringLiteral("templates for title / sub-title"), this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    auto* inner = new QVBoxLayout(group);
    LabTitres = new QLabel(QStringLiteral("Line1\nLine2"), group);
    LabTitres->setObjectName(QStringLiteral("LabTitres"));
    LabTitres->setTextFormat(Qt::PlainText);
    // Room for two lines of the window's font plus a small margin, so the label keeps both preview
    // lines even when a template is empty.
    LabTitres->setMinimumHeight(2 * fontMetrics().lineSpacing() + 4);
    inner->addWidget(LabTitres);
    edTitre = new QLineEdit(group);
    edTitre->setObjectName(QStringLiteral("edTitre"));
    inner->addWidget(edTitre);
    edSoustitre = new QLineEdit(group);
    edSoustitre->setObjectName(QStringLiteral("edSoustitre"));
    inner->addWidget(edSoustitre);
    layout->addWidget(group);
    layout->addStretch(1);

    // Both edits refresh the preview on every change, including text set by SetTemplates.
    connect(edTitre, &QLineEdit::textChanged, this, &TEditerTitresForm::UpdatePreview);
    connect(edSoustitre, &QLineEdit::textChanged, this, &TEditerTitresForm::UpdatePreview);
    connect(tbStudio, &QAction::triggered, this,
            [this] { SetTemplates(QStringLiteral("Scene %N: %D"), QStringLiteral("Duration = %U")); });
    connect(tbEmpty, &QAction::triggered, this, [this] { SetTemplates(QString(), QString()); });
    connect(tbApply, &QAction::triggered, this, [this] {
        // Mode is stored before the signal is emitted, so a receiver that reads Mode sees the new
        // value.
        Mode = ApplyCurrent;
        emit applyRequested(Mode);
    });
    connect(tbAll, &QAction::triggered, this, [this] {
        Mode = ApplyAll;
        emit applyRequested(Mode);
    });
    connect(tbCancel, &QAction::triggered, this, [this] {
        // Cancel records that nothing was applied and then closes, which goes through closeEvent
        // and emits closed.
        Mode = ApplyNone;
        close();
    });
}

void TEditerTitresForm::SetTemplates(const QString& title, const QString& subtitle)
{
    edTitre->setText(title);
    edSoustitre->setText(subtitle);
    // setText emits textChanged only when the text differs, so the preview is refreshed here for
    // unchanged templates too.
    UpdatePreview();
}

void TEditerTitresForm::UpdatePreview()
{
    // Without Expand the templates are shown as typed, codes included.
    const auto expand = [this](const QString& text) { return Expand ? Expand(text) : text; };
    LabTitres->setText(expand(edTitre->text()) + u'\n' + expand(edSoustitre->text()));
}

void TEditerTitresForm::closeEvent(QCloseEvent* event)
{
    // Closing only hides: the window lives for the whole run.
    QWidget::closeEvent(event);
    // Emitted after the base handler has accepted the close, so listeners see the window hidden
    // already.
    emit closed();
}

}  // namespace ts
