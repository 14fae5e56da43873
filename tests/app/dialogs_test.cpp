// The conversion dialogs: their texts and choices, and a value chosen in one reaching its
// command and the settings.

#include "apptesting.h"
#include "app/conversiondialogs.h"
#include "app/uiform.h"
#include "engine/dmaction.h"
#include "graphs/dmlist.h"
#include "graphs/viewdm.h"
#include "media/aviinfo.h"
#include "support/avibuilder.h"
#include "support/dvframebuilder.h"

#include <QApplication>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace ts::test {
namespace {

// Runs `answer` once the dialog's own event loop runs.
void whenShown(std::function<void()> answer)
{
    // A zero-delay timer fires only once `exec()` has started the dialog's own loop, so the answer
    // runs while the dialog is modal and makes `exec()` return.
    QTimer::singleShot(0, std::move(answer));
}

TEST(DifferenceText, RoundsToSecondsAndNamesTheParts)
{
    struct Case {
        double days;
        const char* text;
    };
    // Two hours exactly gives the short form. One and a half hours negative shows signs on the
    // hour and minute parts. 10.4 seconds rounds down to 10 s.
    const Case cases[] = {
        {2.0 / 24, "2 hours"},
        {1 + 1.5 / 24, "1 days 01h 30m 00s"},
        {-1.5 / 24, "0 days -01h -30m 00s"},
        {10.4 / 86400, "0 days 00h 00m 10s"},
        {0, "0 hours"},
    };
    for (const Case& c : cases) {
        double d = c.days;
        EXPECT_EQ(DifferenceText(d), QString::fromLatin1(c.text)) << c.days;
    }
    // `DifferenceText` also rounds the value it is given: 10.4 s comes back as exactly 10 s.
    double d = 10.4 / 86400;
    DifferenceText(d);
    EXPECT_DOUBLE_EQ(d, 10.0 / 86400);
}

TEST(ConversionDialogs, CodecAndFrameRateChoices)
{
    ensureApplication();
    TCodecForm codec;
    // "XY" selects choice 3 and fills the line edit with that text.
    codec.Preselect(QStringLiteral("XY"));
    EXPECT_EQ(codec.Selection(), 3);
    EXPECT_EQ(codec.le->text(), "XY");
    codec.Preselect(QStringLiteral("dvsd"));  // a choice is kept once made
    EXPECT_EQ(codec.Selection(), 3);
    whenShown([&] {
        codec.le->setText(QStringLiteral("ab"));
        codec.accept();
    });
    codec.exec();
    EXPECT_TRUE(codec.Confirmed);
    // The two letters typed are padded with spaces to four characters.
    EXPECT_EQ(codec.Code, "ab  ");

    TFrequenceForm rate;
    // A rate of 29.97002997 preselects choice 1.
    rate.Preselect(29.97002997);
    EXPECT_EQ(rate.Selection(), 1);
    whenShown([&] {
        rate.Select(2);
        rate.le->setText(QStringLiteral("fast"));
        rate.accept();
    });
    rate.exec();
    EXPECT_FALSE(rate.Confirmed);  // not a number: the command is not run
    whenShown([&] {
        // Formatting through `QLocale` gives the decimal separator the dialog reads back, whatever
        // the test's locale.
        rate.le->setText(QLocale().toString(12.5));
        rate.accept();
    });
    rate.exec();
    EXPECT_TRUE(rate.Confirmed);
    EXPECT_DOUBLE_EQ(rate.Rate, 12.5);
}

TEST(ConversionDialogs, TimeShiftCancelGoesBackToTheConfirmedDifference)
{
    ensureApplication();
    TDecalageForm form;
    std::vector<double> shown;
    form.OnShiftChanged = [&](double d) { shown.push_back(d); };
    // `Target` equals `Base`, so the shift starts at zero; setting the hour field to 2 then gives
    // 2/24 of a day.
    form.Base = 40000.5;
    form.Target = form.Base;
    whenShown([&] {
        form.rxHeureSolo->setValue(2);
        form.accept();
    });
    form.exec();
    ASSERT_TRUE(form.Confirmed);
    EXPECT_EQ(form.ResultText(), "2 hours");
    EXPECT_NEAR(form.Difference, 2.0 / 24, 1e-9);
    // The confirmed shift is also readable outside the form, through `ConfirmedTimeDifference`.
    EXPECT_NEAR(ConfirmedTimeDifference(), 2.0 / 24, 1e-9);

    // Advanced: a new date one day, one hour and a half later.
    form.SetAdvanced(true);
    // 40000.5 is noon of that day. With hour 13 and minute 30 the target is 1 h 30 later, and
    // moving the date one day on gives "1 days 01h 30m 00s".
    form.Target = form.Base;
    whenShown([&] {
        form.RxSpinEdit4->setValue(13);
        form.RxSpinEdit5->setValue(30);
        form.DateEdit2->setDate(form.DateEdit2->date().addDays(1));
        EXPECT_EQ(form.ResultText(), "1 days 01h 30m 00s");
        form.reject();
    });
    // Only previews sent during this second run are checked.
    shown.clear();
    form.exec();
    EXPECT_FALSE(form.Confirmed);
    ASSERT_FALSE(shown.empty());
    EXPECT_NEAR(shown.back(), 2.0 / 24, 1e-9);  // the preview goes back to the confirmed shift
    EXPECT_NEAR(form.Difference, 2.0 / 24, 1e-9);
}

// The codec chosen in the dialog is written into the file's header by the command and
// kept as the action's value, which the settings store.
TEST(ConversionDialogs, TheCodecChosenReachesTheFileAndTheSetting)
{
    ensureApplication();
    // The list instance is made before the form is built.
    TdmList::Instance();
    QTemporaryDir config, files;
    TUIFormPlaces places;
    places.Preferences.ExeFolder = config.path() + u'/';
    places.Preferences.UserFolder = config.path() + u'/';
    const QString path = files.path() + QStringLiteral("/clip.avi");
    DvStreamBuilder stream(DvPal);
    stream.recording(DvDateTime{2005, 6, 7, 8, 9, 10}, 10);
    ASSERT_TRUE(writeDvAvi(path, DvAviType::Type2, stream));

    Tviewdm viewdm;
    TdmAction dm;
    TUIForm form(viewdm, dm, {path}, places);
    QStringList errors;
    form.ShowError = [&](const QString& text) { errors << text; };
    // Every question is answered Yes, so the command runs without waiting on a modal question.
    struct Yes : TConfirmer {
        TModalResult Confirm(const QString&, bool, TConfirmKind) override { return mrYes; }
    } yes;
    form.Confirmer = &yes;
    form.show();
    // This local wait has a 15 s limit and checks `done` once more at the end, so the result
    // reflects the final state.
    const auto waitFor = [](const std::function<bool()>& done) {
        QDeadlineTimer until(15000);
        while (!done() && !until.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        return done();
    };
    // The file passed to the form is opened while the event loop runs; the codec action is read
    // only once a current file exists.
    ASSERT_TRUE(waitFor([&] { return form.CurrentFile() != nullptr; }));
    auto* action = form.ActionAs<TWidestringAction>(QStringLiteral("ccModifierCodec"));
    ASSERT_TRUE(action->isEnabled());

    whenShown([&] {
        EXPECT_EQ(form.CodecForm()->Selection(), 0);  // preselected from the file's "dvsd"
        // Choice 1 gives "dsvd", as the checks below expect.
        form.CodecForm()->Select(1);
        form.CodecForm()->accept();
    });
    action->trigger();
    // The command and the engine both have to finish before the header is read back.
    ASSERT_TRUE(waitFor([&] { return !form.ce().Running() && !form.CommandRunning(); }));
    EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join(u'\n'));
    EXPECT_EQ(action->Value(), "dsvd");
    EXPECT_EQ(TAviParam(path).CodecFourCC(), "dsvd");
}

}  // namespace
}  // namespace ts::test
