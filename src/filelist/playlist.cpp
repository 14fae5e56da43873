#include "filelist/playlist.h"

#include "base/formatdatetime.h"
#include "base/text.h"
#include "media/fileerror.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <array>

namespace ts {

namespace {

// Code page 1252 where it differs from Latin-1: bytes 0x80 to 0x9F. The five bytes it
// leaves undefined map to the control character of the same value, as Windows does.
constexpr std::array<char16_t, 32> Cp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

QString DecodeUtf16(QByteArrayView bytes, bool bigEndian)
{
    // An odd last byte is half a character: dropped.
    const qsizetype count = bytes.size() / 2;
    QString text(count, Qt::Uninitialized);
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    for (qsizetype i = 0; i < count; ++i) {
        const uint8_t first = b[2 * i], second = b[2 * i + 1];
        text[i] = QChar(bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first));
    }
    return text;
}

QString DecodeCp1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        text[i] = QChar(b[i] >= 0x80 && b[i] < 0xA0 ? Cp1252High[b[i] - 0x80] : char16_t(b[i]));
    return text;
}

// Trim as the playlist's writers expect: spaces and every control character. A line
// longer than any path is cut (it names no file either way, and says so when looked up)
// rather than copied whole into every name the file list makes of it.
QString TrimLine(QStringView line)
{
    qsizetype start = 0, end = line.size();
    while (start < end && line[start].unicode() <= 0x20)
        ++start;
    while (end > start && line[end - 1].unicode() <= 0x20)
        --end;
    return line.sliced(start, std::min(end - start, MaxPlayListEntry)).toString();
}

const QString Rule = QStringLiteral("#") + QString(61, u'-');

}  // namespace

QString DecodePlayListText(QByteArrayView bytes)
{
    if (bytes.startsWith("\xFF\xFE"))
        return DecodeUtf16(bytes.sliced(2), false);
    if (bytes.startsWith("\xFE\xFF"))
        return DecodeUtf16(bytes.sliced(2), true);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.sliced(3));
    return DecodeCp1252(bytes);
}

QStringList PlayListEntries(const QString& text)
{
    QStringList entries;
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start <= size) {
        qsizetype end = start;
        while (end < size && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        const QString line = TrimLine(QStringView(text).sliced(start, end - start));
        if (!line.isEmpty() && !line.startsWith(u'#'))
            entries.append(line);
        if (end < size && text[end] == u'\r' && end + 1 < size && text[end + 1] == u'\n')
            ++end;  // CR LF is one line end
        start = end + 1;
    }
    return entries;
}

QStringList ReadPlayList(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    // Read as far as the file goes: a buffer of the largest size would be taken up front.
    const qint64 size = in.size();
    const QByteArray bytes = in.read(size > 0 ? std::min(size, MaxPlayListBytes) : MaxPlayListBytes);
    const QDir folder = QFileInfo(file).absoluteDir();
    QStringList entries = PlayListEntries(DecodePlayListText(bytes));
    for (QString& entry : entries) {
        if (QDir::isRelativePath(entry))
            entry = QDir::cleanPath(folder.filePath(entry));
    }
    return entries;
}

QString PlayListFileName(const QString& file)
{
    return ChangeFileExt(file, QStringLiteral(".txt"));
}

QStringList PlayListLines(const QString& title, const QString& subtitle, const QStringList& paths,
                          const QString& phrase, TDateTime doneAt)
{
    QStringList lines{Rule, QStringLiteral("#"), QStringLiteral("#   ") + title, QStringLiteral("#"),
                      Rule, QStringLiteral("#"), QStringLiteral("#   ") + subtitle, QStringLiteral("#"),
                      Rule, QString()};
    for (const QString& path : paths)
        lines.append(QStringLiteral("     ") + path);
    lines.append(QString());
    lines.append(Rule);
    QString count;
    if (paths.size() >= 2)
        count = QString::number(paths.size()) + QStringLiteral(" files sorted ");
    else if (paths.size() == 1)
        count = QStringLiteral("One file - sorted ");
    else
        count = QStringLiteral("No file - sorted ");
    lines.append(QStringLiteral("# ") + count + phrase);
    lines.append(QStringLiteral("Done on ") + FormatDateTime(QStringLiteral("dddddd tt"), doneAt));
    return lines;
}

QByteArray EncodePlayListText(const QStringList& lines)
{
    QByteArray bytes("\xFF\xFE", 2);
    for (const QString& line : lines) {
        for (QChar c : line + QStringLiteral("\r\n")) {
            bytes.append(char(c.unicode() & 0xFF));
            bytes.append(char(c.unicode() >> 8));
        }
    }
    return bytes;
}

void WritePlayList(const QString& file, const QStringList& lines)
{
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        throw FileOpenError(QStringLiteral("Cannot write the playlist %1: %2").arg(file, out.errorString()));
    const QByteArray bytes = EncodePlayListText(lines);
    if (out.write(bytes) != bytes.size() || !out.commit())
        throw FileIoError(QStringLiteral("Cannot write the playlist %1: %2").arg(file, out.errorString()));
}

}  // namespace ts
