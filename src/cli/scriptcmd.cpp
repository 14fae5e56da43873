/*
 * Runs a script file headless. Options are parsed up to the script path, the file is read and
 * decoded, and the script is compiled with the program's commands registered. It then runs while
 * SIGINT and SIGTERM set the interpreter's stop flag. Compile and run messages are printed
 * prefixed with the script path, and command failures or refusals make the status 1.
 */
#include "cli/scriptcmd.h"

#include "cli/cliconfirmer.h"
#include "cli/settingscmd.h"
#include "script/scriptprogram.h"
#include "script/vtscript.h"

#include <QFile>
#include <QStringDecoder>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include <unistd.h>

namespace ts {
namespace {

// Points at the interpreter's stop flag only while the script runs; at any other time it is null
// and the handler does nothing.
std::atomic<bool>* stopFlag = nullptr;

void onInterrupt(int)
{
    if (stopFlag)
        stopFlag->store(true);
}

void printError(const QString& text)
{
    std::fprintf(stderr, "tapestamp-cli: %s\n", qPrintable(text));
}

// A script file: UTF-8, or the single-byte text of older scripts when it is not UTF-8.
QString readScript(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    // Any invalid UTF-8 sequence makes the whole file read as Latin-1 instead.
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    return text;
}

}  // namespace

int RunScriptCommand(const QStringList& args)
{
    CliConfirmer confirmer;
    uint64_t maxSteps = 0;
    int i = 0;
    for (; i < args.size(); ++i) {
        const QString& a = args[i];
        // "--" ends the options, and the argument after it is always the script path.
        if (a == u"--") {
            ++i;
            break;
        }
        if (a == u"--yes") {
            confirmer.yes = true;
        } else if (a == u"--overwrite") {
            confirmer.overwrite = true;
        } else if (a == u"--max-steps") {
            bool ok = false;
            // A missing or non-numeric value leaves `ok` false, which is a malformed command line.
            // Without the option, MaxSteps stays 0.
            maxSteps = i + 1 < args.size() ? args[i + 1].toULongLong(&ok) : 0;
            if (!ok) {
                printError(QStringLiteral("script: --max-steps needs a number"));
                return 2;
            }
            ++i;
        } else if (a.startsWith(u"--")) {
            printError(QStringLiteral("script: unknown option %1").arg(a));
            return 2;
        } else {
            // The first argument not starting with "--" is the script path.
            break;
        }
    }
    if (i >= args.size()) {
        printError(QStringLiteral("script needs a script file"));
        return 2;
    }
    const QString path = args[i];
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        printError(QStringLiteral("%1: %2").arg(path, file.errorString()));
        return 1;
    }
    // Files over 16 << 20 bytes (16 777 216) are refused.
    if (file.size() > (qint64(16) << 20)) {
        printError(QStringLiteral("%1: not a script (over 16 MiB)").arg(path));
        return 1;
    }
    ApplyStoredDisplaySettings();

    TVTScript engine;
    TScriptProgram program(&confirmer);
    // The commands start with the stored settings; the script's own calls change them.
    ApplyStoredCommandSettings(program.dm.Settings);
    engine.Script = readScript(file.readAll());
    // The parameters start with the script path itself, followed by every argument after it.
    engine.Interpreter().Params = args.mid(i);
    engine.Interpreter().MaxSteps = maxSteps;
    // The program's commands are registered when compiling starts, so the script can call them.
    engine.OnCompile = [&] { program.Register(engine); };
    program.Stopping = [&] { return engine.Interpreter().Stopping(); };
    QObject::connect(&program.ce, &TCommandEngine::OnErrorCommand, [](const QString& msg, int) {
        printError(QString(msg).replace(u'\n', QStringLiteral(": ")));
    });

    if (!engine.CompileScript()) {
        for (const QString& line : engine.Messages)
            std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(line));
        return 1;
    }

    // The flag is set only after a successful compile, right before the handlers are installed.
    stopFlag = &engine.Interpreter().StopFlag();
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    struct sigaction oldInt {}, oldTerm {};
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);
    const bool done = engine.RunScript();
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    stopFlag = nullptr;
    std::fflush(stdout);
    if (!done) {
        for (const QString& line : engine.Messages)
            std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(line));
        return 1;
    }
    return (program.FailedCount() || confirmer.refused) ? 1 : 0;
}

}  // namespace ts
