// File records, their keys, the record factory and the record cache.

#include "filelist/fichierlist.h"
#include "filelist/listfichier.h"
#include "filelist_support.h"

#include "base/formatdatetime.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace ts {
namespace {

using test::TTestFichier;
using test::WriteFile;

// Ext is the last dot's suffix, lowercased and with its dot. A name that starts with a dot counts
// as all extension, which leaves BaseName empty. A dot in the folder ("/v.d/") is ignored.
TEST(ListFichier, NameFieldsAndKeysFollowThePath)
{
    struct Case {
        const char* path;
        const char* name;
        const char* ext;
        const char* folder;
        const char* baseName;
    };
    const Case cases[] = {
        {"/v/Clip One.AVI", "Clip One.AVI", ".avi", "/v/", "Clip One"},
        {"/v/archive.tar.gz", "archive.tar.gz", ".gz", "/v/", "archive.tar"},
        {"/v.d/noext", "noext", "", "/v.d/", "noext"},
        {"/v/.hidden", ".hidden", ".hidden", "/v/", ""},
    };
    for (const Case& c : cases) {
        TSRFichier record{QString::fromUtf8(c.path)};
        // Tags each failure with the path of its case.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(record.FileName, QString::fromUtf8(c.path));
        EXPECT_EQ(record.Name, QString::fromUtf8(c.name));
        EXPECT_EQ(record.Ext, QString::fromUtf8(c.ext));
        EXPECT_EQ(record.Folder, QString::fromUtf8(c.folder));
        EXPECT_EQ(record.BaseName, QString::fromUtf8(c.baseName));
    }

    TSRFichier record(QStringLiteral("/V/Clip.AVI"));
    // Every key is lowercased and ends with the lowercased full path. Two records with the same
    // name or extension therefore still get different keys, and the path breaks the tie.
    EXPECT_EQ(record.AlphaKey, QStringLiteral("clip.avi/v/clip.avi"));
    EXPECT_EQ(record.ExtKey, QStringLiteral(".avi/v/clip.avi"));
    EXPECT_EQ(record.PathKey, QStringLiteral("/v/clip.avi"));
    EXPECT_EQ(record.GetSortKey(QStringLiteral("alpha")), record.AlphaKey);
    EXPECT_EQ(record.GetSortKey(QStringLiteral("extension")), record.ExtKey);
    EXPECT_EQ(record.GetSortKey(QStringLiteral("path")), record.PathKey);
    EXPECT_EQ(record.GetSortKey(QStringLiteral("size")), record.SizeKey);
    EXPECT_EQ(record.GetSortKey(QStringLiteral("modify")), record.DateKey);
    // A sort name the record does not know gives an empty key.
    EXPECT_EQ(record.GetSortKey(QStringLiteral("datecode")), QString());
    // A path that was never found still sorts, as a file of size 0.
    EXPECT_EQ(record.SizeKey, QString(32, u'0') + record.PathKey);

    // A new path recomputes every field, the subclass's keys included.
    record.SetFileName(QStringLiteral("/w/Other.mpg"));
    EXPECT_EQ(record.Name, QStringLiteral("Other.mpg"));
    EXPECT_EQ(record.Ext, QStringLiteral(".mpg"));
    // SizeKey and DateKey are rebuilt with the new path at their end.
    EXPECT_TRUE(record.SizeKey.endsWith(QStringLiteral("/w/other.mpg")));
    EXPECT_TRUE(record.DateKey.endsWith(QStringLiteral("/w/other.mpg")));
}

TEST(ListFichier, FileFieldsComeFromTheDirectoryEntry)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.avi"));
    WriteFile(path, QByteArray(1000, 'x'));
    const QDateTime modified(QDate(2005, 1, 12), QTime(14, 3, 7));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The modification time is set through an open handle. The block closes the file before
        // the record reads it.
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    // Leaving only read bits makes the entry read-only, which ReadOnly and AttrReadOnly must
    // report.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadUser));

    // This constructor takes the folder, with a trailing '/', plus the directory entry, and
    // FileName is rebuilt from the two.
    const TSRFichier record(dir.path() + u'/', QFileInfo(path));
    EXPECT_EQ(record.FileName, path);
    EXPECT_EQ(record.Size(), 1000u);
    EXPECT_EQ(record.SizeHigh, 0u);
    // The size is kept as two 32-bit halves. 1000 fits in SizeLow, so SizeHigh is 0.
    EXPECT_EQ(record.SizeLow, 1000u);
    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), record.Modified),
              QStringLiteral("2005-01-12 14:03:07"));
    EXPECT_TRUE(record.ReadOnly);
    EXPECT_EQ(record.Attributes, TSRFichier::AttrReadOnly | TSRFichier::AttrArchive);
    // SizeKey is the size as 32 zero-padded lowercase hex digits (1000 = 0x3e8), then the path.
    // The fixed width makes string order follow number order.
    EXPECT_EQ(record.SizeKey, QStringLiteral("000000000000000000000000000003e8") + record.PathKey);
    // DateKey is the modification time as yyyymmddhhnnss, then the path.
    EXPECT_EQ(record.DateKey, QStringLiteral("20050112140307") + record.PathKey);
    EXPECT_TRUE(record.OpenError.isEmpty());

    const TSRFichier folder(dir.path() + u'/', QFileInfo(dir.path()));
    // A directory's entry gets AttrDirectory.
    EXPECT_TRUE(folder.Attributes & TSRFichier::AttrDirectory);
}

TEST(ListFichier, SizesPastFourGibSortAfterSmallOnes)
{
    QTemporaryDir dir;
    const QString small = dir.filePath(QStringLiteral("b.avi"));
    const QString large = dir.filePath(QStringLiteral("a.avi"));
    WriteFile(small, "x");
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Resizing to 2^32 bytes crosses the 32-bit boundary. Where the file system cannot do
        // that, the test is skipped.
        if (!file.resize(qint64(1) << 32))  // sparse: takes no room
            GTEST_SKIP() << "no sparse files here";
    }
    const TSRFichier one(dir.path() + u'/', QFileInfo(small));
    const TSRFichier big(dir.path() + u'/', QFileInfo(large));
    // 2^32 splits into SizeHigh 1 and SizeLow 0, and Size() puts the halves back together.
    EXPECT_EQ(big.SizeHigh, 1u);
    EXPECT_EQ(big.SizeLow, 0u);
    EXPECT_EQ(big.Size(), uint64_t(1) << 32);
    // The key leads with the size, so the 1-byte b.avi sorts before the large a.avi even though
    // its name comes later.
    EXPECT_LT(one.SizeKey, big.SizeKey);
}

TEST(CreateFichier, ARecordThatCannotBeBuiltIsKeptWithItsError)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.avi"));
    const QString bad = dir.filePath(QStringLiteral("bad.avi"));
    WriteFile(good, "fine");
    WriteFile(bad, "unreadable!!");
    // FichierClassOf gives CreateFichier the class to build, here the test's own record type.
    const TlfCLass cls = FichierClassOf<TTestFichier>();

    // CreateFichier returns a base pointer. The cast confirms it built a TTestFichier.
    const auto read = std::dynamic_pointer_cast<TTestFichier>(CreateFichier(cls, good));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Content, QStringLiteral("fine"));
    EXPECT_TRUE(read->OpenError.isEmpty());

    // Still a record of the class, with the file's data and the constructor's error.
    const auto failed = std::dynamic_pointer_cast<TTestFichier>(CreateFichier(cls, bad));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->FileName, bad);
    // 12 is the length of "unreadable!!", so the file's size was read even though building the
    // record failed.
    EXPECT_EQ(failed->Size(), 12u);
    EXPECT_EQ(failed->OpenError, QStringLiteral("Cannot read ") + bad);

    // A path that names nothing: name fields only, no error.
    const QString missing = dir.filePath(QStringLiteral("missing.avi"));
    // A missing file still gives a record of the class.
    const auto none = CreateFichier(cls, missing);
    ASSERT_TRUE(std::dynamic_pointer_cast<TTestFichier>(none));
    EXPECT_EQ(none->Name, QStringLiteral("missing.avi"));
    EXPECT_EQ(none->Size(), 0u);
    EXPECT_TRUE(none->OpenError.isEmpty());
}

TEST(FichierList, KeepsOneRecordPerExactPath)
{
    QTemporaryDir dir;
    const QString lower = dir.filePath(QStringLiteral("clip.avi"));
    const QString upper = dir.filePath(QStringLiteral("CLIP.avi"));
    WriteFile(lower, "lower");
    WriteFile(upper, "upper");

    TFichierList cache;
    cache.SetFichierClass(FichierClassOf<TTestFichier>());
    const TSRFichierPtr first = cache.GetOrCreate(lower);
    // Asking again, by path or by folder plus entry, gives back the same pointer rather than a new
    // record.
    EXPECT_EQ(cache.GetOrCreate(lower), first);
    EXPECT_EQ(cache.GetOrCreate(dir.path() + u'/', QFileInfo(lower)), first);
    // Two files whose names differ in letter case only are two files.
    const TSRFichierPtr other = cache.GetOrCreate(upper);
    EXPECT_NE(other, first);
    EXPECT_EQ(std::dynamic_pointer_cast<TTestFichier>(other)->Content, QStringLiteral("upper"));
    // Names that differ only in case are two files, so the cache holds two records.
    EXPECT_EQ(cache.Count(), 2);

    // A renamed record moves to its new path; the old path gets a record of its own.
    const QString moved = dir.filePath(QStringLiteral("moved.avi"));
    // Rename changes the record's FileName and files it under the new path in the cache.
    cache.Rename(first, moved);
    EXPECT_EQ(first->FileName, moved);
    EXPECT_EQ(cache.Find(moved), first);
    EXPECT_EQ(cache.Find(lower), nullptr);
    // The old path no longer finds the renamed record, so a fresh one is built for it.
    EXPECT_NE(cache.GetOrCreate(lower), first);

    // A newer record of a path replaces the cached one; a removed one is built again.
    auto newer = std::make_shared<TTestFichier>(upper);
    // Put files the given record under its path and replaces the cached one.
    cache.Put(newer);
    EXPECT_EQ(cache.GetOrCreate(upper), newer);
    // After Remove, the path is no longer found.
    cache.Remove(newer);
    EXPECT_EQ(cache.Find(upper), nullptr);

    // Changing the class forgets the records of the class before.
    cache.SetFichierClass(FichierClassOf<TSRFichier>());
    // Setting a new class empties the cache.
    EXPECT_EQ(cache.Count(), 0);
    // Records built after that are of the new class.
    EXPECT_FALSE(std::dynamic_pointer_cast<TTestFichier>(cache.GetOrCreate(lower)));
}

TEST(FichierList, TheChooserPicksTheClassByExtension)
{
    QTemporaryDir dir;
    WriteFile(dir.filePath(QStringLiteral("a.AVI")));
    WriteFile(dir.filePath(QStringLiteral("b.txt")));
    TFichierList cache;
    std::vector<QString> asked;
    // The chooser receives the extension lowercased and with its dot, so "a.AVI" asks for ".avi".
    // Returning an empty TlfCLass gives a record that is not a TTestFichier.
    cache.SetClassChooser([&](const QString& ext) {
        asked.push_back(ext);
        return ext == u".avi" ? FichierClassOf<TTestFichier>() : TlfCLass{};
    });
    EXPECT_TRUE(std::dynamic_pointer_cast<TTestFichier>(cache.GetOrCreate(dir.filePath(QStringLiteral("a.AVI")))));
    EXPECT_FALSE(std::dynamic_pointer_cast<TTestFichier>(cache.GetOrCreate(dir.filePath(QStringLiteral("b.txt")))));
    // The chooser is asked once per path, in the order the paths were requested.
    EXPECT_EQ(asked, (std::vector<QString>{QStringLiteral(".avi"), QStringLiteral(".txt")}));
}

TEST(FichierList, ThreadsAskingForOnePathShareOneRecord)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.avi"));
    WriteFile(path);
    TFichierList cache;
    cache.SetFichierClass(FichierClassOf<TTestFichier>());
    TTestFichier::SlowMs = 20;  // all threads build at once
    std::vector<TSRFichierPtr> got(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = cache.GetOrCreate(path); });
    for (std::thread& t : threads)
        t.join();
    // Resets the shared delay so later tests build records at full speed.
    TTestFichier::SlowMs = 0;
    for (const TSRFichierPtr& record : got)
        EXPECT_EQ(record, got[0]);
    // Only one record was kept for the path.
    EXPECT_EQ(cache.Count(), 1);
}

}  // namespace
}  // namespace ts
