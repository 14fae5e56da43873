// The preferences component: the three modes, how they are found and changed, the
// question at close, and the program's action lists saved and loaded through each mode.

#include "actions/inipreferences.h"
#include "actions/programsettings.h"
#include "actions/uscriptaction.h"
#include "actions_support.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace ts::test {
namespace {

// Builds the program's action list from every entry of ProgramSettings and ties the preferences'
// load, save and problem hooks to that list, so that ShowHook and CloseHook run a start and a
// close against the folders of the given Places.
struct Program {
    // gp keeps p.places, so the Places must outlive the Program, as every test below arranges.
    explicit Program(Places& p) : gp(p.places)
    {
        // Called before the first action is created in the loop below.
        EnsureGuiApplication();
        for (const TSettingInfo& info : ProgramSettings())
            CreateSettingAction(info, list);
        // The save hook passes this text to WriteHeader, and it comes back as the "Version" line
        // of both file kinds.
        gp.version = PreferencesVersionText();
        // The key is closed after loading, so the store is back at its root for the calls that
        // follow.
        gp.OnLoadPrefs = [this](TVeltranePreferences& g) {
            g.OpenKey(SettingsKey);
            list.LoadFromPrefs(g);
            g.CloseKey();
        };
        // The header goes in first, at the root, before the actions' key is opened; this is why
        // the files below hold "Version" in "[]" ahead of the "[UIForm]" section.
        gp.OnSavePrefs = [this](TVeltranePreferences& g) {
            g.WriteHeader(g.version);
            g.OpenKey(SettingsKey);
            list.SaveToPrefs(g);
            g.CloseKey();
        };
        // Problems are collected and not shown, so a test can count them and read their text.
        gp.OnProblem = [this](const QString& m) { problems << m; };
    }
    // Returns null when the id is unknown or the action has another type; callers dereference it
    // directly, so a wrong id stops the test.
    template <typename A>
    A* action(const char* id) { return dynamic_cast<A*>(list.FindByInternalId(id)); }

    TVTActionList list;
    TVeltranePreferences gp;
    QStringList problems;
    // Counts the calls to AskMode that a test makes; the tests' own lambdas increment it.
    int asked = 0;
};

TEST(Preferences, FirstStartUsesDefaultsAndTheAnswerAtCloseMakesTheStore)
{
    Places p;
    {
        Program app(p);
        app.gp.ShowHook();
        EXPECT_EQ(app.gp.Mode(), spNone);
        // 5000 is the default volume, since no store exists yet.
        EXPECT_EQ(app.action<TIntegerAction>("iaVolume")->Value(), 5000);
        app.action<TIntegerAction>("iaVolume")->SetValue(1234);
        // Closing the question without a button keeps the program open and asks again.
        app.gp.AskMode = [&](const QString& caption) -> std::optional<TSavePreferences> {
            EXPECT_EQ(caption, "Saving the preferences of Tapestamp");
            // The first call answers nothing and the second answers spRegistre, so two closes are
            // needed before anything is saved.
            return ++app.asked == 1 ? std::nullopt : std::optional(spRegistre);
        };
        // False means the close was refused; the check below shows that nothing was written
        // either.
        EXPECT_FALSE(app.gp.CloseHook());
        EXPECT_FALSE(QFile::exists(p.user()));
        EXPECT_TRUE(app.gp.CloseHook());
        EXPECT_EQ(app.asked, 2);
        EXPECT_TRUE(app.gp.CloseHook());  // once closed, the hook is gone
        EXPECT_EQ(app.asked, 2);
    }
    // The Program has been destroyed by here; its file shows the header in the root section and
    // the integer as a dword line.
    const QByteArray file = ReadFile(p.user());
    EXPECT_TRUE(file.contains("[]\n\"Version\"=\"Tapestamp 1.0.0 en by  Veltrane\"\n\"Last saving\"="));
    EXPECT_TRUE(file.contains("[UIForm]\n"));
    EXPECT_TRUE(file.contains("\"Volume\"=dword:1234\n"));

    // A new start over the same Places finds the user store, takes its mode from it and loads the
    // saved volume.
    Program next(p);
    next.gp.ShowHook();
    EXPECT_EQ(next.gp.Mode(), spRegistre);
    EXPECT_EQ(next.action<TIntegerAction>("iaVolume")->Value(), 1234);
}

// With both stores present the ini file is used, the user file is removed, and so is its folder
// once it is empty.
TEST(Preferences, TheIniFileWinsAndTheUserStoreIsDeletedWithItsEmptyFolder)
{
    Places p;
    WriteFile(p.user(), "[]\n");
    WriteFile(p.ini(), Utf16File({"[]"}));
    // No Program here: without hooks, only the detection of the mode and the removal of files are
    // checked.
    TVeltranePreferences gp(p.places);
    gp.ShowHook();
    EXPECT_EQ(gp.Mode(), spPortable);
    EXPECT_FALSE(QFile::exists(p.user()));
    EXPECT_FALSE(QFileInfo::exists(p.places.UserFolder));
}

TEST(Preferences, ChangingTheModeDeletesTheOldStorageAtOnceAndSavesToTheNewAtClose)
{
    Places p;
    WriteFile(p.user(), "[]\n");
    Program app(p);
    app.gp.ShowHook();
    ASSERT_EQ(app.gp.Mode(), spRegistre);
    // The user file is removed by SetMode itself, before any close.
    app.gp.SetMode(spPortable);
    EXPECT_FALSE(QFile::exists(p.user()));
    // Once a mode is set, the close asks nothing; asked staying 0 below shows that this answer is
    // never used.
    app.gp.AskMode = [&](const QString&) { return ++app.asked, std::optional(spNone); };
    EXPECT_TRUE(app.gp.CloseHook());
    EXPECT_EQ(app.asked, 0);
    EXPECT_TRUE(QFile::exists(p.ini()));

    // "None" deletes both storages, so the next start asks again.
    Program none(p);
    // The ini file written at the last close makes this start portable before SetMode clears it.
    none.gp.ShowHook();
    none.gp.SetMode(spNone);
    EXPECT_FALSE(QFile::exists(p.ini()));
    // DetectMode looks at the files again and now finds neither store.
    EXPECT_EQ(none.gp.DetectMode(), spNone);
}

TEST(Preferences, AFreshIniFileHasTheLayoutOfTheRootUIFormAndOneSectionPerCompound)
{
    Places p;
    {
        Program app(p);
        app.gp.ShowHook();
        app.gp.AskMode = [](const QString&) { return std::optional(spPortable); };
        // A non-ASCII name, checked below in the saved ini file.
        app.action<TWStringsAction>("saFileNames")->SetValue({QString::fromUtf8("/v/été.avi")});
        app.gp.CloseHook();
    }
    TIniPreferencesMan ini(p.ini());
    const QStringList& lines = ini.Lines();
    // At least 8 lines, so the indexed reads below stay in range.
    ASSERT_GE(lines.size(), 8);
    EXPECT_EQ(lines[0], "[]");
    EXPECT_TRUE(lines[1].startsWith("Version=Tapestamp 1.0.0 en by  Veltrane"));
    EXPECT_TRUE(lines[2].startsWith("Last saving="));
    EXPECT_TRUE(lines[3].startsWith("ExeName="));
    // A blank line always separates one section from the next header.
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "[UIForm]");
    // Keeps only the headers of subsections of UIForm; the comparison also fixes their order.
    const QStringList sections = lines.filter(QRegularExpression("^\\[UIForm\\\\"));
    EXPECT_EQ(sections, (QStringList{"[UIForm\\FormSave]", "[UIForm\\IncrustFont]",
                                     "[UIForm\\Available]", "[UIForm\\Selected]",
                                     "[UIForm\\FileNames]", "[UIForm\\OpenFiles]"}));
    // A string list is kept one value per line, counting from String0.
    EXPECT_TRUE(lines.contains(QString::fromUtf8("String0=/v/été.avi")));
}

// An ini file written by hand after the format's description is read into the actions,
// saved back from them, and comes out byte for byte as it went in.
TEST(Preferences, AHandMadeIniFileReadsIntoTheActionsAndWritesBackByteForByte)
{
    Places p;
    // Every line is already in the form the store writes, since the same bytes must come out again
    // at the end.
    const QByteArray file = Utf16File({
        "[]",
        "Version=Tapestamp 1.0.0 en by  Veltrane",
        "Last saving=2024/05/06 07:08:09",
        "ExeName=/opt/tapestamp/tapestamp",
        "",
        "[UIForm]",
        "Help=False",
        "mirror=True",
        "timedifference=0.5",
        "Volume=7000",
        QString::fromUtf8("IncrustPerso1=Вечер в Κρήτη, 夏休み 🎬"),
        "FormatAfficherDatecode= dddddd tt",
        "DatecodeAvant=True",
        "",
        "[UIForm\\FormSave]",
        "Left=10",
        "Top=20",
        "Right=972",
        "Bottom=771",
        "",
        "[UIForm\\IncrustFont]",
        "Charset=1",
        "Color=255",
        "Name=Liberation Sans",
        "Pitch=0",
        "PixelsperInch=96",
        "Size=24",
        "Bold=True",
        "Italic=False",
        "StrikeOut=False",
        "Underline=True",
        "",
        "[UIForm\\Selected]",
        "",
        "[UIForm\\FileNames]",
        QString::fromUtf8("String0=/home/ann/Видео/день.avi"),
        "String1=/home/ann/b.avi",
    });
    WriteFile(p.ini(), file);
    Program app(p);
    app.gp.ShowHook();
    ASSERT_EQ(app.gp.Mode(), spPortable);
    // No problem is reported for a file with no unreadable line.
    EXPECT_TRUE(app.problems.isEmpty());
    EXPECT_EQ(app.action<TIntegerAction>("iaVolume")->Value(), 7000);
    // The names in the file are not the internal ids: "timedifference" reads into
    // ccDecalageHoraire and "mirror" into caListeGauche.
    EXPECT_EQ(app.action<TDoubleAction>("ccDecalageHoraire")->Value(), 0.5);
    EXPECT_TRUE(app.action<TCheckAction>("caListeGauche")->Checked());
    EXPECT_EQ(app.action<TWidestringAction>("waPerso1")->Value(),
              QString::fromUtf8("Вечер в Κρήτη, 夏休み 🎬"));
    // The rectangle comes from its own subsection, UIForm\FormSave.
    EXPECT_EQ(app.action<TRectAction>("raFormSave")->Value(), (TRectValue{10, 20, 972, 771}));
    const TFontValue font = app.action<TFontAction>("faIncrustFont")->Value();
    EXPECT_EQ(font.Name, "Liberation Sans");
    EXPECT_EQ(font.Color, 255u);
    EXPECT_TRUE(font.Bold && font.Underline && !font.Italic);
    // An empty list reads as empty; a list never stored gets its default.
    EXPECT_TRUE(app.action<TWStringsAction>("saSelected")->Value().isEmpty());
    // Available has no section in the file, so its default of 13 entries applies.
    EXPECT_EQ(app.action<TWStringsAction>("saAvailable")->Value().size(), 13);
    EXPECT_EQ(app.action<TWStringsAction>("saFileNames")->Value(),
              (QStringList{QString::fromUtf8("/home/ann/Видео/день.avi"), "/home/ann/b.avi"}));

    // Saving the same values again writes the same lines.
    app.gp.OpenKey(SettingsKey);
    for (TCustomAbstractAction* a : app.list.FrameworkActions()) {
        if (a->ScriptName == "Help" || a->ScriptName == "mirror" || a->ScriptName == "timedifference" ||
            a->ScriptName == "Volume" || a->ScriptName == "IncrustPerso1" ||
            a->ScriptName == "FormatAfficherDatecode" || a->ScriptName == "DatecodeAvant" ||
            a->ScriptName == "FormSave" || a->ScriptName == "IncrustFont" ||
            a->ScriptName == "Selected" || a->ScriptName == "FileNames") {
            // SaveValue reports whether the write succeeded; the script name is printed on
            // failure.
            EXPECT_TRUE(a->SaveValue(app.gp)) << qPrintable(a->ScriptName);
        }
    }
    app.gp.CloseKey();
    // Store() gives the store behind the preferences; the cast fails, and the ASSERT stops the
    // test, unless that store is the ini one.
    auto* store = dynamic_cast<TIniPreferencesMan*>(&app.gp.Store());
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->Save());
    // Byte equality shows that lines, order, blank lines and encoding were all kept.
    EXPECT_EQ(ReadFile(p.ini()), file);
}

// One named ini file with a single unreadable value.
struct Broken {
    const char* name;
    QStringList lines;
};

TEST(Preferences, UnreadableValuesGiveTheirDefaultsAndTheRestIsKept)
{
    // Each case holds "Volume=10" and one value the store cannot read.
    const Broken cases[] = {
        {"lower-case boolean", {"[]", "", "[UIForm]", "mute=true", "Volume=10"}},
        {"rectangle without Bottom",
         {"[]", "", "[UIForm]", "Volume=10", "", "[UIForm\\FormSave]", "Left=1", "Top=2", "Right=3"}},
        {"integer that is not one", {"[]", "", "[UIForm]", "Volume=10", "IncrustX=left"}},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.name);
        Places p;
        WriteFile(p.ini(), Utf16File(c.lines));
        Program app(p);
        app.gp.ShowHook();
        // The readable volume is loaded although another value in the file fails.
        EXPECT_EQ(app.action<TIntegerAction>("iaVolume")->Value(), 10);
        EXPECT_FALSE(app.action<TCheckAction>("caMute")->Checked());
        // {0, 0, 962, 751} and 920 are the defaults the unread values fall back to.
        EXPECT_EQ(app.action<TRectAction>("raFormSave")->Value(), (TRectValue{0, 0, 962, 751}));
        EXPECT_EQ(app.action<TIntegerAction>("iaIncrustX")->Value(), 920);
    }
}

TEST(Preferences, ADamagedStoreIsToldOnceAndItsValuesSurviveTheNextSave)
{
    Places p;
    // The last line matches no form of the user store.
    WriteFile(p.user(), "[UIForm]\n\"Volume\"=dword:10\n\"Mute\"=dword:1\ngarbage\n");
    {
        Program app(p);
        app.gp.ShowHook();
        // One problem only, and it names the ".bad" copy of the file.
        ASSERT_EQ(app.problems.size(), 1);
        EXPECT_TRUE(app.problems[0].contains(".bad"));
        // The values before the damaged line are still loaded.
        EXPECT_EQ(app.action<TIntegerAction>("iaVolume")->Value(), 10);
        EXPECT_TRUE(app.action<TCheckAction>("caMute")->Checked());
        // The close writes a new user file from the loaded values.
        app.gp.CloseHook();
    }
    EXPECT_TRUE(QFile::exists(p.user() + ".bad"));
    Program next(p);
    next.gp.ShowHook();
    // No problem now, because the last save wrote the file without the damaged line.
    EXPECT_TRUE(next.problems.isEmpty());
    EXPECT_EQ(next.action<TIntegerAction>("iaVolume")->Value(), 10);
}

}  // namespace
}  // namespace ts::test
