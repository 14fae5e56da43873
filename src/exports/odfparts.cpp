/*
 * Writes the shared parts of OpenDocument packages: the namespace attributes and version of a root
 * element, the mimetype, manifest and meta entries added to a TZipPackage, and the byte forms that
 * text, lengths and colours take in the XML. The manifest lists content.xml, styles.xml and
 * meta.xml plus any ready-made file-entry XML passed as extraEntries.
 */
#include "exports/odfparts.h"

namespace ts {

// Inserted right after a root element's name, as AddOdfMeta does, so it starts with a space; it
// also carries office:version.
const char* const OdfNamespaces =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:xlink=\"http://www.w3.org/1999/xlink\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\""
    " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\""
    " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
    " xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\""
    " office:version=\"1.2\"";

void AddOdfMimetype(TZipPackage& package, const char* mediaType)
{
    package.Add(QStringLiteral("mimetype"), QByteArray(mediaType), false);
}

void AddOdfManifest(TZipPackage& package, const char* mediaType, const QByteArray& extraEntries)
{
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
        "manifest:version=\"1.2\">"
        "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" manifest:media-type=\"";
    // The media type is that of the whole package, given in the entry for the root path "/".
    xml += mediaType;
    xml += "\"/>"
           "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
           "<manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>"
           "<manifest:file-entry manifest:full-path=\"meta.xml\" manifest:media-type=\"text/xml\"/>";
    xml += extraEntries;
    xml += "</manifest:manifest>";
    package.Add(QStringLiteral("META-INF/manifest.xml"), xml);
}

void AddOdfMeta(TZipPackage& package, const QString& generator, const QString& title)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-meta";
    xml += OdfNamespaces;
    xml += "><office:meta><meta:generator>" + XmlText(generator) + "</meta:generator><dc:title>" + XmlText(title) +
           "</dc:title></office:meta></office:document-meta>";
    package.Add(QStringLiteral("meta.xml"), xml);
}

QByteArray OdfText(const QString& text, bool tabs)
{
    // XmlChars keeps the characters XML allows; tabs become spaces unless tabs is set, in which
    // case each one becomes a <text:tab/> element.
    QString allowed = XmlChars(text);
    if (!tabs)
        allowed.replace(u'\t', u' ');
    QByteArray out;
    qsizetype i = 0;
    const qsizetype size = allowed.size();
    while (i < size) {
        const QChar c = allowed[i];
        if (c == u'\t') {
            out += "<text:tab/>";
            ++i;
        } else if (c == u' ') {
            qsizetype end = i;
            while (end < size && allowed[end] == u' ')
                ++end;
            // Example: "a   b" has a run of 3 between words, written as one plain space and
            // <text:s text:c="2"/>; a single leading or trailing space becomes <text:s/>, because
            // a plain space there would not be kept.
            qsizetype run = end - i;
            // One space between words is kept as it is; the others are counted.
            if (i > 0 && end < size) {
                out += ' ';
                --run;
            }
            if (run == 1)
                out += "<text:s/>";
            else if (run > 1)
                out += "<text:s text:c=\"" + QByteArray::number(run) + "\"/>";
            i = end;
        } else {
            qsizetype end = i;
            while (end < size && allowed[end] != u' ' && allowed[end] != u'\t')
                ++end;
            // A stretch without spaces or tabs is escaped as XML text.
            out += XmlText(allowed.mid(i, end - i));
            i = end;
        }
    }
    return out;
}

QByteArray Cm(double value)
{
    // Three decimals: 2.5 gives "2.500cm".
    return QByteArray::number(value, 'f', 3) + "cm";
}

QByteArray OdfColor(unsigned rgb)
{
    // Only the low 24 bits count, padded to six hex digits: 0xFF gives "#0000ff".
    return "#" + QByteArray::number(rgb & 0xFFFFFF, 16).rightJustified(6, '0');
}

}  // namespace ts
