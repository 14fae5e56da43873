/*
 * Runs the riff command: it parses one path with --report OUT and --overwrite, analyses the file
 * with TRiffAnalyser, and prints the report's plain text to stdout or writes it to OUT through
 * OutputFile. The whole report is emitted before any problem it found is listed on stderr, and
 * those problems still make the exit status 1.
 */
#include "cli/riffcmd.h"

#include "cli/arguments.h"
#include "media/outputfile.h"
#include "media/riffanalysis.h"

#include <QByteArray>

#include <cstdio>

namespace ts {

int RunRiffCommand(const QStringList& args)
{
    QString error;
    const QString report = QStringLiteral("--report");
    const QString overwrite = QStringLiteral("--overwrite");
    const std::optional<CommandArguments> a = ParseCommandArguments(args, {overwrite}, {report}, &error);
    // No path, or more than one, is a usage error; the parser's own error text is shown only when
    // parsing itself failed.
    if (!a || a->Paths.size() != 1) {
        std::fprintf(stderr, "tapestamp-cli: riff: %s\n",
                     qPrintable(a ? QStringLiteral("needs one file") : error));
        return 2;
    }
    const QString path = a->Paths[0];
    TRiffAnalyser analyser;
    analyser.ApplicationTitle = QStringLiteral("tapestamp-cli");
    const TRiffReport r = analyser.Analyse(path);
    // An analysis error means there is no report, so nothing is written to stdout or to OUT.
    if (!r.ErrorText.isEmpty()) {
        std::fprintf(stderr, "tapestamp-cli: %s\n", qPrintable(r.ErrorText));
        return 1;
    }
    const QByteArray text = RiffReportPlainText(r.Lines).toUtf8();
    if (a->Values.contains(report)) {
        OutputFile out;
        const QString target = a->Values.value(report);
        // Open, Write and Commit run in this order and stop at the first failure; RefusalKind
        // tells an existing target without --overwrite apart from any other failure.
        if (!out.Open(target, a->Has(overwrite)) || !out.Write(text.constData(), text.size()) || !out.Commit()) {
            const QString why = out.RefusalKind() == OutputFile::Refusal::Exists
                                    ? QStringLiteral("\"%1\" exists: give --overwrite to replace it").arg(target)
                                    : out.ErrorText();
            std::fprintf(stderr, "tapestamp-cli: %s\n", qPrintable(why));
            return 1;
        }
    } else {
        std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
        std::fflush(stdout);
    }
    // The report is shown whole; whatever it found wrong is a failure of the file.
    if (r.NotRiff)
        std::fprintf(stderr, "tapestamp-cli: %s: not a RIFF file\n", qPrintable(path));
    for (const QString& damage : r.Damage)
        std::fprintf(stderr, "tapestamp-cli: %s: %s\n", qPrintable(path), qPrintable(damage));
    if (r.UnexpectedEnd)
        std::fprintf(stderr, "tapestamp-cli: %s ends inside a RIFF structure\n", qPrintable(path));
    // Status 1 when any of the three problems was found, even though the report itself was
    // written.
    return r.UnexpectedEnd || r.NotRiff || !r.Damage.isEmpty() ? 1 : 0;
}

}  // namespace ts
