// GUI tests of the desktop program, offscreen: view modes, opening files and folders,
// selection and the current file's properties, stepping the preview, the enabling of
// command actions, and a command run from its action with progress and an abort that
// leaves no output.

#include "apptesting.h"
#include "app/appliman.h"
#include "app/baseframe.h"
#include "filelist/listfichierman.h"
#include "app/listframe.h"
#include "app/runreport.h"
#include "app/uiform.h"
#include "app/vueframe.h"
#include "engine/dmaction.h"
#include "graphs/dmlist.h"
#include "graphs/viewdm.h"
#include "platform/avisplitter.h"
#include "platform/filesource.h"
#include "platform/filtergraph.h"
#include "platform/nullrenderer.h"
#include "scenes/scenelist.h"
#include "support/avibuilder.h"
#include "support/dvframebuilder.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace ts::test {
namespace {

// One PAL recording of `frames` frames with timecode and datecode, as type 1 or 2.
void writeRecording(const QString& path, DvAviType type, int frames)
{
    DvStreamBuilder stream(DvPal);
    stream.format().audio = DvAudioSpec{48000, 16};
    stream.setTimecode(DvTimecode{1, 2, 3, 0});
    stream.recording(DvDateTime{2005, 6, 7, 8, 9, 10}, frames);
    QString error;
    ASSERT_TRUE(writeDvAvi(path, type, stream, {}, &error)) << qPrintable(error);
}

// A main window over its own preview, command table and settings folder, with dialogs
// replaced by records of what they would have said.
class AppFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        TdmList::Instance();
        keepSettingsIn(places, config.path());
    }

    void TearDown() override
    {
        if (form)
            form->ce().WaitForEnd();
        form.reset();
    }

    void makeForm(const QStringList& commandLine = {})
    {
        form = std::make_unique<TUIForm>(viewdm, dm, commandLine, places);
        form->ShowError = [this](const QString& text) { errors << text; };
        form->ShowInformation = [this](const QString& text) { informations << text; };
        form->show();
        QCoreApplication::processEvents();
    }

    QString folderFile(const QString& name, DvAviType type = DvAviType::Type2, int frames = 60)
    {
        const QString path = files.path() + u'/' + name;
        writeRecording(path, type, frames);
        return path;
    }

    bool listed(int count)
    {
        return waitFor([&] { return form->lfModel().Count() == count && !form->lfModel().IsOpening(); });
    }

    template <class A>
    A* action(const char* name)
    {
        A* a = form->ActionAs<A>(QString::fromLatin1(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    }

    QTemporaryDir config;
    QTemporaryDir files;
    TUIFormPlaces places;
    Tviewdm viewdm;
    TdmAction dm;
    std::unique_ptr<TUIForm> form;
    QStringList errors, informations;
};

TEST(VueFrameTexts, PositionFontAudioAndFit)
{
    EXPECT_EQ(PositionText(1512, 25), "0:01:00:12");
    EXPECT_EQ(PositionText(754321000, 0), "0:01:15:432");
    EXPECT_EQ(PositionText(3600 * 25 + 1, 25), "1:00:00:01");
    EXPECT_EQ(TimeStampFontSize(960), 20);
    EXPECT_EQ(TimeStampFontSize(500), 10);
    TDVFrameInfo info;
    info.SampleRate = 48000;
    info.Quantization = 16;
    info.Channels = 0;
    EXPECT_EQ(FrameAudioText(info), "N/A");
    info.Channels = 2;
    EXPECT_EQ(FrameAudioText(info), "48000Hz 16Bits stereo");
    EXPECT_EQ(FrameAudioRateText(info), "PCM 192000 bytes/s");
    // A 4:3 picture in a wide box is centred at full height; a 16:9 one in a square box at
    // full width.
    EXPECT_EQ(FitRect(QRect(0, 0, 1000, 300), 4, 3), QRect(300, 0, 400, 300));
    EXPECT_EQ(FitRect(QRect(0, 0, 640, 640), 16, 9), QRect(0, 140, 640, 360));
    EXPECT_TRUE(NoticeText(9, "/V/Clip.AVI", "dvsd").endsWith("<color blue>clip.avi</color></b>"));
}

TEST_F(AppFixture, ViewModesFollowTheListAndTheDisplayActions)
{
    makeForm();
    EXPECT_EQ(form->ViewMode(), 1);
    EXPECT_TRUE(form->VidePanel()->isVisible());
    // Without a store the defaults are applied: the preferred folder reaches the list.
    EXPECT_EQ(form->lfModel().PreferredFolder(), action<TWidestringAction>("waDossierFavori")->Value());
    EXPECT_FALSE(form->lfModel().PreferredFolder().isEmpty());
    EXPECT_FALSE(form->VueFrame()->isVisible());
    // With an empty list only the permanent actions show.
    EXPECT_TRUE(action<TNopeAction>("naInterrompre")->isVisible());
    EXPECT_FALSE(action<TNopeAction>("naSelectionnerTout")->isVisible());
    EXPECT_FALSE(action<TNopeAction>("ccSupprimerFichier")->isVisible());
    const auto menuShown = [&](const QString& title) {
        for (QAction* m : form->menuBar()->actions())
            if (m->text() == title)
                return m->isVisible();
        return false;
    };
    EXPECT_TRUE(menuShown("&Files"));
    EXPECT_FALSE(menuShown("&Video"));

    folderFile("a.avi");
    folderFile("b.avi");
    form->ficman().waOpenFolder->SetValue(files.path());
    ASSERT_TRUE(listed(2));
    EXPECT_EQ(form->ViewMode(), 0);
    EXPECT_FALSE(form->VidePanel()->isVisible());
    EXPECT_TRUE(form->Lframe()->isVisible());
    EXPECT_TRUE(form->BaseFrame()->isVisible());
    EXPECT_TRUE(action<TNopeAction>("naSelectionnerTout")->isVisible());
    EXPECT_TRUE(menuShown("&Video"));

    // The list moves to the right of the video and back.
    action<TCheckAction>("caListeGauche")->SetChecked(false);
    EXPECT_GT(form->Lframe()->x(), form->VueFrame()->x());
    action<TCheckAction>("caListeGauche")->SetChecked(true);
    EXPECT_LT(form->Lframe()->x(), form->VueFrame()->x());

    action<TCheckAction>("caVideoSeule")->SetChecked(true);
    EXPECT_EQ(form->ViewMode(), 2);
    EXPECT_FALSE(form->Lframe()->isVisible());
    EXPECT_EQ(form->VueFrame()->size(), form->centralWidget()->size());
    action<TCheckAction>("caVideoSeule")->SetChecked(false);
    EXPECT_EQ(form->ViewMode(), 0);

    // Adding a file while the reduced view is checked keeps it.
    action<TCheckAction>("caVueReduite")->SetChecked(true);
    EXPECT_EQ(form->ViewMode(), 3);
    EXPECT_FALSE(form->Lframe()->isVisible());
    EXPECT_TRUE(form->BaseFrame()->isVisible());
    form->ficman().saOpenFiles->SetValue({folderFile("c.avi")});
    ASSERT_TRUE(listed(3));
    EXPECT_EQ(form->ViewMode(), 3);
    action<TCheckAction>("caVueReduite")->SetChecked(false);

    form->ficman().naVider->Apply();
    EXPECT_EQ(form->ViewMode(), 1);
    EXPECT_TRUE(form->VidePanel()->isVisible());
}

TEST_F(AppFixture, PagesAreExclusiveAndGiveBackTheView)
{
    makeForm();
    form->am().caAbout->SetChecked(true);
    EXPECT_TRUE(form->am().AboutFrame()->isVisible());
    form->am().caOptions->SetChecked(true);
    EXPECT_FALSE(form->am().caAbout->Checked());
    EXPECT_FALSE(form->am().AboutFrame()->isVisible());
    EXPECT_TRUE(form->am().OptionsFrame()->isVisible());
    form->am().caOptions->SetChecked(false);
    EXPECT_FALSE(form->am().OptionsFrame()->isVisible());
    EXPECT_EQ(form->ViewMode(), 1);
}

TEST_F(AppFixture, CommandLineFilesAndFoldersAreListedAndTheFirstBecomesCurrent)
{
    const QString single = folderFile("single.avi");
    QTemporaryDir other;
    writeRecording(other.path() + QStringLiteral("/x.avi"), DvAviType::Type2, 30);
    QDir(other.path()).mkdir(QStringLiteral("sub"));
    writeRecording(other.path() + QStringLiteral("/sub/y.avi"), DvAviType::Type1, 30);
    QFile ignored(other.path() + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(ignored.open(QIODevice::WriteOnly));
    ignored.close();

    makeForm({single, other.path()});
    ASSERT_TRUE(listed(3));
    QStringList names;
    for (int i = 0; i < form->lfModel().Count(); ++i)
        names << form->lfModel().Record(i)->Name;
    EXPECT_EQ(names, (QStringList{"single.avi", "x.avi", "y.avi"}));
    ASSERT_TRUE(waitFor([&] { return form->CurrentFile() != nullptr; }));
    EXPECT_EQ(form->CurrentFile()->Name, "single.avi");
    EXPECT_EQ(form->BaseFrame()->LabNom->text(), "single.avi");
    EXPECT_EQ(form->StatusMessage(), "Ready");
}

TEST_F(AppFixture, SelectionCountsAndTheCurrentFilesProperties)
{
    folderFile("a.avi");
    folderFile("b.avi", DvAviType::Type1);
    folderFile("c.avi");
    makeForm();
    form->ficman().waOpenFolder->SetValue(files.path());
    ASSERT_TRUE(listed(3));
    TFichierListView* view = form->Lframe()->lf;
    const auto click = [&](int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QRect r = view->visualRect(form->lfModel().index(row));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, r.center());
    };
    click(1);
    EXPECT_TRUE(form->Lframe()->labSelect->text().startsWith("1 file on 3 - "));
    ASSERT_TRUE(form->CurrentFile());
    EXPECT_EQ(form->CurrentFile()->Name, "b.avi");
    EXPECT_EQ(form->BaseFrame()->LabNom->text(), "b.avi");
    EXPECT_FALSE(form->BaseFrame()->labDatecode->text().isEmpty());
    click(2, Qt::ControlModifier);
    EXPECT_TRUE(form->Lframe()->labSelect->text().startsWith("2 files on 3 - "));
    EXPECT_EQ(form->CurrentFile()->Name, "c.avi");

    // The keys move the current file; Ctrl+A selects all, again only the current one.
    QTest::keyClick(view, Qt::Key_Up);
    EXPECT_EQ(form->CurrentFile()->Name, "b.avi");
    EXPECT_EQ(form->lfModel().SelectedCount(), 1);
    QTest::keyClick(form.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(form->lfModel().SelectedCount(), 3);
    QTest::keyClick(form.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(form->lfModel().SelectedCount(), 1);

    // Sorting keeps the selection and names the order.
    action<TNopeAction>("naTriTaille")->trigger();
    EXPECT_TRUE(form->Lframe()->labSelect->text().endsWith(form->lfModel().SortIndex().Caption));
    EXPECT_EQ(form->lfModel().SortIndex().Id, "size");
    EXPECT_EQ(form->lfModel().SelectedCount(), 1);

    // Removing the selection leaves the others.
    action<TNopeAction>("naOterSelection")->trigger();
    EXPECT_EQ(form->lfModel().Count(), 2);
}

TEST_F(AppFixture, SteppingByFrameSecondSceneAndToTheEnds)
{
    const QString path = folderFile("steps.avi", DvAviType::Type2, 100);
    // Two scenes: frames 0 to 39 and 40 to the end.
    TSceneList scenes;
    scenes.MakeSingleScene(path, 100);
    ASSERT_GE(scenes.InsertSceneAt(40, nullptr), 0);
    ASSERT_TRUE(scenes.SaveScenes(path));
    makeForm({path});
    ASSERT_TRUE(listed(1));
    ASSERT_TRUE(waitFor([&] { return viewdm.PreviewReady() && form->VueFrame()->Source()->PicturesShown() > 0; }));
    EXPECT_FALSE(form->VueFrame()->NoticeShown());
    // The picture keeps the 4:3 display aspect.
    const QSize video = form->VueFrame()->vw()->size();
    EXPECT_NEAR(double(video.width()) / video.height(), 4.0 / 3.0, 0.02);

    const auto position = [&] { return viewdm.CurrentPosition(); };
    const auto stamp = [&] {
        waitFor([&] { return false; }, 60);  // the queued display record
        return form->VueFrame()->labTimeStamp()->text();
    };
    action<TNopeAction>("naAvanceFrame")->trigger();
    EXPECT_EQ(position(), 1);
    action<TNopeAction>("naAvanceSeconde")->trigger();
    EXPECT_EQ(position(), 26);
    EXPECT_EQ(stamp(), "0:00:01:01");
    action<TNopeAction>("naReculeFrame")->trigger();
    EXPECT_EQ(position(), 25);
    action<TNopeAction>("naReculeSeconde")->trigger();
    EXPECT_EQ(position(), 0);
    action<TNopeAction>("naAvanceFin")->trigger();
    EXPECT_EQ(position(), 99);
    action<TNopeAction>("naReculeDebut")->trigger();
    EXPECT_EQ(position(), 0);
    // Ctrl+Right is the frame step key; the datecode of the frame reaches the panel.
    QTest::keyClick(form.get(), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(position(), 1);
    EXPECT_EQ(stamp(), "0:00:00:01");
    EXPECT_EQ(form->BaseFrame()->LabTimecode->text(), "01.02.03.01");
    EXPECT_EQ(form->VueFrame()->tb()->value(), 1 * Tviewdm::SliderMaximum / 100);

    // F9 and F8 go from scene to scene.
    QTest::keyClick(form.get(), Qt::Key_F9);
    EXPECT_EQ(position(), 40);
    action<TNopeAction>("naAvanceScene")->trigger();
    EXPECT_EQ(position(), 99);
    QTest::keyClick(form.get(), Qt::Key_F8);
    EXPECT_EQ(position(), 40);
    action<TNopeAction>("naReculeScene")->trigger();
    EXPECT_EQ(position(), 0);
}

TEST_F(AppFixture, CommandActionsFollowTheFileConditions)
{
    const QString plain = folderFile("plain.avi");
    const QString withScn = folderFile("scenes.avi");
    QFile scn(files.path() + QStringLiteral("/scenes.scn"));
    ASSERT_TRUE(scn.open(QIODevice::WriteOnly));
    scn.write("x");
    scn.close();
    makeForm();
    form->ficman().waOpenFolder->SetValue(files.path());
    ASSERT_TRUE(listed(2));
    form->lfModel().SelectAllFiles(false);
    for (int i = 0; i < 2; ++i)
        form->lfModel().SetSelected(i, false);
    form->lfModel().UpdateCounts();
    // Nothing selected: commands over the selection are shown but disabled.
    EXPECT_TRUE(action<TNopeAction>("ccSupprimerFichier")->isVisible());
    EXPECT_FALSE(action<TNopeAction>("ccSupprimerFichier")->isEnabled());

    form->lfModel().SetActive(form->lfModel().IndexOfPath(plain));
    EXPECT_TRUE(action<TNopeAction>("ccSupprimerFichier")->isEnabled());
    EXPECT_FALSE(action<TNopeAction>("ccSupprimerScn")->isEnabled());
    form->lfModel().SetActive(form->lfModel().IndexOfPath(withScn));
    EXPECT_TRUE(action<TNopeAction>("ccSupprimerScn")->isEnabled());
    // A command whose graph this build lacks stays disabled.
    if (!dm.Available(dm.Find(QStringLiteral("ConvertirDV1")))) {
        EXPECT_FALSE(action<TNopeAction>("ccConvertirDV1")->isEnabled());
    }
    // A menu with nothing visible in it is hidden; with files, the Convert menu shows.
    bool convertShown = false;
    for (QAction* m : form->menuBar()->actions())
        if (m->text() == u"&Convert")
            convertShown = m->isVisible();
    EXPECT_TRUE(convertShown);
}

// No row of the properties panel is given less height than its text needs.
void expectPanelRowsWhole(TUIForm& form)
{
    QCoreApplication::processEvents();
    TBaseFrame* panel = form.BaseFrame();
    EXPECT_GE(panel->height(), panel->sizeHint().height());
    for (QWidget* w : panel->findChildren<QWidget*>())
        if (w->isVisible() && (qobject_cast<QLabel*>(w) || qobject_cast<QProgressBar*>(w))) {
            EXPECT_GE(w->height(), std::min(w->sizeHint().height(), w->maximumHeight())) << qPrintable(w->objectName());
        }
}

// A type 1 file converted by a graph that stands for the real one: it writes the output
// and takes 20 ms a frame, so the run can be watched and aborted.
TEST_F(AppFixture, CommandRunShowsProgressAndAbortLeavesNoOutput)
{
    const QString source = folderFile("long.avi", DvAviType::Type1, 200);
    auto* cmd = dynamic_cast<TGraphCmd*>(dm.Find(QStringLiteral("ConvertirDV2")));
    ASSERT_NE(cmd, nullptr);
    cmd->setProperty("notAvailable", false);
    FilterGraph graph;
    cmd->Filtergraph = &graph;
    cmd->OnBuildGraph = [&graph](const TSRFichierPtr& f, const QString& dest, const TCmdParams&, int) -> FilterGraph* {
        graph.ClearGraph();
        QFile out(dest);
        if (!out.open(QIODevice::WriteOnly))
            return nullptr;
        out.write("partial");
        out.close();
        auto file = std::make_shared<FileSource>();
        auto splitter = std::make_shared<AviSplitter>();
        auto sink = std::make_shared<NullRenderer>();
        sink->SetSampleCallback([](const MediaSample&) { QThread::msleep(20); });
        graph.AddFilter(file, "source");
        graph.AddFilter(splitter, "splitter");
        graph.AddFilter(sink, "sink");
        if (Failed(file->Load(f->FileName)) || Failed(graph.ConnectDirect(file->Output(), splitter->Input()))
            || Failed(graph.ConnectDirect(splitter->GetOutputPin(0), sink->Input())))
            return nullptr;
        return &graph;
    };
    makeForm({source});
    ASSERT_TRUE(listed(1));
    ASSERT_TRUE(waitFor([&] { return form->CurrentFile() != nullptr; }));
    QAction* convert = action<TNopeAction>("ccConvertirDV2");
    ASSERT_TRUE(convert->isEnabled());

    convert->trigger();
    ASSERT_TRUE(waitFor([&] { return form->BaseFrame()->Gauge1->isVisible() && form->BaseFrame()->Gauge1->value() > 0; }));
    EXPECT_TRUE(form->CommandRunning());
    // The status bar counts the run: the percentage done, then the time left.
    EXPECT_TRUE(form->StatusProgress()->isVisible());
    EXPECT_TRUE(form->StatusGauge()->isVisible());
    EXPECT_TRUE(waitFor([&] { return form->StatusProgress()->text().contains(u"left"); }, 5000))
        << form->StatusProgress()->text().toStdString();
    EXPECT_TRUE(form->StatusProgress()->text().contains(u'%'));
    // The gauge's row does not squeeze the rows of the panel.
    expectPanelRowsWhole(*form);
    EXPECT_EQ(form->StatusColour(), TUIForm::CommandColour);
    EXPECT_FALSE(convert->isEnabled());
    const QString output = dm.OutputPath(*form->CurrentFile(), QStringLiteral("_type2.avi"));
    EXPECT_TRUE(QFileInfo::exists(output));

    // The window answers while the command runs: Shift+Esc aborts it.
    QTest::keyClick(form.get(), Qt::Key_Escape, Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return !form->ce().Running() && !form->CommandRunning(); }, 5000));
    EXPECT_FALSE(QFileInfo::exists(output));
    EXPECT_EQ(form->lfModel().Count(), 1);
    // The status bar says that the run was aborted and what was done.
    EXPECT_EQ(form->StatusMessage().toStdString(), "Aborted: 0 of 1 file done, 1 stopped");
    EXPECT_FALSE(form->StatusProgress()->isVisible());
    EXPECT_FALSE(form->BaseFrame()->Gauge1->isVisible());
    EXPECT_TRUE(form->ReportButton()->isVisible());
    EXPECT_TRUE(form->RunReport()->Text().contains(u"Stopped        long.avi: stopped by Abort, nothing kept"))
        << form->RunReport()->Text().toStdString();
    EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join(u'\n'));
}

// A run over three files, the second with its srt file already there and the overwrite
// answered No: the status bar and the report say what happened to each file, the current
// file keeps its highlight, and the report stays until the next run.
TEST_F(AppFixture, RunOfSeveralFilesReportsEachFile)
{
    struct AnswerNo : TConfirmer {
        TModalResult Confirm(const QString&, bool, TConfirmKind) override { return mrNo; }
    } no;
    const QString a = folderFile("a.avi", DvAviType::Type2, 30);
    const QString b = folderFile("b.avi", DvAviType::Type2, 30);
    folderFile("c.avi", DvAviType::Type2, 30);
    {
        QFile kept(files.filePath(QStringLiteral("b.srt")));
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.write("1\r\n");
    }
    makeForm();
    form->Confirmer = &no;
    form->ficman().waOpenFolder->SetValue(files.path());
    ASSERT_TRUE(listed(3));
    TFichierListView* view = form->Lframe()->lf;
    QTest::keyClick(form.get(), Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(form->lfModel().SelectedCount(), 3);
    QAction* srt = action<TNopeAction>("ccCreerSrt");
    ASSERT_TRUE(srt->isEnabled());
    srt->trigger();
    ASSERT_TRUE(waitFor([&] { return !form->ce().Running() && !form->CommandRunning(); }, 60000));

    EXPECT_EQ(form->StatusMessage().toStdString(), "Finished: 2 of 3 files done, 1 skipped");
    const QString report = form->RunReport()->Text();
    EXPECT_TRUE(report.contains(QStringLiteral("Done           a.avi: wrote ") + files.filePath(QStringLiteral("a.srt"))))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Skipped        b.avi: kept the existing ") + files.filePath(QStringLiteral("b.srt"))))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Done           c.avi: wrote "))) << report.toStdString();
    EXPECT_TRUE(form->RunReport()->isVisible());
    // Copyable: the button puts the whole report on the clipboard.
    form->RunReport()->CopyBtn->click();
    EXPECT_EQ(QApplication::clipboard()->text(), report);

    // The current file is highlighted in the list as it was before the run.
    ASSERT_TRUE(form->CurrentFile());
    const int current = form->lfModel().CurrentIndex();
    ASSERT_GE(current, 0);
    EXPECT_EQ(form->lfModel().Record(current)->FileName, form->CurrentFile()->FileName);
    EXPECT_TRUE(form->lfModel().index(current).data(TAbstractFichierListBox::SelectedRole).toBool());
    EXPECT_EQ(view->currentIndex().row(), current);
    // The files of the run are selected again, the skipped one too.
    EXPECT_EQ(form->lfModel().SelectedCount(), 3);

    // The next run starts with no report of the last one.
    form->RunReport()->close();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      view->visualRect(form->lfModel().index(0)).center());
    action<TNopeAction>("ccSupprimerSrt")->trigger();
    ASSERT_TRUE(waitFor([&] { return !form->ce().Running() && !form->CommandRunning(); }, 60000));
    EXPECT_TRUE(form->RunReport()->Text().contains(u"Skipped        a.avi: answered No")) << form->RunReport()->Text().toStdString();
    EXPECT_FALSE(form->RunReport()->Text().contains(u"b.avi")) << form->RunReport()->Text().toStdString();
    EXPECT_TRUE(QFileInfo::exists(a.left(a.size() - 4) + QStringLiteral(".srt")));
    (void)b;
}

TEST(RunReportTexts, SummaryStatusAndTimeLeft)
{
    using K = TRunOutcome;
    const std::vector<TRunOutcome> mixed{{"/v/a.avi", K::Done, "wrote /v/a.wav"}, {"/v/b.avi", K::Skipped, "answered No"},
                                         {"/v/c.avi", K::Failed, "no DV stream"}, {"/v/d.avi", K::NotReached, ""}};
    EXPECT_EQ(RunEndStatus(mixed, true), "Aborted: 1 of 4 files done, 1 skipped, 1 failed, 1 not processed");
    EXPECT_EQ(RunEndStatus(mixed, false), "Finished: 1 of 4 files done, 1 skipped, 1 failed, 1 not processed");
    EXPECT_EQ(RunEndStatus({{"/v/a.avi", K::Done, ""}}, false), "Ready");
    EXPECT_EQ(RunEndStatus({{"/v/a.avi", K::Failed, "x"}}, false), "Finished: 0 of 1 file done, 1 failed");
    EXPECT_EQ(RunEndStatus({}, true), "Aborted");
    const QString text = RunReportText("Extract audio", mixed, true, "14/12/2026 10:00", 2500);
    EXPECT_TRUE(text.startsWith("Extract audio, 14/12/2026 10:00, 2.5 s\nAborted: 1 of 4 files done")) << text.toStdString();
    EXPECT_TRUE(text.contains("Failed         c.avi: no DV stream\n"));
    EXPECT_TRUE(text.contains("Not processed  d.avi: the run was stopped first\n"));
    const struct {
        qint64 ms;
        const char* text;
    } times[] = {{0, "about 1 s left"}, {400, "about 1 s left"}, {59000, "about 59 s left"}, {61000, "about 1 min 01 s left"},
                 {3599000, "about 59 min 59 s left"}, {3600000, "about 1 h 00 min left"}, {7500000, "about 2 h 05 min left"}};
    for (const auto& t : times)
        EXPECT_EQ(TimeLeftText(t.ms), t.text) << t.ms;
}

// The properties panel makes room for the scn and srt marks of a file that has them.
TEST_F(AppFixture, PropertiesPanelMakesRoomForItsMarks)
{
    const QString plain = folderFile("plain.avi");
    const QString marked = folderFile("marked.avi");
    TSceneList scenes;
    scenes.MakeSingleScene(marked, 60);
    ASSERT_TRUE(scenes.SaveScenes(marked));
    {
        QFile srt(files.filePath(QStringLiteral("marked.srt")));
        ASSERT_TRUE(srt.open(QIODevice::WriteOnly));
    }
    makeForm({plain, marked});
    ASSERT_TRUE(listed(2));
    TFichierListView* view = form->Lframe()->lf;
    for (int row = 0; row < 2; ++row) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          view->visualRect(form->lfModel().index(row)).center());
        ASSERT_TRUE(waitFor([&] { return form->CurrentFile() && form->CurrentFile()->FileName == form->lfModel().Record(row)->FileName; }));
        SCOPED_TRACE(form->CurrentFile()->Name.toStdString());
        EXPECT_EQ(form->BaseFrame()->labscn->isVisible(), form->CurrentFile()->Name == u"marked.avi");
        expectPanelRowsWhole(*form);
    }
}

TEST_F(AppFixture, TotalDurationUsesFramesWhenAllRatesAgree)
{
    folderFile("a.avi", DvAviType::Type2, 50);
    folderFile("b.avi", DvAviType::Type2, 25);
    makeForm();
    form->ficman().waOpenFolder->SetValue(files.path());
    ASSERT_TRUE(listed(2));
    form->lfModel().SetActive(0);
    action<TNopeAction>("naDureeTotale")->trigger();
    ASSERT_EQ(informations.size(), 1);
    EXPECT_TRUE(informations[0].startsWith("Duration of selected videos  = ")) << qPrintable(informations[0]);
    EXPECT_TRUE(informations[0].contains("\r\nTotal duration of all videos listed = 3s 00fr")) << qPrintable(informations[0]);
}

}  // namespace
}  // namespace ts::test

namespace ts::test {
namespace {

// Closing asks where to keep the settings the first time, writes every action's value, and
// the next start applies them; a question left without an answer keeps the window open.
TEST_F(AppFixture, ClosingSavesTheSettingsAndTheNextStartRestoresThem)
{
    const QString path = folderFile("kept.avi");
    makeForm({path});
    ASSERT_TRUE(listed(1));
    action<TIntegerAction>("iaVolume")->SetValue(12000);  // applied as 10000
    EXPECT_EQ(form->BaseFrame()->Gauge2->value(), 100);
    action<TIntegerAction>("iaVolume")->SetValue(3000);
    action<TCheckAction>("caListeGauche")->SetChecked(false);

    form->gp().AskMode = [](const QString&) -> std::optional<TSavePreferences> { return std::nullopt; };
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    form->gp().AskMode = [](const QString&) -> std::optional<TSavePreferences> { return spRegistre; };
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(QFileInfo::exists(form->gp().UserStoreFileName()));
    form.reset();

    makeForm();
    ASSERT_TRUE(listed(1));  // the files of the last run come back
    EXPECT_EQ(action<TIntegerAction>("iaVolume")->Value(), 3000);
    EXPECT_EQ(form->BaseFrame()->Gauge2->value(), 30);
    EXPECT_FALSE(action<TCheckAction>("caListeGauche")->Checked());
    EXPECT_GT(form->Lframe()->x(), form->VueFrame()->x());
}

}  // namespace
}  // namespace ts::test

namespace ts::test {
namespace {

// A playlist that cannot be written is reported, and the list stays as it was.
TEST_F(AppFixture, APlaylistThatCannotBeWrittenIsReported)
{
    makeForm({folderFile("a.avi")});
    ASSERT_TRUE(listed(1));
    form->ficman().waSavePlayList->SetValue(files.path() + QStringLiteral("/missing/list.txt"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("The playlist")) << qPrintable(errors[0]);
    EXPECT_EQ(form->lfModel().Count(), 1);
}

}  // namespace
}  // namespace ts::test
