/*
 * Builds the file-list export: a fixed table of 18 column definitions, the column texts of each
 * record, and two writers that share one Begin, AddRecord, Finish sequence. ExportFileList picks
 * the writer by kind and computes every joined position first. It then feeds the records in list
 * order and stops at the first failed step. The CSV writer keeps all lines in memory and writes
 * them in Finish; the sheet writer opens its output in Begin, writes each row as its record
 * arrives and tracks column widths. Both write under a temporary path and commit only after a run
 * with no error.
 */
#include "exports/filelistexport.h"

#include "base/text.h"
#include "exports/sceneexports.h"
#include "exports/xlsxsheet.h"
#include "media/timeformats.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>

namespace ts {

namespace {

// Column numbers start at 1 and follow the order of ExportColumns and of ColumnValues, so column n
// reads element n - 1 of both; the three must stay in step.
enum Column {
    ShortName = 1, FileName, CreationDate, ModifyDate, FileSize, CaptureDate, CaptureTime, Codec, ImageFormat,
    Duration, Fps, AudioFormat, AudioBitRate, TimeDifference, HasScn, HasSrt, Timecode, TTimestamp
};

}  // namespace

const std::array<TExportColumn, ExportColumnCount>& ExportColumns()
{
    static const std::array<TExportColumn, ExportColumnCount> columns = {{
        {"ShortName", "Short name"},
        {"FileName", "Full filename with path"},
        {"CreationDate", "Creation date"},
        {"ModifyDate", "Modify date"},
        {"FileSize", "Size of the File"},
        {"CaptureDate", "Date of capture"},
        {"CaptureTime", "Time of Capture"},
        {"Codec", "Codec"},
        {"ImageFormat", "Image size"},
        {"Duration", "Duration"},
        {"Fps", "Number of frames per second"},
        {"AudioFormat", "Audio format"},
        {"AudioBitRate", "Audio bitrate"},
        {"TimeDifference", "Time difference"},
        {"HasScn", "Has your video a scenes file"},
        {"HasSrt", "Has your video a srt file"},
        {"Timecode", "Timecode on the DV tape"},
        {"TTimestamp", "Tapestamp Timestamp"},
    }};
    return columns;
}

int ColumnNumber(const QString& identifier)
{
    const auto& columns = ExportColumns();
    // A linear search giving the 1-based position: "Codec" is element 7, so it gives 8.
    for (int i = 0; i < ExportColumnCount; ++i)
        if (identifier == QLatin1String(columns[std::size_t(i)].Identifier))
            return i + 1;
    return 0;
}

QStringList DefaultSelectedColumns()
{
    return {"ShortName", "CaptureDate", "CaptureTime", "Duration", "TTimestamp"};
}

QStringList DefaultAvailableColumns()
{
    return {"AudioBitRate", "AudioFormat", "Codec", "CreationDate", "FileName", "FileSize", "Fps",
            "HasScn", "HasSrt", "ImageFormat", "ModifyDate", "TimeDifference", "Timecode"};
}

QStringList JoinedPositions(const std::vector<TaviFichierPtr>& records)
{
    QStringList texts;
    if (records.empty())
        return texts;
    // If any record's rate differs from the first, rate becomes -1 and every text, even those of
    // the first records, is empty.
    double rate = records.front()->FrameRate;
    for (const TaviFichierPtr& r : records)
        if (r->FrameRate != rate)
            rate = -1;
    int64_t total = 0;
    for (const TaviFichierPtr& r : records) {
        if (rate < 0) {
            texts << QString();
            continue;
        }
        // Each video starts where the earlier ones end: with frame counts 100 and 50 at 25 fps,
        // the texts are for frame 0 and frame 100. The rate is rounded (29.97 gives 30), and the
        // running total is capped at INT32_MAX to fit the formatter's argument.
        texts << FormatFramesDotted(int32_t(std::min<int64_t>(total, INT32_MAX)), double(Round(rate)));
        total += r->FrameCount;
    }
    return texts;
}

namespace {

QString codecText(const TaviFichier& r)
{
    QString text;
    // The codec is kept only when it has exactly four characters and none below 32; otherwise a DV
    // file gets just its type suffix and any other file an empty text.
    if (r.Codec.size() == 4 && std::all_of(r.Codec.begin(), r.Codec.end(), [](QChar c) { return c.unicode() >= 32; }))
        text = r.Codec;
    if (r.IsDV) {
        if (r.DVType == 1)
            text += QStringLiteral(" (type 1)");
        else if (r.DVType == 2)
            text += r.DVInterleavedType2 ? QStringLiteral(" (type 2 iavs)") : QStringLiteral(" (type 2)");
        else
            text += QStringLiteral(" (atypical)");
    }
    return text;
}

QString fpsText(double fps, const QLocale& locale)
{
    // Zero, negative and NaN rates all fail this test and give an empty cell.
    if (!(fps > 0))
        return QString();
    // The shortest general form with up to 15 significant digits, without thousands groups.
    QString text = QString::number(fps, 'g', 15);
    // 25 stays "25"; 29.97 becomes "29,97" under a locale whose decimal point is a comma.
    return text.replace(u'.', locale.decimalPoint());
}

}  // namespace

QStringList ColumnValues(const TaviFichier& r, const QString& joinedPosition, const TFileListFormats& f)
{
    // Records without a positive datecode show " - " in both capture columns.
    const bool dated = r.Datecode > 0;
    QString shift;
    // A positive shift gets an explicit plus sign; a zero shift leaves the cell empty.
    if (r.DisplayShift > 0)
        shift = u'+' + r.DisplayShiftText;
    else if (r.DisplayShift < 0)
        shift = r.DisplayShiftText;
    // The list follows the Column order, and callers index it with n - 1. An empty joined
    // position, as with differing frame rates, is shown as 0:00:00:00.
    return {
        r.BaseName,
        r.FileName,
        FormatDateTime(QStringLiteral("ddddd tt"), r.Created, f.Formats),
        FormatDateTime(QStringLiteral("ddddd tt"), r.Modified, f.Formats),
        f.Locale.toString(qulonglong(r.Size())),
        dated ? FormatDateTime(QStringLiteral("ddddd"), r.Datecode, f.Formats) : QStringLiteral(" - "),
        dated ? FormatDateTime(QStringLiteral("tt"), r.Datecode, f.Formats) : QStringLiteral(" - "),
        codecText(r),
        r.ImageSizeText + r.AspectText,
        r.DurationText,
        fpsText(r.FrameRate, f.Locale),
        r.AudioText,
        r.AudioFormatText,
        shift,
        r.HasScn ? QStringLiteral("scn") : QString(),
        r.HasSrt ? QStringLiteral("srt") : QString(),
        r.TimecodeText,
        joinedPosition.isEmpty() ? QStringLiteral("0:00:00:00") : joinedPosition,
    };
}

// --- TExportMode ----------------------------------------------------------------------------

TExportMode::TExportMode(const QString& fileName, const QStringList& selected, const TFileListFormats& formats)
    : fileName_(fileName), formats_(formats)
{
    // Identifiers are matched exactly; unknown ones give 0 and are dropped, while a repeated
    // identifier adds its column again.
    for (const QString& id : selected)
        if (const int n = ColumnNumber(id))
            columns_.push_back(n);
}

TExportMode::~TExportMode() = default;

// --- CSV --------------------------------------------------------------------------------------

namespace {

// A spreadsheet opening the file takes a field that starts with one of these for a formula
// (a file named "=HYPERLINK(...).avi" would become a live link): such a field gets a
// leading apostrophe, which keeps it text, and quotes, so that it is read as one value.
bool looksLikeFormula(const QString& s)
{
    // Only the first character counts: "a=b" is left as it is.
    return !s.isEmpty() && QStringView(u"=+-@\t\r").contains(s.front());
}

QString csvField(const QString& s)
{
    const bool formula = looksLikeFormula(s);
    // Fields needing neither protection nor quoting pass through unchanged.
    if (!formula && !s.contains(u',') && !s.contains(u'"') && !s.contains(u'\n') && !s.contains(u'\r'))
        return s;
    // Example: =1+2 is written as "'=1+2" with the quotes, and a"b as "a""b".
    QString quoted = formula ? u'\'' + s : s;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

}  // namespace

bool TCSVExportMode::Begin()
{
    // Lines from an earlier run are dropped. With no column chosen, no header line is written.
    lines_.clear();
    if (!columns_.empty()) {
        QStringList ids;
        for (const int n : columns_)
            ids << QLatin1String(ExportColumns()[std::size_t(n - 1)].Identifier);
        lines_ += ids.join(u',').toUtf8() + "\r\n";
    }
    return true;
}

bool TCSVExportMode::AddRecord(const TaviFichier& record, const QString& joinedPosition)
{
    const QStringList values = ColumnValues(record, joinedPosition, formats_);
    QStringList fields;
    // Fields follow the chosen order, not the numbering order.
    for (const int n : columns_)
        fields << csvField(values[n - 1]);
    lines_ += fields.join(u',').toUtf8() + "\r\n";
    return true;
}

bool TCSVExportMode::Finish()
{
    // All lines are written at once to the temporary path; the destination is replaced only by
    // Commit, after a complete, flushed write.
    TExportOutput output(fileName_);
    bool ok = output.Create();
    if (ok) {
        QFile file(output.TempPath());
        ok = file.open(QIODevice::WriteOnly) && file.write(lines_) == lines_.size() && file.flush();
        if (!ok)
            error_ = CannotWriteText(fileName_, file.errorString());
        file.close();
        ok = ok && output.Commit();
    }
    // A write error set above is kept; otherwise the output's own text explains a failed Create or
    // Commit.
    if (!ok && error_.isEmpty())
        error_ = output.ErrorText();
    // The buffer is freed whether or not the write succeeded.
    lines_.clear();
    return ok;
}

// --- Spreadsheet --------------------------------------------------------------------------------

struct TExcelExportMode::Sheet {
    TExportOutput output;
    std::unique_ptr<TXlsxSheet> xlsx;
    // Set to 1 by Begin, so the first record takes 2.
    int counter = 0;
    // The widest text seen in each chosen column, in column characters.
    std::vector<double> widths;

    explicit Sheet(const QString& path) : output(path) {}
};

TExcelExportMode::TExcelExportMode(const QString& fileName, const QStringList& selected,
                                   const TFileListFormats& formats, TDateTime now)
    : TExportMode(fileName, selected, formats), now_(now)
{
}

TExcelExportMode::~TExcelExportMode() = default;

namespace {

constexpr int HeaderBackground = 0xFFFFCC;
constexpr int EvenRowGrey = 0xD0D0D0;
constexpr int ShortVideoPink = 0xFFBEBE;

// Sizes and durations line up on the right, everything else on the left, one indent in.
void alignFor(int column, TXlsxStyle& s)
{
    if (column == FileSize || column == Duration) {
        s.align = 3;
    } else {
        s.align = 1;
        s.indent = 1;
    }
}

}  // namespace

bool TExcelExportMode::Begin()
{
    // A new Sheet replaces any earlier one.
    sheet_ = std::make_unique<Sheet>(fileName_);
    // After a failed Create, failed_ makes every later AddRecord return false and Finish report
    // failure.
    if (!sheet_->output.Create()) {
        error_ = sheet_->output.ErrorText();
        failed_ = true;
        return false;
    }
    sheet_->xlsx = std::make_unique<TXlsxSheet>(sheet_->output.TempPath());
    TXlsxSheet& x = *sheet_->xlsx;
    TExportInfo info;
    info.Formats = formats_.Formats;
    info.Now = now_;
    // The header centres the sheet title; the footer puts page numbers on the left and the export
    // moment on the right, using now_ when it is non-zero and the local time otherwise.
    x.Header(QStringLiteral("&C") + TXlsxSheet::Literal(SheetTitle));
    x.Footer(QStringLiteral("&LPage &P on &N&RMade on ") +
             TXlsxSheet::Literal(FormatDateTime(QStringLiteral("dddddd 'at' hh:mm:ss"), info.NowOrCurrent(),
                                                formats_.Formats)));
    // One page wide, however many columns were chosen.
    x.PaperA4();
    x.Landscape();
    x.FitToPageWidth();
    sheet_->widths.assign(columns_.size(), 0);
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        TXlsxStyle s;
        s.background = HeaderBackground;
        s.bold = true;
        alignFor(columns_[i], s);
        const QString id = QLatin1String(ExportColumns()[std::size_t(columns_[i] - 1)].Identifier);
        // Header cells go on row 6 counted from 0 (sheet row 7), from column 1 counted from 0
        // (column B).
        x.TextFormula(6, int(i) + 1, id, s);
        // Header widths are counted 10% wider: "Fps" gives 3.3.
        sheet_->widths[i] = ColumnChars(id) * 1.1;
    }
    // The first AddRecord raises this to 2, an even number, so the first video row is grey unless
    // it is pink.
    sheet_->counter = 1;
    return true;
}

bool TExcelExportMode::AddRecord(const TaviFichier& record, const QString& joinedPosition)
{
    // Refuses every record after a failed Begin or when Begin was not run.
    if (failed_ || !sheet_ || !sheet_->xlsx)
        return false;
    TXlsxSheet& x = *sheet_->xlsx;
    const int counter = ++sheet_->counter;
    // Example: the first record has counter 2, so row 8; the header is on row 6, leaving sheet row
    // 8 empty.
    const int row = 7 + counter - 1;  // from 0: the first video on sheet row 9
    const QStringList values = ColumnValues(record, joinedPosition, formats_);
    int background = -1;
    // Pink for short videos takes precedence over the alternating grey.
    if (record.Duration < 10000000)
        background = ShortVideoPink;
    else if (counter % 2 == 0)
        background = EvenRowGrey;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const int n = columns_[i];
        const int col = int(i) + 1;
        TXlsxStyle s;
        s.background = background;
        alignFor(n, s);
        // Every value as the text the other exports show: a formula that yields it, so
        // that no spreadsheet reads a date, time, size or timecode as a number.
        const QString& text = values[n - 1];
        x.TextFormula(row, col, text, s);
        // Widths grow to the widest value so far; ColumnChars counts CJK and full-width characters
        // as two.
        sheet_->widths[i] = std::max(sheet_->widths[i], ColumnChars(text));
    }
    return true;
}

bool TExcelExportMode::Finish()
{
    if (!sheet_)
        return false;
    bool ok = !failed_ && sheet_->xlsx;
    if (sheet_->xlsx) {
        // Each width gets 3 characters of margin and is clamped to 6..80: a 3.3 header becomes
        // 6.3, a 100-character path 80.
        for (std::size_t i = 0; i < sheet_->widths.size(); ++i)
            sheet_->xlsx->ColumnWidth(int(i) + 1, std::clamp(sheet_->widths[i] + 3, 6.0, 80.0));
        QString error;
        // Close runs even after an earlier failure; its error is reported only when there was none
        // before, so the first error stays.
        if (!sheet_->xlsx->Close(error) && ok) {
            error_ = CannotWriteText(fileName_, error);
            ok = false;
        }
    }
    // The destination is replaced only when every step succeeded.
    if (ok && !sheet_->output.Commit()) {
        error_ = sheet_->output.ErrorText();
        ok = false;
    }
    // The Sheet is released in every case; a later AddRecord then returns false until Begin runs
    // again.
    sheet_.reset();
    return ok;
}

// --- Running an export --------------------------------------------------------------------------

TFileListExportKind FileListExportKindFor(const QString& path)
{
    return path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive) ? TFileListExportKind::Excel
                                                                        : TFileListExportKind::Csv;
}

TExportResult ExportFileList(TFileListExportKind kind, const QString& path,
                             const std::vector<TaviFichierPtr>& records, const QStringList& selected,
                             const TFileListFormats& formats)
{
    std::unique_ptr<TExportMode> mode;
    if (kind == TFileListExportKind::Excel)
        mode = std::make_unique<TExcelExportMode>(path, selected, formats);
    else
        mode = std::make_unique<TCSVExportMode>(path, selected, formats);
    // Each joined position depends on all earlier records, so they are computed first for the
    // whole list, one text per record.
    const QStringList joined = JoinedPositions(records);
    bool ok = mode->Begin();
    // The loop stops at the first failed AddRecord, and Finish is then skipped.
    for (std::size_t i = 0; ok && i < records.size(); ++i)
        ok = mode->AddRecord(*records[i], joined[qsizetype(i)]);
    // After a failed step nothing is written: the sheet's temporary file goes with the mode.
    if (ok && mode->Finish())
        return TExportResult::Success();
    // A failure with no error text still gets a message naming the path.
    return TExportResult::Failure(mode->ErrorText().isEmpty() ? CannotWriteText(path, QStringLiteral("unknown error"))
                                                              : mode->ErrorText());
}

QString ProposedExportName(const std::vector<TaviFichierPtr>& records, TDateTime today)
{
    const DateParts d = DecodeDateTime(today);
    const QString date = QString::asprintf("%04d-%02d-%02d", d.year, d.month, d.day);
    QString folder;
    bool same = !records.empty();
    for (const TaviFichierPtr& r : records) {
        // Compares the name part of each video's folder path.
        const QString name = ExtractFileName(ExtractFileDir(r->FileName));
        // The first record, recognised by its address, sets the name the others must match.
        if (&r == &records.front())
            folder = name;
        else if (name != folder)
            same = false;
    }
    // An empty list leaves same false and gives the second form.
    if (same)
        return QStringLiteral("Tapestamp Export of [") + folder + QStringLiteral("] ") + date;
    return QStringLiteral("Excel Export from Tapestamp ") + date;
}

QString FreeExportName(const QString& path)
{
    if (!QFileInfo::exists(path))
        return path;
    const QString ext = ExtractFileExt(path);
    const QString stem = ChangeFileExt(path, QString());
    for (int n = 1;; ++n) {
        // At least three digits: "list.csv" gives "list_001.csv", then "list_002.csv"; after 999
        // comes "_1000". The loop runs until a name is free.
        const QString candidate = stem + QString::asprintf("_%.3d", n) + ext;
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

}  // namespace ts
