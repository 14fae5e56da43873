// Runs the DV decoder and encoder filters in graphs, as fast as they go, and prints frames
// per second and peak memory, for bench/dvcodec_vs_ffmpeg.sh to compare with ffmpeg.
//
//   dvcodec_bench decode FILE.avi
//       FileSource -> AviSplitter -> DV Video Decoder (RGB24) -> Null Renderer, over the
//       DV video stream of a type 2 AVI file.
//   dvcodec_bench read FILE.avi
//       The same without the decoder: the cost of reading the stream.
//   dvcodec_bench encode FILE.avi FRAMES [--ntsc] [--raw OUT.bgr]
//       Decodes the file's first 25 pictures once, then feeds them in turn, FRAMES in all,
//       through the DV Video Encoder into a Null Renderer; only that graph is timed. With
//       --raw the 25 pictures are also written top-down (as ffmpeg's rawvideo reads them).
//
// Output, one line: "frames N seconds S cpu C fps F peak_mib M" (C: processor seconds of all
// threads while the graph ran).

#include "platform/avisplitter.h"
#include "platform/dvvideodecoder.h"
#include "platform/dvvideoencoder.h"
#include "platform/filesource.h"
#include "platform/filtergraph.h"
#include "platform/formatblocks.h"
#include "platform/nullrenderer.h"
#include "platform/rawvideo.h"
#include "support/rgbpictures.h"

#include <QCoreApplication>
#include <QFile>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace ts;

namespace {

constexpr int DistinctPictures = 25;

double PeakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Processor time of the whole process (every thread), user and system, in seconds.
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Run {
    int64_t frames = 0;
    double seconds = 0;
    double cpu = 0;
    bool ok = false;
};

Run RunGraph(FilterGraph& graph, const NullRenderer& sink)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds();
    Run run;
    if (graph.Run() != S_OK || !graph.waitForCompletion(-1)) {
        std::fprintf(stderr, "the graph did not run to its end\n");
        return run;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpu = CpuSeconds() - cpuStart;
    QString message;
    if (graph.StreamError(&message) != S_OK) {
        std::fprintf(stderr, "stream error: %s\n", qPrintable(message));
        return run;
    }
    graph.Stop();
    run.frames = sink.SamplesRendered();
    run.ok = true;
    return run;
}

// FileSource -> AviSplitter -> DV decoder -> sink; false when the file has no DV video.
bool BuildDecodeGraph(FilterGraph& graph, const QString& path, const std::shared_ptr<BaseFilter>& sink,
                      InputPin* sinkInput)
{
    auto source = std::make_shared<FileSource>();
    auto splitter = std::make_shared<AviSplitter>();
    auto decoder = std::make_shared<DvVideoDecoder>();
    // The default is what every graph runs (whole-frame threads); DVCODEC_FRAME_THREADS=0
    // measures the decoder on slices instead.
    if (qEnvironmentVariableIsSet("DVCODEC_FRAME_THREADS"))
        decoder->SetFrameThreads(qEnvironmentVariableIntValue("DVCODEC_FRAME_THREADS") == 1);
    graph.AddFilter(source, {});
    graph.AddFilter(splitter, {});
    graph.AddFilter(decoder, {});
    graph.AddFilter(sink, {});
    if (source->Load(path) != S_OK || graph.ConnectDirect(source->Output(), splitter->Input()) != S_OK)
        return false;
    for (int i = 0; i < splitter->StreamCount(); ++i)
        if (graph.ConnectDirect(splitter->StreamPin(i), decoder->Input()) == S_OK)
            return graph.ConnectDirect(decoder->Output(), sinkInput) == S_OK;
    return false;
}

void Report(const Run& run)
{
    std::printf("frames %lld seconds %.3f cpu %.3f fps %.1f peak_mib %.1f\n", static_cast<long long>(run.frames),
                run.seconds, run.cpu, run.seconds > 0 ? double(run.frames) / run.seconds : 0.0, PeakMiB());
}

// The splitter alone: what reading the file costs.
int Read(const QString& path)
{
    FilterGraph graph;
    auto source = std::make_shared<FileSource>();
    auto splitter = std::make_shared<AviSplitter>();
    auto sink = std::make_shared<NullRenderer>();
    graph.AddFilter(source, {});
    graph.AddFilter(splitter, {});
    graph.AddFilter(sink, {});
    if (source->Load(path) != S_OK || graph.ConnectDirect(source->Output(), splitter->Input()) != S_OK ||
        graph.ConnectDirect(splitter->StreamPin(0), sink->Input()) != S_OK)
        return 1;
    const Run run = RunGraph(graph, *sink);
    if (!run.ok)
        return 1;
    Report(run);
    return 0;
}

int Decode(const QString& path)
{
    FilterGraph graph;
    auto sink = std::make_shared<NullRenderer>();
    if (!BuildDecodeGraph(graph, path, sink, sink->Input())) {
        std::fprintf(stderr, "%s: no DV video stream to decode\n", qPrintable(path));
        return 1;
    }
    const Run run = RunGraph(graph, *sink);
    if (!run.ok)
        return 1;
    Report(run);
    return 0;
}

int Encode(const QString& path, int64_t frames, bool ntsc, const QString& rawPath)
{
    // The first pictures of the file, as the decoder gives them.
    std::vector<QByteArray> pictures;
    MediaType pictureType;
    {
        FilterGraph graph;
        auto sink = std::make_shared<NullRenderer>();
        if (!BuildDecodeGraph(graph, path, sink, sink->Input())) {
            std::fprintf(stderr, "%s: no DV video stream to decode\n", qPrintable(path));
            return 1;
        }
        pictureType = sink->Input()->CurrentMediaType();
        sink->SetSampleCallback([&](const MediaSample& s) {
            if (pictures.size() < DistinctPictures)
                pictures.emplace_back(reinterpret_cast<const char*>(s.GetPointer()), s.GetActualDataLength());
        });
        graph.SetPositions(0, int64_t(DistinctPictures) * AvgTimePerFrame(pictureType));
        if (!RunGraph(graph, *sink).ok || pictures.empty())
            return 1;
    }
    if (!rawPath.isEmpty()) {
        QFile raw(rawPath);
        const auto layout = RawLayout(pictureType);
        if (!layout || !raw.open(QIODevice::WriteOnly))
            return 1;
        for (const QByteArray& picture : pictures)
            for (int row = layout->height - 1; row >= 0; --row)
                raw.write(picture.constData() + qsizetype(row) * layout->stride[0], layout->width * 3);
    }

    FilterGraph graph;
    // The pictures in turn, FRAMES samples in all.
    test::BufferSourceOptions feed;
    feed.frameTime = AvgTimePerFrame(pictureType);
    feed.count = frames;
    auto source = std::make_shared<test::BufferSource>(pictureType, std::move(pictures), feed);
    auto encoder = std::make_shared<DvVideoEncoder>();
    auto sink = std::make_shared<NullRenderer>();
    encoder->SetSystem(ntsc ? DvNtsc : DvPal);
    graph.AddFilter(source, {});
    graph.AddFilter(encoder, {});
    graph.AddFilter(sink, {});
    if (graph.ConnectDirect(source->Output(), encoder->Input()) != S_OK ||
        graph.ConnectDirect(encoder->Output(), sink->Input()) != S_OK) {
        std::fprintf(stderr, "cannot connect the encoder\n");
        return 1;
    }
    const Run run = RunGraph(graph, *sink);
    if (!run.ok)
        return 1;
    Report(run);
    return 0;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: dvcodec_bench decode|read FILE.avi\n"
                 "       dvcodec_bench encode FILE.avi FRAMES [--ntsc] [--raw OUT.bgr]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("decode"))
        return Decode(args[2]);
    if (args.size() == 3 && args[1] == QLatin1String("read"))
        return Read(args[2]);
    if (args.size() >= 4 && args[1] == QLatin1String("encode")) {
        bool ok = false;
        const int64_t frames = args[3].toLongLong(&ok);
        if (!ok || frames < 1)
            return Usage();
        bool ntsc = false;
        QString raw;
        for (int i = 4; i < args.size(); ++i) {
            if (args[i] == QLatin1String("--ntsc"))
                ntsc = true;
            else if (args[i] == QLatin1String("--raw") && i + 1 < args.size())
                raw = args[++i];
            else
                return Usage();
        }
        return Encode(args[2], frames, ntsc, raw);
    }
    return Usage();
}
