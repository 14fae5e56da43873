/*
 * Builds a text report of a RIFF file's chunk tree, one line per entry, with <B>, <i> and <COLOR>
 * tags for display, and lists the damage it meets. Walker reads chunk headers through RiffReader
 * and recurses into RIFF and LIST chunks except 'movi'. It decodes a few known chunks (avih, strh,
 * strf, indexes, INFO texts) from their first bytes with the Fields reader. Three flags stop the
 * walk: end when the file ends early or a read fails, stop when the caller cancels, and cut when
 * the report reaches MaxLines. Analyse writes a header, walks the top-level chunks and then writes
 * a footer that is always added; RiffReportPlainText strips the tags.
 */
#include "media/riffanalysis.h"

#include "base/formatdatetime.h"
#include "media/fourcc.h"
#include "media/riffreader.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>

#include <array>

namespace ts {

namespace {

// The width in characters within which title() centres its text, and the length of the rule lines.
constexpr int TitleWidth = 50;
// An INFO text longer than this is shown cut.
constexpr int64_t MaxInfoText = 4096;

// Upper-case hexadecimal padded to 8 digits: 255 gives "000000FF". hex16 does the same with 16
// digits.
QString hex8(uint32_t v)
{
    return QStringLiteral("%1").arg(v, 8, 16, QChar(u'0')).toUpper();
}

QString hex16(uint64_t v)
{
    return QStringLiteral("%1").arg(v, 16, 16, QChar(u'0')).toUpper();
}

// The caller must have four readable bytes at p.
QString fourccText(const uint8_t* p)
{
    return QString::fromLatin1(reinterpret_cast<const char*>(p), 4);
}

bool isDvCompression(const uint8_t* p)
{
    // Compared in lower case, so "DVSD" and "dvsd" both count.
    const QString code = fourccText(p).toLower();
    static const std::array<const char*, 8> codes = {"dvsd", "dvhd", "dvsl", "dv25", "dv50", "cdvc", "dvc ", "dvcp"};
    for (const char* c : codes)
        if (code == QLatin1StringView(c))
            return true;
    return false;
}

// One structure's fields, read from the bytes of its chunk: a field that the chunk does
// not hold whole is not shown.
class Fields {
public:
    Fields(const QByteArray& data, int offset) : data_(data), offset_(offset) {}

    // The readers below do not check bounds, so each call is preceded by has() with the size it
    // takes. A 30-byte block at offset 28, for example, has room for a u16 but not a u32.
    bool has(int size) const { return offset_ + size <= data_.size(); }
    const uint8_t* at() const { return reinterpret_cast<const uint8_t*>(data_.constData()) + offset_; }
    uint16_t u16() { return take<uint16_t>(); }
    uint32_t u32() { return take<uint32_t>(); }
    uint64_t u64() { return take<uint64_t>(); }
    int32_t i32() { return int32_t(take<uint32_t>()); }
    int16_t i16() { return int16_t(take<uint16_t>()); }
    QString fourcc()
    {
        const QString t = fourccText(at());
        offset_ += 4;
        return t;
    }
    void skip(int n) { offset_ += n; }
    int offset() const { return offset_; }

private:
    template <typename T>
    T take()
    {
        const T v = qFromLittleEndian<T>(at());
        // Advances by the size of the type read.
        offset_ += int(sizeof(T));
        return v;
    }
    const QByteArray& data_;
    int offset_;
};

// The state of one analysis: the flags that end it, the damage found, and the report lines that
// add() appends to.
struct Walker {
    Walker(ByteSource& s, const std::function<bool()>& stopAsked, QStringList& out)
        : source(s), riff(s), fileSize(std::max<int64_t>(0, riff.size())), shouldStop(stopAsked), lines(out)
    {
    }

    ByteSource& source;
    RiffReader riff;
    // Clamped to 0, so a negative size from the reader counts as an empty file.
    const int64_t fileSize;
    // A reference: the function passed in must outlive the Walker, as Analyse's member does.
    const std::function<bool()>& shouldStop;
    QStringList& lines;
    bool end = false;
    bool stop = false;
    bool cut = false;
    bool notRiff = false;
    QStringList damage;
    // The type from the latest 'strh'; it decides how the next 'strf' is decoded.
    QString lastStreamType;

    bool halted() const { return end || stop || cut; }

    // `always`: the header and the footer, written whatever the size of the report.
    void add(QString line, bool always = false)
    {
        // Once cut, only `always` lines are still added, so the header and footer can take the
        // report past MaxLines.
        if (cut && !always)
            return;
        // The line that reaches the limit is replaced by a single red notice.
        if (!always && lines.size() >= TRiffAnalyser::MaxLines) {
            lines << QStringLiteral("<COLOR Red>>>> The report stops here: the file has too many chunks</COLOR>");
            cut = true;
            return;
        }
        // Control characters from chunk codes or INFO text become spaces, so each entry stays on
        // one line.
        for (QChar& c : line)
            if (c.unicode() < 32)
                c = u' ';
        lines << line;
    }

    void title(const QString& text, const QString& fill, const QString& prefix = QString(), bool always = false)
    {
        // Half the free room goes on each side: a 20-character text with no prefix gets 15 fill
        // characters on each side. A prefix counts against the width, and text longer than the
        // width gets no fill.
        const qsizetype pad = std::max<qsizetype>(0, (TitleWidth - prefix.size() - text.size()) / 2);
        const QString side = fill.repeated(pad);
        add(prefix + QStringLiteral("<B><COLOR Blue>") + side + text + side + QStringLiteral("</COLOR></B>"), always);
    }

    static QString indent(int depth) { return QString(depth * 4, u' '); }

    // Reads `n` bytes at `offset`; a file that ends first sets the end flag.
    bool read(int64_t offset, void* data, int64_t n)
    {
        // Checked against fileSize before reading; testing n > fileSize - offset avoids computing
        // offset + n, which could overflow.
        if (offset < 0 || offset > fileSize || n > fileSize - offset) {
            end = true;
            return false;
        }
        // A short read from the source also counts as the end of the file.
        if (source.readAt(offset, data, n) != n) {
            end = true;
            return false;
        }
        return true;
    }

    void field(int depth, const char* label, const QString& value) { add(indent(depth) + QLatin1StringView(label) + value); }

    void streamHeader(const QByteArray& d, int depth)
    {
        Fields f(d, 0);
        // Without the 4-byte type, nothing is shown and lastStreamType keeps its previous value.
        if (!f.has(4))
            return;
        const QString type = fourccText(f.at());
        lastStreamType = type;
        // vids, auds and iavs are named; any other type is shown as unknown.
        const char* kind = type == u"vids" ? "(Video)" : type == u"auds" ? "(Audio)" : type == u"iavs" ? "(Interleaved)" : "(Unknown)";
        title(QString::fromLatin1(kind), QStringLiteral("-"));
        title(QStringLiteral("Start of AVI Stream Header"), QStringLiteral("-"));
        if (f.has(4)) field(depth, "FourccType = ", f.fourcc());
        if (f.has(4)) field(depth, "FourccHandler = ", f.fourcc());
        if (f.has(4)) field(depth, "Flags = ", hex8(f.u32()));
        if (f.has(2)) field(depth, "Priority = ", QString::number(f.u16()));
        if (f.has(2)) field(depth, "Language = ", QString::number(f.u16()));
        const std::array<const char*, 7> counts = {"InitialFrames = ", "Scale = ", "Rate = ", "Start = ", "Length = ",
                                                   "SuggestedBufferSize = ", "Quality = "};
        for (const char* label : counts) {
            if (!f.has(4))
                break;
            const uint32_t v = f.u32();
            // Quality, counts[6], is shown in hexadecimal and the other counts in decimal.
            field(depth, label, label == counts[6] ? hex8(v) : QString::number(v));
        }
        if (f.has(4)) field(depth, "SampleSize = ", QString::number(f.u32()));
        // The frame rectangle is four signed 16-bit values, the last 8 of the 56 bytes read for
        // this chunk.
        for (const char* label : {"rcFrame.Left = ", "rcFrame.Top = ", "rcFrame.Right = ", "rcFrame.Bottom = "})
            if (f.has(2))
                field(depth, label, QString::number(f.i16()));
        title(QStringLiteral("End of AVI Stream Header"), QStringLiteral("-"));
    }

    void mainHeader(const QByteArray& d, int depth)
    {
        Fields f(d, 0);
        title(QStringLiteral(" Start of AVI Main Header "), QStringLiteral("-"));
        const std::array<const char*, 14> labels = {"MicroSecPerFrame = ", "MaxBytesPerSec = ", "PaddingGranularity = ",
                                                    "Flags = ", "TotalFrames = ", "InitialFrames = ", "Streams = ",
                                                    "SuggestedBufferSize = ", "Width = ", "Height = ", "Reserved0 = ",
                                                    "Reserved1 = ", "Reserved2 = ", "Reserved3 = "};
        // 14 fields of 4 bytes, the 56 bytes the caller reads. Flags (index 3) and the four
        // reserved fields (10 to 13) are shown in hexadecimal.
        for (std::size_t i = 0; i < labels.size() && f.has(4); ++i) {
            const uint32_t v = f.u32();
            field(depth, labels[i], i == 3 || i >= 10 ? hex8(v) : QString::number(v));
        }
        title(QStringLiteral(" End of Main Header "), QStringLiteral("-"));
    }

    void dvInfo(Fields& f, int depth)
    {
        title(QStringLiteral("Start of DVInfo"), QStringLiteral("-"));
        // Eight 4-byte fields, 32 bytes, read from wherever `f` stands.
        for (const char* label : {"DVAAuxSrc = ", "DVAAuxCtl = ", "DVAAuxSrc1 = ", "DVAAuxCtl1 = ", "DVVAuxSrc = ",
                                  "DVVAuxCtl = ", "DVReserved0 = ", "DVReserved1 = "})
            if (f.has(4))
                field(depth, label, hex8(f.u32()));
        title(QStringLiteral("End of DVINfo"), QStringLiteral("-"));
    }

    void streamFormat(const QByteArray& d, int depth)
    {
        Fields f(d, 0);
        // Video: a 40-byte bitmap header, followed by the 32-byte DVINFO for a DV compression,
        // which is why the caller reads 40 + 32 bytes.
        if (lastStreamType == u"vids") {
            title(QStringLiteral("Start of Stream Format Header"), QStringLiteral("-"));
            bool dv = false;
            if (f.has(4)) field(depth, "biSize = ", QString::number(f.u32()));
            if (f.has(4)) field(depth, "biWidth = ", QString::number(f.i32()));
            if (f.has(4)) field(depth, "biHeight = ", QString::number(f.i32()));
            if (f.has(2)) field(depth, "biPlanes = ", QString::number(f.u16()));
            if (f.has(2)) field(depth, "biBitCount = ", QString::number(f.u16()));
            if (f.has(4)) {
                // Tested before fourcc() moves past the four bytes.
                dv = isDvCompression(f.at());
                field(depth, "biCompression = ", f.fourcc());
            }
            for (const char* label : {"biSizeImage = ", "biXPelsPerMeter = ", "biYPelsPerMeter = ", "biClrUsed = ",
                                      "biClrImportant = "})
                if (f.has(4))
                    field(depth, label, QString::number(f.i32()));
            // The DVINFO is shown only when all 32 of its bytes are present.
            if (dv && f.has(32))
                dvInfo(f, depth);
            title(QStringLiteral("End of AVI Stream Format"), QStringLiteral("-"));
        } else if (lastStreamType == u"iavs") {
            // The format block of an interleaved stream is the DVINFO alone, from offset 0.
            dvInfo(f, depth);
        } else if (lastStreamType == u"auds") {
            // WAVEFORMATEX fields; stream types other than these three show nothing.
            title(QStringLiteral("Start of Stream Format Header"), QStringLiteral("-"));
            if (f.has(2)) field(depth, "FormatTag = ", QString::number(f.u16()));
            if (f.has(2)) field(depth, "Channels = ", QString::number(f.u16()));
            if (f.has(4)) field(depth, "SamplesPerSec = ", QString::number(f.u32()));
            if (f.has(4)) field(depth, "AvgBytesPerSec = ", QString::number(f.u32()));
            if (f.has(2)) field(depth, "BlockAlign = ", QString::number(f.u16()));
            if (f.has(2)) field(depth, "BitsPerSample = ", QString::number(f.u16()));
            if (f.has(2)) field(depth, "cbSize = ", QString::number(f.u16()));
            title(QStringLiteral("End of AVI Stream Format"), QStringLiteral("-"));
        }
    }

    void index(const QByteArray& d, int depth)
    {
        Fields f(d, 0);
        title(QStringLiteral("Start of an Index"), QStringLiteral("-"));
        if (f.has(2)) field(depth, "wLongsPerEntry = ", QString::number(f.u16()));
        // The two one-byte fields are read straight from at() and skipped by hand, because Fields
        // has no 8-bit reader.
        if (f.has(1)) {
            field(depth, "bIndexSubType = ", QString::number(*f.at()));
            f.skip(1);
        }
        if (f.has(1)) {
            field(depth, "bIndexType = ", QString::number(*f.at()));
            f.skip(1);
        }
        if (f.has(4)) field(depth, "nEntriesInUse = ", hex8(f.u32()));
        if (f.has(4)) field(depth, "dwChunkId = ", f.fourcc());
        // The fields add up to the 24 bytes the caller reads: 2 + 1 + 1 + 4 + 4 + 8 + 4.
        if (f.has(8)) field(depth, "qwBaseOffset = ", hex16(f.u64()));
        if (f.has(4)) field(depth, "dwReserved_3 = ", hex8(f.u32()));
        title(QStringLiteral("End of Index"), QStringLiteral("-"));
    }

    // The chunk at `offset`; returns the bytes it takes with its header, 0 when nothing
    // could be read.
    int64_t walk(int64_t offset, int depth, bool top)
    {
        // Checked before each chunk, so a cancel takes effect between chunks.
        if (shouldStop && shouldStop()) {
            stop = true;
            return 0;
        }
        RiffChunk chunk;
        if (!riff.readChunk(offset, chunk)) {
            end = true;
            return 0;
        }
        const QString code = FourCCText(chunk.id);
        const uint32_t declared = chunk.size;
        // At the top level only RIFF chunks are walked: anything else at offset 0 means the file
        // is not RIFF, and anything later is garbage after the RIFF chunks. Returning 8 tells
        // Analyse to end the walk.
        if (top && code != u"RIFF") {
            if (offset == 0)
                notRiff = true;
            else
                damage << QStringLiteral("%1 bytes of garbage after the last RIFF chunk").arg(fileSize - offset);
            add(QStringLiteral("<COLOR Red>>>> There are %1 bytes of garbage at the end of the file</COLOR>")
                    .arg(hex8(uint32_t(std::min<int64_t>(fileSize - offset, UINT32_MAX)))));
            return 8;
        }
        // Stream data chunks are not listed.
        if (code != u"01wb" && code != u"00dc" && code != u"00db")
            add(indent(depth) + code + QStringLiteral("  ") + hex8(declared));

        // Chunk data is padded to an even length: a declared size of 5 takes 6 bytes.
        int64_t size = int64_t(declared) + (declared & 1);
        const int64_t left = fileSize - offset - 8;
        // A size running past the end of the file is cut to what remains. At offset 900 of a
        // 1000-byte file, 92 bytes follow the header, so a chunk declaring 200 is walked as 92.
        if (size > left) {
            damage << QStringLiteral("bad chunk length: \"%1\" at offset %2 declares %3 bytes, %4 are left")
                          .arg(code)
                          .arg(offset)
                          .arg(declared)
                          .arg(std::max<int64_t>(left, 0));
            add(QStringLiteral("<COLOR Red>") + indent(depth) + QStringLiteral(">>> Bad chunk length:"));
            add(QStringLiteral(">>> %1 instead of %2</COLOR>").arg(hex8(declared), hex8(uint32_t(std::min<int64_t>(left, UINT32_MAX)))));
            size = left;
        }
        const int64_t data = offset + 8;

        // For a list, size includes the 4-byte list type that precedes the child chunks.
        if (code == u"RIFF" || code == u"LIST") {
            FourCC type = 0;
            if (!riff.readFourCC(data, type)) {
                end = true;
                return 0;
            }
            const QString listType = FourCCText(type);
            add(indent(depth) + listType);
            // The movi list is skipped whole, and its data chunks are not walked.
            if (listType == u"movi")
                return size + 8;
            // MaxListDepth bounds the recursion of walk(); a deeper list is reported and stepped
            // over.
            if (depth + 1 > RiffReader::MaxListDepth) {
                damage << QStringLiteral("lists nested deeper than %1 levels at offset %2")
                              .arg(RiffReader::MaxListDepth)
                              .arg(offset);
                add(QStringLiteral("<COLOR Red>") + indent(depth) +
                    QStringLiteral(">>> Lists nested too deep: the rest of this list is skipped</COLOR>"));
                return size + 8;
            }
            int64_t pos = data + 4;
            int64_t remaining = size - 4;
            // Each child returns its full length including its header. A child that returns 0 (end
            // or stop) ends the list, which still returns its own length.
            while (remaining > 0 && !halted()) {
                const int64_t r = walk(pos, depth + 1, false);
                if (r <= 0)
                    break;
                pos += r;
                remaining -= r;
            }
            return size + 8;
        }

        // Reads at most `most` bytes, never past the chunk's size, which may have been clamped. On
        // failure the bytes are empty and end is set.
        const auto chunkBytes = [&](int64_t most) {
            QByteArray bytes(int(std::min(size, most)), Qt::Uninitialized);
            if (!read(data, bytes.data(), bytes.size()))
                bytes.clear();
            return bytes;
        };
        if (code == u"strh") {
            streamHeader(chunkBytes(56), depth);
        } else if (code == u"avih") {
            mainHeader(chunkBytes(56), depth);
        } else if (code == u"strf") {
            streamFormat(chunkBytes(40 + 32), depth);
        } else if (code == u"indx" || (code.startsWith(u"ix") && code.size() == 4)) {
            index(chunkBytes(24), depth);
        } else if (code.startsWith(u'I')) {
            // An INFO text: shown whole, without the null characters that end it.
            QByteArray text = chunkBytes(MaxInfoText);
            while (text.endsWith('\0'))
                text.chop(1);
            add(indent(depth) + QStringLiteral("<i><COLOR Green>") + QString::fromUtf8(text) + QStringLiteral("</COLOR></i>"));
        }
        // A chunk whose data read failed returns 0, so the loop of its caller stops.
        return end ? 0 : size + 8;
    }
};

}  // namespace

TRiffReport TRiffAnalyser::Analyse(const QString& path)
{
    TRiffReport report;
    FileByteSource file;
    // When the file cannot be opened, the report has ErrorText and no lines.
    if (!file.open(path, &report.ErrorText))
        return report;
    return Analyse(file, path);
}

TRiffReport TRiffAnalyser::Analyse(ByteSource& source, const QString& path)
{
    TRiffReport report;
    Walker w(source, ShouldStop, report.Lines);
    // A nonzero Now replaces the clock, fixing the date in the header.
    const TDateTime now = Now != 0 ? Now : LocalNow();

    w.add(QStringLiteral("<COLOR Blue><B>") + QString(TitleWidth, u'-'));
    w.add(QString());
    w.title(QStringLiteral("  Header of the file %1  ").arg(QFileInfo(path).fileName()), QStringLiteral("*"));
    w.title(QStringLiteral("analysed on %1 at %2")
                .arg(FormatDateTime(QStringLiteral("yyyy/mm/d"), now), FormatDateTime(QStringLiteral("h:mm:ss"), now)),
            QStringLiteral(" "));
    w.title(QStringLiteral("with ") + ApplicationTitle, QStringLiteral(" "));
    w.title(QStringLiteral(" Start of Avi RIFF "), QStringLiteral("-"));
    w.add(QStringLiteral("</B></COLOR>"));

    int64_t remaining = w.fileSize;
    int64_t pos = 0;
    while (remaining > 0 && !w.halted()) {
        const int64_t r = w.walk(pos, 0, true);
        // 8 is the garbage marker from walk(); a RIFF chunk declaring 0 bytes also returns 8 and
        // likewise ends the walk.
        if (w.end || r == 8 || r <= 0)
            break;
        pos += r;
        remaining -= r;
    }

    // The footer lines are added with always, so they appear even after a cut.
    w.add(QString(), true);
    if (w.stop)
        w.title(QStringLiteral("Canceled by user"), QStringLiteral(" "), QString(), true);
    if (w.end) {
        w.title(QStringLiteral("Unexpected end"), QStringLiteral(" "), QStringLiteral("<COLOR Red><B>"), true);
        w.add(QStringLiteral("</B></COLOR>"), true);
    }
    w.title(QStringLiteral(" End of Header "), QStringLiteral("-"), QString(), true);
    w.title(path, QStringLiteral(" "), QString(), true);
    w.add(QString(TitleWidth, u'-'), true);
    report.Canceled = w.stop;
    report.UnexpectedEnd = w.end;
    // An empty file counts as not RIFF even though walk() never ran.
    report.NotRiff = w.notRiff || w.fileSize == 0;
    report.Damage = w.damage;
    return report;
}

QString RiffReportPlainText(const QStringList& lines)
{
    // Matches <B>, <i>, <COLOR ...> and their closing tags in any case; the text between them
    // stays.
    static const QRegularExpression tags(QStringLiteral("</?(B|i|COLOR)( [^>]*)?>"),
                                         QRegularExpression::CaseInsensitiveOption);
    QString text;
    for (const QString& line : lines) {
        QString plain = line;
        plain.remove(tags);
        // Every line ends with a newline, the last one included.
        text += plain + u'\n';
    }
    return text;
}

}  // namespace ts
