/*
 * Keeps a settings tree of keys, sub-keys and typed values in memory and stores it as a line-based
 * UTF-8 text file. The constructor reads the file through Parse, which rebuilds the tree line by
 * line and counts each line it cannot read instead of stopping. The public calls then work on
 * `current_`, a key that OpenKey and CloseKey move through paths resolved by Find. Every change
 * sets `dirty_`, and Flush (also run by the destructor) writes the whole tree back through
 * Serialize only when something changed.
 */
#include "actions/regpreferences.h"

#include <QFile>
#include <QStringDecoder>

#include <cstring>

namespace ts {
namespace {

// Header written at the top of every file; it starts with ";", so Parse skips it as a comment line
// when the file is read back.
const char* const FirstLine = "; Veltrane settings store 1\n";

// Writes `text` between quotes, with special characters escaped. Runs of plain characters are
// gathered in `plain` and converted to UTF-8 in one go before each escape; for example a"b<tab>
// becomes "a\"b\t".
void appendQuoted(QByteArray& out, const QString& text)
{
    out += '"';
    QString plain;
    auto flush = [&] {
        out += plain.toUtf8();
        plain.clear();
    };
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const char* escape = nullptr;
        switch (u) {
        case u'\\': escape = "\\\\"; break;
        case u'"': escape = "\\\""; break;
        case u'\r': escape = "\\r"; break;
        case u'\n': escape = "\\n"; break;
        case u'\t': escape = "\\t"; break;
        default: break;
        }
        if (escape) {
            flush();
            out += escape;
        } else if (u < 0x20 || u == 0x7F || c.isSurrogate()) {
            // Control characters, and surrogates (which come in pairs only when the text
            // is well formed: a lone one must survive too), as code units.
            flush();
            out += QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QChar(u'0')).toLatin1();
        } else {
            plain += c;
        }
    }
    flush();
    out += '"';
}

// Parses a quoted text at `at` of `line`; on success `at` is just past its closing quote.
// Surrogate pairs given as two \u escapes join again in the result.
bool parseQuoted(const QString& line, qsizetype& at, QString& text)
{
    if (at >= line.size() || line[at] != u'"')
        return false;
    text.clear();
    // Returns false when the line ends before a closing quote, or on an escape that appendQuoted
    // never writes.
    for (qsizetype i = at + 1; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u'"') {
            at = i + 1;
            return true;
        }
        if (c != u'\\') {
            text += c;
            continue;
        }
        if (++i >= line.size())
            return false;
        switch (line[i].unicode()) {
        case u'\\': text += u'\\'; break;
        case u'"': text += u'"'; break;
        case u'r': text += u'\r'; break;
        case u'n': text += u'\n'; break;
        case u't': text += u'\t'; break;
        case u'u': {
            // Four hex digits must follow the "u", so index i+4 must still be inside the line.
            if (i + 4 >= line.size())
                return false;
            bool ok = false;
            const uint code = line.mid(i + 1, 4).toUInt(&ok, 16);
            if (!ok)
                return false;
            text += QChar(char16_t(code));
            i += 4;
            break;
        }
        default: return false;
        }
    }
    return false;
}

// Reads one value line of the form "name"=value, with no spaces around "=". An empty name is
// rejected, because WriteString and the other writers never store one.
bool parseValue(const QString& line, TRegValue& value)
{
    qsizetype at = 0;
    if (!parseQuoted(line, at, value.name) || value.name.isEmpty())
        return false;
    if (at >= line.size() || line[at] != u'=')
        return false;
    const QString rest = line.mid(at + 1);
    if (rest.startsWith(u'"')) {
        qsizetype end = 0;
        value.type = TRegValue::Type::Text;
        // The text must end exactly at the end of the line; any trailing characters make the whole
        // line unreadable.
        return parseQuoted(rest, end, value.text) && end == rest.size();
    }
    if (rest.startsWith(u"dword:")) {
        bool ok = false;
        value.type = TRegValue::Type::Dword;
        // Decimal and signed, matching what serializeKey writes with QByteArray::number; for
        // example "dword:-5" gives -5.
        value.dword = rest.mid(6).toInt(&ok, 10);
        return ok;
    }
    if (rest.startsWith(u"hex:")) {
        value.type = TRegValue::Type::Binary;
        const QString digits = rest.mid(4);
        // "hex:" with nothing after it is a valid empty byte array.
        if (digits.isEmpty())
            return true;
        for (const QString& part : digits.split(u',')) {
            bool ok = false;
            const uint byte = part.toUInt(&ok, 16);
            // Each byte needs exactly two digits; for example "hex:0a,ff" gives the two bytes 0x0a
            // and 0xff.
            if (!ok || part.size() != 2)
                return false;
            value.bytes.append(char(byte));
        }
        return true;
    }
    return false;
}

// A backslash separates levels in a "[path]" line, so a name holding one would split into two keys
// when read back. Control characters and surrogates are rejected for the same reason: the path is
// written unescaped.
bool validKeyName(const QString& name)
{
    if (name.isEmpty() || name.contains(u'\\'))
        return false;
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.isSurrogate())
            return false;
    return true;
}

// Writes the key's section and then, depth first, each child's section under the joined path. The
// root has an empty path and gives "[]"; for example, child FileNames of UIForm is written as
// [UIForm\FileNames].
void serializeKey(QByteArray& out, const TRegKey& key, const QString& path)
{
    out += '[' + path.toUtf8() + "]\n";
    for (const TRegValue& v : key.values) {
        appendQuoted(out, v.name);
        out += '=';
        switch (v.type) {
        case TRegValue::Type::Text: appendQuoted(out, v.text); break;
        case TRegValue::Type::Dword: out += "dword:" + QByteArray::number(v.dword); break;
        case TRegValue::Type::Binary: out += "hex:" + v.bytes.toHex(','); break;
        }
        out += '\n';
    }
    for (const auto& child : key.keys)
        serializeKey(out, *child, path.isEmpty() ? child->name : path + u'\\' + child->name);
}

}  // namespace

// Matching ignores letter case, so "uiform" finds a key stored as "UIForm".
TRegKey* TRegKey::Child(const QString& childName) const
{
    for (const auto& k : keys)
        if (k->name.compare(childName, Qt::CaseInsensitive) == 0)
            return k.get();
    return nullptr;
}

// An existing key of the same name, in any letter case, is returned unchanged and keeps its first
// spelling; this also merges repeated "[path]" sections in Parse.
TRegKey& TRegKey::AddChild(const QString& childName)
{
    if (TRegKey* existing = Child(childName))
        return *existing;
    keys.push_back(std::make_unique<TRegKey>());
    keys.back()->name = childName;
    return *keys.back();
}

TRegValue* TRegKey::Value(const QString& valueName)
{
    for (TRegValue& v : values)
        if (v.name.compare(valueName, Qt::CaseInsensitive) == 0)
            return &v;
    return nullptr;
}

QByteArray TRegPreferencesMan::Serialize(const TRegKey& root)
{
    QByteArray out(FirstLine);
    serializeKey(out, root, QString());
    return out;
}

// Each line is decoded on its own, so one broken line costs only that line. `key` is the section
// that value lines go into, and it starts at the root for values before any header.
std::unique_ptr<TRegKey> TRegPreferencesMan::Parse(const QByteArray& bytes, QString* damage)
{
    auto root = std::make_unique<TRegKey>();
    TRegKey* key = root.get();
    int bad = 0;
    for (QByteArray raw : bytes.split('\n')) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        // A fresh decoder for each line keeps an error on one line from carrying into the next.
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString line = decoder(raw);
        if (decoder.hasError() || raw.contains('\0')) {
            ++bad;
            continue;
        }
        if (line.trimmed().isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            const QString path = line.mid(1, line.size() - 2);
            // Every header is resolved from the root, because paths in the file are absolute.
            key = root.get();
            if (path.isEmpty())
                continue;
            bool ok = true;
            for (const QString& part : path.split(u'\\'))
                ok = ok && validKeyName(part);
            if (!ok) {
                ++bad;
                // Until the next readable header, value lines have no key and are counted as
                // unreadable.
                key = nullptr;  // the values of an unreadable key go with it
                continue;
            }
            for (const QString& part : path.split(u'\\'))
                key = &key->AddChild(part);
            continue;
        }
        TRegValue value;
        if (!key || !parseValue(line, value)) {
            ++bad;
            continue;
        }
        // When a name appears twice in a key, the later value wins but keeps the place of the
        // first.
        if (TRegValue* existing = key->Value(value.name))
            *existing = std::move(value);
        else
            key->values.push_back(std::move(value));
    }
    if (damage)
        *damage = bad ? QStringLiteral("%1 line(s) could not be read").arg(bad) : QString();
    return root;
}

// When the file is missing, opening fails, it is too large or it has damaged lines, the store
// still ends up with a usable tree: empty, or whatever Parse could read.
TRegPreferencesMan::TRegPreferencesMan(const QString& fileName) : fileName_(fileName)
{
    QFile file(fileName);
    if (file.exists()) {
        QString problem;
        QByteArray bytes;
        if (!file.open(QIODevice::ReadOnly))
            problem = QStringLiteral("it cannot be opened (%1)").arg(file.errorString());
        else if (file.size() > MaxPreferencesFileSize)
            problem = QStringLiteral("it is too large to be a settings file");
        else
            bytes = file.readAll();
        // Parse runs only on bytes that were read; its own count of bad lines becomes `problem`.
        if (problem.isEmpty())
            root_ = Parse(bytes, &problem);
        // The "kept as .bad" message is set only when KeepDamagedCopy reports success. A failure
        // to open leaves `bytes` empty and takes the second message instead.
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
        // Marks a new file as changed, so the first Flush, at the latest in the destructor,
        // creates it even when nothing was written.
        dirty_ = true;  // a new store exists from its creation on, as a new registry key does
    }
    if (!root_)
        root_ = std::make_unique<TRegKey>();
    current_ = root_.get();
}

TRegPreferencesMan::~TRegPreferencesMan()
{
    Flush();
}

// Walks the path from the root, one backslash-separated level at a time. Empty parts are skipped,
// so "A\\B" and "\A\B" both reach A\B.
TRegKey* TRegPreferencesMan::Find(const QString& path, bool create)
{
    TRegKey* key = root_.get();
    if (path.isEmpty())
        return key;
    for (const QString& part : path.split(u'\\')) {
        if (part.isEmpty())
            continue;
        TRegKey* child = key->Child(part);
        if (!child) {
            // Keys are created only when asked, and only with names that serializeKey can write
            // and Parse can read back.
            if (!create || !validKeyName(part))
                return nullptr;
            child = &key->AddChild(part);
            dirty_ = true;
        }
        key = child;
    }
    return key;
}

bool TRegPreferencesMan::GetValueNames(QStringList& list)
{
    for (const TRegValue& v : current_->values)
        list.append(v.name);
    return true;
}

bool TRegPreferencesMan::GetKeyNames(QStringList& list)
{
    for (const auto& k : current_->keys)
        list.append(k->name);
    return true;
}

// `path_` and `current_` change only when the key is found or created, so a failed open leaves the
// position as it was.
bool TRegPreferencesMan::OpenKey(const QString& name, bool create)
{
    const QString path = ChildPath(name);
    TRegKey* key = Find(path, create);
    if (!key)
        return false;
    path_ = path;
    current_ = key;
    return true;
}

bool TRegPreferencesMan::CloseKey()
{
    const QString parent = ParentPath();
    TRegKey* key = Find(parent, false);
    if (!key)
        return false;
    path_ = parent;
    current_ = key;
    return true;
}

// Reuses a value of the same name, which keeps its place in the file, and clears all three payload
// fields. A value that changes type therefore carries no leftover data. The returned reference is
// meant to be filled in at once.
TRegValue& TRegPreferencesMan::Put(const QString& name, TRegValue::Type type)
{
    dirty_ = true;
    TRegValue* value = current_->Value(name);
    if (!value) {
        current_->values.push_back(TRegValue{});
        value = &current_->values.back();
        value->name = name;
    }
    value->type = type;
    value->text.clear();
    value->bytes.clear();
    value->dword = 0;
    return *value;
}

bool TRegPreferencesMan::WriteString(const QString& name, const QString& text)
{
    if (name.isEmpty())
        return false;
    Put(name, TRegValue::Type::Text).text = text;
    return true;
}

bool TRegPreferencesMan::ReadString(const QString& name, QString& text)
{
    const TRegValue* v = current_->Value(name);
    if (!v || v->type != TRegValue::Type::Text)
        return false;
    text = v->text;
    return true;
}

bool TRegPreferencesMan::DeleteValue(const QString& name)
{
    auto& values = current_->values;
    for (auto it = values.begin(); it != values.end(); ++it)
        if (it->name.compare(name, Qt::CaseInsensitive) == 0) {
            values.erase(it);
            dirty_ = true;
            return true;
        }
    return false;
}

bool TRegPreferencesMan::WriteBool(const QString& name, bool value)
{
    return WriteInteger(name, value ? 1 : 0);
}

bool TRegPreferencesMan::ReadBool(const QString& name, bool& value)
{
    int32_t number = 0;
    if (!ReadInteger(name, number) || (number != 0 && number != 1))
        return false;
    // Only 0 and 1 count as booleans; any other stored integer makes the read fail, so the
    // caller's default is used.
    value = number == 1;
    return true;
}

bool TRegPreferencesMan::WriteInteger(const QString& name, int32_t value)
{
    if (name.isEmpty())
        return false;
    Put(name, TRegValue::Type::Dword).dword = value;
    return true;
}

bool TRegPreferencesMan::ReadInteger(const QString& name, int32_t& value)
{
    const TRegValue* v = current_->Value(name);
    if (!v)
        return false;
    if (v->type == TRegValue::Type::Dword) {
        value = v->dword;
        return true;
    }
    // Four bytes of binary data read as the integer they hold, as the registry does.
    if (v->type == TRegValue::Type::Binary && v->bytes.size() == 4) {
        uint32_t raw = 0;
        // Bytes are combined little-endian; for example 01,00,00,00 gives 1.
        for (int i = 3; i >= 0; --i)
            raw = raw << 8 | uint8_t(v->bytes[i]);
        value = int32_t(raw);
        return true;
    }
    return false;
}

bool TRegPreferencesMan::WriteFloat(const QString& name, double value)
{
    if (name.isEmpty())
        return false;
    // The double's bit pattern is stored as eight bytes; 1.0 gives 00,00,00,00,00,00,f0,3f.
    uint64_t raw = 0;
    std::memcpy(&raw, &value, sizeof raw);
    QByteArray& bytes = Put(name, TRegValue::Type::Binary).bytes;
    for (int i = 0; i < 8; ++i)
        bytes.append(char(raw >> (8 * i)));  // little-endian IEEE 754
    return true;
}

bool TRegPreferencesMan::ReadFloat(const QString& name, double& value)
{
    const TRegValue* v = current_->Value(name);
    // Only eight-byte binary values are read, so a four-byte value stored as an integer does not
    // read as a float.
    if (!v || v->type != TRegValue::Type::Binary || v->bytes.size() != 8)
        return false;
    uint64_t raw = 0;
    for (int i = 7; i >= 0; --i)
        raw = raw << 8 | uint8_t(v->bytes[i]);
    std::memcpy(&value, &raw, sizeof value);
    return true;
}

bool TRegPreferencesMan::DeleteKey(const QString& name)
{
    auto& keys = current_->keys;
    for (auto it = keys.begin(); it != keys.end(); ++it)
        if ((*it)->name.compare(name, Qt::CaseInsensitive) == 0) {
            // Erasing the owning pointer destroys the whole subtree with it.
            keys.erase(it);
            dirty_ = true;
            return true;
        }
    return false;
}

bool TRegPreferencesMan::Flush()
{
    // A failed Save leaves `dirty_` set, so the next Flush tries again.
    return !dirty_ || Save();
}

bool TRegPreferencesMan::Save()
{
    if (!SavePreferencesFile(fileName_, Serialize(*root_), &error_))
        return false;
    dirty_ = false;
    return true;
}

}  // namespace ts
