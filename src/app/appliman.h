#pragma once
// The application manager `am`: the program's title and version, the three full-window
// pages (settings, about, custom) of the window it serves, the help window, and the
// internal actions that open and close them: caHelp (F1), caAbout (F11), caOptions (F10),
// caCustom (Alt+F10), naQuit (Alt+F4) and raFormSave (the window's bounds between runs).
// The pages are mutually exclusive: checking one unchecks the others through their apply.

#include "actions/uscriptaction.h"

#include <QPointer>
#include <QWidget>

class QTextBrowser;

namespace ts {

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
    // The help window, made at its first use (it is not shown at start). Its text (a list of
    // the actions with their keys) comes from HelpSource, anew each time caHelp shows it.
    QTextBrowser* HelpForm();
    // The help window when it has been made, else null.
    QTextBrowser* HelpFormIfMade() const { return help_; }
    std::function<QString()> HelpSource;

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
    QTextBrowser* help_ = nullptr;
};

// The about page: the title, the build date and the line that closes it.
QWidget* CreateAboutFrame(TVTAppliMan& am, QWidget* parent);
// The help text: one table per action list with each action's caption, keys and script name.
QString HelpText(const std::vector<std::pair<QString, const TCustomVTActionList*>>& lists);

}  // namespace ts
