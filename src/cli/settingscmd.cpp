/*
 * Implements the "settings" verb, and gives the other verbs their starting values from the desktop
 * program's stored settings. Each subcommand builds a Preferences object, which opens the store it
 * detects. It reads or writes values through the program's setting table and ends in finish, which
 * flushes the store and checks stdout. StoredSettings opens the store once for reading and hands
 * typed values with fallbacks to the three ApplyStored functions. Reads never create a store; a
 * write with no store in use first switches to the per-user store.
 */
#include "cli/settingscmd.h"

#include "actions/programsettings.h"
#include "actions/upreferences.h"
#include "engine/dmaction.h"
#include "filters/inlaysettings.h"
#include "filters/inlaytext.h"
#include "graphs/avifichier.h"

#include <cstdio>

namespace ts {
namespace {

const char* const Usage =
    "usage: tapestamp-cli settings COMMAND\n"
    "  list                    every setting: NAME=VALUE, in the order the program keeps them\n"
    "  get NAME                the value of one setting (its stored value or its default)\n"
    "  set NAME VALUE          stores a value; texts as they are, numbers in decimal,\n"
    "                          booleans True/False, lists as comma text (a,\"b c\"),\n"
    "                          rectangles (left,top,right,bottom), fonts as\n"
    "                          name,size,$BBGGRR,bold,italic,underline,strikeout\n"
    "  reset NAME              removes the stored value: the default applies again\n"
    "  mode [normal|portable|none]\n"
    "                          shows where the settings are kept, or moves them: normal is\n"
    "                          the per-user store, portable the ini file beside the program,\n"
    "                          none deletes them\n"
    "NAME is a setting's script name (FormatAfficherDatecode) or its action name\n"
    "(waFormatAfficherDatecode), letter case ignored.\n";

// The storage the desktop program beside this tool would use.
TPreferencesPlaces places()
{
    // The program file is set to "tapestamp" in this tool's folder, so the store found is the one
    // the desktop program beside it would use.
    TPreferencesPlaces p = DefaultPreferencesPlaces();
    p.ProgramFile = p.ExeFolder + QStringLiteral("tapestamp");
    return p;
}

struct Preferences {
    // OnProblem is set before the store is opened, so problems while opening are printed too.
    Preferences() : gp(places())
    {
        gp.OnProblem = [](const QString& message) {
            std::fprintf(stderr, "tapestamp-cli: %s\n", qPrintable(message));
        };
        gp.OpenDetectedStore();
    }
    TVeltranePreferences gp;
};

int usage()
{
    std::fputs(Usage, stderr);
    return 2;
}

const TSettingInfo* find(const QString& name)
{
    // On an unknown name the error is printed here and the callers return 2.
    const TSettingInfo* info = FindProgramSetting(name);
    if (!info)
        std::fprintf(stderr, "tapestamp-cli: no setting is named \"%s\" (see: tapestamp-cli settings list)\n",
                     qPrintable(name));
    return info;
}

// Opens the key of the settings for reading; a store without it is left unchanged (a
// read never writes) and every setting has its default.
bool openForReading(TVeltranePreferences& gp)
{
    // With no store in use, or no settings key in it, this returns false and every setting reads
    // as its default.
    return gp.Mode() != spNone && gp.Store().OpenKey(QString::fromLatin1(SettingsKey), false);
}

TSettingValue current(TVeltranePreferences& gp, bool opened, const TSettingInfo& info)
{
    // A value that is stored but cannot be read also falls back to the default.
    const std::optional<TSettingValue> stored = opened ? ReadStoredSetting(gp, info) : std::nullopt;
    return stored.value_or(SettingDefault(info));
}

void print(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
}

int finish(Preferences& p)
{
    // A failed flush gives status 1; any message comes through OnProblem.
    if (!p.gp.Flush())
        return 1;
    std::fflush(stdout);
    // Checked last, so a write error on stdout (a full disk, a closed pipe) also gives 1.
    return std::ferror(stdout) ? 1 : 0;
}

QString modeName(TSavePreferences mode)
{
    switch (mode) {
    case spRegistre: return QStringLiteral("normal");
    case spPortable: return QStringLiteral("portable");
    case spNone: break;
    }
    return QStringLiteral("none");
}

QString storageName(TVeltranePreferences& gp)
{
    switch (gp.Mode()) {
    case spRegistre: return gp.UserStoreFileName();
    case spPortable: return gp.IniFileName();
    case spNone: break;
    }
    return QString();
}

// Makes sure a storage exists before a change: without one, the per-user store.
void ensureStore(TVeltranePreferences& gp)
{
    // Without a store, a write would have nowhere to go, so the per-user store is chosen and the
    // user is told where it is.
    if (gp.Mode() != spNone)
        return;
    gp.SetMode(spRegistre);
    std::fprintf(stderr, "tapestamp-cli: the settings are now kept in %s\n",
                 qPrintable(gp.UserStoreFileName()));
}

int list()
{
    Preferences p;
    const bool opened = openForReading(p.gp);
    // Every setting is printed, stored or not, in the table's order.
    for (const TSettingInfo& info : ProgramSettings())
        print(QString::fromLatin1(info.ScriptName) + u'=' + SettingText(current(p.gp, opened, info)));
    return finish(p);
}

int get(const QString& name)
{
    const TSettingInfo* info = find(name);
    if (!info)
        return 2;
    Preferences p;
    const bool opened = openForReading(p.gp);
    print(SettingText(current(p.gp, opened, *info)));
    return finish(p);
}

int set(const QString& name, const QString& text)
{
    const TSettingInfo* info = find(name);
    if (!info)
        return 2;
    QString error;
    // The text is parsed before the store is touched, so bad text gives 2 and changes nothing.
    const std::optional<TSettingValue> value = SettingFromText(*info, text, &error);
    if (!value) {
        std::fprintf(stderr, "tapestamp-cli: %s: %s\n", info->ScriptName, qPrintable(error));
        return 2;
    }
    Preferences p;
    ensureStore(p.gp);
    // The header is written before the key is opened.
    p.gp.WriteHeader(PreferencesVersionText());
    bool ok = p.gp.OpenKey(QString::fromLatin1(SettingsKey)) && WriteSetting(p.gp, *info, *value);
    // The key is closed whether or not the write succeeded.
    p.gp.CloseKey();
    if (!ok) {
        std::fprintf(stderr, "tapestamp-cli: %s: the value cannot be stored in %s\n",
                     info->ScriptName, qPrintable(storageName(p.gp)));
        return 1;
    }
    return finish(p);
}

int reset(const QString& name)
{
    const TSettingInfo* info = find(name);
    if (!info)
        return 2;
    Preferences p;
    // With nothing stored there is nothing to remove, and the status is still 0.
    if (openForReading(p.gp)) {
        // The value is removed by its script name, whichever of the two names the user gave.
        p.gp.DeleteValue(QString::fromLatin1(info->ScriptName));
        p.gp.CloseKey();
    }
    return finish(p);
}

int mode(const QStringList& args)
{
    Preferences p;
    if (args.isEmpty()) {
        const QString where = storageName(p.gp);
        print(modeName(p.gp.Mode()) + (where.isEmpty() ? QString() : u' ' + where));
        return finish(p);
    }
    TSavePreferences wanted;
    if (args[0] == u"normal")
        wanted = spRegistre;
    else if (args[0] == u"portable")
        wanted = spPortable;
    else if (args[0] == u"none")
        wanted = spNone;
    else
        return usage();
    // Asking for the current mode changes nothing.
    if (wanted == p.gp.Mode())
        return finish(p);
    // The values move with the storage: read from the old one, written to the new one.
    std::vector<std::pair<const TSettingInfo*, TSettingValue>> stored;
    // Only values actually stored are moved; defaults stay implied in the new store.
    if (openForReading(p.gp)) {
        for (const TSettingInfo& info : ProgramSettings())
            if (auto value = ReadStoredSetting(p.gp, info))
                stored.emplace_back(&info, *value);
        p.gp.CloseKey();
    }
    // For "none", nothing is written afterwards, so the values are not carried over.
    p.gp.SetMode(wanted);
    if (wanted != spNone) {
        p.gp.WriteHeader(PreferencesVersionText());
        bool ok = p.gp.OpenKey(QString::fromLatin1(SettingsKey));
        for (const auto& [info, value] : stored)
            ok = WriteSetting(p.gp, *info, value) && ok;
        p.gp.CloseKey();
        if (!ok) {
            std::fprintf(stderr, "tapestamp-cli: the settings cannot be stored in %s\n",
                         qPrintable(storageName(p.gp)));
            return 1;
        }
    }
    return finish(p);
}

}  // namespace

int RunSettingsCommand(const QStringList& args)
{
    // Help is recognised only as the sole argument.
    if (args.size() == 1 && (args[0] == u"--help" || args[0] == u"-h")) {
        std::fputs(Usage, stdout);
        return 0;
    }
    QStringList rest = args;
    // Only the first "--" is removed. When one is present, no argument is checked for options, so
    // "settings set -- NAME --x" stores the text "--x".
    if (const qsizetype end = rest.indexOf(QStringLiteral("--")); end >= 0)
        rest.removeAt(end);  // nothing here takes options: "--" only guards a value
    else
        for (const QString& arg : rest)
            if (arg.startsWith(u"--")) {
                std::fprintf(stderr, "tapestamp-cli: settings: unknown option %s\n", qPrintable(arg));
                return usage();
            }
    if (rest.isEmpty())
        return usage();
    const QString command = rest.takeFirst();
    // A subcommand with the wrong number of arguments gets the usage text and status 2.
    if (command == u"list" && rest.isEmpty())
        return list();
    if (command == u"get" && rest.size() == 1)
        return get(rest[0]);
    if (command == u"set" && rest.size() == 2)
        return set(rest[0], rest[1]);
    if (command == u"reset" && rest.size() == 1)
        return reset(rest[0]);
    if (command == u"mode" && rest.size() <= 1)
        return mode(rest);
    return usage();
}

namespace {

// The stored value of each setting, or its default, read once from the store the desktop
// program uses.
class StoredSettings {
public:
    StoredSettings() : gp_(places())
    {
        gp_.OnProblem = [](const QString& message) {
            std::fprintf(stderr, "tapestamp-cli: %s\n", qPrintable(message));
        };
        gp_.OpenDetectedStore();
        // The key is opened once here; every value() call reads through it.
        opened_ = openForReading(gp_);
    }

    TSettingValue value(const char* name)
    {
        const TSettingInfo* info = FindProgramSetting(QLatin1StringView(name));
        // An unknown name gives an empty value, so as() returns its fallback.
        return info ? current(gp_, opened_, *info) : TSettingValue();
    }
    template <typename T>
    T as(const char* name, T fallback)
    {
        const TSettingValue v = value(name);
        // A stored value of another type also gives the fallback; for example, text stored for an
        // integer setting leaves the current integer.
        return std::holds_alternative<T>(v) ? std::get<T>(v) : fallback;
    }
    int integer(const char* name, int fallback) { return as<int32_t>(name, fallback); }
    QString text(const char* name) { return as<QString>(name, QString()); }

private:
    TVeltranePreferences gp_;
    bool opened_ = false;
};

void applyConversion(StoredSettings& stored, TConversionSettings& settings)
{
    // Each field falls back to its current value, so a setting that is not stored leaves it
    // unchanged.
    settings.IncrustX = stored.integer("iaIncrustX", settings.IncrustX);
    settings.IncrustY = stored.integer("iaIncrustY", settings.IncrustY);
    settings.WhenIncrust = stored.integer("iaWhenIncrust", settings.WhenIncrust);
    settings.DureeIncrustation = stored.integer("iaDureeIncrustation", settings.DureeIncrustation);
    settings.StandardDV = stored.integer("iaStandardDV", settings.StandardDV);
    settings.RatioDV = stored.integer("iaRatioDV", settings.RatioDV);
    settings.FrequenceDV = stored.integer("iaFrequenceDV", settings.FrequenceDV);

    // What the inlay and the subtitles show, and the inlay's font.
    const QString format1 = stored.text("waFormatdatecode1");
    const QString format2 = stored.text("waFormatDatecode2");
    const TSettingValue font = stored.value("faIncrustFont");
    UpdateInlaySettings([&](TInlaySettings& s) {
        // Empty formats leave the current inlay formats in place.
        if (!format1.isEmpty())
            s.InlayDateFormat1 = format1;
        if (!format2.isEmpty())
            s.InlayDateFormat2 = format2;
        // The font replaces the inlay font only when a font value is stored. Its colour bytes are
        // swapped: 0x00336699 gives red 0x99, green 0x66 and blue 0x33.
        if (std::holds_alternative<TFontValue>(font)) {
            const TFontValue& f = std::get<TFontValue>(font);
            s.InlayFont.Name = f.Name;
            s.InlayFont.Size = f.Size;
            s.InlayFont.Bold = f.Bold;
            s.InlayFont.Italic = f.Italic;
            s.InlayFont.Underline = f.Underline;
            s.InlayFont.StrikeOut = f.StrikeOut;
            // Stored as a Windows colour reference, 0x00BBGGRR.
            s.InlayFont.Color = qRgb(int(f.Color & 0xFF), int((f.Color >> 8) & 0xFF), int((f.Color >> 16) & 0xFF));
        }
    });
    // The templates are rebuilt with 0 for the inlay choice when none is stored.
    RebuildInlayTemplates(stored.integer("iaWhatIncrust", 0), stored.text("waPerso1"), stored.text("waperso2"));
}

}  // namespace

void ApplyStoredDisplaySettings()
{
    // Each ApplyStored function opens its own StoredSettings, so the store is read again on each
    // call.
    StoredSettings stored;
    SetDatecodeDisplayFormat(stored.text("waFormatAfficherDatecode"));
}

void ApplyStoredConversionSettings(TConversionSettings& settings)
{
    StoredSettings stored;
    applyConversion(stored, settings);
}

void ApplyStoredCommandSettings(TdmActionSettings& settings)
{
    StoredSettings stored;
    settings.SameFolder = stored.as<bool>("caSameFolder", settings.SameFolder);
    // These four texts have no fallback: a setting that is not stored leaves an empty text, unlike
    // the fields read with as<> below.
    settings.DossierSave = stored.text("waDossierSave");
    settings.FichierF3 = stored.text("waFichierF3");
    settings.FichierF4 = stored.text("waFichierF4");
    settings.FichierFrameSnap = stored.text("waFichierFrameSnap");
    settings.DatecodeFormat = stored.as<QString>("waFormatAfficherDatecode", settings.DatecodeFormat);
    settings.DurationFormat = stored.integer("iaFormatDuree", settings.DurationFormat);
    TRenameSettings& rename = settings.Rename;
    rename.TemplateRenommer = stored.as<QString>("waTemplateRenommer", rename.TemplateRenommer);
    rename.FormatRenommerDatecode = stored.as<QString>("waFormatRenommerDatecode", rename.FormatRenommerDatecode);
    rename.FormatAjouterDatecode = stored.as<QString>("waFormatAjouterDatecode", rename.FormatAjouterDatecode);
    rename.DatecodeAvant = stored.as<bool>("baDatecodeAvant", rename.DatecodeAvant);
    rename.TimecodeAvant = stored.as<bool>("baTimecodeAvant", rename.TimecodeAvant);
    rename.NumberDigits = stored.integer("iaNumberDigits", rename.NumberDigits);
    applyConversion(stored, settings.Conversion);
}

QStringList StoredExportColumns()
{
    StoredSettings stored;
    // Empty when nothing is stored or the stored value is not a list.
    return stored.as<QStringList>("saSelected", QStringList());
}

}  // namespace ts
