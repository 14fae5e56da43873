// Macro recording: action value changes become script lines, and the recorded script,
// compiled in an engine where the actions are declared, gives the same actions again.

#include "actions/uscriptaction.h"
#include "script/vtscript.h"

#include <QGuiApplication>

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace ts {
namespace {

// Creates the application at most once per process, because the actions below need one; an
// instance made elsewhere is used as it is.
void ensureGuiApplication()
{
    if (QCoreApplication::instance())
        return;
    // A platform the caller has already chosen is kept; only an unset one becomes offscreen, so
    // the tests run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static, because the application keeps argc and argv by reference, and the static app itself
    // lives until the process ends.
    static int argc = 1;
    static char name[] = "script_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

// One action of each class, each logging what its apply handler received.
struct Actions {
    // Every action is created with &al, and that list is what RegisterInScript later declares in
    // an engine.
    TVTActionList al;
    // Each apply handler appends one entry here in call order, so a recording run and a playback
    // run can be compared as whole lists.
    QStringList applied;
    TNopeAction* sort;
    TWidestringAction* folder;
    TIntegerAction* volume;
    TDoubleAction* shift;
    TBooleanAction* keepOpen;
    TWStringsAction* columns;
    TRectAction* form;
    TFontAction* font;
    TCheckAction* mute;

    Actions()
    {
        ensureGuiApplication();
        // The first string is the action's own name; only the second, set by named, appears in the
        // recorded lines and is what the script calls.
        sort = named(new TNopeAction(QStringLiteral("naOrdreAlpha"), &al), "sortalpha");
        sort->InternalApply = [this] { applied << "sortalpha"; };
        folder = named(new TWidestringAction(QStringLiteral("waDossierSave"), &al), "DossierSave");
        folder->InternalApply = [this](const QString& v) { applied << "DossierSave=" + v; };
        volume = named(new TIntegerAction(QStringLiteral("iaVolume"), &al), "Volume");
        volume->InternalApply = [this](const int32_t& v) { applied << "Volume=" + QString::number(v); };
        shift = named(new TDoubleAction(QStringLiteral("ccDecalageHoraire"), &al), "timedifference");
        // Seventeen significant digits print the double exactly, so a playback that parsed -0.1 to
        // a different double would show in the log comparison.
        shift->InternalApply = [this](const double& v) { applied << "timedifference=" + QString::number(v, 'g', 17); };
        keepOpen = named(new TBooleanAction(QStringLiteral("baKeepOpen"), &al), "KeepOpen");
        keepOpen->InternalApply = [this](const bool& v) { applied << QStringLiteral("KeepOpen=%1").arg(v); };
        columns = named(new TWStringsAction(QStringLiteral("saSelected"), &al), "Selected");
        columns->InternalApply = [this](const QStringList& v) { applied << "Selected=" + v.join('|'); };
        form = named(new TRectAction(QStringLiteral("raFormSave"), &al), "FormSave");
        form->InternalApply = [this](const TRectValue& r) {
            applied << QStringLiteral("FormSave=%1,%2,%3,%4").arg(r.Left).arg(r.Top).arg(r.Right).arg(r.Bottom);
        };
        font = named(new TFontAction(QStringLiteral("faIncrustFont"), &al), "IncrustFont");
        font->InternalApply = [this](const TFontValue& f) {
            // The four flags are joined without separators after the color.
            applied << QStringLiteral("IncrustFont=%1,%2,%3,%4%5%6%7")
                           .arg(f.Name).arg(f.Size).arg(f.Color).arg(f.Bold).arg(f.Italic).arg(f.Underline).arg(f.StrikeOut);
        };
        // The check action has one handler for each state instead of one taking a value.
        mute = named(new TCheckAction(QStringLiteral("caMute"), &al), "mute");
        mute->InternalTrueApply = [this] { applied << "mute on"; };
        mute->InternalFalseApply = [this] { applied << "mute off"; };
    }

    // Sets ScriptName and returns the same pointer, so creating and naming an action fit in one
    // assignment.
    template <typename A>
    static A* named(A* action, const char* scriptName)
    {
        action->ScriptName = QString::fromLatin1(scriptName);
        return action;
    }

    // What a user does while recording.
    void act()
    {
        // The order of these calls is the order of the expected script lines in the playback test.
        sort->ExecuteAction();
        folder->SetValue(QStringLiteral("/home/me/Vidéos/out"));
        volume->SetValue(-7000);
        shift->SetValue(-0.1);
        keepOpen->SetValue(true);
        columns->SetValue({QStringLiteral("Name"), QStringLiteral("Datecode")});
        form->SetValue(TRectValue{10, 20, 630, 470});
        // Italic and Underline stay at their defaults, which the recording shows as False, False.
        TFontValue f;
        f.Name = QStringLiteral("Liberation Sans");
        f.Size = 16;
        f.Color = 0xFFFFFF;
        f.Bold = true;
        f.StrikeOut = true;
        font->SetValue(f);
        mute->SetChecked(true);
    }

    // Clears the values and the log so that whatever playback applies is seen alone; applied is
    // cleared last, so any entries the calls above add are discarded too.
    void reset()
    {
        folder->SetValueDirect({});
        volume->SetValueDirect(0);
        shift->SetValueDirect(0);
        keepOpen->SetValueDirect(false);
        columns->SetValueDirect({});
        form->SetValueDirect({});
        font->SetValueDirect({});
        mute->SetDefaultValue(false);
        applied.clear();
    }
};

TEST(MacroRecording, StartThenStopLeavesTheHeaderBeginAndEnd)
{
    // This line must disappear: starting a recording replaces the list's content rather than
    // appending to it, as the size of 4 shows.
    QStringList lines{QStringLiteral("old text")};
    StartMacroRecording(lines);
    StopMacroRecording();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith("//Macro saved on ")) << lines[0].toStdString();
    // The hour may have one or two digits.
    EXPECT_TRUE(QRegularExpression(" at \\d\\d?:\\d\\d:\\d\\d").match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "begin");
    EXPECT_EQ(lines[3], "end.");
    // Stopping detaches the recorder from the list.
    EXPECT_EQ(MacroRecorder().Target, nullptr);
}

TEST(MacroRecording, ARecordedMacroPlayedBackGivesTheSameActions)
{
    Actions a;
    QStringList lines;
    StartMacroRecording(lines);
    a.act();
    StopMacroRecording();
    // Skips the header, the blank line and begin at the front and end. at the back, leaving the
    // nine recorded statements.
    const QStringList body = lines.mid(3, lines.size() - 4);
    // FormSave's arguments come as 10,630,20,470, not in the braced order 10,20,630,470 used in
    // act; the check action records as setmute with its state.
    EXPECT_EQ(body, (QStringList{
                        "    sortalpha;",
                        "    DossierSave('/home/me/Vidéos/out');",
                        "    Volume(-7000);",
                        "    timedifference(-0.1);",
                        "    KeepOpen(True);",
                        "    Selected(['Name', 'Datecode']);",
                        "    FormSave(10,630,20,470);",
                        "    IncrustFont('Liberation Sans', 16, $FFFFFF, True, False, False, True);",
                        "    setmute(True);",
                    }));
    // Copied before reset clears the log.
    const QStringList recorded = a.applied;
    a.reset();

    TVTScript engine;
    // Actions are declared through this handler on each compile; the last test shows compiling
    // fails without it.
    engine.OnCompile = [&] { a.al.RegisterInScript(engine); };
    engine.Script = lines.join('\n');
    ASSERT_TRUE(engine.CompileScript()) << engine.Messages.join('\n').toStdString();
    ASSERT_TRUE(engine.RunScript()) << engine.Messages.join('\n').toStdString();
    // The same handlers in the same order with the same values as during recording.
    EXPECT_EQ(a.applied, recorded);
    EXPECT_EQ(a.folder->Value(), "/home/me/Vidéos/out");
    EXPECT_EQ(a.volume->Value(), -7000);
    EXPECT_EQ(a.shift->Value(), -0.1);
    EXPECT_EQ(a.form->Value(), (TRectValue{10, 20, 630, 470}));
    EXPECT_TRUE(a.mute->Checked());

    // The check action's second procedure toggles it.
    engine.Script = "begin mute; mute; mute; end.";
    // From checked, three toggles give off, on, off.
    ASSERT_TRUE(engine.CompileScript());
    ASSERT_TRUE(engine.RunScript());
    EXPECT_FALSE(a.mute->Checked());
}

TEST(MacroRecording, ActionsAreDeclaredOnlyInAnEngineTheirListIsConnectedTo)
{
    Actions a;
    TVTScript engine;
    engine.Script = "begin Volume(5); end.";
    EXPECT_FALSE(engine.CompileScript());
    // Column 7 is where Volume starts after "begin ".
    EXPECT_EQ(engine.Messages.first(), "[Error] (1:7): Unknown identifier 'Volume'");
}

}  // namespace
}  // namespace ts
