#pragma once
// Delphi-compatible date-time formatting. Patterns are the ones users type into the
// program's settings: ddddd, dddddd, c, t, tt, d, dd, ddd, dddd, m, mm, mmm, mmmm, yy,
// yyyy, h, hh, n, nn, s, ss, z, zzz, am/pm, a/p, ampm, "/", ":" and quoted text.

#include "base/datetime.h"

#include <QLocale>
#include <QString>
#include <QStringList>

namespace ts {

struct FormatSettings {
    QString shortDateFormat;  // in the pattern language above, e.g. "dd/mm/yyyy"
    QString longDateFormat;
    QString shortTimeFormat;
    QString longTimeFormat;
    QChar dateSeparator;      // what "/" prints
    QChar timeSeparator;      // what ":" prints
    QString timeAMString;     // what "ampm" prints
    QString timePMString;
    QStringList shortMonthNames;  // 12 entries each
    QStringList longMonthNames;
    QStringList shortDayNames;    // 7 entries each, Sunday first
    QStringList longDayNames;

    // Formats and names of a locale, with its date and time patterns translated into the
    // pattern language above.
    static FormatSettings fromLocale(const QLocale& locale);
    // The user's locale, read once and kept for the whole process.
    static const FormatSettings& system();
};

// Converts a QLocale/QDateTime pattern ("dd.MM.yyyy HH:mm") into the pattern language.
QString DelphiPatternFromQt(const QString& qtPattern);

QString FormatDateTime(const QString& pattern, TDateTime value,
                       const FormatSettings& settings = FormatSettings::system());

}  // namespace ts
