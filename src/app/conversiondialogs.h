#pragma once
// The dialogs that ask for the one value a conversion or header patch needs: the time
// difference (TDecalageForm), the new start of an overwritten datecode (TIntroduireForm),
// the codec code (TCodecForm) and the frame rate (TFrequenceForm). Each is made once and
// kept, so its last choice stays between uses; the main window shows it from an action's
// prepare step and hands the value to the command. Main thread only.

#include "base/datetime.h"

#include <QDialog>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace ts {

// The text of a time difference of `days`, which is rounded to whole seconds on the way:
// "1 days 01h 30m 00s", or "2 hours" when only hours are set.
QString DifferenceText(double& days);

// The last difference confirmed with OK (days), shared by the commands that shift times.
double ConfirmedTimeDifference();

class TDecalageForm : public QDialog {
    Q_OBJECT

public:
    explicit TDecalageForm(QWidget* parent = nullptr);

    // Set by the caller before exec: the datecode the difference is counted from, and the
    // date-time it is to become.
    TDateTime Base = 0;
    TDateTime Target = 0;
    double Difference = 0;
    bool Confirmed = false;
    // Called with the difference whenever it changes while the dialog is open (the preview
    // shows the shifted datecode at once) and with the confirmed one on Cancel.
    std::function<void(double)> OnShiftChanged;
    // "Advanced" toggled: the main window keeps it in caAdvancedDecalage.
    std::function<void(bool)> OnAdvancedChanged;

    void SetAdvanced(bool advanced);
    bool Advanced() const;
    QString ResultText() const;

    // Controls, for tests.
    QSpinBox* rxHeureSolo;
    QDateEdit* DateEdit2;
    QSpinBox* RxSpinEdit4;
    QSpinBox* RxSpinEdit5;
    QSpinBox* RxSpinEdit6;
    QCheckBox* cbAvance;
    QGroupBox* gbFin;

    // Fills the controls from Base and Target; exec does it first.
    void Fill();
    int exec() override;

private:
    void recompute();
    void showTarget();
    void reset();

    QLabel* LabResultat;
    bool filling_ = false;
};

class TIntroduireForm : public QDialog {
    Q_OBJECT

public:
    explicit TIntroduireForm(QWidget* parent = nullptr);

    TDateTime Start = 0;
    bool Confirmed = false;

    QDateEdit* DateEdit2;
    QSpinBox* RxSpinEdit4;
    QSpinBox* RxSpinEdit5;
    QSpinBox* RxSpinEdit6;

    // Fills the controls from Start; exec does it first.
    void Fill();
    int exec() override;

private:
    void recompute();
    bool filling_ = false;
};

class TCodecForm : public QDialog {
    Q_OBJECT

public:
    explicit TCodecForm(QWidget* parent = nullptr);

    // Only while nothing was chosen yet: the item of `codec` ("dvsd", "dsvd", "cdvc",
    // letter case ignored), else "personalized" with the code in the edit.
    void Preselect(const QString& codec);
    int Selection() const;
    void Select(int item);
    QString Code;
    bool Confirmed = false;
    QLineEdit* le;

    int exec() override;

private:
    QButtonGroup* rgCodec;
};

class TFrequenceForm : public QDialog {
    Q_OBJECT

public:
    explicit TFrequenceForm(QWidget* parent = nullptr);

    void Preselect(double rate);
    int Selection() const;
    void Select(int item);
    double Rate = 0;
    bool Confirmed = false;
    QLineEdit* le;

    int exec() override;

private:
    QButtonGroup* rgFreq;
};

}  // namespace ts
