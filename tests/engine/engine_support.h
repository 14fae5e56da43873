#pragma once
// Shared pieces of the engine tests: the application object, a list of small files in a
// temporary folder, a confirmer that plays back scripted answers, and a run helper.

#include "engine/commandengine.h"
#include "filelist/fichierlistbox.h"
#include "support/printers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>

namespace ts::test {

inline void EnsureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "engine_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

inline void WriteFile(const QString& path, const QByteArray& bytes = "x")
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// The questions asked, and answers taken from a script (Yes once it runs out).
class ScriptedConfirmer : public TConfirmer {
public:
    struct Question {
        QString text;
        bool withAll;
        TConfirmKind kind;
    };
    std::deque<TModalResult> answers;
    std::vector<Question> asked;

    TModalResult Confirm(const QString& text, bool withAll, TConfirmKind kind) override
    {
        asked.push_back({text, withAll, kind});
        if (answers.empty())
            return mrYes;
        const TModalResult r = answers.front();
        answers.pop_front();
        return r;
    }
};

// A folder of files listed in an owning list box, every one selected.
class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override { EnsureApplication(); }

    QString path(const QString& name) const { return dir.filePath(name); }

    void listFiles(const QStringList& names)
    {
        for (const QString& n : names) {
            if (!QFileInfo::exists(path(n)))
                WriteFile(path(n));
            const TSRFichierPtr r = list.AddFile(path(n));
            list.SetSelected(list.IndexOfRecord(r), true);
        }
    }

    QStringList listedNames() const
    {
        QStringList names;
        for (int i = 0; i < list.Count(); ++i)
            names << list.Record(i)->Name;
        return names;
    }

    // Starts the run and processes events until it ends; false when it did not start.
    bool run(tAbstractCmd& cmd, const TCmdParams& params = {})
    {
        if (!engine.ExecuteCommand(&cmd, params))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (engine.Running() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_FALSE(engine.Running()) << "the run did not end";
        engine.WaitForEnd();
        return true;
    }

    QTemporaryDir dir;
    TFichierListbox2 list;
    ScriptedConfirmer confirmer;
    TCommandEngine engine;

    EngineFixture()
    {
        engine.SourceFichierListbox = &list;
        engine.DestFichierListbox = &list;
        engine.Confirmer = &confirmer;
    }
};

}  // namespace ts::test
