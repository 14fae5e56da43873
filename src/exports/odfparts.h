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

// A length in centimetres as ODF writes it ("2.54cm").
QByteArray Cm(double value);
// A colour 0xRRGGBB as "#rrggbb".
QByteArray OdfColor(unsigned rgb);

}  // namespace ts
