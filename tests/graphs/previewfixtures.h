#pragma once
// Shared pieces of the preview tests: the application object (a QCoreApplication, as in the
// command-line tool: the preview needs no window), video file records filled by hand, small DV
// files with a known timecode and datecode on every frame, and a recorder of the preview's
// notices.

#include "graphs/avifichier.h"
#include "graphs/viewdm.h"
#include "media/dvsystem.h"
#include "support/avibuilder.h"
#include "support/dvframebuilder.h"
#include "support/dvsamples.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace ts::test {

inline void EnsureCoreApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "graphs_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// Processes events until `done` or the time is up.
template <typename Predicate>
bool ProcessEventsUntil(Predicate done, int timeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// What the preview needs of a video record, as the record of a readable DV file would hold it.
// Built from the path alone and filled here, in one place.
inline TaviFichierPtr DvRecord(const QString& path, const DvSystem& system, DvAviType type, int64_t frames,
                               bool audio = true)
{
    auto record = std::make_shared<TaviFichier>(path);
    const bool pal = &system == &DvPal;
    record->IsDV = true;
    record->DVType = int32_t(type);
    record->Standard = pal ? 0 : 1;
    record->Codec = QStringLiteral("dvsd");
    record->PictureWidth = system.width;
    record->PictureHeight = system.height;
    record->ImageSizeText = QStringLiteral("%1 x %2 (%3").arg(system.width).arg(system.height).arg(pal ? "Pal" : "Ntsc");
    record->AspectText = QStringLiteral(" 4x3)");
    record->FrameRate = double(system.rate) / system.scale;
    record->FrameCount = int32_t(frames);
    record->Duration = frames * 10000000LL * system.scale / system.rate;
    record->AudioText = audio ? QStringLiteral("48000Hz 16Bits stereo") : QStringLiteral("N/A");
    return record;
}

// The timecode of the first frame of the files below; frame n carries the one n frames later.
inline DvTimecode FirstTimecode()
{
    return DvTimecode{1, 2, 3, 0};
}
inline DvDateTime FirstDate()
{
    return DvDateTime{2005, 6, 7, 8, 9, 10};
}

// One recording of `frames` frames, 48 kHz sound, timecode and datecode on every frame.
inline std::vector<DvFrame> RecordingFrames(const DvSystem& system, int frames)
{
    DvStreamBuilder stream(system);
    stream.format().audio = DvAudioSpec{48000, 16};
    stream.setTimecode(FirstTimecode());
    stream.recording(FirstDate(), frames);
    return stream.build();
}

// Collects the preview's notices.
struct NoticeRecorder {
    explicit NoticeRecorder(Tviewdm& preview)
    {
        connections = {
            QObject::connect(&preview, &Tviewdm::noticeShown,
                             [this](int code, bool slider) {
                                 notices.push_back(code);
                                 withSlider.push_back(slider);
                             }),
            QObject::connect(&preview, &Tviewdm::videoShown, [this] { ++videos; }),
            QObject::connect(&preview, &Tviewdm::playStateChanged, [this](int state) { playStates.push_back(state); }),
        };
    }
    ~NoticeRecorder()
    {
        for (const auto& c : connections)
            QObject::disconnect(c);
    }
    NoticeRecorder(const NoticeRecorder&) = delete;
    NoticeRecorder& operator=(const NoticeRecorder&) = delete;

    std::vector<QMetaObject::Connection> connections;
    std::vector<int> notices;
    std::vector<bool> withSlider;
    int videos = 0;
    std::vector<int> playStates;
};

}  // namespace ts::test
