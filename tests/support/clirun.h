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

}  // namespace ts::test
