#pragma once
// The settings page `TOptionsFrame`: eight tabs whose controls each mirror one setting
// action (changing the control sets the action's value; applying the action sets the
// control), the store of the preferences (rgPrefs), live examples of the names the rename
// commands make, and the column chooser of the file-list export. The page itself keeps no
// setting: the actions do, and the preferences store the actions.

#include "base/datetime.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QTabWidget;

namespace ts {

class TDualListFrame;
class TLinkEdit;
class TUIForm;

// The file name a rename template gives: %F "Video", %N 1 with at least `digits` digits,
// %D `now` in `dateFormat`, %T "0.54.32.10", %C "dvsd", %I "640x480", %A "48000Hz 16bits
// stereo", %U "30s 12fr" (letter case ignored); then the characters a file name cannot
// hold ("<>\"/\\|") become "_" and ":" becomes ".". No extension.
QString TemplateExample(const QString& templateText, const QString& dateFormat, int digits, TDateTime now);

class TOptionsFrame : public QWidget {
public:
    // The tab that naSelectColumns opens.
    static constexpr int ExportTab = 5;

    TOptionsFrame(TUIForm& form, QWidget* parent);

    QTabWidget* pagecontrol1 = nullptr;
    QLabel* LabAfficherDatecode = nullptr;
    QLabel* LabAjouterDatecode = nullptr;
    QLabel* LabAjouterTimecode = nullptr;
    QLabel* LabRenommer = nullptr;
    TDualListFrame* DualListFrame = nullptr;
    TLinkEdit* leExemple = nullptr;
    QLabel* memoHelp = nullptr;
    TLinkEdit* CloseLink = nullptr;

    // The 18 export values of the current file (the column descriptions when empty); they
    // are the chooser's hints and examples.
    void ShowColumnValues(const QStringList& values);
    const QStringList& ColumnValues() const { return values_; }
    // Recomputes the four example names.
    void RefreshExamples();
    // Sets every control from its action.
    void PullAll();

    // The folder and file dialogs of the folder and program edits; tests give their own.
    // They return the chosen path, empty when cancelled.
    std::function<QString(const QString& title, const QString& folder)> ChooseFolder;
    std::function<QString(const QString& title, const QString& folder)> ChooseFile;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildPreferences(QWidget* tab);
    void buildFormats(QWidget* tab);
    void buildFolders(QWidget* tab);
    void buildFiles(QWidget* tab);
    void buildDv(QWidget* tab);
    void buildExport(QWidget* tab);
    void buildExcel(QWidget* tab);
    void buildRename(QWidget* tab);
    void refreshExample();
    void refreshColumnValues();
    QString columnValue(const QString& identifier) const;

    TUIForm& form_;
    QStringList values_;
    bool valuesStale_ = true;
    std::vector<std::function<void()>> pulls_;
};

// Makes the settings page of `form` and ties naSelectColumns and caSendTo to it.
TOptionsFrame* CreateOptionsFrame(TUIForm& form, QWidget* parent);

}  // namespace ts
