// The DV header rewriting filter on one 625/50 frame: the per-frame cost of a time shift
// (read the datecode, write it into every date and time pack), of an aspect change, and of
// restoring the header area from the scene detector's snapshots. Reported in microseconds.

#include "filters/dv_dvheader.h"
#include "filters/dv_scenedetect.h"
#include "support/dvframebuilder.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace ts;

test::DvFrame palFrame()
{
    test::DvFrameSpec spec;
    spec.recDate = test::DvDateTime{2004, 12, 31, 23, 30, 0};
    spec.timecode = test::DvTimecode{0, 1, 2, 3};
    return test::buildDvFrame(spec);
}

void run(benchmark::State& state, Tdv_DVheader& header)
{
    test::DvFrame frame = palFrame();
    for (auto _ : state) {
        header.ProcessFrame(frame);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_TimeShift(benchmark::State& state)
{
    Tdv_DVheader header(nullptr);
    header.RestoreHeaders = false;
    // A tiny shift keeps the frame's date valid however many times it is applied.
    header.SetTimeShift(1e-9);
    run(state, header);
}

void BM_Aspect(benchmark::State& state)
{
    Tdv_DVheader header(nullptr);
    header.RestoreHeaders = false;
    header.ChangeAspect = true;
    header.Wide = true;
    run(state, header);
}

void BM_RestoreHeaders(benchmark::State& state)
{
    auto detector = std::make_shared<Tdv_sceneDetect>();
    detector->ProcessFrame(palFrame());
    Tdv_DVheader header(detector);
    run(state, header);
}

BENCHMARK(BM_TimeShift)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Aspect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RestoreHeaders)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
