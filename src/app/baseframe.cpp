/*
 * Builds a fixed-width panel of a file's properties: a bold, clickable name, caption and value
 * rows, the scn, srt and offset marks, a progress gauge and a volume meter. Show copies a
 * TFilePropertiesView into those labels, and the constructor starts from the cleared view.
 * Releasing the mouse over the name emits nameClicked through the event filter.
 */
#include "app/baseframe.h"

#include "ui/readablecolour.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>

namespace ts {

TBaseFrame::TBaseFrame(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("BaseFrame"));
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(ColumnWidth);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);

    // Every value label is selectable and has no minimum width, so it may shrink below its text
    // inside the fixed column.
    const auto value = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        l->setMinimumWidth(0);
        return l;
    };
    LabNom = value("LabNom");
    LabNom->setAlignment(Qt::AlignCenter);
    LabNom->setCursor(Qt::PointingHandCursor);
    LabNom->setToolTip(QStringLiteral("Click to open the folder of the file"));
    QFont bold = LabNom->font();
    bold.setBold(true);
    LabNom->setFont(bold);
    // QLabel has no click signal, so the frame filters the name label's own events.
    LabNom->installEventFilter(this);
    grid->addWidget(LabNom, 0, 0, 1, 2);

    int row = 1;
    // row is captured by reference, so each call fills the next grid row.
    const auto line = [&](const char* caption, QLabel* label) {
        auto* c = new QLabel(QString::fromLatin1(caption), this);
        SetReadableColour(c, QPalette::WindowText, QColor(0x55, 0x55, 0x55));
        grid->addWidget(c, row, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(label, row, 1);
        ++row;
    };
    labDatecode = value("labDatecode");
    LabTimecode = value("LabTimecode");
    LabCodec = value("LabCodec");
    LabImage = value("LabImage");
    LabDuree = value("LabDuree");
    labFPS = value("labFPS");
    LabAudio1 = value("LabAudio1");
    LabAudio2 = value("LabAudio2");
    line("Datecode", labDatecode);
    line("Timecode", LabTimecode);
    line("Codec", LabCodec);
    line("Picture", LabImage);
    line("Duration", LabDuree);
    line("Frame rate", labFPS);
    line("Audio", LabAudio1);
    // The second audio line sits under the first, in the value column of a row without a caption.
    grid->addWidget(LabAudio2, row++, 1);

    auto* marks = new QHBoxLayout;
    labscn = value("labscn");
    labscn->setText(QStringLiteral("scn"));
    labscn->setToolTip(QStringLiteral("The video has a scn file"));
    labsrt = value("labsrt");
    labsrt->setText(QStringLiteral("srt"));
    labsrt->setToolTip(QStringLiteral("The video has a srt file"));
    labDecalage = value("labDecalage");
    SetReadableColour(labDecalage, QPalette::WindowText, QColor(0xC0, 0x00, 0x00));
    // The marks start hidden; Show sets their visibility from the view.
    labscn->hide();
    labsrt->hide();
    labDecalage->hide();
    marks->addWidget(labscn);
    marks->addWidget(labsrt);
    marks->addStretch();
    marks->addWidget(labDecalage);
    grid->addLayout(marks, row++, 0, 1, 2);

    Gauge1 = new QProgressBar(this);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->setTextVisible(true);
    // Show never changes Gauge1 or Gauge2.
    Gauge1->hide();
    grid->addWidget(Gauge1, row++, 0, 1, 2);
    auto* volume = new QLabel(QStringLiteral("Volume"), this);
    Gauge2 = new QProgressBar(this);
    Gauge2->setObjectName(QStringLiteral("Gauge2"));
    Gauge2->setRange(0, 100);
    Gauge2->setMaximumHeight(10);
    Gauge2->setTextVisible(false);
    grid->addWidget(volume, row, 0);
    grid->addWidget(Gauge2, row++, 1);
    // Only the value column stretches; captions keep their natural width.
    grid->setColumnStretch(1, 1);
    Show(ClearFileProperties());
}

void TBaseFrame::Show(const TFilePropertiesView& v)
{
    LabNom->setText(v.LabNom);
    labDatecode->setText(v.labDatecode);
    LabTimecode->setText(v.LabTimecode);
    LabCodec->setText(v.LabCodec);
    LabImage->setText(v.LabImage);
    LabDuree->setText(v.LabDuree);
    labFPS->setText(v.labFPS);
    LabAudio1->setText(v.LabAudio1);
    LabAudio2->setText(v.LabAudio2);
    labscn->setVisible(v.labscnVisible);
    labsrt->setVisible(v.labsrtVisible);
    // The offset and the hint are optional: a view without them leaves the previous text,
    // visibility and tooltip in place.
    if (v.labDecalage) {
        labDecalage->setText(v.labDecalage->text);
        labDecalage->setVisible(v.labDecalage->visible);
    }
    if (v.Panel1Hint)
        setToolTip(*v.Panel1Hint);
}

bool TBaseFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == LabNom && event->type() == QEvent::MouseButtonRelease)
        emit nameClicked();
    // The event is passed on, not consumed, so the label still handles the release.
    return QFrame::eventFilter(watched, event);
}

}  // namespace ts
