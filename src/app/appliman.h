#pragma once
// The application manager `am`: the program's title and version, the three full-window
// pages (settings, about, custom) of the window it serves, the help window, and the
// internal actions that open and close them: caHelp (F1), caAbout (F11), caOptions (F10),
// caCustom (Alt+F10), naQuit (Alt+F4) and raFormSave (the window's bounds between runs).
// The pages are mutually exclusive: checking one unchecks the others through their apply.

#include "actions/uscriptaction.h"

#include <QPointer>
#include <QWidget>

namespace ts {

class THelpForm;
class TLinkEdit;

class TVTAppliMan : public TVTActionList {
public:
    explicit TVTAppliMan(QObject* parent = nullptr);
    ~TVTAppliMan() override;

    // The window served; its bounds are what raFormSave keeps.
    QWidget* WinControl() const { return win_; }
    void SetWinControl(QWidget* window) { win_ = window; }
    // The pages; shown in place of the window's content by the main window.
    void SetOptionsFrame(QWidget* frame) { options_ = frame; }
    void SetAboutFrame(QWidget* frame) { about_ = frame; }
    void SetCustomFrame(QWidget* frame) { custom_ = frame; }
    QWidget* OptionsFrame() const { return options_; }
    QWidget* AboutFrame() const { return about_; }
    QWidget* CustomFrame() const { return custom_; }
    // The help window, filled by the main window with its action lists.
    THelpForm* HelpForm() const { return help_; }

    TCheckAction* caHelp;
    TCheckAction* caAbout;
    TCheckAction* caOptions;
    TCheckAction* caCustom;
    TNopeAction* naQuit;
    TRectAction* raFormSave;

    // Called when a page has been shown or hidden (the main window re-derives its view).
    std::function<void(QWidget* page, bool shown)> OnPageChanged;

private:
    void showPage(QWidget* page, bool show);

    QPointer<QWidget> win_;
    QPointer<QWidget> options_;
    QPointer<QWidget> about_;
    QPointer<QWidget> custom_;
    THelpForm* help_;
};

// The about page: the title, the build date and the line that closes it.
QWidget* CreateAboutFrame(TVTAppliMan& am, QWidget* parent);

}  // namespace ts
