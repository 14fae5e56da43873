// The inlay and deinterlacing filters on PAL frames (720 x 576, 24-bit RGB): time per frame
// in milliseconds, and x_realtime, how many times faster than the 25 frames a second of the
// video (40 ms a frame). Run: build/bench/inlay_bench.

#include "filters/dv_deinter.h"
#include "filters/dv_scenedetect.h"
#include "filters/dv_superposer.h"
#include "support/rgbpictures.h"
#include "support/dvframebuilder.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace ts {
namespace {

constexpr int W = 720, H = 576;

// A picture with detail and motion: a gradient, noise, and bars that stand at one place in
// the even rows and further on in the odd rows, as fast motion leaves them.
test::RgbFrame movingPicture()
{
    test::RgbFrame frame(W, H);
    std::mt19937 random(1);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int noise = int(random() % 9) - 4;
            frame.set(x, y, qRgb(std::clamp(x * 255 / W + noise, 0, 255), std::clamp(y * 255 / H + noise, 0, 255), 90));
        }
    for (int bar = 0; bar < 8; ++bar)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < 24; ++x)
                frame.set(40 + bar * 85 + (y % 2 ? 12 : 0) + x, y, qRgb(240, 240, 240));
    return frame;
}

class SuperposerBench : public Tdv_Superposer {
public:
    using Tdv_Superposer::Tdv_Superposer;
    using Tdv_Superposer::StartStreaming;
    using Tdv_Superposer::Transform;
};

class DeinterBench : public Tdv_deinter {
public:
    using Tdv_deinter::StartStreaming;
    using Tdv_deinter::Transform;
};

using Clock = std::chrono::steady_clock;

// Milliseconds per frame, and how many times faster than real time (40 ms a frame) that is.
void reportPerFrame(benchmark::State& state, Clock::duration spent)
{
    if (state.iterations() == 0)
        return;
    const double ms = std::chrono::duration<double, std::milli>(spent).count() / double(state.iterations());
    state.counters["ms_per_frame"] = ms;
    state.counters["x_realtime"] = 40.0 / ms;
}

// The inlay as the inlay command draws it: the two-line datecode in the default font (Arial
// 16, white) with a 2-pixel black border, the recording time moving on each second.
void inlayFrames(benchmark::State& state, bool deinterlace)
{
    TInlaySettings settings;
    SetInlaySettings(settings);
    std::vector<test::DvFrame> dv;
    test::DvFrameSpec spec;
    for (int second = 0; second < 30; ++second) {
        spec.recDate = test::addSeconds(test::DvDateTime{2005, 1, 12, 14, 3, 7}, second);
        dv.push_back(test::buildDvFrame(spec));
    }
    Tdv_sceneDetect detector;
    SuperposerBench inlay(&detector);
    inlay.SetInlayFont(TInlayFont{});
    inlay.SetBorderSize(2);
    inlay.SetDeinterlace(deinterlace);
    test::BufferSource source(test::RgbVideoType(W, H), {});
    if (source.Output()->Connect(*inlay.Input()) != S_OK || inlay.StartStreaming() != S_OK) {
        state.SkipWithError("cannot start the inlay filter");
        return;
    }
    test::SamplePool pool(2, W * H * 3);
    SamplePtr in = pool.take(movingPicture().bytes);
    SamplePtr out = pool.take();
    int frame = 0;
    Clock::duration spent{};
    for (auto _ : state) {
        if (frame % 25 == 0)
            detector.ProcessFrame(dv[std::size_t(frame / 25) % dv.size()]);
        const auto start = Clock::now();
        const HResult hr = inlay.Transform(*in, *out);
        spent += Clock::now() - start;
        if (hr != S_OK) {
            state.SkipWithError("transform failed");
            break;
        }
        benchmark::DoNotOptimize(out->GetPointer());
        ++frame;
    }
    if (inlay.Line1().isEmpty() || inlay.Line2().isEmpty())
        state.SkipWithError("no text drawn");
    reportPerFrame(state, spent);
}

void BM_InlayDatecodeBorder2(benchmark::State& state)
{
    inlayFrames(state, false);
}
BENCHMARK(BM_InlayDatecodeBorder2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The preview's inlay with deinterlacing on.
void BM_InlayDatecodeBorder2Deinterlaced(benchmark::State& state)
{
    inlayFrames(state, true);
}
BENCHMARK(BM_InlayDatecodeBorder2Deinterlaced)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Deinterlacer(benchmark::State& state)
{
    DeinterBench deinter;
    test::BufferSource source(test::RgbVideoType(W, H), {});
    if (source.Output()->Connect(*deinter.Input()) != S_OK || deinter.StartStreaming() != S_OK) {
        state.SkipWithError("cannot start the deinterlacer");
        return;
    }
    const test::RgbFrame picture = movingPicture();
    test::SamplePool pool(1, W * H * 3);
    SamplePtr sample = pool.take(picture.bytes);
    Clock::duration spent{};
    for (auto _ : state) {
        // The filter works in place: each frame starts from the combed picture again.
        state.PauseTiming();
        std::memcpy(sample->GetPointer(), picture.bytes.constData(), std::size_t(picture.bytes.size()));
        state.ResumeTiming();
        const auto start = Clock::now();
        const HResult hr = deinter.Transform(*sample);
        spent += Clock::now() - start;
        if (hr != S_OK) {
            state.SkipWithError("transform failed");
            break;
        }
        benchmark::DoNotOptimize(sample->GetPointer());
    }
    reportPerFrame(state, spent);
}
BENCHMARK(BM_Deinterlacer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace ts

int main(int argc, char** argv)
{
    // Text drawing needs a QGuiApplication; the offscreen platform needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
