// Loading and saving the program's whole action list through each preferences mode: the
// per-user store, the portable ini file and none. Every save is a complete, atomic write
// of the file (flushed to disk); every load reads it from the start.

#include "actions/programsettings.h"
#include "actions/upreferences.h"
#include "actions/uscriptaction.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace ts;

namespace {

// The three action lists of the program: every stored setting with its default, and the
// operations without a value, as many as the program has.
struct Program {
    TVTActionList list;
    Program()
    {
        for (const TSettingInfo& info : ProgramSettings())
            CreateSettingAction(info, list);
        for (int i = 0; i < 80; ++i) {
            auto* nope = new TNopeAction(QStringLiteral("na%1").arg(i), &list);
            nope->ScriptName = QStringLiteral("operation%1").arg(i);
        }
    }
};

TPreferencesPlaces places(const QTemporaryDir& dir)
{
    return {dir.path() + "/bin/", dir.path() + "/config/Veltrane/", dir.path() + "/bin/tapestamp"};
}

void save(TVeltranePreferences& gp, Program& program)
{
    gp.WriteHeader(PreferencesVersionText());
    gp.OpenKey(SettingsKey);
    program.list.SaveToPrefs(gp);
    gp.CloseKey();
    if (gp.Mode() != spNone && !gp.Flush())
        throw std::runtime_error("save failed");
}

void BM_Save(benchmark::State& state)
{
    const auto mode = TSavePreferences(state.range(0));
    QTemporaryDir dir;
    Program program;
    TVeltranePreferences gp(places(dir));
    gp.SetMode(mode);
    int32_t volume = 0;
    for (auto _ : state) {
        // A changed value, so that every save writes the file.
        static_cast<TIntegerAction*>(program.list.FindByInternalId("iaVolume"))->SetValueDirect(++volume);
        save(gp, program);
    }
}

void BM_Load(benchmark::State& state)
{
    const auto mode = TSavePreferences(state.range(0));
    QTemporaryDir dir;
    Program program;
    {
        TVeltranePreferences gp(places(dir));
        gp.SetMode(mode);
        save(gp, program);
    }
    for (auto _ : state) {
        TVeltranePreferences gp(places(dir));
        gp.OpenDetectedStore();
        gp.OpenKey(SettingsKey);
        benchmark::DoNotOptimize(program.list.LoadFromPrefs(gp));
        gp.CloseKey();
    }
}

void modes(benchmark::internal::Benchmark* b)
{
    b->ArgName("mode")->Arg(spRegistre)->Arg(spPortable)->Arg(spNone)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Save)->Apply(modes);
BENCHMARK(BM_Load)->Apply(modes);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // actions are QActions
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
