/*
 * Binds a script engine to a file list, a command table and a command engine that run without a
 * window. The constructor points both sides of the engine at the one list, so every command works
 * on that list's selected files. Register declares procedures in three groups: list operations
 * that wait until opening ends, one procedure per row of Commands that builds a parameter list and
 * runs its command to the end, and setters of the action settings. Both waits run a nested event
 * loop with a polling timer that looks at Stopping, and failed files add up in failed_ over all
 * commands.
 */
#include "script/scriptprogram.h"

#include "actions/uscriptaction.h"
#include "graphs/avifichier.h"
#include "script/vtscript.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <stdexcept>

namespace ts {
namespace {

// Picks the declared parameter of a command procedure and how its script argument becomes the
// command's parameter text; None declares no parameter.
enum class Kind { None, Double, Integer, Text };

// One row: the procedure name scripts call, the command name given to dm.Find, and the parameter
// kind.
struct CommandEntry {
    const char* ScriptName;  // the script name of the action that runs the command
    const char* Command;
    Kind Value;
};

// The actions of the main window that run a batch command, without those that start
// other programs.
constexpr CommandEntry Commands[] = {
    {"converttype1", "ConvertirDV1", Kind::None},
    {"delete", "SupprimerFichier", Kind::None},
    {"timedifference", "DecalageHoraire", Kind::Double},
    {"createscnbydate", "CreerScnByDate", Kind::None},
    {"cutscenes", "CutScenes", Kind::None},
    {"converttype2", "ConvertirDV2", Kind::None},
    {"recompressdv2", "RecompresserDV2", Kind::None},
    {"fixtype2", "CorrigerType2", Kind::None},
    {"convertntsc", "ConvertirNTSC", Kind::None},
    {"convertpal", "ConvertirPal", Kind::None},
    {"inlay", "Incruster", Kind::None},
    {"settimedifference", "DecalerHoraire", Kind::Double},
    {"extractaudio", "ExtraireAudio", Kind::None},
    {"createscnbycontent", "CreerScnByContenu", Kind::None},
    {"deletescn", "SupprimerScn", Kind::None},
    {"createsrt", "CreerSrt", Kind::None},
    {"deletesrt", "SupprimerSrt", Kind::None},
    {"exportscntext", "ExporterScenesTexte", Kind::None},
    {"exportexcel", "ExporterScenesExcel", Kind::None},
    {"frequency", "FrequenceVideo", Kind::Double},
    {"codec", "ModifierCodec", Kind::Text},
    {"adddatecode", "AjouterDatecode", Kind::None},
    {"addtimecode", "AjouterTimecode", Kind::None},
    {"rename", "Renommer", Kind::None},
    {"changefiledate", "DateFichier", Kind::None},
    {"shorten", "PurgerNom", Kind::None},
    {"exportooocalc", "ExporterScenesCalc", Kind::None},
    {"exportooowriter", "ExporterScenesWriter", Kind::None},
    {"exportword", "ExporterScenesWord", Kind::None},
    {"convert16x9", "Convertir16x9", Kind::None},
    {"convert4x3", "Convertir4x3", Kind::None},
    {"createscnbyinterval", "CreerScnByIntervalle", Kind::Integer},
    {"overwritedatecode", "IntroduireDatecode", Kind::Double},
};

// Throws the text as std::runtime_error, so the calling procedure never returns normally.
[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

// The declarations the typed actions give (see uscriptaction.h).
QString nopeDecl(const QString& name)
{
    // nopeDecl("Vider") gives "procedure Vider;".
    return QStringLiteral("procedure %1;").arg(name);
}

// valueDecl("frequency", Kind::Double) gives "procedure frequency(const aDouble:Double);";
// Kind::None reaches the default branch and gets the parameterless form.
QString valueDecl(const QString& name, Kind kind)
{
    switch (kind) {
    case Kind::Double: return QStringLiteral("procedure %1(const aDouble:Double);").arg(name);
    case Kind::Integer: return QStringLiteral("procedure %1(const aInteger:integer);").arg(name);
    case Kind::Text: return QStringLiteral("procedure %1(const aWidestring:widestring);").arg(name);
    default: return nopeDecl(name);
    }
}

// An open array of widestring; the procedure reads it back as a QStringList with toStringList.
QString listDecl(const QString& name)
{
    return QStringLiteral("procedure %1(ws:array of widestring);").arg(name);
}

QString boolDecl(const QString& name)
{
    return QStringLiteral("procedure %1(const aBoolean:Boolean);").arg(name);
}

}  // namespace

// The list holds TAfficherFichier records, selects files as they open, and its extension test
// accepts only ".avi". `confirmer` may be null.
TScriptProgram::TScriptProgram(TConfirmer* confirmer, QObject* parent) : QObject(parent)
{
    list.SetFichierClass(FichierClassOf<TAfficherFichier>());
    list.SetSelectionnerOuverts(true);
    list.OnOpenTestExtension = [](const QString& ext) { return ext == u".avi"; };
    ce.SourceFichierListbox = &list;
    ce.DestFichierListbox = &list;
    ce.FichierClass = FichierClassOf<TAfficherFichier>();
    ce.Confirmer = confirmer;
}

// A running command is aborted and waited for before the members are destroyed; an opening still
// in progress is then stopped.
TScriptProgram::~TScriptProgram()
{
    if (ce.Running()) {
        ce.AbortAll();
        ce.WaitForEnd();
    }
    list.StopOpening();
}

// Runs a nested event loop so the opening can progress; every 10 ms the timer stops the opening
// when Stopping returns true and quits once IsOpening is false.
void TScriptProgram::waitForOpening()
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (Stopping && Stopping())
            list.StopOpening();
        if (!list.IsOpening())
            loop.quit();
    });
    poll.start(10);
    // Skips the loop when the opening has already ended.
    if (list.IsOpening())
        loop.exec();
}

// Fails the script for an unknown or unavailable command name; otherwise starts the command and
// blocks until it ends or is aborted.
void TScriptProgram::runCommand(const QString& name, const QStringList& params)
{
    tAbstractCmd* cmd = dm.Find(name);
    if (!cmd)
        fail(QStringLiteral("Unknown command %1").arg(name));
    if (!dm.Available(cmd))
        fail(QStringLiteral("%1: This command is not available yet.").arg(cmd->Name()));
    if (!ce.ExecuteCommand(cmd, params))
        return;  // no selected file, or the command's condition is false: nothing to do
    QEventLoop loop;
    // Queued, so the end signal quits the loop from the event queue rather than inside the
    // engine's emit.
    QObject::connect(&ce, &TCommandEngine::OnEndCommand, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer poll;
    bool aborted = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // `aborted` keeps AbortAll to a single call, since Stopping stays true on every later
        // tick.
        if (!aborted && Stopping && Stopping()) {
            aborted = true;
            ce.AbortAll();
        }
        if (!ce.Running())
            loop.quit();
    });
    poll.start(50);
    if (ce.Running())
        loop.exec();
    // The loop can quit on the end signal or on the timer; the engine is waited for either way
    // before its failed count is read.
    ce.WaitForEnd();
    // Added, not assigned, so FailedCount totals every command run through this object.
    failed_ += ce.FailedCount();
}

void TScriptProgram::Register(TVTScript& script)
{
    // The file list.
    script.AddProcedure(listDecl(QStringLiteral("OpenFiles")), [this](const QVariantList& a) {
        // An empty list does nothing here, while FileNames below calls OpenPaths even with an
        // empty list.
        const QStringList paths = a.value(0).toStringList();
        if (!paths.isEmpty()) {
            list.OpenPaths(paths);
            waitForOpening();
        }
    });
    script.AddProcedure(listDecl(QStringLiteral("FileNames")), [this](const QVariantList& a) {
        list.OpenPaths(a.value(0).toStringList());
        waitForOpening();
    });
    script.AddProcedure(valueDecl(QStringLiteral("OpenFolder"), Kind::Text), [this](const QVariantList& a) {
        const QString folder = a.value(0).toString();
        // A missing folder or playlist stops the script with a message; ActiveFile below returns
        // silently on a missing file instead.
        if (!QFileInfo(folder).isDir())
            fail(QStringLiteral("The folder '%1' does not exist").arg(folder));
        list.OpenFolder(folder);
        waitForOpening();
    });
    script.AddProcedure(valueDecl(QStringLiteral("OpenPlayList"), Kind::Text), [this](const QVariantList& a) {
        const QString file = a.value(0).toString();
        if (!QFileInfo(file).isFile())
            fail(QStringLiteral("The playlist '%1' does not exist").arg(file));
        list.OpenPlayList(file);
        waitForOpening();
    });
    script.AddProcedure(valueDecl(QStringLiteral("ActiveFile"), Kind::Text), [this](const QVariantList& a) {
        const QString file = a.value(0).toString();
        if (!QFileInfo(file).isFile())
            return;
        // When AddFile gives no record, the active file is left unchanged.
        const TSRFichierPtr r = list.AddFile(file);
        if (r)
            list.SetActive(list.IndexOfRecord(r));
    });
    script.AddProcedure(valueDecl(QStringLiteral("SavePlayList"), Kind::Text), [this](const QVariantList& a) {
        // Any std::exception from SaveList is turned into a script failure with a prefix.
        try {
            list.SaveList(a.value(0).toString(), QStringLiteral("Tapestamp"), QStringLiteral("Playlist"));
        } catch (const std::exception& e) {
            fail(QStringLiteral("Cannot save the playlist: %1").arg(QString::fromUtf8(e.what())));
        }
    });
    script.AddProcedure(nopeDecl(QStringLiteral("Vider")), [this](const QVariantList&) { list.ClearList(); });
    script.AddProcedure(nopeDecl(QStringLiteral("ClearSelected")), [this](const QVariantList&) { list.RemoveSelected(); });
    // An alias of ClearSelected.
    script.AddProcedure(nopeDecl(QStringLiteral("remove")), [this](const QVariantList&) { list.RemoveSelected(); });
    script.AddProcedure(nopeDecl(QStringLiteral("SelectAll")), [this](const QVariantList&) {
        // Passes true while some files are unselected (3 of 5 selected gives true) and false once
        // all are (5 of 5 gives false).
        list.SelectAllFiles(list.SelectedCount() < list.Count());
    });
    // Stops only an opening in progress, not a running command.
    script.AddProcedure(nopeDecl(QStringLiteral("Abort")), [this](const QVariantList&) { list.StopOpening(); });

    // The commands.
    for (const CommandEntry& c : Commands) {
        // Copied into the lambda's captures, since the procedure is called long after this loop
        // ends.
        const QString command = QString::fromLatin1(c.Command);
        const Kind kind = c.Value;
        script.AddProcedure(valueDecl(QString::fromLatin1(c.ScriptName), kind), [this, command, kind](const QVariantList& a) {
            QStringList params;
            switch (kind) {
            // A Double is written with ScriptFloatText; an Integer goes through toLongLong and
            // decimal text.
            case Kind::Double: params << ScriptFloatText(a.value(0).toDouble()); break;
            case Kind::Integer: params << QString::number(a.value(0).toLongLong()); break;
            case Kind::Text: params << a.value(0).toString(); break;
            case Kind::None: break;
            }
            // Each rename call restarts the counter at 1, so numbering starts over with every
            // call.
            if (command == u"Renommer")
                dm.RenameCounter = 1;
            runCommand(command, params);
        });
    }

    // The settings the commands read.
    TdmActionSettings& s = dm.Settings;
    // These lambdas hold a reference to dm.Settings, so the TScriptProgram must outlive the
    // compiled script that calls them. setSameFolder sets the flag; SameFolder below flips it.
    script.AddProcedure(boolDecl(QStringLiteral("setSameFolder")), [&s](const QVariantList& a) { s.SameFolder = a.value(0).toBool(); });
    script.AddProcedure(nopeDecl(QStringLiteral("SameFolder")), [&s](const QVariantList&) { s.SameFolder = !s.SameFolder; });
    script.AddProcedure(boolDecl(QStringLiteral("setselectwhenopen")),
                        [this](const QVariantList& a) { list.SetSelectionnerOuverts(a.value(0).toBool()); });
    script.AddProcedure(nopeDecl(QStringLiteral("selectwhenopen")),
                        [this](const QVariantList&) { list.SetSelectionnerOuverts(!list.SelectionnerOuverts()); });
    // Each text setting maps a procedure name to the QString it writes; the loop declares one text
    // procedure per row.
    const std::pair<const char*, QString*> texts[] = {
        {"DossierSave", &s.DossierSave},
        {"TemplateRenommer", &s.Rename.TemplateRenommer},
        {"FormatRenommerDatecode", &s.Rename.FormatRenommerDatecode},
        {"FormatAjouterDatecode", &s.Rename.FormatAjouterDatecode},
    };
    for (const auto& entry : texts) {
        QString* target = entry.second;
        script.AddProcedure(valueDecl(QString::fromLatin1(entry.first), Kind::Text),
                            [target](const QVariantList& a) { *target = a.value(0).toString(); });
    }
    script.AddProcedure(boolDecl(QStringLiteral("DatecodeAvant")), [&s](const QVariantList& a) { s.Rename.DatecodeAvant = a.value(0).toBool(); });
    script.AddProcedure(boolDecl(QStringLiteral("TimecodeAvant")), [&s](const QVariantList& a) { s.Rename.TimecodeAvant = a.value(0).toBool(); });
    // The script's integer is read as a long long and narrowed to int.
    script.AddProcedure(valueDecl(QStringLiteral("NumberDigits"), Kind::Integer),
                        [&s](const QVariantList& a) { s.Rename.NumberDigits = int(a.value(0).toLongLong()); });
}

}  // namespace ts
