/*
 * Chooses where a program's settings live and gives typed access to them with defaults. The store
 * can be an ini file next to the executable (portable), a per-user file in the user folder
 * (registry-like), or none, and DetectMode picks by which file exists. ShowHook opens the detected
 * store and lets the program load its settings. CloseHook asks for a mode when there is none,
 * writes a header and the program's settings, and flushes. Rectangles, string lists and fonts are
 * stored as a sub-key holding one value per field, and changing mode deletes the files of the
 * modes not in use.
 */
#include "actions/upreferences.h"

#include "actions/actionslog.h"
#include "actions/inipreferences.h"
#include "actions/regpreferences.h"
#include "actions/usaveprefs.h"
#include "base/datetime.h"
#include "base/formatdatetime.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace ts {
namespace {

// Ensures a trailing "/" so that file names can be appended directly.
QString withSlash(const QString& folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

}  // namespace

TPreferencesPlaces DefaultPreferencesPlaces()
{
    TPreferencesPlaces places;
    // Without an application object, ExeFolder and ProgramFile are left unset.
    if (QCoreApplication::instance()) {
        places.ExeFolder = withSlash(QCoreApplication::applicationDirPath());
        places.ProgramFile = QCoreApplication::applicationFilePath();
    }
    // QStandardPaths follows XDG_CONFIG_HOME and falls back to ~/.config.
    places.UserFolder =
        withSlash(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)) +
        QStringLiteral("Veltrane/");
    return places;
}

// Begins with the "none" store, so reads return their defaults until a mode is chosen or detected.
TVeltranePreferences::TVeltranePreferences(TPreferencesPlaces places, QString title)
    : titre(std::move(title)), places_(std::move(places)),
      store_(std::make_unique<TNonePreferencesMan>())
{
    // The caller's folders may lack a trailing slash; IniFileName and UserStoreFileName depend on
    // it being there.
    places_.ExeFolder = withSlash(places_.ExeFolder);
    places_.UserFolder = withSlash(places_.UserFolder);
}

TVeltranePreferences::~TVeltranePreferences()
{
    Flush();
}

QString TVeltranePreferences::IniFileName() const
{
    // For example, ExeFolder "/opt/demo/" and title "Demo" give "/opt/demo/Demo.ini".
    return places_.ExeFolder + titre + QStringLiteral(".ini");
}

QString TVeltranePreferences::UserStoreFileName() const
{
    return places_.UserFolder + titre + QStringLiteral(".conf");
}

TSavePreferences TVeltranePreferences::DetectMode() const
{
    // When both files exist, the portable ini file wins.
    if (QFile::exists(IniFileName()))
        return spPortable;
    if (QFile::exists(UserStoreFileName()))
        return spRegistre;
    return spNone;
}

void TVeltranePreferences::OpenDetectedStore()
{
    mode_ = DetectMode();
    CreateStore();
}

void TVeltranePreferences::ShowHook()
{
    OpenDetectedStore();
    if (OnLoadPrefs)
        OnLoadPrefs(*this);
}

// Does nothing once the settings have been saved. When no mode exists, the user is asked;
// cancelling, or having no AskMode callback, returns false with nothing written or changed.
bool TVeltranePreferences::CloseHook()
{
    if (!hooked_)
        return true;
    if (mode_ == spNone) {
        const QString caption = QString::fromUtf8(SavePrefsCaption).arg(titre);
        const std::optional<TSavePreferences> chosen = AskMode ? AskMode(caption) : std::nullopt;
        if (!chosen)
            return false;
        mode_ = *chosen;
        CreateStore();
    }
    // The chosen mode may itself be "none", in which case nothing is written but the hook is still
    // cleared.
    if (mode_ != spNone) {
        WriteHeader(version);
        if (OnSavePrefs)
            OnSavePrefs(*this);
        Flush();
    }
    hooked_ = false;
    return true;
}

void TVeltranePreferences::SetMode(TSavePreferences mode)
{
    if (mode == mode_)
        return;
    mode_ = mode;
    CreateStore();
}

// The old store is flushed first, so its pending changes reach its own file before it is
// destroyed. After the new store has read its file, the files of the other modes are deleted, so
// that the next DetectMode finds this mode. For example, switching to spNone removes both files.
void TVeltranePreferences::CreateStore()
{
    Flush();
    store_.reset();
    switch (mode_) {
    case spRegistre: store_ = std::make_unique<TRegPreferencesMan>(UserStoreFileName()); break;
    case spPortable: store_ = std::make_unique<TIniPreferencesMan>(IniFileName()); break;
    case spNone: store_ = std::make_unique<TNonePreferencesMan>(); break;
    }
    if (!store_->DamageText().isEmpty())
        Report(store_->DamageText());
    if (OnChangeMode)
        OnChangeMode(mode_);
    if (mode_ != spPortable)
        DeleteIniPrefs();
    if (mode_ != spRegistre)
        DeleteRegistryPrefs();
}

void TVeltranePreferences::DeleteIniPrefs()
{
    if (QFile::exists(IniFileName()) && !QFile::remove(IniFileName()))
        Report(QStringLiteral("The settings file %1 could not be deleted.").arg(IniFileName()));
}

void TVeltranePreferences::DeleteRegistryPrefs()
{
    const QString file = UserStoreFileName();
    if (QFile::exists(file) && !QFile::remove(file))
        Report(QStringLiteral("The settings file %1 could not be deleted.").arg(file));
    // The shared folder goes when nothing else is left in it (rmdir refuses otherwise).
    QDir().rmdir(places_.UserFolder);
}

void TVeltranePreferences::Report(const QString& message)
{
    if (OnProblem)
        OnProblem(message);
    else
        qCWarning(lcActions).noquote() << message;
}

// The reason names the file and the store's error text for the two file-backed stores; for any
// other store it is left empty.
bool TVeltranePreferences::Flush()
{
    if (!store_ || store_->Flush())
        return true;
    QString reason;
    if (auto* ini = dynamic_cast<TIniPreferencesMan*>(store_.get()))
        reason = ini->FileName() + QStringLiteral(": ") + ini->ErrorText();
    else if (auto* reg = dynamic_cast<TRegPreferencesMan*>(store_.get()))
        reason = reg->FileName() + QStringLiteral(": ") + reg->ErrorText();
    Report(QStringLiteral("The settings could not be saved (%1).").arg(reason));
    return false;
}

bool TVeltranePreferences::OpenKey(const QString& name)
{
    // Keys are created when missing, so a later write has somewhere to go.
    return mode_ != spNone && store_->OpenKey(name, true);
}

bool TVeltranePreferences::CloseKey()
{
    return mode_ != spNone && store_->CloseKey();
}

QString TVeltranePreferences::ReadString(const QString& name, const QString& def)
{
    QString value;
    // The default is returned when there is no store, or when the value is missing or has another
    // type.
    return mode_ != spNone && store_->ReadString(name, value) ? value : def;
}

bool TVeltranePreferences::ReadBool(const QString& name, bool def)
{
    bool value = def;
    return mode_ != spNone && store_->ReadBool(name, value) ? value : def;
}

int32_t TVeltranePreferences::ReadInteger(const QString& name, int32_t def)
{
    int32_t value = def;
    return mode_ != spNone && store_->ReadInteger(name, value) ? value : def;
}

double TVeltranePreferences::ReadFloat(const QString& name, double def)
{
    double value = def;
    return mode_ != spNone && store_->ReadFloat(name, value) ? value : def;
}

// All four fields must read; otherwise `target` is left unchanged. The key is closed after a
// successful open so the store returns to its parent.
bool TVeltranePreferences::TryReadRect(const QString& name, TRectValue& target)
{
    if (mode_ == spNone || !store_->OpenKey(name, false))
        return false;
    TRectValue r;
    const bool ok = store_->ReadInteger(QStringLiteral("Top"), r.Top) &&
                    store_->ReadInteger(QStringLiteral("Left"), r.Left) &&
                    store_->ReadInteger(QStringLiteral("Right"), r.Right) &&
                    store_->ReadInteger(QStringLiteral("Bottom"), r.Bottom);
    store_->CloseKey();
    if (ok)
        target = r;
    return ok;
}

TRectValue TVeltranePreferences::ReadRect(const QString& name, const TRectValue& def)
{
    TRectValue r = def;
    return TryReadRect(name, r) ? r : def;
}

// Items come back in the order of the key's value names, whatever those names are; any value that
// is not text makes the whole read fail.
bool TVeltranePreferences::TryReadStrings(const QString& name, QStringList& target)
{
    if (mode_ == spNone || !store_->OpenKey(name, false))
        return false;
    QStringList names, items;
    bool ok = store_->GetValueNames(names);
    for (const QString& valueName : names) {
        QString item;
        if (!(ok = ok && store_->ReadString(valueName, item)))
            break;
        items.append(item);
    }
    store_->CloseKey();
    if (ok)
        target = items;
    return ok;
}

void TVeltranePreferences::ReadStrings(const QString& name, const QStringList& def,
                                       QStringList& target)
{
    // `target` is cleared first, so a failed read leaves exactly `def`.
    target.clear();
    if (!TryReadStrings(name, target))
        target = def;
}

bool TVeltranePreferences::TryReadFont(const QString& name, TFontValue& target)
{
    if (mode_ == spNone || !store_->OpenKey(name, false))
        return false;
    // Starts from a copy of `target`, so fields without a stored value keep what the caller passed
    // in; the booleans and the colour are read into locals so that a failure changes nothing.
    TFontValue f = target;
    bool bold = false, italic = false, strike = false, underline = false;
    int32_t color = 0;
    const bool ok = store_->ReadInteger(QStringLiteral("Charset"), f.Charset) &&
                    store_->ReadInteger(QStringLiteral("Color"), color) &&
                    store_->ReadString(QStringLiteral("Name"), f.Name) &&
                    store_->ReadInteger(QStringLiteral("Pitch"), f.Pitch) &&
                    store_->ReadInteger(QStringLiteral("PixelsperInch"), f.PixelsPerInch) &&
                    store_->ReadInteger(QStringLiteral("Size"), f.Size) &&
                    store_->ReadBool(QStringLiteral("Bold"), bold) &&
                    store_->ReadBool(QStringLiteral("Italic"), italic) &&
                    store_->ReadBool(QStringLiteral("StrikeOut"), strike) &&
                    store_->ReadBool(QStringLiteral("Underline"), underline);
    store_->CloseKey();
    if (!ok)
        return false;
    f.Color = TColorRef(color);
    f.Bold = bold;
    f.Italic = italic;
    f.StrikeOut = strike;
    f.Underline = underline;
    target = f;
    return true;
}

void TVeltranePreferences::ReadFont(const QString& name, const TFontValue& def, TFontValue& target)
{
    // The `target` passed in serves as the base for fields that are not stored.
    if (!TryReadFont(name, target))
        target = def;
}

bool TVeltranePreferences::WriteString(const QString& name, const QString& value)
{
    return mode_ != spNone && store_->WriteString(name, value);
}

bool TVeltranePreferences::WriteBool(const QString& name, bool value)
{
    return mode_ != spNone && store_->WriteBool(name, value);
}

bool TVeltranePreferences::WriteInteger(const QString& name, int32_t value)
{
    return mode_ != spNone && store_->WriteInteger(name, value);
}

bool TVeltranePreferences::WriteFloat(const QString& name, double value)
{
    return mode_ != spNone && store_->WriteFloat(name, value);
}

bool TVeltranePreferences::WriteRect(const QString& name, const TRectValue& value)
{
    if (mode_ == spNone || !store_->OpenKey(name, true))
        return false;
    const bool ok = store_->WriteInteger(QStringLiteral("Left"), value.Left) &&
                    store_->WriteInteger(QStringLiteral("Top"), value.Top) &&
                    store_->WriteInteger(QStringLiteral("Right"), value.Right) &&
                    store_->WriteInteger(QStringLiteral("Bottom"), value.Bottom);
    // The key is closed even when a write fails, so the store returns to its parent.
    return store_->CloseKey() && ok;
}

bool TVeltranePreferences::WriteStrings(const QString& name, const QStringList& value)
{
    if (mode_ == spNone || !store_->OpenKey(name, true))
        return false;
    // Old values are removed first, so a shorter list leaves no stale entries; three items are
    // written as String0, String1 and String2.
    QStringList old;
    store_->GetValueNames(old);
    for (const QString& valueName : old)
        store_->DeleteValue(valueName);
    bool ok = true;
    for (qsizetype i = 0; i < value.size() && ok; ++i)
        ok = store_->WriteString(QStringLiteral("String%1").arg(i), value[i]);
    return store_->CloseKey() && ok;
}

bool TVeltranePreferences::WriteFont(const QString& name, const TFontValue& value)
{
    if (mode_ == spNone || !store_->OpenKey(name, true))
        return false;
    const bool ok = store_->WriteInteger(QStringLiteral("Charset"), value.Charset) &&
                    store_->WriteInteger(QStringLiteral("Color"), int32_t(value.Color)) &&
                    store_->WriteString(QStringLiteral("Name"), value.Name) &&
                    store_->WriteInteger(QStringLiteral("Pitch"), value.Pitch) &&
                    store_->WriteInteger(QStringLiteral("PixelsperInch"), value.PixelsPerInch) &&
                    store_->WriteInteger(QStringLiteral("Size"), value.Size) &&
                    store_->WriteBool(QStringLiteral("Bold"), value.Bold) &&
                    store_->WriteBool(QStringLiteral("Italic"), value.Italic) &&
                    store_->WriteBool(QStringLiteral("StrikeOut"), value.StrikeOut) &&
                    store_->WriteBool(QStringLiteral("Underline"), value.Underline);
    return store_->CloseKey() && ok;
}

bool TVeltranePreferences::DeleteValue(const QString& name)
{
    if (mode_ == spNone)
        return false;
    // Both are tried, because a setting may be a plain value or a sub-key (rectangle, list, font)
    // with the same name.
    const bool value = store_->DeleteValue(name);
    const bool key = store_->DeleteKey(name);
    return value || key;
}

bool TVeltranePreferences::WriteHeader(const QString& versionText)
{
    // The three writes are made one after another, so a failure in one does not skip the others.
    const bool a = WriteString(QStringLiteral("Version"), versionText);
    const bool b = WriteString(QStringLiteral("Last saving"),
                               FormatDateTime(QStringLiteral("yyyy/mm/dd hh:mm:ss"), LocalNow()));
    const bool c = WriteString(QStringLiteral("ExeName"), places_.ProgramFile);
    return a && b && c;
}

}  // namespace ts
