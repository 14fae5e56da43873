#pragma once
// Opening a finished export in the user's default application for its type (the desktop
// program does this after each export; the command-line tool does not).

#include <QString>

namespace ts {

// Asks the desktop to open `path`; false when no application took it. Needs a
// QGuiApplication; call it on the main thread.
bool OpenInDefaultApplication(const QString& path);

}  // namespace ts
