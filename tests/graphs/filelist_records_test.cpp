// The file list listing video file records: built on its search thread, sorted by the
// orders the record adds.

#include "filelist/fichierlistbox.h"
#include "graphs/avifichier.h"
#include "graphs_support.h"

#include "support/avibuilder.h"
#include "support/dvframebuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace ts::test {
namespace {

// Creates a QCoreApplication only when none exists yet, because the folder search reports through
// Qt signals that the event loop below delivers. argc, argv and the application are static:
// QCoreApplication keeps references to its arguments, and the object must outlive every test that
// uses it.
void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "graphs_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// The recording months 5, 3 and 4 give a datecode order of b.avi (March), then d.avi (April), then
// a.AVI (May). That order is not the name order, and it proves that the search entered "sub" and
// listed the upper-case a.AVI.
TEST(FileListRecords, FolderSearchListsVideoRecordsInDatecodeOrder)
{
    ensureApplication();
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("sub");
    const struct {
        const char* name;
        int month;
    } files[] = {{"a.AVI", 5}, {"b.avi", 3}, {"sub/d.avi", 4}};
    for (const auto& f : files) {
        DvStreamBuilder stream(DvPal);
        stream.recording({2004, f.month, 1, 12, 0, 0}, 3);
        ASSERT_TRUE(writeDvAvi(dir.filePath(f.name), DvAviType::Type2, stream));
    }
    // An empty .mpg file that the extension test rejects, so it must not count among the three
    // records found.
    QFile other(dir.filePath("c.mpg"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    TFichierListbox2 list;
    list.SetFichierClass(FichierClassOf<TaviFichier>());
    list.OnOpenTestExtension = [](const QString& ext) { return ext == u".avi"; };
    list.SetSortIndex(SortIndexByName("datecode"));
    // Starts at -1 so that a finished search with no records (0) is told apart from one that has
    // not reported yet.
    int found = -1;
    QObject::connect(&list, &TAbstractFichierListBox::OnOpenEnd, [&](int nb) { found = nb; });
    list.OpenFolder(dir.path());
    // OpenEnd arrives only when events are processed, so the test pumps the event loop in 10 ms
    // slices and gives up after 20 seconds; found then stays -1 and the assertion below fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (found < 0 && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(found, 3);

    QStringList order;
    for (int i = 0; i < list.Count(); ++i) {
        // Null when the list built records of some other class than the one given to
        // SetFichierClass.
        const auto record = std::dynamic_pointer_cast<TaviFichier>(list.Record(i));
        ASSERT_TRUE(record) << i;
        EXPECT_TRUE(record->IsDV);
        order << record->Name;
    }
    EXPECT_EQ(order, QStringList({"b.avi", "d.avi", "a.AVI"}));
}

}  // namespace
}  // namespace ts::test
