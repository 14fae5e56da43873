/*
 * Runs a program with QProcess and collects its exit code, output and error text into a CliRun, or
 * gives up after the timeout. The two helpers let tests skip when a tool is absent and compare a
 * file's bytes before and after a run.
 */
#include "support/clirun.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QProcessEnvironment>

namespace ts::test {

CliRun RunCli(const QStringList& args, const CliOptions& options)
{
    QProcess p;
    // With input from the null device, a program that reads input sees end of file at once instead
    // of blocking until the timeout.
    p.setStandardInputFile(QProcess::nullDevice());
    if (!options.workingDir.isEmpty())
        p.setWorkingDirectory(options.workingDir);
    // The system environment is copied first so the child keeps PATH and the rest; keys in
    // options.env override same-named ones.
    if (!options.env.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (auto it = options.env.begin(); it != options.env.end(); ++it)
            env.insert(it.key(), it.value());
        p.setProcessEnvironment(env);
    }
    p.start(options.program.isEmpty() ? QStringLiteral(TAPESTAMP_CLI) : options.program, args);
    CliRun r;
    // After a timeout the process is killed and waited on again, so it is reaped. The output is
    // dropped and exitCode stays -1.
    if (!p.waitForFinished(options.timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.error = QStringLiteral("(did not end in time)");
        return r;
    }
    // A crash also gives -1, like a timeout; only the error text tells them apart.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.text = QString::fromUtf8(r.out);
    // Split on '\n' alone, so output with "\r\n" endings keeps a trailing '\r' on each line.
    r.lines = r.text.split(u'\n', Qt::SkipEmptyParts);
    r.error = QString::fromUtf8(p.readAllStandardError());
    return r;
}

bool have(const char* program)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty();
}

QByteArray md5Of(const QString& path)
{
    QFile f(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    // An unopenable file hashes as no bytes, so two missing files give equal results.
    if (f.open(QIODevice::ReadOnly))
        hash.addData(&f);
    return hash.result().toHex();
}

}  // namespace ts::test
