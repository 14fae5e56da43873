#pragma once
// XML packages (OpenDocument, Office Open XML) written through libzip, and the escaping of
// text into their XML.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <deque>

namespace ts {

// The parts of one package, kept in memory until Write puts them into a zip file in the
// order they were added. OpenDocument wants its "mimetype" part first and stored
// uncompressed: add it first with compress false.
class TZipPackage {
public:
    void Add(const QString& name, QByteArray data, bool compress = true);
    // Writes the zip file at `path` (replacing what is there). False with `error` set on
    // failure; a partial file may be left at `path` for the caller to remove.
    bool Write(const QString& path, QString& error) const;

private:
    struct Part {
        QString name;
        QByteArray data;
        bool compress;
    };
    std::deque<Part> parts_;
};

// `text` without the characters XML 1.0 forbids: NUL and the other control characters but
// tab, CR and LF, unpaired surrogates, U+FFFE and U+FFFF.
QString XmlChars(const QString& text);
// `text` with the XML special characters escaped and the characters XML 1.0 forbids
// (control characters other than tab, CR and LF, unpaired surrogates, U+FFFE and U+FFFF)
// left out, as UTF-8.
QByteArray XmlText(const QString& text);
// The same for an attribute value (quotes escaped as well).
QByteArray XmlAttr(const QString& text);
// `text` in lines: CR LF, CR and LF each end one.
QStringList TextLines(const QString& text);

}  // namespace ts
