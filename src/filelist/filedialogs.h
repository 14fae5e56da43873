#pragma once
// The questions the file-list managers put to the user, behind an interface: the desktop
// program answers them with its file dialogs and message boxes, tests and scripts with
// scripted answers. Every method runs on the main thread; an empty answer means the user
// cancelled.
//
// Filters are written as pairs "Description|patterns|Description|patterns" (patterns
// separated by ";"), the form the managers are configured with; DialogNameFilters turns
// them into the name filters of a file dialog.

#include <QString>
#include <QStringList>

namespace ts {

class TFileDialogs {
public:
    virtual ~TFileDialogs();

    // Existing files, several allowed.
    virtual QStringList OpenFiles(const QString& title, const QString& filter, const QString& folder) = 0;
    // One existing file; `fileName` is proposed.
    virtual QString OpenFile(const QString& title, const QString& filter, const QString& folder,
                             const QString& fileName) = 0;
    virtual QString ChooseFolder(const QString& title, const QString& folder) = 0;
    // A file to write; `defaultExtension` without its dot is added to a name without one.
    virtual QString SaveFile(const QString& title, const QString& filter, const QString& defaultExtension,
                             const QString& proposed) = 0;
    // A warning with the buttons Yes and No: true for Yes.
    virtual bool AskYesNo(const QString& text) = 0;
};

// "Avi Files (*.avi)|*.avi" gives {"Avi Files (*.avi)", "All files (*.*)"}: each pair's
// description (with its patterns added when it names none), then "All files" when no pair
// takes every file. The first is the one to preselect.
QStringList DialogNameFilters(const QString& filter);

}  // namespace ts
