#pragma once
// Runs the built tapestamp-cli as a user would: its input the null device, its output and
// messages collected, the exit status checked.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace ts::test {

struct CliRun {
    int exitCode = -1;  // -1: killed, crashed, or did not end in time
    QByteArray out;     // standard output as written
    QString text;       // standard output as UTF-8 text
    QStringList lines;  // standard output in lines, empty lines left out
    QString error;      // standard error; "(did not end in time)" when it was stopped
};

struct CliOptions {
    QString workingDir;            // empty: the test's own
    QMap<QString, QString> env;    // added to (or replacing in) the test's environment
    int timeoutMs = 120000;        // then the program is killed
    QString program;               // empty: the built tapestamp-cli
};

CliRun RunCli(const QStringList& args, const CliOptions& options = {});

// Whether a program (ffmpeg, dvgrab...) is on the PATH.
bool have(const char* program);

// The MD5 of a file's bytes as hex: a source checked before and after a command.
QByteArray md5Of(const QString& path);

}  // namespace ts::test
