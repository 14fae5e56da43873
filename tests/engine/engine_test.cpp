// The command engine with small fake commands: which files a run takes, confirmations,
// errors, passes, abort, events on the main thread and the list updates.

#include "engine_support.h"

#include "platform/avisplitter.h"
#include "platform/filesource.h"
#include "platform/filtergraph.h"
#include "platform/nullrenderer.h"
#include "support/avibuilder.h"
#include "support/dvframebuilder.h"

#include <QThread>

#include <stdexcept>

namespace ts::test {
namespace {

// A command that copies each file to "<name>.out" and records what it saw.
struct CopyCommand {
    // The command the runs receive; the other members only record what its handlers saw.
    Tcmd cmd{QStringLiteral("Copy")};
    // Names in the order OnExecution was called, including a failing file, because the name is
    // added before the throw.
    QStringList executed;
    // Starts true and turns false once any execution runs on the main thread; the && keeps it
    // false after that.
    bool workerThread = true;

    explicit CopyCommand(QThread* mainThread)
    {
        cmd.Nombre = fnSelect;
        cmd.UpdateFile = ufAdd;
        cmd.ErrorMessage = QStringLiteral("Error while copying %s");
        // FileName is the full path, so the output lands next to the input, as path("c.dat.out")
        // below expects.
        cmd.OnDestination = [](const TSRFichierPtr& f, const TCmdParams&, int) {
            return f->FileName + QStringLiteral(".out");
        };
        // The handler captures this, so the CopyCommand must stay where it is, not copied or
        // moved, while its cmd runs.
        cmd.OnExecution = [this, mainThread](const TSRFichierPtr& f, const QString& dest, const TCmdParams&,
                                             TCommandEngine&, int) {
            workerThread = workerThread && QThread::currentThread() != mainThread;
            executed << f->Name;
            // A "bad" prefix makes the handler throw before any copy, so no output is written for
            // that file.
            if (f->Name.startsWith(u"bad"))
                throw std::runtime_error("cannot read it");
            // QFile::copy does not overwrite an existing file, so the old output is removed first;
            // the overwrite question was already answered before this handler runs.
            QFile::remove(dest);
            QFile::copy(f->FileName, dest);
        };
    }
};

TEST_F(EngineFixture, RunsSelectedFilesInOrderOnTheWorkerAndAddsOutputs)
{
    // Listed c, a, b; the events below expect a, b, c, each in pass 1.
    listFiles({QStringLiteral("c.dat"), QStringLiteral("a.dat"), QStringLiteral("b.dat")});
    CopyCommand copy(QThread::currentThread());
    QStringList events;
    bool eventsOnMain = true;
    // run() pumps the main event loop, so signals emitted from the worker can be delivered here;
    // eventsOnMain checks that they run on the main thread.
    QObject::connect(&engine, &TCommandEngine::OnStartCommand, [&] { events << "start"; });
    QObject::connect(&engine, &TCommandEngine::OnStartFichier,
                     [&](const TSRFichierPtr& f, const QStringList&, int passe) {
                         eventsOnMain = eventsOnMain && QThread::currentThread() == qApp->thread();
                         events << f->Name + "#" + QString::number(passe);
                     });
    QObject::connect(&engine, &TCommandEngine::OnEndCommand, [&] { events << "end"; });

    ASSERT_TRUE(run(copy.cmd));
    EXPECT_EQ(events, (QStringList{"start", "a.dat#1", "b.dat#1", "c.dat#1", "end"}));
    EXPECT_TRUE(eventsOnMain);
    EXPECT_TRUE(copy.workerThread);
    // None of the outputs existed beforehand, so no overwrite question is expected.
    EXPECT_TRUE(confirmer.asked.empty());
    // Outputs listed unselected; each processed file selected again.
    EXPECT_EQ(listedNames().size(), 6);
    EXPECT_NE(list.IndexOfPath(path("c.dat.out")), -1);
    // Six entries are three inputs and three unselected outputs, so only the three inputs count as
    // selected.
    EXPECT_EQ(list.SelectedCount(), 3);
    EXPECT_TRUE(list.IsSelected(list.IndexOfPath(path("a.dat"))));
    EXPECT_EQ(engine.FailedCount(), 0);
}

TEST_F(EngineFixture, RunThatCannotStartLeavesNoTrace)
{
    listFiles({QStringLiteral("a.dat")});
    // With its only file unselected, the fnSelect command has nothing to take.
    list.SetSelected(0, false);
    CopyCommand copy(QThread::currentThread());
    EXPECT_FALSE(run(copy.cmd));  // nothing selected
    // fnSingle needs a current item, and none was set.
    copy.cmd.Nombre = fnSingle;
    EXPECT_FALSE(run(copy.cmd));  // no current item
    // fnAll would take the unselected file, but a false command condition still stops the run
    // before it starts.
    copy.cmd.Nombre = fnAll;
    copy.cmd.OnCommandCondition = [](TCommandEngine&) { return false; };
    EXPECT_FALSE(run(copy.cmd));
    EXPECT_TRUE(copy.executed.isEmpty());
}

TEST_F(EngineFixture, OverwriteQuestionsFollowTheAnswers)
{
    // files is how many inputs the case lists, answers is the confirmer's script, executed is the
    // expected handler calls and asked is the expected number of questions.
    struct Case {
        const char* name;
        int files;
        std::vector<TModalResult> answers;
        QStringList executed;
        int asked;
    };
    // Each input gets an existing output, so every file raises an overwrite question. Cancel case:
    // Yes runs f0, Cancel on f1 ends the run, so f2 is never asked and there are two questions.
    const std::vector<Case> cases = {
        {"one file asks without All", 1, {mrNo}, {}, 1},
        {"no skips only that file", 3, {mrYes, mrNo, mrYes}, {"f0.dat", "f2.dat"}, 3},
        {"cancel on the second leaves the third", 3, {mrYes, mrCancel}, {"f0.dat"}, 2},
        {"yes to all asks once", 3, {mrYesToAll}, {"f0.dat", "f1.dat", "f2.dat"}, 1},
        {"no to all asks once", 3, {mrNoToAll}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files on disk survive between cases; WriteFile below rewrites each output, so every case
        // starts with outputs in place.
        list.ClearList();
        QStringList names;
        for (int i = 0; i < c.files; ++i) {
            names << QStringLiteral("f%1.dat").arg(i);
            WriteFile(path(names.back() + ".out"), "old");
        }
        listFiles(names);
        confirmer.asked.clear();
        // Reset per case, so an answer left unused by the previous case cannot leak into this one.
        confirmer.answers.assign(c.answers.begin(), c.answers.end());
        // A fresh CopyCommand gives each case an empty executed list.
        CopyCommand copy(QThread::currentThread());
        ASSERT_TRUE(run(copy.cmd));
        EXPECT_EQ(copy.executed, c.executed);
        ASSERT_EQ(int(confirmer.asked.size()), c.asked);
        // The All buttons are offered only when more than one file is in the run.
        EXPECT_EQ(confirmer.asked[0].withAll, c.files > 1);
        EXPECT_EQ(confirmer.asked[0].kind, TConfirmKind::Overwrite);
        EXPECT_TRUE(confirmer.asked[0].text.startsWith(
            "Do you want to overwrite the existing file " + path("f0.dat.out") + " ?"));
    }
}

TEST_F(EngineFixture, FailedFileIsReportedWithItsPathAndTheOthersAreDone)
{
    listFiles({QStringLiteral("a.dat"), QStringLiteral("bad.dat"), QStringLiteral("c.dat")});
    CopyCommand copy(QThread::currentThread());
    QStringList errors;
    // The int the engine emits is kept as the text after "|", checked below as 1.
    QObject::connect(&engine, &TCommandEngine::OnErrorCommand,
                     [&](const QString& msg, int kind) { errors << msg + "|" + QString::number(kind); });
    ASSERT_TRUE(run(copy.cmd));
    // %s becomes the full path, followed by a newline and the exception's text.
    EXPECT_EQ(errors, QStringList{"Error while copying " + path("bad.dat") + "\ncannot read it|1"});
    EXPECT_TRUE(QFileInfo::exists(path("a.dat.out")));
    EXPECT_TRUE(QFileInfo::exists(path("c.dat.out")));
    // The throw came before the copy, so no output exists for the failed file.
    EXPECT_FALSE(QFileInfo::exists(path("bad.dat.out")));
    EXPECT_EQ(engine.FailedCount(), 1);
}

TEST_F(EngineFixture, PassesConditionsAndQuestionsOfPlainCommands)
{
    listFiles({QStringLiteral("a.dat"), QStringLiteral("skip.dat")});
    TFastcmd cmd(QStringLiteral("Fast"));
    QStringList seen;
    // Zero passes at the start still gives a first pass; the handler raises the count to 3 during
    // that pass.
    cmd.NbPasses = 0;
    // skip.dat is disabled here, so it is never confirmed or executed.
    cmd.OnFileCondition = [](const TSRFichierPtr& f, bool&, bool& enabled) { enabled = !f->Name.startsWith(u"skip"); };
    cmd.OnFileVerification = [](const TSRFichierPtr&, const TCmdParams&, TCommandEngine&, int) { return false; };
    cmd.OnFileConFirmation = [](const TSRFichierPtr& f, const TCmdParams&, TCommandEngine&, int) {
        return "Really " + f->Name + " ?";
    };
    cmd.OnExecution = [&](const TSRFichierPtr& f, const TCmdParams& params, TCommandEngine&, int passe) {
        seen << f->Name + "#" + QString::number(passe) + params.join(",");
        if (passe == 1)
            cmd.NbPasses = 3;  // a handler may decide during the first pass
    };
    // One question per pass of a.dat: Yes runs pass 1, No skips pass 2, Yes runs pass 3, hence
    // "#1p" and "#3p" below.
    confirmer.answers = {mrYes, mrNo, mrYes};
    // The parameter list {"p"} reaches each handler call and is joined onto the recorded string.
    ASSERT_TRUE(run(cmd, {"p"}));
    EXPECT_EQ(seen, (QStringList{"a.dat#1p", "a.dat#3p"}));
    ASSERT_EQ(confirmer.asked.size(), 3u);
    // The handler's text is followed by an explanation of "Yes to All", and the question uses the
    // Question kind.
    EXPECT_TRUE(confirmer.asked[0].text.startsWith("Really a.dat ?\nIf you type \"Yes to All\""));
    EXPECT_EQ(confirmer.asked[0].kind, TConfirmKind::Question);
}

TEST_F(EngineFixture, ListUpdatesRemoveReloadAndRename)
{
    listFiles({QStringLiteral("a.dat"), QStringLiteral("b.dat")});
    // The old shared pointer is kept, so after the reload the test can tell that the list now
    // holds a different record object.
    const TSRFichierPtr oldA = list.Record(list.IndexOfPath(path("a.dat")));
    TFastcmd reload(QStringLiteral("Reload"));
    reload.UpdateFile = ufReload;
    ASSERT_TRUE(run(reload));
    EXPECT_NE(list.Record(list.IndexOfPath(path("a.dat"))), oldA);

    Tcmd rename(QStringLiteral("Move"));
    rename.UpdateFile = ufRename;
    rename.OnDestination = [](const TSRFichierPtr& f, const TCmdParams&, int) {
        // Folder must end with a separator, since the test expects path("z_a.dat").
        return f->Folder + "z_" + f->Name;
    };
    // Only a.dat is renamed; the test expects the file on disk renamed too, and the list sorted as
    // b.dat, z_a.dat.
    list.SetSelected(list.IndexOfPath(path("b.dat")), false);
    ASSERT_TRUE(run(rename));
    EXPECT_EQ(listedNames(), (QStringList{"b.dat", "z_a.dat"}));
    EXPECT_TRUE(QFileInfo::exists(path("z_a.dat")));

    TFastcmd remove(QStringLiteral("Remove"));
    remove.UpdateFile = ufRemove;
    // The renamed record is still selected and b.dat is not, so only z_a.dat is removed from the
    // list.
    ASSERT_TRUE(run(remove));
    EXPECT_EQ(listedNames(), QStringList{"b.dat"});
}

TEST_F(EngineFixture, AbortStopsBeforeTheNextFileAndAbortAllEndsTheRun)
{
    listFiles({QStringLiteral("a.dat"), QStringLiteral("b.dat"), QStringLiteral("c.dat")});
    TFastcmd cmd(QStringLiteral("Slow"));
    QStringList seen;
    cmd.OnExecution = [&](const TSRFichierPtr& f, const TCmdParams&, TCommandEngine& ce, int) {
        seen << f->Name;
        if (f->Name == "a.dat")
            QMetaObject::invokeMethod(&ce, [&ce] { ce.Abort(); }, Qt::BlockingQueuedConnection);
    };
    ASSERT_TRUE(run(cmd));
    EXPECT_EQ(seen, (QStringList{"a.dat", "c.dat"}));  // the aborted file's successor is skipped

    // All three files are selected again for the second run.
    list.SelectAllFiles(true);
    seen.clear();
    cmd.OnExecution = [&](const TSRFichierPtr& f, const TCmdParams&, TCommandEngine& ce, int) {
        seen << f->Name;
        // AbortAll ends the whole run after the first file, unlike Abort above.
        QMetaObject::invokeMethod(&ce, [&ce] { ce.AbortAll(); }, Qt::BlockingQueuedConnection);
    };
    ASSERT_TRUE(run(cmd));
    EXPECT_EQ(seen, QStringList{"a.dat"});
}

// A graph command over a real graph: the run reports progress and adds its output; an
// abort or a failure leaves no output behind.
class GraphCommandTest : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // 25 DV frames, one second at the PAL rate.
        std::vector<DvFrame> frames(25, buildDvFrame(DvFrameSpec{}));
        video = makeDvAvi(DvAviType::Type2, frames);
        list.AddFile(video.path());
        list.SetSelected(0, true);
        cmd.UpdateFile = ufAdd;
        cmd.Filtergraph = &graph;
        cmd.ErrorMessage = QStringLiteral("Error while converting %s");
        cmd.OnDestination = [](const TSRFichierPtr& f, const TCmdParams&, int) { return f->FileName + ".part"; };
        cmd.OnBuildGraph = [this](const TSRFichierPtr& f, const QString& dest, const TCmdParams&, int) -> FilterGraph* {
            // The fixture reuses one graph, so filters from an earlier build are cleared first.
            graph.ClearGraph();
            // The destination is written before anything can fail, so the abort and failure cases
            // have a partial output whose removal they can check.
            WriteFile(dest, "partial");  // stands for a writer's output
            if (failBuild)
                throw std::runtime_error("no encoder");
            auto source = std::make_shared<FileSource>();
            auto splitter = std::make_shared<AviSplitter>();
            auto sink = std::make_shared<NullRenderer>();
            graph.AddFilter(source, "source");
            graph.AddFilter(splitter, "splitter");
            graph.AddFilter(sink, "sink");
            // Any failing step returns nullptr instead of a graph.
            if (Failed(source->Load(f->FileName)) || Failed(graph.ConnectDirect(source->Output(), splitter->Input())) ||
                Failed(graph.ConnectDirect(splitter->GetOutputPin(0), sink->Input())))
                return nullptr;
            return &graph;
        };
    }

    TempFile video;
    FilterGraph graph;
    TGraphCmd cmd{QStringLiteral("Graph")};
    // Set by the failure case to make OnBuildGraph throw after writing the partial file.
    bool failBuild = false;
};

TEST_F(GraphCommandTest, RunsTheGraphWithProgressAndAddsTheOutput)
{
    int progressMax = -1;
    QObject::connect(&engine, &TCommandEngine::OnStartProgress, [&](int max) { progressMax = max; });
    ASSERT_TRUE(run(cmd));
    // 10,000,000 / 1024 = 9765 in integer division: one second in 100 ns units, divided by 1024.
    EXPECT_EQ(progressMax, int(10'000'000LL / 1024));  // one second of PAL
    EXPECT_EQ(engine.FailedCount(), 0);
    EXPECT_NE(list.IndexOfPath(video.path() + ".part"), -1);
}

TEST_F(GraphCommandTest, AbortOrFailureRemovesThePartialOutput)
{
    // The run is aborted as soon as progress starts, so the graph is built and the partial file
    // exists.
    QObject::connect(&engine, &TCommandEngine::OnStartProgress, [&](int) { engine.Abort(); });
    ASSERT_TRUE(run(cmd));
    EXPECT_FALSE(QFileInfo::exists(video.path() + ".part"));
    // No output was added; the list still holds only the video.
    EXPECT_EQ(list.Count(), 1);

    failBuild = true;
    // Selected again so that the second run has a file to take.
    list.SetSelected(0, true);
    QStringList errors;
    QObject::connect(&engine, &TCommandEngine::OnErrorCommand, [&](const QString& msg, int) { errors << msg; });
    ASSERT_TRUE(run(cmd));
    EXPECT_FALSE(QFileInfo::exists(video.path() + ".part"));
    // The exception's text follows the message, with %s replaced by the full path.
    EXPECT_EQ(errors, QStringList{"Error while converting " + video.path() + "\nno encoder"});
    EXPECT_EQ(engine.FailedCount(), 1);
}

}  // namespace
}  // namespace ts::test
