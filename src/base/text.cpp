#include "base/text.h"

#include <cfenv>
#include <cmath>

namespace ts {

int64_t Round(double value)
{
    // nearbyint follows the current rounding mode, which is round-to-nearest-even unless
    // someone changed it; make sure of it without disturbing the caller.
    const int previous = std::fegetround();
    if (previous != FE_TONEAREST)
        std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(value);
    if (previous != FE_TONEAREST)
        std::fesetround(previous);
    if (!(r >= -9.2e18 && r <= 9.2e18))
        return 0;  // NaN or out of range: nothing sensible to return
    return int64_t(r);
}

QString ReplaceAllIgnoreCase(const QString& text, const QString& from, const QString& to)
{
    if (from.isEmpty())
        return text;
    QString out = text;
    return out.replace(from, to, Qt::CaseInsensitive);
}

namespace {

// Index of the dot that starts the extension, or -1.
qsizetype extensionDot(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    const qsizetype slash = path.lastIndexOf(u'/');
    return dot > slash ? dot : -1;
}

}  // namespace

QString ExtractFileExt(const QString& path)
{
    const qsizetype dot = extensionDot(path);
    return dot < 0 ? QString() : path.mid(dot);
}

QString ChangeFileExt(const QString& path, const QString& ext)
{
    const qsizetype dot = extensionDot(path);
    return (dot < 0 ? path : path.left(dot)) + ext;
}

QString ExtractFileName(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString ExtractFilePath(const QString& path)
{
    return path.left(path.lastIndexOf(u'/') + 1);
}

QString ExtractFileDir(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QString();
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString IncludeTrailingPathDelimiter(const QString& path)
{
    return path.endsWith(u'/') ? path : path + u'/';
}

}  // namespace ts
