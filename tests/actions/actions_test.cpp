// Typed actions: every kind's default, stored value, handlers, script line, declaration
// and command-line text; check actions; the recorder; the switch interpreter.

#include "actions/uscriptaction.h"
#include "actions/usuperaction.h"
#include "actions_support.h"

#include <gtest/gtest.h>

namespace ts::test {
namespace {

// Points the macro recorder at `lines` for the object's lifetime and resets it on destruction, so
// recording is confined to a scope.
struct Recording {
    QStringList lines;
    Recording() { MacroRecorder() = {&lines, false}; }
    ~Recording() { MacroRecorder() = {}; }
};

// Stores one value in a portable store and loads it into a fresh action of the same kind.
template <typename A, typename T>
void checkKind(const T& def, const T& other, const QString& line, const QString& declaration,
               const QString& switchSyntax)
{
    EnsureGuiApplication();
    Places p;
    TVeltranePreferences gp(p.places);
    gp.SetMode(spPortable);
    TVTActionList list;
    auto* a = new A("x", &list);
    a->ScriptName = "Name";
    a->Switch = "n";
    a->ApplyWhenLoad = true;
    a->DefaultValue = def;
    QStringList calls;
    // Each handler records its name, so the test can check the order of calls.
    a->OnDefault = [&](T&) { return calls << "OnDefault", true; };
    a->InternalDefault = [&](T&) { return calls << "InternalDefault", true; };
    a->OnBeforeApply = [&](const T&) { calls << "OnBeforeApply"; };
    a->InternalApply = [&](const T&) { calls << "InternalApply"; };
    // Labels the applied value, so the expected call lists show which value reached the last
    // handler.
    a->OnAfterApply = [&](const T& v) { calls << (v == other ? "other" : v == def ? "default" : "?"); };

    // Nothing stored: the default, after the default handlers, applied.
    EXPECT_TRUE(list.LoadFromPrefs(gp));
    EXPECT_EQ(a->Value(), def);
    // With nothing stored, the test expects the default through both default handlers, then the
    // apply handlers.
    EXPECT_EQ(calls, (QStringList{"OnDefault", "InternalDefault", "OnBeforeApply", "InternalApply", "default"}));

    // A change is recorded and applied once.
    calls.clear();
    {
        Recording rec;
        a->SetValue(other);
        // The recorder holds exactly one script line for the change.
        EXPECT_EQ(rec.lines, QStringList{line});
    }
    EXPECT_EQ(calls, (QStringList{"OnBeforeApply", "InternalApply", "other"}));

    // Saved, and loaded by another action.
    EXPECT_TRUE(list.SaveToPrefs(gp));
    // A second action with the same ScriptName and no handlers reads back what `a` saved, which
    // checks the stored form on its own.
    auto* b = new A("y", &list);
    b->ScriptName = "Name";
    b->DefaultValue = def;
    EXPECT_TRUE(b->LoadValue(gp));
    EXPECT_EQ(b->Value(), other);

    EXPECT_EQ(a->SwitchSyntax(), switchSyntax);
    EXPECT_EQ(a->ScriptDeclaration(), declaration);
}

TEST(TypedActions, EveryKindLoadsItsDefaultStoresItsValueAndRunsItsHandlers)
{
    {
        SCOPED_TRACE("text");
        // The apostrophe is doubled in the script line, and non-Latin text passes through
        // unchanged.
        checkKind<TWidestringAction, QString>("d", QString::fromUtf8("l'été 日本"), QString::fromUtf8("    Name('l''été 日本');"),
                                              "procedure Name(const aWidestring:widestring);", "/n=aWidestring");
    }
    {
        SCOPED_TRACE("integer");
        checkKind<TIntegerAction, int32_t>(5, -7, "    Name(-7);", "procedure Name(const aInteger:integer);", "/n=aInteger");
    }
    {
        SCOPED_TRACE("double");
        // The script line expects 0.1 written short, not as its full binary expansion.
        checkKind<TDoubleAction, double>(0.0, 0.1, "    Name(0.1);", "procedure Name(const aDouble:Double);", "/n=aDouble");
    }
    {
        SCOPED_TRACE("boolean");
        checkKind<TBooleanAction, bool>(false, true, "    Name(True);", "procedure Name(const aBoolean:Boolean);", "/n=aBoolean");
    }
    {
        SCOPED_TRACE("list");
        // Each item is quoted with apostrophes doubled, and the items are inside square brackets.
        checkKind<TWStringsAction, QStringList>({"a"}, {"x y", QString::fromUtf8("Ж"), "it's"},
                                                QString::fromUtf8("    Name(['x y', 'Ж', 'it''s']);"),
                                                "procedure Name(ws:array of widestring);", "/n=aWStrings");
    }
    {
        SCOPED_TRACE("font");
        TFontValue def, other;
        other.Name = "Liberation Sans";
        other.Size = 16;
        other.Color = 0xFFFFFF;
        other.Bold = other.StrikeOut = true;
        // The colour is written in $ hex, and the four flags follow in the order bold, italic,
        // underline, strike-out.
        checkKind<TFontAction, TFontValue>(def, other, "    Name('Liberation Sans', 16, $FFFFFF, True, False, False, True);",
                                           "procedure Name(aName:widestring;aSize:integer;aColor:TColor;isBold:Boolean;"
                                           "isItalic:Boolean;isUnderline:Boolean;isStrikeOut:Boolean);",
                                           "/n=aFont");
    }
    {
        SCOPED_TRACE("rectangle");
        // The script line gives 1,3,2,4 for the value {1,2,3,4}, because the script's order is
        // left, right, top, bottom, as the registration test shows.
        checkKind<TRectAction, TRectValue>({0, 0, 962, 751}, {1, 2, 3, 4}, "    Name(1,3,2,4);",
                                           "procedure Name(const left,right,top,bottom:integer);", "/n=aRect");
    }
}

TEST(TypedActions, CommandLineTextsFollowTheirConversionRules)
{
    EnsureGuiApplication();
    TIntegerAction i;
    i.ApplyText("abc");
    // Text that is not a number gives -1, and the next case shows that blanks around a number are
    // allowed.
    EXPECT_EQ(i.Value(), -1);
    i.ApplyText(" 42 ");
    EXPECT_EQ(i.Value(), 42);
    TDoubleAction d;
    d.ApplyText("abc");
    EXPECT_EQ(d.Value(), -1.0);
    d.ApplyText("2.5");
    EXPECT_EQ(d.Value(), 2.5);
    TBooleanAction b;
    // Accepted as true are English and French words, their first letters and the number 3, with
    // blanks trimmed.
    for (const char* text : {"True", " vrai ", "T", "v", "3"}) {
        b.SetValue(false);
        b.ApplyText(text);
        EXPECT_TRUE(b.Value()) << text;
    }
    // Zero, "no", an empty text and the French "faux" give false.
    for (const char* text : {"0", "no", "", "faux"}) {
        b.SetValue(true);
        b.ApplyText(text);
        EXPECT_FALSE(b.Value()) << text;
    }
    TWStringsAction l;
    l.ApplyText(R"(a, "b c",d e,"q""x",)");
    // Commas and blanks both separate unquoted items, a doubled quote inside quotes is one quote,
    // and the trailing comma leaves an empty last item.
    EXPECT_EQ(l.Value(), (QStringList{"a", "b c", "d", "e", "q\"x", ""}));
    TRectAction r;
    r.ApplyText(" (1, 2,x, 4) ");
    // A field that is not a number becomes 0.
    EXPECT_EQ(r.Value(), (TRectValue{1, 2, 0, 4}));
    r.ApplyText("(9,9,9)");
    // Three numbers are not a rectangle, so the value stays as it was.
    EXPECT_EQ(r.Value(), (TRectValue{1, 2, 0, 4}));
}

TEST(TypedActions, ExecutingTakesTheValueFromThePrepareHandlers)
{
    EnsureGuiApplication();
    TIntegerAction a;
    int applied = 0;
    a.InternalApply = [&](const int32_t&) { ++applied; };
    // A trigger with no prepare handler leaves the value alone and never applies.
    a.trigger();  // no prepare handler: nothing happens
    EXPECT_EQ(applied, 0);
    a.OnPrepare = [](int32_t& v) { return v = 7, true; };
    a.InternalPrepare = [](int32_t& v) { return v += 1, true; };
    a.trigger();
    // OnPrepare runs before InternalPrepare: it sets 7, then 7 + 1 = 8.
    EXPECT_EQ(a.Value(), 8);
    a.InternalPrepare = [](int32_t&) { return false; };  // a cancelled dialog
    a.trigger();
    EXPECT_EQ(a.Value(), 8);
    // The refused trigger applied nothing, so there is one apply in all.
    EXPECT_EQ(applied, 1);
}

TEST(TypedActions, ABooleanSetToItsValueDoesNothingACheckActionAppliesAgain)
{
    EnsureGuiApplication();
    Recording rec;
    TBooleanAction b;
    b.ScriptName = "B";
    int bApplied = 0;
    b.InternalApply = [&](const bool&) { ++bApplied; };
    b.SetValue(false);
    // false is already the value, so there is no apply and no recorded line.
    EXPECT_EQ(bApplied, 0);
    TCheckAction c;
    c.ScriptName = "C";
    int trueApplied = 0, falseApplied = 0;
    c.InternalTrueApply = [&] { ++trueApplied; };
    c.OnAfterFalseApply = [&] { ++falseApplied; };
    c.SetChecked(false);
    c.SetChecked(false);
    EXPECT_EQ(falseApplied, 2);
    // A check action applies and records every SetChecked, even one to its current state.
    EXPECT_EQ(rec.lines, (QStringList{"    setC(False);", "    setC(False);"}));
    EXPECT_TRUE(rec.lines.size() == 2 && bApplied == 0);
}

TEST(CheckActions, StateCaptionsPrepareAndTrigger)
{
    EnsureGuiApplication();
    TCheckAction c;
    c.ScriptName = "mute";
    c.Switch = "m";
    c.SetTrueCaption("Turn sound on");
    c.SetFalseCaption("Turn sound off");
    // The false caption is shown while unchecked, and the true caption while checked.
    EXPECT_EQ(c.text(), "Turn sound off");
    c.SetDefaultValue(true);
    EXPECT_TRUE(c.Checked());
    EXPECT_EQ(c.text(), "Turn sound on");

    bool allow = false;
    c.OnPrepare = [&] { return allow; };
    // The prepare handler returning false refuses the toggle, so both the action's own state and
    // QAction's checked state stay.
    c.trigger();  // refused by its prepare handler: the state stays
    EXPECT_TRUE(c.Checked());
    EXPECT_TRUE(c.isChecked());
    allow = true;
    c.trigger();
    EXPECT_FALSE(c.Checked());
    EXPECT_FALSE(c.isChecked());
    EXPECT_EQ(c.text(), "Turn sound off");

    // A check action declares a setter taking a Boolean and a plain procedure that toggles, joined
    // by CR LF.
    EXPECT_EQ(c.ScriptDeclaration(), "procedure setmute(const fisTrue:Boolean);\r\nprocedure mute;");
    // The switch can be written as /m, +m or -m.
    EXPECT_EQ(c.SwitchSyntax(), "/m +m -m");
}

TEST(Recorder, OnlyTheOutermostChangeIsRecorded)
{
    EnsureGuiApplication();
    Recording rec;
    TIntegerAction a, b, c, d;
    a.ScriptName = "A";
    b.ScriptName = "B";
    c.ScriptName = "C";
    d.ScriptName = "D";
    a.InternalApply = [&](const int32_t& v) {
        b.SetValue(v);
        c.SetValue(v);
        d.SetValue(v);
    };
    a.SetValue(3);
    // Only A's change is recorded; the changes its handler makes to B, C and D are not, though
    // they take effect.
    EXPECT_EQ(rec.lines, QStringList{"    A(3);"});
    EXPECT_EQ(d.Value(), 3);
    TNopeAction n;
    n.ScriptName = "go";
    n.InternalApply = [&] { a.SetValue(4); };
    n.trigger();
    // A nope action records its own call, not the A(4) its handler makes.
    EXPECT_EQ(rec.lines, (QStringList{"    A(3);", "    go;"}));
    // No recording is left marked busy after the nested calls.
    EXPECT_FALSE(MacroRecorder().Busy);
}

TEST(ActionList, FindsByIdAndRegistersEveryNamedActionInAScript)
{
    EnsureGuiApplication();
    struct Host : TScriptHost {
        QStringList declarations;
        std::vector<Procedure> procs;
        bool AddProcedure(const QString& d, Procedure p) override
        {
            declarations << d;
            procs.push_back(std::move(p));
            return true;
        }
    } host;
    TVTActionList list;
    auto* rect = new TRectAction("raX", &list);
    rect->ScriptName = "FormSave";
    auto* check = new TCheckAction("caX", &list);
    check->ScriptName = "mute";
    // With no script name it adds no declaration, so there are three procedures for two named
    // actions.
    new TNopeAction("naX", &list);  // no script name: not declared
    EXPECT_EQ(list.FindByInternalId("caX"), check);
    // The lookup by id is case-sensitive.
    EXPECT_EQ(list.FindByInternalId("cax"), nullptr);
    EXPECT_EQ(rect->Category, "internal");
    EXPECT_TRUE(list.RegisterInScript(host));
    EXPECT_EQ(host.declarations, (QStringList{"procedure FormSave(const left,right,top,bottom:integer);",
                                              "procedure setmute(const aBoolean:Boolean);", "procedure mute;"}));
    // The rect procedure's arguments are left, right, top, bottom, and the value is expected as
    // {1,3,2,4}, so its fields are stored in another order.
    host.procs[0]({1, 2, 3, 4});  // left, right, top, bottom
    EXPECT_EQ(rect->Value(), (TRectValue{1, 3, 2, 4}));
    // The third procedure is the parameterless one, which toggles mute from unchecked to checked.
    host.procs[2]({});
    EXPECT_TRUE(check->Checked());
}

TEST(Switches, TheCommandLineBecomesQueuedRequests)
{
    EnsureGuiApplication();
    TVTActionList list;
    auto* fs = new TCheckAction("caFullscreen", &list);
    fs->Switch = "fs";
    auto* mute = new TCheckAction("caMute", &list);
    mute->Switch = "m";
    mute->SetDefaultValue(true);
    auto* sd = new TNopeAction("naTriDatecode", &list);
    sd->Switch = "sd";
    int sorted = 0;
    sd->InternalApply = [&] { ++sorted; };
    TWStringsAction open;
    QStringList opened;
    open.InternalApply = [&](const QStringList& v) { opened += v; };
    TVTSwitch sw;
    sw.Register(list);
    sw.DefaultAction = &open;
    bool quit = false;
    sw.OnQuit = [&] { quit = true; };
    // Switch names match regardless of case, so "+FS" sets "fs". Words without a sign or slash,
    // even "quit", go to DefaultAction.
    sw.Arguments = [] { return QStringList{"+FS", "-m", "/sd", "/quit", "x.avi", "quit"}; };
    sw.Activate();
    EXPECT_TRUE(fs->Checked());
    // -m unchecks mute, though its default was checked.
    EXPECT_FALSE(mute->Checked());
    EXPECT_EQ(sorted, 1);
    EXPECT_EQ(opened, (QStringList{"x.avi", "quit"}));
    EXPECT_TRUE(quit);
    sw.ReadCommandLine({"+fs", "-m", "/sd", "/quit", "x.avi"});
    // The five arguments queue four requests; the test expects the /sd request third, of kind
    // SwitchSlash, and the file last, for the default action.
    ASSERT_EQ(sw.Queue().size(), 4u);
    EXPECT_EQ(sw.Queue()[2].Kind, TActionEx::SwitchSlash);
    EXPECT_EQ(sw.Queue()[3].Action, &open);
}

}  // namespace
}  // namespace ts::test
