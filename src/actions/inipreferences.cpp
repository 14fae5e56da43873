/*
 * Keeps a settings file as a list of text lines in memory, read once at construction and written
 * back only when changed. Decode turns UTF-16 bytes (or UTF-8 as a fallback) into lines, drops
 * lines holding broken characters and describes each problem it meets; Encode writes lines as
 * little-endian UTF-16 with a byte-order mark and CR LF after every line. A section is a "[path]"
 * header line plus the "name=text" lines after it, up to an empty line or the next header. Value
 * calls act on the section at path_, which OpenKey and CloseKey move. Every change sets dirty_,
 * and Flush, also run by the destructor, saves only then.
 */
#include "actions/inipreferences.h"

#include <QFile>
#include <QStringDecoder>
#include <QLocale>

#include <cmath>

namespace ts {
namespace {

// The root path, empty, gives "[]".
QString headerOf(const QString& path)
{
    return u'[' + path + u']';
}

bool isHeader(const QString& line)
{
    return line.startsWith(u'[') && line.endsWith(u']');
}

// A text that a value line cannot hold without changing the file's structure.
bool breaksLine(const QString& text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}

// The locale of stored doubles: the user's, without thousands separators.
QLocale floatLocale()
{
    QLocale locale;
    // With these options a written double carries no group separator, and a grouped text such as
    // "1,234.5" is refused on reading.
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

// Splits at CR LF, CR or LF; a line break at the very end makes no empty last line.
// Lines holding a broken character (marked by `bad`) are dropped and counted.
void splitLines(const QString& text, const std::vector<bool>& badLine, QStringList& lines,
                int& dropped)
{
    qsizetype start = 0;
    // Index of the line being taken; the decoders push one flag per line in this same order, so
    // line k's flag is badLine[k].
    std::size_t index = 0;
    auto take = [&](qsizetype end) {
        // A line with no flag at its index counts as good.
        if (index < badLine.size() && badLine[index])
            ++dropped;
        else
            lines.append(text.mid(start, end - start));
        ++index;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        take(i);
        // CR LF is one break; CR CR is two breaks with an empty line between them.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // Example: "a\r\nb" gives "a" and "b", while "a\r\n" gives only "a". The decoders' last flag
    // then goes unused.
    if (start < text.size())
        take(text.size());
}

// UTF-16 code units to text, marking lines with an unpaired surrogate or a NUL character.
QString decodeUtf16(const QByteArray& data, bool bigEndian, std::vector<bool>& badLine)
{
    QString text;
    text.reserve(data.size() / 2);
    bool bad = false;
    auto unit = [&](qsizetype i) {
        const auto b0 = uint8_t(data[i]), b1 = uint8_t(data[i + 1]);
        // Example: bytes 0x41 0x00 give U+0041 in little-endian order and U+4100 in big-endian
        // order.
        return char16_t(bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0));
    };
    const qsizetype count = data.size() / 2;
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t u = unit(2 * i);
        if (u == u'\n' || u == u'\r') {
            // A CR LF pair ends one line.
            if (!(u == u'\n' && !text.isEmpty() && text.back() == u'\r')) {
                // One flag per line break, which keeps the flags aligned with the lines splitLines
                // takes.
                badLine.push_back(bad);
                bad = false;
            }
            text.append(QChar(u));
            continue;
        }
        // Only a high surrogate followed by a low one is kept as a pair; any other surrogate marks
        // the line as bad.
        if (QChar::isHighSurrogate(u) && i + 1 < count && QChar::isLowSurrogate(unit(2 * i + 2))) {
            text.append(QChar(u));
            text.append(QChar(unit(2 * i + 2)));
            ++i;
            continue;
        }
        if (QChar::isSurrogate(u) || u == 0)
            bad = true;
        text.append(QChar(u));
    }
    // The flag of the text after the last break.
    badLine.push_back(bad);
    return text;
}

// UTF-8 bytes to text, line by line, marking lines that are not valid UTF-8.
QString decodeUtf8(const QByteArray& data, std::vector<bool>& badLine)
{
    QString text;
    qsizetype start = 0;
    // Each line is decoded with its own decoder, so an invalid sequence marks only its own line.
    while (start <= data.size()) {
        qsizetype end = start;
        while (end < data.size() && data[end] != '\n' && data[end] != '\r')
            ++end;
        const QByteArray line = data.mid(start, end - start);
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString decoded = decoder(line);
        badLine.push_back(decoder.hasError() || line.contains('\0'));
        text += decoded;
        if (end >= data.size())
            break;
        qsizetype next = end + 1;
        // CR LF counts as one break here too.
        if (data[end] == '\r' && next < data.size() && data[next] == '\n')
            ++next;
        // Every break becomes CR LF, so splitLines finds exactly the lines flagged here.
        text += QStringLiteral("\r\n");
        start = next;
    }
    return text;
}

}  // namespace

QByteArray TIniPreferencesMan::Encode(const QStringList& lines)
{
    QByteArray bytes("\xFF\xFE", 2);
    // Two bytes for the mark, then two bytes for each unit and for CR LF; for example the single
    // line "[]" needs 2 + 4*2 = 10 bytes.
    qsizetype size = 2;
    for (const QString& line : lines)
        size += (line.size() + 2) * 2;
    bytes.reserve(size);
    auto put = [&bytes](char16_t u) {
        bytes.append(char(u & 0xFF));
        bytes.append(char(u >> 8));
    };
    for (const QString& line : lines) {
        for (const QChar c : line)
            put(c.unicode());
        // The last line also ends in CR LF, which Decode turns into no extra line. Lines free of
        // CR, LF, NUL and unpaired surrogates therefore read back unchanged.
        put(u'\r');
        put(u'\n');
    }
    return bytes;
}

QStringList TIniPreferencesMan::Decode(const QByteArray& bytes, QString* damage)
{
    QStringList problems;
    std::vector<bool> badLine;
    QString text;
    if (bytes.startsWith("\xFF\xFE")) {
        QByteArray data = bytes.mid(2);
        // An odd byte count leaves half a unit at the end, which is dropped and reported.
        if (data.size() % 2) {
            problems << QStringLiteral("it ends in the middle of a character");
            data.chop(1);
        }
        text = decodeUtf16(data, false, badLine);
    } else if (bytes.startsWith("\xFE\xFF")) {
        // Big-endian text is decoded but still reported as a problem; an odd last byte is ignored.
        problems << QStringLiteral("it is big-endian UTF-16");
        text = decodeUtf16(bytes.mid(2), true, badLine);
    } else if (bytes.size() >= 2 && bytes.size() % 2 == 0 && bytes[0] != 0 && bytes[1] == 0) {
        problems << QStringLiteral("it lacks its byte-order mark");
        text = decodeUtf16(bytes, false, badLine);
    } else if (!bytes.isEmpty()) {
        problems << QStringLiteral("it is not UTF-16 text");
        text = decodeUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes, badLine);
    }
    QStringList lines;
    int dropped = 0;
    splitLines(text, badLine, lines, dropped);
    if (dropped)
        problems << QStringLiteral("%1 line(s) held broken characters").arg(dropped);
    // An empty text means nothing was wrong.
    if (damage)
        *damage = problems.join(QStringLiteral("; "));
    return lines;
}

TIniPreferencesMan::TIniPreferencesMan(const QString& fileName) : fileName_(fileName)
{
    QFile file(fileName);
    if (file.exists()) {
        QByteArray bytes;
        QString problem;
        if (!file.open(QIODevice::ReadOnly))
            problem = QStringLiteral("it cannot be opened (%1)").arg(file.errorString());
        else if (file.size() > MaxPreferencesFileSize)
            problem = QStringLiteral("it is too large to be a settings file");
        else
            bytes = file.readAll();
        // A file that is too large or cannot be opened is not decoded: bytes stays empty and only
        // the problem text is set.
        if (problem.isEmpty())
            lines_ = Decode(bytes, &problem);
        // A damaged file is kept aside once (an identical copy already there means the
        // damage was told before); a file that could not be read at all stays where it is.
        if (!problem.isEmpty() && !bytes.isEmpty() && KeepDamagedCopy(fileName, bytes))
            damage_ = QStringLiteral("The settings file %1 could not be read in full (%2); the "
                                     "settings that could not be read have their default "
                                     "values, and the damaged file is kept as %1.bad.")
                          .arg(fileName, problem);
        else if (!problem.isEmpty() && bytes.isEmpty())
            damage_ = QStringLiteral("The settings file %1 could not be read (%2); the settings "
                                     "have their default values.")
                          .arg(fileName, problem);
    } else {
        // A missing file starts as the bare root section.
        lines_ << QStringLiteral("[]");
    }
    // The root section: appended when the file lacks it, which alone is no change to save.
    const bool dirty = dirty_;
    OpenKey(QString(), true);
    dirty_ = dirty;
}

TIniPreferencesMan::~TIniPreferencesMan()
{
    // Flush's result is dropped here.
    Flush();
}

qsizetype TIniPreferencesMan::FindSection(const QString& path) const
{
    const QString header = headerOf(path);
    // The first header matching in any letter case wins; a later duplicate is never found.
    for (qsizetype i = 0; i < lines_.size(); ++i)
        if (lines_[i].compare(header, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

qsizetype TIniPreferencesMan::BodyEnd(qsizetype header) const
{
    qsizetype i = header + 1;
    // Example: for {"[]","a=1","","[K]","b=2"}, BodyEnd(0) is 2 and BodyEnd(3) is 5. Lines between
    // an empty line and the next header belong to no body.
    while (i < lines_.size() && !lines_[i].isEmpty() && !isHeader(lines_[i]))
        ++i;
    return i;
}

qsizetype TIniPreferencesMan::FindValue(const QString& name) const
{
    const qsizetype header = FindSection(path_);
    if (header < 0)
        return -1;
    const qsizetype end = BodyEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const QString& line = lines_[i];
        const qsizetype eq = line.indexOf(u'=');
        // The name is the text before the first '=', compared in any letter case; lines without
        // '=' are skipped.
        if (eq >= 0 && QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool TIniPreferencesMan::GetValueNames(QStringList& list)
{
    const qsizetype header = FindSection(path_);
    if (header < 0)
        return false;
    const qsizetype end = BodyEnd(header);
    for (qsizetype i = header + 1; i < end; ++i)
        if (const qsizetype eq = lines_[i].indexOf(u'='); eq >= 0)
            list.append(lines_[i].left(eq));
    return true;
}

bool TIniPreferencesMan::GetKeyNames(QStringList& list)
{
    const QString prefix = path_.isEmpty() ? QStringLiteral("[") : u'[' + path_ + u'\\';
    for (const QString& line : lines_)
        if (isHeader(line) && line.size() > prefix.size() + 1 &&
            line.startsWith(prefix, Qt::CaseInsensitive))
            list.append(line.mid(prefix.size(), line.size() - prefix.size() - 1));
    return true;
}

bool TIniPreferencesMan::OpenKey(const QString& name, bool create)
{
    const QString path = ChildPath(name);
    if (FindSection(path) < 0) {
        // Reading a key that was never written must not make it, so that an absent list
        // reads as absent (its default) rather than as an empty list.
        if (!create)
            return false;
        // New sections go at the end, with an empty line before them that DeleteKey removes along
        // with the section.
        lines_ << QString() << headerOf(path);
        dirty_ = true;
    }
    path_ = path;
    return true;
}

bool TIniPreferencesMan::CloseKey()
{
    path_ = ParentPath();
    // The parent section is created if absent, so that value calls still have a section to act on.
    if (FindSection(path_) < 0) {
        lines_ << QString() << headerOf(path_);
        dirty_ = true;
    }
    return true;
}

bool TIniPreferencesMan::WriteString(const QString& name, const QString& text)
{
    // A name holding '=' would read back split: name "a=b" with text "c" makes "a=b=c", whose name
    // reads as "a".
    if (name.isEmpty() || name.contains(u'=') || breaksLine(name) || breaksLine(text))
        return false;
    const QString line = name + u'=' + text;
    if (const qsizetype at = FindValue(name); at >= 0) {
        // Writing an unchanged value leaves dirty_ alone, so no save follows.
        if (lines_[at] != line) {
            lines_[at] = line;
            dirty_ = true;
        }
        return true;
    }
    const qsizetype header = FindSection(path_);
    if (header < 0)
        return false;
    // Inserting at the body end, before the empty line or the next header, keeps the new value
    // inside its section.
    lines_.insert(BodyEnd(header), line);
    dirty_ = true;
    return true;
}

bool TIniPreferencesMan::ReadValue(const QString& name, QString& text) const
{
    const qsizetype at = FindValue(name);
    if (at < 0)
        return false;
    // Example: "a=b=c" gives "b=c".
    text = lines_[at].mid(lines_[at].indexOf(u'=') + 1);
    return true;
}

bool TIniPreferencesMan::ReadString(const QString& name, QString& text)
{
    return ReadValue(name, text);
}

bool TIniPreferencesMan::DeleteValue(const QString& name)
{
    const qsizetype at = FindValue(name);
    if (at < 0)
        return false;
    lines_.removeAt(at);
    dirty_ = true;
    return true;
}

bool TIniPreferencesMan::WriteBool(const QString& name, bool value)
{
    return WriteString(name, value ? QStringLiteral("True") : QStringLiteral("False"));
}

bool TIniPreferencesMan::ReadBool(const QString& name, bool& value)
{
    QString text;
    if (!ReadValue(name, text))
        return false;
    // Case-sensitive; any other text returns false and leaves value unchanged.
    if (text == u"True")
        value = true;
    else if (text == u"False")
        value = false;
    else
        return false;
    return true;
}

bool TIniPreferencesMan::WriteInteger(const QString& name, int32_t value)
{
    return WriteString(name, QString::number(value));
}

bool TIniPreferencesMan::ReadInteger(const QString& name, int32_t& value)
{
    QString text;
    if (!ReadValue(name, text))
        return false;
    bool ok = false;
    // Surrounding blanks are ignored; text that is not decimal or is out of range fails and leaves
    // value unchanged.
    const int32_t number = text.trimmed().toInt(&ok, 10);
    if (ok)
        value = number;
    return ok;
}

bool TIniPreferencesMan::WriteFloat(const QString& name, double value)
{
    // The shortest text that reads back as the same double.
    return WriteString(name, floatLocale().toString(value, 'g', QLocale::FloatingPointShortest));
}

bool TIniPreferencesMan::ReadFloat(const QString& name, double& value)
{
    QString text;
    if (!ReadValue(name, text))
        return false;
    text = text.trimmed();
    bool ok = false;
    double number = floatLocale().toDouble(text, &ok);
    // A file written under another locale still reads when its decimal point is a dot.
    if (!ok)
        number = QLocale::c().toDouble(text, &ok);
    if (ok)
        value = number;
    return ok;
}

bool TIniPreferencesMan::DeleteKey(const QString& name)
{
    // The root cannot be deleted.
    if (name.isEmpty())
        return false;
    const QString path = ChildPath(name);
    const QString header = headerOf(path);
    const QString prefix = u'[' + path + u'\\';
    bool found = false;
    for (qsizetype i = 0; i < lines_.size();) {
        const QString& line = lines_[i];
        if (line.compare(header, Qt::CaseInsensitive) != 0 &&
            !(isHeader(line) && line.startsWith(prefix, Qt::CaseInsensitive))) {
            ++i;
            continue;
        }
        found = true;
        qsizetype first = i;
        if (first > 0 && lines_[first - 1].isEmpty())
            --first;  // the empty line that separates the section from the one before
        lines_.remove(first, BodyEnd(i) - first);
        i = first;
    }
    // dirty_ is set only when something was removed.
    dirty_ |= found;
    return found;
}

bool TIniPreferencesMan::Flush()
{
    return !dirty_ || Save();
}

bool TIniPreferencesMan::Save()
{
    // On failure dirty_ stays set, so a later Flush tries to save again.
    if (!SavePreferencesFile(fileName_, Encode(lines_), &error_))
        return false;
    dirty_ = false;
    return true;
}

}  // namespace ts
