// Scene details through the preview player: for 100 scenes spread over a long PAL file, seek to
// the scene's first frame, read its datecode and timecode, and take its 300 x 240 thumbnail.
// Reports ms_per_scene (target: under 30 ms). On the main thread, as the scenes editor does, and
// from a worker thread, as the export commands do.
//
// Run: bench/scenedetails_bench.sh (makes a 30-minute file, runs this, removes the file), or
//      build/bench/scenedetails_bench FILE.avi  (a DV AVI file of at least 100 frames)

#include "graphs/avifichier.h"
#include "graphs/viewdm.h"
#include "graphs/viewscenesource.h"
#include "media/avireader.h"
#include "media/bytestream.h"
#include "platform/mediaseeking.h"
#include "scenes/scenedetails.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>

namespace ts {
namespace {

// Also the fewest frames open() accepts, so that the step in scenes() is never zero.
constexpr int Scenes = 100;

// Set by main() before any benchmark runs; each fixture opens this file.
QString g_path;

// The record of a PAL DV file, from its AVI headers.
TaviFichierPtr PalRecord(const QString& path)
{
    FileByteSource file;
    if (!file.open(path))
        return nullptr;
    AviReader reader(file);
    // A file that does not parse or has no streams gives no record, and the benchmark is then
    // skipped.
    if (!reader.parse() || reader.streams().empty())
        return nullptr;
    const AviStream& video = reader.streams().front();
    auto record = std::make_shared<TaviFichier>(path);
    record->IsDV = true;
    // The first stream's type chooses DVType: 1 for "iavs", 2 for anything else.
    record->DVType = video.header.fccType == MakeFourCC("iavs") ? 1 : 2;
    record->FrameRate = 25;
    // One frame per chunk of the first stream; the rate, sizes and texts below are fixed PAL
    // values, not read from the headers.
    record->FrameCount = int32_t(video.chunks.size());
    record->Duration = FrameToTime(record->FrameCount, 25, 1);
    record->PictureWidth = 720;
    record->PictureHeight = 576;
    record->ImageSizeText = QStringLiteral("720 x 576 (Pal");
    record->AudioText = QStringLiteral("48000Hz 16Bits stereo");
    return record;
}

// source reads through preview; being declared last, it is destroyed first, while preview still
// exists.
struct Fixture {
    Tviewdm preview;
    TaviFichierPtr record;
    TSceneContext context;
    std::unique_ptr<TViewSceneSource> source;

    bool open()
    {
        record = PalRecord(g_path);
        if (!record || record->FrameCount < Scenes || !preview.OpenVideo(record))
            return false;
        TSceneVideo video;
        video.Path = record->FileName;
        video.FrameCount = record->FrameCount;
        video.FrameRate = 25;
        video.Width = 720;
        video.Height = 576;
        context.Video = video;
        source = std::make_unique<TViewSceneSource>(preview, record->FileName);
        source->SetPictureSize(ThumbnailSizeFor(720, 576));
        return true;
    }

    // The 100 scenes, spread evenly, off the round numbers.
    std::vector<TSceneClass> scenes() const
    {
        std::vector<TSceneClass> result;
        // Example: a 30-minute PAL file has 45000 frames, so step is 450 and scene 3 runs from
        // 1353 (3 × 450 + 3) to 1800.
        const int32_t step = record->FrameCount / Scenes;
        for (int i = 0; i < Scenes; ++i)
            result.emplace_back(i * step + i % 7, (i + 1) * step, context);
        return result;
    }
};

void report(benchmark::State& state, std::chrono::steady_clock::duration spent, int64_t scenes)
{
    const double ms = std::chrono::duration<double, std::milli>(spent).count();
    // The max keeps the division defined when no scene was completed.
    state.counters["ms_per_scene"] = ms / double(std::max<int64_t>(1, scenes));
}

void BM_DetailsOnTheMainThread(benchmark::State& state)
{
    Fixture f;
    if (!f.open()) {
        state.SkipWithError("cannot open the file in the preview");
        return;
    }
    std::chrono::steady_clock::duration spent{};
    int64_t done = 0;
    for (auto _ : state) {
        // Fresh scenes each pass, built before t0, so every pass computes all details again and
        // only that work is timed.
        std::vector<TSceneClass> scenes = f.scenes();
        const auto t0 = std::chrono::steady_clock::now();
        for (TSceneClass& s : scenes) {
            // A scene fails when ComputeDetails returns false or leaves no thumbnail; the run then
            // stops with an error.
            if (!ComputeDetails(s, *f.source, f.context) || s.Thumbnail.isNull()) {
                state.SkipWithError("a scene's details could not be read");
                return;
            }
        }
        spent += std::chrono::steady_clock::now() - t0;
        done += Scenes;
        // Keeps the last thumbnail's pixels in use so the work is not optimized away.
        benchmark::DoNotOptimize(scenes.back().Thumbnail.constBits());
    }
    report(state, spent, done);
}
BENCHMARK(BM_DetailsOnTheMainThread)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DetailsFromAWorkerThread(benchmark::State& state)
{
    Fixture f;
    if (!f.open()) {
        state.SkipWithError("cannot open the file in the preview");
        return;
    }
    std::chrono::steady_clock::duration spent{};
    int64_t done = 0;
    for (auto _ : state) {
        std::vector<TSceneClass> scenes = f.scenes();
        // The worker sets this after its last scene; the main thread polls it.
        std::atomic<bool> finished{false};
        std::atomic<int> read{0};
        const auto t0 = std::chrono::steady_clock::now();
        QThread* worker = QThread::create([&] {
            for (TSceneClass& s : scenes)
                read += ComputeDetails(s, *f.source, f.context) ? 1 : 0;
            finished = true;
        });
        worker->start();
        // The main thread keeps handling its events, waking at least every 5 ms, until the worker
        // is done, instead of blocking at once in wait().
        while (!finished.load())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        // The flag is set before the thread exits, so wait() makes sure it has ended before it is
        // deleted.
        worker->wait();
        delete worker;
        spent += std::chrono::steady_clock::now() - t0;
        done += Scenes;
        if (read.load() != Scenes) {
            state.SkipWithError("a scene's details could not be read");
            return;
        }
    }
    report(state, spent, done);
}
// Wall time, because the measured work runs on another thread, not on the benchmark's own.
BENCHMARK(BM_DetailsFromAWorkerThread)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace ts

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Initialize removes the benchmark's own options from argv, so exactly one argument, the file,
    // must be left.
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: scenedetails_bench [benchmark options] FILE.avi\n");
        return 2;
    }
    // Made absolute, since the same path is given to the preview and stored in the scene context.
    ts::g_path = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
