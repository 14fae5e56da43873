// Measures of the desktop program: the time from start to the first shown window, the
// opening of a folder of 500 DV AVI files (time until all are listed, and the longest
// pause of the event loop meanwhile), and real-time playing of a PAL file (frames drawn
// against frames due). Run it under a real X server for the playing figures:
//   xvfb-run -a build/bench/app_bench

#include "app/appliman.h"
#include "filelist/listfichierman.h"
#include "app/uiform.h"
#include "engine/dmaction.h"
#include "graphs/dmlist.h"
#include "graphs/viewdm.h"
#include "platform/sound/qtsoundoutput.h"
#include "platform/videorenderer.h"
#include "support/avibuilder.h"
#include "support/dvframebuilder.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <cstdio>
#include <ctime>

using namespace ts;
using namespace ts::test;

namespace {

QElapsedTimer sinceStart;

// CPU time of the calling thread, in ms: what the main thread itself spent, whatever the load
// of the machine.
qint64 threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The application whose every event delivery is timed, by the clock and by the main thread's
// CPU time: the longest ones name the receiver and the event. A delivery long by the clock but
// short in CPU time was the machine's load (the thread waited for a core), not our work.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (depth_++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        QElapsedTimer t;
        t.start();
        const qint64 cpu = threadCpuUs();
        const QEvent::Type type = event->type();
        const QString name = describe(receiver);
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        const qint64 wall = t.nsecsElapsed() / 1000, used = threadCpuUs() - cpu;
        if (wall > byClock_.wall)
            byClock_ = {wall, used, name, int(type)};
        if (used > byCpu_.cpu)
            byCpu_ = {wall, used, name, int(type)};
        return handled;
    }
    void resetLongest() { byClock_ = byCpu_ = {}; }
    QString longest() const { return text(byClock_) + QStringLiteral("; most CPU: ") + text(byCpu_); }

private:
    struct Delivery {
        qint64 wall = 0, cpu = 0;  // us
        QString receiver;
        int type = 0;
    };
    static QString text(const Delivery& d)
    {
        return QString::asprintf("%.1f ms (CPU %.1f ms) in %s, event %d", double(d.wall) / 1e3, double(d.cpu) / 1e3,
                                 qPrintable(d.receiver), d.type);
    }
    static qint64 threadCpuUs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
    }
    static QString describe(QObject* o)
    {
        return QString::fromLatin1(o->metaObject()->className()) + u' ' + o->objectName();
    }
    Delivery byClock_, byCpu_;
    int depth_ = 0;
};

bool waitFor(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer until(ms);
    while (!done() && !until.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// The longest interval between two ticks of a 5 ms timer: how long the loop was blocked.
class LoopWatch {
public:
    LoopWatch()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (last_ > 0)
                longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
    }
    void start()
    {
        clock_.start();
        last_ = 0;
        longest_ = 0;
        timer_.start(5);
    }
    double longestMs() const { return double(longest_) / 1e6; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0, longest_ = 0;
};

}  // namespace

int main(int argc, char* argv[])
{
    sinceStart.start();
    TimedApplication app(argc, argv);
    InstallQtSoundOutput();
    QTemporaryDir config, files;
    TUIFormPlaces places;
    places.Preferences.ExeFolder = config.path() + u'/';
    places.Preferences.UserFolder = config.path() + u'/';

    const qint64 application = sinceStart.elapsed();
    Tviewdm viewdm;
    TdmAction dm;
    TdmList::Instance();
    const qint64 modules = sinceStart.elapsed();
    TUIForm form(viewdm, dm, {}, places);
    const qint64 window = sinceStart.elapsed();
    form.show();
    waitFor([&] { return form.windowHandle() && form.windowHandle()->isExposed(); }, 5000);
    QCoreApplication::processEvents();
    std::printf("start-up to the first shown window: %lld ms (target under 500 ms; main thread CPU %lld ms): "
                "application %lld ms, modules %lld ms, main window %lld ms, showing %lld ms\n",
                sinceStart.elapsed(), threadCpuMs(), application, modules - application, window - modules,
                sinceStart.elapsed() - window);

    // 500 files: links to one small DV type 2 file, each its own path to read.
    const QString first = files.path() + QStringLiteral("/clip_000.avi");
    DvStreamBuilder stream(DvPal);
    stream.format().audio = DvAudioSpec{48000, 16};
    stream.recording(DvDateTime{2005, 6, 7, 8, 9, 10}, 3);
    if (!writeDvAvi(first, DvAviType::Type2, stream))
        return 1;
    for (int i = 1; i < 500; ++i)
        QFile::link(first, files.path() + QString::asprintf("/clip_%03d.avi", i)) ||
            QFile::copy(first, files.path() + QString::asprintf("/clip_%03d.avi", i));
    LoopWatch watch;
    watch.start();
    QElapsedTimer opening;
    opening.start();
    app.resetLongest();
    form.ficman().waOpenFolder->SetValue(files.path());
    waitFor([&] { return form.lfModel().Count() == 500 && !form.lfModel().IsOpening(); }, 60000);
    const qint64 listed = opening.elapsed();
    // The first file becomes current and the preview opens it: the pause counts until its
    // first picture is shown.
    waitFor([&] { return viewdm.PreviewReady() && form.VueFrame()->Source()->PicturesShown() > 0; }, 20000);
    std::printf("opening a folder of 500 DV AVI files: %d listed in %lld ms (target under 2000 ms), the first "
                "one's picture shown after %lld ms; longest event-loop pause %.1f ms (target under 50 ms)\n",
                form.lfModel().Count(), listed, opening.elapsed(), watch.longestMs());
    std::printf("  longest event delivery: %s\n", qPrintable(app.longest()));
    form.ficman().naVider->Apply();

    // Real-time play of 10 s of PAL.
    const QString pal = files.path() + QStringLiteral("/play/pal.avi");
    QDir().mkpath(files.path() + QStringLiteral("/play"));
    DvStreamBuilder long_(DvPal);
    long_.format().audio = DvAudioSpec{48000, 16};
    long_.recording(DvDateTime{2005, 6, 7, 8, 9, 10}, 300);
    if (!writeDvAvi(pal, DvAviType::Type2, long_))
        return 1;
    form.ficman().saOpenFiles->SetValue({pal});
    waitFor([&] { return viewdm.PreviewReady() && form.VueFrame()->Source()->PicturesShown() > 0; }, 20000);
    const auto* sink = form.VueFrame()->Source()->Renderer().get();
    const int64_t renderedBefore = static_cast<const BaseRenderer*>(sink)->SamplesRendered();
    const qint64 shownBefore = form.VueFrame()->Source()->PicturesShown();
    QElapsedTimer playing;
    playing.start();
    form.ActionAs<TCheckAction>(QStringLiteral("caPlayPause"))->SetChecked(true);
    const qint64 playCall = playing.elapsed();
    // The frames due count from the first one drawn after the start.
    waitFor([&] { return static_cast<const BaseRenderer*>(sink)->SamplesRendered() > renderedBefore; }, 5000);
    const qint64 firstFrame = playing.elapsed();
    watch.start();
    app.resetLongest();
    waitFor([&] { return playing.elapsed() - firstFrame >= 10000; }, 11000);
    const double seconds = (playing.elapsed() - firstFrame) / 1000.0;
    const int64_t rendered = static_cast<const BaseRenderer*>(sink)->SamplesRendered() - renderedBefore;
    const qint64 shown = form.VueFrame()->Source()->PicturesShown() - shownBefore;
    form.ActionAs<TCheckAction>(QStringLiteral("caPlayPause"))->SetChecked(false);
    const double due = std::floor(seconds * 25) + 1;
    std::printf("play: the call took %lld ms, the first frame came after %lld ms\n", playCall, firstFrame);
    std::printf("playing PAL for %.1f s: %lld frames rendered, %lld drawn of %.0f due (%.2f %% dropped); "
                "longest event-loop pause %.1f ms; sound %s\n",
                seconds, (long long)rendered, (long long)shown, due, std::max(0.0, 100.0 * (due - shown) / due),
                watch.longestMs(), viewdm.AudioAudible() ? "on a device" : "without a device");
    std::printf("  longest event delivery: %s\n", qPrintable(app.longest()));
    viewdm.ClosePreview();
    return 0;
}
