#include "graphs/avifichier.h"

namespace ts {

std::mutex& FileRecordLock()
{
    static std::mutex lock;
    return lock;
}

TaviFichier::TaviFichier(const QString& path) : TSRFichier(path)
{
    DatecodeKey = QString(QChar(0xFF));
}

QString TaviFichier::GetSortKey(const QString& sortId) const
{
    if (sortId == QLatin1String("datecode"))
        return DatecodeSortKey;
    if (sortId == QLatin1String("timecode"))
        return TimecodeSortKey;
    if (sortId == QLatin1String("duration"))
        return DurationSortKey;
    return TSRFichier::GetSortKey(sortId);
}

}  // namespace ts
