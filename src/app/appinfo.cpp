/*
 * Composes the program's identity texts: a fixed version, the title built from it, and the window
 * caption and preferences' version text built from the title, plus the formatted build date.
 */
#include "app/appinfo.h"

#include "base/datetime.h"
#include "base/formatdatetime.h"

namespace ts {

QString ApplicationVersion()
{
    return QString::asprintf("%d.%d.%d", 1, 0, 0);
}

QString ApplicationTitle()
{
    return QString::fromLatin1(ApplicationShortTitle) + u' ' + ApplicationVersion() + QStringLiteral(" en");
}

QString BuildDate()
{
    TDateTime date = 0;
    TryEncodeDate(2023, 10, 8, date);
    return FormatDateTime(QStringLiteral("yyyy/mm/dd"), date);
}

QString MainWindowCaption()
{
    return ApplicationTitle() + QStringLiteral(" by ") + QString::fromLatin1(ApplicationMaker);
}

QString PreferencesVersion()
{
    // Differs from MainWindowCaption only in its two blanks.
    return ApplicationTitle() + QStringLiteral(" by  ") + QString::fromLatin1(ApplicationMaker);
}

}  // namespace ts
