#pragma once
// The command line of one command: options and the paths after them, the same way for every
// command. An option is a flag ("--details") or takes the next argument as its value
// ("--pair 2", also "--hours -5"); "--" ends the options, so a path may start with a dash;
// a lone "-" is a path. Options may come before, between or after the paths.

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace ts {

struct CommandArguments {
    QStringList Paths;
    QStringList Flags;              // the flags given
    QMap<QString, QString> Values;  // the valued options given, the last value of each

    bool Has(const QString& flag) const { return Flags.contains(flag); }
};

// Parses `args` (those after the command) with the options `flags` and `valued`; none,
// with `error` naming the culprit ("unknown option \"--x\"", "option \"--pair\" needs a
// value"), when the line is malformed.
std::optional<CommandArguments> ParseCommandArguments(const QStringList& args, const QStringList& flags,
                                                      const QStringList& valued, QString* error);

}  // namespace ts
