/*
 * Finds a module's command by name and turns argument errors into usage messages; ParseCliCommand
 * prints its own message before returning none, so a command only has to return 2 when it gets
 * nothing.
 */
#include "cli/commandmodule.h"

#include "cli/usage.h"

namespace ts {

int RunCliModuleCommand(const QCoreApplication& app, std::span<const CliModuleCommand> commands)
{
    // Drops the program name, so the first remaining argument is the command and the rest go to
    // its Run function.
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return UsageError();
    const QString command = args.takeFirst();
    for (const CliModuleCommand& c : commands)
        if (command == QLatin1String(c.Name))
            return c.Run(command, args);
    return UsageError(QStringLiteral("unknown command \"%1\"").arg(command));
}

std::optional<CommandArguments> ParseCliCommand(const QString& command, const QStringList& args,
                                                const QStringList& flags, const QStringList& valued, int paths)
{
    QString error;
    auto parsed = ParseCommandArguments(args, flags, valued, &error);
    if (!parsed) {
        UsageError(QStringLiteral("%1: %2").arg(command, error));
        return std::nullopt;
    }
    // The path count must match exactly: with paths 1, "scenes a b" fails with "scenes needs one
    // file"; any other count names a file and an output.
    if (parsed->Paths.size() != paths) {
        UsageError(QStringLiteral("%1 needs %2").arg(command, paths == 1 ? QStringLiteral("one file")
                                                                        : QStringLiteral("a file and an output")));
        return std::nullopt;
    }
    return parsed;
}

int UsageError(const QString& message)
{
    return UsageError(message.isEmpty() ? nullptr : qPrintable(message));
}

}  // namespace ts
