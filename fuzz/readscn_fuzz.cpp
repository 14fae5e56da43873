// Feeds arbitrary bytes to the scn reader. Beside memory safety and bounded work it checks
// what the writer promises: the scenes read, written again and read back, are the same
// scenes (the first one from frame 0, texts that fit the file's string length unchanged).
// The titles read also go through the template functions, which see any text and any
// frame numbers here.

#include "scenes/scenes.h"
#include "scenes/scnfile.h"

#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>

using namespace ts;

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

const TSceneContext& Context()
{
    static const TSceneContext context = [] {
        TSceneContext c;
        TSceneVideo video;
        video.Path = QStringLiteral("/films/tape1.avi");
        video.FrameCount = 1000;
        video.FrameRate = 25;
        video.Width = 720;
        video.Height = 576;
        video.Codec = QStringLiteral("dvsd");
        c.Video = video;
        return c;
    }();
    return context;
}

bool Read(const QByteArray& bytes, TSceneEntries& entries)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return ReadScnData(buffer, entries, Context());
}

bool Fits(const TSceneClass& scene)
{
    return scene.Title.size() + scene.Subtitle.size() + 2 <= ScnMaxStringUnits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    TSceneEntries entries;
    Read(bytes, entries);
    Check(entries.size() <= std::size_t(ScnMaxScenes));
    if (entries.empty())
        return 0;
    Check(entries[0].Scene->FirstFrame == 0);

    for (std::size_t i = 0; i < entries.size() && i < 4; ++i) {
        TSceneClass& scene = *entries[i].Scene;
        const QString collapsed = CollapseTemplate(scene.Title, scene, Context());
        ExpandTemplate(collapsed, scene, Context());
    }

    QBuffer out;
    out.open(QIODevice::ReadWrite);
    {
        TwriteScene writer(&out, QStringLiteral("/films/tape1.avi"));
        for (const TSceneEntry& e : entries)
            Check(writer.WriteScene(*e.Scene));
        Check(writer.Close());
    }
    TSceneEntries again;
    Check(Read(out.data(), again));
    Check(again.size() == entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TSceneClass& a = *entries[i].Scene;
        const TSceneClass& b = *again[i].Scene;
        Check(a.FirstFrame == b.FirstFrame && a.EndFrame == b.EndFrame && a.ThumbOffset == b.ThumbOffset);
        Check(a.Number == b.Number && entries[i].Caption.size() >= 8);
        if (Fits(a)) {
            Check(a.Title == b.Title && a.Subtitle == b.Subtitle);
            Check(entries[i].Caption == again[i].Caption);
        }
    }
    return 0;
}
