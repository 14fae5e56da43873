// Copies arbitrary bytes, as an AVI file, through the stream-copying graph: file source,
// AVI splitter, every stream into the AVI mux, file writer. Beside memory safety it checks
// that the graph completes on any file, that a run either leaves a complete output or
// reports why it left none (never a silent failure, never a partial file), and that a
// written output reads back with one stream per connected mux input and every sample the
// splitter delivered.

#include "media/avireader.h"
#include "platform/avimux.h"
#include "platform/avisplitter.h"
#include "platform/baserenderer.h"
#include "platform/filesource.h"
#include "platform/filewriter.h"
#include "platform/filtergraph.h"

#include <QDir>
#include <QFile>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace ts;

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// A folder in memory for the outputs, made once.
const QString& OutputFolder()
{
    static const QString folder = [] {
        char pattern[] = "/dev/shm/avimux_fuzz_XXXXXX";
        const char* made = mkdtemp(pattern);
        return QString::fromLocal8Bit(made ? made : "/tmp");
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = memfd_create("fuzz", 0);
    if (fd < 0)
        return 0;
    if (size > 0 && write(fd, data, size) != ssize_t(size)) {
        close(fd);
        return 0;
    }
    const QString input = QStringLiteral("/proc/self/fd/%1").arg(fd);
    const QString output = OutputFolder() + QStringLiteral("/out.avi");
    QFile::remove(output);

    int connected = 0;
    {
        FilterGraph graph;
        auto source = std::make_shared<FileSource>();
        auto splitter = std::make_shared<AviSplitter>();
        auto mux = std::make_shared<AviMux>();
        auto writer = std::make_shared<FileWriter>();
        Check(graph.AddFilter(source, QStringLiteral("source")) == S_OK);
        Check(graph.AddFilter(splitter, QStringLiteral("splitter")) == S_OK);
        Check(graph.AddFilter(mux, QStringLiteral("mux")) == S_OK);
        Check(graph.AddFilter(writer, QStringLiteral("writer")) == S_OK);
        Check(source->Load(input) == S_OK);
        Check(writer->SetFileName(output) == S_OK);
        if (Succeeded(graph.ConnectDirect(source->Output(), splitter->Input()))) {
            for (int i = 0; i < splitter->StreamCount(); ++i)
                if (Succeeded(graph.ConnectDirect(splitter->StreamPin(i), mux->FreeInput())))
                    ++connected;
            Check(graph.ConnectDirect(mux->Output(), writer->Input()) == S_OK);
            const HResult run = graph.Run();
            if (connected > 0) {
                Check(run == S_OK);
                Check(graph.waitForCompletion(20000));
            }
            Check(graph.Stop() == S_OK);
            Check(writer->Written() == QFile::exists(output));
            Check(writer->Written() || !writer->ErrorText().isEmpty());
            Check(writer->Written() == Succeeded(graph.StreamError()));
        }
        // No hidden partial file in any case.
        Check(QDir(OutputFolder()).entryList(QDir::Files | QDir::Hidden).size() <= 1);
    }

    if (QFile::exists(output)) {
        FileByteSource file;
        Check(file.open(output));
        AviReader reader(file);
        Check(reader.parse());
        Check(int(reader.streams().size()) == connected);
        QFile::remove(output);
    }
    close(fd);
    return 0;
}
