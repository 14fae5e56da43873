// Feeds arbitrary bytes, as a file, to the AVI splitter and to the DV stream splitter, each
// in a whole graph that runs to its end: every stream into a null renderer, run, wait for
// completion, stop. Beside memory safety it checks that a graph on any file completes (no
// hang, no stream left without its end) and that every sample fits its buffer. Then the
// same bytes go through one of the conversion module's graphs (chosen by the input's last
// byte), which must be refused, or run to its end or to a reported streaming failure.

#include "graphs/cdm.h"
#include "platform/avisplitter.h"
#include "platform/dvstreamsplitter.h"
#include "platform/filesource.h"
#include "platform/filtergraph.h"
#include "platform/formatblocks.h"
#include "platform/nullrenderer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include <QDir>
#include <QFile>

using namespace ts;

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void RunGraph(const QString& path, std::shared_ptr<PushSource> splitter)
{
    FilterGraph graph;
    auto source = std::make_shared<FileSource>();
    Check(graph.AddFilter(source, QStringLiteral("source")) == S_OK);
    Check(graph.AddFilter(splitter, QStringLiteral("splitter")) == S_OK);
    Check(source->Load(path) == S_OK);
    if (Failed(graph.ConnectDirect(source->Output(), splitter->GetPin(splitter->PinCount() - 1))))
        return;
    for (int i = 0; i < splitter->PinCount(); ++i) {
        OutputPin* pin = splitter->GetOutputPin(i);
        if (!pin)
            continue;
        auto renderer = std::make_shared<NullRenderer>();
        renderer->SetSampleCallback([](const MediaSample& s) { Check(s.GetActualDataLength() <= s.GetSize()); });
        Check(graph.AddFilter(renderer, QStringLiteral("renderer %1").arg(i)) == S_OK);
        graph.ConnectDirect(pin, renderer->Input());
    }
    int64_t duration = 0;
    graph.GetDuration(&duration);
    if (graph.IsFormatSupported(TimeFormat::Frame)) {
        Check(graph.SetTimeFormat(TimeFormat::Frame) == S_OK);
        graph.SetPositions(1, std::nullopt);
    }
    Check(graph.Run() == S_OK);
    Check(graph.waitForCompletion(20000));
    Check(graph.Stop() == S_OK);
}

// Builds one conversion graph on the file and runs it; the output goes to a private folder.
void RunConversion(const QString& path, uint8_t choice)
{
    static TCdm cdm;
    static const QString out = [] {
        const QString dir = QDir::tempPath() + QStringLiteral("/tapestamp-fuzz-%1").arg(getpid());
        QDir().mkpath(dir);
        return dir + QStringLiteral("/out");
    }();
    FilterGraph* graph = nullptr;
    switch (choice % 12) {
    case 0: graph = cdm.BuildType2ToType1Graph(path, out); break;
    case 1: graph = cdm.BuildType1ToType2Graph(path, out); break;
    case 2: graph = cdm.BuildFixType2Graph(path, out); break;
    case 3: graph = cdm.BuildHeaderRewriteGraph(path, out); break;
    case 4: graph = cdm.BuildExtractAudioGraph(path, out); break;
    case 5: graph = cdm.BuildScnByDateGraph(path); break;
    case 6: graph = cdm.BuildSrtGraph(path); break;
    case 7: graph = cdm.BuildCutGraphType1(path, out); break;
    case 8: graph = cdm.BuildCutGraphType2(path, out); break;
    case 9: graph = cdm.BuildScnByContentGraph(path); break;
    case 10: graph = cdm.BuildStandardGraphType2(path, out, (choice & 0x80) != 0); break;
    default: graph = cdm.BuildRecompressGraph(path, out); break;
    }
    if (!graph)
        return;
    if (choice & 0x40)
        graph->SetPositions(400000, 2000000);
    if (Succeeded(graph->Run()))
        Check(graph->waitForCompletion(20000) || Failed(graph->StreamError()));
    Check(graph->Stop() == S_OK);
    cdm.ResetGraph();
    QFile::remove(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The splitters read files: give them one that lives in memory.
    const int fd = memfd_create("fuzz", 0);
    if (fd < 0)
        return 0;
    if (size > 0 && write(fd, data, size) != ssize_t(size)) {
        close(fd);
        return 0;
    }
    const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
    RunGraph(path, std::make_shared<AviSplitter>());
    RunGraph(path, std::make_shared<DvStreamSplitter>());
    DvInfoFromFrame(data, size);
    DvInfoFromFrame(data, size, DvFrameExtent::Damaged);
    if (size > 0)
        RunConversion(path, data[size - 1]);
    close(fd);
    return 0;
}
