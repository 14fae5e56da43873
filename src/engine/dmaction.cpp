/*
 * Registers the program's file commands by name and gives each one its handlers: when it is shown
 * or enabled for a file, the confirmation question, the destination path, and the work done. The
 * work is a direct file action, an AVI header patch, a scene export or a media graph.
 * createCommands fills the command list first, and assignGraphHandlers then finds the graph
 * commands by name, so the constructor must call them in that order. One lazily created TCdm
 * builds every graph and holds the filters that the build handlers configure. Scene and subtitle
 * writers are shared between a build and the detector callbacks that fill them while the graph
 * streams. Helpers parse numbers and dates, move files to the Trash and patch headers with a
 * restore on failure.
 */
#include "engine/dmaction.h"

#include "base/datetime.h"
#include "base/formatdatetime.h"
#include "base/text.h"
#include "engine/commandengine.h"
#include "graphs/avifichier.h"
#include "graphs/cdm.h"
#include "filters/dv_dvheader.h"
#include "filters/dv_scenedetect.h"
#include "filters/dv_superposer.h"
#include "filters/inlaysettings.h"
#include "filters/uscenedetectcontenu.h"
#include "platform/filtergraph.h"
#include "scenes/textwriters.h"
#include "media/avipatch.h"
#include "media/bytestream.h"
#include "exports/sceneexports.h"
#include "graphs/filescenesource.h"
#include "scenes/scenedetails.h"
#include "scenes/scenelist.h"
#include "scenes/scenes.h"
#include "scenes/textwriters.h"
#include "scenes/scnfile.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <array>
#include <cmath>
#include <optional>

namespace ts {
namespace {

// Returns null when the record is not a video record, because dynamic_cast fails. Every caller
// checks for null before it reads any video field.
const TaviFichier* avi(const TSRFichierPtr& f)
{
    return dynamic_cast<const TaviFichier*>(f.get());
}

// An exact, case-sensitive comparison, so only the lowercase four characters match.
bool isDvsd(const TaviFichier& f)
{
    return f.Codec == u"dvsd";
}

// A file condition from a test of the video record; files that are not video records
// (or not read) are disabled.
TFileConditionEvent enabledWhen(std::function<bool(const TaviFichier&)> test, bool visibleAsEnabled = false)
{
    // The test is moved into the handler and shared by every call. With visibleAsEnabled set, a
    // file that fails the test is hidden instead of shown greyed. Otherwise every file stays
    // visible and only its enabled state follows the test.
    return [test = std::move(test), visibleAsEnabled](const TSRFichierPtr& f, bool& visible, bool& enabled) {
        const TaviFichier* a = avi(f);
        enabled = a && test(*a);
        visible = visibleAsEnabled ? enabled : true;
    };
}

// Leading and trailing spaces are trimmed and the text is read with the C locale, so "  1.5 "
// gives 1.5, while "1,5" and an empty text give nothing.
std::optional<double> parseNumber(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // An infinite or NaN result counts as unreadable, so such a value never reaches a time shift,
    // a frame rate or a file name suffix.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// A date and time as the desktop program passes it (days since 1899-12-30 in decimal) or
// as a person writes it: "2010-06-15 12:30:15", with a "T" or without the seconds too.
std::optional<double> parseDateTime(const QString& text)
{
    // A plain number wins, so "40344.5" is taken as days directly and never goes through the
    // calendar parse.
    if (const std::optional<double> days = parseNumber(text))
        return days;
    // Read as a calendar date and a clock time: no time zone, so no hour a clock change skips
    // is refused.
    const QStringList parts = text.trimmed().split(QRegularExpression(QStringLiteral("[ T]")), Qt::SkipEmptyParts);
    // Only a date followed by a time is accepted: a date alone, or one with a third trailing
    // piece, gives nothing.
    if (parts.size() != 2)
        return std::nullopt;
    const QDate date = QDate::fromString(parts[0], QStringLiteral("yyyy-MM-dd"));
    QTime time = QTime::fromString(parts[1], QStringLiteral("HH:mm:ss"));
    // The form with seconds is tried first, and then the form without, so "12:30" is read as
    // 12:30:00.
    if (!time.isValid())
        time = QTime::fromString(parts[1], QStringLiteral("HH:mm"));
    TDateTime value = 0;
    // Both parts must be valid before encoding, and the milliseconds are always 0. An impossible
    // date such as 2010-02-30 already fails at the QDate check, and a false result from
    // TryEncodeDateTime also gives nothing.
    if (date.isValid() && time.isValid() &&
        TryEncodeDateTime({date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(), 0}, value))
        return value;
    return std::nullopt;
}

// Only the first parameter is ever read. An empty list gives an empty string, which parseNumber
// rejects and the codec command reports as no code.
QString param(const TCmdParams& params)
{
    return params.isEmpty() ? QString() : params.first();
}

// The question of a delete: the long form, or the short one when it would be too long.
QString deleteQuestion(const QString& name)
{
    const QString q = QStringLiteral("Do you really want to delete the file %1 ?\r\nIf yes, it will be moved to the Trash.").arg(name);
    // Past 254 characters the file name is dropped from the question, so a long name cannot make
    // the question longer than that.
    if (q.size() > 254)
        return QStringLiteral("Do you really want to delete this file?\r\nIf yes, it will be moved to the Trash.");
    return q;
}

void moveToTrash(const QString& path)
{
    // QFileInfo::exists follows links, so a link whose target is gone would count as missing. The
    // symlink test lets such a link still be moved to the Trash.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        throw CommandError(QStringLiteral("%1 does not exist").arg(path));
    // Qt builds the home Trash under the data folder without creating that folder; when it
    // is missing the file would land in "files/" under the current folder instead.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // mkpath also succeeds when the folder already exists, so this only fails when there is no
    // data location or it cannot be created.
    if (data.isEmpty() || !QDir().mkpath(data))
        throw CommandError(QStringLiteral("%1 could not be moved to the Trash: no data folder %2").arg(path, data));
    QFile file(path);
    // Failure to trash is reported with the file's own error text. The file is never deleted
    // outright as a fallback.
    if (!file.moveToTrash())
        throw CommandError(QStringLiteral("%1 could not be moved to the Trash: %2").arg(path, file.errorString()));
}

// Builds the date and time from its decoded parts with no time zone given, so Qt reads it as local
// time. The milliseconds are kept.
QDateTime localDateTime(TDateTime value)
{
    const DateParts p = DecodeDateTime(value);
    return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second, p.millisecond));
}

}  // namespace

// Reads the eight bytes at each of the up to three header positions found, makes the file
// owner-writable if needed, and runs the patch. On a false result or a std::exception it writes
// the saved bytes back, then puts the original permissions back, and finally throws the patch's
// own message or a generic one.
void PatchAviHeaderSafely(const QString& path, const std::function<bool()>& patch)
{
    // Slots for positions that were not found keep position 0 and empty bytes. The restore loop
    // skips them because their bytes are empty.
    std::array<std::pair<int64_t, QByteArray>, 3> saved;
    {
        FileByteSource source;
        QString error;
        if (!source.open(path, &error))
            throw CommandError(error);
        const AviPatchPositions at = LocateAviPatchPositions(source);
        // Only a file where none of the three positions is found is refused. A header with some
        // positions found is patched, and only those are saved.
        if (at.handler < 0 && at.scale < 0 && at.compression < 0)
            throw CommandError(QStringLiteral("%1 has no AVI video stream header").arg(path));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw CommandError(file.errorString());
        const std::array<int64_t, 3> positions = {at.handler, at.scale, at.compression};
        for (std::size_t i = 0; i < positions.size(); ++i)
            if (positions[i] >= 0 && file.seek(positions[i]))
                saved[i] = {positions[i], file.read(8)};
    }
    const QFileDevice::Permissions permissions = QFile::permissions(path);
    // Only the owner's write bit is checked and changed. Group and other permissions are left as
    // they are.
    const bool readOnly = !(permissions & QFileDevice::WriteOwner);
    if (readOnly && !QFile::setPermissions(path, permissions | QFileDevice::WriteOwner))
        throw CommandError(QStringLiteral("%1 is read-only and cannot be made writable").arg(path));
    bool ok = false;
    QString reason;
    // The exception is caught so that the restore and the permission reset still run. Its text
    // becomes the reason thrown at the end. Exceptions that are not std::exception pass straight
    // through, and then neither step runs.
    try {
        ok = patch();
    } catch (const std::exception& e) {
        reason = QString::fromStdString(e.what());
    }
    if (!ok) {
        // The restore is best effort: if the file cannot be opened, or a seek or write fails,
        // nothing is reported and the original failure is still thrown.
        QFile file(path);
        if (file.open(QIODevice::ReadWrite))
            for (const auto& [position, bytes] : saved)
                if (position >= 0 && !bytes.isEmpty() && file.seek(position))
                    file.write(bytes);
    }
    // The permissions are put back whether the patch succeeded or not. The result of that call is
    // not checked.
    if (readOnly)
        QFile::setPermissions(path, permissions);
    if (!ok)
        throw CommandError(reason.isEmpty() ? QStringLiteral("The header of %1 could not be changed").arg(path) : reason);
}

// Builds the file name suffix for a datecode shift. For example, 1.5 days gives q = 1.5, whole = 1
// and ms = 43200000, so h = 12 and the result is "_(+1days12h).avi"; -0.25 gives "_(-6h).avi".
// Zero parts are left out, so a shift of 0 gives "_(+).avi".
QString TimeShiftSuffix(double days)
{
    QString s = QStringLiteral("_(") + (days >= 0 ? u'+' : u'-');
    // The sign is written first and the magnitude is split into whole days and a rounded number of
    // milliseconds, so negative shifts divide the same way as positive ones.
    const double q = std::fabs(days);
    const auto whole = int64_t(std::floor(q));
    int64_t ms = std::llround((q - double(whole)) * 86400000.0);
    int64_t d = whole;
    // Rounding can reach a full day: 0.9999999999 days rounds to 86400000 ms. That is carried into
    // d = 1 with ms = 0, so the hours never show 24.
    if (ms >= 86400000) {
        ++d;
        ms -= 86400000;
    }
    // After the carry ms is below a day, so h stays in 0..23, and mn and sec in 0..59.
    const int64_t h = ms / 3600000, mn = ms / 60000 % 60, sec = ms / 1000 % 60;
    if (d)
        s += QString::number(d) + QStringLiteral("days");
    if (h)
        s += QString::number(h) + u'h';
    if (mn)
        s += QString::number(mn) + QStringLiteral("mn");
    if (sec)
        s += QString::number(sec) + u' ';
    return s + QStringLiteral(").avi");
}

TdmAction::TdmAction()
{
    // The way outside programs are started is a replaceable member. Every open and player command
    // calls it, and a false result becomes that file's error.
    StartProgram = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
    // The order matters: assignGraphHandlers finds the graph commands by the names registered here
    // and uses them at once.
    createCommands();
    assignGraphHandlers();
}

TdmAction::~TdmAction() = default;

// Created on first use and then kept for the object's life. Every graph build handler uses this
// single TCdm and sets its filters, such as dvHeader, acm1 and superposer, after the build call.
TCdm& TdmAction::Cdm()
{
    if (!cdm_)
        cdm_ = std::make_unique<TCdm>();
    return *cdm_;
}

// The suffix replaces the extension, and only a dot after the last '/' counts as one:
// "/v/clip.avi" with "_type1.avi" gives "/v/clip_type1.avi", while "/v.d/clip" gives
// "/v.d/clip_type1.avi". The output goes next to the source when SameFolder is set or no save
// folder is given. Otherwise it goes in the save folder under the record's Name with the suffix.
QString TdmAction::OutputPath(const TSRFichier& fichier, const QString& suffix) const
{
    const auto replaceExt = [&suffix](const QString& path) {
        const qsizetype slash = path.lastIndexOf(u'/');
        const qsizetype dot = path.lastIndexOf(u'.');
        return (dot > slash ? path.left(dot) : path) + suffix;
    };
    if (Settings.SameFolder || Settings.DossierSave.isEmpty())
        return replaceExt(fichier.FileName);
    return IncludeTrailingPathDelimiter(Settings.DossierSave) + replaceExt(fichier.Name);
}

namespace {

// One row per graph command registered in createCommands. graphCmd reads a row by its position, so
// a row's index is how a command is chosen below.
struct GraphRow {
    const char* name;
    const char* start;
    const char* error;
    TUpdateDisplay display;
    TUpdateFile update;
};

}  // namespace

// Loads the video's scene list, opens the video as a source of details and pictures, and writes
// each scene to either an office writer or the text writer. The result is committed only if no
// abort came. A damaged scn file still yields its readable scenes and is reported as an error
// after they are written.
void TdmAction::exportSceneList(const TaviFichier& a, std::optional<TSceneExportFormat> format,
                                const QString& destination, TCommandEngine& ce) const
{
    TSceneContext context;
    context.Video = SceneVideoOf(a);
    context.DatecodeFormat = Settings.DatecodeFormat;
    context.DurationFormat = Settings.DurationFormat;

    TSceneList list(context);
    bool complete = list.LoadScenes(a.FileName);
    // A damaged scn file ends the list with an entry standing for the damage: not a scene.
    const int count = complete ? list.Count() : list.Count() - 1;
    // A scn file without scenes is whole: its export is the empty table.
    if (!complete && count == 0 && IsEmptyScnFile(ChangeFileExt(a.FileName, QStringLiteral(".scn"))))
        complete = true;

    // Cards show pictures; sheets and text do not, and their details need no decoding.
    const bool pictures = format == TSceneExportFormat::Word || format == TSceneExportFormat::Writer;
    // Pictures are only sized for the two document formats and a known picture width. For every
    // other case an empty size is passed, so no thumbnails are asked for.
    const QSize pictureSize = pictures && a.PictureWidth > 0 ? ThumbnailSizeFor(a.PictureWidth, a.PictureHeight) : QSize();
    TFileSceneSource source(a.FileName, pictureSize);
    // The source is opened before any writer is made, so a video that cannot be opened leaves no
    // output file behind.
    if (!source.Open())
        throw CommandError(source.ErrorText());

    TExportInfo info;
    info.Version = Settings.VersionText;
    std::unique_ptr<TSceneExportWriter> office;
    std::unique_ptr<TWriteScn_text> text;
    // With no format the text writer is used. It takes only the video path, not the destination,
    // as the export comment above explains.
    if (format)
        office = MakeSceneWriter(*format, a.FileName, destination, info);
    else
        text = std::make_unique<TWriteScn_text>(a.FileName, Settings.VersionText);

    if (count > 0) {
        ce.StartProgress(count);
        // The abort flag is tested before each scene, so at most the scene in progress finishes
        // after an abort. Progress is the scene's index.
        for (int i = 0; i < count && !ce.Aborted(); ++i) {
            ce.SetProgress(i);
            TSceneClass& scene = *list.SceneAt(i);
            // Details are computed only for scenes that do not have them yet, using the list's
            // context so the date and duration formats apply.
            if (!scene.DetailsReady)
                ComputeDetails(scene, source, list.Context());
            if (office)
                office->WriteScene(scene);
            else
                text->WriteSceneLine(scene);
            // The writer keeps what it needs of the picture.
            scene.Thumbnail = QImage();
        }
        ce.EndProgress();
    }
    // On abort the function returns without an error, so the aborted file is not reported as
    // failed.
    if (ce.Aborted()) {
        if (text)
            text->Discard();
        return;  // an office writer never finished leaves nothing
    }
    // A failed finish or close is thrown as this file's error, with the writer's own text or the
    // path that could not be written.
    if (office) {
        const TExportResult result = office->Finish();
        if (!result.Ok())
            throw CommandError(result.ErrorText);
    } else if (!text->Close()) {
        throw CommandError(QStringLiteral("%1 could not be written").arg(text->FilePath()));
    }
    // This check comes last, so the scenes before the damage are written and kept even though the
    // file is reported as failed.
    if (!complete)
        throw CommandError(QStringLiteral("The scn file of %1 could not be read completely; the scenes before the "
                                          "damage were exported").arg(a.FileName));
}

namespace {

}  // namespace

bool TdmAction::Available(const tAbstractCmd* cmd) const
{
    // A null command is never available. Otherwise the "notAvailable" property decides, and a
    // property that was never set reads as false, so the command is available.
    return cmd && !cmd->property("notAvailable").toBool();
}

QString TdmAction::Description(const QString& name)
{
    // Built once on first call. Unknown names get an empty string from value().
    static const QHash<QString, QString> texts = {
        {"DossierParent", "opens the folder of the file"},
        {"SupprimerFichier", "moves the files to the Trash"},
        {"OpenFichierF3", "opens the files with the F3 program"},
        {"OpenFichierF4", "opens the files with the F4 program"},
        {"DecalageHoraire", "sets the display time shift of the files (days)"},
        {"ConvertirDV1", "converts DV type 2 into type 1"},
        {"CreerScnByDate", "creates a scn file by datecode"},
        {"CutScenes", "copies each scene into a file of its own"},
        {"ConvertirDV2", "converts DV type 1 into type 2"},
        {"RecompresserDV2", "recompresses a video into DV type 2"},
        {"CorrigerType2", "repairs a DV type 2 file"},
        {"ConvertirNTSC", "converts PAL into NTSC"},
        {"ConvertirPal", "converts NTSC into PAL"},
        {"Incruster", "burns the datecode into the picture"},
        {"DecalerHoraire", "shifts the datecode inside the DV stream (days)"},
        {"ExtraireAudio", "extracts the sound to a WAVE file"},
        {"CreerScnByContenu", "creates a scn file by picture content"},
        {"CreerSrt", "creates SRT subtitles showing the datecode"},
        {"SupprimerSrt", "moves the srt files to the Trash"},
        {"SupprimerScn", "moves the scn files to the Trash"},
        {"FrameSnap", "opens the files with FrameSnap"},
        {"DefaultPlayer", "opens the file with the default player"},
        {"ModifierCodec", "changes the codec code in the AVI header (four characters)"},
        {"FrequenceVideo", "changes the frame rate in the AVI header (frames per second)"},
        {"PurgerNom", "shortens the name by removing the tags of conversions"},
        {"AjouterDatecode", "adds the datecode to the name"},
        {"AjouterTimecode", "adds the timecode to the name"},
        {"Renommer", "renames the files from a template"},
        {"DateFichier", "sets the file's date to its datecode"},
        {"ExporterScenesTexte", "exports the scenes as text"},
        {"ExporterScenesExcel", "exports the scenes to a spreadsheet (.xlsx)"},
        {"ExporterScenesWord", "exports the scenes to a document (.docx)"},
        {"ExporterScenesCalc", "exports the scenes to a spreadsheet (.ods)"},
        {"ExporterScenesWriter", "exports the scenes to a document (.odt)"},
        {"Convertir16x9", "marks the video as 16:9"},
        {"Convertir4x3", "marks the video as 4:3"},
        {"CreerScnByIntervalle", "creates a scn file with scenes of fixed length (seconds)"},
        {"IntroduireDatecode", "overwrites the datecode inside the DV stream (a date and time such as "
                               "2010-06-15 12:30:15, or days since 1899-12-30)"},
    };
    return texts.value(name);
}

void TdmAction::createCommands()
{
    // Each verifying command runs the same shared check. The file, parameters and pass are
    // ignored.
    const auto verify = [this](const TSRFichierPtr&, const TCmdParams&, TCommandEngine&, int) {
        return standardFileVerification();
    };
    // Work of a plain command: a failure is reported for its file, the run goes on.
    const auto guardedWork = [](std::function<void(const TSRFichierPtr&, const TCmdParams&, TCommandEngine&)> work) {
        return [work = std::move(work)](const TSRFichierPtr& f, const TCmdParams& params, TCommandEngine& ce, int) {
            try {
                work(f, params, ce);
            } catch (const std::exception& e) {
                ce.ErrorCommand(QString::fromStdString(e.what()), etError);
            }
        };
    };

    auto* dossierParent = cl.Add<tCustomCmd>(QStringLiteral("DossierParent"));
    // Runs for a single file only.
    dossierParent->Nombre = fnSingle;
    dossierParent->OnExecution = guardedWork([this](const TSRFichierPtr& f, const TCmdParams&, TCommandEngine&) {
        if (!StartProgram(QStringLiteral("xdg-open"), {f->Folder}))
            throw CommandError(QStringLiteral("The folder of %1 could not be opened").arg(f->FileName));
    });

    auto* supprimer = cl.Add<tCustomCmd>(QStringLiteral("SupprimerFichier"));
    supprimer->UpdateDisplay = udFinal;
    // Every file is shown, but read-only files cannot be picked for deletion.
    supprimer->OnFileCondition = [](const TSRFichierPtr& f, bool& visible, bool& enabled) {
        visible = true;
        enabled = !f->ReadOnly;
    };
    supprimer->OnFileVerification = verify;
    supprimer->OnFileConFirmation = [](const TSRFichierPtr& f, const TCmdParams&, TCommandEngine&, int) {
        return deleteQuestion(f->Name);
    };
    // RemoveFichier runs only after the move succeeded, because a throw from moveToTrash skips it
    // and the record stays in the list.
    supprimer->OnExecution = guardedWork([](const TSRFichierPtr& f, const TCmdParams&, TCommandEngine& ce) {
        moveToTrash(f->FileName);
        ce.RemoveFichier();
    });

    // The member pointer is read from Settings at each call, so a program path changed in the
    // settings applies without rebuilding the commands. The command is available only while that
    // path names an existing file.
    const auto openWith = [this, guardedWork](const QString& name, QString TdmActionSettings::*program) {
        auto* c = cl.Add<tCustomCmd>(name);
        c->OnCommandCondition = [this, program](TCommandEngine&) {
            return QFileInfo((Settings.*program)).isFile();
        };
        c->OnExecution = guardedWork([this, program](const TSRFichierPtr& f, const TCmdParams&, TCommandEngine&) {
            if (!StartProgram(Settings.*program, {f->FileName}))
                throw CommandError(QStringLiteral("%1 could not be started").arg(Settings.*program));
        });
        return c;
    };
    openWith(QStringLiteral("OpenFichierF3"), &TdmActionSettings::FichierF3);
    openWith(QStringLiteral("OpenFichierF4"), &TdmActionSettings::FichierF4);

    auto* decalage = cl.Add<Tcmd>(QStringLiteral("DecalageHoraire"));
    decalage->UpdateDisplay = udFinal;
    // Stores the display shift and touches no file. Empty or unreadable text gives 0, which clears
    // the shift.
    decalage->OnExecution = [this](const TSRFichierPtr&, const QString&, const TCmdParams& params, TCommandEngine&, int) {
        CommandFileShift = parseNumber(param(params)).value_or(0);
    };

    // The graph commands; assignGraphHandlers gives them their graphs.
    const std::array<GraphRow, 16> graphRows = {{
        {"ConvertirDV1", "Converting %s into type 1", "An error occurred while converting %s in type 1", udFinal, ufAdd},
        {"CreerScnByDate", "Creating a scn file for %s by datecode", "Error while creating a scn file for %s", udFinal, ufReload},
        {"CutScenes", "Extracting from %s the scene %d ", "Error while extracting scenes from %s", udNone, ufAdd},
        {"ConvertirDV2", "Converting %s in type 2", "An error occurred while converting %s in type 2", udFinal, ufAdd},
        {"RecompresserDV2", "Compressing %s in DV type 2", "An error occurred while compressing %s in DV type 2", udFinal, ufAdd},
        {"CorrigerType2", "Fixing %s as video of type 2", "An error occurred while fixing %s as video of type 2", udFinal, ufAdd},
        {"ConvertirNTSC", "Converting %s in NTSC", "An error occurred while converting %s in NTSC", udFinal, ufAdd},
        {"ConvertirPal", "While converting %s in Pal", "An error occurred while converting %s in Pal", udFinal, ufAdd},
        {"Incruster", "Inlaying in %s", "An error occurred while inlaying in %s", udFinal, ufAdd},
        {"DecalerHoraire", "Setting a time difference in %s", "An error occurred while setting a time difference in %s", udFinal, ufAdd},
        {"ExtraireAudio", "Extracting audio from %s", "An error occurred while extracting audio from %s", udNone, ufNone},
        {"CreerScnByContenu", "Creating a scn file by content for %s", "An error occurred while creating a scn file for %s", udEach, ufReload},
        {"CreerSrt", "Creating a srt file for %s", "An error occurred while creating a srt file for %s", udEach, ufReload},
        {"Convertir16x9", "Converting %s to 16x9", "An error occurred while converting %s to 16x9", udFinal, ufAdd},
        {"Convertir4x3", "Converting %s to 4x3", "Error while converting %s to 4x3", udFinal, ufAdd},
        {"IntroduireDatecode", "while overwriting a datecode in %s", "Error while overwriting a datecode in %s", udFinal, ufAdd},
    }};
    // Registers the row's command and copies its texts and update modes. Every graph command gets
    // the Conversion category and shows progress.
    const auto graphCmd = [&](int row) {
        const GraphRow& r = graphRows[std::size_t(row)];
        auto* c = cl.Add<TGraphCmd>(QString::fromLatin1(r.name));
        c->Category = QStringLiteral("Conversion");
        c->ShowProgress = true;
        c->UpdateDisplay = r.display;
        c->UpdateFile = r.update;
        c->StartMessage = QString::fromLatin1(r.start);
        c->ErrorMessage = QString::fromLatin1(r.error);
        return c;
    };
    // dest places the output by OutputPath, following the save folder. beside only swaps the
    // extension on the source's full path, so the output always lands next to the video.
    const auto dest = [this](const QString& suffix) {
        return [this, suffix](const TSRFichierPtr& f, const TCmdParams&, int) { return OutputPath(*f, suffix); };
    };
    const auto beside = [](const QString& ext) {
        return [ext](const TSRFichierPtr& f, const TCmdParams&, int) { return ChangeFileExt(f->FileName, ext); };
    };
    // Type-2 DV with a positive duration; a zero-length file stays disabled.
    const auto dvOk = [](const TaviFichier& a) { return a.IsDV && a.DVType == 2 && a.Duration > 0; };

    auto* dv1 = graphCmd(0);
    dv1->OnFileCondition = enabledWhen(dvOk);
    dv1->OnDestination = dest(QStringLiteral("_type1.avi"));
    auto* scnByDate = graphCmd(1);
    // With visibleAsEnabled set, non-DV files are hidden rather than greyed.
    scnByDate->OnFileCondition = enabledWhen([](const TaviFichier& a) { return a.IsDV; }, true);
    scnByDate->OnDestination = beside(QStringLiteral(".scn"));
    auto* cut = graphCmd(2);
    cut->OnFileCondition = enabledWhen([](const TaviFichier& a) { return a.IsDV && a.HasScn; });
    // Numbered by pass, so pass 3 of "clip.avi" gives "clip_scene_3.avi" where OutputPath puts it.
    cut->OnDestination = [this](const TSRFichierPtr& f, const TCmdParams&, int passe) {
        return OutputPath(*f, QStringLiteral("_scene_%1.avi").arg(passe));
    };
    auto* dv2 = graphCmd(3);
    dv2->OnFileCondition = enabledWhen([](const TaviFichier& a) { return a.IsDV && a.DVType == 1 && a.Duration > 0; });
    dv2->OnDestination = dest(QStringLiteral("_type2.avi"));
    auto* recomp = graphCmd(4);
    // Shown for any video with an image size, but enabled only for non-DV videos with a duration.
    // DV videos appear greyed, and non-video records are hidden.
    recomp->OnFileCondition = [](const TSRFichierPtr& f, bool& visible, bool& enabled) {
        const TaviFichier* a = avi(f);
        visible = a && a->ImageSizeText != u"N/A";
        enabled = a && !a->IsDV && a->Duration > 0;
    };
    recomp->OnDestination = dest(QStringLiteral("_dvtype2.avi"));
    auto* fix = graphCmd(5);
    fix->OnFileCondition = enabledWhen([](const TaviFichier& a) { return a.DVType == 2 && a.IsDV && a.DVInterleavedType2; }, true);
    fix->OnDestination = dest(QStringLiteral("_fixed.avi"));
    auto* ntsc = graphCmd(6);
    // Standard 0 is the source that converts to NTSC and 1 the one that converts to PAL. Either
    // needs type-2 DV or the "dvsd" codec.
    ntsc->OnFileCondition = enabledWhen([](const TaviFichier& a) { return a.IsDV && a.Standard == 0 && (a.DVType == 2 || isDvsd(a)); }, true);
    ntsc->OnDestination = dest(QStringLiteral("_ntsc.avi"));
    auto* pal = graphCmd(7);
    pal->OnFileCondition = enabledWhen([](const TaviFichier& a) { return a.IsDV && a.Standard == 1 && (a.DVType == 2 || isDvsd(a)); }, true);
    pal->OnDestination = dest(QStringLiteral("_pal.avi"));
    auto* inlay = graphCmd(8);
    inlay->OnFileCondition = enabledWhen([](const TaviFichier& a) { return a.IsDV && (a.DVType == 2 || isDvsd(a)); });
    inlay->OnDestination = dest(QStringLiteral("_in.avi"));
    auto* shift = graphCmd(9);
    shift->OnFileCondition = enabledWhen([](const TaviFichier& a) { return a.IsDV; });
    // An unreadable shift gives an empty destination. The build handler for this command then
    // throws its own message about the number of days. For example "0.5" gives OutputPath with
    // "_(+12h).avi".
    shift->OnDestination = [this](const TSRFichierPtr& f, const TCmdParams& params, int) {
        const std::optional<double> v = parseNumber(param(params));
        return v ? OutputPath(*f, TimeShiftSuffix(*v)) : QString();
    };
    auto* audio = graphCmd(10);
    // Hidden only for type-1 DV whose codec is not "dvsd". A non-video record stays visible but
    // disabled, because it has no audio text to test.
    audio->OnFileCondition = [](const TSRFichierPtr& f, bool& visible, bool& enabled) {
        const TaviFichier* a = avi(f);
        visible = !(a && a->IsDV && a->DVType == 1 && !isDvsd(*a));
        enabled = a && a->AudioText != u"N/A";
    };
    audio->OnDestination = dest(QStringLiteral(".wav"));
    auto* scnByContent = graphCmd(11);
    scnByContent->OnFileCondition = enabledWhen([](const TaviFichier& a) { return a.ImageSizeText != u"N/A"; });
    // The scene list, the exports and the cuts read a video's scenes beside it: so is it
    // written, whatever the save folder.
    scnByContent->OnDestination = beside(QStringLiteral(".scn"));
    auto* srt = graphCmd(12);
    srt->OnFileCondition = enabledWhen([](const TaviFichier& a) { return a.IsDV; });
    srt->OnDestination = beside(QStringLiteral(".srt"));

    // Registers a fast command that trashes the video's companion file with the given extension.
    // It is enabled only when the member the pointer names is set, and the record is reloaded
    // after each file.
    const auto deleteCompanion = [&](const QString& name, const QString& ext, const char* start, const char* error,
                                     bool TaviFichier::*has) {
        auto* c = cl.Add<TFastcmd>(name);
        c->Category = QStringLiteral("Conversion");
        c->UpdateDisplay = udEach;
        c->UpdateFile = ufReload;
        c->StartMessage = QString::fromLatin1(start);
        c->ErrorMessage = QString::fromLatin1(error);
        c->OnFileCondition = enabledWhen([has](const TaviFichier& a) { return a.*has; });
        c->OnFileVerification = verify;
        c->OnFileConFirmation = [ext](const TSRFichierPtr& f, const TCmdParams&, TCommandEngine&, int) {
            return deleteQuestion(ChangeFileExt(f->Name, ext));
        };
        // Set through the tCustomCmd base so the four-argument execution form is used. A trash
        // failure throws out of the handler without guardedWork around it.
        c->tCustomCmd::OnExecution = [ext](const TSRFichierPtr& f, const TCmdParams&, TCommandEngine&, int) {
            moveToTrash(ChangeFileExt(f->FileName, ext));
        };
    };
    deleteCompanion(QStringLiteral("SupprimerSrt"), QStringLiteral(".srt"), "Deleting the srt file of %s",
                    "An error occurred while deleting the srt file of %s", &TaviFichier::HasSrt);
    deleteCompanion(QStringLiteral("SupprimerScn"), QStringLiteral(".scn"), "Deleting the scn file of %s",
                    "An error occurred while deleting the scn file of %s", &TaviFichier::HasScn);

    auto* frameSnap = openWith(QStringLiteral("FrameSnap"), &TdmActionSettings::FichierFrameSnap);
    // The command-level condition from openWith is removed and a per-file one takes its place: the
    // command is always shown, and disabled while the program path is not an existing file.
    frameSnap->OnCommandCondition = nullptr;
    frameSnap->OnFileCondition = [this](const TSRFichierPtr&, bool& visible, bool& enabled) {
        visible = true;
        enabled = QFileInfo(Settings.FichierFrameSnap).isFile();
    };

    auto* player = cl.Add<tCustomCmd>(QStringLiteral("DefaultPlayer"));
    player->Nombre = fnSingle;
    // Opens the file itself, not its folder, with the desktop's default handler, and only for a
    // single file.
    player->OnExecution = guardedWork([this](const TSRFichierPtr& f, const TCmdParams&, TCommandEngine&) {
        if (!StartProgram(QStringLiteral("xdg-open"), {f->FileName}))
            throw CommandError(QStringLiteral("No player could be started for %1").arg(f->FileName));
    });

    auto* codec = cl.Add<TFastcmd>(QStringLiteral("ModifierCodec"));
    codec->UpdateDisplay = udFinal;
    codec->UpdateFile = ufReload;
    codec->OnFileVerification = verify;
    // The question shows the current code from the record and the new code from the parameter. A
    // non-video record shows an empty current code.
    codec->OnFileConFirmation = [](const TSRFichierPtr& f, const TCmdParams& params, TCommandEngine&, int) {
        const TaviFichier* a = avi(f);
        return QStringLiteral("Do you want to change the codec \"%1\" from %2 to \"%3\" ?")
            .arg(a ? a->Codec : QString(), f->Name, param(params));
    };
    codec->tCustomCmd::OnExecution = [](const TSRFichierPtr& f, const TCmdParams& params, TCommandEngine&, int) {
        const QString code = param(params);
        // An empty code is refused before the file is opened, so the header is never touched.
        if (code.isEmpty())
            throw CommandError(QStringLiteral("No codec code was given"));
        // The lambda runs inside the call and captures by reference, which is valid for its whole
        // life. A false result or a throw restores the saved header bytes.
        PatchAviHeaderSafely(f->FileName, [&] { return WriteCodecFourCC(f->FileName, code); });
    };

    auto* rate = cl.Add<TFastcmd>(QStringLiteral("FrequenceVideo"));
    rate->UpdateDisplay = udFinal;
    rate->UpdateFile = ufReload;
    // Disabled only for type-1 DV. Every other record, non-video ones included, is enabled.
    rate->OnFileCondition = [](const TSRFichierPtr& f, bool& visible, bool& enabled) {
        const TaviFichier* a = avi(f);
        visible = true;
        enabled = !(a && a->IsDV && a->DVType == 1);
    };
    rate->OnFileVerification = verify;
    rate->OnFileConFirmation = [](const TSRFichierPtr& f, const TCmdParams& params, TCommandEngine&, int) {
        const TaviFichier* a = avi(f);
        return QStringLiteral("Do you want to change the frequency %1 from  %2 to %3 ?")
            .arg(QString::number(a ? a->FrameRate : 0.0), f->Name, param(params));
    };
    rate->tCustomCmd::OnExecution = [](const TSRFichierPtr& f, const TCmdParams& params, TCommandEngine&, int) {
        const std::optional<double> fps = parseNumber(param(params));
        // The rate is parsed before the header is touched, so text such as "abc" fails the file
        // with no change to it, while "29.97" is written as 29.97.
        if (!fps)
            throw CommandError(QStringLiteral("\"%1\" is not a frame rate").arg(param(params)));
        PatchAviHeaderSafely(f->FileName, [&] { return WriteFrameRate(f->FileName, *fps); });
    };

    // The four renames.
    const auto renameCmd = [&](const QString& name, TFileConditionEvent condition, TDestinationEvent destination) {
        auto* c = cl.Add<TRenameCmd>(name);
        c->Category = QStringLiteral("Rename");
        c->OnFileCondition = std::move(condition);
        c->OnDestination = std::move(destination);
        c->OnFileVerification = [this](const QString&, const TSRFichierPtr&, const TCmdParams&, TCommandEngine&, int) {
            return standardFileVerification();
        };
        c->Tcmd::OnExecution = [this](const TSRFichierPtr& f, const QString& destination, const TCmdParams&,
                                      TCommandEngine&, int) {
            // The counter advances once for each executed file, including files whose name stays
            // the same, so numbering follows the order the files are run.
            ++RenameCounter;
            // An empty destination (for example a non-video record) or an unchanged name is
            // skipped with no error.
            if (destination.isEmpty() || destination == f->FileName)
                return;
            QString error;
            // Never over another file: the clash fails this file, the run goes on.
            if (!RenameWithCompanions(f->FileName, destination, &error))
                throw CommandError(error);
        };
        return c;
    };
    renameCmd(
        QStringLiteral("PurgerNom"),
        [](const TSRFichierPtr& f, bool& visible, bool& enabled) {
            visible = true;
            // Enabled only when the name has something to remove; the destination is computed from
            // the full path.
            enabled = PurgerNomEnabled(f->FileName);
        },
        [](const TSRFichierPtr& f, const TCmdParams&, int) { return PurgerNomDestination(f->FileName); });
    renameCmd(
        QStringLiteral("AjouterDatecode"), enabledWhen(HasUsableDatecode, true),
        [this](const TSRFichierPtr& f, const TCmdParams&, int) -> QString {
            const TaviFichier* a = avi(f);
            if (!a)
                return {};
            // DatecodeAvant chooses the order of the two tokens in the template that is expanded.
            // The expanded name then goes through FreeNumberedName.
            const QString templ = Settings.Rename.DatecodeAvant ? QStringLiteral("%D_%F") : QStringLiteral("%F_%D");
            return FreeNumberedName(ExpandRenameTemplate(templ, Settings.Rename.FormatAjouterDatecode, *a,
                                                         RenameCounter, Settings.Rename.NumberDigits));
        });
    renameCmd(
        QStringLiteral("AjouterTimecode"), enabledWhen(HasUsableTimecode, true),
        [this](const TSRFichierPtr& f, const TCmdParams&, int) -> QString {
            const TaviFichier* a = avi(f);
            if (!a)
                return {};
            // The same layout as the datecode rename, with the timecode token and no date format.
            const QString templ = Settings.Rename.TimecodeAvant ? QStringLiteral("%T_%F") : QStringLiteral("%F_%T");
            return FreeNumberedName(ExpandRenameTemplate(templ, QString(), *a, RenameCounter, Settings.Rename.NumberDigits));
        });
    auto* renommer = renameCmd(
        QStringLiteral("Renommer"), enabledWhen(HasUsableDatecode, true),
        [this](const TSRFichierPtr& f, const TCmdParams&, int) -> QString {
            const TaviFichier* a = avi(f);
            if (!a)
                return {};
            // The expanded template is used as it is, with no FreeNumberedName, so a clash with an
            // existing file is left to RenameWithCompanions to refuse.
            return ExpandRenameTemplate(Settings.Rename.TemplateRenommer, Settings.Rename.FormatRenommerDatecode, *a,
                                        RenameCounter, Settings.Rename.NumberDigits);
        });
    // The counter starts again at every run of "Rename".
    renommer->OnCommandCondition = [this](TCommandEngine&) {
        // Only this command resets the counter, and the condition always passes. The two other
        // template renames keep counting from the value this leaves.
        RenameCounter = 1;
        return true;
    };

    auto* dateFichier = cl.Add<TFastcmd>(QStringLiteral("DateFichier"));
    dateFichier->UpdateDisplay = udFinal;
    dateFichier->UpdateFile = ufReload;
    dateFichier->OnFileCondition = enabledWhen(HasUsableDatecode, true);
    dateFichier->OnFileVerification = verify;
    dateFichier->OnFileConFirmation = [](const TSRFichierPtr& f, const TCmdParams&, TCommandEngine&, int) {
        const TaviFichier* a = avi(f);
        // The new date is the datecode plus the display shift. A non-video record shows 0 as its
        // new date.
        const QString format = QStringLiteral("ddddd tt");
        const QString dates = QStringLiteral("\r\n\r\nOld creation date: %1\r\nOld modified date:  %2\r\nNew date : %3")
                                  .arg(FormatDateTime(format, f->Created), FormatDateTime(format, f->Modified),
                                       FormatDateTime(format, a ? a->Datecode + a->DisplayShift : 0));
        const QString q = QStringLiteral("Do you really want to modify the dates of the file '%1'").arg(f->Name) + dates;
        // The same 254-character limit as the delete question, but the date lines are kept in both
        // forms.
        if (q.size() > 254)
            return QStringLiteral("Do you really want to modify the dates of this file?") + dates;
        return q;
    };
    dateFichier->tCustomCmd::OnExecution = [](const TSRFichierPtr& f, const TCmdParams&, TCommandEngine&, int) {
        const TaviFichier* a = avi(f);
        if (!a)
            throw CommandError(QStringLiteral("%1 has no datecode").arg(f->FileName));
        // The datecode plus the display shift is read as local time, so the file shows the same
        // clock time as the datecode in the list.
        const QDateTime when = localDateTime(a->Datecode + a->DisplayShift);
        QFile file(f->FileName);
        // Opening for writing is what a change of the file's times needs; nothing is written.
        if (!file.open(QIODevice::ReadWrite))
            throw CommandError(QStringLiteral("%1 cannot be opened for writing: %2").arg(f->FileName, file.errorString()));
        // Only the modification time is set. The creation date shown in the question is not
        // changed.
        if (!file.setFileTime(when, QFileDevice::FileModificationTime))
            throw CommandError(QStringLiteral("The date of %1 cannot be changed: %2").arg(f->FileName, file.errorString()));
    };

    // The scene exports. The text export writes next to the video whatever the save folder,
    // so its destination (the file the engine asks about before overwriting) is there too.
    const std::array<std::array<const char*, 3>, 5> exports = {{
        {"ExporterScenesTexte", "Exporting the scenes of %s  in text", "Error while exporting the scenes of %s in text"},
        {"ExporterScenesExcel", "Exporting the scenes of %s in Excel", "Error while exporting the scenes of %s in Excel"},
        {"ExporterScenesWord", "Exporting the scenes of %s in Word", "Error while exporting the scenes of %s in Word"},
        {"ExporterScenesCalc", "Exporting the scenes of %s to OOo.Calc", "Error while exporting the scenes of %s to OOo.Calc"},
        {"ExporterScenesWriter", "Exporting the scenes of %s to Writer", "Error while exporting the scenes of  %s to OOo.Writer"},
    }};
    const std::array<std::optional<TSceneExportFormat>, 5> exportFormats = {
        std::nullopt, TSceneExportFormat::Excel, TSceneExportFormat::Word, TSceneExportFormat::Calc,
        TSceneExportFormat::Writer};
    for (std::size_t i = 0; i < exports.size(); ++i) {
        const std::optional<TSceneExportFormat> format = exportFormats[i];
        auto* c = cl.Add<Tcmd>(QString::fromLatin1(exports[i][0]));
        c->Category = QStringLiteral("Scenes");
        c->ShowProgress = true;
        c->UpdateDisplay = udEach;
        c->StartMessage = QString::fromLatin1(exports[i][1]);
        c->ErrorMessage = QString::fromLatin1(exports[i][2]);
        c->OnFileCondition = enabledWhen([](const TaviFichier& a) { return a.HasScn; });
        // Office formats take their extension from SceneExportExtension and follow the save
        // folder. The text export sits next to the video as "_scn.txt".
        if (format)
            c->OnDestination = dest(SceneExportExtension(*format));
        else
            c->OnDestination = beside(QStringLiteral("_scn.txt"));
        c->OnExecution = [this, format](const TSRFichierPtr& f, const QString& destination, const TCmdParams&,
                                        TCommandEngine& ce, int) {
            // While the scenes editor is on, the export returns at once with no error and writes
            // nothing.
            if (Settings.ScenesEditorOn)
                return;
            const TaviFichier* a = avi(f);
            if (!a)
                throw CommandError(QStringLiteral("%1 is not a video").arg(f->FileName));
            exportSceneList(*a, format, destination, ce);
        };
    }

    auto* to169 = graphCmd(13);
    // Offered only for DV, and only where the flag shows the video is not already in the aspect
    // being converted to.
    to169->OnFileCondition = enabledWhen([](const TaviFichier& a) { return a.IsDV && !a.Wide; });
    to169->OnDestination = dest(QStringLiteral("_16x9.avi"));
    auto* to43 = graphCmd(14);
    to43->OnFileCondition = enabledWhen([](const TaviFichier& a) { return a.IsDV && a.Wide; });
    to43->OnDestination = dest(QStringLiteral("_4x3.avi"));

    auto* intervals = cl.Add<Tcmd>(QStringLiteral("CreerScnByIntervalle"));
    intervals->Category = QStringLiteral("Conversion");
    intervals->ShowProgress = true;
    intervals->UpdateDisplay = udEach;
    intervals->UpdateFile = ufReload;
    intervals->StartMessage = QStringLiteral("Creating a scn file for %s with fixed durations");
    intervals->ErrorMessage = QStringLiteral("Error while creating a scn file for %s");
    intervals->OnDestination = beside(QStringLiteral(".scn"));
    // Writes back-to-back scenes of a fixed number of frames to the scn file next to the video.
    // The last scene is cut short at the video's end.
    intervals->OnExecution = [](const TSRFichierPtr& f, const QString& destination, const TCmdParams& params,
                                TCommandEngine& ce, int) {
        const TaviFichier* a = avi(f);
        bool ok = false;
        const int seconds = param(params).trimmed().toInt(&ok);
        // The seconds are multiplied by the frame rate and rounded: "10" at 25 fps gives 250
        // frames. Unreadable text, zero, a negative value or a non-video record gives 0 frames.
        // Because this throws before any use of the record, a null record is never read.
        const int64_t frames = a && ok ? Round(seconds * a->FrameRate) : 0;
        // No scn is made then; the file is reported so that the run does not pass for done.
        if (frames <= 0)
            throw CommandError(QStringLiteral("An interval of \"%1\" makes scenes without frames").arg(param(params)));
        TwriteScene writer(f->FileName, destination);
        ce.StartProgress(a->FrameCount);
        // Scenes are [p, e): 1000 frames with 250 per scene give four scenes, and 1100 give five,
        // the last holding 100 frames. Progress is the first frame of each scene.
        for (int64_t p = 0; p < a->FrameCount && !ce.Aborted();) {
            ce.SetProgress(int(p));
            const int64_t e = std::min<int64_t>(p + frames, a->FrameCount);
            TSceneClass scene;
            scene.FirstFrame = int32_t(p);
            scene.EndFrame = int32_t(e);
            // A failed write stops the loop, and the close below then decides whether the file is
            // reported.
            if (!writer.WriteScene(scene))
                break;
            p = e;
        }
        ce.EndProgress();
        // An abort throws the partial file away and returns with no error.
        if (ce.Aborted()) {
            writer.Discard();
            return;
        }
        if (!writer.Close())
            throw CommandError(QStringLiteral("%1 could not be written").arg(destination));
    };

    auto* overwrite = graphCmd(15);
    // Offered for every DV file. The output goes through OutputPath with "_datecode.avi".
    overwrite->OnFileCondition = enabledWhen([](const TaviFichier& a) { return a.IsDV; });
    overwrite->OnDestination = dest(QStringLiteral("_datecode.avi"));
}

// --- The graph commands' handlers ------------------------------------------------------

namespace {

// The sampling rate named by the first five characters of a file's audio text ("48000Hz
// 16 bits stereo"); none when they are not a number.
std::optional<int> audioRate(const TaviFichier* a)
{
    // Reads the first five characters: "48000Hz 16 bits stereo" gives 48000. "8000Hz" gives
    // "8000H", which is not a number, so nothing is returned; 0 is refused too.
    if (!a)
        return std::nullopt;
    bool ok = false;
    const int rate = a->AudioText.left(5).trimmed().toInt(&ok);
    return ok && rate > 0 ? std::optional<int>(rate) : std::nullopt;
}

// A scene or subtitle file that a detector fills while the graph streams and that is kept
// only when the run reached its end: at the stop the graph tells whether it had.
template <class Writer>
struct StreamedFile {
    // Owned by this holder until Finish releases it or the destructor discards it. failure holds
    // the close error of the last run and is empty otherwise.
    std::unique_ptr<Writer> writer;
    QString failure;

    ~StreamedFile()
    {
        // A writer still held when the holder dies was never finished, so its file is thrown away.
        if (writer)
            writer->Discard();
    }
    // Called from a detector's end callback. A completed run is closed and kept, an incomplete one
    // is discarded. Resetting the writer makes later detector callbacks, which check it first, do
    // nothing and keeps the destructor from discarding a kept file.
    void Finish(bool completed, const QString& path)
    {
        if (!writer)
            return;
        if (!completed) {
            writer->Discard();
        } else if (!writer->Close()) {
            failure = QStringLiteral("%1 could not be written").arg(path);
        }
        writer.reset();
    }
};

}  // namespace

void TdmAction::assignGraphHandlers()
{
    // Relies on every name here being registered as a TGraphCmd in createCommands. The cast is not
    // checked, and a name that is not found gives null.
    const auto graphCmd = [this](const char* name) { return static_cast<TGraphCmd*>(Find(QLatin1StringView(name))); };
    // The reason a builder gave no graph; the file fails with it rather than passing for
    // done.
    const auto noGraph = [this](const QString& fallback) {
        // The builder's own reason is preferred, and the fallback text is used only when it left
        // none.
        const QString reason = Cdm().BuildError();
        return CommandError(reason.isEmpty() ? fallback : reason);
    };
    // Turns a null graph into a thrown error, so a file whose graph could not be built fails
    // instead of passing for done.
    const auto built = [noGraph](FilterGraph* graph, const QString& fallback) {
        if (!graph)
            throw noGraph(fallback);
        return graph;
    };
    const auto setRates = [this](const TaviFichier* a) {
        // Both audio converters get the file's rate when its audio text gives one. Otherwise they
        // keep whatever rate they had.
        if (const std::optional<int> r = audioRate(a)) {
            TCdm::SetAcmRate(Cdm().acm1.get(), *r);
            TCdm::SetAcmRate(Cdm().acm2.get(), *r);
        }
    };
    const QString notThroughGraph = QStringLiteral("The file cannot be read through this conversion.");
    // Says which stream gave the sound when it was not the one a reader would expect.
    const auto tellSound = [this](TGraphCmd* c, const TSRFichierPtr& f) {
        // An empty note or a command with no engine says nothing.
        const QString note = Cdm().SoundNote();
        if (!note.isEmpty() && c->Engine)
            c->Engine->MessageCommand(QStringLiteral("%1: %2").arg(f->Name, note));
    };

    // Every graph command is left with no abort handler.
    for (int i = 0; i < cl.Count(); ++i)
        if (auto* g = dynamic_cast<TGraphCmd*>(cl.At(i)))
            g->OnAbort = nullptr;

    // Standard conversions.
    for (const bool ntsc : {true, false}) {
        TGraphCmd* c = graphCmd(ntsc ? "ConvertirNTSC" : "ConvertirPal");
        // ntsc is copied into the handler at each loop step, so each command keeps its own
        // direction.
        c->OnBuildGraph = [=, this](const TSRFichierPtr& f, const QString& dest, const TCmdParams&, int) {
            TCdm& m = Cdm();
            const TaviFichier* a = avi(f);
            // Type-2 DV uses the type-2 builder, and every other record, including a non-video
            // one, uses the type-1 builder.
            FilterGraph* g = built(a && a->DVType == 2 ? m.BuildStandardGraphType2(f->FileName, dest, ntsc)
                                                       : m.BuildStandardGraphType1(f->FileName, dest, ntsc),
                                   notThroughGraph);
            setRates(a);
            tellSound(c, f);
            // The picture is re-encoded in both directions: the frames get back the packs of
            // their source, the datecode and timecode as recorded among them.
            m.dvHeader->RestoreHeaders = true;
            // The confirmed time difference from the conversion settings is applied while the
            // headers are restored.
            m.dvHeader->SetTimeShift(Settings.Conversion.ConfirmedTimeDifference);
            return g;
        };
    }

    // Header rewrites: aspect, time shift, datecode overwrite.
    for (const bool wide : {true, false}) {
        TGraphCmd* c = graphCmd(wide ? "Convertir16x9" : "Convertir4x3");
        c->OnBuildGraph = [=, this](const TSRFichierPtr& f, const QString& dest, const TCmdParams&, int) {
            TCdm& m = Cdm();
            FilterGraph* g = built(m.BuildHeaderRewriteGraph(f->FileName, dest), notThroughGraph);
            // The shift is set to 0 and headers are not restored, so only the aspect changes. wide
            // is copied per command, so 16:9 sets Wide and 4:3 clears it.
            m.dvHeader->SetTimeShift(0);
            m.dvHeader->RestoreHeaders = false;
            m.dvHeader->ChangeAspect = true;
            m.dvHeader->Wide = wide;
            setRates(avi(f));
            return g;
        };
    }
    graphCmd("DecalerHoraire")->OnBuildGraph = [=, this](const TSRFichierPtr& f, const QString& dest,
                                                          const TCmdParams& params, int) {
        // A shift that is not a finite number of days names no output: nothing is built.
        const std::optional<double> days = parseNumber(param(params));
        if (!days)
            throw CommandError(QStringLiteral("\"%1\" is not a number of days").arg(param(params)));
        TCdm& m = Cdm();
        FilterGraph* g = built(m.BuildHeaderRewriteGraph(f->FileName, dest), notThroughGraph);
        m.dvHeader->SetTimeShift(*days);
        m.dvHeader->RestoreHeaders = false;
        setRates(avi(f));
        return g;
    };
    graphCmd("IntroduireDatecode")->OnBuildGraph = [=, this](const TSRFichierPtr& f, const QString& dest,
                                                              const TCmdParams& params, int) {
        // Accepts days as a number, or "2010-06-15 12:30:15", or the same without seconds.
        const std::optional<double> at = parseDateTime(param(params));
        if (!at)
            throw CommandError(QStringLiteral("\"%1\" is not a date and time (2010-06-15 12:30:15, or days since "
                                              "30/12/1899)").arg(param(params)));
        TCdm& m = Cdm();
        FilterGraph* g = built(m.BuildHeaderRewriteGraph(f->FileName, dest), notThroughGraph);
        // The new datecode starts at the given value, with overwriting on, headers not restored
        // and no shift.
        m.dvHeader->SetNextDatecode(*at);
        m.dvHeader->Overwrite = true;
        m.dvHeader->RestoreHeaders = false;
        m.dvHeader->SetTimeShift(0);
        setRates(avi(f));
        // An info entry is written into the output through the muxer, naming the operation and the
        // current local time.
        TCdm::WriteMuxInfo(m.avimux.get(), QStringLiteral("INFO/IVEL"),
                           QStringLiteral("Datecode overwritten with %1 by %2 at %3")
                               .arg(QStringLiteral("Tapestamp"), QStringLiteral("Veltrane"),
                                    FormatDateTime(QStringLiteral("ddddd tt"), LocalNow())));
        return g;
    };

    // The inlay.
    TGraphCmd* inlay = graphCmd("Incruster");
    inlay->OnBuildGraph = [=, this](const TSRFichierPtr& f, const QString& dest, const TCmdParams&, int) {
        TCdm& m = Cdm();
        const TaviFichier* a = avi(f);
        // A non-video record uses standard 0 and the type-1 builder.
        const int standard = a ? a->Standard : 0;
        FilterGraph* g = built(a && a->DVType == 2 ? m.BuildInlayGraphType2(f->FileName, dest, standard)
                                                   : m.BuildInlayGraphType1(f->FileName, dest, standard),
                               notThroughGraph);
        setRates(a);
        tellSound(inlay, f);
        // Alignment and font come from the shared inlay settings, and the position from the
        // conversion settings. The display is switched on for every inlay run.
        const TInlaySettings shared = CurrentInlaySettings();
        m.superposer->SetHorizontalPosition(Settings.Conversion.IncrustX);
        m.superposer->SetVerticalPosition(Settings.Conversion.IncrustY);
        m.superposer->SetAlignment(shared.InlayAlignment);
        m.superposer->SetInlayFont(shared.InlayFont);
        m.superposer->SetDisplayOn(true);
        // The picture is re-encoded: the frames get back the packs of their source, with
        // the datecode as recorded.
        m.dvHeader->RestoreHeaders = true;
        m.dvHeader->SetTimeShift(0);
        return g;
    };

    // Stream copies between the DV types.
    TGraphCmd* toType1 = graphCmd("ConvertirDV1");
    toType1->OnBuildGraph = [=, this](const TSRFichierPtr& f, const QString& dest, const TCmdParams&, int) {
        // The engine is told which stream gave the sound, as for the other re-muxing commands; the
        // two commands below do not tell it.
        FilterGraph* g = built(Cdm().BuildType2ToType1Graph(f->FileName, dest), notThroughGraph);
        tellSound(toType1, f);
        return g;
    };
    graphCmd("ConvertirDV2")->OnBuildGraph = [=, this](const TSRFichierPtr& f, const QString& dest, const TCmdParams&, int) {
        return built(Cdm().BuildType1ToType2Graph(f->FileName, dest), notThroughGraph);
    };
    graphCmd("CorrigerType2")->OnBuildGraph = [=, this](const TSRFichierPtr& f, const QString& dest, const TCmdParams&, int) {
        return built(Cdm().BuildFixType2Graph(f->FileName, dest), notThroughGraph);
    };
    graphCmd("RecompresserDV2")->OnBuildGraph = [=, this](const TSRFichierPtr& f, const QString& dest, const TCmdParams&, int) {
        TCdm& m = Cdm();
        // The three target settings are copied into TCdm before the build.
        m.StandardDV = Settings.Conversion.StandardDV;
        m.RatioDV = Settings.Conversion.RatioDV;
        m.FrequenceDV = Settings.Conversion.FrequenceDV;
        return built(m.BuildRecompressGraph(f->FileName, dest), notThroughGraph);
    };

    // Sound.
    TGraphCmd* extract = graphCmd("ExtraireAudio");
    extract->OnBuildGraph = [=, this](const TSRFichierPtr& f, const QString& dest, const TCmdParams&, int) {
        TCdm& m = Cdm();
        // A file with no sound builds no graph, and the fallback says so. Only acm1 gets the rate
        // here.
        FilterGraph* g = built(m.BuildExtractAudioGraph(f->FileName, dest), QStringLiteral("The file has no sound."));
        tellSound(extract, f);
        if (const std::optional<int> r = audioRate(avi(f)))
            TCdm::SetAcmRate(m.acm1.get(), *r);
        return g;
    };

    // Scene files by datecode and by content, subtitles.
    auto scnFile = std::make_shared<StreamedFile<TwriteScene>>();
    TGraphCmd* byDate = graphCmd("CreerScnByDate");
    byDate->OnBuildGraph = [=, this](const TSRFichierPtr& f, const QString& dest, const TCmdParams&, int) {
        TCdm& m = Cdm();
        FilterGraph* g = built(m.BuildScnByDateGraph(f->FileName),
                               QStringLiteral("The file has no DV stream whose datecode can be read."));
        scnFile->failure.clear();
        // The writer targets the destination beside the video and is created before streaming
        // begins, so detector callbacks always find it during the run.
        scnFile->writer = std::make_unique<TwriteScene>(f->FileName, dest);
        FilterGraph* graph = m.fg.get();
        // Each detected scene runs from the start frame to the current frame, so start 0 and
        // current 250 give the scene [0, 250). An empty or backward span, or one after Finish has
        // released the writer, is ignored.
        m.sceneDetect->OnScene = [scnFile](const TDVFrameInfo& start, const TDVFrameInfo& current) {
            if (!scnFile->writer || current.FrameNumber <= start.FrameNumber)
                return;
            TSceneClass scene;
            scene.FirstFrame = int32_t(start.FrameNumber);
            scene.EndFrame = int32_t(current.FrameNumber);
            scnFile->writer->WriteScene(scene);
        };
        // The graph pointer is taken from TCdm at build time. At the end the graph says whether it
        // stopped after completing, which decides whether the file is kept.
        m.sceneDetect->OnEnd = [scnFile, graph, dest] { scnFile->Finish(graph->StoppedAfterCompletion(), dest); };
        return g;
    };
    byDate->OnRunEnd = [scnFile] { return scnFile->failure; };

    TGraphCmd* byContent = graphCmd("CreerScnByContenu");
    byContent->OnBuildGraph = [=, this](const TSRFichierPtr& f, const QString& dest, const TCmdParams&, int) {
        TCdm& m = Cdm();
        FilterGraph* g = built(m.BuildScnByContentGraph(f->FileName),
                               QStringLiteral("No video stream of this file can be decoded."));
        scnFile->failure.clear();
        scnFile->writer = std::make_unique<TwriteScene>(f->FileName, dest);
        FilterGraph* graph = m.fg.get();
        // last belongs to this build and starts at 0. Cuts at frames 120 and 300 give the scenes
        // [0, 120) and [120, 300); a cut at 0 or at or before the last cut is ignored.
        auto last = std::make_shared<uint32_t>(0);
        m.sceneDetectContenu->OnContentScene = [scnFile, last](uint32_t frame) {
            if (frame == 0 || frame <= *last || !scnFile->writer)
                return;
            TSceneClass scene;
            scene.FirstFrame = int32_t(*last);
            scene.EndFrame = int32_t(frame);
            scnFile->writer->WriteScene(scene);
            *last = frame;
        };
        m.sceneDetectContenu->OnContentEnd = [scnFile, graph, dest] {
            scnFile->Finish(graph->StoppedAfterCompletion(), dest);
        };
        return g;
    };
    byContent->OnRunEnd = [scnFile] { return scnFile->failure; };

    auto srtFile = std::make_shared<StreamedFile<TWriteSrt>>();
    TGraphCmd* srt = graphCmd("CreerSrt");
    srt->OnBuildGraph = [=, this](const TSRFichierPtr& f, const QString& dest, const TCmdParams&, int) {
        TCdm& m = Cdm();
        FilterGraph* g = built(m.BuildSrtGraph(f->FileName),
                               QStringLiteral("The file has no DV stream whose datecode can be read."));
        const TaviFichier* a = avi(f);
        srtFile->failure.clear();
        // The subtitle writer is given the record's frame rate, or 25 for a non-video record.
        srtFile->writer = std::make_unique<TWriteSrt>(f->FileName, a ? a->FrameRate : 25.0);
        m.sceneDetect->SetDisplayMode(uint8_t(Settings.Conversion.WhenIncrust));
        m.sceneDetect->SetDisplaySeconds(Settings.Conversion.DureeIncrustation);
        // Each display change the detector reports becomes a subtitle change at that frame, with
        // two lines of text.
        m.sceneDetect->SetDisplayCallback([srtFile](const TDVFrameInfo& current, const QString& line1, const QString& line2) {
            if (srtFile->writer)
                srtFile->writer->AddChange(current.FrameNumber, line1, line2);
        });
        FilterGraph* graph = m.fg.get();
        m.sceneDetect->OnEnd = [srtFile, graph, dest] { srtFile->Finish(graph->StoppedAfterCompletion(), dest); };
        return g;
    };
    srt->OnRunEnd = [srtFile] { return srtFile->failure; };

    // What the source's reader warns of (a file cut short) is told for every graph
    // command, once per file, without failing it.
    const auto warnOfSource = [this](TGraphCmd* c, TBuildGraphEvent build) {
        return [this, c, build = std::move(build)](const TSRFichierPtr& f, const QString& dest,
                                                   const TCmdParams& params, int passe) {
            FilterGraph* graph = build(f, dest, params, passe);
            const QString warning = Cdm().SourceWarning();
            if (passe <= 1 && graph && !warning.isEmpty() && c->Engine)
                c->Engine->ErrorCommand(QStringLiteral("warning: \"%1\": %2").arg(f->Name, warning), etNoError);
            return graph;
        };
    };

    // One file per scene.
    auto scenes = std::make_shared<TSceneEntries>();
    TGraphCmd* cut = graphCmd("CutScenes");
    cut->OnBuildGraph = [=, this](const TSRFichierPtr& f, const QString& dest, const TCmdParams&, int passe) -> FilterGraph* {
        const TaviFichier* a = avi(f);
        // Pass 1 reads the scn file afresh and sets the number of passes to the number of scenes.
        // Later passes reuse that list.
        if (passe <= 1) {
            scenes->clear();
            cut->NbPasses = 0;
            // A scn file that cannot be read whole is damaged: what it seems to hold past the
            // damage (or all through a file of random bytes) names no scene of this video.
            if (!ReadScnFile(ChangeFileExt(f->FileName, QStringLiteral(".scn")), *scenes, TSceneContext{})) {
                // A damaged file empties the list, so later passes find no scenes and fail too.
                scenes->clear();
                throw CommandError(QStringLiteral("The scn file of %1 is damaged: no scene was cut").arg(f->Name));
            }
            cut->NbPasses = int32_t(scenes->size());
        }
        // A pass with no list, or outside 1..scene count, fails with no build.
        if (scenes->empty() || passe < 1 || passe > int(scenes->size()))
            throw CommandError(QStringLiteral("The scn file of %1 holds no scene").arg(f->Name));
        // The list lives until the last pass, whatever becomes of this one.
        struct LastPass {
            std::shared_ptr<TSceneEntries> list;
            bool last;
            ~LastPass()
            {
                if (last)
                    list->clear();
            }
        } lastPass{scenes, passe >= cut->NbPasses};
        // Passes count from 1, so pass 1 cuts entry 0.
        const TSceneClass& scene = *(*scenes)[std::size_t(passe - 1)].Scene;
        const int32_t frames = a ? a->FrameCount : 0;
        // Scenes are checked against the video, as the scene list shows them: one that
        // holds no frame of it is not cut, one that runs past its end is cut at the end.
        if (scene.FirstFrame < 0 || scene.EndFrame <= scene.FirstFrame)
            throw CommandError(QStringLiteral("Scene %1 of %2 holds no frame (frames %3 to %4): it was not cut")
                                   .arg(passe)
                                   .arg(f->Name)
                                   .arg(scene.FirstFrame)
                                   .arg(scene.EndFrame));
        // A non-video record counts 0 frames, so every scene of it starts past the end.
        if (scene.FirstFrame >= frames)
            throw CommandError(QStringLiteral("Scene %1 of %2 starts at frame %3, past the end of the video (%4 frames): "
                                              "it was not cut")
                                   .arg(passe)
                                   .arg(f->Name)
                                   .arg(scene.FirstFrame)
                                   .arg(frames));
        // A scene running past the end is clamped: with 1000 frames, frames 900 to 1200 become 900
        // to 1000, and the engine is told.
        const int32_t end = std::min(scene.EndFrame, frames);
        if (end < scene.EndFrame && cut->Engine)
            cut->Engine->MessageCommand(QStringLiteral("Scene %1 of %2 ends at frame %3, past the end of the video: "
                                                       "it is cut up to frame %4")
                                            .arg(passe)
                                            .arg(f->Name)
                                            .arg(scene.EndFrame)
                                            .arg(end));
        TCdm& m = Cdm();
        FilterGraph* g = built(a && a->DVType == 2 ? m.BuildCutGraphType2(f->FileName, dest)
                                                   : m.BuildCutGraphType1(f->FileName, dest),
                               notThroughGraph);
        // The scene's bounds are frame numbers, and the stream turns them into times with
        // its own exact rate: a frame duration rounded to 100 ns (333 667 for 29.97 frames a
        // second) would put every later cut past the frame it names, and each scene would
        // take the first frame of the next one.
        int64_t start = 0, stop = 0;
        // The bounds are set in frames and read back in media time, so Debut and Duree come from
        // the stream's own conversion. Any failed step fails this scene.
        if (Failed(g->SetTimeFormat(TimeFormat::Frame)) || Failed(g->SetPositions(scene.FirstFrame, end)) ||
            Failed(g->SetTimeFormat(TimeFormat::MediaTime)) || Failed(g->GetPositions(&start, &stop)))
            throw CommandError(QStringLiteral("Scene %1 of %2 cannot be positioned").arg(passe).arg(f->Name));
        cut->Duree = stop - start;
        cut->Debut = start;
        tellSound(cut, f);
        return g;
    };

    // Done after every build handler is set, so each one is wrapped exactly once. Commands with no
    // build handler are left as they are.
    for (int i = 0; i < cl.Count(); ++i)
        if (auto* g = dynamic_cast<TGraphCmd*>(cl.At(i)); g && g->OnBuildGraph)
            g->OnBuildGraph = warnOfSource(g, g->OnBuildGraph);
}

}  // namespace ts
