#pragma once
// Typed actions: every operation and every setting of the program is a QAction that also
// carries a typed value, a default, a script name (the procedure that scripts call and the
// value's name in the preferences), a command-line switch, and handlers in two layers:
// published events (On..., set by the window that owns the action) and internal handlers
// (Internal..., set in code by the component that owns it).
//
//   Apply:           OnBeforeApply, InternalApply, OnAfterApply (each when assigned)
//   SetValue(v):     store v, record a script line, Apply
//   ExecuteAction:   (triggered) OnPrepare and InternalPrepare fill a value; SetValue
//   LoadValue(gp):   OnDefault, InternalDefault, then the stored value or the default,
//                    set without recording; Apply when ApplyWhenLoad
//   SaveValue(gp):   BeforeSave, InternalBeforeSave may replace the value written
//
// Values that change while a macro is recorded become script lines in the recorder's
// target; a change made by a handler of another change is not recorded (busy flag), so
// only the outermost change is. Everything here runs on the main thread.

#include "actions/prefvalues.h"

#include <QAction>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <optional>
#include <vector>

namespace ts {

class TVeltranePreferences;
class TCustomVTActionList;

// The program-wide macro recorder: the lines of the recording (none when not recording)
// and the flag that makes nested changes invisible to it.
struct TMacroRecorder {
    QStringList* Target = nullptr;
    bool Busy = false;
};
TMacroRecorder& MacroRecorder();

// The script engine as actions see it: a procedure is declared with its Pascal
// declaration and called with its arguments in order.
class TScriptHost {
public:
    virtual ~TScriptHost();
    using Procedure = std::function<void(const QVariantList& args)>;
    virtual bool AddProcedure(const QString& declaration, Procedure call) = 0;
};

class TCustomAbstractAction : public QAction {
public:
    // Owned by `owner`; IncludePrefs true; triggering runs ExecuteAction.
    explicit TCustomAbstractAction(QObject* owner = nullptr);
    // Also joins `list` (which owns it) under `internalId`, in the category "internal".
    TCustomAbstractAction(const QString& internalId, TCustomVTActionList* list);
    ~TCustomAbstractAction() override;

    bool IncludePrefs = true;
    QString InternalId;
    QString Variables;  // parameter names of the script declaration; empty: the default
    QStringList Comments;
    bool ApplyWhenLoad = false;
    QString ScriptName;
    QString Switch;
    QString Category;
    std::function<void(int imageIndex)> OnImageChanged;

    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int index);
    TCustomVTActionList* ActionList() const { return list_; }
    void SetActionList(TCustomVTActionList* list) { list_ = list; }

    virtual bool RegisterInScript(TScriptHost& script);
    virtual void ExecuteAction() {}
    virtual QString ScriptDeclaration() { return QString(); }
    virtual QString SwitchSyntax() const { return QString(); }
    // Empties Category and ScriptName, removes the shortcuts and unassigns every event.
    virtual void ClearAction();
    virtual void ApplyText(const QString&) {}
    virtual void Apply() {}
    virtual bool LoadValue(TVeltranePreferences&) { return true; }
    virtual bool SaveValue(TVeltranePreferences&) { return true; }

protected:
    // What triggering the action does; check actions first undo Qt's own toggle.
    virtual void Triggered() { ExecuteAction(); }
    // Appends `line` to the recording when one is running and no change is being
    // recorded; returns whether this call set the busy flag (to clear it with EndRecord).
    static bool BeginRecord(const QString& line);
    static bool BeginRecordSilently();
    static void EndRecord(bool began);

private:
    int imageIndex_ = -1;
    TCustomVTActionList* list_ = nullptr;
};

class TAbstractAction : public TCustomAbstractAction {
public:
    using TCustomAbstractAction::TCustomAbstractAction;
};

// An operation without a value.
class TNopeAction : public TAbstractAction {
public:
    using TAbstractAction::TAbstractAction;

    std::function<bool()> OnPrepare, InternalPrepare, BeforeSave;
    std::function<void()> OnBeforeApply, OnAfterApply, InternalApply, InternalBeforeSave;

    void Apply() override;
    void ExecuteAction() override;
    bool LoadValue(TVeltranePreferences& gp) override;
    bool SaveValue(TVeltranePreferences& gp) override;
    QString ScriptDeclaration() override;
    QString SwitchSyntax() const override;
    void ApplyText(const QString&) override { Apply(); }
    bool RegisterInScript(TScriptHost& script) override;
    void ClearAction() override;
};

// What each value type needs: its empty value, its script line and declaration, its text
// form on the command line, its storage. Specialised in uscriptaction.cpp.
template <typename T>
struct TValueTraits;

template <typename T>
class TTypedAction : public TAbstractAction {
public:
    using TPrepareEvent = std::function<bool(T& value)>;
    using TApplyEvent = std::function<void(const T& value)>;
    using TAbstractAction::TAbstractAction;

    TPrepareEvent OnPrepare, OnDefault, BeforeSave;
    TApplyEvent OnBeforeApply, OnAfterApply;
    TPrepareEvent InternalPrepare, InternalDefault, InternalBeforeSave;
    TApplyEvent InternalApply;
    T DefaultValue{};

    const T& Value() const { return value_; }
    // Stores the value, records it, applies it.
    void SetValue(const T& value);
    // Stores the value without recording or applying it.
    void SetValueDirect(const T& value) { value_ = value; }

    void Apply() override;
    void ExecuteAction() override;
    bool LoadValue(TVeltranePreferences& gp) override;
    bool SaveValue(TVeltranePreferences& gp) override;
    QString ScriptDeclaration() override;
    QString SwitchSyntax() const override;
    void ApplyText(const QString& text) override;
    bool RegisterInScript(TScriptHost& script) override;
    void ClearAction() override;

protected:
    T value_{};
};

extern template class TTypedAction<QString>;
extern template class TTypedAction<QStringList>;
extern template class TTypedAction<TFontValue>;
extern template class TTypedAction<int32_t>;
extern template class TTypedAction<double>;
extern template class TTypedAction<bool>;
extern template class TTypedAction<TRectValue>;

class TWidestringAction : public TTypedAction<QString> {
public:
    using TTypedAction::TTypedAction;
};
class TWStringsAction : public TTypedAction<QStringList> {
public:
    using TTypedAction::TTypedAction;
};
class TFontAction : public TTypedAction<TFontValue> {
public:
    using TTypedAction::TTypedAction;
};
class TIntegerAction : public TTypedAction<int32_t> {
public:
    using TTypedAction::TTypedAction;
};
class TDoubleAction : public TTypedAction<double> {
public:
    using TTypedAction::TTypedAction;
};
class TBooleanAction : public TTypedAction<bool> {
public:
    using TTypedAction::TTypedAction;
};
class TRectAction : public TTypedAction<TRectValue> {
public:
    using TTypedAction::TTypedAction;
};

// A two-state action: its value is its checked state, and its caption, hint and image
// are those of the state (TrueCaption when checked, FalseCaption otherwise...).
class TCheckAction : public TCustomAbstractAction {
public:
    explicit TCheckAction(QObject* owner = nullptr);
    TCheckAction(const QString& internalId, TCustomVTActionList* list);

    std::function<void()> OnBeforeTrueApply, OnAfterTrueApply, OnBeforeFalseApply,
        OnAfterFalseApply, InternalTrueApply, InternalFalseApply;
    std::function<bool()> OnPrepare, InternalPrepare;
    std::function<bool(bool& value)> OnDefault, BeforeSave, InternalDefault, InternalBeforeSave;

    bool Checked() const { return checked_; }
    // Sets the state, records it (but for the action "Script") and applies it, also when
    // the state does not change.
    void SetChecked(bool checked);
    bool DefaultValue() const { return default_; }
    // Sets the default and the state without applying.
    void SetDefaultValue(bool value);

    const QString& TrueCaption() const { return trueCaption_; }
    const QString& FalseCaption() const { return falseCaption_; }
    const QString& TrueHint() const { return trueHint_; }
    const QString& FalseHint() const { return falseHint_; }
    int TrueImageIndex() const { return trueImage_; }
    int FalseImageIndex() const { return falseImage_; }
    void SetTrueCaption(const QString& text);
    void SetFalseCaption(const QString& text);
    void SetTrueHint(const QString& text);
    void SetFalseHint(const QString& text);
    void SetTrueImageIndex(int index);
    void SetFalseImageIndex(int index);

    void Apply() override;
    void ExecuteAction() override;
    bool LoadValue(TVeltranePreferences& gp) override;
    bool SaveValue(TVeltranePreferences& gp) override;
    QString ScriptDeclaration() override;
    QString SwitchSyntax() const override;
    void ApplyText(const QString& text) override;
    bool RegisterInScript(TScriptHost& script) override;
    void ClearAction() override;

protected:
    void Triggered() override;

private:
    void ShowState();  // the caption, hint and image of the current state

    bool checked_ = false;
    bool default_ = false;
    QString trueCaption_, falseCaption_, trueHint_, falseHint_;
    int trueImage_ = -1, falseImage_ = -1;
};

// An action list: the actions it holds in order, and their loading from and saving to the
// preferences.
class TCustomVTActionList : public QObject {
public:
    explicit TCustomVTActionList(QObject* parent = nullptr);
    ~TCustomVTActionList() override;

    std::function<bool(TVeltranePreferences& gp)> OnLoadFromPrefs, OnSaveToPrefs;

    void Add(QAction* action);
    void Remove(QAction* action);
    std::vector<QAction*> Actions() const;
    // The framework actions (typed, no-value and check actions) in list order.
    std::vector<TCustomAbstractAction*> FrameworkActions() const;
    // The first framework action whose InternalId is `id` (exact comparison).
    TCustomAbstractAction* FindByInternalId(const QString& id) const;

    // LoadValue / SaveValue of every framework action with IncludePrefs, in list order,
    // then OnLoadFromPrefs / OnSaveToPrefs; false when any of them returned false.
    bool LoadFromPrefs(TVeltranePreferences& gp);
    bool SaveToPrefs(TVeltranePreferences& gp);

private:
    std::vector<QPointer<QAction>> actions_;
};

class TVTSwitch;

class TVTActionList : public TCustomVTActionList {
public:
    using TCustomVTActionList::TCustomVTActionList;

    // Declares every framework action of the list in the script engine; true when the
    // engine took all of them.
    bool RegisterInScript(TScriptHost& script);

    TVTSwitch* Switch = nullptr;
};

// Splits a text by the comma-text rules: items separated by commas or blanks, an item in
// double quotes may hold both (a doubled quote stands for one).
QStringList SplitCommaText(const QString& text);
QString JoinCommaText(const QStringList& items);

// The script engine's text of a double: the shortest text that reads back as the same
// value, with a dot as the decimal point.
QString ScriptFloatText(double value);

}  // namespace ts
