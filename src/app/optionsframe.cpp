#include "app/optionsframe.h"

#include "app/appliman.h"
#include "app/uiform.h"
#include "base/datetime.h"
#include "base/formatdatetime.h"
#include "ui/linkedit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace ts {

namespace {

// A check box that mirrors a check action.
QCheckBox* mirrorCheck(TUIForm& form, const char* name, const QString& text, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    auto* action = form.ActionAs<TCheckAction>(QString::fromLatin1(name));
    box->setObjectName(QStringLiteral("cb") + QString::fromLatin1(name).mid(2));
    box->setChecked(action->Checked());
    const auto previousTrue = action->OnAfterTrueApply, previousFalse = action->OnAfterFalseApply;
    action->OnAfterTrueApply = [box, previousTrue] {
        box->setChecked(true);
        if (previousTrue)
            previousTrue();
    };
    action->OnAfterFalseApply = [box, previousFalse] {
        box->setChecked(false);
        if (previousFalse)
            previousFalse();
    };
    QObject::connect(box, &QCheckBox::toggled, box, [action](bool on) {
        if (action->Checked() != on)
            action->SetChecked(on);
    });
    return box;
}

// A line edit that mirrors a text action; the value is set when editing ends.
QLineEdit* mirrorText(TUIForm& form, const char* name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    auto* action = form.ActionAs<TWidestringAction>(QString::fromLatin1(name));
    edit->setObjectName(QStringLiteral("ed") + QString::fromLatin1(name).mid(2));
    edit->setText(action->Value());
    const auto previous = action->OnAfterApply;
    action->OnAfterApply = [edit, previous](const QString& v) {
        if (edit->text() != v)
            edit->setText(v);
        if (previous)
            previous(v);
    };
    QObject::connect(edit, &QLineEdit::editingFinished, edit, [action, edit] {
        if (action->Value() != edit->text())
            action->SetValue(edit->text());
    });
    return edit;
}

}  // namespace

QWidget* CreateOptionsFrame(TUIForm& form, QWidget* parent)
{
    auto* frame = new QWidget(parent);
    frame->setObjectName(QStringLiteral("OptionsFrame"));
    frame->setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(frame);
    outer->setContentsMargins(24, 16, 24, 16);
    auto* title = new QLabel(QStringLiteral("<b>Settings</b>"), frame);
    QFont big = title->font();
    big.setPointSize(big.pointSize() + 4);
    title->setFont(big);
    outer->addWidget(title);

    auto* files = new QGroupBox(QStringLiteral("Files"), frame);
    auto* filesLayout = new QFormLayout(files);
    filesLayout->addRow(mirrorCheck(form, "caSelectionnerOuverts", QStringLiteral("Select the files when opened"), files));
    auto* same = mirrorCheck(form, "caSameFolder", QStringLiteral("Write converted files beside their video"), files);
    filesLayout->addRow(same);
    auto* save = mirrorText(form, "waDossierSave", files);
    auto* browse = new QPushButton(QStringLiteral("Browse..."), files);
    auto* saveRow = new QHBoxLayout;
    saveRow->addWidget(save, 1);
    saveRow->addWidget(browse);
    filesLayout->addRow(QStringLiteral("Otherwise in the folder"), saveRow);
    const auto enableSave = [save, browse](bool beside) {
        save->setEnabled(!beside);
        browse->setEnabled(!beside);
    };
    enableSave(same->isChecked());
    QObject::connect(same, &QCheckBox::toggled, frame, enableSave);
    QObject::connect(browse, &QPushButton::clicked, frame, [&form, save] {
        const QString folder = QFileDialog::getExistingDirectory(&form, QStringLiteral("Select a folder"), save->text());
        if (!folder.isEmpty()) {
            save->setText(folder);
            emit save->editingFinished();
        }
    });
    filesLayout->addRow(QStringLiteral("Preferred folder (F7)"), mirrorText(form, "waDossierFavori", files));
    outer->addWidget(files);

    auto* formats = new QGroupBox(QStringLiteral("Datecodes and names"), frame);
    auto* formatsLayout = new QFormLayout(formats);
    auto* display = mirrorText(form, "waFormatAfficherDatecode", formats);
    auto* example = new QLabel(formats);
    const auto showExample = [example, display] {
        example->setText(QStringLiteral("Now: ") + FormatDateTime(display->text(), LocalNow()));
    };
    showExample();
    QObject::connect(display, &QLineEdit::textChanged, frame, showExample);
    formatsLayout->addRow(QStringLiteral("Datecode shown as"), display);
    formatsLayout->addRow(QString(), example);
    formatsLayout->addRow(QStringLiteral("Datecode added to names"), mirrorText(form, "waFormatAjouterDatecode", formats));
    formatsLayout->addRow(QStringLiteral("Renaming template"), mirrorText(form, "waTemplateRenommer", formats));
    outer->addWidget(formats);

    auto* video = new QGroupBox(QStringLiteral("Video"), frame);
    auto* videoLayout = new QVBoxLayout(video);
    videoLayout->addWidget(mirrorCheck(form, "caDeinterlace", QStringLiteral("Deinterlace the preview"), video));
    videoLayout->addWidget(mirrorCheck(form, "caListeGauche", QStringLiteral("Put the list at the left of the video"), video));
    outer->addWidget(video);

    auto* prefs = new QGroupBox(QStringLiteral("Keep the settings"), frame);
    prefs->setObjectName(QStringLiteral("rgPrefs"));
    auto* prefsLayout = new QHBoxLayout(prefs);
    auto* group = new QButtonGroup(prefs);
    const std::pair<TSavePreferences, const char*> modes[] = {
        {spRegistre, "For this user"}, {spPortable, "Beside the program"}, {spNone, "Nowhere"}};
    for (const auto& [mode, text] : modes) {
        auto* radio = new QRadioButton(QString::fromLatin1(text), prefs);
        group->addButton(radio, int(mode));
        prefsLayout->addWidget(radio);
    }
    prefsLayout->addStretch();
    const auto showMode = [group, &form] {
        if (QAbstractButton* b = group->button(int(form.gp().Mode())))
            b->setChecked(true);
    };
    showMode();
    QObject::connect(group, &QButtonGroup::idClicked, frame, [&form](int id) { form.gp().SetMode(TSavePreferences(id)); });
    form.gp().OnChangeMode = [showMode](TSavePreferences) { showMode(); };
    outer->addWidget(prefs);

    outer->addStretch();
    auto* close = new TLinkEdit(frame);
    close->setObjectName(QStringLiteral("CloseLink"));
    close->setFrameShape(QFrame::NoFrame);
    close->setMaximumHeight(40);
    close->Alignment = Qt::AlignRight;
    QPalette p = close->palette();
    p.setColor(QPalette::Base, frame->palette().color(QPalette::Window));
    p.setColor(QPalette::Text, QColor(0x80, 0x00, 0x00));
    close->setPalette(p);
    close->SetRichText(QStringLiteral("<b><i>Type %1 to close this page or <link %2>click here</link>.</i></b>")
                           .arg(QStringLiteral("F10"), QStringLiteral("closeOptions")));
    close->OnCustomLinkHint = [](const QString&, QString& hint) {
        hint = QStringLiteral("Click to close that page\nand return to the application");
    };
    close->OnCustomLinkClick = [&form](const QString& link) {
        if (link == u"closeOptions")
            form.am().caOptions->SetChecked(false);
    };
    outer->addWidget(close);
    frame->hide();
    return frame;
}

}  // namespace ts
