// Feeds arbitrary bytes to the portable store as its ini file. Beside memory safety it
// checks that the lines read are lines (no line break inside one), that they come back
// unchanged through the file format, and that the store's operations on them keep the
// file's structure: whatever is written reads back.

#include "actions/inipreferences.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

using namespace ts;

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

const QString& FilePath()
{
    static const QString path = QDir::tempPath() + QStringLiteral("/tapestamp-ini-fuzz-%1.ini")
                                                       .arg(QCoreApplication::applicationPid());
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString damage;
    const QStringList lines = TIniPreferencesMan::Decode(bytes, &damage);
    for (const QString& line : lines)
        Check(!line.contains(u'\r') && !line.contains(u'\n'));
    QString again;
    Check(TIniPreferencesMan::Decode(TIniPreferencesMan::Encode(lines), &again) == lines);
    Check(again.isEmpty());

    QFile::remove(FilePath() + QStringLiteral(".bad"));
    {
        QFile file(FilePath());
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
    }
    TIniPreferencesMan store(FilePath());
    QStringList keys, names;
    store.GetKeyNames(keys);
    store.GetValueNames(names);
    for (const QString& name : names) {
        QString text;
        Check(store.ReadString(name, text));
    }
    // Writes into the first key found and a new one read back as written.
    const QString key = keys.value(0, QStringLiteral("New"));
    Check(store.OpenKey(key, true));
    Check(store.WriteInteger(QStringLiteral("Volume"), -5));
    Check(store.WriteString(QStringLiteral("Text"), QStringLiteral("x=[y]")));
    int32_t volume = 0;
    QString text;
    Check(store.ReadInteger(QStringLiteral("volume"), volume) && volume == -5);
    Check(store.ReadString(QStringLiteral("TEXT"), text) && text == u"x=[y]");
    store.CloseKey();
    store.DeleteKey(key);
    return 0;
}
