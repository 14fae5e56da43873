// What the scene exports and the file-list export share (the program and the moment their
// documents name, column widths), apart from the scene exports so that the file-list export
// takes in no picture encoding (Qt's GUI library).

#include "exports/sceneexports.h"

namespace ts {

QString TExportInfo::ApplicationTitle() const
{
    return QStringLiteral("Tapestamp ") + Version + u' ' + Language;
}

TDateTime TExportInfo::NowOrCurrent() const
{
    if (Now != 0)
        return Now;
    return LocalNow();
}

double ColumnChars(const QString& text)
{
    double width = 0;
    for (const QChar c : text) {
        if (c.isLowSurrogate())
            continue;
        const char16_t u = c.unicode();
        // CJK, Hangul and full-width forms take about two columns.
        const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7A3) ||
                          (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFF00 && u <= 0xFF60) || c.isHighSurrogate();
        width += wide ? 2 : 1;
    }
    return width;
}

}  // namespace ts
