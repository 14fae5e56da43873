// The export actions of the desktop program, offscreen: the file list to CSV and .xlsx from
// waExportCSV / waExportExcel (read back), the questions about the file, an unwritable
// folder, and the scene exports' documents opened after their run.

#include "apptesting.h"
#include "app/exportactions.h"
#include "app/uiform.h"
#include "base/datetime.h"
#include "engine/dmaction.h"
#include "filelist/filedialogs.h"
#include "filelist/listfichierman.h"
#include "graphs/avifichier.h"
#include "graphs/dmlist.h"
#include "graphs/viewdm.h"
#include "support/avibuilder.h"
#include "support/dvframebuilder.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

namespace ts::test {
namespace {

#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
constexpr bool OptimisedBuild = false;
#else
constexpr bool OptimisedBuild = true;
#endif

// The save dialog and the replace question, answered as the test says.
class ScriptedDialogs : public TFileDialogs {
public:
    QStringList OpenFiles(const QString&, const QString&, const QString&) override { return {}; }
    QString OpenFile(const QString&, const QString&, const QString&, const QString&) override { return {}; }
    QString ChooseFolder(const QString&, const QString&) override { return {}; }
    QString SaveFile(const QString& title, const QString&, const QString&, const QString& proposed) override
    {
        titles << title;
        proposals << proposed;
        return takeProposal ? proposed : answer;
    }
    bool AskYesNo(const QString& text) override
    {
        questions << text;
        return replace;
    }

    QString answer;
    bool takeProposal = false;  // the user takes the proposed name as it is
    bool replace = false;
    QStringList titles, proposals, questions;
};

QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class ExportActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        // The Trash of the replaced files is the test's own.
        qputenv("XDG_DATA_HOME", QFile::encodeName(trash.path()));
        TdmList::Instance();
        keepSettingsIn(places, config.path());
        form = std::make_unique<TUIForm>(viewdm, dm, QStringList{}, places);
        form->ShowError = [this](const QString& text) { errors << text; };
        form->ShowInformation = [](const QString&) {};
        form->show();
        exports = form->findChild<TExportActions*>();
        ASSERT_NE(exports, nullptr);
        exports->Dialogs = &dialogs;
        exports->OpenDocument = [this](const QString& path) { opened << path; };
        exports->ShowInFolder = [this](const QString& path) { shown << path; };
        exports->Today = [] {
            TDateTime d = 0;
            TryEncodeDate(2026, 12, 13, d);
            return d;
        };
    }

    void TearDown() override
    {
        form->ce().WaitForEnd();
        form.reset();
    }

    // Three PAL recordings of 60, 60 and 10 frames in the folder "Holidays", listed.
    void listThree()
    {
        const QString folder = files.path() + QStringLiteral("/Holidays");
        QDir().mkpath(folder);
        int n = 0;
        for (const int frames : {60, 60, 10}) {
            DvStreamBuilder stream(DvPal);
            stream.format().audio = DvAudioSpec{48000, 16};
            stream.setTimecode(DvTimecode{0, 0, 0, 0});
            stream.recording(DvDateTime{2005, 6, 7, 8, 9, 10 + n}, frames);
            QString error;
            ASSERT_TRUE(writeDvAvi(folder + QStringLiteral("/clip%1.avi").arg(++n), DvAviType::Type2, stream, {}, &error))
                << qPrintable(error);
        }
        form->ficman().waOpenFolder->SetValue(folder);
        ASSERT_TRUE(waitFor([&] { return form->lfModel().Count() == 3 && !form->lfModel().IsOpening(); }));
    }

    // Runs the action as the menu does and waits for the export's end.
    void runExport(const char* action)
    {
        form->ActionAs<TWidestringAction>(QString::fromLatin1(action))->trigger();
        // Long lists under a sanitizer take their time.
        ASSERT_TRUE(waitFor([&] { return !exports->Exporting(); }, 300000));
    }

    QTemporaryDir config, files, out, trash;
    TUIFormPlaces places;
    Tviewdm viewdm;
    TdmAction dm;
    std::unique_ptr<TUIForm> form;
    TExportActions* exports = nullptr;
    ScriptedDialogs dialogs;
    QStringList errors, opened, shown;
};

// A new account has no documents folder yet: the export proposes it all the same, makes it,
// and the export taken as proposed is written there.
TEST_F(ExportActionsTest, TheDocumentsFolderOfANewAccountIsMadeForTheFirstExport)
{
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    listThree();
    dialogs.takeProposal = true;
    runExport("waExportCSV");
    qputenv("HOME", oldHome);
    ASSERT_EQ(dialogs.proposals.size(), 1);
    const QString proposed = dialogs.proposals[0];
    EXPECT_TRUE(proposed.startsWith(home.path() + u'/')) << proposed.toStdString();
    EXPECT_TRUE(QFileInfo(proposed).absoluteDir().exists());
    EXPECT_TRUE(readText(proposed).startsWith(u"ShortName,")) << proposed.toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(ExportActionsTest, CsvFromTheActionWithJoinedPositionsAndTheChosenColumns)
{
    listThree();
    dialogs.answer = out.filePath(QStringLiteral("videos"));
    runExport("waExportCSV");
    EXPECT_EQ(dialogs.titles, QStringList{"Export the video data to CSV format"});
    EXPECT_TRUE(dialogs.proposals.value(0).endsWith("/Tapestamp Export of [Holidays] 2026-12-13.csv"))
        << dialogs.proposals.value(0).toStdString();
    const QString path = out.filePath(QStringLiteral("videos.csv"));
    const QStringList lines = readText(path).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 5) << readText(path).toStdString();
    EXPECT_EQ(lines[0], "ShortName,CaptureDate,CaptureTime,Duration,TTimestamp");
    // Each video starts where the ones before it end: 60 frames at 25 per second is 2.10 s.
    EXPECT_TRUE(lines[1].startsWith("clip1,") && lines[1].endsWith(",00.00.00.00")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith("clip2,") && lines[2].endsWith(",00.00.02.10")) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].startsWith("clip3,") && lines[3].endsWith(",00.00.04.20")) << lines[3].toStdString();
    EXPECT_EQ(lines[4], "");
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(shown, QStringList{path});
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(form->StatusMessage(), "Ready");

    // The columns are those of saSelected, in its order; an existing file answered No
    // gets the next free number.
    form->ActionAs<TWStringsAction>(QStringLiteral("saSelected"))->SetValue({"Fps", "ShortName", "NoSuchColumn"});
    dialogs.answer = path;
    dialogs.replace = false;
    runExport("waExportCSV");
    EXPECT_EQ(dialogs.questions.size(), 1);
    const QStringList numbered = readText(out.filePath(QStringLiteral("videos_001.csv"))).split(QStringLiteral("\r\n"));
    ASSERT_GE(numbered.size(), 2);
    EXPECT_EQ(numbered[0], "Fps,ShortName");
    EXPECT_EQ(numbered[1], "25,clip1");
    EXPECT_TRUE(readText(path).startsWith("ShortName,")) << "the older export stays as it was";

    // Yes: the new export takes the name, the old file goes to the Trash.
    dialogs.replace = true;
    runExport("waExportCSV");
    EXPECT_TRUE(readText(path).startsWith("Fps,ShortName\r\n"));
    EXPECT_FALSE(QDir(trash.path() + QStringLiteral("/Trash/files")).entryList(QDir::Files).isEmpty());

    // Cancelling the dialog exports nothing.
    dialogs.answer.clear();
    shown.clear();
    form->ActionAs<TWidestringAction>(QStringLiteral("waExportCSV"))->trigger();
    EXPECT_FALSE(exports->Exporting());
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(ExportActionsTest, SpreadsheetFromTheActionIsAnXlsxWorkbook)
{
    listThree();
    // ".xls" out of habit still gives an .xlsx workbook; its folder is remembered.
    dialogs.answer = out.filePath(QStringLiteral("videos.xls"));
    form->ActionAs<TBooleanAction>(QStringLiteral("baKeepOpen"))->SetValue(true);
    runExport("waExportExcel");
    const QString path = out.filePath(QStringLiteral("videos.xlsx"));
    ASSERT_TRUE(QFileInfo::exists(path)) << errors.join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(out.filePath(QStringLiteral("videos.xls"))));
    EXPECT_EQ(dialogs.titles, QStringList{"Export the video data to Excel"});
    EXPECT_EQ(form->ActionAs<TWidestringAction>(QStringLiteral("waDossierExcel"))->Value(), out.path() + u'/');
    EXPECT_EQ(shown, QStringList{path});
    EXPECT_EQ(opened, QStringList{path}) << "kept open: the workbook is opened in the default application";
    EXPECT_EQ(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"videos.xlsx"});

    // Read back by a program we did not write, when it is installed: every cell is a formula
    // that yields its text, so the values read are the results stored with the formulas.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, openpyxl\nws = openpyxl.load_workbook(sys.argv[1], data_only=True).active\n"
                                 "print(ws['B7'].value, ws['F7'].value, ws['B9'].value, ws['F9'].value, ws['F11'].value)"),
                  path});
    ASSERT_TRUE(python.waitForFinished(60000));
    const QString read = QString::fromUtf8(python.readAllStandardOutput()).trimmed();
    if (python.exitCode() != 0 && python.readAllStandardError().contains("openpyxl"))
        GTEST_SKIP() << "python3-openpyxl missing";
    EXPECT_EQ(read, "ShortName TTimestamp clip1 00.00.00.00 00.00.04.20");
}

TEST_F(ExportActionsTest, AnUnwritableFolderIsReportedAndLeavesNothing)
{
    listThree();
    // For root, a read-only file system.
    const QString locked = getuid() == 0 ? QStringLiteral("/sys/kernel") : out.path() + QStringLiteral("/locked");
    if (getuid() != 0) {
        QDir().mkpath(locked);
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    const QStringList before = QDir(locked).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const char* action : {"waExportCSV", "waExportExcel"}) {
        errors.clear();
        dialogs.answer = locked + QStringLiteral("/videos");
        runExport(action);
        ASSERT_EQ(errors.size(), 1) << action;
        EXPECT_TRUE(errors[0].startsWith("Cannot write " + locked + "/videos.")) << errors[0].toStdString();
    }
    EXPECT_EQ(QDir(locked).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(form->StatusMessage(), "Ready");
}

TEST_F(ExportActionsTest, SceneExportDocumentsAreOpenedAfterTheirRun)
{
    listThree();
    form->lfModel().SelectAllFiles(false);
    form->lfModel().SetSelected(0, true);
    form->lfModel().SetActive(0);
    ASSERT_TRUE(form->RunCommand(QStringLiteral("CreerScnByDate")));
    ASSERT_TRUE(waitFor([&] { return !form->CommandRunning() && !form->ce().Running(); }));
    ASSERT_TRUE(QFileInfo::exists(files.path() + QStringLiteral("/Holidays/clip1.scn")));
    waitFor([&] { return form->lfModel().Count() == 3 && !form->lfModel().IsOpening(); });

    form->lfModel().SelectAllFiles(false);
    form->lfModel().SetSelected(0, true);
    ASSERT_TRUE(form->RunCommand(QStringLiteral("ExporterScenesCalc")));
    ASSERT_TRUE(waitFor([&] { return !form->CommandRunning() && !form->ce().Running(); }));
    ASSERT_EQ(opened.size(), 1) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(opened[0].endsWith("/Holidays/clip1.ods")) << opened[0].toStdString();
    EXPECT_TRUE(QFileInfo::exists(opened[0]));

    // The text export beside the video is not opened.
    opened.clear();
    form->lfModel().SelectAllFiles(false);
    form->lfModel().SetSelected(0, true);
    ASSERT_TRUE(form->RunCommand(QStringLiteral("ExporterScenesTexte")));
    ASSERT_TRUE(waitFor([&] { return !form->CommandRunning() && !form->ce().Running(); }));
    EXPECT_TRUE(opened.isEmpty());
}

// 5000 videos: the window goes on answering while they are written (the longest pause of
// its event loop is measured), and every one of them is in the file.
TEST_F(ExportActionsTest, AListOf5000VideosDoesNotHoldUpTheWindow)
{
    for (int i = 0; i < 5000; ++i) {
        auto r = std::make_shared<TaviFichier>(files.path() + QStringLiteral("/Tape/clip%1.avi").arg(i, 4, 10, QChar(u'0')));
        r->FrameRate = 25;
        r->FrameCount = 250 + i % 7;
        r->Duration = int64_t(r->FrameCount) * 400000;
        r->DurationText = QStringLiteral("0:00:10:00");
        r->Datecode = 40000 + i / 100.0;
        r->TimecodeText = QStringLiteral("00.41.07.12");
        form->lfModel().AddFichier(r, false);
    }
    form->lfModel().UpdateCounts();
    form->ActionAs<TWStringsAction>(QStringLiteral("saSelected"))->SetValue(DefaultSelectedColumns() + DefaultAvailableColumns());
    // The list shows its new rows first: that is not the export's time.
    QDeadlineTimer listed(500);
    while (!listed.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (const char* name : {"long.csv", "long.xlsx"}) {
        const QString path = out.filePath(QString::fromLatin1(name));
        dialogs.answer = path;
        QElapsedTimer clock, gap;
        qint64 longest = 0;
        QTimer tick;
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, gap.restart());
        });
        clock.start();
        gap.start();
        tick.start();
        runExport(QByteArray(name).endsWith("csv") ? "waExportCSV" : "waExportExcel");
        tick.stop();
        longest = std::max(longest, gap.elapsed());
        std::printf("%s: %lld ms, longest pause of the event loop %lld ms\n", name, qint64(clock.elapsed()), longest);
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
        // Written on the main thread the sheet alone would hold it for the best part of a
        // second; the bound leaves room for a machine shared with other work (the pauses
        // measured are 35 to 60 ms on two busy cores).
        // Sanitizer and debug builds run many times slower: only the result counts there.
        if (OptimisedBuild) {
            EXPECT_LT(longest, 250) << name;
        }
        ASSERT_TRUE(QFileInfo::exists(path));
    }
    EXPECT_EQ(readText(out.filePath(QStringLiteral("long.csv"))).count(QStringLiteral("\r\n")), 5001);

    // Abort (Shift+Esc) stops an export: nothing written, nothing said, the window ready.
    for (const char* name : {"aborted.csv", "aborted.xlsx"}) {
        dialogs.answer = out.filePath(QString::fromLatin1(name));
        shown.clear();
        form->ActionAs<TWidestringAction>(QByteArray(name).endsWith("csv") ? QStringLiteral("waExportCSV")
                                                                          : QStringLiteral("waExportExcel"))
            ->trigger();
        ASSERT_TRUE(exports->Exporting());
        form->ActionAs<TNopeAction>(QStringLiteral("naInterrompre"))->Apply();
        ASSERT_TRUE(waitFor([&] { return !exports->Exporting(); }));
        EXPECT_TRUE(errors.isEmpty());
        EXPECT_TRUE(shown.isEmpty());
        EXPECT_EQ(form->StatusMessage(), "Ready");
    }
    EXPECT_EQ(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"long.csv", "long.xlsx"}));
}

}  // namespace
}  // namespace ts::test
