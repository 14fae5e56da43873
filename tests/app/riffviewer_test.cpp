// GUI tests of the RIFF viewer, offscreen: opened on the current file by its action, it
// shows a damaged file's marks in red and saves the report tapestamp-cli writes; a long
// analysis runs beside the window and stops when the window closes.

#include "apptesting.h"
#include "app/riffform.h"
#include "app/uiform.h"
#include "engine/dmaction.h"
#include "filelist/listfichierman.h"
#include "graphs/dmlist.h"
#include "graphs/viewdm.h"
#include "support/avibuilder.h"
#include "support/clirun.h"
#include "support/dvframebuilder.h"
#include "ui/linkedit.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

namespace ts::test {
namespace {

// Every line but the one with the moment of the analysis.
QString withoutMoment(const QString& report)
{
    QStringList lines = report.split(u'\n');
    lines.removeIf([](const QString& l) { return l.contains(u"analysed on "); });
    return lines.join(u'\n');
}

class RiffFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_DATA_HOME", files.path().toLocal8Bit());
        ensureApplication();
        TdmList::Instance();
        keepSettingsIn(places, config.path());
        form = std::make_unique<TUIForm>(viewdm, dm, QStringList(), places);
        form->ShowError = [this](const QString& text) { errors << text; };
        form->show();
        viewer = form->findChild<TRiffForm*>(QStringLiteral("RiffForm"));
        ASSERT_NE(viewer, nullptr);
    }

    void TearDown() override { form.reset(); }

    // A type 2 PAL file of `frames` frames.
    QString recording(const QString& name, int frames)
    {
        const QString path = files.path() + u'/' + name;
        DvStreamBuilder stream(DvPal);
        stream.format().audio = DvAudioSpec{48000, 16};
        stream.recording(DvDateTime{2005, 6, 7, 8, 9, 10}, frames);
        QString error;
        EXPECT_TRUE(writeDvAvi(path, DvAviType::Type2, stream, {}, &error)) << qPrintable(error);
        return path;
    }

    QTemporaryDir config, files;
    TUIFormPlaces places;
    Tviewdm viewdm;
    TdmAction dm;
    std::unique_ptr<TUIForm> form;
    TRiffForm* viewer = nullptr;
    QStringList errors;
};

TEST_F(RiffFixture, ShowsADamagedFilesMarksAndSavesTheReportOfTheCli)
{
    // A capture cut short: its RIFF chunk and its 'movi' list claim more than the file has.
    const QString path = recording(QStringLiteral("cut.avi"), 12);
    {
        QFile f(path);
        ASSERT_TRUE(f.resize(f.size() * 2 / 3));
    }
    form->ficman().saOpenFiles->SetValue({path});
    ASSERT_TRUE(waitFor([&] { return form->CurrentFile() != nullptr; }));

    viewer->ApplicationTitle = QStringLiteral("tapestamp-cli");
    form->ActionAs<TNopeAction>(QStringLiteral("naRiffHeader"))->trigger();
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Header of the file ") + path);
    ASSERT_TRUE(waitFor([&] { return !viewer->Busy(); }));
    EXPECT_TRUE(viewer->SauverBtn->isEnabled());

    const TLinkLayout& shown = viewer->mm->Layout();
    const int bad = int(shown.Text.indexOf(u">>> Bad chunk length:"));
    ASSERT_GE(bad, 0) << qPrintable(shown.Text);
    EXPECT_EQ(shown.StyleAt(bad)->Color, QColor(Qt::red));
    EXPECT_TRUE(shown.Text.contains(u"strh") && shown.Text.contains(u"biCompression = dvsd"));
    const int declared = int(shown.Text.indexOf(u" instead of ", bad));
    ASSERT_GT(declared, bad);
    EXPECT_EQ(shown.StyleAt(declared)->Color, QColor(Qt::red));

    // Saved as text, the report is the command-line tool's, which fails on the damage it lists.
    const CliRun cli = RunCli({QStringLiteral("riff"), path});
    ASSERT_EQ(cli.exitCode, 1) << qPrintable(cli.error);
    const QString txt = files.path() + QStringLiteral("/report.txt");
    viewer->cbRichText->setChecked(false);
    viewer->AskSaveName = [&](const QString& proposed, const QString&) {
        EXPECT_EQ(proposed, files.path() + QStringLiteral("/cut.txt"));
        return files.path() + QStringLiteral("/report.log");  // the kind of report sets the extension
    };
    viewer->SauverBtn->click();
    QFile saved(txt);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(withoutMoment(QString::fromUtf8(saved.readAll())), withoutMoment(cli.text));

    // As rich text, with the same words and the red of the damage.
    viewer->cbRichText->setChecked(true);
    viewer->AskSaveName = [&](const QString&, const QString&) { return files.path() + QStringLiteral("/report"); };
    viewer->SauverBtn->click();
    QFile rtf(files.path() + QStringLiteral("/report.rtf"));
    ASSERT_TRUE(rtf.open(QIODevice::ReadOnly));
    const QByteArray rich = rtf.readAll();
    EXPECT_TRUE(rich.startsWith("{\\rtf1"));
    EXPECT_TRUE(rich.contains("\\red255\\green0\\blue0;"));
    EXPECT_TRUE(rich.contains(">>> Bad chunk length:"));
    EXPECT_TRUE(rich.endsWith("}\n"));
    EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join(u'\n'));
}

TEST_F(RiffFixture, ALongAnalysisLeavesTheWindowFreeAndStopsWhenClosed)
{
    // A RIFF file of 30 000 small chunks: a long walk and a report longer than the view shows.
    const QString path = files.path() + QStringLiteral("/many.avi");
    {
        const int chunks = 30000;
        QByteArray bytes;
        const auto u32 = [&bytes](uint32_t v) {
            char b[4];
            qToLittleEndian(v, b);
            bytes.append(b, 4);
        };
        bytes += "RIFF";
        u32(4 + 12 + uint32_t(chunks) * 8);
        bytes += "AVI LIST";
        u32(4 + uint32_t(chunks) * 8);
        bytes += "hdrl";
        for (int i = 0; i < chunks; ++i) {
            bytes += "JUNK";
            u32(0);
        }
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    viewer->Show(path);
    EXPECT_TRUE(viewer->Busy());
    viewer->FermerBtn->click();
    EXPECT_FALSE(viewer->Busy());
    EXPECT_FALSE(viewer->isVisible());

    // Run to its end, the window answers while the walk goes on.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    viewer->Show(path);
    ASSERT_TRUE(waitFor([&] { return !viewer->Busy(); }, 120000));
    EXPECT_GT(ticks, 0);
    EXPECT_GE(viewer->Lines().size(), 30000);
    // The view shows the report's beginning and end; the saved report has every line.
    const QString& shown = viewer->mm->Layout().Text;
    EXPECT_TRUE(shown.contains(u" End of Header "));
    EXPECT_TRUE(shown.contains(u"lines not shown here"));
    EXPECT_LT(shown.count(u'\n'), TRiffForm::MaxShownLines + 10);
}

}  // namespace
}  // namespace ts::test
