#pragma once
// tapestamp-cli info --export: the file-list export of the listed records as CSV or .xlsx.

#include "graphs/avifichier.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace ts {

struct TInfoExportOptions {
    QString path;          // empty: no export
    QStringList columns;   // empty: the default columns
    bool overwrite = false;
};

// Takes "--export OUT", "--columns A,B,..." and "--overwrite" at args[i] (advancing i past
// a value). Returns 1 when the option was one of them, 0 when it was not, -1 when its value
// is missing or wrong (the message printed).
int ParseInfoExportOption(const QStringList& args, qsizetype& i, TInfoExportOptions& options);
// Refuses an existing output without --overwrite; true when the export may go on.
bool CheckInfoExportTarget(const TInfoExportOptions& options);
// Writes the export; false (the reason printed) on failure.
bool RunInfoExport(const TInfoExportOptions& options, const std::vector<TaviFichierPtr>& records);

}  // namespace ts
