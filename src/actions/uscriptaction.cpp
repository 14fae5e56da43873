/*
 * Implements the framework's actions, each of which can be triggered as a QAction, called from a
 * script procedure, set from a command-line switch, recorded as a script line and kept in the
 * preferences under its ScriptName. TValueTraits supplies, for each value type, the recorded line,
 * the script declaration, the conversions from switch text and script arguments, and the
 * preference read and write. TTypedAction<T> builds its SetValue, LoadValue, SaveValue and
 * registration on those traits, while TNopeAction carries no value and TCheckAction holds a
 * checked state. Recording goes through one shared TMacroRecorder whose Busy flag lets only the
 * outermost action write a line. Action lists keep guarded pointers to their actions and walk the
 * framework ones to load, save or register them.
 */
#include "actions/uscriptaction.h"

#include "actions/actionslog.h"
#include "actions/upreferences.h"

#include <QLocale>
#include <QSignalBlocker>

#include <exception>

namespace ts {
namespace {

// Pascal boolean literals, used in recorded lines, font records and the set procedure of check
// actions.
QString boolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// A Pascal string literal: the text in single quotes, each quote inside doubled, so that a
// recorded value reads back as itself and never as more statements.
QString pascalString(const QString& text)
{
    // The text is copied because replace changes its object in place; for example O'Brien becomes
    // 'O''Brien'.
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\'';
}

// Builds the inside of a Pascal array literal: ["a", "b'c"] gives 'a', 'b''c', and an empty list
// gives an empty text, so the record reads Name([]).
QString quotedItems(const QStringList& items)
{
    QStringList quoted;
    for (const QString& item : items)
        quoted << pascalString(item);
    return quoted.join(QStringLiteral(", "));
}

// The text to number conversions of command-line values: whole numbers only, blanks
// around them allowed.
std::optional<int32_t> integerFromText(const QString& text)
{
    // Base 10 with no sign-only or decimal forms: " 42 " gives 42, while "4.2", "abc" or a number
    // beyond the int32 range gives no value.
    bool ok = false;
    const int32_t value = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional(value) : std::nullopt;
}

std::optional<double> doubleFromText(const QString& text)
{
    bool ok = false;
    const QString trimmed = text.trimmed();
    // The user's locale is tried first and the C form with a dot second, so a value typed either
    // way is accepted; text that fails both gives no value.
    double value = QLocale().toDouble(trimmed, &ok);
    if (!ok)
        value = QLocale::c().toDouble(trimmed, &ok);
    return ok ? std::optional(value) : std::nullopt;
}

// "true", "vrai", "t", "v" (any case, blanks around) or a non-zero integer.
bool boolFromText(const QString& text)
{
    // For example "VRAI" and "2" give true, while "yes", "" and "0" give false, because text that
    // is neither a listed word nor an integer falls through to false.
    const QString t = text.trimmed().toLower();
    if (t == u"true" || t == u"vrai" || t == u"t" || t == u"v")
        return true;
    const auto number = integerFromText(t);
    return number && *number != 0;
}

void logFailure(const TCustomAbstractAction& action, const char* what, const std::exception& e)
{
    // The warning names the step ("loading" or "saving") and the action's ScriptName, under the
    // lcActions category.
    qCWarning(lcActions) << what << action.ScriptName << "failed:" << e.what();
}

}  // namespace

// ---- value traits ------------------------------------------------------------------------

template <>
struct TValueTraits<QString> {
    static QString Record(const QString& name, const QString& v)
    {
        // A recorded call such as     Title('My ''best'' take'); with the value quoted so that it
        // reads back unchanged.
        return QStringLiteral("    ") + name + u'(' + pascalString(v) + QStringLiteral(");");
    }
    // Default parameter names: DeclVariables fills the script declaration and SwitchVariables the
    // switch syntax when the action's Variables is empty.
    static constexpr const char* DeclVariables = "aWidestring";
    static constexpr const char* SwitchVariables = "aWidestring";
    static QString Declaration(const QString& name, const QString& vars)
    {
        return QStringLiteral("procedure %1(const %2:widestring);").arg(name, vars);
    }
    // Any text is a valid string, so a string switch always sets its value.
    static std::optional<QString> FromText(const QString& t) { return t; }
    static QString FromScript(const QVariantList& a) { return a.value(0).toString(); }
    static QString Read(TVeltranePreferences& gp, const QString& n, const QString& d) { return gp.ReadString(n, d); }
    static bool Write(TVeltranePreferences& gp, const QString& n, const QString& v) { return gp.WriteString(n, v); }
};

template <>
struct TValueTraits<int32_t> {
    static QString Record(const QString& name, int32_t v)
    {
        // A recorded integer call, for example     Zoom(120);
        return QStringLiteral("    %1(%2);").arg(name).arg(v);
    }
    static constexpr const char* DeclVariables = "aInteger";
    static constexpr const char* SwitchVariables = "aInteger";
    static QString Declaration(const QString& name, const QString& vars)
    {
        return QStringLiteral("procedure %1(const %2:integer);").arg(name, vars);
    }
    // Text that is not a whole number still yields a value, -1, so ApplyText sets -1 instead of
    // leaving the action unchanged.
    static std::optional<int32_t> FromText(const QString& t) { return integerFromText(t).value_or(-1); }
    static int32_t FromScript(const QVariantList& a) { return a.value(0).toInt(); }
    static int32_t Read(TVeltranePreferences& gp, const QString& n, int32_t d) { return gp.ReadInteger(n, d); }
    static bool Write(TVeltranePreferences& gp, const QString& n, int32_t v) { return gp.WriteInteger(n, v); }
};

template <>
struct TValueTraits<double> {
    static QString Record(const QString& name, double v)
    {
        return QStringLiteral("    %1(%2);").arg(name, ScriptFloatText(v));
    }
    static constexpr const char* DeclVariables = "aDouble";
    static constexpr const char* SwitchVariables = "aDouble";
    static QString Declaration(const QString& name, const QString& vars)
    {
        return QStringLiteral("procedure %1(const %2:Double);").arg(name, vars);
    }
    // As with integers, text that parses in neither locale yields -1.0 rather than no value.
    static std::optional<double> FromText(const QString& t) { return doubleFromText(t).value_or(-1.0); }
    static double FromScript(const QVariantList& a) { return a.value(0).toDouble(); }
    static double Read(TVeltranePreferences& gp, const QString& n, double d) { return gp.ReadFloat(n, d); }
    static bool Write(TVeltranePreferences& gp, const QString& n, double v) { return gp.WriteFloat(n, v); }
};

template <>
struct TValueTraits<bool> {
    static QString Record(const QString& name, bool v)
    {
        // For example     Wrap(True);
        return QStringLiteral("    %1(%2);").arg(name, boolText(v));
    }
    static constexpr const char* DeclVariables = "aBoolean";
    static constexpr const char* SwitchVariables = "aBoolean";
    static QString Declaration(const QString& name, const QString& vars)
    {
        return QStringLiteral("procedure %1(const %2:Boolean);").arg(name, vars);
    }
    // Always yields a value: any text not recognised as true makes the action false.
    static std::optional<bool> FromText(const QString& t) { return boolFromText(t); }
    static bool FromScript(const QVariantList& a) { return a.value(0).toBool(); }
    static bool Read(TVeltranePreferences& gp, const QString& n, bool d) { return gp.ReadBool(n, d); }
    static bool Write(TVeltranePreferences& gp, const QString& n, bool v) { return gp.WriteBool(n, v); }
};

template <>
struct TValueTraits<QStringList> {
    static QString Record(const QString& name, const QStringList& v)
    {
        // For example     Files(['a.txt', 'b''s.txt']);
        return QStringLiteral("    ") + name + QStringLiteral("([") + quotedItems(v) + QStringLiteral("]);");
    }
    // Empty because the list declaration has a fixed parameter, ws, and ignores Variables.
    static constexpr const char* DeclVariables = "";
    static constexpr const char* SwitchVariables = "aWStrings";
    static QString Declaration(const QString& name, const QString&)
    {
        return QStringLiteral("procedure %1(ws:array of widestring);").arg(name);
    }
    static std::optional<QStringList> FromText(const QString& t) { return SplitCommaText(t); }
    static QStringList FromScript(const QVariantList& a) { return a.value(0).toStringList(); }
    static QStringList Read(TVeltranePreferences& gp, const QString& n, const QStringList& d)
    {
        // ReadStrings empties the target first and fills it with the default when reading fails,
        // so the returned list is never a mix of the two.
        QStringList target;
        gp.ReadStrings(n, d, target);
        return target;
    }
    static bool Write(TVeltranePreferences& gp, const QString& n, const QStringList& v) { return gp.WriteStrings(n, v); }
};

template <>
struct TValueTraits<TFontValue> {
    static QString Record(const QString& name, const TFontValue& f)
    {
        // The arguments fill %1 and %2, then %3 and %4, then %5 to %8. The colour is written as
        // six uppercase hex digits after $, so a colour of 255 gives $0000FF, and the whole line
        // reads, for example,     Font('Arial', 10, $0000FF, True, False, False, False);
        return QStringLiteral("    %1(%2, %3, $%4, %5, %6, %7, %8);")
            .arg(name, pascalString(f.Name))
            .arg(f.Size)
            .arg(QStringLiteral("%1").arg(f.Color, 6, 16, QChar(u'0')).toUpper())
            .arg(boolText(f.Bold), boolText(f.Italic), boolText(f.Underline), boolText(f.StrikeOut));
    }
    static constexpr const char* DeclVariables = "";
    static constexpr const char* SwitchVariables = "aFont";
    static QString Declaration(const QString& name, const QString&)
    {
        return QStringLiteral("procedure %1(aName:widestring;aSize:integer;aColor:TColor;"
                              "isBold:Boolean;isItalic:Boolean;isUnderline:Boolean;"
                              "isStrikeOut:Boolean);")
            .arg(name);
    }
    // Fonts have no text form, so a font switch leaves the action unchanged.
    static std::optional<TFontValue> FromText(const QString&) { return std::nullopt; }
    static TFontValue FromScript(const QVariantList& a)
    {
        // The arguments are read in the declared order: name, size, colour, then the four style
        // flags; missing arguments become empty or zero.
        TFontValue f;
        f.Name = a.value(0).toString();
        f.Size = a.value(1).toInt();
        f.Color = TColorRef(a.value(2).toUInt());
        f.Bold = a.value(3).toBool();
        f.Italic = a.value(4).toBool();
        f.Underline = a.value(5).toBool();
        f.StrikeOut = a.value(6).toBool();
        return f;
    }
    static TFontValue Read(TVeltranePreferences& gp, const QString& n, const TFontValue& d)
    {
        TFontValue target;
        gp.ReadFont(n, d, target);
        return target;
    }
    static bool Write(TVeltranePreferences& gp, const QString& n, const TFontValue& v) { return gp.WriteFont(n, v); }
};

template <>
struct TValueTraits<TRectValue> {
    // Left, right, top, bottom: the order of the script declaration.
    static QString Record(const QString& name, const TRectValue& r)
    {
        // Besides the order, a rectangle record has no spaces after its commas, for example
        // Frame(10,200,20,300);
        return QStringLiteral("    %1(%2,%3,%4,%5);").arg(name).arg(r.Left).arg(r.Right).arg(r.Top).arg(r.Bottom);
    }
    static constexpr const char* DeclVariables = "left,right,top,bottom";
    static constexpr const char* SwitchVariables = "aRect";
    static QString Declaration(const QString& name, const QString& vars)
    {
        return QStringLiteral("procedure %1(const %2:integer);").arg(name, vars);
    }
    // "(left, top, right, bottom)"; anything else leaves the value alone.
    static std::optional<TRectValue> FromText(const QString& text)
    {
        const QString t = text.trimmed();
        // The size check stops a lone "(" from passing, since it both starts and ends with a
        // bracket and mid would then get a negative length.
        if (!t.startsWith(u'(') || !t.endsWith(u')') || t.size() < 2)
            return std::nullopt;
        // "(1, 2, 3, 4)" splits into four parts and each is trimmed by integerFromText. A part
        // that is not a number becomes 0, so "(1,x,3,4)" gives 1, 0, 3, 4, while three or five
        // parts give no value.
        const QStringList parts = t.mid(1, t.size() - 2).split(u',');
        if (parts.size() != 4)
            return std::nullopt;
        auto number = [](const QString& s) { return integerFromText(s).value_or(0); };
        return TRectValue{number(parts[0]), number(parts[1]), number(parts[2]), number(parts[3])};
    }
    static TRectValue FromScript(const QVariantList& a)
    {
        // The script passes left, right, top, bottom. Arguments 1 and 2 trade places so that they
        // land in the same member order that FromText builds from left, top, right, bottom.
        return TRectValue{a.value(0).toInt(), a.value(2).toInt(), a.value(1).toInt(), a.value(3).toInt()};
    }
    static TRectValue Read(TVeltranePreferences& gp, const QString& n, const TRectValue& d) { return gp.ReadRect(n, d); }
    static bool Write(TVeltranePreferences& gp, const QString& n, const TRectValue& v) { return gp.WriteRect(n, v); }
};

// ---- the recorder and the common base ----------------------------------------------------

TMacroRecorder& MacroRecorder()
{
    // Created on the first call and shared by every action, so a single Busy flag covers all
    // recording.
    static TMacroRecorder recorder;
    return recorder;
}

TScriptHost::~TScriptHost() = default;

TCustomAbstractAction::TCustomAbstractAction(QObject* owner) : QAction(owner)
{
    // Each trigger goes to the virtual Triggered, so subclasses such as TCheckAction can adjust
    // the state before executing.
    connect(this, &QAction::triggered, this, [this] { Triggered(); });
}

// The list is also the QObject parent, so the list owns the action, and Add sets the action's
// back-pointer.
TCustomAbstractAction::TCustomAbstractAction(const QString& internalId, TCustomVTActionList* list)
    : TCustomAbstractAction(list)
{
    InternalId = internalId;
    Category = QStringLiteral("internal");
    if (list)
        list->Add(this);
}

TCustomAbstractAction::~TCustomAbstractAction()
{
    // The list's destructor clears this pointer first, so an action destroyed with its list skips
    // Remove.
    if (list_)
        list_->Remove(this);
}

void TCustomAbstractAction::SetImageIndex(int index)
{
    // The image callback runs only on a real change and only while the action belongs to a list.
    if (index == imageIndex_)
        return;
    imageIndex_ = index;
    if (list_ && OnImageChanged)
        OnImageChanged(index);
}

bool TCustomAbstractAction::RegisterInScript(TScriptHost&)
{
    // The base action has nothing to register and reports false.
    return false;
}

// With ScriptName cleared, the subclasses' RegisterInScript return false from then on.
void TCustomAbstractAction::ClearAction()
{
    Category.clear();
    ScriptName.clear();
    setShortcuts({});
    OnImageChanged = nullptr;
}

bool TCustomAbstractAction::BeginRecord(const QString& line)
{
    TMacroRecorder& r = MacroRecorder();
    // Recording is refused when there is no target or another action is already recording, so an
    // action set by another action's handler writes no line of its own. The caller must pass the
    // result to EndRecord.
    if (!r.Target || r.Busy)
        return false;
    r.Target->append(line);
    r.Busy = true;
    return true;
}

bool TCustomAbstractAction::BeginRecordSilently()
{
    // Marks the recorder busy without writing a line, which silences any nested action while the
    // caller's handlers run.
    TMacroRecorder& r = MacroRecorder();
    if (!r.Target || r.Busy)
        return false;
    r.Busy = true;
    return true;
}

void TCustomAbstractAction::EndRecord(bool began)
{
    // Only the call that set Busy clears it, so a nested action's EndRecord(false) leaves the
    // outer recording in place.
    if (began)
        MacroRecorder().Busy = false;
}

// ---- no-value actions ----------------------------------------------------------------------

void TNopeAction::Apply()
{
    // An action without a ScriptName neither records nor marks the recorder busy, so actions run
    // by its handlers can still record.
    const bool began = !ScriptName.isEmpty() && BeginRecord(QStringLiteral("    ") + ScriptName + u';');
    if (OnBeforeApply)
        OnBeforeApply();
    if (InternalApply)
        InternalApply();
    if (OnAfterApply)
        OnAfterApply();
    EndRecord(began);
}

void TNopeAction::ExecuteAction()
{
    // Either prepare hook can cancel the run by returning false; OnPrepare is asked first.
    if (OnPrepare && !OnPrepare())
        return;
    if (InternalPrepare && !InternalPrepare())
        return;
    Apply();
}

bool TNopeAction::LoadValue(TVeltranePreferences&)
{
    try {
        // A no-value action has nothing stored, so loading only re-runs it when ApplyWhenLoad is
        // set. A handler's exception is logged and reported as false.
        if (ApplyWhenLoad)
            Apply();
        return true;
    } catch (const std::exception& e) {
        logFailure(*this, "loading", e);
        return false;
    }
}

bool TNopeAction::SaveValue(TVeltranePreferences&)
{
    try {
        // Saving writes nothing; it only gives the save hooks their turn.
        if (BeforeSave)
            BeforeSave();
        if (InternalBeforeSave)
            InternalBeforeSave();
        return true;
    } catch (const std::exception& e) {
        logFailure(*this, "saving", e);
        return false;
    }
}

QString TNopeAction::ScriptDeclaration()
{
    return QStringLiteral("procedure ") + ScriptName + u';';
}

QString TNopeAction::SwitchSyntax() const
{
    // A no-value switch takes no argument, for example /Refresh.
    return u'/' + Switch;
}

bool TNopeAction::RegisterInScript(TScriptHost& script)
{
    if (ScriptName.isEmpty())
        return false;
    // The procedure captures this action, so the script host must not call it after the action is
    // destroyed.
    return script.AddProcedure(ScriptDeclaration(), [this](const QVariantList&) { Apply(); });
}

void TNopeAction::ClearAction()
{
    TAbstractAction::ClearAction();
    // Clearing the hooks leaves the action inert: ExecuteAction then runs Apply with no handlers.
    OnPrepare = InternalPrepare = BeforeSave = nullptr;
    OnBeforeApply = OnAfterApply = InternalApply = InternalBeforeSave = nullptr;
}

// ---- typed actions -------------------------------------------------------------------------

template <typename T>
void TTypedAction<T>::SetValue(const T& value)
{
    // Only booleans skip a repeated value. For other types, setting the same value runs the
    // handlers and records again.
    if constexpr (std::is_same_v<T, bool>) {
        if (value == value_)
            return;  // a boolean set to its own value runs nothing and records nothing
    }
    value_ = value;
    // The line is recorded before Apply, so recordings appear in the order the user acted,
    // outermost action first.
    const bool began = BeginRecord(TValueTraits<T>::Record(ScriptName, value_));
    Apply();
    EndRecord(began);
}

template <typename T>
void TTypedAction<T>::Apply()
{
    // A copy: a handler may set this action's value again.
    const T value = value_;
    if (OnBeforeApply)
        OnBeforeApply(value);
    if (InternalApply)
        InternalApply(value);
    if (OnAfterApply)
        OnAfterApply(value);
}

template <typename T>
void TTypedAction<T>::ExecuteAction()
{
    // Without a prepare hook there is no way to obtain a value, so executing the action does
    // nothing.
    if (!OnPrepare && !InternalPrepare)
        return;
    // The hooks start from a value-initialised T, such as 0, false or an empty text, not from the
    // current value.
    T value{};
    if (OnPrepare && !OnPrepare(value))
        return;
    if (InternalPrepare && !InternalPrepare(value))
        return;
    SetValue(value);
}

template <typename T>
bool TTypedAction<T>::LoadValue(TVeltranePreferences& gp)
{
    try {
        // The default hooks may change DefaultValue, which is a member, so the change also lasts
        // for later loads. The stored value still wins over it.
        if (OnDefault)
            OnDefault(DefaultValue);
        if (InternalDefault)
            InternalDefault(DefaultValue);
        // Without ApplyWhenLoad the value changes silently, with no handlers run and nothing
        // recorded.
        value_ = TValueTraits<T>::Read(gp, ScriptName, DefaultValue);
        if (ApplyWhenLoad)
            Apply();
        return true;
    } catch (const std::exception& e) {
        logFailure(*this, "loading", e);
        return false;
    }
}

template <typename T>
bool TTypedAction<T>::SaveValue(TVeltranePreferences& gp)
{
    try {
        // The save hooks change a copy, so what is stored can differ from the action's current
        // value.
        T value = value_;
        if (BeforeSave)
            BeforeSave(value);
        if (InternalBeforeSave)
            InternalBeforeSave(value);
        return TValueTraits<T>::Write(gp, ScriptName, value);
    } catch (const std::exception& e) {
        logFailure(*this, "saving", e);
        return false;
    }
}

template <typename T>
QString TTypedAction<T>::ScriptDeclaration()
{
    // The declaration fills an empty Variables with its default parameter names (lists and
    // fonts have fixed parameters and leave it alone).
    if (Variables.isEmpty())
        Variables = QString::fromLatin1(TValueTraits<T>::DeclVariables);
    return TValueTraits<T>::Declaration(ScriptName, Variables);
}

template <typename T>
QString TTypedAction<T>::SwitchSyntax() const
{
    // For example an integer action whose Switch is Zoom shows /Zoom=aInteger unless Variables
    // names the parameter.
    const QString vars = Variables.isEmpty() ? QString::fromLatin1(TValueTraits<T>::SwitchVariables) : Variables;
    return u'/' + Switch + u'=' + vars;
}

template <typename T>
void TTypedAction<T>::ApplyText(const QString& text)
{
    // Text that gives no value leaves the action alone. Otherwise SetValue records the change and
    // applies it like any other.
    if (const std::optional<T> value = TValueTraits<T>::FromText(text))
        SetValue(*value);
}

template <typename T>
bool TTypedAction<T>::RegisterInScript(TScriptHost& script)
{
    if (ScriptName.isEmpty())
        return false;
    return script.AddProcedure(ScriptDeclaration(), [this](const QVariantList& args) {
        // Script arguments are converted by the type's FromScript and then go through SetValue, so
        // a script call is recorded like a user change.
        SetValue(TValueTraits<T>::FromScript(args));
    });
}

template <typename T>
void TTypedAction<T>::ClearAction()
{
    TAbstractAction::ClearAction();
    OnPrepare = OnDefault = BeforeSave = InternalPrepare = InternalDefault = InternalBeforeSave = nullptr;
    OnBeforeApply = OnAfterApply = InternalApply = nullptr;
}

// These explicit instantiations supply this file's member definitions for the seven value types.
template class TTypedAction<QString>;
template class TTypedAction<QStringList>;
template class TTypedAction<TFontValue>;
template class TTypedAction<int32_t>;
template class TTypedAction<double>;
template class TTypedAction<bool>;
template class TTypedAction<TRectValue>;

// ---- check actions -------------------------------------------------------------------------

TCheckAction::TCheckAction(QObject* owner) : TCustomAbstractAction(owner)
{
    // ShowState brings the caption, hints and image in line with the initial unchecked state.
    setCheckable(true);
    ShowState();
}

TCheckAction::TCheckAction(const QString& internalId, TCustomVTActionList* list)
    : TCustomAbstractAction(internalId, list)
{
    setCheckable(true);
    ShowState();
}

void TCheckAction::ShowState()
{
    // Blocking signals keeps the programmatic setChecked from emitting toggled or triggered back
    // into the action.
    const QSignalBlocker blocker(this);
    QAction::setChecked(checked_);
    setText(checked_ ? trueCaption_ : falseCaption_);
    const QString& hint = checked_ ? trueHint_ : falseHint_;
    setToolTip(hint);
    setStatusTip(hint);
    SetImageIndex(checked_ ? trueImage_ : falseImage_);
}

void TCheckAction::Triggered()
{
    // Qt toggled the checked state before `triggered`; the state is ours to change.
    const QSignalBlocker blocker(this);
    // The action's own state is restored so that SetChecked alone decides it. If a prepare hook
    // cancels, the visible check returns to what it was.
    QAction::setChecked(checked_);
    ExecuteAction();
}

void TCheckAction::SetChecked(bool checked)
{
    checked_ = checked;
    // The action named "Script" records nothing itself but still blocks nested recording; any
    // other action records a line such as     setWrap(True);
    const bool began = ScriptName == u"Script"
                           ? BeginRecordSilently()
                           : BeginRecord(QStringLiteral("    set") + ScriptName + u'(' + boolText(checked) + QStringLiteral(");"));
    Apply();
    EndRecord(began);
}

void TCheckAction::SetDefaultValue(bool value)
{
    // The action takes the new default as its current state, without running handlers or
    // recording.
    default_ = value;
    checked_ = value;
    ShowState();
}

void TCheckAction::SetTrueCaption(const QString& text)
{
    // Each caption, hint or image setter refreshes the display at once for the current state.
    trueCaption_ = text;
    ShowState();
}

void TCheckAction::SetFalseCaption(const QString& text)
{
    falseCaption_ = text;
    ShowState();
}

void TCheckAction::SetTrueHint(const QString& text)
{
    trueHint_ = text;
    ShowState();
}

void TCheckAction::SetFalseHint(const QString& text)
{
    falseHint_ = text;
    ShowState();
}

void TCheckAction::SetTrueImageIndex(int index)
{
    trueImage_ = index;
    ShowState();
}

void TCheckAction::SetFalseImageIndex(int index)
{
    falseImage_ = index;
    ShowState();
}

void TCheckAction::Apply()
{
    // Only the branch for the new state runs. ShowState comes last so that the display follows
    // checked_ even if a handler changed it.
    if (checked_) {
        if (OnBeforeTrueApply)
            OnBeforeTrueApply();
        if (InternalTrueApply)
            InternalTrueApply();
        if (OnAfterTrueApply)
            OnAfterTrueApply();
    } else {
        if (OnBeforeFalseApply)
            OnBeforeFalseApply();
        if (InternalFalseApply)
            InternalFalseApply();
        if (OnAfterFalseApply)
            OnAfterFalseApply();
    }
    ShowState();
}

void TCheckAction::ExecuteAction()
{
    if (OnPrepare && !OnPrepare())
        return;
    if (InternalPrepare && !InternalPrepare())
        return;
    // Executing always toggles, and the toggle goes through SetChecked, so it is recorded.
    SetChecked(!checked_);
}

bool TCheckAction::LoadValue(TVeltranePreferences& gp)
{
    try {
        if (OnDefault)
            OnDefault(default_);
        if (InternalDefault)
            InternalDefault(default_);
        // The display is refreshed even when ApplyWhenLoad is off, so the check mark matches the
        // loaded value.
        checked_ = gp.ReadBool(ScriptName, default_);
        ShowState();
        if (ApplyWhenLoad)
            Apply();
        return true;
    } catch (const std::exception& e) {
        logFailure(*this, "loading", e);
        return false;
    }
}

bool TCheckAction::SaveValue(TVeltranePreferences& gp)
{
    try {
        // As with typed actions, the save hooks change a copy and never the checked state.
        bool value = checked_;
        if (BeforeSave)
            BeforeSave(value);
        if (InternalBeforeSave)
            InternalBeforeSave(value);
        return gp.WriteBool(ScriptName, value);
    } catch (const std::exception& e) {
        logFailure(*this, "saving", e);
        return false;
    }
}

QString TCheckAction::ScriptDeclaration()
{
    if (Variables.isEmpty())
        Variables = QStringLiteral("fisTrue");
    // Two procedures are declared: set<Name> takes the state, and the bare <Name> toggles it.
    return QStringLiteral("procedure set%1(const %2:Boolean);\r\nprocedure %1;").arg(ScriptName, Variables);
}

QString TCheckAction::SwitchSyntax() const
{
    // For example /Wrap +Wrap -Wrap.
    return QStringLiteral("/%1 +%1 -%1").arg(Switch);
}

void TCheckAction::ApplyText(const QString& text)
{
    // Any text not read as true unchecks the action.
    SetChecked(boolFromText(text));
}

bool TCheckAction::RegisterInScript(TScriptHost& script)
{
    if (ScriptName.isEmpty())
        return false;
    // Both procedures are always attempted, and the result is true only when both were added.
    const bool set = script.AddProcedure(
        QStringLiteral("procedure set%1(const aBoolean:Boolean);").arg(ScriptName),
        [this](const QVariantList& args) { SetChecked(args.value(0).toBool()); });
    const bool toggle = script.AddProcedure(QStringLiteral("procedure %1;").arg(ScriptName),
                                            [this](const QVariantList&) { SetChecked(!checked_); });
    return set && toggle;
}

void TCheckAction::ClearAction()
{
    TCustomAbstractAction::ClearAction();
    OnBeforeTrueApply = OnAfterTrueApply = OnBeforeFalseApply = OnAfterFalseApply = nullptr;
    InternalTrueApply = InternalFalseApply = nullptr;
    OnPrepare = InternalPrepare = nullptr;
    OnDefault = BeforeSave = InternalDefault = InternalBeforeSave = nullptr;
}

// ---- action lists --------------------------------------------------------------------------

TCustomVTActionList::TCustomVTActionList(QObject* parent) : QObject(parent) {}

TCustomVTActionList::~TCustomVTActionList()
{
    // The actions this list owns are destroyed by QObject after this body; they must not
    // call back into a list that is half gone.
    for (TCustomAbstractAction* a : FrameworkActions())
        a->SetActionList(nullptr);
}

void TCustomVTActionList::Add(QAction* action)
{
    // Plain QActions are kept too but get no back-pointer. The QPointer turns to null if the
    // action is deleted elsewhere.
    actions_.emplace_back(action);
    if (auto* a = dynamic_cast<TCustomAbstractAction*>(action))
        a->SetActionList(this);
}

void TCustomVTActionList::Remove(QAction* action)
{
    // Entries whose action is already gone are pruned in the same pass.
    std::erase_if(actions_, [action](const QPointer<QAction>& p) { return p.isNull() || p.data() == action; });
}

std::vector<QAction*> TCustomVTActionList::Actions() const
{
    std::vector<QAction*> list;
    for (const QPointer<QAction>& p : actions_)
        if (p)
            list.push_back(p.data());
    return list;
}

std::vector<TCustomAbstractAction*> TCustomVTActionList::FrameworkActions() const
{
    std::vector<TCustomAbstractAction*> list;
    // A deleted action's null pointer fails the cast, so only live framework actions are returned.
    for (const QPointer<QAction>& p : actions_)
        if (auto* a = dynamic_cast<TCustomAbstractAction*>(p.data()))
            list.push_back(a);
    return list;
}

TCustomAbstractAction* TCustomVTActionList::FindByInternalId(const QString& id) const
{
    // Returns the first match in insertion order, or nullptr when none matches.
    for (TCustomAbstractAction* a : FrameworkActions())
        if (a->InternalId == id)
            return a;
    return nullptr;
}

bool TCustomVTActionList::LoadFromPrefs(TVeltranePreferences& gp)
{
    bool ok = true;
    for (TCustomAbstractAction* a : FrameworkActions())
        if (a->IncludePrefs)
            ok = a->LoadValue(gp) && ok;
    if (OnLoadFromPrefs && !OnLoadFromPrefs(gp))
        ok = false;
    return ok;
}

bool TCustomVTActionList::SaveToPrefs(TVeltranePreferences& gp)
{
    bool ok = true;
    for (TCustomAbstractAction* a : FrameworkActions())
        if (a->IncludePrefs)
            ok = a->SaveValue(gp) && ok;
    if (OnSaveToPrefs && !OnSaveToPrefs(gp))
        ok = false;
    return ok;
}

bool TVTActionList::RegisterInScript(TScriptHost& script)
{
    bool ok = true;
    // Actions without a ScriptName are skipped and do not count as failures.
    for (TCustomAbstractAction* a : FrameworkActions())
        if (!a->ScriptName.isEmpty())
            ok = a->RegisterInScript(script) && ok;
    return ok;
}

}  // namespace ts
