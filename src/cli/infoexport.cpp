/*
 * Parses the export options of the info command, checks the export target, and writes the listed
 * records through the file-list export. RunInfo calls ParseInfoExportOption on each argument, then
 * CheckInfoExportTarget once all arguments are parsed, and RunInfoExport only after the records
 * are gathered.
 */
#include "cli/infoexport.h"

#include "cli/settingscmd.h"
#include "exports/filelistexport.h"

#include <QFileInfo>

#include <cstdio>

namespace ts {

int ParseInfoExportOption(const QStringList& args, qsizetype& i, TInfoExportOptions& options)
{
    const QString& arg = args[i];
    // --overwrite takes no value and only sets the flag.
    if (arg == u"--overwrite") {
        options.overwrite = true;
        return 1;
    }
    if (arg != u"--export" && arg != u"--columns")
        return 0;
    // A missing or empty value is refused, so an empty --export value cannot quietly mean that
    // there is no export.
    if (i + 1 >= args.size() || args[i + 1].isEmpty()) {
        std::fprintf(stderr, "tapestamp-cli: %s needs a value\n", qPrintable(arg));
        return -1;
    }
    const QString value = args[++i];
    if (arg == u"--export") {
        options.path = value;
        return 1;
    }
    // A later --columns replaces the earlier list rather than adding to it; empty items between
    // doubled commas are skipped and each name is trimmed.
    options.columns.clear();
    for (const QString& id : value.split(u',', Qt::SkipEmptyParts)) {
        // ColumnNumber returns 0 for a name it does not know, and the message then lists every
        // known identifier.
        if (ColumnNumber(id.trimmed()) == 0) {
            QStringList known;
            for (const TExportColumn& c : ExportColumns())
                known << QLatin1String(c.Identifier);
            std::fprintf(stderr, "tapestamp-cli: unknown column %s (columns: %s)\n", qPrintable(id.trimmed()),
                         qPrintable(known.join(u',')));
            return -1;
        }
        options.columns << id.trimmed();
    }
    return 1;
}

bool CheckInfoExportTarget(const TInfoExportOptions& options)
{
    const QFileInfo target(options.path);
    // A folder is refused even when --overwrite is given.
    if (target.isDir()) {
        std::fprintf(stderr, "tapestamp-cli: %s: is a folder\n", qPrintable(options.path));
        return false;
    }
    if (target.exists() && !options.overwrite) {
        std::fprintf(stderr, "tapestamp-cli: %s exists (use --overwrite to replace it)\n", qPrintable(options.path));
        return false;
    }
    return true;
}

bool RunInfoExport(const TInfoExportOptions& options, const std::vector<TaviFichierPtr>& records)
{
    // The columns the user chose for the desktop program's export, unless --columns names others.
    const QStringList columns = options.columns.isEmpty() ? StoredExportColumns() : options.columns;
    // The export kind is chosen from the target path by FileListExportKindFor.
    const TExportResult result =
        ExportFileList(FileListExportKindFor(options.path), options.path, records, columns);
    if (!result.Ok())
        std::fprintf(stderr, "tapestamp-cli: %s\n", qPrintable(result.ErrorText));
    return result.Ok();
}

}  // namespace ts
