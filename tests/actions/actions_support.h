#pragma once
// Helpers of the tests of actions and preferences: an offscreen QGuiApplication (actions
// are QActions), a folder standing for the program's folder and one for the user's
// settings, and UTF-16 ini files made by hand.

#include "actions/upreferences.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QStringList>
#include <QTemporaryDir>

namespace ts::test {

inline void EnsureGuiApplication()
{
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "actions_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

// A program folder and a per-user folder, both temporary.
struct Places {
    QTemporaryDir dir;
    TPreferencesPlaces places;

    Places()
    {
        QDir(dir.path()).mkpath("bin");
        places.ExeFolder = dir.filePath("bin") + '/';
        places.UserFolder = dir.filePath("config/Veltrane") + '/';
        places.ProgramFile = dir.filePath("bin/tapestamp");
    }
    QString ini() const { return places.ExeFolder + "Tapestamp.ini"; }
    QString user() const { return places.UserFolder + "Tapestamp.conf"; }
};

inline QByteArray Utf16File(const QStringList& lines)
{
    QByteArray bytes("\xFF\xFE", 2);
    for (const QString& line : lines) {
        for (const QChar c : line + "\r\n") {
            bytes.append(char(c.unicode() & 0xFF));
            bytes.append(char(c.unicode() >> 8));
        }
    }
    return bytes;
}

inline void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

inline QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

}  // namespace ts::test
