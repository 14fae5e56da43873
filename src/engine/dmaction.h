#pragma once
// The command table: every batch command of the program, in the order the menus and the
// command-line tool list them, with its settings, the files it applies to, its questions,
// where its output goes and what it does. The desktop program and tapestamp-cli both run
// these commands on a TCommandEngine.
//
// Threads: conditions may be asked on the main thread at any time; during a run the
// handlers run on the engine's worker (see commands.h). Settings are read, never written,
// during a run.

#include "engine/commands.h"
#include "engine/renaming.h"
#include "exports/sceneexports.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace ts {

class TaviFichier;
class TCdm;

// The settings of the conversion commands (their stored values; the CLI takes them as
// --param NAME=VALUE too).
struct TConversionSettings {
    double ConfirmedTimeDifference = 0;  // days added to the datecode by the PAL/NTSC conversions
    int IncrustX = 920;                  // iaIncrustX, iaIncrustY: where the inlay goes (1/1000)
    int IncrustY = 920;
    int WhenIncrust = 0;                 // iaWhenIncrust: when the subtitles show the datecode
    int DureeIncrustation = 5;           // iaDureeIncrustation: for how long (seconds)
    int StandardDV = 0;                  // iaStandardDV: 0 PAL, 1 NTSC for RecompresserDV2
    int RatioDV = 0;                     // iaRatioDV: 1 for 16:9
    int FrequenceDV = 2;                 // iaFrequenceDV: 0 32 kHz, 1 44.1 kHz, 2 48 kHz
};

struct TdmActionSettings {
    bool SameFolder = true;     // caSameFolder: outputs beside their video
    QString DossierSave;        // waDossierSave: else in this folder
    QString FichierF3;          // waFichierF3, waFichierF4, waFichierFrameSnap
    QString FichierF4;
    QString FichierFrameSnap;
    bool SkipConfirmation = false;
    bool ScenesEditorOn = false;
    QString DatecodeFormat = QStringLiteral(" ddddd tt");  // waFormatAfficherDatecode
    int DurationFormat = 0;                                 // iaFormatDuree
    QString VersionText = QStringLiteral("1.0.0");          // named by the exported documents
    TRenameSettings Rename;
    TConversionSettings Conversion;
};

class TdmAction {
public:
    TdmAction();
    ~TdmAction();

    TdmActionSettings Settings;
    // Starts a program with arguments, detached; the default uses QProcess. Tests replace it.
    std::function<bool(const QString& program, const QStringList& arguments)> StartProgram;
    // The display time shift set by DecalageHoraire (days); the desktop program copies it
    // into the records it shows.
    double CommandFileShift = 0;

    TcmdList cl;

    // By name, letter case ignored (the name index).
    tAbstractCmd* Find(const QString& name) const { return cl.Find(name); }
    // False for the graph commands whose graphs this build does not have yet.
    bool Available(const tAbstractCmd* cmd) const;
    // One line telling what the command does.
    static QString Description(const QString& name);

    // Where a command writes its output: beside the video, or in the save folder, the
    // extension replaced by `suffix`.
    QString OutputPath(const TSRFichier& fichier, const QString& suffix) const;

    // The rename counter of %N: 1 when Renommer starts.
    int32_t RenameCounter = 1;

    // The conversion module whose graphs the graph commands run, made at its first use.
    TCdm& Cdm();

private:
    void createCommands();
    void assignGraphHandlers();
    std::unique_ptr<TCdm> cdm_;
    bool standardFileVerification() const { return Settings.SkipConfirmation; }
    // The scenes of the video's scn file, their details read from the video, to `format`
    // (none: the text export beside the video).
    void exportSceneList(const TaviFichier& a, std::optional<TSceneExportFormat> format, const QString& destination,
                         TCommandEngine& ce) const;
};

// Runs `patch`, a change of the AVI header of `path` in place, so that when it fails
// (returns false or throws) the bytes of the fields a header patch may change are put back
// as they were. A read-only file is made writable for the patch and read-only again after
// it. Throws CommandError with the reason on failure.
void PatchAviHeaderSafely(const QString& path, const std::function<bool()>& patch);

// The suffix of DecalerHoraire's output for a shift of `days`: "_(+1days12h).avi".
QString TimeShiftSuffix(double days);

}  // namespace ts
