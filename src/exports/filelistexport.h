#pragma once
// The file-list export: every video of the file list as one row of a table with the columns
// the user chose, written as CSV or as an .xlsx sheet.
//
// CSV: UTF-8 without byte-order mark, lines ended by CR LF, fields separated by ",", a field
// that holds a comma, a double quote or a line end quoted ("a ""b"", c"). The file is made
// for spreadsheets: a field starting with "=", "+", "-", "@", a tab or a CR, which they would
// run as a formula, is written as text with an apostrophe before it ("'=1+2"). The spreadsheet:
// a page header "List of videos loaded in Tapestamp", the header row 7 from column B in bold
// on light yellow, one row per video from row 9, every second one grey and videos shorter
// than a second pink; sizes, frame rates and dates are numbers and dates, everything else
// text.
//
// Outputs are written under a temporary name and renamed over the destination when complete
// (see outputfile.h).

#include "base/datetime.h"
#include "base/formatdatetime.h"
#include "exports/outputfile.h"
#include "graphs/avifichier.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

namespace ts {

struct TExportColumn {
    const char* Identifier;   // written as the column header
    const char* Description;  // the hint of the column chooser
};

constexpr int ExportColumnCount = 18;
// The columns in their numbering order (column n is element n - 1).
const std::array<TExportColumn, ExportColumnCount>& ExportColumns();
// 1 to 18, or 0 when no column has that identifier (exact comparison).
int ColumnNumber(const QString& identifier);

// The settings saSelected and saAvailable as they start.
QStringList DefaultSelectedColumns();
QStringList DefaultAvailableColumns();

// How values are written: dates and times as the user's locale writes them, sizes with its
// thousands separator, frame rates with its decimal separator.
struct TFileListFormats {
    FormatSettings Formats = FormatSettings::system();
    QLocale Locale;
};

// The joined position of every record, in list order: where each video would start if the
// videos were played one after the other ("00.00.04.00"), when all share one frame rate;
// empty texts otherwise.
QStringList JoinedPositions(const std::vector<TaviFichierPtr>& records);

// The 18 texts of the columns for a record; `joinedPosition` is its text of JoinedPositions.
QStringList ColumnValues(const TaviFichier& record, const QString& joinedPosition,
                         const TFileListFormats& formats = {});

// One export: Begin, AddRecord for every record in list order, Finish. Each step returns
// false on failure with ErrorText set; after a failed Begin or AddRecord, Finish still
// cleans up (and writes nothing).
class TExportMode {
public:
    // `selected` is saSelected: identifiers in order; those matching no column are skipped.
    TExportMode(const QString& fileName, const QStringList& selected, const TFileListFormats& formats = {});
    virtual ~TExportMode();

    TExportMode(const TExportMode&) = delete;
    TExportMode& operator=(const TExportMode&) = delete;

    virtual bool Begin() = 0;
    virtual bool AddRecord(const TaviFichier& record, const QString& joinedPosition) = 0;
    virtual bool Finish() = 0;

    const QString& FileName() const { return fileName_; }
    const std::vector<int>& Columns() const { return columns_; }
    // The letter of the last column, the columns starting at B: 'A' + the column count.
    QChar LastColumnLetter() const { return QChar(u'A' + int(columns_.size())); }
    const QString& ErrorText() const { return error_; }

protected:
    QString fileName_;
    std::vector<int> columns_;
    TFileListFormats formats_;
    QString error_;
    bool failed_ = false;
};

class TCSVExportMode : public TExportMode {
public:
    using TExportMode::TExportMode;

    bool Begin() override;
    bool AddRecord(const TaviFichier& record, const QString& joinedPosition) override;
    bool Finish() override;

private:
    QByteArray lines_;
};

class TExcelExportMode : public TExportMode {
public:
    TExcelExportMode(const QString& fileName, const QStringList& selected, const TFileListFormats& formats = {},
                     TDateTime now = 0);
    ~TExcelExportMode() override;

    bool Begin() override;
    bool AddRecord(const TaviFichier& record, const QString& joinedPosition) override;
    bool Finish() override;

    static inline const QString SheetTitle = QStringLiteral("List of videos loaded in Tapestamp");

private:
    struct Sheet;
    std::unique_ptr<Sheet> sheet_;
    TDateTime now_;
};

enum class TFileListExportKind { Csv, Excel };
// By the extension: ".xlsx" (any letter case) gives the sheet, anything else CSV.
TFileListExportKind FileListExportKindFor(const QString& path);

// The whole export of `records` to `path`: joined positions, Begin, every record, Finish.
TExportResult ExportFileList(TFileListExportKind kind, const QString& path,
                             const std::vector<TaviFichierPtr>& records, const QStringList& selected,
                             const TFileListFormats& formats = {});

// The file name proposed for an export made on `today`: "Tapestamp Export of [<folder>]
// yyyy-mm-dd" when every video lies in a folder of the same name, else "Excel Export from
// Tapestamp yyyy-mm-dd" (no extension).
QString ProposedExportName(const std::vector<TaviFichierPtr>& records, TDateTime today);
// `path` when no file has that name, else the first free "<stem>_001<ext>", "_002"...
QString FreeExportName(const QString& path);

}  // namespace ts
