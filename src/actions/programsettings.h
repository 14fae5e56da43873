#pragma once
// The program's stored settings: every action of the application manager, the main
// action list and the file-list manager whose value is kept in the preferences, with its
// class, script name (its name in the store) and default. The desktop program builds its
// actions from these rows; the command-line tool reads and changes the same values
// without making actions.
//
// Values live under the key "UIForm" of the store; the root holds the header.

#include "actions/prefvalues.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <span>
#include <variant>

namespace ts {

class TVeltranePreferences;
class TCustomAbstractAction;
class TCustomVTActionList;

enum class TSettingKind { Text, Integer, Double, Boolean, Check, Strings, Font, Rect };

struct TSettingInfo {
    const char* List;        // "am", "al" or "ficman": the action list that holds it
    const char* InternalId;  // the action's name
    TSettingKind Kind;
    const char* ScriptName;  // the value's name in the store
    bool ApplyWhenLoad;
};

using TSettingValue = std::variant<QString, int32_t, double, bool, QStringList, TFontValue, TRectValue>;

// The key under which the main window keeps every action's value.
inline constexpr const char* SettingsKey = "UIForm";
// The header value "Version".
QString PreferencesVersionText();

// In the order of loading: application manager, main action list, file-list manager.
std::span<const TSettingInfo> ProgramSettings();
// By script name or action name, letter case ignored.
const TSettingInfo* FindProgramSetting(const QString& name);

TSettingValue SettingDefault(const TSettingInfo& info);
// At the store's current key (SettingsKey): the stored value, or nothing when none is
// stored or it cannot be read.
std::optional<TSettingValue> ReadStoredSetting(TVeltranePreferences& gp, const TSettingInfo& info);
bool WriteSetting(TVeltranePreferences& gp, const TSettingInfo& info, const TSettingValue& value);

// The text form of a value, as `settings get` prints it and `settings set` reads it:
// texts as they are; integers and doubles in decimal (a dot as decimal point); booleans
// "True"/"False"; lists as comma text; rectangles "(left,top,right,bottom)"; fonts as the
// comma text name,size,$BBGGRR,bold,italic,underline,strikeout.
QString SettingText(const TSettingValue& value);
// Reads a text form; nothing (and a reason in `error`) when the text is not one.
std::optional<TSettingValue> SettingFromText(const TSettingInfo& info, const QString& text,
                                             QString* error);
QString SettingKindName(TSettingKind kind);

// Makes the action of a setting in `list` (which owns it), with its script name,
// default value and ApplyWhenLoad. Needs a QGuiApplication.
TCustomAbstractAction* CreateSettingAction(const TSettingInfo& info, TCustomVTActionList& list);

}  // namespace ts
