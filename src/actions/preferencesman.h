#pragma once
// The key/value stores behind the preferences. A store has a current key named by a path
// relative to its root ("" is the root, levels joined with "\"); values are named, keys
// hold sub-keys. No operation throws: each returns false when it fails.
//
// Stores keep their data in memory and reach the disk only in Flush() (and on destruction
// when something changed), as one atomic replacement of the file: a crash or a full disk
// during a save leaves the old or the new file, never a mix; two processes saving at the
// same time leave the file of one of them whole.

#include <QString>
#include <QStringList>

#include <cstdint>

namespace ts {

class TPreferencesMan {
public:
    virtual ~TPreferencesMan();

    virtual bool GetValueNames(QStringList& list) = 0;  // appended, in the store's order
    virtual bool GetKeyNames(QStringList& list) = 0;
    // Makes the sub-key `name` of the current key current; creates it when missing and
    // `create` is true. An empty name leaves the current key as it is.
    virtual bool OpenKey(const QString& name, bool create) = 0;
    virtual bool CloseKey() = 0;  // the parent becomes current (the root stays the root)
    virtual bool WriteString(const QString& name, const QString& text) = 0;
    virtual bool ReadString(const QString& name, QString& text) = 0;
    virtual bool DeleteValue(const QString& name) = 0;
    virtual bool WriteBool(const QString& name, bool value) = 0;
    virtual bool ReadBool(const QString& name, bool& value) = 0;
    virtual bool WriteInteger(const QString& name, int32_t value) = 0;
    virtual bool ReadInteger(const QString& name, int32_t& value) = 0;
    virtual bool WriteFloat(const QString& name, double value) = 0;
    virtual bool ReadFloat(const QString& name, double& value) = 0;
    // Removes the sub-key `name` of the current key with everything below it.
    virtual bool DeleteKey(const QString& name) = 0;
    // Writes what changed since the last flush; true when there was nothing to write.
    virtual bool Flush() = 0;

    const QString& CurrentPath() const { return path_; }
    // Set when the stored data could not be read in full: what was lost and where the
    // damaged file was kept. Said once, by the preferences component.
    const QString& DamageText() const { return damage_; }

protected:
    // The path of the sub-key `name` of the current key.
    QString ChildPath(const QString& name) const;
    // The path of the parent of the current key.
    QString ParentPath() const;

    QString path_;
    QString damage_;
};

// Stores nothing: opening and closing keys and every write succeed and do nothing; every
// read, deletion and listing fails.
class TNonePreferencesMan final : public TPreferencesMan {
public:
    bool GetValueNames(QStringList&) override { return false; }
    bool GetKeyNames(QStringList&) override { return false; }
    bool OpenKey(const QString&, bool) override { return true; }
    bool CloseKey() override { return true; }
    bool WriteString(const QString&, const QString&) override { return true; }
    bool ReadString(const QString&, QString&) override { return false; }
    bool DeleteValue(const QString&) override { return false; }
    bool WriteBool(const QString&, bool) override { return true; }
    bool ReadBool(const QString&, bool&) override { return false; }
    bool WriteInteger(const QString&, int32_t) override { return true; }
    bool ReadInteger(const QString&, int32_t&) override { return false; }
    bool WriteFloat(const QString&, double) override { return true; }
    bool ReadFloat(const QString&, double&) override { return false; }
    bool DeleteKey(const QString&) override { return false; }
    bool Flush() override { return true; }
};

// The largest settings file read; anything beyond is not a settings file.
constexpr qint64 MaxPreferencesFileSize = 16 * 1024 * 1024;

// Writes `bytes` to `path` atomically (temporary file in the same folder, flushed to disk,
// renamed over the old file). Creates the folder when missing.
bool SavePreferencesFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Keeps `bytes` (a file that could not be read in full) beside `path` as path + ".bad".
// Returns false when an identical copy is already there, so a damage is reported once.
bool KeepDamagedCopy(const QString& path, const QByteArray& bytes);

}  // namespace ts
