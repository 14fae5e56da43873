#pragma once
// What every test of the desktop program needs: one QApplication for the whole test program
// (offscreen unless a platform is given), and a wait that keeps the event loop turning.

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

}  // namespace ts::test
