// The command engine's own cost per file: "set the file date" over 1000 small files run
// through the engine (worker thread, hand-overs to the main thread, list updates), beside
// the same date changes made directly. The difference divided by the file count is the
// engine's overhead per file.

#include "engine/commandengine.h"
#include "engine/dmaction.h"
#include "filelist/fichierlistbox.h"
#include "graphs/avifichier.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int FileCount = 1000;

// Records with a datecode, made without reading the files (the reader is not measured).
ts::TlfCLass datedClass()
{
    const auto make = [](const QString& path) -> ts::TSRFichierPtr {
        auto r = std::make_shared<ts::TaviFichier>(path);
        r->DatecodeText = QStringLiteral("dated");
        r->Datecode = 38858.4375;
        return r;
    };
    return {[make](const QString& folder, const QFileInfo& e) { return make(folder + e.fileName()); }, make};
}

struct Files {
    QTemporaryDir dir;
    QStringList paths;
    Files()
    {
        for (int i = 0; i < FileCount; ++i) {
            paths << dir.filePath(QStringLiteral("clip%1.avi").arg(i, 4, 10, QLatin1Char('0')));
            QFile f(paths.back());
            f.open(QIODevice::WriteOnly);
            f.write("RIFF");
        }
    }
};

void BM_DateFichierThroughEngine(benchmark::State& state)
{
    Files files;
    ts::TdmAction dm;
    dm.Settings.SkipConfirmation = true;
    ts::TFichierListbox2 list;
    list.SetFichierClass(datedClass());
    for (const QString& p : files.paths)
        list.AddFile(p);
    ts::TCommandEngine ce;
    ce.SourceFichierListbox = &list;
    ce.DestFichierListbox = &list;
    ce.FichierClass = datedClass();
    for (auto _ : state) {
        list.SelectAllFiles(true);
        ce.ExecuteCommand(dm.Find(QStringLiteral("DateFichier")));
        ce.WaitForEnd();
    }
}
BENCHMARK(BM_DateFichierThroughEngine)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DateFichierDirect(benchmark::State& state)
{
    Files files;
    const QDateTime when(QDate(2006, 5, 21), QTime(10, 30));
    for (auto _ : state) {
        for (const QString& p : files.paths) {
            QFile f(p);
            f.open(QIODevice::ReadWrite);
            f.setFileTime(when, QFileDevice::FileModificationTime);
        }
    }
}
BENCHMARK(BM_DateFichierDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
