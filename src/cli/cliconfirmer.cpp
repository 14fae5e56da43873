/*
 * Answers a confirmation from the options first, then, only when stdin and stderr are both
 * terminals, by prompting on stderr and reading a line from stdin; each no or none answer adds one
 * to refused.
 */
#include "cli/cliconfirmer.h"

#include <cctype>
#include <cstdio>
#include <iostream>
#include <string>

#include <unistd.h>

namespace ts {

namespace {

void printError(const QString& text)
{
    std::fprintf(stderr, "tapestamp-cli: %s\n", qPrintable(text));
}

}  // namespace

TModalResult CliConfirmer::Confirm(const QString& text, bool withAll, TConfirmKind kind)
{
    if (yes || (kind == TConfirmKind::Overwrite && overwrite))
        return mrYes;
    // Without a terminal nothing can be asked: the question's first line is printed with the
    // option that would have answered it, and the answer is no.
    if (!isatty(STDIN_FILENO) || !isatty(STDERR_FILENO)) {
        ++refused;
        printError(QStringLiteral("%1 (not done; answer with %2)")
                       .arg(text.section(u'\n', 0, 0).trimmed(),
                            kind == TConfirmKind::Overwrite ? QStringLiteral("--overwrite") : QStringLiteral("--yes")));
        return mrNo;
    }
    for (;;) {
        std::fprintf(stderr, "\n%s\n%s ", qPrintable(QString(text).remove(u'\r')),
                     withAll ? "[y]es, [n]o, [c]ancel, [a]ll yes, n[o]ne ?" : "[y]es, [n]o, [c]ancel ?");
        std::string line;
        if (!std::getline(std::cin, line))
            return mrCancel;
        // Only the first letter counts, case ignored; an empty line or any other letter asks
        // again, and end of input cancels.
        const char c = line.empty() ? ' ' : char(std::tolower(static_cast<unsigned char>(line[0])));
        if (c == 'y')
            return mrYes;
        if (c == 'n' || (withAll && c == 'o')) {
            ++refused;
            return c == 'n' ? mrNo : mrNoToAll;
        }
        if (c == 'c')
            return mrCancel;
        if (withAll && c == 'a')
            return mrYesToAll;
    }
}

}  // namespace ts
