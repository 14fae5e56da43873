/*
 * Turns the path into a local-file URL and asks the desktop to open it.
 */
#include "exports/opendocument.h"

#include <QDesktopServices>
#include <QUrl>

namespace ts {

bool OpenInDefaultApplication(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace ts
