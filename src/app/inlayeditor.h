#pragma once
// The inlay editor `TEditIncrustForm` ("Edit the inlay", caEditerIncrust, Alt+J): a tool
// window over the main window that chooses what the inlay shows (the datecode in two
// formats, the timecode, or two personal templates), when and for how long, its font,
// colour, outline and alignment, with an example of the two lines. Every control writes
// the main window's setting actions; the actions' handlers (WireInlayEditor) pass the
// values on to the shared inlay settings and the preview's inlay filter and redraw the
// paused picture, so the preview is the live example.
//
// While the editor is on, the inlay is shown permanently over the preview, the two
// placement sliders of the view are shown, pressing and dragging on the picture places the
// inlay, the preview loops at its end instead of pausing, and the Ctrl shortcuts are on.
//
// Main thread only.

#include "actions/prefvalues.h"
#include "filters/inlaysettings.h"

#include <QWidget>

#include <functional>
#include <memory>

class QButtonGroup;
class QComboBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QToolButton;

namespace ts {

class TaviFichier;
class TdmAction;
class TUIForm;
class Tviewdm;

// The inlay font of a stored font setting (the colour is a Windows colour reference,
// 0x00BBGGRR) and back.
TInlayFont InlayFontOf(const TFontValue& font);
TFontValue FontValueOf(const TInlayFont& font);
// What a personal template may show of `file`.
TInlayFileInfo InlayFileInfoOf(const TaviFichier& file);

class TEditIncrustForm : public QWidget {
    Q_OBJECT

public:
    TEditIncrustForm(TUIForm& form, Tviewdm& viewdm, QWidget* parent);

    // Sets every control from the settings, without writing them back.
    void Fill();
    // The example texts, for the current file (or now, without one).
    void RefreshExample();
    // Alignment 0..3 (see the inlay filter); sets the shared settings and the preview.
    void SetAlignment(int alignment);

    // The file whose values the example shows; none: now and no timecode.
    std::shared_ptr<const TInlayFileInfo> ExampleFile;

    QButtonGroup* WhatGroup;   // iaWhatIncrust 0, 1, 2
    QButtonGroup* WhenGroup;   // iaWhenIncrust 0..3
    QButtonGroup* AlignGroup;  // alignment 0..3
    QLineEdit* edPerso1;
    QLineEdit* edPerso2;
    QComboBox* cbDatecode1;
    QComboBox* cbDatecode2;
    QSpinBox* edDuree;
    QFontComboBox* cbFont;
    QComboBox* cbSize;
    QToolButton* tbBold;
    QToolButton* tbItalic;
    QToolButton* tbUnderline;
    QToolButton* tbColor;
    QToolButton* tbFont;
    QToolButton* tbBorder;
    QLabel* labExampleDatecode;
    QLabel* labExamplePerso;
    QLabel* labExampleTimecode;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Writes `change` into faIncrustFont.
    void changeFont(const std::function<void(TFontValue&)>& change);

    TUIForm& form_;
    Tviewdm& viewdm_;
    bool filling_ = false;
};

// Creates the inlay editor and the handlers of the inlay settings on `form`, which shows the
// preview `viewdm` and runs the commands of `dm`.
TEditIncrustForm* WireInlayEditor(TUIForm& form, Tviewdm& viewdm, TdmAction& dm);

}  // namespace ts
