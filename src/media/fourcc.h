#pragma once
// Four-character codes as stored in RIFF files: the first character in the lowest byte of
// a little-endian 32-bit value.

#include <QString>

#include <cstdint>

namespace ts {

using FourCC = uint32_t;

constexpr FourCC MakeFourCC(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// The two chunks that hold others in every RIFF file: the file itself ("RIFF" + form type)
// and lists inside it ("LIST" + list type).
constexpr FourCC RiffId = MakeFourCC("RIFF");
constexpr FourCC ListId = MakeFourCC("LIST");

// The four bytes as characters, in file order.
inline QString FourCCText(FourCC code)
{
    QString text;
    for (int i = 0; i < 4; ++i)
        text += QChar::fromLatin1(char((code >> (8 * i)) & 0xFF));
    return text;
}

// Up to the first four characters of `text`, zero-padded.
inline FourCC FourCCFromText(const QString& text)
{
    FourCC code = 0;
    for (int i = 0; i < 4 && i < text.size(); ++i)
        code |= uint32_t(uint8_t(text[i].toLatin1())) << (8 * i);
    return code;
}

}  // namespace ts
