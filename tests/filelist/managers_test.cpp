// The file-list managers: the list manager's actions over a list box (open, save and reopen
// playlists, the files reopened at start), and the document manager's names, recent list
// and questions before changes are lost.

#include "filelist_support.h"

#include "filelist/fichierman.h"
#include "filelist/listfichierman.h"
#include "filelist/playlist.h"

#include <deque>

namespace ts::test {
namespace {

// Dialogs answered from a script; every question asked is kept.
class FakeDialogs : public TFileDialogs {
public:
    std::deque<QString> files;  // answers of the file and folder dialogs, in order
    std::deque<bool> answers;   // answers of the questions; No once they run out
    QStringList asked;          // titles and questions, in order
    QString lastProposed;

    QStringList OpenFiles(const QString& title, const QString&, const QString&) override
    {
        asked << title;
        return files.empty() ? QStringList() : QStringList(take());
    }
    QString OpenFile(const QString& title, const QString&, const QString&, const QString&) override
    {
        asked << title;
        return take();
    }
    QString ChooseFolder(const QString& title, const QString&) override
    {
        asked << title;
        return take();
    }
    QString SaveFile(const QString& title, const QString&, const QString&, const QString& proposed) override
    {
        asked << title;
        lastProposed = proposed;
        return take();
    }
    bool AskYesNo(const QString& text) override
    {
        asked << text;
        if (answers.empty())
            return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }

private:
    QString take()
    {
        if (files.empty())
            return {};
        QString f = files.front();
        files.pop_front();
        return f;
    }
};

class ListManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureGuiApplication(); }
    void SetUp() override
    {
        for (const char* n : {"a.avi", "b.avi", "c.avi"})
            WriteFile(dir.filePath(QString::fromLatin1(n)));
        man.Dialogs = &dialogs;
        man.SetFichierListBox(&box);
    }
    bool settle()
    {
        return ProcessEventsUntil([this] { return !box.IsOpening(); });
    }
    QStringList names() const
    {
        QStringList n;
        for (int i = 0; i < box.Count(); ++i)
            n << box.Record(i)->Name;
        return n;
    }

    QTemporaryDir dir;
    TFichierListbox2 box;
    FakeDialogs dialogs;
    TListFichierMan man;
};

// A folder chosen in the dialog is listed; a playlist saved under another extension is
// written as .txt and lists the same files again; the preferred playlist saved is the one
// opened.
TEST_F(ListManagerTest, FoldersAndPlaylistsRoundTrip)
{
    dialogs.files = {dir.path()};
    man.waOpenFolder->trigger();
    ASSERT_TRUE(settle());
    EXPECT_EQ(names(), QStringList({"a.avi", "b.avi", "c.avi"}));
    EXPECT_EQ(dialogs.asked, QStringList({"Select a folder"}));

    dialogs.files = {dir.filePath("mine.m3u")};
    man.waSavePlayList->trigger();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("mine.txt")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("mine.m3u")));

    box.SetPreferredPlayList(dir.filePath("tapestamp.list"));
    man.naSavePreferredPlayList->trigger();
    man.naVider->trigger();
    EXPECT_EQ(box.Count(), 0);
    man.naOpenPreferredPlayList->trigger();
    ASSERT_TRUE(settle());
    EXPECT_EQ(names(), QStringList({"a.avi", "b.avi", "c.avi"}));

    // A cancelled dialog does nothing.
    man.waOpenPlayList->trigger();
    EXPECT_EQ(box.Count(), 3);
}

// At exit the listed files and the active one are stored; at start they come back with the
// active file current. With the flag off nothing is stored.
TEST_F(ListManagerTest, LastFilesReopenWithTheActiveOne)
{
    box.OpenPaths({dir.filePath("a.avi"), dir.filePath("b.avi"), dir.filePath("c.avi")});
    ASSERT_TRUE(settle());
    box.SelectAllFiles(false);
    box.SetCurrentIndex(1);
    box.SetSelected(1, true);

    QStringList stored;
    ASSERT_TRUE(man.saFileNames->InternalBeforeSave(stored));
    QString active;
    ASSERT_TRUE(man.waActiveFile->InternalBeforeSave(active));
    EXPECT_EQ(stored.size(), 3);
    EXPECT_EQ(active, dir.filePath("b.avi"));

    TFichierListbox2 other;
    TListFichierMan again;
    again.SetFichierListBox(&other);
    again.saFileNames->SetValueDirect(stored);
    again.waActiveFile->SetValueDirect(active);
    again.baOpenlastFiles->SetValueDirect(true);
    again.baOpenlastFiles->Apply();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !other.IsOpening() && other.Count() == 3; }));
    ASSERT_TRUE(other.Record(other.CurrentIndex()));
    EXPECT_EQ(other.Record(other.CurrentIndex())->Name, "b.avi");

    again.baOpenlastFiles->SetValueDirect(false);
    bool flag = true;
    ASSERT_TRUE(again.baOpenlastFiles->InternalBeforeSave(flag));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(again.saFileNames->Value().isEmpty());
}

TEST(DialogNameFilters, AddsAllFilesWhenNoPairTakesThem)
{
    EXPECT_EQ(DialogNameFilters("Avi Files (*.avi)|*.avi"), QStringList({"Avi Files (*.avi)", "All files (*.*)"}));
    EXPECT_EQ(DialogNameFilters("Text files|*.txt;*.list|All|*.*"), QStringList({"Text files (*.txt *.list)", "All (*.*)"}));
}

class DocumentManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureGuiApplication(); }
    void SetUp() override
    {
        man.Dialogs = &dialogs;
        man.DefaultExtension = ".txt";
        man.NewFileName = "script.txt";
        man.SetInitialDir(dir.path());
        man.OnSaveFile = [this](const QString& path) {
            saved << path;
            WriteFile(path);
            return true;
        };
        man.OnOpenFile = [this](const QString& path) {
            opened << path;
            return true;
        };
    }
    QString file(const char* name)
    {
        const QString p = dir.filePath(QString::fromLatin1(name));
        if (!QFileInfo::exists(p))
            WriteFile(p);
        return p;
    }

    QTemporaryDir dir;
    FakeDialogs dialogs;
    TFichierMan man;
    QStringList saved, opened;
};

TEST_F(DocumentManagerTest, NamesOfNewAndFreeFiles)
{
    man.naNewFile->trigger();
    EXPECT_EQ(man.DocumentState(), TFichierMan::New);
    EXPECT_EQ(man.FileName(), dir.filePath("script.txt"));

    const QString free = dir.filePath("s.txt");
    EXPECT_EQ(TFichierMan::NextFreeName(free), free);
    file("s.txt");
    file("s_001.txt");
    EXPECT_EQ(TFichierMan::NextFreeName(dir.filePath("s_001.txt")), dir.filePath("s_002.txt"));
    EXPECT_EQ(TFichierMan::NextFreeName(free), dir.filePath("s_002.txt"));

    // A long path for a 50-character menu entry: the name cut to 46, the folder to what is
    // left, with the mark of the cut.
    const QString name = QString(60, u'n') + ".txt";
    const QString shortened = TFichierMan::ShortenPath("/very/long/folder/of/many/parts/" + name, 50);
    EXPECT_EQ(shortened, "/ver.../" + QString(46, u'n'));
    EXPECT_EQ(shortened.size(), 54);
}

// Opening a file third in the recent list moves it to the front; a recent file, like any
// open, first asks about the changes of the open document.
TEST_F(DocumentManagerTest, RecentListAndTheQuestionBeforeChangesAreLost)
{
    for (const char* n : {"1.txt", "2.txt", "3.txt"})
        man.OpenDocument(file(n));
    EXPECT_EQ(man.Recent()[0], dir.filePath("3.txt"));
    EXPECT_EQ(man.Recent()[2], dir.filePath("1.txt"));
    EXPECT_TRUE(man.naRecent[2]->isVisible());
    EXPECT_TRUE(man.naRecent[0]->text().startsWith("1 "));

    man.SetModified();
    dialogs.answers = {true};
    man.naRecent[2]->trigger();
    EXPECT_EQ(saved, QStringList({dir.filePath("3.txt")}));
    EXPECT_EQ(man.FileName(), dir.filePath("1.txt"));
    EXPECT_EQ(man.Recent()[0], dir.filePath("1.txt"));
    EXPECT_EQ(man.Recent()[1], dir.filePath("3.txt"));
    EXPECT_EQ(man.Recent()[2], dir.filePath("2.txt"));
}

// Save As onto an existing file: never with ctNever, after a Yes with ctAskif; the name
// proposed is the next free one.
TEST_F(DocumentManagerTest, SaveAsOntoAnExistingFile)
{
    man.OpenDocument(file("doc.txt"));
    const QString target = file("other.txt");

    man.DeleteExisting = ctNever;
    dialogs.files = {target};
    man.waSaveFileAs->trigger();
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_EQ(dialogs.lastProposed, dir.filePath("doc_001.txt"));

    man.DeleteExisting = ctAskif;
    dialogs.files = {target};
    dialogs.answers = {false};
    man.waSaveFileAs->trigger();
    EXPECT_TRUE(saved.isEmpty());
    dialogs.files = {target};
    dialogs.answers = {true};
    man.waSaveFileAs->trigger();
    EXPECT_EQ(saved, QStringList({target}));
    EXPECT_EQ(man.FileName(), target);
    EXPECT_FALSE(man.Modified());
}

// A save that fails or is cancelled after the user asked to keep the changes: the document
// stays open, named as before and still modified, and the new or opened one does not
// replace it.
TEST_F(DocumentManagerTest, ChangesSurviveASaveThatFailsOrIsCancelled)
{
    const QString doc = file("doc.txt");
    man.OpenDocument(doc);
    man.SetModified();
    man.OnSaveFile = [](const QString&) { return false; };
    man.naSaveFile->trigger();
    EXPECT_TRUE(man.Modified());

    dialogs.files = {dir.filePath("elsewhere.txt")};
    man.waSaveFileAs->trigger();
    EXPECT_EQ(man.FileName(), doc);
    EXPECT_TRUE(man.Modified());

    man.OpenDocument(file("other.txt"));
    man.SetModified();
    man.OnSaveFile = [this](const QString& path) {
        saved << path;
        return false;
    };
    dialogs.answers = {true};
    man.naNewFile->trigger();
    EXPECT_EQ(man.DocumentState(), TFichierMan::Open);
    EXPECT_EQ(man.FileName(), dir.filePath("other.txt"));

    // A new document whose save-as dialog is cancelled.
    man.SetModified(false);
    man.naNewFile->trigger();
    man.SetModified();
    dialogs.answers = {true};
    dialogs.files = {QString()};
    man.waOpenFile->SetValue(doc);
    EXPECT_EQ(man.DocumentState(), TFichierMan::New);
    EXPECT_TRUE(man.Modified());
}

}  // namespace
}  // namespace ts::test
