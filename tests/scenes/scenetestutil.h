#pragma once
// Shared pieces of the scene tests: a pinned context, a fake player and byte builders that
// write scn files straight from the file layout, independently of the writer.

#include "scenes/scenedetails.h"
#include "scenes/scenes.h"

#include <QByteArray>
#include <QFile>
#include <QLocale>
#include <QString>

#include <map>
#include <vector>

namespace ts::test {

// A PAL DV video at 25 frames per second with French date formats (dd/mm/yyyy hh:nn:ss).
inline TSceneContext palContext(const QString& path = QStringLiteral("/films/tape1.avi"))
{
    TSceneContext context;
    TSceneVideo video;
    video.Path = path;
    video.FrameCount = 1000;
    video.FrameRate = 25;
    video.Width = 720;
    video.Height = 576;
    video.Codec = QStringLiteral("dvsd");
    video.ImageSizeText = QStringLiteral("720x576");
    video.AspectText = QStringLiteral(" 4:3");
    video.AudioText = QStringLiteral("48000 Hz 16 bits stereo");
    context.Video = video;
    context.Formats = FormatSettings::fromLocale(QLocale(QLocale::French, QLocale::France));
    return context;
}

inline TDateTime dateTime(int year, int month, int day, int hour, int minute, int second)
{
    TDateTime v = 0;
    TryEncodeDateTime({year, month, day, hour, minute, second, 0}, v);
    return v;
}

// A player that knows some frames; every seek is recorded.
class FakeDetailsSource : public SceneDetailsSource {
public:
    std::map<int32_t, TSceneFrame> frames;
    std::vector<int32_t> seeks;
    bool available = true;

    bool SeekFrame(int32_t frame, TSceneFrame& out) override
    {
        seeks.push_back(frame);
        if (!available)
            return false;
        auto it = frames.find(frame);
        out = it != frames.end() ? it->second : TSceneFrame{};
        return true;
    }
};

// Little-endian bytes as the file tables give them.
struct Bytes {
    QByteArray data;
    Bytes& raw(std::initializer_list<int> bytes)
    {
        for (int b : bytes)
            data.append(char(b));
        return *this;
    }
    Bytes& ascii(const char* text)
    {
        data.append(text);
        return *this;
    }
    Bytes& u16(uint16_t v) { return raw({v & 0xFF, v >> 8}); }
    Bytes& u32(uint32_t v) { return raw({int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF), int(v >> 24)}); }
    Bytes& unicode(const QString& s)
    {
        raw({0xFF, 0xFE, 0xFF, int(s.size())});
        for (QChar c : s)
            u16(c.unicode());
        return *this;
    }
    Bytes& shortAnsi(const QByteArray& s)
    {
        data.append(char(s.size()));
        data.append(s);
        return *this;
    }
    Bytes& longAnsi(const QByteArray& s)
    {
        raw({0xFF});
        u16(uint16_t(s.size()));
        data.append(s);
        return *this;
    }
};

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace ts::test
