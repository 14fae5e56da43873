/*
 * Keeps named byte parts in memory and writes them into a new zip file with libzip, in the order
 * added, each deflated or stored as asked. Also filters and escapes QString text for XML as UTF-8.
 * escaped runs XmlChars before escaping, so XmlText and XmlAttr never emit a character XML 1.0
 * forbids.
 */
#include "exports/zippackage.h"

#include <QFile>

#include <zip.h>

namespace ts {

void TZipPackage::Add(const QString& name, QByteArray data, bool compress)
{
    // The data is moved in; a name given twice makes zip_file_add fail during Write.
    parts_.push_back({name, std::move(data), compress});
}

bool TZipPackage::Write(const QString& path, QString& error) const
{
    int code = 0;
    // ZIP_TRUNCATE empties an existing file instead of adding to it.
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        error = QString::fromLocal8Bit(zip_error_strerror(&e));
        zip_error_fini(&e);
        return false;
    }
    // Each later failure takes libzip's message and discards the archive, so nothing more is
    // written through it.
    const auto fail = [&] {
        error = QString::fromLocal8Bit(zip_strerror(zip));
        zip_discard(zip);
        return false;
    };
    // Each part becomes a buffer source whose bytes stay owned by parts_, since the freeing flag
    // is 0.
    for (const Part& part : parts_) {
        // The parts outlive the archive, so libzip reads them in place.
        zip_source_t* source = zip_source_buffer(zip, part.data.constData(), zip_uint64_t(part.data.size()), 0);
        if (!source)
            return fail();
        const zip_int64_t index = zip_file_add(zip, part.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // A source that zip_file_add refused still belongs to the caller, so it is freed here.
            zip_source_free(source);
            return fail();
        }
        // Compressed parts are deflated at level 6; stored parts get level 0.
        zip_set_file_compression(zip, zip_uint64_t(index), part.compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                 part.compress ? 6 : 0);
    }
    // The parts are read and the file written only here.
    if (zip_close(zip) != 0)
        return fail();
    return true;
}

QString XmlChars(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        // A valid pair is kept whole, both halves at once; a lone half falls to the surrogate test
        // below.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
            continue;
        }
        // Example: "a", U+0001, "b" gives "ab"; DEL (0x7F) and every other character above 0x1F
        // but U+FFFE and U+FFFF stay.
        if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF || (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r'))
            continue;
        out += c;
    }
    return out;
}

namespace {

QByteArray escaped(const QString& raw, bool attribute)
{
    const QString text = XmlChars(raw);
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        // Apostrophes stay as they are, so XmlAttr output belongs between double quotes.
        case u'"': out += attribute ? QLatin1String("&quot;") : QLatin1String("\""); break;
        // Line ends inside attributes would be read back as spaces.
        case u'\n': out += attribute ? QLatin1String("&#10;") : QLatin1String("\n"); break;
        // CR is always written as a character reference, since XML readers turn a literal CR into
        // LF.
        case u'\r': out += attribute ? QLatin1String("&#13;") : QLatin1String("&#13;"); break;
        // In attributes a literal tab would be read back as a space.
        case u'\t': out += attribute ? QLatin1String("&#9;") : QLatin1String("\t"); break;
        default: out += c;
        }
    }
    return out.toUtf8();
}

}  // namespace

QStringList TextLines(const QString& text)
{
    QString lines = text;
    // CR LF is joined first so it ends one line, not two: "a\r\nb\rc" gives a, b, c. A final line
    // end yields a last empty line, and an empty text gives one empty line.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(u'\r', u'\n');
    return lines.split(u'\n');
}

QByteArray XmlText(const QString& text)
{
    return escaped(text, false);
}

QByteArray XmlAttr(const QString& text)
{
    return escaped(text, true);
}

}  // namespace ts
