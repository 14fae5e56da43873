#pragma once
// The interval dialog of "Create a scn file with fixed durations": the length of the scenes
// in seconds. It is made once and kept; closing it only hides it. The caller fills Edit1,
// runs it modally and reads Accepted and Value. Main thread only.

#include <QDialog>

#include <cstdint>

class QLineEdit;

namespace ts {

class TIntervalleForm : public QDialog {
    Q_OBJECT

public:
    explicit TIntervalleForm(QWidget* parent = nullptr);

    QLineEdit* Edit1;
    bool Accepted = false;
    int32_t Value = 0;

    // "Apply": a value above 0 is accepted and closes the dialog; anything else keeps it open.
    void ApplyClicked();
    // "Cancel": not accepted; the dialog closes.
    void CancelClicked();

    int exec() override;
};

}  // namespace ts
