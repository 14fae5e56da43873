// Searches on the list's thread: folders, paths, playlists, the clipboard and drops.

#include "filelist/fichierlistbox.h"
#include "filelist/threadopen.h"
#include "filelist_support.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <set>

namespace ts {
namespace {

using test::Names;
using test::Recorder;
using test::TTestFichier;
using test::WriteFile;

class OpenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::EnsureGuiApplication();
        box.SetFichierClass(FichierClassOf<TTestFichier>());
        box.OnOpenTestExtension = [this](const QString& ext) {
            if (QThread::currentThread() == qApp->thread())
                testedOnMainThread = true;
            return ext == u".avi";
        };
        // root/ a.AVI b.avi c.mpg bad.avi fifo.avi link->sub
        //       sub/ d.avi   x.avi/ e.avi
        WriteFile(Path("a.AVI"));
        WriteFile(Path("b.avi"));
        WriteFile(Path("c.mpg"));
        WriteFile(Path("bad.avi"), "unreadable");
        WriteFile(Path("sub/d.avi"));
        WriteFile(Path("x.avi/e.avi"));
        ASSERT_EQ(::mkfifo(QFile::encodeName(Path("fifo.avi")).constData(), 0600), 0);
        ASSERT_TRUE(QFile::link(Path("sub"), Path("link")));
    }

    void TearDown() override { TTestFichier::SlowMs = 0; }

    QString Path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QString Root() const { return dir.path() + u'/'; }

    // Many files for searches that take a while.
    void MakeMany(int count)
    {
        for (int i = 0; i < count; ++i)
            WriteFile(dir.filePath(QStringLiteral("many/%1.avi").arg(i, 4, 10, QLatin1Char('0'))));
    }

    static QMimeData* UriList(const QStringList& paths)
    {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        data->setUrls(urls);
        return data;
    }

    QTemporaryDir dir;
    TFichierListbox2 box;
    std::atomic<bool> testedOnMainThread{false};
};

TEST_F(OpenerTest, AFolderIsSearchedThroughForTheAcceptedFiles)
{
    Recorder events(box);
    box.OpenFolder(dir.path());
    EXPECT_TRUE(box.IsOpening());
    ASSERT_TRUE(events.WaitEnds());
    EXPECT_FALSE(box.IsOpening());

    // Letter case of the extension does not matter to the test; the folder named x.avi is
    // searched, not listed; the pipe and the link to a folder are left alone.
    EXPECT_EQ(Names(box), QStringList({"a.AVI", "b.avi", "bad.avi", "d.avi", "e.avi"}));
    EXPECT_EQ(events.starts, 1);
    EXPECT_EQ(events.ends, std::vector<int>({5}));
    EXPECT_EQ(std::set<QString>(events.folders.begin(), events.folders.end()),
              std::set<QString>({Root(), Root() + "sub/", Root() + "x.avi/"}));
    EXPECT_EQ(events.found.size(), 5u);
    EXPECT_FALSE(testedOnMainThread);

    // Records are built on the search thread; the one that could not be read is listed
    // with its error and the others are read all the same.
    for (int i = 0; i < box.Count(); ++i) {
        const auto record = std::dynamic_pointer_cast<TTestFichier>(box.Record(i));
        ASSERT_TRUE(record);
        SCOPED_TRACE(record->Name.toStdString());
        if (record->Name == u"bad.avi") {
            EXPECT_EQ(record->OpenError, QStringLiteral("Cannot read ") + Path("bad.avi"));
        } else {
            EXPECT_TRUE(record->OpenError.isEmpty());
            EXPECT_NE(record->BuiltOn, qApp->thread());
        }
    }
    EXPECT_EQ(box.SelectedCount(), 0);
    EXPECT_EQ(box.ActiveRecord(), nullptr);

    // Opening again reuses the records and lists nothing twice.
    const int built = TTestFichier::Built;
    const std::vector<TSRFichierPtr> first = events.found;
    box.OpenFolder(dir.path());
    ASSERT_TRUE(events.WaitEnds(2));
    EXPECT_EQ(box.Count(), 5);
    EXPECT_EQ(TTestFichier::Built, built + 1);  // the unreadable one is tried again
    for (size_t i = 0; i < first.size(); ++i) {
        // The unreadable file's record is the new try.
        EXPECT_EQ(box.Record(box.IndexOfPath(first[i]->FileName)) == first[i], first[i]->Name != u"bad.avi");
    }
}

TEST_F(OpenerTest, SelectionnerOuvertsSelectsTheFilesFound)
{
    for (bool select : {false, true}) {
        box.ClearList();
        box.SetSelectionnerOuverts(select);
        Recorder events(box);
        box.OpenFolder(Path("sub"));
        ASSERT_TRUE(events.WaitEnds());
        box.OpenPaths({Path("b.avi")});
        ASSERT_TRUE(events.WaitEnds(2));
        EXPECT_EQ(box.Count(), 2);
        EXPECT_EQ(box.SelectedCount(), select ? 2 : 0);
        EXPECT_EQ(events.counts.back(), std::make_pair(select ? 2 : 0, 2));
    }
}

TEST_F(OpenerTest, PathsAndPatternsAreTakenWithoutSearchingFolders)
{
    Recorder events(box);
    box.OpenPaths({Path("b.avi"), Path("sub/*.avi"), Path("missing.avi"), Path("x.avi"), Path("c.mpg"),
                   Path("fifo.avi"), QString()});
    ASSERT_TRUE(events.WaitEnds());
    EXPECT_EQ(Names(box), QStringList({"b.avi", "d.avi"}));
    EXPECT_EQ(events.ends, std::vector<int>({2}));
    EXPECT_TRUE(events.folders.empty());

    // An empty folder name is nothing, not the root folder.
    box.OpenFolder(QString());
    ASSERT_TRUE(events.WaitEnds(2));
    EXPECT_EQ(events.ends.back(), 0);
    // A preferred playlist that does not exist starts nothing.
    box.SetPreferredPlayList(Path("none.txt"));
    box.OpenPreferredPlayList();
    EXPECT_FALSE(box.IsOpening());
    EXPECT_EQ(events.starts, 2);
}

TEST_F(OpenerTest, PastedFoldersAreSearchedAndPastedFilesTakenAlone)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    Recorder events(box);

    // Text only: nothing found, and the next search still works.
    clipboard->setText(Path("b.avi"));
    box.PasteFiles();
    ASSERT_TRUE(events.WaitEnds());
    EXPECT_EQ(events.ends.back(), 0);
    EXPECT_EQ(box.Count(), 0);

    clipboard->setMimeData(UriList({Path("sub"), Path("b.avi")}));
    box.PasteFiles();
    ASSERT_TRUE(events.WaitEnds(2));
    EXPECT_EQ(Names(box), QStringList({"b.avi", "d.avi"}));
    EXPECT_EQ(events.ends.back(), 2);

    // GNOME's file manager copies its own way.
    auto* gnome = new QMimeData;
    gnome->setData(QStringLiteral("x-special/gnome-copied-files"),
                   "copy\n" + QUrl::fromLocalFile(Path("x.avi")).toEncoded() + "\n");
    clipboard->setMimeData(gnome);
    box.PasteFiles();
    ASSERT_TRUE(events.WaitEnds(3));
    EXPECT_EQ(Names(box), QStringList({"b.avi", "d.avi", "e.avi"}));
}

TEST_F(OpenerTest, DroppedTextFilesAreReadAsPlaylists)
{
    WriteFile(Path("lists/mine.txt"), "# my files\r\n  ../b.avi  \r\n\r\n" + Path("sub/d.avi").toUtf8() + "\r\n");
    WriteFile(Path("lists/other.TXT"), "../a.AVI\r\n");
    std::unique_ptr<QMimeData> drop(UriList({Path("lists/mine.txt"), Path("x.avi"), Path("lists/other.TXT")}));

    box.SetAcceptFiles(false);
    EXPECT_FALSE(box.dropMimeData(drop.get(), Qt::CopyAction, -1, -1, QModelIndex()));
    EXPECT_FALSE(box.IsOpening());

    Recorder events(box);
    box.SetAcceptFiles(true);
    EXPECT_TRUE(box.dropMimeData(drop.get(), Qt::CopyAction, -1, -1, QModelIndex()));
    ASSERT_TRUE(events.WaitEnds());
    // other.TXT is not ".txt": it is a file like any other, which the test refuses.
    EXPECT_EQ(Names(box), QStringList({"b.avi", "d.avi", "e.avi"}));
    EXPECT_EQ(events.ends.back(), 3);
}

// A long playlist of missing files in no order, some named twice, into a list already
// holding files: each path is listed once, in key order, and found where it is.
TEST_F(OpenerTest, ALongUnsortedPlaylistIsListedInOrder)
{
    const int count = int(TAbstractFichierListBox::BatchFromCount) * 3;
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << Path("gone/") + QStringLiteral("%1.avi").arg((i * 7919) % count, 6, 10, QLatin1Char('0'));
    lines << lines.mid(0, 50);  // named again
    WriteFile(Path("long.txt"), lines.join(u'\n').toUtf8());
    box.ListUnreadable = true;
    box.AddFichier(CreateFichier(FichierClassOf<TTestFichier>(), Path("b.avi")), false);
    box.SetActive(0);

    Recorder events(box);
    box.OpenPlayList(Path("long.txt"));
    ASSERT_TRUE(events.WaitEnds());
    ASSERT_EQ(box.Count(), count + 1);
    for (int i = 0; i < box.Count(); ++i) {
        if (i > 0) {
            EXPECT_LE(box.Key(i - 1), box.Key(i)) << i;
        }
        EXPECT_EQ(box.IndexOfRecord(box.Record(i)), i);
        EXPECT_EQ(box.IndexOfPath(box.Record(i)->FileName), i);
    }
    EXPECT_EQ(box.ActivePath(), Path("b.avi"));
    EXPECT_EQ(box.Record(box.CurrentIndex())->FileName, Path("b.avi"));
}

TEST_F(OpenerTest, StoppingEndsTheSearchAtOnce)
{
    MakeMany(300);
    TTestFichier::SlowMs = 10;  // three seconds in all
    Recorder events(box);
    box.OpenFolder(dir.filePath(QStringLiteral("many")));
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return events.found.size() >= 3; }));

    QElapsedTimer timer;
    timer.start();
    box.StopOpening();
    EXPECT_LT(timer.elapsed(), 1000);
    ASSERT_EQ(events.ends.size(), 1u);
    EXPECT_LT(events.ends[0], 300);
    // Every file the search counted is listed when StopOpening returns.
    EXPECT_EQ(box.Count(), events.ends[0]);

    // A new request stops the running search the same way, and runs.
    box.OpenFolder(dir.filePath(QStringLiteral("many")));
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return events.found.size() >= size_t(box.Count()) + 2; }));
    TTestFichier::SlowMs = 0;
    box.OpenPaths({Path("b.avi")});
    ASSERT_TRUE(events.WaitEnds(3));
    EXPECT_EQ(events.starts, 3);
    EXPECT_EQ(events.ends.back(), 1);
    EXPECT_NE(box.IndexOfPath(Path("b.avi")), -1);
}

TEST_F(OpenerTest, ScanningTheDrivesCanBeStopped)
{
    box.OnOpenTestExtension = [](const QString&) { return false; };
    Recorder events(box);
    box.ScanFixedDrives();
    test::ProcessEventsUntil([&] { return !events.folders.empty() || !events.ends.empty(); }, 5000);
    QElapsedTimer timer;
    timer.start();
    box.StopOpening();
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_EQ(events.ends, std::vector<int>({0}));
}

TEST_F(OpenerTest, AListDestroyedWhileSearchingStopsItsThread)
{
    MakeMany(100);
    TTestFichier::SlowMs = 10;
    auto other = std::make_unique<TFichierListbox2>();
    other->SetFichierClass(FichierClassOf<TTestFichier>());
    Recorder events(*other);
    other->OpenFolder(dir.filePath(QStringLiteral("many")));
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return !events.found.empty(); }));
    QElapsedTimer timer;
    timer.start();
    other.reset();
    EXPECT_LT(timer.elapsed(), 1000);
    QCoreApplication::processEvents();  // nothing left for the gone list
}

TEST(ThreadOpen, FileNameMasks)
{
    struct Case {
        const char* mask;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"*.*", "noext", true},  {"*", ".hidden", true},     {"*.avi", "a.avi", true},
        {"*.avi", "a.AVI", false}, {"*.avi", "a.avi.txt", false}, {"a?c.*", "abc.avi", true},
        {"a?c.*", "ac.avi", false}, {"*b*", "abc", true},      {"x.avi", "x.avi", true},
        {"**.avi", ".avi", true},  {"*a", "bab", false},      {"", "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TThreadOpen::MaskMatches(QString::fromUtf8(c.mask), QString::fromUtf8(c.name)), c.matches)
            << c.mask << " " << c.name;
    }
}

TEST(ThreadOpen, FixedDrivesAreTheLocalDisks)
{
    struct Case {
        const char* type;
        const char* device;
        bool fixed;
    };
    const Case cases[] = {
        {"ext4", "/dev/sda1", true},      {"btrfs", "/dev/nvme0n1p2", true}, {"overlay", "overlay", true},
        {"fuseblk", "/dev/sdb1", true},   {"zfs", "rpool/home", true},       {"tmpfs", "tmpfs", false},
        {"proc", "proc", false},          {"nfs4", "server:/export", false}, {"cifs", "//s/share", false},
        {"fuse.sshfs", "u@h:", false},    {"squashfs", "/dev/loop3", false}, {"ext4", "/dev/loop0", false},
        {"iso9660", "/dev/sr0", false},   {"", "/dev/sda1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TThreadOpen::IsFixedDrive(c.type, c.device), c.fixed) << c.type << " " << c.device;
}

}  // namespace
}  // namespace ts
