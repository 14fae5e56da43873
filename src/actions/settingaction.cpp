// The typed action of a stored setting, apart from the table of settings so that a
// program reading settings without actions does not take in QAction and Qt's GUI library.

#include "actions/programsettings.h"

#include "actions/uscriptaction.h"

#include <type_traits>

namespace ts {

TCustomAbstractAction* CreateSettingAction(const TSettingInfo& info, TCustomVTActionList& list)
{
    const QString id = QString::fromLatin1(info.InternalId);
    const TSettingValue def = SettingDefault(info);
    TCustomAbstractAction* action = nullptr;
    auto typed = [&](auto* a) {
        using A = std::remove_pointer_t<decltype(a)>;
        a->DefaultValue = std::get<std::decay_t<decltype(a->DefaultValue)>>(def);
        a->SetValueDirect(a->DefaultValue);
        action = static_cast<A*>(a);
    };
    switch (info.Kind) {
    case TSettingKind::Text: typed(new TWidestringAction(id, &list)); break;
    case TSettingKind::Integer: typed(new TIntegerAction(id, &list)); break;
    case TSettingKind::Double: typed(new TDoubleAction(id, &list)); break;
    case TSettingKind::Boolean: typed(new TBooleanAction(id, &list)); break;
    case TSettingKind::Strings: typed(new TWStringsAction(id, &list)); break;
    case TSettingKind::Font: typed(new TFontAction(id, &list)); break;
    case TSettingKind::Rect: typed(new TRectAction(id, &list)); break;
    case TSettingKind::Check: {
        auto* a = new TCheckAction(id, &list);
        a->SetDefaultValue(std::get<bool>(def));
        action = a;
        break;
    }
    }
    action->setObjectName(id);
    action->ScriptName = QString::fromLatin1(info.ScriptName);
    action->ApplyWhenLoad = info.ApplyWhenLoad;
    action->Category = QString();
    return action;
}

}  // namespace ts
