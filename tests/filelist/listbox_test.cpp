// The list box model: sorted items, selection, current item and active record.

#include "filelist/fichierlistbox.h"
#include "filelist_support.h"

#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace ts {
namespace {

using test::Names;
using test::Recorder;
using test::SelectedNames;
using test::TTestFichier;

class ListBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::EnsureGuiApplication();
        box.SetFichierClass(FichierClassOf<TTestFichier>());
    }

    // A record of a new file `name` holding `content`.
    TSRFichierPtr Make(const QString& name, const QByteArray& content = "x")
    {
        const QString path = dir.filePath(name);
        test::WriteFile(path, content);
        return CreateFichier(FichierClassOf<TTestFichier>(), path);
    }

    // Lists records named "a" to "e" (sorted alphabetically).
    std::vector<TSRFichierPtr> ListFive()
    {
        std::vector<TSRFichierPtr> records;
        for (const char* name : {"c", "a", "e", "b", "d"})
            records.push_back(Make(QString::fromLatin1(name)));
        for (const TSRFichierPtr& record : records)
            box.AddFichier(record, false);
        return records;
    }

    std::vector<int> SelectedIndexes() const
    {
        std::vector<int> indexes;
        for (int i = 0; i < box.Count(); ++i) {
            if (box.IsSelected(i))
                indexes.push_back(i);
        }
        return indexes;
    }

    QTemporaryDir dir;
    TFichierListbox2 box;
};

TEST_F(ListBoxTest, ItemsFollowTheirKeys)
{
    ListFive();
    EXPECT_EQ(Names(box), QStringList({"a", "b", "c", "d", "e"}));
    for (int i = 0; i < box.Count(); ++i)
        EXPECT_EQ(box.Key(i), box.Record(i)->AlphaKey);
    EXPECT_EQ(box.AddFichier(Make(QStringLiteral("bb")), false), 2);
    EXPECT_EQ(box.IndexOfPath(dir.filePath(QStringLiteral("bb"))), 2);

    // Linux file names differ by letter case: both files are listed although their keys,
    // lower case, are the same.
    box.AddFichier(Make(QStringLiteral("B")), false);
    EXPECT_EQ(Names(box), QStringList({"a", "b", "B", "bb", "c", "d", "e"}));
    EXPECT_EQ(box.Key(1), box.Key(2));

    // The model shows the names and hands out the paths for a drag.
    EXPECT_EQ(box.rowCount(), 7);
    EXPECT_EQ(box.data(box.index(0)).toString(), QStringLiteral("a"));
    EXPECT_EQ(box.data(box.index(0), Qt::ToolTipRole).toString(), dir.filePath(QStringLiteral("a")));
    std::unique_ptr<QMimeData> drag(box.mimeData({box.index(0), box.index(3)}));
    ASSERT_TRUE(drag);
    EXPECT_EQ(drag->urls(), QList<QUrl>({QUrl::fromLocalFile(dir.filePath(QStringLiteral("a"))),
                                         QUrl::fromLocalFile(dir.filePath(QStringLiteral("bb")))}));
}

TEST_F(ListBoxTest, AListedPathMovesToItsNewKeyInsteadOfBeingDuplicated)
{
    box.SetSortIndex(test::SortIndexContent());
    const TSRFichierPtr x = Make(QStringLiteral("x"), "m"), y = Make(QStringLiteral("y"), "n"),
                       z = Make(QStringLiteral("z"), "o");
    for (const TSRFichierPtr& record : {x, y, z})
        box.AddFichier(record, false);
    box.SetActive(1);  // y
    ASSERT_EQ(box.ActiveRecord(), y);

    // x's file changed: its new record sorts last. The current item stays on y.
    const TSRFichierPtr x2 = Make(QStringLiteral("x"), "p");
    EXPECT_EQ(box.AddFichier(x2, false), 2);
    EXPECT_EQ(Names(box), QStringList({"y", "z", "x"}));
    EXPECT_EQ(box.Record(2), x2);
    EXPECT_EQ(box.CurrentIndex(), 0);
    EXPECT_EQ(SelectedNames(box), QStringList({"y"}));

    // The current item itself moves: it stays current and selected.
    const TSRFichierPtr y2 = Make(QStringLiteral("y"), "q");
    EXPECT_EQ(box.AddFichier(y2, false), 2);
    EXPECT_EQ(Names(box), QStringList({"z", "x", "y"}));
    EXPECT_EQ(box.CurrentIndex(), 2);
    EXPECT_EQ(SelectedNames(box), QStringList({"y"}));
    // Listing a record makes it the cache's record of its path.
    EXPECT_EQ(box.FichierList().Find(y2->FileName), y2);
    EXPECT_EQ(box.AddFile(y2->FileName), y2);
    EXPECT_EQ(box.Count(), 3);
}

TEST_F(ListBoxTest, TheFirstSelectedRecordOfAnEmptyListBecomesActive)
{
    Recorder events(box);
    const TSRFichierPtr a = Make(QStringLiteral("a"));
    EXPECT_EQ(box.AddFichier(a, true), 0);
    EXPECT_EQ(box.ActiveRecord(), a);
    EXPECT_EQ(box.CurrentIndex(), 0);
    EXPECT_EQ(events.actives, std::vector<TSRFichierPtr>({a}));
    box.AddFichier(Make(QStringLiteral("0")), true);
    EXPECT_EQ(box.ActiveRecord(), a);  // only the first one
    EXPECT_EQ(box.CurrentIndex(), 1);

    // A record refused before listing changes nothing.
    const size_t countsBefore = events.counts.size();
    box.BeforeLister = [](const TSRFichierPtr& record) { return record->Name != u"refused"; };
    EXPECT_EQ(box.AddFichier(Make(QStringLiteral("refused")), true), -1);
    EXPECT_EQ(box.AddFichier(nullptr, true), -1);
    EXPECT_EQ(box.Count(), 2);
    EXPECT_EQ(events.counts.size(), countsBefore);
}

TEST_F(ListBoxTest, CountsAndHint)
{
    ListFive();
    Recorder events(box);
    const std::map<int, QString> hints = {{0, "No file selected among 5"},
                                          {1, "One file selected among 5"},
                                          {3, "3 files selected among 5"}};
    for (const auto& [selected, hint] : hints) {
        box.SelectAllFiles(false);
        for (int i = 0; i < selected; ++i)
            box.SetSelected(i, true);
        box.UpdateCounts();
        EXPECT_EQ(box.Hint(), hint);
        EXPECT_EQ(events.counts.back(), std::make_pair(selected, 5));
    }
}

TEST_F(ListBoxTest, RemovingTheSelectionMakesTheItemBeforeItCurrent)
{
    struct Case {
        std::vector<int> selected;
        int current;  // afterwards
        QStringList names;
    };
    const Case cases[] = {
        {{2, 3}, 1, {"a", "b", "e"}},
        {{0}, 0, {"b", "c", "d", "e"}},
        {{0, 1, 2, 3, 4}, -1, {}},
    };
    for (const Case& c : cases) {
        box.ClearList();
        ListFive();
        box.SetActive(4);
        for (int i = 0; i < box.Count(); ++i)
            box.SetSelected(i, std::find(c.selected.begin(), c.selected.end(), i) != c.selected.end());
        Recorder events(box);
        box.RemoveSelected();
        SCOPED_TRACE(c.names.join(u',').toStdString());
        EXPECT_EQ(Names(box), c.names);
        EXPECT_EQ(box.CurrentIndex(), c.current);
        ASSERT_EQ(events.actives.size(), 1u);
        EXPECT_EQ(events.actives[0], box.Record(c.current));  // none when the list is empty
        EXPECT_EQ(box.ActiveRecord(), box.Record(c.current));
        // Removed records stay in the cache.
        EXPECT_EQ(box.FichierList().Count(), 5);
    }
}

TEST_F(ListBoxTest, RemovingTheCurrentRecordLeavesNoActiveRecord)
{
    const std::vector<TSRFichierPtr> records = ListFive();  // c a e b d
    box.SetActive(2);                                       // c
    Recorder events(box);
    box.RemoveFichier(records[3]);  // b, before the current item
    EXPECT_EQ(box.CurrentIndex(), 1);
    EXPECT_EQ(box.ActiveRecord(), records[0]);

    box.RemoveFichier(records[0]);
    EXPECT_EQ(box.CurrentIndex(), -1);
    EXPECT_EQ(box.ActiveRecord(), nullptr);
    ASSERT_FALSE(events.actives.empty());
    EXPECT_EQ(events.actives.back(), nullptr);
    EXPECT_EQ(Names(box), QStringList({"a", "d", "e"}));
    // A removed record is forgotten by the cache: its file has gone.
    EXPECT_EQ(box.FichierList().Find(records[0]->FileName), nullptr);
    EXPECT_EQ(events.counts.back(), std::make_pair(0, 3));
}

TEST_F(ListBoxTest, ReplacingKeepsTheSelection)
{
    const std::vector<TSRFichierPtr> records = ListFive();  // c a e b d
    box.SetActive(2);                                       // c
    box.SetSelected(1, true);                               // b
    box.SetSelected(3, true);                               // d
    box.UpdateCounts();

    // The current file is replaced by a new record of the same path.
    const TSRFichierPtr c2 = Make(QStringLiteral("c"), "new");
    box.ReplaceFichier(records[0], c2);
    EXPECT_EQ(box.Record(2), c2);
    EXPECT_EQ(box.CurrentIndex(), 2);
    EXPECT_EQ(SelectedIndexes(), std::vector<int>({1, 2, 3}));
    EXPECT_EQ(box.FichierList().Find(c2->FileName), c2);
    EXPECT_EQ(box.Hint(), QStringLiteral("3 files selected among 5"));

    // A file replaced by another one (converted under a new name) while another is active.
    box.UpdateActive();
    const TSRFichierPtr f = Make(QStringLiteral("f"));
    box.ReplaceFichier(records[1], f);  // a
    EXPECT_EQ(Names(box), QStringList({"b", "c", "d", "e", "f"}));
    EXPECT_EQ(box.CurrentIndex(), 1);
    EXPECT_EQ(SelectedNames(box), QStringList({"b", "c", "d", "f"}));
    EXPECT_EQ(box.FichierList().Find(records[1]->FileName), nullptr);

    // A reloaded record takes the place of the old one, active record included.
    const TSRFichierPtr c3 = Make(QStringLiteral("c"), "reloaded");
    EXPECT_EQ(box.ReplaceObject(c2, c3), 1);
    EXPECT_EQ(box.Record(1), c3);
    EXPECT_EQ(box.ActiveRecord(), c3);
    EXPECT_TRUE(box.IsSelected(1));
    EXPECT_EQ(box.FichierList().Find(c3->FileName), c3);
    EXPECT_EQ(box.ReplaceObject(c2, c3), -1);
}

TEST_F(ListBoxTest, ChangingTheSortOrderKeepsSelectionAndActiveRecord)
{
    const TSRFichierPtr a = Make(QStringLiteral("a"), QByteArray(300, 'x'));
    const TSRFichierPtr b = Make(QStringLiteral("b"), QByteArray(100, 'x'));
    const TSRFichierPtr c = Make(QStringLiteral("c"), QByteArray(200, 'x'));
    for (const TSRFichierPtr& record : {a, b, c})
        box.AddFichier(record, false);
    box.SetActive(0);  // a
    box.SetSelected(2, true);  // c
    Recorder events(box);

    box.SetSortIndex(SortIndexSize());
    EXPECT_EQ(Names(box), QStringList({"b", "c", "a"}));
    EXPECT_EQ(box.SortIndex(), SortIndexSize());
    EXPECT_EQ(box.CurrentIndex(), 2);
    EXPECT_EQ(box.ActiveRecord(), a);
    EXPECT_EQ(SelectedNames(box), QStringList({"c", "a"}));
    EXPECT_EQ(events.counts.back(), std::make_pair(2, 3));
    for (int i = 0; i < box.Count(); ++i)
        EXPECT_EQ(box.Key(i), box.Record(i)->SizeKey);

    box.SetSortIndex(SortIndexAlpha());
    EXPECT_EQ(Names(box), QStringList({"a", "b", "c"}));
    EXPECT_EQ(box.CurrentIndex(), 0);
    EXPECT_EQ(SelectedNames(box), QStringList({"a", "c"}));
}

TEST_F(ListBoxTest, SelectionOperations)
{
    const std::vector<TSRFichierPtr> records = ListFive();
    box.SetActive(3);
    box.SelectAllFiles(true);
    EXPECT_EQ(box.SelectedCount(), 5);
    EXPECT_EQ(box.CurrentIndex(), 3);
    box.SelectAllFiles(false);
    EXPECT_EQ(SelectedIndexes(), std::vector<int>({3}));
    box.SelectRecord(records[1]);  // a
    EXPECT_EQ(SelectedIndexes(), std::vector<int>({0, 3}));

    // Indexes outside the items do nothing; -1 clears the current item.
    Recorder events(box);
    box.SetActive(5);
    box.SetActive(-2);
    EXPECT_EQ(box.CurrentIndex(), 3);
    EXPECT_TRUE(events.actives.empty());
    box.SetActive(-1);
    EXPECT_EQ(box.CurrentIndex(), -1);
    EXPECT_EQ(events.actives, std::vector<TSRFichierPtr>({nullptr}));
    EXPECT_EQ(box.ActivePath(), QString());

    box.ClearList();
    EXPECT_EQ(box.Count(), 0);
    EXPECT_EQ(box.SelectedCount(), 0);
    EXPECT_EQ(events.counts.back(), std::make_pair(0, 0));
}

TEST_F(ListBoxTest, ARenamedRecordMovesToItsNewPlace)
{
    const std::vector<TSRFichierPtr> records = ListFive();
    box.SetActive(0);  // a
    const QString newPath = dir.filePath(QStringLiteral("z"));
    box.RenameFichier(records[1], newPath);
    EXPECT_EQ(Names(box), QStringList({"b", "c", "d", "e", "z"}));
    EXPECT_EQ(box.CurrentIndex(), 4);
    EXPECT_TRUE(box.IsSelected(4));
    EXPECT_EQ(box.FichierList().Find(newPath), records[1]);
    EXPECT_EQ(box.FichierList().Find(dir.filePath(QStringLiteral("a"))), nullptr);
}

// Items are found by path and by record through an index of their places: it must agree
// with the list through equal keys, sorts, replacements, renames and removals.
TEST_F(ListBoxTest, EveryItemIsFoundByItsPathAndRecord)
{
    std::vector<TSRFichierPtr> records;
    for (int i = 0; i < 40; ++i)  // sizes 0 to 4: many equal size keys
        records.push_back(Make(QStringLiteral("f%1").arg((i * 7) % 40, 2, 10, QChar(u'0')), QByteArray(i % 5, 'x')));
    const auto agree = [&](const char* when) {
        for (int i = 0; i < box.Count(); ++i) {
            EXPECT_EQ(box.IndexOfRecord(box.Record(i)), i) << when;
            EXPECT_EQ(box.IndexOfPath(box.Record(i)->FileName), i) << when;
        }
    };
    for (const TSRFichierPtr& r : records)
        box.AddFichier(r, false);
    agree("added");
    box.SetSortIndex(SortIndexSize());
    agree("sorted by size");
    for (int i = 0; i < 40; i += 3)  // listed again: moves to the end of its equal keys
        box.AddFichier(records[std::size_t(i)], false);
    agree("added again");
    const TSRFichierPtr fresh = Make(QStringLiteral("fresh"), "xx");
    ASSERT_GE(box.ReplaceObject(records[5], fresh), 0);
    EXPECT_EQ(box.IndexOfRecord(records[5]), -1);
    agree("replaced");
    box.RenameFichier(records[6], dir.filePath(QStringLiteral("renamed")));
    EXPECT_EQ(box.IndexOfPath(dir.filePath(QStringLiteral("f02"))), -1);
    agree("renamed");
    box.RemoveFichier(records[7]);
    EXPECT_EQ(box.IndexOfRecord(records[7]), -1);
    box.SetSortIndex(SortIndexAlpha());
    agree("sorted by name");
    EXPECT_EQ(box.Count(), 39);
    box.ClearList();
    EXPECT_EQ(box.IndexOfRecord(records[0]), -1);
    EXPECT_EQ(box.IndexOfPath(records[0]->FileName), -1);
}

}  // namespace
}  // namespace ts
