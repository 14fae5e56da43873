#pragma once
// The portable store: an ini-like text file beside the program, UTF-16 little-endian with
// a byte-order mark and CR LF line ends, held in memory as a list of lines.
//
// A key is a section "[path]" (the root is "[]", a sub-key's path is its parent's path,
// "\" and its name); its body runs from the line after the header to the first empty line
// or the next header. A value is a body line "name=value"; names and headers are compared
// without regard to letter case. New sections go at the end of the file after an empty
// line; new values at the end of their section's body.

#include "actions/preferencesman.h"

namespace ts {

class TIniPreferencesMan final : public TPreferencesMan {
public:
    // Reads `fileName` when it exists. A file that cannot be read in full keeps what can
    // be read, is kept aside as fileName + ".bad", and sets DamageText().
    explicit TIniPreferencesMan(const QString& fileName);
    // Writes the file when something changed (Flush).
    ~TIniPreferencesMan() override;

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

    // Writes the whole file now, changed or not.
    bool Save();
    const QString& FileName() const { return fileName_; }
    const QStringList& Lines() const { return lines_; }
    const QString& ErrorText() const { return error_; }

    // The file's bytes for a list of lines, and back. Decode keeps every line it can read:
    // a file without the byte-order mark (UTF-8 or UTF-16 without it), a truncated one, or
    // lines with broken characters give what is readable and a description in `damage`.
    static QByteArray Encode(const QStringList& lines);
    static QStringList Decode(const QByteArray& bytes, QString* damage);

private:
    qsizetype FindSection(const QString& path) const;  // the header line, or -1
    qsizetype BodyEnd(qsizetype header) const;        // the line after the body
    qsizetype FindValue(const QString& name) const;   // in the current section, or -1
    bool ReadValue(const QString& name, QString& text) const;

    QString fileName_;
    QStringList lines_;
    QString error_;
    bool dirty_ = false;
};

}  // namespace ts
