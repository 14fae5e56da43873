// The inlay editor of the desktop program, offscreen: switching it on and off, its controls
// reaching the settings, the shared inlay settings and the preview's inlay filter (whose
// drawn lines are read back), and placing the inlay with the mouse on the picture.

#include "apptesting.h"
#include "app/inlayeditor.h"
#include "app/uiform.h"
#include "app/vueframe.h"
#include "base/formatdatetime.h"
#include "engine/dmaction.h"
#include "filelist/listfichierman.h"
#include "filters/inlaysettings.h"
#include "graphs/dmlist.h"
#include "graphs/viewdm.h"
#include "support/avibuilder.h"
#include "support/dvframebuilder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <gtest/gtest.h>

namespace ts::test {
namespace {

class InlayEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        TdmList::Instance();
        SetInlaySettings({});
        keepSettingsIn(places, config.path());

        // One PAL recording, current in the list and shown in the preview.
        path = files.path() + QStringLiteral("/holiday.avi");
        DvStreamBuilder stream(DvPal);
        stream.format().audio = DvAudioSpec{48000, 16};
        stream.setTimecode(DvTimecode{1, 2, 3, 4});
        stream.recording(DvDateTime{2005, 6, 7, 8, 9, 10}, 50);
        QString error;
        ASSERT_TRUE(writeDvAvi(path, DvAviType::Type2, stream, {}, &error)) << qPrintable(error);

        form = std::make_unique<TUIForm>(viewdm, dm, QStringList{path}, places);
        form->ShowError = [](const QString&) {};
        form->ShowInformation = [](const QString&) {};
        form->show();
        ASSERT_TRUE(waitFor([&] { return form->CurrentFile() && viewdm.PreviewReady() && form->ViewMode() == 0; }));
        editor = form->findChild<TEditIncrustForm*>();
        ASSERT_NE(editor, nullptr);
    }

    void TearDown() override
    {
        form->ce().WaitForEnd();
        form.reset();
        SetInlaySettings({});
    }

    TCheckAction* check(const char* n) { return form->ActionAs<TCheckAction>(QString::fromLatin1(n)); }
    TIntegerAction* integer(const char* n) { return form->ActionAs<TIntegerAction>(QString::fromLatin1(n)); }
    TWidestringAction* text(const char* n) { return form->ActionAs<TWidestringAction>(QString::fromLatin1(n)); }
    TFontValue font() { return form->ActionAs<TFontAction>(QStringLiteral("faIncrustFont"))->Value(); }

    // The two lines the inlay filter drew on the paused picture, once they are `line1`, `line2`.
    bool drawn(const QString& line1, const QString& line2)
    {
        return waitFor([&] { return viewdm.Superposer().Line1() == line1 && viewdm.Superposer().Line2() == line2; }, 5000);
    }

    QTemporaryDir config, files;
    QString path;
    TUIFormPlaces places;
    Tviewdm viewdm;
    TdmAction dm;
    std::unique_ptr<TUIForm> form;
    TEditIncrustForm* editor = nullptr;
};

TEST_F(InlayEditorTest, OnShowsTheInlayPermanentlyWithSlidersAndOffGivesTheSettingsBack)
{
    integer("iaWhenIncrust")->SetValue(2);
    EXPECT_EQ(viewdm.Superposer().DisplayMode(), 2);
    ASSERT_FALSE(check("caAfficherIncrustation")->Checked());

    check("caEditerIncrust")->SetChecked(true);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->windowTitle(), "Edit the inlay");
    EXPECT_EQ(viewdm.Superposer().DisplayMode(), 0);
    EXPECT_TRUE(check("caAfficherIncrustation")->Checked());
    EXPECT_TRUE(viewdm.Superposer().DisplayOn());
    EXPECT_TRUE(form->VueFrame()->incrustHorz()->isVisible());
    EXPECT_TRUE(form->VueFrame()->incrustVert()->isVisible());
    EXPECT_FALSE(form->VueFrame()->labTimeStamp()->isVisible());
    EXPECT_TRUE(check("caCTRLShortcuts")->Checked());
    EXPECT_TRUE(check("caPlayPause")->shortcuts().contains(QKeySequence(QStringLiteral("Ctrl+Space"))));
    // The datecode of the paused frame, in the two formats, over the picture.
    EXPECT_TRUE(drawn(FormatDateTime(QStringLiteral("ddddd"), editor->ExampleFile->Datecode),
                      FormatDateTime(QStringLiteral("tt"), editor->ExampleFile->Datecode)))
        << viewdm.Superposer().Line1().toStdString();
    // The editor's radio button follows the setting; a change while on keeps the inlay shown.
    EXPECT_TRUE(editor->WhenGroup->button(2)->isChecked());
    editor->WhenGroup->button(3)->click();
    EXPECT_EQ(integer("iaWhenIncrust")->Value(), 3);
    EXPECT_EQ(viewdm.Superposer().DisplayMode(), 0);

    // Closing the window switches the editor off.
    editor->close();
    EXPECT_FALSE(check("caEditerIncrust")->Checked());
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(viewdm.Superposer().DisplayMode(), 3);
    EXPECT_FALSE(form->VueFrame()->incrustHorz()->isVisible());
    EXPECT_TRUE(form->VueFrame()->labTimeStamp()->isVisible());
    EXPECT_FALSE(check("caCTRLShortcuts")->Checked());

    // The corner square under the picture switches it on again.
    emit form->VueFrame()->shapeClicked();
    EXPECT_TRUE(check("caEditerIncrust")->Checked());
    EXPECT_TRUE(editor->isVisible());
}

TEST_F(InlayEditorTest, ControlsReachTheSettingsAndTheFilter)
{
    check("caEditerIncrust")->SetChecked(true);
    const auto shared = [] { return CurrentInlaySettings(); };

    // What to show: the personal templates, expanded for the current file.
    editor->edPerso1->clear();
    QTest::keyClicks(editor->edPerso1, QStringLiteral("%F%E"));
    editor->edPerso2->clear();
    QTest::keyClicks(editor->edPerso2, QStringLiteral("tc %T"));
    EXPECT_EQ(text("waPerso1")->Value(), "%F%E");
    editor->WhatGroup->button(2)->click();
    EXPECT_EQ(integer("iaWhatIncrust")->Value(), 2);
    EXPECT_EQ(shared().InlayLine1Template, "holiday.avi");
    EXPECT_EQ(shared().InlayLine2Template, "tc %T");
    // The filter's last drawn line can belong to a frame queued past the paused one (the
    // timecode's frame field differs), so only the template's expansion is compared here.
    EXPECT_TRUE(waitFor([&] {
        return viewdm.Superposer().Line1() == "holiday.avi" && viewdm.Superposer().Line2().startsWith("tc 1:02:03:");
    }, 5000)) << viewdm.Superposer().Line2().toStdString();
    EXPECT_EQ(editor->labExamplePerso->text(), "holiday.avi\ntc 01.02.03.04");
    editor->WhatGroup->button(1)->click();
    EXPECT_EQ(shared().InlayLine1Template, "");
    EXPECT_EQ(shared().InlayLine2Template, "%T");

    // The date formats.
    editor->WhatGroup->button(0)->click();
    editor->cbDatecode1->setCurrentIndex(editor->cbDatecode1->findText(QStringLiteral("d mmm yyyy")));
    EXPECT_EQ(text("waFormatdatecode1")->Value(), "d mmm yyyy");
    EXPECT_EQ(shared().InlayDateFormat1, "d mmm yyyy");
    EXPECT_TRUE(editor->labExampleDatecode->text().startsWith(
        FormatDateTime(QStringLiteral("d mmm yyyy"), editor->ExampleFile->Datecode) + u'\n'));

    // The font bar: "auto" is a negative size, which the filter takes as following the width.
    editor->cbSize->setCurrentIndex(0);
    emit editor->cbSize->activated(0);
    EXPECT_EQ(font().Size, -1);
    EXPECT_EQ(shared().InlayFont.Size, -1);
    EXPECT_TRUE(viewdm.Superposer().AutoSize());
    const int size24 = editor->cbSize->findText(QStringLiteral("24"));
    editor->cbSize->setCurrentIndex(size24);
    emit editor->cbSize->activated(size24);
    EXPECT_EQ(viewdm.Superposer().InlayFont().Size, 24);
    EXPECT_FALSE(viewdm.Superposer().AutoSize());
    editor->tbBold->click();
    editor->tbItalic->click();
    EXPECT_TRUE(font().Bold && font().Italic && !font().Underline);
    EXPECT_TRUE(viewdm.Superposer().InlayFont().Bold && viewdm.Superposer().InlayFont().Italic);
    editor->tbBold->click();
    EXPECT_FALSE(shared().InlayFont.Bold);

    // The outline menu.
    const QList<QAction*> borders = editor->tbBorder->menu()->actions();
    ASSERT_EQ(borders.size(), 6);
    borders[3]->trigger();
    EXPECT_EQ(integer("iaBorderSize")->Value(), 3);
    EXPECT_EQ(viewdm.Superposer().BorderSize(), 3);
    EXPECT_EQ(editor->tbBorder->text(), "3 pixels");

    // Alignment: as a subtitle the text goes to the middle of the picture.
    integer("iaIncrustX")->SetValue(800);
    editor->AlignGroup->button(3)->click();
    EXPECT_EQ(integer("iaIncrustX")->Value(), 500);
    EXPECT_EQ(form->VueFrame()->incrustHorz()->value(), 500);
    EXPECT_EQ(shared().InlayAlignment, 3);
    EXPECT_EQ(viewdm.Superposer().Alignment(), 3);
    editor->AlignGroup->button(0)->click();
    EXPECT_EQ(viewdm.Superposer().Alignment(), 0);
    EXPECT_EQ(shared().InlayAlignment, 0);

    // Duration.
    editor->edDuree->setValue(9);
    EXPECT_EQ(integer("iaDureeIncrustation")->Value(), 9);

    // Settings changed elsewhere (a script, the settings page) show in the editor.
    text("waperso2")->SetValue(QStringLiteral("from a script"));
    integer("iaWhatIncrust")->SetValue(2);
    EXPECT_EQ(editor->edPerso2->text(), "from a script");
    EXPECT_TRUE(editor->WhatGroup->button(2)->isChecked());
}

TEST_F(InlayEditorTest, TheMouseAndTheSlidersPlaceTheInlay)
{
    check("caEditerIncrust")->SetChecked(true);
    QWidget* video = form->VueFrame()->vw();
    const QSize size = video->size();
    ASSERT_GT(size.width(), 100);
    ASSERT_FALSE(viewdm.IsPlaying());

    const QPoint press(size.width() / 4, size.height() / 2);
    QTest::mousePress(video, Qt::LeftButton, {}, press);
    EXPECT_EQ(integer("iaIncrustX")->Value(), press.x() * 1000 / size.width());
    EXPECT_EQ(integer("iaIncrustY")->Value(), press.y() * 1000 / size.height());
    EXPECT_TRUE(viewdm.IsPlaying()) << "the inlay moves over the playing video";
    const QPoint to(size.width() - 1, size.height() / 10);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), video->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(video, &move);
    EXPECT_EQ(integer("iaIncrustX")->Value(), to.x() * 1000 / size.width());
    EXPECT_EQ(integer("iaIncrustY")->Value(), to.y() * 1000 / size.height());
    EXPECT_EQ(viewdm.Superposer().HorizontalPosition(), integer("iaIncrustX")->Value());
    QTest::mouseRelease(video, Qt::LeftButton, {}, to);
    EXPECT_FALSE(viewdm.IsPlaying()) << "paused again, as it was at the press";

    // The sliders: the vertical one counts from the bottom.
    form->VueFrame()->incrustHorz()->setValue(300);
    form->VueFrame()->incrustVert()->setValue(100);
    EXPECT_EQ(integer("iaIncrustX")->Value(), 300);
    EXPECT_EQ(integer("iaIncrustY")->Value(), 900);
    EXPECT_EQ(viewdm.Superposer().VerticalPosition(), 900);

    // Without the editor the picture takes no placement.
    check("caEditerIncrust")->SetChecked(false);
    QTest::mousePress(video, Qt::LeftButton, {}, press);
    QTest::mouseRelease(video, Qt::LeftButton, {}, press);
    EXPECT_EQ(integer("iaIncrustX")->Value(), 300);
}

}  // namespace
}  // namespace ts::test
