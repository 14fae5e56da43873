/*
 * Four modal dialogs that each produce one value for a conversion: a time difference in days, a
 * start date-time, a four-character codec and a frame rate. Date-times are TDateTime day counts
 * from DayZero. DateOf and TimeOf split them into a date edit and three wrapping spin boxes, and
 * Compose joins them back. The difference dialog keeps Base, Target and Difference in step through
 * recompute and showTarget, with filling_ muting the control signals while the code sets the
 * controls itself. Callers set the public fields, call exec, which first refills the controls or
 * clears Confirmed, and read the result only when Confirmed is true.
 */
#include "app/conversiondialogs.h"

#include "base/text.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace ts {

namespace {

// Shared by every TDecalageForm: written on OK, and read back on Cancel to undo the previewed
// shifts.
double confirmedDifference = 0;

// Day 0 of TDateTime: the whole part of a value counts days from here, and the fraction is the
// time of day.
const QDate DayZero(1899, 12, 30);

QDate DateOf(TDateTime t)
{
    // floor, not truncation, so the fraction is always the part of the day after midnight of the
    // returned date.
    return DayZero.addDays(qint64(std::floor(t)));
}

// Hours, minutes and seconds of the time of day of `t`, to the nearest second.
void TimeOf(TDateTime t, int* h, int* m, int* s)
{
    // Rounding a fraction just below 1 can give 86400; the clamp keeps the hour at 23 instead of
    // showing 24h.
    int64_t secs = std::llround((t - std::floor(t)) * 86400);
    secs = std::clamp<int64_t>(secs, 0, 86399);
    *h = int(secs / 3600);
    *m = int(secs / 60 % 60);
    *s = int(secs % 60);
}

TDateTime Compose(const QDate& date, int h, int m, int s)
{
    // Inverse of DateOf and TimeOf, e.g. DayZero plus 1 day at 06:00:00 gives 1.25.
    return double(DayZero.daysTo(date)) + h / 24.0 + m / 1440.0 + s / 86400.0;
}

QSpinBox* spin(int max, QWidget* parent)
{
    auto* box = new QSpinBox(parent);
    box->setRange(0, max);
    // Wrapping lets 59 step up to 0, but nothing carries into the next unit; each box stays
    // independent.
    box->setWrapping(true);
    return box;
}

QDialogButtonBox* okCancel(QDialog* dialog, const QString& okHint = {})
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    // The tooltip is set only when a hint is given.
    if (!okHint.isEmpty())
        buttons->button(QDialogButtonBox::Ok)->setToolTip(okHint);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

}  // namespace

// Writes the rounded value back into `days`, so callers keep exactly what the text shows. Example:
// 1.0625 days is s = 91800, so d = 1, h = 25 % 24 = 1, m = 30, c = 0, which gives "1 days 01h 30m
// 00s". A negative -0.0625 gives s = -5400, d = 0, h = -1, m = -30, so "0 days -01h -30m 00s",
// since each part keeps the sign.
QString DifferenceText(double& days)
{
    // Round to whole seconds, ties to even; divisions keep the sign.
    const int64_t s = int64_t(std::nearbyint(days * 86400));
    const int64_t d = s / 86400, h = s / 3600 % 24, m = s / 60 % 60, c = s % 60;
    days = double(d) + double(h) / 24 + double(m) / 1440 + double(c) / 86400;
    // The hour is left out of the test, so whole hours alone, such as -3, take the short form "-3
    // hours".
    if (d != 0 || m != 0 || c != 0)
        return QString::asprintf("%d days %.2dh %.2dm %.2ds", int(d), int(h), int(m), int(c));
    return QString::asprintf("%d hours", int(h));
}

double ConfirmedTimeDifference()
{
    return confirmedDifference;
}

// --- Time difference ------------------------------------------------------------------------

TDecalageForm::TDecalageForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DecalageForm"));
    setWindowTitle(QStringLiteral("Fix a time difference"));
    auto* layout = new QVBoxLayout(this);
    auto* simple = new QHBoxLayout;
    rxHeureSolo = new QSpinBox(this);
    rxHeureSolo->setObjectName(QStringLiteral("rxHeureSolo"));
    // Limited to under one day either way; longer shifts need the advanced date and time.
    rxHeureSolo->setRange(-23, 23);
    rxHeureSolo->setSuffix(QStringLiteral(" h"));
    simple->addWidget(new QLabel(QStringLiteral("Hours to add to the datecode:"), this));
    simple->addWidget(rxHeureSolo);
    simple->addStretch();
    layout->addLayout(simple);

    gbFin = new QGroupBox(QStringLiteral("New date"), this);
    gbFin->setObjectName(QStringLiteral("gbFin"));
    auto* fin = new QHBoxLayout(gbFin);
    DateEdit2 = new QDateEdit(gbFin);
    DateEdit2->setCalendarPopup(true);
    DateEdit2->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    RxSpinEdit4 = spin(23, gbFin);
    RxSpinEdit5 = spin(59, gbFin);
    RxSpinEdit6 = spin(59, gbFin);
    fin->addWidget(DateEdit2);
    fin->addWidget(RxSpinEdit4);
    fin->addWidget(new QLabel(QStringLiteral("h"), gbFin));
    fin->addWidget(RxSpinEdit5);
    fin->addWidget(new QLabel(QStringLiteral("m"), gbFin));
    fin->addWidget(RxSpinEdit6);
    fin->addWidget(new QLabel(QStringLiteral("s"), gbFin));
    layout->addWidget(gbFin);

    LabResultat = new QLabel(this);
    LabResultat->setObjectName(QStringLiteral("LabResultat"));
    QFont bold = LabResultat->font();
    bold.setBold(true);
    LabResultat->setFont(bold);
    layout->addWidget(LabResultat);

    auto* bottom = new QHBoxLayout;
    cbAvance = new QCheckBox(QStringLiteral("Advanced"), this);
    cbAvance->setObjectName(QStringLiteral("cbAvance"));
    auto* resetButton = new QPushButton(QStringLiteral("Reset to 0"), this);
    bottom->addWidget(cbAvance);
    bottom->addStretch();
    bottom->addWidget(resetButton);
    layout->addLayout(bottom);
    layout->addWidget(okCancel(this));
    // Called before the connections are made, so OnAdvancedChanged is not called while the dialog
    // is being built.
    SetAdvanced(false);

    // Each handler first derives Difference from the edited control, then writes the resulting
    // Target into the other controls. filling_ stops those writes from starting the handlers
    // again.
    connect(rxHeureSolo, &QSpinBox::valueChanged, this, [this] {
        if (!filling_) {
            recompute();
            showTarget();
        }
    });
    for (QSpinBox* s : {RxSpinEdit4, RxSpinEdit5, RxSpinEdit6})
        connect(s, &QSpinBox::valueChanged, this, [this] {
            if (!filling_) {
                recompute();
                showTarget();
            }
        });
    connect(DateEdit2, &QDateEdit::dateChanged, this, [this] {
        if (!filling_) {
            recompute();
            showTarget();
        }
    });
    connect(resetButton, &QPushButton::clicked, this, &TDecalageForm::reset);
    connect(cbAvance, &QCheckBox::toggled, this, [this](bool on) {
        SetAdvanced(on);
        if (OnAdvancedChanged)
            OnAdvancedChanged(on);
    });
    // Only OK publishes the difference to the other commands through confirmedDifference.
    connect(this, &QDialog::accepted, this, [this] {
        confirmedDifference = Difference;
        Confirmed = true;
    });
    connect(this, &QDialog::rejected, this, [this] {
        // Difference is put back to the last confirmed value and passed on, so the preview undoes
        // the shifts tried while the dialog was open.
        Confirmed = false;
        Difference = confirmedDifference;
        if (OnShiftChanged)
            OnShiftChanged(Difference);
    });
}

void TDecalageForm::SetAdvanced(bool advanced)
{
    // Blocked so that a change made by the code does not reach the toggled handler and
    // OnAdvancedChanged; only a click by the user does.
    const QSignalBlocker block(cbAvance);
    cbAvance->setChecked(advanced);
    gbFin->setVisible(advanced);
    rxHeureSolo->setEnabled(!advanced);
}

bool TDecalageForm::Advanced() const
{
    return cbAvance->isChecked();
}

QString TDecalageForm::ResultText() const
{
    return LabResultat->text();
}

void TDecalageForm::recompute()
{
    if (Advanced()) {
        // Advanced mode counts the difference from the full date and time shown, so it can span
        // days.
        Target = Compose(DateEdit2->date(), RxSpinEdit4->value(), RxSpinEdit5->value(), RxSpinEdit6->value());
        Difference = Target - Base;
    } else {
        Difference = rxHeureSolo->value() / 24.0;
    }
    // DifferenceText rounds Difference to whole seconds, and Target is then rebuilt from it, so
    // both agree to the second. Example in simple mode: 5 gives 5/24 days, the text "5 hours", and
    // Target = Base + 5/24.
    LabResultat->setText(DifferenceText(Difference));
    Target = Base + Difference;
}

void TDecalageForm::showTarget()
{
    filling_ = true;
    int h = 0, m = 0, s = 0, baseHour = 0, bm = 0, bs = 0;
    TimeOf(Target, &h, &m, &s);
    TimeOf(Base, &baseHour, &bm, &bs);
    RxSpinEdit4->setValue(h);
    RxSpinEdit5->setValue(m);
    RxSpinEdit6->setValue(s);
    DateEdit2->setDate(DateOf(Target));
    if (!Advanced())
        rxHeureSolo->setValue(std::clamp(int(std::trunc((Target - Base) * 24)), -23, 23));
    filling_ = false;
    // Run again once the controls are filled, so Difference is derived from what the controls now
    // show before it is passed on.
    recompute();
    if (OnShiftChanged)
        OnShiftChanged(Difference);
}

void TDecalageForm::reset()
{
    // A zero difference: the controls show Base, and the simple mode shows 0 hours.
    Target = Base;
    showTarget();
}

int TDecalageForm::exec()
{
    // Fills from the Base and Target set by the caller, so each opening starts from the current
    // video rather than from the last edit.
    Fill();
    return QDialog::exec();
}

void TDecalageForm::Fill()
{
    Confirmed = false;
    filling_ = true;
    int h = 0, m = 0, s = 0;
    TimeOf(Target, &h, &m, &s);
    RxSpinEdit4->setValue(h);
    RxSpinEdit5->setValue(m);
    RxSpinEdit6->setValue(s);
    DateEdit2->setDate(DateOf(Target));
    // In the simple mode the hours are the whole difference, so a shift of days is not
    // cut down to the hour of the day.
    rxHeureSolo->setValue(std::clamp(int(std::trunc((Target - Base) * 24)), -23, 23));
    filling_ = false;
    if (Advanced()) {
        recompute();
    } else {
        // Taken from Target - Base, not from the clamped spin box: 2.5 days stays "2 days 12h 00m
        // 00s" even though the box shows 23. Editing the box later replaces it with hours/24.
        Difference = Target - Base;
        LabResultat->setText(DifferenceText(Difference));
        Target = Base + Difference;
    }
    if (OnShiftChanged)
        OnShiftChanged(Difference);
}

// --- Datecode overwrite -----------------------------------------------------------------------

TIntroduireForm::TIntroduireForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("IntroduireForm"));
    setWindowTitle(QStringLiteral("Overwrite a datecode"));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Date of Start"), this);
    auto* row = new QHBoxLayout(group);
    DateEdit2 = new QDateEdit(group);
    DateEdit2->setCalendarPopup(true);
    DateEdit2->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    RxSpinEdit4 = spin(23, group);
    RxSpinEdit5 = spin(59, group);
    RxSpinEdit6 = spin(59, group);
    row->addWidget(DateEdit2);
    row->addWidget(RxSpinEdit4);
    row->addWidget(new QLabel(QStringLiteral("h"), group));
    row->addWidget(RxSpinEdit5);
    row->addWidget(new QLabel(QStringLiteral("m"), group));
    row->addWidget(RxSpinEdit6);
    row->addWidget(new QLabel(QStringLiteral("s"), group));
    layout->addWidget(group);
    layout->addWidget(okCancel(this, QStringLiteral("Launch the conversion for the new datecode")));
    for (QSpinBox* s : {RxSpinEdit4, RxSpinEdit5, RxSpinEdit6})
        connect(s, &QSpinBox::valueChanged, this, &TIntroduireForm::recompute);
    connect(DateEdit2, &QDateEdit::dateChanged, this, &TIntroduireForm::recompute);
    connect(this, &QDialog::accepted, this, [this] { Confirmed = true; });
    connect(this, &QDialog::rejected, this, [this] { Confirmed = false; });
}

void TIntroduireForm::recompute()
{
    // Skipped while Fill sets the date and then the three boxes one by one; the single recompute
    // at the end of Fill composes Start once from all four.
    if (!filling_)
        Start = Compose(DateEdit2->date(), RxSpinEdit4->value(), RxSpinEdit5->value(), RxSpinEdit6->value());
}

int TIntroduireForm::exec()
{
    Fill();
    return QDialog::exec();
}

void TIntroduireForm::Fill()
{
    Confirmed = false;
    filling_ = true;
    int h = 0, m = 0, s = 0;
    TimeOf(Start, &h, &m, &s);
    DateEdit2->setDate(DateOf(Start));
    RxSpinEdit4->setValue(h);
    RxSpinEdit5->setValue(m);
    RxSpinEdit6->setValue(s);
    filling_ = false;
    // Start comes back from the controls rounded to whole seconds, as TimeOf rounds the time of
    // day.
    recompute();
}

// --- Codec --------------------------------------------------------------------------------------

TCodecForm::TCodecForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CodecForm"));
    setWindowTitle(QStringLiteral("Fix the video codec"));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Codec"), this);
    auto* items = new QVBoxLayout(group);
    rgCodec = new QButtonGroup(this);
    const char* texts[] = {"dvsd (Microsoft)", "dsvd", "CDVC (Canopus)", "personalized"};
    // The button ids 0 to 3 are the indexes in texts; Selection returns them, or -1 while none is
    // checked.
    for (int i = 0; i < 4; ++i) {
        auto* r = new QRadioButton(QString::fromLatin1(texts[i]), group);
        rgCodec->addButton(r, i);
        items->addWidget(r);
    }
    le = new QLineEdit(group);
    le->setPlaceholderText(QStringLiteral("Personalized codec"));
    le->setMaxLength(4);
    le->setEnabled(false);
    items->addWidget(le);
    layout->addWidget(group);
    layout->addWidget(okCancel(this));
    connect(rgCodec, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        // Only the "personalized" item enables the edit, and takes the focus so the code can be
        // typed at once.
        if (id == 3) {
            le->setEnabled(on);
            if (on)
                le->setFocus();
        }
    });
    connect(this, &QDialog::accepted, this, [this] {
        switch (Selection()) {
        case 0: Code = QStringLiteral("dvsd"); break;
        case 1: Code = QStringLiteral("dsvd"); break;
        case 2: Code = QStringLiteral("CDVC"); break;
        // Padded with spaces and cut to exactly four characters, so "ab" becomes "ab  ". With no
        // item checked, Selection is -1 and this branch still sets Code, but Confirmed stays
        // false.
        default: Code = (le->text() + QStringLiteral("    ")).left(4); break;
        }
        Confirmed = Selection() >= 0;
    });
    connect(this, &QDialog::rejected, this, [this] { Confirmed = false; });
}

int TCodecForm::Selection() const
{
    return rgCodec->checkedId();
}

void TCodecForm::Select(int item)
{
    if (QAbstractButton* b = rgCodec->button(item))
        b->setChecked(true);
}

void TCodecForm::Preselect(const QString& codec)
{
    // Leaves a choice already made alone, so the dialog keeps the last selection between uses.
    if (Selection() >= 0)
        return;
    // Compared in lower case, so "CDVC" matches item 2.
    const int known = QStringList{QStringLiteral("dvsd"), QStringLiteral("dsvd"), QStringLiteral("cdvc")}.indexOf(codec.toLower());
    if (known >= 0) {
        Select(known);
    } else {
        Select(3);
        le->setText(codec);
    }
}

int TCodecForm::exec()
{
    // Nothing is refilled: the previous selection and edit text stay as they were.
    Confirmed = false;
    return QDialog::exec();
}

// --- Frame rate ---------------------------------------------------------------------------------

TFrequenceForm::TFrequenceForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrequenceForm"));
    setWindowTitle(QStringLiteral("Fix the video framerate"));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Frame rate"), this);
    auto* items = new QVBoxLayout(group);
    rgFreq = new QButtonGroup(this);
    const char* texts[] = {"25 frames/sec (Pal)", "29,97 frames/sec (NTSC)", "personalized"};
    for (int i = 0; i < 3; ++i) {
        auto* r = new QRadioButton(QString::fromLatin1(texts[i]), group);
        rgFreq->addButton(r, i);
        items->addWidget(r);
    }
    le = new QLineEdit(group);
    le->setPlaceholderText(QStringLiteral("Personalized frequency"));
    le->setEnabled(false);
    items->addWidget(le);
    layout->addWidget(group);
    layout->addWidget(okCancel(this));
    // Item 2 is "personalized"; the edit is usable only while it is checked.
    connect(rgFreq, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (id == 2) {
            le->setEnabled(on);
            if (on)
                le->setFocus();
        }
    });
    connect(this, &QDialog::accepted, this, [this] {
        bool ok = true;
        switch (Selection()) {
        case 0: Rate = 25; break;
        case 1: Rate = 29.97; break;
        // Parsed with the current locale, so "29,97" is read where the comma is the decimal sign.
        // Text the locale cannot parse sets ok to false.
        case 2: Rate = QLocale().toDouble(le->text().trimmed(), &ok); break;
        default: ok = false; break;
        }
        // A rate of 0 or below would make a header no player reads.
        Confirmed = ok && Rate > 0;
    });
    connect(this, &QDialog::rejected, this, [this] { Confirmed = false; });
}

int TFrequenceForm::Selection() const
{
    return rgFreq->checkedId();
}

void TFrequenceForm::Select(int item)
{
    if (QAbstractButton* b = rgFreq->button(item))
        b->setChecked(true);
}

void TFrequenceForm::Preselect(double rate)
{
    if (Selection() >= 0)
        return;
    // An exact 25 selects PAL; any other value is judged by the tests below.
    if (rate == 25) {
        Select(0);
    } else if (std::abs(rate * 1001 - 30000) < 1) {
        Select(1);
    } else {
        Select(2);
        // Written only into an empty edit, so a rate the user typed earlier is kept.
        if (le->text().isEmpty())
            le->setText(QLocale().toString(rate, 'g', 15));
    }
}

int TFrequenceForm::exec()
{
    Confirmed = false;
    return QDialog::exec();
}

}  // namespace ts
