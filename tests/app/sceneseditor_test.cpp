// GUI tests of the scenes editor, offscreen: inserting, merging, retitling and choosing a
// picture in the editor of a built recording, saved into a scn file that tapestamp-cli reads
// back; the questions before unsaved scenes are dropped, answered through the window's
// confirmer; a save that fails; the interval dialog.

#include "apptesting.h"
#include "app/intervalleform.h"
#include "app/listframe.h"
#include "app/sceneseditor.h"
#include "app/titleeditor.h"
#include "app/uiform.h"
#include "app/vueframe.h"
#include "engine/dmaction.h"
#include "filelist/listfichierman.h"
#include "graphs/dmlist.h"
#include "graphs/viewdm.h"
#include "scenes/scenelist.h"
#include "scenes/scnfile.h"
#include "support/avibuilder.h"
#include "support/clirun.h"
#include "support/dvframebuilder.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace ts::test {
namespace {

// Answers the questions in order and keeps their texts.
class ScriptedConfirmer : public TConfirmer {
public:
    TModalResult Confirm(const QString& text, bool, TConfirmKind) override
    {
        asked << text;
        if (answers.empty())
            return mrCancel;
        const TModalResult r = answers.front();
        answers.pop_front();
        return r;
    }

    std::deque<TModalResult> answers;
    QStringList asked;
};

// Three PAL recordings of 10 frames, each started at its own date and time.
void writeThreeRecordings(const QString& path)
{
    DvStreamBuilder stream(DvPal);
    stream.format().audio = DvAudioSpec{48000, 16};
    stream.setTimecode(DvTimecode{1, 2, 3, 0});
    stream.recording(DvDateTime{2005, 6, 7, 8, 9, 10}, 10);
    stream.recording(DvDateTime{2005, 6, 7, 9, 0, 0}, 10);
    stream.recording(DvDateTime{2006, 1, 2, 3, 4, 5}, 10);
    QString error;
    ASSERT_TRUE(writeDvAvi(path, DvAviType::Type2, stream, {}, &error)) << qPrintable(error);
}

class ScenesEditorFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        TdmList::Instance();
        keepSettingsIn(places, config.path());
        video = files.path() + QStringLiteral("/holiday.avi");
        scn = files.path() + QStringLiteral("/holiday.scn");
        writeThreeRecordings(video);
    }

    void TearDown() override
    {
        if (form) {
            form->Confirmer = nullptr;
            form->ce().WaitForEnd();
        }
        form.reset();
    }

    // The window with the video current and shown, and the editor's questions scripted.
    void openVideo()
    {
        form = std::make_unique<TUIForm>(viewdm, dm, QStringList{video}, places);
        form->ShowError = [this](const QString& text) { errors << text; };
        form->ShowInformation = [](const QString&) {};
        form->Confirmer = &confirmer;
        form->show();
        // Set once shown: the first show gives the question its message box.
        form->gp().AskMode = [](const QString&) -> std::optional<TSavePreferences> { return spNone; };
        ASSERT_TRUE(waitFor([&] { return form->lfModel().Count() == 1 && !form->lfModel().IsOpening(); }));
        ASSERT_TRUE(waitFor([&] { return viewdm.PreviewReady() && form->VueFrame()->Source()->PicturesShown() > 0; }));
        form->ActionAs<TWidestringAction>(QStringLiteral("waFormatAfficherDatecode"))
            ->SetValue(QStringLiteral("yyyy-mm-dd hh:nn:ss"));
        editor = form->ScenesEditor();
        ASSERT_NE(editor, nullptr);
    }

    TCheckAction* check(const char* name) { return form->ActionAs<TCheckAction>(QString::fromLatin1(name)); }
    void run(const char* name) { form->ActionAs<TNopeAction>(QString::fromLatin1(name))->trigger(); }
    void openEditor()
    {
        check("caEditerScenes")->trigger();
        ASSERT_TRUE(editor->IsOn());
        ASSERT_TRUE(waitFor([&] { return editor->CurrentIndex() == 0; }));
    }
    void select(int index)
    {
        editor->SelectScene(index);
        ASSERT_EQ(editor->CurrentIndex(), index);
    }
    // Splits at `frame`, which must lie in the selected scene.
    void insertAt(int64_t frame)
    {
        form->VueFrame()->GoTo(frame);
        ASSERT_EQ(viewdm.CurrentPosition(), frame);
        run("saInsererScene");
    }
    // The boundaries of the list as first-end pairs.
    std::vector<std::pair<int, int>> bounds()
    {
        std::vector<std::pair<int, int>> b;
        for (int i = 0; i < editor->Scenes().Count(); ++i)
            b.emplace_back(editor->Scenes().SceneAt(i)->FirstFrame, editor->Scenes().SceneAt(i)->EndFrame);
        return b;
    }

    QTemporaryDir config;
    QTemporaryDir files;
    TUIFormPlaces places;
    Tviewdm viewdm;
    TdmAction dm;
    std::unique_ptr<TUIForm> form;
    TScenesEditor* editor = nullptr;
    ScriptedConfirmer confirmer;
    QString video, scn;
    QStringList errors;
};

TEST_F(ScenesEditorFixture, EditedScenesAreSavedAndReadBackByTheCli)
{
    openVideo();
    openEditor();
    // Without a scn file the video is one scene; the editor shows it and narrows the preview.
    EXPECT_EQ(bounds(), (std::vector<std::pair<int, int>>{{0, 30}}));
    EXPECT_TRUE(editor->Panel()->isVisible());
    EXPECT_FALSE(form->Lframe()->isVisible());
    EXPECT_TRUE(check("caCTRLShortcuts")->Checked());
    EXPECT_EQ(editor->SceneBase()->labDatecode->text(), "2005-06-07 08:09:10");
    EXPECT_EQ(viewdm.RangeEnd, 29);
    EXPECT_FALSE(editor->SceneBase()->image->pixmap().isNull());
    // A 300 x 240 thumbnail is fitted into the 128 x 96 picture box at (152, 32).
    editor->SceneBase()->ShowPicture(QImage(300, 240, QImage::Format_RGB888));
    EXPECT_EQ(editor->SceneBase()->image->geometry(), QRect(156, 32, 120, 96));

    // Cut at each recording, and once more in the last one; then merge that cut away.
    insertAt(10);
    EXPECT_EQ(editor->CurrentIndex(), 1);
    EXPECT_EQ(viewdm.RangeStart, 10);
    insertAt(20);
    insertAt(25);
    EXPECT_EQ(bounds(), (std::vector<std::pair<int, int>>{{0, 10}, {10, 20}, {20, 25}, {25, 30}}));
    // The new scene's title is the old one's template, expanded for it.
    EXPECT_EQ(editor->Scenes().SceneAt(3)->Title, "Unique Scene << << <<");
    run("saSupprimerScene");
    EXPECT_EQ(editor->CurrentIndex(), 2);
    EXPECT_EQ(bounds(), (std::vector<std::pair<int, int>>{{0, 10}, {10, 20}, {20, 30}}));
    EXPECT_EQ(editor->SceneBase()->labScene->text(), "Scene 3");
    EXPECT_EQ(editor->SceneBase()->labDatecode->text(), "2006-01-02 03:04:05");
    EXPECT_EQ(editor->SceneBase()->labDuree->text(), "Duration 00.10");

    // The title editor: "Studio" then "Cancel" changes nothing; "All" titles every scene;
    // "Apply" only the selected one.
    TEditerTitresForm* titres = editor->EditerTitresForm();
    check("caEditerTitres")->trigger();
    ASSERT_TRUE(titres->isVisible());
    titres->tbStudio->trigger();
    EXPECT_EQ(titres->LabTitres->text(), "Scene 3: 2006-01-02 03:04:05\nDuration = 00.10");
    titres->tbCancel->trigger();
    EXPECT_FALSE(titres->isVisible());
    EXPECT_FALSE(check("caEditerTitres")->Checked());
    EXPECT_EQ(editor->Scenes().SceneAt(2)->Title, "Unique Scene << <<");

    check("caEditerTitres")->trigger();
    titres->tbStudio->trigger();
    titres->tbAll->trigger();
    EXPECT_EQ(editor->Scenes().CaptionAt(1), "Scene 2: Scene 2: 2005-06-07 09:00:00");
    select(0);
    titres->edTitre->setText(QStringLiteral("Lake %N"));
    titres->edSoustitre->setText(QString());
    titres->tbApply->trigger();
    EXPECT_EQ(editor->Scenes().CaptionAt(0), "Scene 1: Lake 1");
    EXPECT_EQ(editor->Scenes().CaptionAt(1), "Scene 2: Scene 2: 2005-06-07 09:00:00");
    EXPECT_EQ(editor->SceneBase()->memoTitre->toPlainText(), "Lake 1\n");

    // A press on the video makes its picture the selected scene's thumbnail.
    select(1);
    form->VueFrame()->GoTo(15);
    QTest::mouseClick(form->VueFrame()->vw(), Qt::LeftButton);
    EXPECT_EQ(editor->Scenes().SceneAt(1)->ThumbOffset, 5);
    EXPECT_TRUE(editor->Scenes().Modified());

    run("saEnregistrerScn");
    EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join(u'\n'));
    EXPECT_FALSE(editor->Scenes().Modified());
    // Written under a temporary name and renamed: nothing else is left beside the video.
    EXPECT_EQ(QDir(files.path()).entryList(QDir::Files), (QStringList{"holiday.avi", "holiday.scn"}));
    EXPECT_TRUE(form->CurrentFile()->HasScn);

    const CliRun cli = RunCli({QStringLiteral("scenes"), video});
    ASSERT_EQ(cli.exitCode, 0) << qPrintable(cli.error);
    ASSERT_EQ(cli.lines.size(), 4) << qPrintable(cli.text);
    EXPECT_EQ(cli.lines[1].toStdString(), "1,0,10,0:00:00:00,0:00:00:09,00.10,Lake 1,");
    EXPECT_EQ(cli.lines[2].toStdString(), "2,10,20,0:00:00:10,0:00:00:19,00.10,Scene 2: 2005-06-07 09:00:00,Duration = 00.10");
    EXPECT_EQ(cli.lines[3].toStdString(), "3,20,30,0:00:00:20,0:00:01:04,00.10,Scene 3: 2006-01-02 03:04:05,Duration = 00.10");
    TSceneEntries read;
    ASSERT_TRUE(ReadScnFile(scn, read, {}));
    EXPECT_EQ(read[1].Scene->ThumbOffset, 5);

    // Closing the saved editor asks nothing and gives the preview the whole video again.
    check("caEditerScenes")->trigger();
    EXPECT_FALSE(editor->IsOn());
    EXPECT_TRUE(confirmer.asked.isEmpty());
    EXPECT_FALSE(editor->Panel()->isVisible());
    EXPECT_TRUE(form->Lframe()->isVisible());
    EXPECT_FALSE(check("caCTRLShortcuts")->Checked());
    EXPECT_EQ(viewdm.RangeStart, 0);
    EXPECT_EQ(viewdm.RangeEnd, 30);
    // The saved scenes stay loaded for the scene keys.
    EXPECT_EQ(editor->Scenes().Count(), 3);
}

TEST_F(ScenesEditorFixture, UnsavedScenesAreAskedAboutBeforeTheyAreDropped)
{
    openVideo();
    const QString question = QStringLiteral("Do you want to save the scenes in the scn file associated with ") + video
        + QStringLiteral("?\r\nIf no, then all changes will be lost.");

    // No: the scenes are read again from the file, which stays as it was (none here).
    openEditor();
    insertAt(12);
    confirmer.answers = {mrNo};
    check("caEditerScenes")->trigger();
    EXPECT_EQ(confirmer.asked, QStringList{question});
    EXPECT_FALSE(editor->IsOn());
    EXPECT_FALSE(QFileInfo::exists(scn));
    EXPECT_EQ(editor->Scenes().Count(), 1);

    // Yes: saved.
    openEditor();
    insertAt(12);
    confirmer.asked.clear();
    confirmer.answers = {mrYes};
    check("caEditerScenes")->trigger();
    EXPECT_EQ(confirmer.asked, QStringList{question});
    EXPECT_EQ(bounds(), (std::vector<std::pair<int, int>>{{0, 12}, {12, 30}}));
    TSceneEntries read;
    ASSERT_TRUE(ReadScnFile(scn, read, {}));
    EXPECT_EQ(read.size(), 2u);

    // A command that needs the editor closed: Cancel keeps it open with its changes and the
    // command does not run; No closes it, and from then on nothing is asked again.
    openEditor();
    select(1);
    insertAt(20);
    confirmer.asked.clear();
    form->lfModel().SelectAllFiles(true);
    form->lfModel().UpdateCounts();
    ASSERT_TRUE(form->Action(QStringLiteral("ccExporterScenesTexte"))->isEnabled());
    confirmer.answers = {mrCancel};
    run("ccExporterScenesTexte");
    ASSERT_EQ(confirmer.asked.size(), 1);
    EXPECT_TRUE(confirmer.asked[0].startsWith("To continue, you must close the Scenes Editor.\r\n"));
    EXPECT_TRUE(editor->IsOn());
    EXPECT_TRUE(editor->Scenes().Modified());
    EXPECT_FALSE(form->CommandRunning());
    EXPECT_FALSE(dm.Settings.SkipConfirmation);

    confirmer.answers = {mrNo};
    run("ccExporterScenesTexte");
    EXPECT_FALSE(editor->IsOn());
    EXPECT_TRUE(dm.Settings.SkipConfirmation);
    form->ce().WaitForEnd();
    ASSERT_TRUE(waitFor([&] { return !form->CommandRunning(); }));
    EXPECT_TRUE(QFileInfo::exists(files.path() + QStringLiteral("/holiday_scn.txt")));
    EXPECT_EQ(bounds(), (std::vector<std::pair<int, int>>{{0, 12}, {12, 30}}));

    confirmer.asked.clear();
    ASSERT_TRUE(waitFor([&] { return viewdm.PreviewReady(); }));
    openEditor();
    select(1);
    insertAt(20);
    check("caEditerScenes")->trigger();
    EXPECT_TRUE(confirmer.asked.isEmpty());
}

TEST_F(ScenesEditorFixture, ClosingTheWindowAsksOnceAndKeepsScenesThatCannotBeSaved)
{
    openVideo();
    openEditor();
    insertAt(10);
    // A folder where the scn file should be: the save fails and is reported, and the window
    // stays open with the scenes.
    ASSERT_TRUE(QDir().mkdir(scn));
    confirmer.answers = {mrYes};
    EXPECT_FALSE(form->close());
    EXPECT_EQ(confirmer.asked.size(), 1);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("The scenes could not be saved in " + scn)) << qPrintable(errors[0]);
    EXPECT_TRUE(editor->IsOn());
    EXPECT_TRUE(editor->Scenes().Modified());
    EXPECT_TRUE(QFileInfo(scn).isDir());

    // Once the way is free, Yes saves and the window closes.
    ASSERT_TRUE(QDir().rmdir(scn));
    confirmer.answers = {mrYes};
    EXPECT_TRUE(form->close());
    EXPECT_EQ(confirmer.asked.size(), 2);
    TSceneEntries read;
    ASSERT_TRUE(ReadScnFile(scn, read, {}));
    EXPECT_EQ(read.size(), 2u);
}

TEST_F(ScenesEditorFixture, OnlyPlainNavigationKeysSelectAScene)
{
    TSceneList three;
    three.MakeSingleScene(video, 30);
    three.InsertSceneAt(10, nullptr);
    three.InsertSceneAt(20, nullptr);
    ASSERT_TRUE(three.SaveScenes(video));
    openVideo();
    openEditor();
    QListView* lb = editor->SFrame()->lb;
    QTest::keyClick(lb, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(lb->currentIndex().row(), 1);
    EXPECT_EQ(editor->CurrentIndex(), 0);
    QTest::keyClick(lb, Qt::Key_Down);
    EXPECT_EQ(editor->CurrentIndex(), 2);
    EXPECT_EQ(viewdm.RangeStart, 20);
    QTest::keyClick(lb, Qt::Key_Home);
    EXPECT_EQ(editor->CurrentIndex(), 0);
    EXPECT_EQ(viewdm.RangeEnd, 9);
}

TEST(IntervalleForm, OnlyAPositiveWholeNumberIsAccepted)
{
    ensureApplication();
    const struct {
        const char* text;
        bool accepted;
        int value;
    } cases[] = {{" 20 ", true, 20}, {"0", false, 0}, {"-5", false, 0}, {"abc", false, 0}, {"1.5", false, 0}, {"", false, 0}};
    for (const auto& c : cases) {
        TIntervalleForm form;
        form.show();
        form.Edit1->setText(QString::fromLatin1(c.text));
        form.ApplyClicked();
        EXPECT_EQ(form.Accepted, c.accepted) << c.text;
        EXPECT_EQ(form.isVisible(), !c.accepted) << c.text;
        if (c.accepted) {
            EXPECT_EQ(form.Value, c.value);
        }
    }
}

}  // namespace
}  // namespace ts::test
