/*
 * Holds the constant table of stored settings and the functions built on it. They look up a row by
 * name, give each row's default, read and write a value through a TVeltranePreferences, and turn
 * values into text and back. The table is the only shared data and it never changes.
 * ReadStoredSetting works at whatever key the store currently has open, so the caller must open
 * SettingsKey first. Text made by SettingText parses back through SettingFromText for every kind,
 * except the font fields the text leaves out.
 */
#include "actions/programsettings.h"

#include "actions/upreferences.h"
#include "actions/uscriptaction.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

#include <array>
#include <cstring>

namespace ts {
namespace {

using K = TSettingKind;

// Each row gives the action list, the action's name, the value's kind, its name in the store and
// whether it is applied when loaded. ProgramSettings hands out the rows in this order, and
// FindProgramSetting returns the first row that matches, so moving or adding rows changes both
// results.
constexpr std::array Settings{
    // Application manager.
    TSettingInfo{"am", "caHelp", K::Check, "Help", false},
    TSettingInfo{"am", "caCustom", K::Check, "Custom", false},
    TSettingInfo{"am", "raFormSave", K::Rect, "FormSave", true},
    // Main action list.
    TSettingInfo{"al", "caFullscreen", K::Check, "fullscreen", false},
    TSettingInfo{"al", "caSelectionnerOuverts", K::Check, "selectwhenopen", true},
    TSettingInfo{"al", "caPlayPause", K::Check, "play", false},
    TSettingInfo{"al", "caMute", K::Check, "mute", false},
    TSettingInfo{"al", "ccDecalageHoraire", K::Double, "timedifference", false},
    TSettingInfo{"al", "caListeGauche", K::Check, "mirror", true},
    TSettingInfo{"al", "caVideoSeule", K::Check, "videoonly", false},
    TSettingInfo{"al", "ccDecalerHoraire", K::Double, "settimedifference", false},
    TSettingInfo{"al", "ccFrequenceVideo", K::Double, "frequency", false},
    TSettingInfo{"al", "ccModifierCodec", K::Text, "codec", false},
    TSettingInfo{"al", "ccCreerScnByIntervalle", K::Integer, "createscnbyinterval", false},
    TSettingInfo{"al", "caEditerTitres", K::Check, "edTitles", false},
    TSettingInfo{"al", "caDeinterlace", K::Check, "deinterlace", true},
    TSettingInfo{"al", "ccIntroduireDatecode", K::Double, "overwritedatecode", false},
    TSettingInfo{"al", "iaVue", K::Integer, "Vue", true},
    TSettingInfo{"al", "iaWindowSize", K::Integer, "WindowSize", true},
    TSettingInfo{"al", "caSendTo", K::Check, "SendTo", true},
    TSettingInfo{"al", "caSameFolder", K::Check, "SameFolder", true},
    TSettingInfo{"al", "waDossierSave", K::Text, "DossierSave", true},
    TSettingInfo{"al", "waDossierOuvrir", K::Text, "DossierOuvrir", true},
    TSettingInfo{"al", "waDossierFavori", K::Text, "DossierFavori", true},
    TSettingInfo{"al", "waDossierPlayList", K::Text, "DossierPlayList", true},
    TSettingInfo{"al", "waFichierFrameSnap", K::Text, "FichierFrameSnap", true},
    TSettingInfo{"al", "waFichierF3", K::Text, "FichierF3", true},
    TSettingInfo{"al", "waFichierF4", K::Text, "FichierF4", true},
    TSettingInfo{"al", "waSortIndexId", K::Text, "SortIndexId", true},
    TSettingInfo{"al", "iaVolume", K::Integer, "Volume", true},
    TSettingInfo{"al", "daDecalageDisplay", K::Double, "DecalageDisplay", false},
    TSettingInfo{"al", "caAdvancedDecalage", K::Check, "AdvancedDecalage", true},
    TSettingInfo{"al", "waPerso1", K::Text, "IncrustPerso1", true},
    TSettingInfo{"al", "waperso2", K::Text, "IncrustPerso2", true},
    TSettingInfo{"al", "waFormatdatecode1", K::Text, "FormatDatecode1", true},
    TSettingInfo{"al", "waFormatDatecode2", K::Text, "FormatDatecode2", true},
    TSettingInfo{"al", "iaWhatIncrust", K::Integer, "WhatIncrust", true},
    TSettingInfo{"al", "faIncrustFont", K::Font, "IncrustFont", true},
    TSettingInfo{"al", "iaWhenIncrust", K::Integer, "WhenIncrust", true},
    TSettingInfo{"al", "iaDureeIncrustation", K::Integer, "DureeIncrustation", true},
    TSettingInfo{"al", "iaBorderSize", K::Integer, "BorderSize", true},
    TSettingInfo{"al", "caAfficherIncrustation", K::Check, "displayinlay", true},
    TSettingInfo{"al", "caEditerIncrust", K::Check, "editinlay", false},
    TSettingInfo{"al", "iaIncrustY", K::Integer, "IncrustY", true},
    TSettingInfo{"al", "iaIncrustX", K::Integer, "IncrustX", true},
    TSettingInfo{"al", "waFormatAfficherDatecode", K::Text, "FormatAfficherDatecode", true},
    TSettingInfo{"al", "waFormatAjouterDatecode", K::Text, "FormatAjouterDatecode", true},
    TSettingInfo{"al", "waFormatRenommerDatecode", K::Text, "FormatRenommerDatecode", true},
    TSettingInfo{"al", "waTemplateRenommer", K::Text, "TemplateRenommer", true},
    TSettingInfo{"al", "baDatecodeAvant", K::Boolean, "DatecodeAvant", true},
    TSettingInfo{"al", "baTimecodeAvant", K::Boolean, "TimecodeAvant", true},
    TSettingInfo{"al", "iaFrequenceDV", K::Integer, "FrequenceDV", true},
    TSettingInfo{"al", "iaRatioDV", K::Integer, "RatioDV", false},
    TSettingInfo{"al", "iaIntervalle", K::Integer, "Intervalle", true},
    TSettingInfo{"al", "iaStandardDV", K::Integer, "StandardDV", true},
    TSettingInfo{"al", "iaFormatDuree", K::Integer, "FormatDuree", true},
    TSettingInfo{"al", "saAvailable", K::Strings, "Available", true},
    TSettingInfo{"al", "saSelected", K::Strings, "Selected", true},
    TSettingInfo{"al", "waExportExcel", K::Text, "ExportExcel", false},
    TSettingInfo{"al", "waExportCSV", K::Text, "ExportCSV", false},
    TSettingInfo{"al", "iaExcelFormat", K::Integer, "ExcelFormat", true},
    TSettingInfo{"al", "baKeepOpen", K::Boolean, "KeepOpen", true},
    TSettingInfo{"al", "waDossierExcel", K::Text, "DossierExcel", true},
    TSettingInfo{"al", "iaNumberDigits", K::Integer, "NumberDigits", true},
    // File-list manager.
    TSettingInfo{"ficman", "saFileNames", K::Strings, "FileNames", false},
    TSettingInfo{"ficman", "baOpenlastFiles", K::Boolean, "OpenlastFiles", true},
    TSettingInfo{"ficman", "waActiveFile", K::Text, "ActiveFile", true},
    TSettingInfo{"ficman", "saOpenFiles", K::Strings, "OpenFiles", false},
    TSettingInfo{"ficman", "waOpenFolder", K::Text, "OpenFolder", false},
    TSettingInfo{"ficman", "waOpenPlayList", K::Text, "OpenPlayList", false},
    TSettingInfo{"ficman", "waSavePlayList", K::Text, "SavePlayList", false},
    TSettingInfo{"ficman", "waPreferredFolderName", K::Text, "PreferredFolderName", false},
    TSettingInfo{"ficman", "waPreferredPlayListName", K::Text, "PreferredPlayListName", false},
};

// An exact, case-sensitive comparison with the action name, unlike FindProgramSetting. The ids
// tested in SettingDefault must be spelled exactly as in the table, such as "waperso2" with a
// lower-case p.
bool is(const TSettingInfo& info, const char* id)
{
    return std::strcmp(info.InternalId, id) == 0;
}

// The user's folder of that kind as the desktop names it (the XDG user folders), or the
// home folder when it names none or the folder does not exist.
QString folder(QStandardPaths::StandardLocation where)
{
    // writableLocation may give an empty string, and a named folder may not exist yet. Either case
    // falls back to the home folder, so a default folder always exists when it is computed.
    const QString named = QStandardPaths::writableLocation(where);
    return !named.isEmpty() && QFileInfo(named).isDir() ? named : QDir::homePath();
}

QString boolText(bool v)
{
    // Capitalised words; strictBool lower-cases its input, so it reads these back.
    return v ? QStringLiteral("True") : QStringLiteral("False");
}

std::optional<bool> strictBool(const QString& text)
{
    // Trimming and lower-casing first makes " Yes " and "TRUE" both true. Anything outside the two
    // word sets, such as "2" or "", gives nothing rather than false.
    const QString t = text.trimmed().toLower();
    if (t == u"true" || t == u"t" || t == u"vrai" || t == u"v" || t == u"yes" || t == u"1")
        return true;
    if (t == u"false" || t == u"f" || t == u"faux" || t == u"no" || t == u"0")
        return false;
    return std::nullopt;
}

std::optional<int32_t> strictInt(const QString& text)
{
    bool ok = false;
    // Base 10 only, after trimming: " 42 " gives 42. "4.2", "0x10" and "2147483648", which is out
    // of int32 range, all fail.
    const int32_t v = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional(v) : std::nullopt;
}

std::optional<double> strictDouble(const QString& text)
{
    bool ok = false;
    // The C locale is tried first, so "1.5" reads the same under any user locale. Only when that
    // fails is the user's locale tried, so "1,5" reads as 1.5 where the comma is the decimal
    // point.
    double v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok)
        v = QLocale().toDouble(text.trimmed(), &ok);
    return ok ? std::optional(v) : std::nullopt;
}

}  // namespace

QString PreferencesVersionText()
{
    return QStringLiteral("Tapestamp 1.0.0 en by  Veltrane");
}

std::span<const TSettingInfo> ProgramSettings()
{
    // A view over the static table, valid for the whole run.
    return Settings;
}

const TSettingInfo* FindProgramSetting(const QString& name)
{
    // A linear search, matching either the store name or the action name and ignoring case.
    // "VOLUME" and "iavolume" both find the iaVolume row. The pointer refers into the static table
    // and is never freed.
    for (const TSettingInfo& info : Settings)
        if (name.compare(QLatin1String(info.ScriptName), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String(info.InternalId), Qt::CaseInsensitive) == 0)
            return &info;
    return nullptr;
}

QString SettingKindName(TSettingKind kind)
{
    // Boolean and Check share one name because both hold a bool.
    switch (kind) {
    case K::Text: return QStringLiteral("text");
    case K::Integer: return QStringLiteral("integer");
    case K::Double: return QStringLiteral("double");
    case K::Boolean:
    case K::Check: return QStringLiteral("boolean");
    case K::Strings: return QStringLiteral("list");
    case K::Font: return QStringLiteral("font");
    case K::Rect: return QStringLiteral("rectangle");
    }
    // Reached only for a value outside the enum.
    return QString();
}

TSettingValue SettingDefault(const TSettingInfo& info)
{
    // Only the ids tested below have their own default. Every other row gets its kind's empty or
    // zero value. Folder defaults are computed from the user's desktop folders on each call, so
    // they differ between users and machines.
    switch (info.Kind) {
    case K::Text:
        if (is(info, "waDossierSave") || is(info, "waDossierPlayList"))
            return folder(QStandardPaths::DocumentsLocation);
        // The spreadsheet export proposes the videos folder.
        if (is(info, "waDossierExcel"))
            return folder(QStandardPaths::MoviesLocation) + u'/';
        // The open dialog starts in the videos folder, as the preferred folder does.
        if (is(info, "waDossierOuvrir") || is(info, "waDossierFavori"))
            return folder(QStandardPaths::MoviesLocation);
        if (is(info, "waPerso1"))
            return QStringLiteral("Your template here");
        if (is(info, "waperso2"))
            return QStringLiteral("with datecode=%D, timecode=%T, etc...");
        if (is(info, "waFormatdatecode1") || is(info, "waFormatAjouterDatecode"))
            return QStringLiteral("ddddd");
        if (is(info, "waFormatDatecode2"))
            return QStringLiteral("tt");
        if (is(info, "waFormatAfficherDatecode"))
            return QStringLiteral(" ddddd tt");
        if (is(info, "waFormatRenommerDatecode"))
            return QStringLiteral("yyyy-mm-dd_hh.nn.ss");
        if (is(info, "waTemplateRenommer"))
            return QStringLiteral("ClipDV_%D");
        return QString();
    case K::Integer:
        if (is(info, "iaWindowSize"))
            return int32_t(1);
        if (is(info, "iaVolume"))
            return int32_t(5000);
        if (is(info, "iaDureeIncrustation"))
            return int32_t(5);
        if (is(info, "iaBorderSize"))
            return int32_t(2);
        if (is(info, "iaIncrustX") || is(info, "iaIncrustY"))
            return int32_t(920);
        if (is(info, "iaFrequenceDV"))
            return int32_t(2);
        if (is(info, "iaIntervalle"))
            return int32_t(20);
        if (is(info, "iaExcelFormat"))
            return int32_t(43);
        if (is(info, "iaNumberDigits"))
            return int32_t(3);
        // Every integer row not listed above, such as iaVue or iaRatioDV, defaults to 0.
        return int32_t(0);
    case K::Double: return 0.0;
    // Among Boolean rows, only baOpenlastFiles defaults to true.
    case K::Boolean: return is(info, "baOpenlastFiles");
    // Among Check rows, only caListeGauche and caSameFolder default to true.
    case K::Check: return is(info, "caListeGauche") || is(info, "caSameFolder");
    case K::Strings:
        if (is(info, "saSelected"))
            return QStringList{"ShortName", "CaptureDate", "CaptureTime", "Duration", "TTimestamp"};
        if (is(info, "saAvailable"))
            return QStringList{"AudioBitRate", "AudioFormat", "Codec", "CreationDate", "FileName",
                               "FileSize", "Fps", "HasScn", "HasSrt", "ImageFormat", "ModifyDate",
                               "TimeDifference", "Timecode"};
        return QStringList();
    case K::Font: {
        TFontValue font;  // the inlay font: Arial, 16 points, white, no style
        // Only the size and the colour differ from TFontValue's own defaults. 0xFFFFFF is white in
        // the 0x00BBGGRR order.
        font.Size = 16;
        font.Color = 0xFFFFFF;
        return font;
    }
    case K::Rect:
        // The main window's design size; the desktop program centres it on the screen.
        return TRectValue{0, 0, 962, 751};
    }
    // Reached only for a value outside the enum.
    return QString();
}

std::optional<TSettingValue> ReadStoredSetting(TVeltranePreferences& gp, const TSettingInfo& info)
{
    // With no store in use, nothing is read and the caller falls back to the default.
    if (gp.Mode() == spNone)
        return std::nullopt;
    TPreferencesMan& store = gp.Store();
    // Store names are ASCII literals, so reading them as Latin-1 keeps them unchanged.
    const QString name = QString::fromLatin1(info.ScriptName);
    // Simple kinds go straight to the store's typed reads. Lists, fonts and rectangles go through
    // gp's TryRead helpers, which build them from stored values. A failed read gives nothing,
    // never a partly filled value.
    switch (info.Kind) {
    case K::Text: {
        QString v;
        return store.ReadString(name, v) ? std::optional<TSettingValue>(v) : std::nullopt;
    }
    case K::Integer: {
        int32_t v = 0;
        return store.ReadInteger(name, v) ? std::optional<TSettingValue>(v) : std::nullopt;
    }
    case K::Double: {
        double v = 0;
        return store.ReadFloat(name, v) ? std::optional<TSettingValue>(v) : std::nullopt;
    }
    case K::Boolean:
    case K::Check: {
        bool v = false;
        return store.ReadBool(name, v) ? std::optional<TSettingValue>(v) : std::nullopt;
    }
    case K::Strings: {
        QStringList v;
        return gp.TryReadStrings(name, v) ? std::optional<TSettingValue>(v) : std::nullopt;
    }
    case K::Font: {
        TFontValue v;
        return gp.TryReadFont(name, v) ? std::optional<TSettingValue>(v) : std::nullopt;
    }
    case K::Rect: {
        TRectValue v;
        return gp.TryReadRect(name, v) ? std::optional<TSettingValue>(v) : std::nullopt;
    }
    }
    return std::nullopt;
}

bool WriteSetting(TVeltranePreferences& gp, const TSettingInfo& info, const TSettingValue& value)
{
    // The row supplies only the name. The type written comes from the alternative the variant
    // holds, not from info.Kind.
    const QString name = QString::fromLatin1(info.ScriptName);
    // Every write goes through gp rather than its store. The final else handles TRectValue, the
    // one alternative the tests above leave.
    return std::visit(
        [&](const auto& v) -> bool {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, QString>)
                return gp.WriteString(name, v);
            else if constexpr (std::is_same_v<V, int32_t>)
                return gp.WriteInteger(name, v);
            else if constexpr (std::is_same_v<V, double>)
                return gp.WriteFloat(name, v);
            else if constexpr (std::is_same_v<V, bool>)
                return gp.WriteBool(name, v);
            else if constexpr (std::is_same_v<V, QStringList>)
                return gp.WriteStrings(name, v);
            else if constexpr (std::is_same_v<V, TFontValue>)
                return gp.WriteFont(name, v);
            else
                return gp.WriteRect(name, v);
        },
        value);
}

QString SettingText(const TSettingValue& value)
{
    // Integers use QString::number. Doubles go through ScriptFloatText, so a dot is the decimal
    // point whatever the locale.
    return std::visit(
        [](const auto& v) -> QString {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, QString>)
                return v;
            else if constexpr (std::is_same_v<V, int32_t>)
                return QString::number(v);
            else if constexpr (std::is_same_v<V, double>)
                return ScriptFloatText(v);
            else if constexpr (std::is_same_v<V, bool>)
                return boolText(v);
            else if constexpr (std::is_same_v<V, QStringList>)
                return JoinCommaText(v);
            else if constexpr (std::is_same_v<V, TFontValue>)
                return JoinCommaText({v.Name, QString::number(v.Size),
                                      u'$' + QStringLiteral("%1").arg(v.Color, 6, 16, QChar(u'0')).toUpper(),
                                      boolText(v.Bold), boolText(v.Italic), boolText(v.Underline),
                                      boolText(v.StrikeOut)});
            else
                return QStringLiteral("(%1,%2,%3,%4)").arg(v.Left).arg(v.Top).arg(v.Right).arg(v.Bottom);
        },
        value);
}

std::optional<TSettingValue> SettingFromText(const TSettingInfo& info, const QString& text,
                                             QString* error)
{
    // `error` is written only when the text is rejected, and only when it is given.
    auto fail = [error](const QString& why) -> std::optional<TSettingValue> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    switch (info.Kind) {
    // Text is taken verbatim, without trimming.
    case K::Text: return TSettingValue(text);
    case K::Integer:
        if (const auto v = strictInt(text))
            return TSettingValue(*v);
        return fail(QStringLiteral("\"%1\" is not a whole number").arg(text));
    case K::Double:
        if (const auto v = strictDouble(text))
            return TSettingValue(*v);
        return fail(QStringLiteral("\"%1\" is not a number").arg(text));
    case K::Boolean:
    case K::Check:
        if (const auto v = strictBool(text))
            return TSettingValue(*v);
        return fail(QStringLiteral("\"%1\" is not True or False").arg(text));
    // Blank text gives an empty list rather than whatever SplitCommaText makes of it.
    case K::Strings: return TSettingValue(text.trimmed().isEmpty() ? QStringList() : SplitCommaText(text));
    case K::Rect: {
        const QString t = text.trimmed();
        // Removes the first and last characters before the brackets are checked. The result is
        // used only once `ok` confirms both brackets and exactly four parts.
        const QStringList parts = t.mid(1, t.size() - 2).split(u',');
        std::array<int32_t, 4> edges{};
        // "(1, 2,3,4)" passes because strictInt trims each part. "(1,2,3)" and "1,2,3,4" fail.
        bool ok = t.size() >= 2 && t.startsWith(u'(') && t.endsWith(u')') && parts.size() == 4;
        // Stops at the first edge that is not a whole number.
        for (int i = 0; ok && i < 4; ++i) {
            const auto v = strictInt(parts[i]);
            ok = v.has_value();
            edges[i] = v.value_or(0);
        }
        if (!ok)
            return fail(QStringLiteral("\"%1\" is not a rectangle (left,top,right,bottom)").arg(text));
        return TSettingValue(TRectValue{edges[0], edges[1], edges[2], edges[3]});
    }
    case K::Font: {
        // A font needs exactly seven comma parts and a non-empty name. Fields not in the text keep
        // TFontValue's defaults.
        const QStringList parts = SplitCommaText(text);
        const QString why = QStringLiteral("\"%1\" is not a font (name,size,$BBGGRR,bold,italic,"
                                           "underline,strikeout)").arg(text);
        if (parts.size() != 7 || parts[0].isEmpty())
            return fail(why);
        TFontValue font;
        font.Name = parts[0];
        const auto size = strictInt(parts[1]);
        bool colorOk = false;
        // "$FFFFFF" reads as hex and gives 16777215. Without the dollar sign the part is read as
        // decimal, so "255" is red.
        const uint color = parts[2].startsWith(u'$') ? parts[2].mid(1).toUInt(&colorOk, 16)
                                                     : parts[2].toUInt(&colorOk, 10);
        const auto bold = strictBool(parts[3]), italic = strictBool(parts[4]),
                   underline = strictBool(parts[5]), strike = strictBool(parts[6]);
        // Checked before any field but the name is set, so a rejected text gives nothing at all. A
        // colour above 0xFFFFFF, such as "16777216", is refused.
        if (!size || !colorOk || color > 0xFFFFFF || !bold || !italic || !underline || !strike)
            return fail(why);
        font.Size = *size;
        font.Color = color;
        font.Bold = *bold;
        font.Italic = *italic;
        font.Underline = *underline;
        font.StrikeOut = *strike;
        return TSettingValue(font);
    }
    }
    // Reached only for a value outside the enum; the reason is then empty.
    return fail(QString());
}

}  // namespace ts
