#include "actions/preferencesman.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace ts {

TPreferencesMan::~TPreferencesMan() = default;

QString TPreferencesMan::ChildPath(const QString& name) const
{
    if (name.isEmpty())
        return path_;
    return path_.isEmpty() ? name : path_ + u'\\' + name;
}

QString TPreferencesMan::ParentPath() const
{
    const qsizetype at = path_.lastIndexOf(u'\\');
    return at < 0 ? QString() : path_.left(at);
}

bool SavePreferencesFile(const QString& path, const QByteArray& bytes, QString* error)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        if (error)
            *error = QStringLiteral("cannot create the folder %1").arg(info.absolutePath());
        return false;
    }
    // QSaveFile writes a temporary file beside the target, syncs it to disk and renames it
    // over the target in commit(); on any failure the target is left as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

bool KeepDamagedCopy(const QString& path, const QByteArray& bytes)
{
    const QString badPath = path + QStringLiteral(".bad");
    QFile old(badPath);
    if (old.open(QIODevice::ReadOnly) && old.size() == bytes.size() && old.readAll() == bytes)
        return false;
    SavePreferencesFile(badPath, bytes);
    return true;
}

}  // namespace ts
