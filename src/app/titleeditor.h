#pragma once
// The title editor: a small tool window, kept above the main window and shown without being
// modal, in which the user writes templates for the title and the subtitle of scenes and
// applies them to the selected scene ("Apply") or to every scene ("All"). The templates may
// hold the codes of ExpandTemplate (scenes/scenes.h); the label LabTitres shows them expanded
// for the current scene as they are typed.
//
// The window only edits texts: the scenes editor (sceneseditor.h) gives it the expansion of
// the current scene and does the applying. It is made once and kept; closing it only hides it.
// Main thread only.

#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;

namespace ts {

class TEditerTitresForm : public QWidget {
    Q_OBJECT

public:
    // What the buttons last asked for: 0 nothing (Cancel), 1 the current scene, 2 all scenes.
    enum TApplyMode { ApplyNone = 0, ApplyCurrent = 1, ApplyAll = 2 };

    explicit TEditerTitresForm(QWidget* parent = nullptr);

    // The text of a template for the current scene; unset or without a scene, the template
    // as it is.
    std::function<QString(const QString& text)> Expand;

    int Mode = ApplyNone;

    QLineEdit* edTitre;
    QLineEdit* edSoustitre;
    QLabel* LabTitres;
    QAction* tbStudio;
    QAction* tbEmpty;
    QAction* tbApply;
    QAction* tbAll;
    QAction* tbCancel;

    // Fills both edits (the preview follows).
    void SetTemplates(const QString& title, const QString& subtitle);
    // Expands both edits again into LabTitres.
    void UpdatePreview();

signals:
    // "Apply" (mode 1) or "All" (mode 2).
    void applyRequested(int mode);
    // The window was closed, by "Cancel" or by its frame; it is hidden already.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace ts
