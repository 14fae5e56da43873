#pragma once
// What every test of the desktop program needs: one QApplication for the whole test program
// (offscreen unless a platform is given), a wait that keeps the event loop turning, and
// main windows whose settings live in a folder of the test's own.

#include "app/uiform.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>

namespace ts::test {

inline void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

// Runs the event loop until `done` holds (true) or `ms` have passed (false).
inline bool waitFor(const std::function<bool()>& done, int ms = 20000)
{
    QDeadlineTimer until(ms);
    while (!done()) {
        if (until.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// Makes a main window made with `places` keep its settings in `folder`, not the user's.
inline void keepSettingsIn(TUIFormPlaces& places, const QString& folder)
{
    places.Preferences.ExeFolder = folder + u'/';
    places.Preferences.UserFolder = folder + u'/';
    places.Preferences.ProgramFile = folder + QStringLiteral("/tapestamp");
}

}  // namespace ts::test
