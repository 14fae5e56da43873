// tapestamp-cli settings: the stored settings read and changed from the command line, in
// the desktop program's storage, and used by the commands that show datecodes.

#include "support/avibuilder.h"
#include "support/clirun.h"
#include "support/dvframebuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ts::test {
namespace {

// The tool with its own per-user folder (and, for portable mode, a copy of it in a
// folder of its own, since the ini file lives beside the program).
struct Cli {
    // Per-user folder for one test; XDG_CONFIG_HOME points into it on each run, so every store the
    // tool writes lands here and is removed with the object.
    QTemporaryDir home;
    // The built tool by default; the portable-mode test swaps in a copy, since that mode puts its
    // ini file beside whichever program runs.
    QString program = QStringLiteral(TAPESTAMP_CLI);
    // Merged into the run's environment after XDG_CONFIG_HOME and LC_ALL are set, e.g. HOME for
    // the folder-default test.
    QMap<QString, QString> env;  // more of the environment

    // Where normal mode keeps the settings, given the XDG_CONFIG_HOME set below; tests check that
    // this file exists to tell whether a command wrote.
    QString userStore() const { return home.filePath("config/Veltrane/Tapestamp.conf"); }

    // Each call is a new process with the same config folder, a fixed locale and a 60-second
    // limit, so state passes between calls only through the store on disk.
    CliRun operator()(const QStringList& args)
    {
        CliOptions options;
        options.env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        options.env.insert("LC_ALL", "C.UTF-8");
        options.timeoutMs = 60000;
        options.program = program;
        options.env.insert(env);
        return RunCli(args, options);
    }
};

TEST(CliSettings, ListGetSetResetInThePerUserStore)
{
    Cli cli;
    CliRun r = cli({"settings", "list"});
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    // Listing shows defaults when nothing is stored; each setting prints as "name=value" on its
    // own line.
    EXPECT_TRUE(r.text.contains("FormatAfficherDatecode= ddddd tt\n"));
    EXPECT_TRUE(r.text.contains("Volume=5000\n"));
    EXPECT_TRUE(r.text.contains("Selected=ShortName,CaptureDate,CaptureTime,Duration,TTimestamp\n"));
    EXPECT_TRUE(r.text.contains("IncrustFont=Arial,16,$FFFFFF,False,False,False,False\n"));
    // list only reads, so no store file may appear yet.
    EXPECT_FALSE(QFile::exists(cli.userStore())) << "reading made a store";

    // Accents, CJK characters, a space and quotes check that a value passes through set and get
    // unchanged.
    const QString text = QString::fromUtf8("Vidéos/日本 \"x\"");
    r = cli({"settings", "set", "waDossierSave", text});
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    // The first write creates the store and names its path on stderr.
    EXPECT_TRUE(r.error.contains("Tapestamp.conf"));  // says where the new store is
    EXPECT_TRUE(QFile::exists(cli.userStore()));
    // Set as "waDossierSave", read back as "dossiersave": both names resolve to the same setting.
    EXPECT_EQ(cli({"settings", "get", "dossiersave"}).text, text + "\n");

    // `shown` is what get prints after set, which may be normalised: "true" comes back as "True",
    // "(1, 2,3,4)" as "(1,2,3,4)", and an empty value as an empty line.
    struct Set {
        const char* name;
        const char* value;
        const char* shown;
    };
    for (const Set& s : {Set{"Volume", "-12", "-12\n"}, Set{"DecalageDisplay", "0.25", "0.25\n"},
                         Set{"mute", "true", "True\n"}, Set{"FormSave", "(1, 2,3,4)", "(1,2,3,4)\n"},
                         Set{"Selected", "a,\"b c\"", "a,\"b c\"\n"}, Set{"Available", "", "\n"},
                         Set{"IncrustFont", "\"Liberation Sans\",20,$0000FF,True,False,False,False",
                             "\"Liberation Sans\",20,$0000FF,True,False,False,False\n"}}) {
        SCOPED_TRACE(s.name);
        r = cli({"settings", "set", s.name, s.value});
        ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
        EXPECT_EQ(cli({"settings", "get", s.name}).text, s.shown);
    }
    // reset restores one setting's default and leaves the others, so mute stays True.
    EXPECT_EQ(cli({"settings", "reset", "Volume"}).exitCode, 0);
    EXPECT_EQ(cli({"settings", "get", "Volume"}).text, "5000\n");
    EXPECT_EQ(cli({"settings", "reset", "FormSave"}).exitCode, 0);
    EXPECT_EQ(cli({"settings", "get", "FormSave"}).text, "(0,0,962,751)\n");
    EXPECT_EQ(cli({"settings", "get", "mute"}).text, "True\n");
}

TEST(CliSettings, MalformedRequestsChangeNothing)
{
    Cli cli;
    struct Bad {
        QStringList args;
        const char* message;
    };
    // Each request fails with exit code 2 and the quoted message; a bad value is refused before
    // anything is stored.
    const Bad cases[] = {
        {{"settings", "get", "NoSuchSetting"}, "no setting is named \"NoSuchSetting\""},
        {{"settings", "set", "Volume", "loud"}, "\"loud\" is not a whole number"},
        {{"settings", "set", "mute", "maybe"}, "is not True or False"},
        {{"settings", "set", "FormSave", "(1,2,3)"}, "is not a rectangle"},
        {{"settings", "set", "IncrustFont", "Arial"}, "is not a font"},
        {{"settings", "frob"}, "usage: tapestamp-cli settings"},
        {{"settings", "list", "--json"}, "unknown option --json"},
    };
    for (const Bad& c : cases) {
        const CliRun r = cli(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.error.contains(c.message)) << r.error.toStdString();
    }
    // After all seven failures the store was never created.
    EXPECT_FALSE(QFile::exists(cli.userStore()));
    // "--" lets a value start with dashes.
    EXPECT_EQ(cli({"settings", "set", "--", "TemplateRenommer", "--%D"}).exitCode, 0);
    // The value after "--" is stored as written, leading dashes included.
    EXPECT_EQ(cli({"settings", "get", "TemplateRenommer"}).text, "--%D\n");
}

TEST(CliSettings, ReadingLeavesTheStoreAsItIs)
{
    Cli cli;
    QDir().mkpath(QFileInfo(cli.userStore()).absolutePath());
    QFile store(cli.userStore());
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    // A store the tool did not write: an empty section name and a quoted key.
    store.write("[]\n\"Version\"=\"v\"\n");
    store.close();
    // Volume is absent from this store, so get falls back to the default 5000.
    EXPECT_EQ(cli({"settings", "get", "Volume"}).text, "5000\n");
    EXPECT_EQ(cli({"settings", "list"}).exitCode, 0);
    EXPECT_EQ(cli({"settings", "reset", "Volume"}).exitCode, 0);
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    // get, list and reset left the bytes as they were: reset of a setting the store does not hold
    // rewrote nothing.
    EXPECT_EQ(store.readAll(), "[]\n\"Version\"=\"v\"\n");
}

TEST(CliSettings, ModeMovesTheValuesToTheIniFileBesideTheProgram)
{
    Cli cli;
    // The ini file lives beside the program: run a copy of it, with the modules it loads, in
    // a folder of its own.
    QTemporaryDir bin;
    const QString copy = bin.filePath("tapestamp-cli");
    ASSERT_TRUE(QFile::copy(cli.program, copy));
    const QDir built = QFileInfo(cli.program).dir();
    // The program loads these modules at run time, so the copy needs them in its own folder.
    for (const QString& module : built.entryList({"libtapestamp-cli-*.so"}, QDir::Files))
        ASSERT_TRUE(QFile::copy(built.filePath(module), bin.filePath(module)));
    cli.program = copy;
    ASSERT_EQ(cli({"settings", "set", "FormatAjouterDatecode", "yyyy.mm.dd"}).exitCode, 0);
    // Normal mode prints "normal" followed by the per-user store's path.
    EXPECT_TRUE(cli({"settings", "mode"}).text.startsWith("normal " + cli.userStore()));

    // Switching to portable moves the values: the per-user file is deleted and Tapestamp.ini is
    // written beside the program copy.
    CliRun r = cli({"settings", "mode", "portable"});
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_FALSE(QFile::exists(cli.userStore()));
    QFile ini(bin.filePath("Tapestamp.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray bytes = ini.readAll();
    // UTF-16LE with a byte-order mark, opening with an empty section header and CRLF line ends.
    EXPECT_TRUE(bytes.startsWith("\xFF\xFE[\0]\0\r\0\n\0"));
    // Skipping the 2-byte mark, the rest is read as UTF-16 code units (half the byte count) to
    // find the stored value under [UIForm].
    EXPECT_TRUE(QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2)
                    .contains("\r\n[UIForm]\r\nFormatAjouterDatecode=yyyy.mm.dd\r\n"));
    EXPECT_EQ(cli({"settings", "get", "FormatAjouterDatecode"}).text, "yyyy.mm.dd\n");

    // Mode none deletes the ini file, and get then shows the default "ddddd" again.
    EXPECT_EQ(cli({"settings", "mode", "none"}).exitCode, 0);
    EXPECT_FALSE(QFile::exists(bin.filePath("Tapestamp.ini")));
    EXPECT_EQ(cli({"settings", "mode"}).text, "none\n");
    EXPECT_EQ(cli({"settings", "get", "FormatAjouterDatecode"}).text, "ddddd\n");
}

TEST(CliSettings, InfoShowsDatecodesInTheStoredDisplayFormat)
{
    Cli cli;
    QTemporaryDir dir;
    DvStreamBuilder dv(DvPal);
    dv.recording({2005, 1, 12, 14, 3, 7}, 3);
    const QString file = dir.filePath("a.avi");
    ASSERT_TRUE(writeDvAvi(file, DvAviType::Type1, dv));
    // The quoted "at" is literal text in the format, giving "2005/01/12 at 14:03" for the
    // recording's date.
    ASSERT_EQ(cli({"settings", "set", "FormatAfficherDatecode", "yyyy/mm/dd \"at\" hh:nn"}).exitCode, 0);
    const CliRun r = cli({"info", "--json", file});
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(r.text.toUtf8()).array();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].toObject()["DatecodeText"].toString(), "2005/01/12 at 14:03");
}

// The batch commands run with the settings the desktop program stored: where outputs go
// and how files are renamed. --param and --save-folder override them for one run only.
TEST(CliSettings, RunFollowsTheStoredSettingsUnlessOverridden)
{
    Cli cli;
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("videos") && QDir(dir.path()).mkpath("out") && QDir(dir.path()).mkpath("other"));
    DvStreamBuilder dv(DvPal);
    dv.recording({2005, 1, 12, 14, 3, 7}, 3);
    const QString video = dir.filePath("videos/a.avi");
    ASSERT_TRUE(writeDvAvi(video, DvAviType::Type1, dv));
    const QString out = dir.filePath("out");

    // With SameFolder False, outputs go to DossierSave rather than beside the source.
    ASSERT_EQ(cli({"settings", "set", "SameFolder", "False"}).exitCode, 0);
    ASSERT_EQ(cli({"settings", "set", "DossierSave", out}).exitCode, 0);
    CliRun r = cli({"run", "ConvertirDV2", "--yes", video});
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_TRUE(QFile::exists(out + "/a_type2.avi"));
    EXPECT_FALSE(QFile::exists(dir.filePath("videos/a_type2.avi")));

    // One run beside the source, one into another folder; the store is left as it was.
    r = cli({"run", "ConvertirDV2", "--yes", "--param", "SameFolder=True", video});
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath("videos/a_type2.avi")));
    r = cli({"run", "ConvertirDV2", "--yes", "--save-folder", dir.filePath("other"), video});
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath("other/a_type2.avi")));
    // Neither override touched the store.
    EXPECT_EQ(cli({"settings", "get", "SameFolder"}).text, "False\n");

    // A stored save folder that is gone stops the run before anything is written.
    ASSERT_EQ(cli({"settings", "set", "DossierSave", dir.filePath("gone")}).exitCode, 0);
    // A missing save folder fails the run with exit code 1 and names the folder.
    r = cli({"run", "ConvertirDV2", "--yes", video});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.error.contains(dir.filePath("gone"))) << r.error.toStdString();

    // Renommer names from the stored template, date format and number of digits.
    QFile::remove(dir.filePath("videos/a_type2.avi"));
    ASSERT_EQ(cli({"settings", "set", "DossierSave", out}).exitCode, 0);
    ASSERT_EQ(cli({"settings", "set", "TemplateRenommer", "Tape%N %D"}).exitCode, 0);
    ASSERT_EQ(cli({"settings", "set", "FormatRenommerDatecode", "yyyy-mm-dd"}).exitCode, 0);
    ASSERT_EQ(cli({"settings", "set", "NumberDigits", "2"}).exitCode, 0);
    // Template "Tape%N %D" with 2 digits and date format yyyy-mm-dd renames a.avi to "Tape01
    // 2005-01-12.avi".
    r = cli({"run", "Renommer", "--yes", video});
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_EQ(QDir(dir.filePath("videos")).entryList(QDir::Files), QStringList{"Tape01 2005-01-12.avi"});
    // Both overrides apply together: "%D clip%N" with 4 digits gives "2005-01-12 clip0001.avi".
    r = cli({"run", "Renommer", "--yes", "--param", "TemplateRenommer=%D clip%N", "--param", "NumberDigits=4",
             dir.filePath("videos/Tape01 2005-01-12.avi")});
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    EXPECT_EQ(QDir(dir.filePath("videos")).entryList(QDir::Files), QStringList{"2005-01-12 clip0001.avi"});
}

// info --export writes the columns the user chose for the desktop program's export.
TEST(CliSettings, InfoExportWritesTheStoredColumns)
{
    Cli cli;
    QTemporaryDir dir;
    DvStreamBuilder dv(DvPal);
    dv.recording({2005, 1, 12, 14, 3, 7}, 3);
    const QString file = dir.filePath("a.avi");
    ASSERT_TRUE(writeDvAvi(file, DvAviType::Type1, dv));
    // Stored column order is kept: Timecode first.
    ASSERT_EQ(cli({"settings", "set", "Selected", "Timecode,ShortName"}).exitCode, 0);
    CliRun r = cli({"info", "--export", dir.filePath("list.csv"), file});
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    QFile csv(dir.filePath("list.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // The export writes CRLF line ends; the header follows the stored Selected list.
    EXPECT_TRUE(csv.readLine().startsWith("Timecode,ShortName\r\n"));
    // --columns overrides the stored list; ShortName of a.avi is "a", so the file is one header
    // and one row.
    r = cli({"info", "--export", dir.filePath("two.csv"), "--columns", "ShortName", file});
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    QFile two(dir.filePath("two.csv"));
    ASSERT_TRUE(two.open(QIODevice::ReadOnly));
    EXPECT_EQ(two.readAll(), "ShortName\r\na\r\n");
}

// The folders the settings start with are the user's own (the XDG user folders), and the
// home folder where the desktop names none that exists.
TEST(CliSettings, FolderDefaultsAreTheUsersFolders)
{
    Cli cli;
    const QString home = cli.home.filePath("home");
    ASSERT_TRUE(QDir().mkpath(home + "/Films") && QDir().mkpath(cli.home.filePath("config")));
    // HOME points into the temporary folder so the "$HOME" in user-dirs.dirs resolves there.
    cli.env.insert("HOME", home);
    QFile dirs(cli.home.filePath("config/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    // Films exists, Docs does not yet; the file sits in XDG_CONFIG_HOME, where it is read.
    dirs.write("XDG_VIDEOS_DIR=\"$HOME/Films\"\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    dirs.close();
    // DossierExcel ends in a slash, DossierOuvrir does not; both come from the videos folder.
    EXPECT_EQ(cli({"settings", "get", "DossierExcel"}).text, home + "/Films/\n");
    EXPECT_EQ(cli({"settings", "get", "DossierOuvrir"}).text, home + "/Films\n");
    // No documents folder on this system: the home folder.
    EXPECT_EQ(cli({"settings", "get", "DossierSave"}).text, home + "\n");
    // No store was written, so each new run works the default out again and now finds Docs.
    ASSERT_TRUE(QDir().mkpath(home + "/Docs"));
    EXPECT_EQ(cli({"settings", "get", "DossierPlayList"}).text, home + "/Docs\n");
}

}  // namespace
}  // namespace ts::test
