/*
 * Walks the arguments once, left to right, sorting each into paths, flags or valued options; the
 * first unknown option, or a valued option with nothing after it, stops the parse with an error
 * and no result.
 */
#include "cli/arguments.h"

namespace ts {

std::optional<CommandArguments> ParseCommandArguments(const QStringList& args, const QStringList& flags,
                                                      const QStringList& valued, QString* error)
{
    CommandArguments parsed;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == u"--") {
            parsed.Paths += args.mid(i + 1);
            break;
        }
        if (!arg.startsWith(u'-') || arg == u"-") {
            parsed.Paths << arg;
        } else if (flags.contains(arg)) {
            // A flag given twice is kept once, while a valued option given twice keeps its last
            // value.
            if (!parsed.Flags.contains(arg))
                parsed.Flags << arg;
        } else if (valued.contains(arg)) {
            // The index moves past the value here, so in "--hours -5" the "-5" is taken as the
            // value and never checked as an option.
            if (++i >= args.size()) {
                *error = QStringLiteral("option \"%1\" needs a value").arg(arg);
                return std::nullopt;
            }
            parsed.Values[arg] = args[i];
        } else {
            *error = QStringLiteral("unknown option \"%1\"").arg(arg);
            return std::nullopt;
        }
    }
    return parsed;
}

}  // namespace ts
