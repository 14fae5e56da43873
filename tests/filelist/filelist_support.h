#pragma once
// Shared pieces of the file list tests: the application object, a record class standing
// in for the video file record, a recorder of the list's signals and temporary files.

#include "filelist/fichierlistbox.h"
#include "media/fileerror.h"
#include "support/printers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace ts::test {

// The clipboard needs a QGuiApplication; one for the whole test program, offscreen.
inline void EnsureGuiApplication()
{
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "filelist_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

// Processes events until `done` or the time is up.
template <typename Predicate>
bool ProcessEventsUntil(Predicate done, int timeoutMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A record that reads its file as the video record does: it fails with FileOpenError
// when the file cannot be opened, or (since the tests run as root, who may open
// anything) when the file starts with "unreadable". It adds the sort order "content".
class TTestFichier : public TSRFichier {
public:
    explicit TTestFichier(const QString& path) : TSRFichier(path) {}
    TTestFichier(const QString& folder, const QFileInfo& entry) : TSRFichier(folder, entry)
    {
        ++Built;
        if (SlowMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(SlowMs.load()));
        QFile file(FileName);
        if (!file.open(QIODevice::ReadOnly))
            throw FileOpenError(QStringLiteral("Cannot open ") + FileName);
        Content = QString::fromUtf8(file.read(64));
        if (Content.startsWith(u"unreadable"))
            throw FileOpenError(QStringLiteral("Cannot read ") + FileName);
        BuiltOn = QThread::currentThread();
    }

    QString GetSortKey(const QString& sortId) const override
    {
        if (sortId == u"content")
            return Content + PathKey;
        return TSRFichier::GetSortKey(sortId);
    }

    QString Content;
    QThread* BuiltOn = nullptr;
    static inline std::atomic<int> Built{0};
    static inline std::atomic<int> SlowMs{0};
};

inline TSortIndex SortIndexContent()
{
    return {QStringLiteral("content"), QStringLiteral("by content"), QStringLiteral("sorted by content")};
}

// Everything the list announces, in order, while the recorder lives.
struct Recorder {
    explicit Recorder(TAbstractFichierListBox& box)
    {
        QObject::connect(&box, &TAbstractFichierListBox::OnOpenStart, &context, [this] { ++starts; });
        QObject::connect(&box, &TAbstractFichierListBox::OnOpenEnd, &context, [this](int nb) { ends.push_back(nb); });
        QObject::connect(&box, &TAbstractFichierListBox::OnOpenFolderFound, &context,
                         [this](const QString& folder) { folders.push_back(folder); });
        QObject::connect(&box, &TAbstractFichierListBox::OnOpenFileFound, &context,
                         [this](const QString&, const TSRFichierPtr& record) { found.push_back(record); });
        QObject::connect(&box, &TAbstractFichierListBox::OnCountsChange, &context,
                         [this](int s, int n) { counts.push_back({s, n}); });
        QObject::connect(&box, &TAbstractFichierListBox::OnActiveChange, &context,
                         [this](const TSRFichierPtr& record) { actives.push_back(record); });
    }

    // Waits for the end of `n` searches in all.
    bool WaitEnds(size_t n = 1, int timeoutMs = 20000)
    {
        return ProcessEventsUntil([&] { return ends.size() >= n; }, timeoutMs);
    }

    int starts = 0;
    std::vector<int> ends;
    std::vector<QString> folders;
    std::vector<TSRFichierPtr> found;
    std::vector<std::pair<int, int>> counts;
    std::vector<TSRFichierPtr> actives;
    QObject context;  // the connections end with the recorder
};

// Writes `bytes` to `path`, making its folders.
inline void WriteFile(const QString& path, const QByteArray& bytes = QByteArray("x"))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

inline QStringList Names(const TAbstractFichierListBox& box)
{
    QStringList names;
    for (int i = 0; i < box.Count(); ++i)
        names.append(box.Record(i)->Name);
    return names;
}

inline QStringList SelectedNames(const TAbstractFichierListBox& box)
{
    QStringList names;
    for (const TSRFichierPtr& record : box.SelectedRecords())
        names.append(record->Name);
    return names;
}

}  // namespace ts::test
