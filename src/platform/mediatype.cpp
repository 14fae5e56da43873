/*
 * Builds media types, tests a full type against a partial one field by field, and turns a type
 * into short text for logs, in which codes appear either as printable characters or as a
 * hexadecimal wave tag.
 */
#include "platform/mediatype.h"

namespace ts {

MediaType MediaType::Major(FourCC major)
{
    MediaType type;
    type.majorType = major;
    return type;
}

// Only majorType, subtype, formatType and the format bytes take part; fixedSizeSamples,
// temporalCompression and sampleSize are never compared.
bool MediaType::matches(const MediaType& partial) const
{
    if (partial.majorType != MajorType::Any && partial.majorType != majorType)
        return false;
    if (partial.subtype != Subtype::Any && partial.subtype != subtype)
        return false;
    if (partial.formatType != FormatType::None && partial.formatType != formatType)
        return false;
    // A partial type that carries a format block asks for exactly that block.
    if (!partial.format.isEmpty() && partial.format != format)
        return false;
    return true;
}

namespace {

// Zero prints as "*". Values below 0x10000 are wave tags, so Subtype::Pcm prints as "tag 0x0001".
// Larger values print their four bytes starting from the lowest, with each non-printable byte
// shown as '?'.
QString CodeText(uint32_t code)
{
    if (code == 0)
        return QStringLiteral("*");
    if (code < 0x10000)
        return QStringLiteral("tag 0x%1").arg(code, 4, 16, QLatin1Char('0'));
    QString text;
    for (int i = 0; i < 4; ++i) {
        const char c = char((code >> (8 * i)) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? QChar::fromLatin1(c) : QChar(u'?');
    }
    return text;
}

const char* FormatTypeName(FormatType type)
{
    switch (type) {
    case FormatType::None: return "None";
    case FormatType::VideoInfo: return "VideoInfo";
    case FormatType::WaveFormatEx: return "WaveFormatEx";
    case FormatType::DvInfo: return "DvInfo";
    }
    return "?";
}

}  // namespace

QString MediaType::describe() const
{
    return QStringLiteral("%1/%2 %3 %4 bytes")
        .arg(CodeText(majorType), CodeText(subtype), QString::fromLatin1(FormatTypeName(formatType)))
        .arg(format.size());
}

}  // namespace ts
