/*
 * Builds the application manager's internal actions in code, owned by the list itself, and wires
 * their internal handlers. The help action shows or hides the help window, and each of the three
 * page actions shows or hides its page and unchecks the other two. The quit action closes the
 * served window, and the rectangle action moves bounds between that window and the preferences.
 * CreateAboutFrame builds the about page, whose link unchecks caAbout.
 */
#include "app/appliman.h"

#include "actions/programsettings.h"
#include "app/appinfo.h"
#include "app/helpform.h"
#include "app/windowplacement.h"
#include "ui/linkedit.h"

#include <QApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace ts {

TVTAppliMan::TVTAppliMan(QObject* parent) : TVTActionList(parent)
{
    // Both states share one caption, so the text does not change with the state; the script name
    // starts as the caption and is replaced where it differs.
    const auto check = [this](const char* id, const char* caption, const char* key, bool prefs) {
        auto* a = new TCheckAction(QString::fromLatin1(id), this);
        a->setObjectName(QString::fromLatin1(id));
        a->ScriptName = QString::fromLatin1(caption);
        a->SetTrueCaption(QString::fromLatin1(caption));
        a->SetFalseCaption(QString::fromLatin1(caption));
        a->setShortcut(QKeySequence(QString::fromLatin1(key)));
        // Only caHelp and caCustom are saved and loaded with the preferences.
        a->IncludePrefs = prefs;
        return a;
    };
    caHelp = check("caHelp", "Help", "F1", true);
    caHelp->ScriptName = QStringLiteral("Help");
    caAbout = check("caAbout", "About", "F11", false);
    caOptions = check("caOptions", "Settings", "F10", false);
    caOptions->ScriptName = QStringLiteral("Options");
    caCustom = check("caCustom", "Custom Frame", "Alt+F10", true);
    caCustom->ScriptName = QStringLiteral("Custom");
    naQuit = new TNopeAction(QStringLiteral("naQuit"), this);
    naQuit->setObjectName(QStringLiteral("naQuit"));
    naQuit->ScriptName = QStringLiteral("Quit");
    naQuit->setText(QStringLiteral("Quit"));
    naQuit->setShortcut(QKeySequence(QStringLiteral("Alt+F4")));
    // The program setting "raFormSave" must exist and be a rectangle setting, since the result is
    // dereferenced and cast to TRectAction.
    raFormSave = static_cast<TRectAction*>(CreateSettingAction(*FindProgramSetting(QStringLiteral("raFormSave")), *this));
    raFormSave->Category = QStringLiteral("internal");

    help_ = new THelpForm;
    // The guard matters because SetChecked applies and records even when the state is unchanged;
    // closing the window by hand thus only brings the action in step.
    help_->OnClose = [this] {
        if (caHelp->Checked())
            caHelp->SetChecked(false);
    };

    caHelp->InternalTrueApply = [this] {
        // Opened from hidden, it comes centred on the main window, inside the screen.
        if (!help_->isVisible())
            CentreOn(help_, win_);
        help_->show();
        help_->raise();
    };
    caHelp->InternalFalseApply = [this] { help_->hide(); };
    const auto uncheck = [](TCheckAction* a) {
        if (a->Checked())
            a->SetChecked(false);
    };
    caAbout->InternalTrueApply = [this, uncheck] {
        uncheck(caOptions);
        uncheck(caCustom);
        showPage(about_, true);
    };
    caAbout->InternalFalseApply = [this] { showPage(about_, false); };
    caOptions->InternalTrueApply = [this, uncheck] {
        uncheck(caAbout);
        uncheck(caCustom);
        showPage(options_, true);
    };
    caOptions->InternalFalseApply = [this] { showPage(options_, false); };
    // The custom page is shown before the others are unchecked, so OnPageChanged reports it first,
    // unlike the other two pages.
    caCustom->InternalTrueApply = [this, uncheck] {
        showPage(custom_, true);
        uncheck(caAbout);
        uncheck(caOptions);
    };
    caCustom->InternalFalseApply = [this] { showPage(custom_, false); };
    naQuit->InternalApply = [this] {
        if (win_)
            win_->close();
    };

    // The window's bounds: centred on the screen by default, the live bounds when saved.
    raFormSave->InternalDefault = [this](TRectValue& r) {
        if (!win_)
            return true;
        // Centred in the part of the screen that panels leave free, and no larger than it.
        const QScreen* screen = win_->screen() ? win_->screen() : QGuiApplication::primaryScreen();
        // Example: a free area of 1920×1040 at 0,0 and a window of 800×600 give 560,220 to
        // 1360,820; a window wider than 1920 is cut to 1920 with Left 0.
        const QRect s = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        const int w = std::min(win_->width(), s.width()), h = std::min(win_->height(), s.height());
        r.Left = s.left() + (s.width() - w) / 2;
        r.Top = s.top() + (s.height() - h) / 2;
        r.Right = r.Left + w;
        r.Bottom = r.Top + h;
        return true;
    };
    raFormSave->InternalBeforeSave = [this](TRectValue& r) {
        if (!win_)
            return true;
        // normalGeometry keeps the restored bounds of a maximised window. Right and Bottom are
        // exclusive: left 100 and width 800 give right() 899 and Right 900, so Right minus Left is
        // the width again.
        const QRect g = win_->normalGeometry().isValid() ? win_->normalGeometry() : win_->geometry();
        r = TRectValue{g.left(), g.top(), g.right() + 1, g.bottom() + 1};
        return true;
    };
    raFormSave->InternalApply = [this](const TRectValue& r) {
        // A rectangle with no width or height leaves the window untouched.
        if (win_ && r.Right > r.Left && r.Bottom > r.Top) {
            win_->setGeometry(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
            // Bounds kept from a larger screen or a smaller scale come back inside this one.
            FitToScreen(win_);
        }
    };
}

TVTAppliMan::~TVTAppliMan()
{
    // The help window has no parent, so the manager deletes it; the pages are only watched through
    // QPointer.
    delete help_;
}

void TVTAppliMan::showPage(QWidget* page, bool show)
{
    // A page not set, or already destroyed, is ignored without calling OnPageChanged.
    if (!page)
        return;
    page->setVisible(show);
    if (show)
        page->raise();
    if (OnPageChanged)
        OnPageChanged(page, show);
}

QWidget* CreateAboutFrame(TVTAppliMan& am, QWidget* parent)
{
    auto* frame = new QWidget(parent);
    frame->setObjectName(QStringLiteral("AboutFrame"));
    frame->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(frame);
    auto* text = new TLinkEdit(frame);
    text->setObjectName(QStringLiteral("AboutText"));
    text->Alignment = Qt::AlignHCenter;
    text->setFrameShape(QFrame::NoFrame);
    // The key named in the last line is written as text here, not taken from caAbout's shortcut.
    text->SetRichText(QStringLiteral("<br><br><b><SIZE 20>") + ApplicationTitle() + QStringLiteral("</size></b><br><br>")
                      + QStringLiteral("Lists, plays, cuts and converts the AVI files of DV camcorders,<br>"
                                       "and shows the date and time at which every frame was recorded.<br><br>")
                      + QStringLiteral("Built on ") + BuildDate() + QStringLiteral("<br><br>")
                      + QStringLiteral("Made with Qt and FFmpeg.<br><br><br>")
                      + QStringLiteral("Type %1 to close this page or <link %2>click here</link>.")
                            .arg(QStringLiteral("F11"), QStringLiteral("closeAbout")));
    text->OnCustomLinkHint = [](const QString&, QString& hint) {
        hint = QStringLiteral("Click to close that page\nand return to the application");
    };
    // The manager is captured by reference and must outlive the frame; unchecking caAbout hides
    // the page through its false apply.
    text->OnCustomLinkClick = [&am](const QString& link) {
        if (link == u"closeAbout")
            am.caAbout->SetChecked(false);
    };
    layout->addWidget(text);
    frame->hide();
    return frame;
}

}  // namespace ts
