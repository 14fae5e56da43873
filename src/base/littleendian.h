#pragma once
// Little-endian integers in byte buffers, the byte order of every RIFF file (AVI, WAVE), of
// the format blocks inside them and of scn files: the lowest byte first. The readers and
// writers take a pointer whose bounds the caller has checked; the Append functions grow a
// byte array.

#include <QByteArray>

#include <cstdint>

namespace ts {

constexpr uint16_t ReadLe16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

constexpr uint32_t ReadLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr uint64_t ReadLe64(const uint8_t* p)
{
    return uint64_t(ReadLe32(p)) | uint64_t(ReadLe32(p + 4)) << 32;
}

inline uint16_t ReadLe16(const char* p)
{
    return ReadLe16(reinterpret_cast<const uint8_t*>(p));
}

inline uint32_t ReadLe32(const char* p)
{
    return ReadLe32(reinterpret_cast<const uint8_t*>(p));
}

inline uint64_t ReadLe64(const char* p)
{
    return ReadLe64(reinterpret_cast<const uint8_t*>(p));
}

constexpr void WriteLe16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

constexpr void WriteLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

constexpr void WriteLe64(uint8_t* p, uint64_t v)
{
    WriteLe32(p, uint32_t(v));
    WriteLe32(p + 4, uint32_t(v >> 32));
}

inline void WriteLe16(char* p, uint16_t v)
{
    WriteLe16(reinterpret_cast<uint8_t*>(p), v);
}

inline void WriteLe32(char* p, uint32_t v)
{
    WriteLe32(reinterpret_cast<uint8_t*>(p), v);
}

inline void WriteLe64(char* p, uint64_t v)
{
    WriteLe64(reinterpret_cast<uint8_t*>(p), v);
}

inline void AppendLe16(QByteArray& out, uint16_t value)
{
    char bytes[2];
    WriteLe16(bytes, value);
    out.append(bytes, 2);
}

inline void AppendLe32(QByteArray& out, uint32_t value)
{
    char bytes[4];
    WriteLe32(bytes, value);
    out.append(bytes, 4);
}

inline void AppendLe64(QByteArray& out, uint64_t value)
{
    char bytes[8];
    WriteLe64(bytes, value);
    out.append(bytes, 8);
}

}  // namespace ts
