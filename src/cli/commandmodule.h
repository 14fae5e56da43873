#pragma once
// What the two command modules of tapestamp-cli share: each exports one entry that the
// front end calls with the whole command line, makes the Qt application its commands need
// and runs the command named by the first argument from its own table.

#include "cli/arguments.h"
#include "cli/usage.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>

namespace ts {

struct CliModuleCommand {
    const char* Name;
    // Takes the command's name and the arguments after it; returns the exit status.
    int (*Run)(const QString& command, const QStringList& args);
};

// Runs the command named by the application's first argument on the arguments after it;
// the front end has already checked that the name is one of `commands`.
int RunCliModuleCommand(const QCoreApplication& app, std::span<const CliModuleCommand> commands);

// The arguments of a command that takes the options `flags` and `valued` and `paths`
// paths; none after a usage message naming what is wrong.
std::optional<CommandArguments> ParseCliCommand(const QString& command, const QStringList& args,
                                                const QStringList& flags, const QStringList& valued, int paths);

// Writes the message and the usage text on stderr; returns 2.
int UsageError(const QString& message);

inline const QString OverwriteOption = QStringLiteral("--overwrite");

}  // namespace ts
