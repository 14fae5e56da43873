#pragma once
// What the two OpenDocument writers share: the fixed parts of a package and the namespaces
// of its XML.

#include "exports/zippackage.h"

#include <QByteArray>
#include <QString>

namespace ts {

// The namespace declarations of office:document-content and office:document-styles.
extern const char* const OdfNamespaces;

// Starts a package of the given media type ("application/vnd.oasis.opendocument.text"):
// the stored "mimetype" part.
void AddOdfMimetype(TZipPackage& package, const char* mediaType);
// META-INF/manifest.xml naming content.xml, styles.xml, meta.xml and `extraEntries`
// (manifest:file-entry elements of pictures).
void AddOdfManifest(TZipPackage& package, const char* mediaType, const QByteArray& extraEntries = {});
// meta.xml naming the program as the document's generator.
void AddOdfMeta(TZipPackage& package, const QString& generator, const QString& title);

// One paragraph's text as ODF carries it: escaped as XmlText, with tabs as <text:tab/> and
// the spaces that ODF readers would collapse or strip (runs of spaces, spaces at either
// end) as <text:s/>. Spreadsheet cells take no tab (Calc drops them): there `tabs` false
// writes a space for each.
QByteArray OdfText(const QString& text, bool tabs = true);

// A length in centimetres as ODF writes it ("2.54cm").
QByteArray Cm(double value);
// A colour 0xRRGGBB as "#rrggbb".
QByteArray OdfColor(unsigned rgb);

}  // namespace ts
