/*
 * Implements the info command: it parses the output format, sort order and export options, sorts
 * the paths into plain files, playlists and folders, and hands each group to a TFichierListbox2
 * that builds one TaviFichier record per file. Each search is awaited by running Qt events until
 * the list signals OnOpenEnd, after which the records are collected and every open error or
 * unreadable file is reported on stderr. The records then go either to the file-list export or to
 * one of three printers. The CSV and JSON printers walk the shared columns() table, turning each
 * field into a typed Value that plain() or json() renders; the table printer uses its own shorter
 * list of fields.
 */
#include "cli/info.h"

#include "cli/infoexport.h"
#include "cli/usage.h"

#include "base/datetime.h"
#include "filelist/fichierlistbox.h"
#include "graphs/avifichier.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace ts {

namespace {

// --- Values and columns ----------------------------------------------------------------

struct Value {
    // Kind says which member holds the data: text for Text, integer for Integer and Boolean (0 or
    // 1), real for Real and Time (a TDateTime).
    enum Kind { Text, Integer, Real, Boolean, Time } kind = Text;
    QString text;
    long long integer = 0;
    double real = 0;
};

// The braced initialisers fill the members in the order kind, text, integer, real, so each helper
// sets only the member its kind is read from; dateTime keeps its TDateTime in real.
Value text(const QString& s) { return {Value::Text, s}; }
Value integer(long long n) { return {Value::Integer, {}, n}; }
Value real(double d) { return {Value::Real, {}, 0, d}; }
Value boolean(bool b) { return {Value::Boolean, {}, b ? 1 : 0}; }
Value dateTime(TDateTime t) { return {Value::Time, {}, 0, t}; }

// name is both the CSV header and the JSON key; get reads that field from one record.
struct Column {
    const char* name;
    std::function<Value(const TaviFichier&)> get;
};

// Every field of the base record and of the video record, in the records' order; Size is
// the two size halves together.
const std::vector<Column>& columns()
{
    using R = const TaviFichier&;
    // Built once on the first call and reused for the header and for every row, so header cells
    // and row cells always come in the same order.
    static const std::vector<Column> all = {
        {"FileName", [](R r) { return text(r.FileName); }},
        {"Name", [](R r) { return text(r.Name); }},
        {"Ext", [](R r) { return text(r.Ext); }},
        {"Folder", [](R r) { return text(r.Folder); }},
        {"BaseName", [](R r) { return text(r.BaseName); }},
        {"AlphaKey", [](R r) { return text(r.AlphaKey); }},
        {"ExtKey", [](R r) { return text(r.ExtKey); }},
        {"PathKey", [](R r) { return text(r.PathKey); }},
        {"SizeHigh", [](R r) { return integer(r.SizeHigh); }},
        {"SizeLow", [](R r) { return integer(r.SizeLow); }},
        {"Size", [](R r) { return integer((long long)r.Size()); }},
        {"Created", [](R r) { return dateTime(r.Created); }},
        {"Modified", [](R r) { return dateTime(r.Modified); }},
        {"Accessed", [](R r) { return dateTime(r.Accessed); }},
        {"Attributes", [](R r) { return integer(r.Attributes); }},
        {"ReadOnly", [](R r) { return boolean(r.ReadOnly); }},
        {"SizeKey", [](R r) { return text(r.SizeKey); }},
        {"DateKey", [](R r) { return text(r.DateKey); }},
        {"OpenError", [](R r) { return text(r.OpenError); }},
        {"DatecodeKey", [](R r) { return text(r.DatecodeKey); }},
        {"DatecodeText", [](R r) { return text(r.DatecodeText); }},
        {"Datecode", [](R r) { return dateTime(r.Datecode); }},
        {"DisplayShift", [](R r) { return real(r.DisplayShift); }},
        {"DisplayShiftText", [](R r) { return text(r.DisplayShiftText); }},
        {"TimecodeText", [](R r) { return text(r.TimecodeText); }},
        {"Codec", [](R r) { return text(r.Codec); }},
        {"DVType", [](R r) { return integer(r.DVType); }},
        {"DVInterleavedType2", [](R r) { return boolean(r.DVInterleavedType2); }},
        {"ImageSizeText", [](R r) { return text(r.ImageSizeText); }},
        {"AspectText", [](R r) { return text(r.AspectText); }},
        {"PictureWidth", [](R r) { return integer(r.PictureWidth); }},
        {"PictureHeight", [](R r) { return integer(r.PictureHeight); }},
        {"Duration", [](R r) { return integer(r.Duration); }},
        {"DurationText", [](R r) { return text(r.DurationText); }},
        {"FrameCount", [](R r) { return integer(r.FrameCount); }},
        {"FrameRate", [](R r) { return real(r.FrameRate); }},
        {"AudioText", [](R r) { return text(r.AudioText); }},
        {"AudioDurationText", [](R r) { return text(r.AudioDurationText); }},
        {"DVVideoSource", [](R r) { return integer(r.DVVideoSource); }},
        {"BitRate", [](R r) { return integer(r.BitRate); }},
        {"AudioFormatText", [](R r) { return text(r.AudioFormatText); }},
        {"Standard", [](R r) { return integer(r.Standard); }},
        {"HasScn", [](R r) { return boolean(r.HasScn); }},
        {"HasSrt", [](R r) { return boolean(r.HasSrt); }},
        {"IsDV", [](R r) { return boolean(r.IsDV); }},
        {"Wide", [](R r) { return boolean(r.Wide); }},
        {"SampleRate", [](R r) { return integer(r.SampleRate); }},
        {"BitsPerSample", [](R r) { return integer(r.BitsPerSample); }},
        {"ChannelsText", [](R r) { return text(r.ChannelsText); }},
        {"DatecodeSortKey", [](R r) { return text(r.DatecodeSortKey); }},
        {"TimecodeSortKey", [](R r) { return text(r.TimecodeSortKey); }},
        {"DurationSortKey", [](R r) { return text(r.DurationSortKey); }},
    };
    return all;
}

// "yyyy-mm-dd hh:nn:ss.zzz" (milliseconds only when there are some); empty for 0, which
// stands for no date-time.
QString timeText(TDateTime t)
{
    // Besides 0, a value outside this open range gives an empty text instead of being decoded; NaN
    // does too, since every comparison with NaN is false.
    if (t == 0 || !(t > -693594.0 && t < 2958466.0))
        return QString();
    const DateParts p = DecodeDateTime(t);
    QString s = QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
    // Example: a time with 250 ms ends in ":05.250", while one with 0 ms ends at the seconds.
    if (p.millisecond)
        s += QString::asprintf(".%03d", p.millisecond);
    return s;
}

// Text form used by the CSV printer: integers in decimal, reals with up to 15 significant digits,
// booleans as 1 or 0, and times through timeText.
QString plain(const Value& v)
{
    switch (v.kind) {
    case Value::Text:
        return v.text;
    case Value::Integer:
        return QString::number(v.integer);
    case Value::Real:
        return QString::number(v.real, 'g', 15);
    case Value::Boolean:
        return v.integer ? QStringLiteral("1") : QStringLiteral("0");
    case Value::Time:
        return timeText(v.real);
    }
    return QString();
}

// Quotes a field only when it holds a comma, a quote or a line break, doubling each inner quote:
// a"b,c becomes "a""b,c".
QString csvField(const QString& s)
{
    if (!s.contains(u',') && !s.contains(u'"') && !s.contains(u'\n') && !s.contains(u'\r'))
        return s;
    QString quoted = s;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString jsonString(const QString& s)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : s) {
        if (c == u'"' || c == u'\\')
            out += u'\\' + QString(c);
        else if (c.unicode() < 0x20)
            out += QString::asprintf("\\u%04x", c.unicode());
        else
            out += c;
    }
    return out + u'"';
}

QString json(const Value& v)
{
    switch (v.kind) {
    case Value::Text:
        return jsonString(v.text);
    case Value::Integer:
        return QString::number(v.integer);
    case Value::Real:
        return QString::number(v.real, 'g', 15);
    case Value::Boolean:
        return v.integer ? QStringLiteral("true") : QStringLiteral("false");
    // A time with no date becomes JSON null rather than an empty string.
    case Value::Time: {
        const QString t = timeText(v.real);
        return t.isEmpty() ? QStringLiteral("null") : jsonString(t);
    }
    }
    return QStringLiteral("null");
}

// Writes the UTF-8 bytes straight to stdout through stdio, so the fflush and ferror check at the
// end of RunInfo catch a failed write.
void print(const QString& s)
{
    const QByteArray bytes = s.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
}

// One header line of the column names, then one line per record, each field passed through plain()
// and then csvField().
void printCsv(const std::vector<TaviFichierPtr>& records)
{
    QStringList header;
    for (const Column& c : columns())
        header << QString::fromLatin1(c.name);
    print(header.join(u',') + u'\n');
    for (const TaviFichierPtr& r : records) {
        QStringList row;
        for (const Column& c : columns())
            row << csvField(plain(c.get(*r)));
        print(row.join(u',') + u'\n');
    }
}

void printJson(const std::vector<TaviFichierPtr>& records)
{
    print(QStringLiteral("["));
    for (std::size_t i = 0; i < records.size(); ++i) {
        QStringList members;
        for (const Column& c : columns())
            members << jsonString(QString::fromLatin1(c.name)) + QStringLiteral(": ") + json(c.get(*records[i]));
        // Only unreadable files have a reason, so the members of every other file stay as
        // they always were.
        if (!records[i]->ReadError.isEmpty())
            members << QStringLiteral("\"ReadError\": ") + jsonString(records[i]->ReadError);
        // Each object sits on its own line, indented by two spaces; the first is preceded by a
        // newline and the rest by a comma and a newline, so an empty list prints "[]".
        print((i ? QStringLiteral(",\n  {") : QStringLiteral("\n  {")) + members.join(QStringLiteral(", ")) + u'}');
    }
    print(records.empty() ? QStringLiteral("]\n") : QStringLiteral("\n]\n"));
}

// The fields a user reads first, as the program shows them (the picture size closed by its
// aspect); --csv and --json give them all.
void printTable(const std::vector<TaviFichierPtr>& records)
{
    using R = const TaviFichier&;
    const std::vector<std::pair<QString, std::function<QString(R)>>> shown = {
        {"Name", [](R r) { return r.Name; }},
        {"DVType", [](R r) { return r.IsDV ? QString::number(r.DVType) : QStringLiteral("-"); }},
        {"DatecodeText", [](R r) { return r.DatecodeText.trimmed(); }},
        {"TimecodeText", [](R r) { return r.TimecodeText; }},
        {"Codec", [](R r) { return r.Codec; }},
        {"ImageSizeText", [](R r) { return r.ImageSizeText + r.AspectText; }},
        {"DurationText", [](R r) { return r.DurationText; }},
        {"FrameRate", [](R r) { return r.FrameRate > 0 ? QString::number(r.FrameRate, 'g', 15) : QString(); }},
        {"AudioText", [](R r) { return r.AudioText.simplified(); }},
    };
    // rows[0] holds the header, so the column widths also cover the column names.
    std::vector<QStringList> rows(1);
    for (const auto& [name, get] : shown)
        rows[0] << name;
    for (const TaviFichierPtr& r : records) {
        rows.emplace_back();
        for (const auto& [name, get] : shown)
            rows.back() << get(*r);
    }
    std::vector<qsizetype> widths(shown.size(), 0);
    for (const QStringList& row : rows)
        for (std::size_t i = 0; i < shown.size(); ++i)
            widths[i] = std::max(widths[i], row[qsizetype(i)].size());
    for (const QStringList& row : rows) {
        QString line;
        for (std::size_t i = 0; i < shown.size(); ++i)
            line += i + 1 < shown.size() ? row[qsizetype(i)].leftJustified(widths[i] + 2) : row[qsizetype(i)];
        print(line.trimmed() + u'\n');
    }
}

// --- Finding the files ------------------------------------------------------------------

TSortIndex sortIndexNamed(const QString& name, bool* known)
{
    *known = true;
    // "extension" and "path" map to their own indexes. Any other name is looked up by
    // SortIndexByName and counts as known only when the index it returns has exactly that Id.
    if (name == u"extension")
        return SortIndexExtension();
    if (name == u"path")
        return SortIndexPath();
    const TSortIndex index = SortIndexByName(name);
    *known = index.Id == name;
    return index;
}

// A path with * or ? goes to the file list even though no such file exists, leaving the pattern to
// the list.
bool hasWildcard(const QString& path)
{
    return path.contains(u'*') || path.contains(u'?');
}

// Prints the message, the short usage line and InfoUsage to stderr, and always returns 2.
int usageError(const char* message)
{
    std::fprintf(stderr, "tapestamp-cli: %s\nusage: tapestamp-cli info [--sort ORDER] [--csv|--json] PATHS...\n%s",
                 message, InfoUsage);
    return 2;
}

}  // namespace

int RunInfo(const QStringList& args)
{
    enum class Format { Table, Csv, Json } format = Format::Table;
    TSortIndex sortIndex = SortIndexAlpha();
    QStringList paths;
    TInfoExportOptions exportOptions;
    // Export options are tried first on each argument; ParseInfoExportOption may move i past the
    // option's value, so this loop's ++i then goes on after it.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // A non-zero result means the argument was an export option; a negative one means its
        // value was missing or wrong, and the message has already been printed.
        if (const int taken = ParseInfoExportOption(args, i, exportOptions)) {
            if (taken < 0)
                return usageError("bad export option");
            continue;
        }
        if (arg == u"--csv" || arg == u"--json") {
            const Format chosen = arg == u"--csv" ? Format::Csv : Format::Json;
            // Giving the same format flag twice is accepted; only mixing --csv and --json is
            // refused.
            if (format != Format::Table && format != chosen)
                return usageError("--csv and --json exclude each other");
            format = chosen;
        } else if (arg == u"--sort") {
            // --sort takes the next argument as its order; a usage error follows when there is no
            // next argument.
            if (++i >= args.size())
                return usageError("--sort needs an order");
            bool known = false;
            sortIndex = sortIndexNamed(args[i], &known);
            if (!known)
                return usageError("unknown sort order");
        } else if (arg == u"--") {
            paths += args.mid(i + 1);
            break;
        } else if (arg.startsWith(u'-') && arg.size() > 1) {
            return usageError(qPrintable(QStringLiteral("unknown option \"%1\"").arg(arg)));
        } else {
            paths << arg;
        }
    }
    if (paths.isEmpty())
        return usageError("info needs at least one path");
    // --overwrite is taken as an export option, so it is refused here without --export, just as
    // --columns is.
    if (exportOptions.path.isEmpty() && (!exportOptions.columns.isEmpty() || exportOptions.overwrite))
        return usageError("--columns and --overwrite go with --export");
    if (!exportOptions.path.isEmpty() && format != Format::Table)
        return usageError("--export excludes --csv and --json");
    // Checked before any file is read, so an unusable target fails at once with status 1.
    if (!exportOptions.path.isEmpty() && !CheckInfoExportTarget(exportOptions))
        return 1;

    // Reading a DV file's first frame takes about a megabyte of sample buffers, given back
    // at once. Kept in the heap instead of being returned to the system, they serve the next
    // file without a page fault each: that saves a third of the time of a long listing.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    // The 4 MiB mmap threshold keeps these buffers in the heap, and the 64 MiB trim threshold
    // stops freed heap memory from going back to the system after each file.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);

    bool failed = false;
    QStringList files, playlists, folders;
    // Folders come first, then existing files ending in .txt (any case) as playlists, then any
    // other existing entry, symbolic link or wildcard as a file; any other path is reported and
    // marks the run failed, but the remaining paths are still listed.
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir())
            folders << info.absoluteFilePath();
        else if (info.isFile() && info.suffix().compare(u"txt", Qt::CaseInsensitive) == 0)
            playlists << info.absoluteFilePath();
        else if (info.exists() || info.isSymLink() || hasWildcard(path))
            files << path;
        else {
            std::fprintf(stderr, "tapestamp-cli: %s: no such file or folder\n", qPrintable(path));
            failed = true;
        }
    }

    // The file list finds the files and builds their records on its search thread; files
    // named on the command line (directly or by a playlist) are read whatever their
    // extension, folders give their .avi files only.
    TFichierListbox2 list;
    list.SetFichierClass(FichierClassOf<TaviFichier>());
    list.SetSortIndex(sortIndex);
    list.ListUnreadable = true;
    // Read by the extension test the list calls during a search: false while named files and
    // playlists are read, true for folders, which then give only ".avi" files.
    std::atomic<bool> aviOnly{false};
    list.OnOpenTestExtension = [&aviOnly](const QString& ext) { return !aviOnly || ext == u".avi"; };
    bool ended = false;
    // ended is set when OnOpenEnd is delivered. The search helper clears it, starts one search and
    // processes events, waiting for more, until it is set, so the searches run one after another.
    QObject::connect(&list, &TAbstractFichierListBox::OnOpenEnd, [&ended](int) { ended = true; });
    const auto search = [&](const std::function<void()>& start) {
        ended = false;
        start();
        while (!ended)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    };
    // All named files go through a single OpenPaths call, while each playlist and each folder gets
    // a search of its own.
    if (!files.isEmpty())
        search([&] { list.OpenPaths(files); });
    for (const QString& playlist : playlists)
        search([&] { list.OpenPlayList(playlist); });
    // Set only after files and playlists are done, so their entries are read whatever their
    // extension.
    aviOnly = true;
    for (const QString& folder : folders)
        search([&] { list.OpenFolder(folder); });

    std::vector<TaviFichierPtr> records;
    // Records that are not TaviFichier are skipped. Every TaviFichier is kept, even a failed one,
    // so it still appears in the output.
    for (int i = 0; i < list.Count(); ++i) {
        const auto record = std::dynamic_pointer_cast<TaviFichier>(list.Record(i));
        if (!record)
            continue;
        records.push_back(record);
        // An open error is reported first. Otherwise a DatecodeKey made of the single
        // UnreadableKey character marks a file kept by ListUnreadable that could not be read,
        // reported with its ReadError when there is one.
        if (!record->OpenError.isEmpty()) {
            std::fprintf(stderr, "tapestamp-cli: %s: %s\n", qPrintable(record->FileName), qPrintable(record->OpenError));
            failed = true;
        } else if (record->DatecodeKey == QString(QChar(TaviFichier::UnreadableKey))) {
            if (record->ReadError.isEmpty())
                std::fprintf(stderr, "tapestamp-cli: %s: not a readable AVI file\n", qPrintable(record->FileName));
            else
                std::fprintf(stderr, "tapestamp-cli: %s: not a readable AVI file (%s)\n", qPrintable(record->FileName),
                             qPrintable(record->ReadError));
            failed = true;
        }
    }

    // An export replaces printing: the status is 0 only when the export succeeded and no path or
    // file failed.
    if (!exportOptions.path.isEmpty())
        return RunInfoExport(exportOptions, records) && !failed ? 0 : 1;

    switch (format) {
    case Format::Table:
        printTable(records);
        break;
    case Format::Csv:
        printCsv(records);
        break;
    case Format::Json:
        printJson(records);
        break;
    }
    // Flushing before ferror makes a failed buffered write, such as one on a full disk, end in
    // status 1.
    std::fflush(stdout);
    if (std::ferror(stdout)) {
        std::fprintf(stderr, "tapestamp-cli: cannot write the output\n");
        return 1;
    }
    // The listing is printed even when some files failed; the failure changes only the exit
    // status.
    return failed ? 1 : 0;
}

}  // namespace ts
