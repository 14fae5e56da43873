#pragma once
// The per-user store ("normal" mode): keys with sub-keys, holding named values of three
// types (text, 32-bit signed integer, binary bytes), kept in one UTF-8 text file per
// program under $XDG_CONFIG_HOME/Veltrane/. Key and value names are compared without
// regard to letter case; values keep the order in which they were first written.
//
// The file, written whole at every flush (see TPreferencesMan):
//
//   ; Veltrane settings store 1
//   []
//   "Version"="Tapestamp 1.0.0 en by  Veltrane"
//   [UIForm]
//   "Volume"=dword:5000
//   "DecalageDisplay"=hex:00,00,00,00,00,00,f0,3f
//   [UIForm\FileNames]
//   "String0"="/home/ann/Videos/holiday.avi"
//
// - A line "[path]" starts a key: the path below the store's root, levels joined with
//   "\" ("[]" is the root). Every key is listed, also one without values.
// - A value line is a quoted name, "=", and the value: a quoted text, "dword:" and a
//   decimal number, or "hex:" and bytes as two hexadecimal digits each, separated by ",".
// - In quoted names and texts, \\ is a backslash, \" a quote, \r \n \t the control
//   characters, \uXXXX any UTF-16 code unit; every other character stands for itself.
// - Empty lines and lines starting with ";" or "#" are ignored.
// A line that cannot be read is dropped, the file is kept aside as ".bad" and the rest
// is read.

#include "actions/preferencesman.h"

#include <QByteArray>

#include <memory>
#include <vector>

namespace ts {

struct TRegValue {
    enum class Type { Text, Dword, Binary } type = Type::Text;
    QString name;
    QString text;
    int32_t dword = 0;
    QByteArray bytes;
};

struct TRegKey {
    QString name;
    std::vector<TRegValue> values;
    std::vector<std::unique_ptr<TRegKey>> keys;

    TRegKey* Child(const QString& childName) const;
    TRegKey& AddChild(const QString& childName);
    TRegValue* Value(const QString& valueName);
};

class TRegPreferencesMan final : public TPreferencesMan {
public:
    // Reads `fileName` when it exists; a damaged file is handled as the ini store does.
    explicit TRegPreferencesMan(const QString& fileName);
    ~TRegPreferencesMan() override;  // flushes

    bool GetValueNames(QStringList& list) override;
    bool GetKeyNames(QStringList& list) override;
    bool OpenKey(const QString& name, bool create) override;
    bool CloseKey() override;
    bool WriteString(const QString& name, const QString& text) override;
    bool ReadString(const QString& name, QString& text) override;
    bool DeleteValue(const QString& name) override;
    bool WriteBool(const QString& name, bool value) override;
    bool ReadBool(const QString& name, bool& value) override;
    bool WriteInteger(const QString& name, int32_t value) override;
    bool ReadInteger(const QString& name, int32_t& value) override;
    bool WriteFloat(const QString& name, double value) override;
    bool ReadFloat(const QString& name, double& value) override;
    bool DeleteKey(const QString& name) override;
    bool Flush() override;

    bool Save();  // writes the file now, changed or not
    const QString& FileName() const { return fileName_; }
    const QString& ErrorText() const { return error_; }

    // The file's text for a tree, and back; Parse keeps every line it can read and
    // describes what it could not in `damage`.
    static QByteArray Serialize(const TRegKey& root);
    static std::unique_ptr<TRegKey> Parse(const QByteArray& bytes, QString* damage);

private:
    TRegKey* Find(const QString& path, bool create);
    TRegValue& Put(const QString& name, TRegValue::Type type);

    QString fileName_;
    std::unique_ptr<TRegKey> root_;
    TRegKey* current_ = nullptr;
    QString error_;
    bool dirty_ = false;
};

}  // namespace ts
