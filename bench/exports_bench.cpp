// Office exports: the scene list of 1000 scenes with 300 x 240 camera-like thumbnails to each
// of the four formats, and 5000 file records to CSV and .xlsx (target: under 1 s each). Each
// iteration builds the whole document, writes it under a temporary name and renames it.
//
// Run: build/bench/exports_bench [--benchmark_filter=Scenes]

#include "exports/filelistexport.h"
#include "exports/sceneexports.h"
#include "support/rgbpictures.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace ts {
namespace {

constexpr int SceneCount = 1000;
constexpr int RecordCount = 5000;

// Copies a synthetic 300 x 240 picture into a QImage one row of 900 bytes (300 pixels of 3 bytes)
// at a time, through scanLine, so the image's own line stride is respected.
QImage cameraPicture(int phase)
{
    test::RgbFrame frame = test::SyntheticPicture(300, 240, phase);
    QImage image(300, 240, QImage::Format_BGR888);
    for (int y = 0; y < 240; ++y)
        std::memcpy(image.scanLine(y), frame.row(y), 300 * 3);
    return image;
}

const TSceneEntries& scenes()
{
    // Built once, on the first call, and shared by every run of BM_Scenes; that first call comes
    // before the timed loop, so making the 1000 thumbnails is not measured.
    static const TSceneEntries list = [] {
        TSceneEntries entries;
        for (int k = 1; k <= SceneCount; ++k) {
            auto s = std::make_unique<TSceneClass>();
            s->Number = k;
            // The minute field cycles through 00 to 59 with k, so the texts repeat every 60
            // scenes: k = 75 gives "0:15:00:00".
            s->StartText = QStringLiteral("0:%1:00:00").arg(k % 60, 2, 10, QChar(u'0'));
            s->EndText = QStringLiteral("0:%1:59:24").arg(k % 60, 2, 10, QChar(u'0'));
            s->DurationText = QStringLiteral("0:00:59.24");
            // The day stays within 1 to 28, the hour within 0 to 23 and the minute within 0 to 59,
            // so every k gives a real July date: k = 30 gives the 3rd at 6:30.
            TryEncodeDateTime({2005, 7, k % 28 + 1, k % 24, k % 60, 0, 0}, s->Datecode);
            s->DatecodeText = FormatDateTime(QStringLiteral(" ddddd tt"), s->Datecode);
            s->TimecodeText = QStringLiteral("00.%1.00.00").arg(k % 60, 2, 10, QChar(u'0'));
            s->Title = QStringLiteral("Scene %1 at the lake").arg(k);
            s->Subtitle = QStringLiteral("Summer 2005");
            s->Thumbnail = cameraPicture(k);
            // The caption is read from *s before s is moved, since the elements of a braced list
            // are evaluated from left to right.
            entries.push_back({SceneCaption(*s), std::move(s)});
        }
        return entries;
    }();
    return list;
}

void BM_Scenes(benchmark::State& state)
{
    // DenseRange(0, 3) passes 0 to 3 here, one run for each of the four scene formats.
    const auto format = TSceneExportFormat(state.range(0));
    const TSceneEntries& list = scenes();
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("scenes") + SceneExportExtension(format));
    for (auto _ : state) {
        const TExportResult r = ExportScenes(format, QStringLiteral("/films/tape.avi"), list, out);
        if (!r.Ok())
            state.SkipWithError(qPrintable(r.ErrorText));
    }
    // The size shown is that of the last file written, in whole KB.
    state.SetLabel(qPrintable(SceneExportExtension(format).mid(1) +
                              QStringLiteral(", %1 KB").arg(QFileInfo(out).size() / 1024)));
}
BENCHMARK(BM_Scenes)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(2);

const std::vector<TaviFichierPtr>& records()
{
    static const std::vector<TaviFichierPtr> list = [] {
        std::vector<TaviFichierPtr> out;
        for (int i = 0; i < RecordCount; ++i) {
            auto r = std::make_shared<TaviFichier>(QStringLiteral("/films/tapes/tape %1.avi").arg(i));
            r->SizeLow = 3000000u + uint32_t(i);
            // Created and Modified share one value; the dates step by 0.01 day per record.
            r->Modified = r->Created = 45000 + i * 0.01;
            r->Datecode = 38000 + i * 0.1;
            r->Codec = QStringLiteral("dvsd");
            r->IsDV = true;
            r->DVType = 1;
            r->ImageSizeText = QStringLiteral("720 x 576 (Pal");
            r->AspectText = QStringLiteral(" 4x3)");
            r->FrameCount = 1500 + i;
            r->FrameRate = 25;
            // 400000 per frame: record 0 has 1500 frames and a duration of 600000000.
            r->Duration = int64_t(r->FrameCount) * 400000;
            r->DurationText = QStringLiteral("1mn 00s 00fr");
            r->AudioText = QStringLiteral("48000Hz 16 bits  stereo");
            r->AudioFormatText = QStringLiteral("PCM 192000 bytes/s");
            r->TimecodeText = QStringLiteral("00.41.07.12");
            out.push_back(r);
        }
        return out;
    }();
    return list;
}

void BM_FileList(benchmark::State& state)
{
    // DenseRange(0, 1) gives one CSV run and one .xlsx run.
    const auto kind = TFileListExportKind(state.range(0));
    QStringList all;
    // Every column that ExportColumns offers is asked for, so each export writes the widest table.
    for (const TExportColumn& c : ExportColumns())
        all << c.Identifier;
    QTemporaryDir dir;
    const QString out = dir.filePath(kind == TFileListExportKind::Csv ? "list.csv" : "list.xlsx");
    for (auto _ : state) {
        const TExportResult r = ExportFileList(kind, out, records(), all);
        if (!r.Ok())
            state.SkipWithError(qPrintable(r.ErrorText));
    }
    state.SetLabel(qPrintable(QStringLiteral("%1, 18 columns, %2 KB")
                                  .arg(kind == TFileListExportKind::Csv ? "csv" : "xlsx")
                                  .arg(QFileInfo(out).size() / 1024)));
}
BENCHMARK(BM_FileList)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
}  // namespace ts

int main(int argc, char** argv)
{
    // Built before benchmark::Initialize and kept alive for the whole run.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
