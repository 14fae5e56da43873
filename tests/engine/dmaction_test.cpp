// The command table and the renaming rules: output paths, file conditions, the names the
// renames make, and renames run on the engine with companions and clashes.

#include "engine_support.h"

#include "engine/dmaction.h"
#include "engine/renaming.h"
#include "graphs/avifichier.h"
#include "media/avipatch.h"
#include "scenes/scnfile.h"
#include "support/avibuilder.h"
#include "support/dvframebuilder.h"

#include <QCryptographicHash>

namespace ts::test {
namespace {

// Builds a bare record for a path; the tests then set its fields by hand, so no file has to exist
// on disk.
std::shared_ptr<TaviFichier> record(const QString& path)
{
    return std::make_shared<TaviFichier>(path);
}

// The cases trace the rules. With SameFolder, the output goes to the file's own folder; otherwise
// it goes to DossierSave, and "/out" and "/out/" both give "/out/a.wav". The suffix replaces only
// the last extension, so "clip.x.avi" becomes "clip.x_pal.avi". A dot in a folder name is not an
// extension: "/v.d/noext" becomes "/v.d/noext.scn".
TEST(OutputPath, SameFolderOrSaveFolder)
{
    struct Case {
        bool sameFolder;
        const char* save;
        const char* file;
        const char* suffix;
        const char* expected;
    };
    const Case cases[] = {
        {true, "", "/v/a.avi", "_type1.avi", "/v/a_type1.avi"},
        {false, "/out", "/v/a.avi", "_type1.avi", "/out/a_type1.avi"},
        {false, "/out/", "/v/a.avi", ".wav", "/out/a.wav"},
        {true, "", "/v/noext", "_in.avi", "/v/noext_in.avi"},
        {true, "", "/v.d/noext", ".scn", "/v.d/noext.scn"},
        {false, "/o.ut", "/v.d/clip.x.avi", "_pal.avi", "/o.ut/clip.x_pal.avi"},
    };
    // One TdmAction serves every case; each case sets both settings, so no case inherits the
    // previous one's folder.
    TdmAction dm;
    for (const Case& c : cases) {
        dm.Settings.SameFolder = c.sameFolder;
        dm.Settings.DossierSave = c.save;
        EXPECT_EQ(dm.OutputPath(*record(c.file), c.suffix), c.expected) << c.file;
    }
}

// The shift is in days. 1.5 splits into "1days12h". 30/86400 is thirty seconds, which print
// followed by a space. Zero keeps only the sign. -0.25 is "-6h". 1/24 + 5/1440 is "1h5mn".
TEST(TimeShiftSuffix, NamesThePartsOfTheShift)
{
    EXPECT_EQ(TimeShiftSuffix(1.5), "_(+1days12h).avi");
    EXPECT_EQ(TimeShiftSuffix(30.0 / 86400), "_(+30 ).avi");
    EXPECT_EQ(TimeShiftSuffix(0), "_(+).avi");
    EXPECT_EQ(TimeShiftSuffix(-0.25), "_(-6h).avi");
    EXPECT_EQ(TimeShiftSuffix(1.0 / 24 + 5.0 / 1440), "_(+1h5mn).avi");
}

TEST(TdmAction, CommandsInListOrderFoundByName)
{
    TdmAction dm;
    // The table holds exactly 38 commands, and the test pins three of them by index.
    ASSERT_EQ(dm.cl.Count(), 38);
    EXPECT_EQ(dm.cl.At(0)->Name(), "DossierParent");
    EXPECT_EQ(dm.cl.At(24)->Name(), "PurgerNom");
    EXPECT_EQ(dm.cl.At(37)->Name(), "IntroduireDatecode");
    // Find ignores case: "datefichier" reaches the command at index 28.
    EXPECT_EQ(dm.Find("datefichier"), dm.cl.At(28));
    EXPECT_TRUE(dm.Available(dm.Find("DateFichier")));
    EXPECT_TRUE(dm.Available(dm.Find("ConvertirDV1")));
    // Every command in the table must have a non-empty description.
    for (int i = 0; i < dm.cl.Count(); ++i)
        EXPECT_FALSE(TdmAction::Description(dm.cl.At(i)->Name()).isEmpty()) << dm.cl.At(i)->Name().toStdString();
}

TEST(TdmAction, FileConditions)
{
    TdmAction dm;
    // Fills every field FileCondition might read, so only the DV type, codec and wide flag differ
    // between cases.
    auto dv = [](int type, const char* codec, bool wide) {
        auto r = record("/v/a.avi");
        r->IsDV = true;
        r->DVType = type;
        r->Codec = codec;
        r->Wide = wide;
        r->Duration = 1;
        r->AudioText = "48000 Hz";
        r->ImageSizeText = "720x576";
        r->DatecodeText = "N/A";
        r->TimecodeText = "00:00:01:02";
        return r;
    };
    struct Case {
        const char* command;
        std::shared_ptr<TaviFichier> file;
        bool visible, enabled;
    };
    // These two records need fields beyond what dv sets, so they are built before the table.
    auto readOnly = dv(2, "dvsd", false);
    readOnly->ReadOnly = true;
    auto dated = dv(2, "dvsd", false);
    dated->DatecodeText = "12/01/2005";
    dated->Datecode = 38364;
    // Visible and enabled are checked separately. ExtraireAudio on codec "dsvd" is hidden yet
    // still reports enabled. A DatecodeText of "N/A" hides and disables AjouterDatecode, while the
    // dated record shows and enables it.
    const Case cases[] = {
        {"ConvertirDV1", dv(2, "dvsd", false), true, true},
        {"ConvertirDV1", dv(1, "dvsd", false), true, false},
        {"ExtraireAudio", dv(1, "dsvd", false), false, true},
        {"ExtraireAudio", dv(1, "dvsd", false), true, true},
        {"Convertir4x3", dv(2, "dvsd", true), true, true},
        {"Convertir16x9", dv(2, "dvsd", true), true, false},
        {"SupprimerFichier", readOnly, true, false},
        {"FrequenceVideo", dv(1, "dvsd", false), true, false},
        {"AjouterDatecode", dv(2, "dvsd", false), false, false},
        {"AjouterDatecode", dated, true, true},
        {"AjouterTimecode", dv(2, "dvsd", false), true, true},
        {"CorrigerType2", dv(2, "dvsd", false), false, false},
        {"SupprimerScn", dv(2, "dvsd", false), true, false},
    };
    for (const Case& c : cases) {
        // Both flags start false, so a flag that FileCondition leaves untouched is read as false.
        bool visible = false, enabled = false;
        dm.Find(c.command)->FileCondition(c.file, visible, enabled);
        EXPECT_EQ(visible, c.visible) << c.command;
        EXPECT_EQ(enabled, c.enabled) << c.command;
    }
}

// Known endings such as "_type2_ntsc", "_(2)", "_PAL" and "_x" are cut and enable the command. A
// trailing number is cut too but does not enable it on its own. An unknown word such as "_beach"
// is kept.
TEST(PurgerNom, EndingsAndDestinations)
{
    QTemporaryDir dir;
    const QString d = dir.path() + "/";
    struct Case {
        const char* name;
        bool enabled;
        const char* destination;
    };
    const Case cases[] = {
        {"holiday_type2_ntsc.avi", true, "holiday.avi"},
        {"holiday_(2).avi", true, "holiday.avi"},
        {"holiday_PAL.avi", true, "holiday.avi"},
        {"holiday_x.avi", true, "holiday.avi"},
        {"holiday_001.avi", false, "holiday.avi"},    // numbers are cut, but do not enable
        {"holiday_beach.avi", false, "holiday_beach.avi"},
        {"holiday.avi", false, "holiday.avi"},
        {"holiday_pal.DV", true, "holiday.DV"},         // the file keeps its own extension
        {"exiftool_DV.dv", false, "exiftool_DV.dv"},  // "_DV" is the name, ".dv" the extension
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PurgerNomEnabled(d + c.name), c.enabled) << c.name;
        EXPECT_EQ(PurgerNomDestination(d + c.name), d + c.destination) << c.name;
    }
    // The folder is never shortened, and a taken name gets a number.
    EXPECT_FALSE(PurgerNomEnabled("/v/trip_pal/holiday.avi"));
    // Once holiday.avi exists, the destination takes the first free "_N" name, here "_1" with no
    // padding.
    WriteFile(d + "holiday.avi");
    EXPECT_EQ(PurgerNomDestination(d + "holiday_pal.avi"), d + "holiday_1.avi");
}

TEST(ExpandRenameTemplate, FieldsCounterAndForbiddenCharacters)
{
    auto r = record("/v/clip.one.avi");
    r->Datecode = 38858.4375;  // 2006-05-21 10:30
    r->TimecodeText = "00:01:02:03";
    r->Codec = "a/b";
    r->ImageSizeText = "720x576";
    r->AspectText = " 4:3";
    EXPECT_EQ(ExpandRenameTemplate("Clip%N_%D", "yyyy-mm-dd hh:nn", *r, 7, 3), "/v/Clip007_2006-05-21 10.30.avi");
    EXPECT_EQ(ExpandRenameTemplate("%f_%t_%c_%I", "", *r, 1, 3), "/v/clip.one_00.01.02.03_a_b_720x576 4.3.avi");
    EXPECT_EQ(ExpandRenameTemplate("<%F>|\"", "", *r, 1, 3), "/v/_clip.one___.avi");
}

TEST(UniqueName, NumbersWithThreeDigits)
{
    QTemporaryDir dir;
    const QString p = dir.filePath("clip.avi");
    // A free path comes back unchanged.
    EXPECT_EQ(UniqueName(p), p);
    WriteFile(p);
    // A taken path gets a three-digit "_001", while FreeNumberedName on the same path gives "_1".
    EXPECT_EQ(UniqueName(p), dir.filePath("clip_001.avi"));
    EXPECT_EQ(FreeNumberedName(p), dir.filePath("clip_1.avi"));
}

TEST(PatchAviHeaderSafely, PatchThatFailsHalfWayLeavesTheFileAsItWas)
{
    // Three identical DV frames in a type 2 AVI make a small real file whose header can be
    // patched.
    std::vector<DvFrame> frames(3, buildDvFrame(DvFrameSpec{}));
    const TempFile video = makeDvAvi(DvAviType::Type2, frames);
    QFile file(video.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // Each pass checks that the file still equals the bytes read before the loop. The pass that
    // throws must pass the exception's message through; the pass that returns false must also end
    // in a CommandError.
    for (const bool throws : {true, false}) {
        try {
            PatchAviHeaderSafely(video.path(), [&] {
                EXPECT_TRUE(WriteCodecFourCC(video.path(), "XXXX"));
                EXPECT_TRUE(WriteFrameRate(video.path(), 12.5));
                if (throws)
                    throw std::runtime_error("no space left on the device");
                return false;
            });
            ADD_FAILURE() << "a failed patch passed";
        } catch (const CommandError& e) {
            if (throws) {
                EXPECT_STREQ(e.what(), "no space left on the device");
            }
        }
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before);
        file.close();
    }
}

// A file that vanished after it was listed fails alone; the others go to the Trash.
TEST_F(EngineFixture, DeleteOfAVanishedFileFailsAloneAndTheOthersAreTrashed)
{
    // Pointing XDG_DATA_HOME into the temporary folder puts the Trash under share/Trash/files
    // there.
    qputenv("XDG_DATA_HOME", dir.filePath("share").toUtf8());
    TdmAction dm;
    // With confirmation skipped, the confirmer must never be asked, as the last check shows.
    dm.Settings.SkipConfirmation = true;
    listFiles({"a.avi", "b.avi", "c.avi"});
    // The file is removed after listing, so the list still holds a record for it.
    QFile::remove(path("b.avi"));
    QStringList errors;
    QObject::connect(&engine, &TCommandEngine::OnErrorCommand, [&](const QString& m, int) { errors << m; });
    ASSERT_TRUE(run(*dm.Find("SupprimerFichier")));
    qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(errors, QStringList{path("b.avi") + " does not exist"});
    // The file that failed stays in the list; the files that were trashed leave it.
    EXPECT_EQ(listedNames(), QStringList{"b.avi"});
    EXPECT_TRUE(QFileInfo::exists(path("share/Trash/files/a.avi")));
    EXPECT_TRUE(QFileInfo::exists(path("share/Trash/files/c.avi")));
    EXPECT_TRUE(confirmer.asked.empty());
}

// Scenes at fixed intervals: the last scene takes what is left; an interval of no frames
// makes no file and fails the file.
TEST_F(EngineFixture, ScenesAtIntervalsCoverTheVideo)
{
    // At 25 frames per second an interval of 20 gives 500-frame scenes. Across 1234 frames that
    // yields 0–500, 500–1000 and a last scene 1000–1234 that takes the remainder.
    const auto make = [](const QString& p) -> TSRFichierPtr {
        auto r = std::make_shared<TaviFichier>(p);
        r->FrameRate = 25;
        r->FrameCount = 1234;
        return r;
    };
    // Both factories, the one from folder plus file info and the one from a path, build through
    // make. The class is set on the list and on the engine, so every record either of them creates
    // carries these values.
    TlfCLass cls{[make](const QString& folder, const QFileInfo& e) { return make(folder + e.fileName()); }, make};
    list.SetFichierClass(cls);
    engine.FichierClass = cls;
    TdmAction dm;
    listFiles({"a.avi"});
    ASSERT_TRUE(run(*dm.Find("CreerScnByIntervalle"), {" 20 "}));
    TSceneEntries scenes;
    ASSERT_TRUE(ReadScnFile(path("a.scn"), scenes, TSceneContext{}));
    std::vector<std::pair<int, int>> ranges;
    for (const TSceneEntry& e : scenes)
        ranges.emplace_back(e.Scene->FirstFrame, e.Scene->EndFrame);
    EXPECT_EQ(ranges, (std::vector<std::pair<int, int>>{{0, 500}, {500, 1000}, {1000, 1234}}));

    QFile::remove(path("a.scn"));
    // Selects every listed file again before the second run.
    list.SelectAllFiles(true);
    // An interval of 0 writes no scn and counts the file as failed.
    ASSERT_TRUE(run(*dm.Find("CreerScnByIntervalle"), {"0"}));
    EXPECT_FALSE(QFileInfo::exists(path("a.scn")));
    EXPECT_EQ(engine.FailedCount(), 1);
}

// The scene exports through the command table, on a DV file of two recordings: every format
// holds both scenes with their own datecodes (read from the frames, no player), the cards
// their pictures; the video is untouched; a damaged scn exports what it holds and fails.
TEST_F(EngineFixture, SceneExportsReadTheDetailsFromTheVideo)
{
    DvStreamBuilder stream;
    // Two recordings of 10 and 15 frames; the scenes written below, 0–10 and 10–25, follow those
    // boundaries.
    stream.recording(DvDateTime{2004, 5, 6, 7, 8, 9}, 10).recording(DvDateTime{2005, 1, 2, 3, 4, 5}, 15);
    ASSERT_TRUE(writeDvAvi(path("a.avi"), DvAviType::Type2, stream));
    {
        // The scope ends the writer before any export reads the scn.
        TwriteScene scn(path("a.avi"));
        TSceneClass first, second;
        first.EndFrame = 10;
        second.FirstFrame = 10;
        second.EndFrame = 25;
        ASSERT_TRUE(scn.WriteScene(first) && scn.WriteScene(second) && scn.Close());
    }
    // Computes a SHA-256 hash of the video, or an empty array if it cannot be opened; comparing it
    // at the end shows the exports never wrote to the video.
    const auto checksum = [this] {
        QFile f(path("a.avi"));
        return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
    };
    const QByteArray before = checksum();
    list.SetFichierClass(FichierClassOf<TAfficherFichier>());
    engine.FichierClass = FichierClassOf<TAfficherFichier>();
    listFiles({"a.avi"});
    TdmAction dm;
    // A fixed datecode format lets the text export's dates be searched for literally.
    dm.Settings.DatecodeFormat = QStringLiteral("yyyy-mm-dd hh:nn:ss");

    struct Case {
        const char* command;
        const char* output;
        QByteArray mustHold;  // bytes of the file (zip entry names are stored as they are)
    };
    const Case cases[] = {
        {"ExporterScenesTexte", "a_scn.txt", "2005-01-02 03:04:05"},
        {"ExporterScenesExcel", "a.xlsx", "xl/worksheets/"},
        {"ExporterScenesCalc", "a.ods", "content.xml"},
        {"ExporterScenesWord", "a.docx", "word/media/"},
        {"ExporterScenesWriter", "a.odt", "Pictures/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(run(*dm.Find(QString::fromLatin1(c.command))));
        EXPECT_EQ(engine.FailedCount(), 0);
        QFile out(path(QString::fromLatin1(c.output)));
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        const QByteArray bytes = out.readAll();
        EXPECT_TRUE(bytes.contains(c.mustHold));
        if (QByteArray(c.command) == "ExporterScenesTexte") {
            EXPECT_TRUE(bytes.contains("2004-05-06 07:08:09"));
            // One indented line per scene, so exactly two.
            EXPECT_EQ(bytes.count("\n  "), 2) << bytes.toStdString();
        }
    }
    // Two pictures in the Word cards (each name stands in the local and the central header).
    QFile docx(path("a.docx"));
    ASSERT_TRUE(docx.open(QIODevice::ReadOnly));
    // Two picture names, each appearing in both the local and the central header, give at least 4
    // matches.
    EXPECT_GE(docx.readAll().count("word/media/"), 4);
    EXPECT_EQ(checksum(), before);

    // A scn cut in its second record: the first scene is exported, the file reported.
    QFile scn(path("a.scn"));
    // Removes 4 bytes from the end of the scn, which damages the second record only.
    ASSERT_TRUE(scn.resize(scn.size() - 4));
    QFile::remove(path("a_scn.txt"));
    list.SelectAllFiles(true);
    ASSERT_TRUE(run(*dm.Find("ExporterScenesTexte")));
    EXPECT_EQ(engine.FailedCount(), 1);
    QFile text(path("a_scn.txt"));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QByteArray lines = text.readAll();
    EXPECT_TRUE(lines.contains("2004-05-06 07:08:09"));
    EXPECT_FALSE(lines.contains("2005-01-02"));
}

// Renames on the engine over records with datecodes, with companion files.
class RenameRunTest : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // Every record gets a datecode, and names starting with 'b' get one day more, so renames
        // built from the date can tell the files apart.
        const auto make = [](const QString& path) -> TSRFichierPtr {
            auto r = std::make_shared<TaviFichier>(path);
            r->DatecodeText = "dated";
            r->Datecode = 38858.4375 + (r->Name.startsWith(u'b') ? 1 : 0);
            r->TimecodeText = "00:00:01:02";
            return r;
        };
        TlfCLass cls{[make](const QString& folder, const QFileInfo& e) { return make(folder + e.fileName()); }, make};
        list.SetFichierClass(cls);
        engine.FichierClass = cls;
        // Answers the first question with "yes to all", so no later question is put on hold.
        confirmer.answers = {mrYesToAll};
    }
    TdmAction dm;
};

TEST_F(RenameRunTest, RenommerCountsFilesAndMovesCompanions)
{
    // %N counts the files in list order with three digits, and %F keeps the old name, including
    // spaces, an accent and an apostrophe. The companions a.scn and b.srt are renamed along with
    // their videos.
    dm.Settings.Rename.TemplateRenommer = "Clip%N_%F";
    WriteFile(path("a.scn"));
    WriteFile(path("b.srt"));
    listFiles({"a.avi", "b.avi", "c d é'.avi"});
    ASSERT_TRUE(run(*dm.Find("Renommer")));
    EXPECT_EQ(listedNames(), (QStringList{"Clip001_a.avi", "Clip002_b.avi", "Clip003_c d é'.avi"}));
    EXPECT_TRUE(QFileInfo::exists(path("Clip001_a.scn")));
    EXPECT_TRUE(QFileInfo::exists(path("Clip002_b.srt")));
    EXPECT_FALSE(QFileInfo::exists(path("a.avi")));
    EXPECT_EQ(engine.FailedCount(), 0);
    // A new run starts counting again.
    list.SelectAllFiles(true);
    // The second run restarts the counter at 001.
    dm.Settings.Rename.TemplateRenommer = "X%N";
    ASSERT_TRUE(run(*dm.Find("Renommer")));
    EXPECT_EQ(listedNames(), (QStringList{"X001.avi", "X002.avi", "X003.avi"}));
}

TEST_F(RenameRunTest, ClashFailsThatFileOnlyAndReplacesNothing)
{
    // Every file expands to "same.avi". The first file takes that name, and the second clashes.
    dm.Settings.Rename.TemplateRenommer = "same";
    listFiles({"a.avi", "b.avi"});
    // Writes known content into a.avi so the test can show that the clash overwrote nothing.
    WriteFile(path("a.avi"), "first");
    QStringList errors;
    QObject::connect(&engine, &TCommandEngine::OnErrorCommand, [&](const QString& m, int) { errors << m; });
    ASSERT_TRUE(run(*dm.Find("Renommer")));
    EXPECT_EQ(listedNames(), (QStringList{"b.avi", "same.avi"}));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("exists already"));
    QFile kept(path("same.avi"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "first");
    EXPECT_EQ(engine.FailedCount(), 1);
}

TEST_F(RenameRunTest, AddDatecodeTwiceNumbersTheSecond)
{
    dm.Settings.Rename.FormatAjouterDatecode = "yyyymmdd";
    listFiles({"a.avi"});
    // Makes the dated name already taken, so the rename must move on to "_1".
    WriteFile(path("a_20060521.avi"));
    ASSERT_TRUE(run(*dm.Find("AjouterDatecode")));
    EXPECT_EQ(listedNames(), QStringList{"a_20060521_1.avi"});
    // With TimecodeAvant, the timecode goes in front of the name, with its colons turned into
    // dots.
    dm.Settings.Rename.TimecodeAvant = true;
    list.SelectAllFiles(true);
    ASSERT_TRUE(run(*dm.Find("AjouterTimecode")));
    EXPECT_EQ(listedNames(), QStringList{"00.00.01.02_a_20060521_1.avi"});
}

}  // namespace
}  // namespace ts::test
