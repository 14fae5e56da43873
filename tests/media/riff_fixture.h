#pragma once
// Small RIFF/AVI files built byte by byte, so each test shows the exact layout it is about.
// Chunks are pieces of QByteArray that nest: Riff("AVI ", List("hdrl", ...) + List("movi", ...)).

#include "media/fourcc.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <vector>

namespace ts::fixture {

inline QByteArray Le16(uint16_t v)
{
    QByteArray b(2, '\0');
    b[0] = char(v & 0xFF);
    b[1] = char(v >> 8);
    return b;
}

inline QByteArray Le32(uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

inline QByteArray Le64(uint64_t v)
{
    return Le32(uint32_t(v)) + Le32(uint32_t(v >> 32));
}

inline uint32_t ReadLe32(const QByteArray& b, qsizetype at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(uint8_t(b[at + i])) << (8 * i);
    return v;
}

// A chunk whose size field says `declared`, whatever the data; padded to even.
inline QByteArray ChunkSized(const char (&id)[5], uint32_t declared, const QByteArray& data)
{
    QByteArray b = QByteArray(id, 4) + Le32(declared) + data;
    if (data.size() & 1)
        b += '\0';
    return b;
}

inline QByteArray Chunk(const char (&id)[5], const QByteArray& data)
{
    return ChunkSized(id, uint32_t(data.size()), data);
}

inline QByteArray List(const char (&type)[5], const QByteArray& children)
{
    return Chunk("LIST", QByteArray(type, 4) + children);
}

inline QByteArray Riff(const char (&form)[5], const QByteArray& children)
{
    return Chunk("RIFF", QByteArray(form, 4) + children);
}

// AVIMAINHEADER
inline QByteArray MainHeader(uint32_t frames, uint32_t streams, uint32_t usPerFrame = 40000)
{
    return Chunk("avih", Le32(usPerFrame) + Le32(3600000) + Le32(0) + Le32(0x910) + Le32(frames) + Le32(0) +
                             Le32(streams) + Le32(144008) + Le32(720) + Le32(576) + QByteArray(16, '\0'));
}

// AVISTREAMHEADER: fccType, fccHandler, flags, priority+language, initial frames, scale,
// rate, start, length, buffer size, quality, sample size, rcFrame.
inline QByteArray StreamHeader(const char (&type)[5], FourCC handler, uint32_t scale = 1, uint32_t rate = 25,
                               uint32_t length = 0, uint32_t sampleSize = 0)
{
    return Chunk("strh", QByteArray(type, 4) + Le32(handler) + Le32(0) + Le32(0) + Le32(0) + Le32(scale) +
                             Le32(rate) + Le32(0) + Le32(length) + Le32(144000) + Le32(0xFFFFFFFF) +
                             Le32(sampleSize) + Le16(0) + Le16(0) + Le16(720) + Le16(576));
}

// BITMAPINFOHEADER, 40 bytes.
inline QByteArray BitmapInfo(FourCC compression, uint32_t width = 720, uint32_t height = 576)
{
    return Le32(40) + Le32(width) + Le32(height) + Le16(1) + Le16(24) + Le32(compression) +
           Le32(width * height * 3) + Le32(0) + Le32(0) + Le32(0) + Le32(0);
}

// WAVEFORMATEX for 16-bit PCM, 18 bytes.
inline QByteArray WaveFormat(uint32_t rate = 48000, uint16_t channels = 2)
{
    return Le16(1) + Le16(channels) + Le32(rate) + Le32(rate * channels * 2) + Le16(uint16_t(channels * 2)) +
           Le16(16) + Le16(0);
}

// DVINFO: 32 bytes of AAUX/VAUX packs; only its size matters here.
inline QByteArray DvInfo()
{
    QByteArray b(32, '\0');
    for (int i = 0; i < 32; ++i)
        b[i] = char(0xA0 + i);
    return b;
}

inline QByteArray VideoStreamList(FourCC handler = MakeFourCC("dvsd"), FourCC compression = MakeFourCC("dvsd"))
{
    return List("strl", StreamHeader("vids", handler, 1, 25) + Chunk("strf", BitmapInfo(compression)));
}

inline QByteArray AudioStreamList()
{
    return List("strl", StreamHeader("auds", 0, 4, 192000, 0, 4) + Chunk("strf", WaveFormat()));
}

inline QByteArray InterleavedStreamList()
{
    return List("strl", StreamHeader("iavs", MakeFourCC("dvsd"), 1, 25) + Chunk("strf", DvInfo()));
}

// A DV type 1 file: one interleaved stream, two frames of movie data and an idx1.
inline QByteArray DvType1File()
{
    const QByteArray movi = Chunk("00db", QByteArray(64, 'a')) + Chunk("00db", QByteArray(64, 'b'));
    return Riff("AVI ", List("hdrl", MainHeader(2, 1) + InterleavedStreamList()) + List("movi", movi) +
                            Chunk("idx1", QByteArray(32, '\0')));
}

// A DV type 2 file: video then audio.
inline QByteArray DvType2File()
{
    const QByteArray movi = Chunk("00dc", QByteArray(64, 'v')) + Chunk("01wb", QByteArray(16, 'w'));
    return Riff("AVI ", List("hdrl", MainHeader(1, 2) + VideoStreamList() + AudioStreamList()) +
                            List("movi", movi));
}

// One chunk of movie data as a test expects the reader to find it.
struct MovieChunk {
    QByteArray id;  // "00dc", "01wb"...
    QByteArray data;
    bool keyFrame = true;
};

enum class Idx1Kind { None, Relative, Absolute };

// A RIFF AVI file with the given header list content and movie chunks, and an idx1 whose
// offsets count from the 'movi' list type (Relative) or from the file start (Absolute).
// `dataOffsets` receives where each chunk's data lies.
inline QByteArray AviFile(const QByteArray& hdrlContent, const std::vector<MovieChunk>& chunks, Idx1Kind kind,
                          std::vector<int64_t>* dataOffsets = nullptr)
{
    const QByteArray hdrl = List("hdrl", hdrlContent);
    const int64_t moviList = 12 + hdrl.size();
    QByteArray movi;
    QByteArray idx1;
    for (const MovieChunk& c : chunks) {
        const int64_t header = moviList + 12 + movi.size();
        if (dataOffsets)
            dataOffsets->push_back(header + 8);
        const int64_t offset = kind == Idx1Kind::Absolute ? header : header - (moviList + 8);
        idx1 += c.id.left(4) + Le32(c.keyFrame ? 0x10 : 0) + Le32(uint32_t(offset)) + Le32(uint32_t(c.data.size()));
        movi += ChunkSized("0000", uint32_t(c.data.size()), c.data);
        movi.replace(qsizetype(header - moviList - 12), 4, c.id.left(4));
    }
    QByteArray body = hdrl + List("movi", movi);
    if (kind != Idx1Kind::None)
        body += Chunk("idx1", idx1);
    return Riff("AVI ", body);
}

inline bool WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

inline QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace ts::fixture
