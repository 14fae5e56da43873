/*
 * Builds the modal dialog that asks for a scene length in seconds. Its Apply and Cancel buttons
 * call ApplyClicked and CancelClicked instead of the button box's own accept and reject. exec
 * clears Accepted and selects the edit's text before it runs. ApplyClicked stores a positive
 * number in Value and sets Accepted before it closes, so the caller reads both once exec returns.
 */
#include "app/intervalleform.h"
#include "app/shellhelpers.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ts {

TIntervalleForm::TIntervalleForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("IntervalleForm"));
    setWindowTitle(QStringLiteral("Split in scenes"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("To create a scn file by cutting the video \nat regular intervals, indicate the duration in seconds:"), this);
    label->setObjectName(QStringLiteral("Label1"));
    layout->addWidget(label);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    layout->addWidget(Edit1);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* apply = buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::AcceptRole);
    apply->setObjectName(QStringLiteral("btApply"));
    apply->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btCancel"));
    layout->addWidget(buttons);
    // The buttons decide themselves; the box's accept and reject would close at once.
    connect(apply, &QPushButton::clicked, this, &TIntervalleForm::ApplyClicked);
    connect(cancel, &QPushButton::clicked, this, &TIntervalleForm::CancelClicked);
}

void TIntervalleForm::ApplyClicked()
{
    const int32_t value = TextToInt(Edit1->text());
    // A result of zero or below, e.g. "0" or "-5", returns without closing, so the dialog stays
    // open and Value keeps its previous number.
    if (value <= 0)
        return;
    Value = value;
    Accepted = true;
    accept();
}

void TIntervalleForm::CancelClicked()
{
    Accepted = false;
    reject();
}

int TIntervalleForm::exec()
{
    // Reset on every run, so a close by the window's own button, which goes through neither
    // handler, reads as not accepted.
    Accepted = false;
    Edit1->selectAll();
    Edit1->setFocus();
    return QDialog::exec();
}

}  // namespace ts
