/*
 * Builds and runs the program's main window: the file list, the properties panel, the video view,
 * the empty-list page and a separate full-screen backdrop, all placed by hand inside one client
 * widget according to a view mode from 0 to 3. Its actions come from the ActionRows table, turned
 * into typed actions of the list al_; wireActionHandlers then gives each its behaviour, and every
 * "cc" action runs the command of the same name through the command engine ce_. The list model
 * lfModel_ and the engine report through signals (counts, the active file, folder searches, each
 * stage of a command run), which drive the status bar, the progress gauges, the run report and
 * UpdateActionStates. UpdateActionStates is where actions are shown or enabled from the list, the
 * current file and each command's conditions; it also moves clashing keys and hides empty menus
 * and toolbar buttons. Preferences load on the first show, after which the command line is opened.
 */
#include "app/uiform.h"

#include "actions/programsettings.h"
#include "app/appinfo.h"
#include "app/appliman.h"
#include "app/baseframe.h"
#include "app/conversiondialogs.h"
#include "app/helpform.h"
#include "app/exportactions.h"
#include "app/inlayeditor.h"
#include "app/shellhelpers.h"
#include "app/listframe.h"
#include "app/optionsframe.h"
#include "app/programicons.h"
#include "app/riffform.h"
#include "app/runreport.h"
#include "app/scriptform.h"
#include "app/sceneseditor.h"
#include "app/windowplacement.h"
#include "base/text.h"
#include "engine/dmaction.h"
#include "filelist/listfichierman.h"
#include "filters/inlaysettings.h"
#include "graphs/avifichier.h"
#include "graphs/viewdm.h"
#include "media/timeformats.h"
#include "ui/linkedit.h"
#include "ui/readablecolour.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QFormLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace ts {

// An invalid colour: ShowStatus then paints the bar with the palette's button colours instead of a
// fixed one.
const QColor TUIForm::ReadyColour;  // invalid: the bar's own button face
// The fixed backgrounds of a command's messages and of a folder search; ShowStatus picks a
// readable text colour over them.
const QColor TUIForm::CommandColour = QColor(0xC0, 0xDC, 0xC0);
const QColor TUIForm::OpeningColour = QColor(0xA6, 0xCA, 0xF0);

namespace {

// One row of the main action list: name, category, class ('N' no value, 'C' check, 'I'
// integer, 'D' double, 'W' text, 'B' boolean, 'S' text list, 'F' font), script name,
// switch, key, secondary key, captions (checked / unchecked for check actions).
struct ActionRow {
    const char* name;
    const char* category;
    // One of the class letters listed above; any other letter, 'N' included, makes a TNopeAction.
    char kind;
    const char* script;
    // The command-line switch as written, with its leading "/"; createActions stores it without
    // the slash.
    const char* sw;
    // Key texts for KeyOf; an empty text gives no key.
    const char* key;
    // Added after the first key unless it is the same sequence, so caPlayPause ends with Space
    // once.
    const char* key2;
    // For a check action the caption while checked; for every other action its text.
    const char* trueCaption;
    // The caption while unchecked; an empty one makes the action reuse trueCaption.
    const char* falseCaption;
};

// Keys may repeat between rows and with the actions of the other managers (Shift+Ctrl+2 is the
// second key of ccConvertirDV2 and the key of ccCorrigerType2); resolveShortcutClashes and
// shareClashingKeys settle which action answers.
const ActionRow ActionRows[] = {
    {"naInterrompre", "permanent", 'N', "break", "/brk", "Shift+Esc", "", "Abort", ""},
    {"naOrdreAlpha", "Tri", 'N', "sortalpha", "/sa", "Alt+A", "", "Alphabetical order", ""},
    {"ccConvertirDV1", "multi", 'N', "converttype1", "/1", "Ctrl+Num 1", "Shift+Ctrl+1", "Convert in type 1", ""},
    {"ccSupprimerFichier", "multi", 'N', "delete", "/del", "Shift+Del", "", "Delete the files", ""},
    {"naSelectionnerTout", "liste", 'N', "SelectAll", "/a", "Ctrl+A", "", "Select all", ""},
    {"naInterrompreTous", "permanent", 'N', "BreakAll", "/bk", "Esc", "", "Abort all", ""},
    {"naTriTaille", "Tri", 'N', "sortbysize", "/ss", "Alt+S", "", "Sort by size", ""},
    {"naTrierModify", "Tri", 'N', "sortbyfiledate", "/sf", "Alt+F", "", "Sort by filedate", ""},
    {"ccOpenFichierF3", "multi", 'N', "openf3", "/f3", "F3", "", "Open with...", ""},
    {"ccOpenFichierF4", "multi", 'N', "openf4", "/f4", "F4", "", "Open with...", ""},
    {"naTriDatecode", "Tri", 'N', "sortbydate", "/sd", "Alt+D", "", "Sort by datecode", ""},
    {"caFullscreen", "mono", 'C', "fullscreen", "/fs", "Alt+Enter", "Ctrl+F11", "Quit the fullscreen", "Fullscreen"},
    {"caSelectionnerOuverts", "permanent", 'C', "selectwhenopen", "/so", "", "", "Do not select the files when opened", "Select the files when opened"},
    {"caPlayPause", "mono", 'C', "play", "/py", "Space", "Space", "Pause", "Play"},
    {"naIncVolume", "mono", 'N', "incvol", "/iv", "Num +", "", "Increase the volume", ""},
    {"naDecVolume", "mono", 'N', "decvol", "/dv", "Num -", "", "Decrease the volume", ""},
    {"naAvanceFrame", "Naviguer", 'N', "avfr", "/nf", "Ctrl+Right", "", "Move forward one frame", ""},
    {"naAvanceSeconde", "Naviguer", 'N', "avsec", "/ns", "Ctrl+Down", "", "Move forward one second", ""},
    {"naAvanceMinute", "Naviguer", 'N', "avmin", "/nm", "Ctrl+PgDn", "", "Move forward a minute", ""},
    {"naAvanceFin", "Naviguer", 'N', "avfin", "/ne", "Ctrl+End", "", "Advance to end", ""},
    {"naAvanceScene", "Naviguer", 'N', "avscn", "/f9", "F9", "", "Next scene", ""},
    {"naReculeFrame", "Naviguer", 'N', "recfr", "/pf", "Ctrl+Left", "", "Move back of one frame", ""},
    {"naReculeSeconde", "Naviguer", 'N', "recsec", "/ps", "Ctrl+Up", "", "Go back a second", ""},
    {"naReculeMinute", "Naviguer", 'N', "recmin", "/pm", "Ctrl+PgUp", "", "Go back a minute", ""},
    {"naReculeDebut", "Naviguer", 'N', "recdeb", "/ph", "Ctrl+Home", "", "Go back to start", ""},
    {"naReculeScene", "Naviguer", 'N', "recscn", "/f8", "F8", "", "Previous scene", ""},
    {"naTriTimecode", "Tri", 'N', "sorttimecode", "/st", "Alt+T", "", "Sort by timecode", ""},
    {"naTriDuree", "Tri", 'N', "sortduration", "/su", "Alt+U", "", "Sorted by duration", ""},
    {"caMute", "mono", 'C', "mute", "/m", "Ctrl+M", "", "Turn sound on", "Turn sound off"},
    {"ccDecalageHoraire", "multi", 'D', "timedifference", "/td", "", "", "Add a time difference", ""},
    {"caEditerScenes", "Scenes", 'C', "editscenes", "/es", "Alt+E", "", "Quit the Scenes Editor", "Edit the scenes"},
    {"saEnregistrerScn", "Scenes", 'N', "savescn", "/scn", "", "", "Save the scn file", ""},
    {"saSupprimerScene", "Scenes", 'N', "deletescene", "/ds", "", "", "Delete a scene", ""},
    {"saInsererScene", "Scenes", 'N', "insertscene", "/is", "", "", "Insert a scene", ""},
    {"caListeGauche", "interface", 'C', "mirror", "/ww", "Alt+W", "", "Put the List at Right", "Put the List at left"},
    {"caVideoSeule", "interface", 'C', "videoonly", "/vo", "Ctrl+Enter", "", "Complete Display", "Display the video only"},
    {"naCreerScnByDate", "multi", 'N', "createscnbydate", "/cd", "", "", "Create a scn file by datecode", ""},
    {"ccCutScenes", "multi", 'N', "cutscenes", "/c", "Ctrl+C", "", "Split in scenes", ""},
    {"ccConvertirDV2", "multi", 'N', "converttype2", "/2", "Ctrl+Num 2", "Shift+Ctrl+2", "Convert in type 2", ""},
    {"ccRecompresserDV2", "multi", 'N', "recompressdv2", "/g", "Ctrl+G", "", "Recompress into DV type 2", ""},
    {"ccCorrigerType2", "multi", 'N', "fixtype2", "/ft", "Shift+Ctrl+2", "", "Fix the DV type 2", ""},
    {"ccConvertirNTSC", "multi", 'N', "convertntsc", "/n", "Ctrl+N", "", "Convert in NTSC", ""},
    {"ccConvertirPal", "multi", 'N', "convertpal", "/p", "Ctrl+P", "", "Convert in Pal", ""},
    {"ccIncruster", "multi", 'N', "inlay", "/i", "Ctrl+I", "", "Inlay in the video", ""},
    {"ccDecalerHoraire", "multi", 'D', "settimedifference", "/e", "Ctrl+E", "", "Fix a time difference", ""},
    {"ccExtraireAudio", "multi", 'N', "extractaudio", "/w", "Ctrl+W", "", "Extract audio", ""},
    {"ccCreerScnByContenu", "multi", 'N', "createscnbycontent", "/$", "Ctrl+;", "", "Create a scn file with content", ""},
    {"ccSupprimerScn", "multi", 'N', "deletescn", "/z", "Ctrl+Z", "", "Delete the scn file", ""},
    {"ccCreerSrt", "multi", 'N', "createsrt", "/sr", "Shift+Ctrl+S", "", "Create a srt file with subtitles", ""},
    {"ccSupprimerSrt", "multi", 'N', "deletesrt", "/dt", "Shift+Ctrl+Z", "", "Delete the srt file", ""},
    {"ccExporterScenesTexte", "multi", 'N', "exportscntext", "/x", "Ctrl+X", "", "Export the scenes as text", ""},
    {"ccExporterScenesExcel", "multi", 'N', "exportexcel", "/xe", "Shift+Ctrl+X", "", "Export the scenes to Excel", ""},
    {"ccFrameSnap", "multi", 'N', "framesnap", "/f2", "F2", "", "Open with FrameSnap", ""},
    {"ccDefaultPlayer", "mono", 'N', "defaultplayer", "/f5", "F5", "", "Play with the default media player", ""},
    {"ccFrequenceVideo", "multi", 'D', "frequency", "/y", "Ctrl+Y", "", "Fix the video framerate", ""},
    {"ccModifierCodec", "multi", 'W', "codec", "/k", "Ctrl+K", "", "Change the codec", ""},
    {"ccAjouterDatecode", "Renommer", 'N', "adddatecode", "/d", "Ctrl+D", "", "Add datecode", ""},
    {"ccAjouterTimecode", "Renommer", 'N', "addtimecode", "/t", "Ctrl+T", "", "Add timecode", ""},
    {"ccRenommer", "Renommer", 'N', "rename", "/r", "Ctrl+R", "", "Rename", ""},
    {"ccDateFichier", "multi", 'N', "changefiledate", "/b", "Ctrl+B", "", "Modify the date of file", ""},
    {"ccPurgerNom", "Renommer", 'N', "shorten", "/sh", "Ctrl+Q", "", "Shorten the name", ""},
    {"ccExporterScenesCalc", "multi", 'N', "exportooocalc", "/ec", "", "", "Export the scenes to Libre Office Calc", ""},
    {"ccExporterScenesWriter", "multi", 'N', "exportooowriter", "/ew", "", "", "Export the scenes to Libre Office Writer", ""},
    {"ccExporterScenesWord", "multi", 'N', "exportword", "/xw", "", "", "Export the scenes to Word", ""},
    {"ccConvertir16x9", "multi", 'N', "convert16x9", "/16x9", "", "", "Convert to 16x9", ""},
    {"ccConvertir4x3", "multi", 'N', "convert4x3", "/4x3", "", "", "Convert to 4x3", ""},
    {"ccCreerScnByIntervalle", "multi", 'I', "createscnbyinterval", "/ci", "Shift+Ctrl+;", "", "Create a scn file with fixed durations", ""},
    {"caEditerTitres", "Scenes", 'C', "edTitles", "/edt", "", "", "Finish editing titles", "Edit the title"},
    {"caDeinterlace", "mono", 'C', "deinterlace", "/di", "Ctrl+F12", "", "Stop deinterlacing", "Deinterlace"},
    {"naDureeTotale", "liste", 'N', "durtot", "/dt", "Ctrl+J", "", "Total duration of videos", ""},
    {"ccIntroduireDatecode", "multi", 'D', "overwritedatecode", "/od", "Shift+Ctrl+E", "", "Overwrite a datecode", ""},
    {"iaVue", "interface", 'I', "Vue", "/vu", "", "", "View", ""},
    {"iaWindowSize", "interface", 'I', "WindowSize", "", "", "", "WindowSize", ""},
    {"caSendTo", "permanent", 'C', "SendTo", "", "", "", "Remove from the desktop's Open With", "Offer in the desktop's Open With"},
    {"caSameFolder", "Dossiers", 'C', "SameFolder", "/sf", "", "", "", ""},
    {"waDossierSave", "Dossiers", 'W', "DossierSave", "", "", "", "FolderSave", ""},
    {"waDossierOuvrir", "Dossiers", 'W', "DossierOuvrir", "", "", "", "FolderOpen", ""},
    {"waDossierFavori", "Dossiers", 'W', "DossierFavori", "", "", "", "PreferredFolder", ""},
    {"waDossierPlayList", "Dossiers", 'W', "DossierPlayList", "", "", "", "FolderPlayList", ""},
    {"waFichierFrameSnap", "Dossiers", 'W', "FichierFrameSnap", "", "", "", "FileFrameSnap", ""},
    {"waFichierF3", "Dossiers", 'W', "FichierF3", "", "", "", "FileF3", ""},
    {"waFichierF4", "Dossiers", 'W', "FichierF4", "", "", "", "FileF4", ""},
    {"waSortIndexId", "Tri", 'W', "SortIndexId", "", "", "", "SortIndexId", ""},
    {"iaVolume", "mono", 'I', "Volume", "", "", "", "Volume", ""},
    {"daDecalageDisplay", "mono", 'D', "DecalageDisplay", "", "", "", "DecalageDisplay", ""},
    {"caAdvancedDecalage", "mono", 'C', "AdvancedDecalage", "", "", "", "", ""},
    {"caCTRLShortcuts", "interface", 'C', "CTRLShortcuts", "", "", "", "", ""},
    {"waPerso1", "incrust", 'W', "IncrustPerso1", "", "", "", "IncrustPerso1", ""},
    {"waperso2", "incrust", 'W', "IncrustPerso2", "", "", "", "IncrustPerso2", ""},
    {"waFormatdatecode1", "incrust", 'W', "FormatDatecode1", "", "", "", "FormatDatecode1", ""},
    {"waFormatDatecode2", "incrust", 'W', "FormatDatecode2", "", "", "", "FormatDatecode2", ""},
    {"iaWhatIncrust", "incrust", 'I', "WhatIncrust", "", "", "", "WhatIncrust", ""},
    {"faIncrustFont", "incrust", 'F', "IncrustFont", "", "", "", "IncrustFont", ""},
    {"iaWhenIncrust", "incrust", 'I', "WhenIncrust", "", "", "", "WhenIncrust", ""},
    {"iaDureeIncrustation", "incrust", 'I', "DureeIncrustation", "", "", "", "DureeIncrustation", ""},
    {"iaBorderSize", "incrust", 'I', "BorderSize", "", "", "", "BorderSize", ""},
    {"caAfficherIncrustation", "incrust", 'C', "displayinlay", "/di", "Alt+I", "", "Hide  inlay", "Display the inlay"},
    {"caEditerIncrust", "incrust", 'C', "editinlay", "/ei", "Alt+J", "", "Stop editing the Inlay", "Edit the inlay"},
    {"iaIncrustY", "incrust", 'I', "IncrustY", "", "", "", "IncrustY", ""},
    {"iaIncrustX", "incrust", 'I', "IncrustX", "", "", "", "IncrustX", ""},
    {"waFormatAfficherDatecode", "Formats", 'W', "FormatAfficherDatecode", "", "", "", "FormatAfficherDatecode", ""},
    {"waFormatAjouterDatecode", "Formats", 'W', "FormatAjouterDatecode", "", "", "", "FormatAjouterDatecode", ""},
    {"waFormatRenommerDatecode", "Formats", 'W', "FormatRenommerDatecode", "", "", "", "FormatRenommerDatecode", ""},
    {"waTemplateRenommer", "Formats", 'W', "TemplateRenommer", "", "", "", "TemplateRenommer", ""},
    {"baDatecodeAvant", "Formats", 'B', "DatecodeAvant", "", "", "", "DatecodeAvant", ""},
    {"baTimecodeAvant", "Formats", 'B', "TimecodeAvant", "", "", "", "TimecodeAvant", ""},
    {"iaFrequenceDV", "DV", 'I', "FrequenceDV", "", "", "", "FrequenceDV", ""},
    {"iaRatioDV", "DV", 'I', "RatioDV", "", "", "", "iaRatioDV", ""},
    {"iaIntervalle", "DV", 'I', "Intervalle", "", "", "", "Interval", ""},
    {"iaStandardDV", "DV", 'I', "StandardDV", "", "", "", "StandardDV", ""},
    {"iaFormatDuree", "DV", 'I', "FormatDuree", "", "", "", "FormatDuree", ""},
    {"caVueReduite", "interface", 'C', "VueReduite", "", "", "", "Normal View", "Reduced View"},
    {"naOterSelection", "liste", 'N', "remove", "/del", "Del", "", "Remove the selection", ""},
    {"naRiffHeader", "mono", 'N', "RiffHeader", "", "Ctrl+H", "", "RiffHeader", ""},
    {"naCopierImageDansPP", "mono", 'N', "copyimage", "/ci", "Ctrl+F5", "", "CopyImageToCB", ""},
    {"saAvailable", "Export", 'S', "Available", "", "", "", "Available", ""},
    {"saSelected", "Export", 'S', "Selected", "", "", "", "Selected", ""},
    {"waExportExcel", "Export", 'W', "ExportExcel", "", "", "", "Export Excel", ""},
    {"waExportCSV", "Export", 'W', "ExportCSV", "", "", "", "Export CSV", ""},
    {"naSelectColumns", "Export", 'N', "SelectColumns", "", "", "", "Select Columns", ""},
    {"iaExcelFormat", "Export", 'I', "ExcelFormat", "", "", "", "ExcelFormat", ""},
    {"baKeepOpen", "Export", 'B', "KeepOpen", "", "", "", "KeepOpen", ""},
    {"waDossierExcel", "Export", 'W', "DossierExcel", "", "", "", "DossierExcel", ""},
    {"iaNumberDigits", "Renommer", 'I', "NumberDigits", "", "", "", "NumberDigits", ""},
};

// "Ctrl+Num 1" is the keypad's 1 with Ctrl; other texts are Qt's portable key texts.
QKeySequence KeyOf(const char* text)
{
    // Qt reads "PgDown", not "PgDn", so the table's spelling is translated first.
    QString t = QString::fromLatin1(text);
    if (t.isEmpty())
        return {};
    t.replace(QStringLiteral("PgDn"), QStringLiteral("PgDown"));
    // The "Num " marker is cut out and the keypad flag added to the first key of what remains:
    // "Ctrl+Num 1" becomes Ctrl+1 with Qt::KeypadModifier.
    const qsizetype num = t.indexOf(QStringLiteral("Num "));
    if (num >= 0) {
        const QKeySequence rest(t.left(num) + t.mid(num + 4));
        // A text that holds nothing besides "Num " parses to an empty sequence and gives no key.
        if (rest.isEmpty())
            return {};
        return QKeySequence(QKeyCombination::fromCombined(rest[0].toCombined() | Qt::KeypadModifier));
    }
    return QKeySequence(t);
}

// The confirmations of a command run, as message boxes.
class BoxConfirmer : public TConfirmer {
public:
    // The box's parent; the confirmations open over it.
    explicit BoxConfirmer(QWidget* parent) : parent_(parent) {}

    // Offers Yes, No, optionally Yes to all and No to all, and Cancel; the kind of confirmation
    // does not change the box. Any answer not among the four named buttons, Cancel or closing the
    // box, gives mrCancel.
    TModalResult Confirm(const QString& text, bool withAll, TConfirmKind) override
    {
        QMessageBox box(QMessageBox::Question, ApplicationTitle(), text, QMessageBox::NoButton, parent_);
        QAbstractButton* yes = box.addButton(QMessageBox::Yes);
        QAbstractButton* no = box.addButton(QMessageBox::No);
        // The "to all" buttons exist only when the caller asks for them with withAll.
        QAbstractButton* yesAll = withAll ? box.addButton(QMessageBox::YesToAll) : nullptr;
        QAbstractButton* noAll = withAll ? box.addButton(QMessageBox::NoToAll) : nullptr;
        box.addButton(QMessageBox::Cancel);
        // Yes is the default, so Enter confirms.
        box.setDefaultButton(static_cast<QPushButton*>(yes));
        box.exec();
        const QAbstractButton* b = box.clickedButton();
        if (b == yes)
            return mrYes;
        if (b == no)
            return mrNo;
        // The null checks stop an absent button from matching a null clickedButton.
        if (yesAll && b == yesAll)
            return mrYesToAll;
        if (noAll && b == noAll)
            return mrNoToAll;
        return mrCancel;
    }

private:
    QWidget* parent_;
};

// The full-screen backdrop: black, the picture fitted in it; the Up and Down keys go to the
// file list, which changes the current file.
class Tplaque : public QWidget {
public:
    // The canvas draws from the view's own video source, so the backdrop shows the same picture;
    // the widget has no parent and is a top-level window of its own.
    Tplaque(TVideoSource* source, QWidget* keyTarget) : keyTarget_(keyTarget)
    {
        setObjectName(QStringLiteral("Tplaque"));
        setWindowTitle(ApplicationTitle());
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::black);
        setPalette(p);
        setAutoFillBackground(true);
        canvas = new TVideoCanvas(source, this);
    }

    // The picture size is kept so that every later resize fits the canvas again with FitRect.
    void Fit(QSize picture)
    {
        picture_ = picture;
        canvas->setGeometry(FitRect(rect(), picture_.width(), picture_.height()));
    }

    TVideoCanvas* canvas;
    std::function<void()> OnClose;
    std::function<void()> OnEscape;

protected:
    void resizeEvent(QResizeEvent*) override { Fit(picture_); }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Escape goes to OnEscape and never to the list; the main window's keys do not fire here
        // because the backdrop is a separate window.
        if (event->key() == Qt::Key_Escape && OnEscape)
            OnEscape();
        else
            forward(event);
    }
    void keyReleaseEvent(QKeyEvent* event) override { forward(event); }
    // Closing never destroys the backdrop: it hides and tells the main window, which unchecks
    // caFullscreen.
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        hide();
        if (OnClose)
            OnClose();
    }

private:
    void forward(QKeyEvent* event)
    {
        if (keyTarget_ && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
            // A new event with the same key, modifiers, text and repeat flag is delivered at once,
            // so the list moves its current file while the backdrop keeps the focus.
            QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat());
            QApplication::sendEvent(keyTarget_, &copy);
        }
    }

    // The file list's widget; when null, no key is passed on.
    QWidget* keyTarget_;
    QSize picture_;
};

// The display size of a video: the picture width by the height of its aspect.
QSize DisplaySizeOf(const TaviFichier& f)
{
    // An unknown picture size gives an empty size, which callers take as "use the picture as
    // decoded".
    if (f.PictureWidth <= 0 || f.PictureHeight <= 0)
        return {};
    // For DV the stored height is not used; it is derived from the width: 720 wide gives 405 when
    // Wide and 540 otherwise.
    if (f.IsDV)
        return QSize(f.PictureWidth, f.Wide ? f.PictureWidth * 9 / 16 : f.PictureWidth * 3 / 4);
    return QSize(f.PictureWidth, f.PictureHeight);
}

// Commands that only start another program or open a folder: the preview stays open.
bool LeavesFilesAlone(const QString& name)
{
    // Compared without case against command names without the "cc" prefix; OnStartCommand keeps
    // the preview open for these.
    static const QStringList names = {QStringLiteral("DossierParent"), QStringLiteral("OpenFichierF3"),
                                      QStringLiteral("OpenFichierF4"), QStringLiteral("FrameSnap"),
                                      QStringLiteral("DefaultPlayer")};
    return names.contains(name, Qt::CaseInsensitive);
}

}  // namespace

TUIForm::TUIForm(Tviewdm& viewdm, TdmAction& dm, const QStringList& commandLine, TUIFormPlaces places, QWidget* parent)
    : QMainWindow(parent),
      viewdm_(viewdm),
      dm_(dm),
      commandLine_(commandLine),
      gp_(places.Preferences, QString::fromLatin1(ApplicationShortTitle)),
      al_(this),
      am_(new TVTAppliMan(this)),
      ficman_(new TListFichierMan(this))
{
    setObjectName(QStringLiteral("UIForm"));
    // Registered so that TDisplayRecord can travel through the queued displayRecord connection.
    qRegisterMetaType<TDisplayRecord>();
    gp_.version = PreferencesVersion();
    setWindowTitle(MainWindowCaption());
    // Drops reach dropEvent, which hands the URLs to the list.
    setAcceptDrops(true);
    resize(962, 751);

    // Attaching the manager gives the list plain records; the video records come after.
    ficman_->SetFichierListBox(&lfModel_);
    // From now on the list makes TaviFichier records for the files it opens.
    lfModel_.SetFichierClass(FichierClassOf<TaviFichier>());
    lfModel_.SetAcceptFiles(true);
    // Runs on the search thread. Raw DV files are counted, to say afterwards why they are
    // not in the list.
    lfModel_.OnOpenTestExtension = [this](const QString& ext) {
        // The counter is atomic: it is read and reset with exchange on the main thread when a
        // search ends. Only ".avi" is accepted.
        if (ext == u".dv" || ext == u".dif")
            ++rawDvSkipped_;
        return ext == u".avi";
    };
    ficman_->Titre = QStringLiteral("Tapestamp");
    ficman_->Slogan = QStringLiteral("Playlist of DV videos");
    ficman_->Filter = QStringLiteral("Avi Files (*.avi)|*.avi");
    ficman_->SetInitialDir(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));
    // ficman_ keeps only a pointer; the window owns the dialogs object.
    fileDialogs_ = std::make_unique<TQtFileDialogs>(this);
    ficman_->Dialogs = fileDialogs_.get();
    ficman_->ShowInFileManager = ShowInFileManager;
    // Commands read their files from the list and put their results back into the same list.
    ce_.SourceFichierListbox = &lfModel_;
    ce_.DestFichierListbox = &lfModel_;
    // The class of the records that commands create.
    ce_.FichierClass = FichierClassOf<TAfficherFichier>();
    defaultConfirmer_ = std::make_unique<BoxConfirmer>(this);
    // Public hooks: another part may replace them. The file manager's errors call ShowError as it
    // stands when each error occurs, not as it is now.
    ShowError = [this](const QString& text) { QMessageBox::critical(this, ApplicationTitle(), text); };
    ShowInformation = [this](const QString& text) { QMessageBox::information(this, ApplicationTitle(), text); };
    ficman_->OnError = [this](const QString& text) { ShowError(text); };

    // The order matters: actions need the widgets, menus and buttons look actions up by name,
    // clash resolution needs every key in place, and handlers need the actions.
    createWidgets();
    createActions();
    createMenus();
    resolveShortcutClashes();
    wireActionHandlers();
    setupConnections();
    // The settings page mirrors actions, so it comes after them.
    optionsFrame_ = CreateOptionsFrame(*this, client_);
    am_->SetOptionsFrame(optionsFrame_);
    InstallRiffViewer(*this);

    am_->SetWinControl(this);
    ShowStatus(QStringLiteral("Ready"), ReadyColour);
    // Starts with the plain keys (Space, Num +, Num -, Del) first among their actions' keys.
    applyCtrlShortcuts(false);
    am_->HelpForm()->AddActions(QStringLiteral("Commands"), *am_);
    am_->HelpForm()->AddActions(QStringLiteral("Commands"), al_);
    am_->HelpForm()->AddActions(QStringLiteral("Files"), *ficman_);
    // The volume is kept as 0..10000 and the gauge shows 0..100.
    base_->Gauge2->setValue(volume_ / 100);
    // Mode 1 is the empty-list page; showEvent derives the real mode once preferences are loaded.
    SetViewMode(1);
    UpdateActionStates();
}

TUIForm::~TUIForm()
{
    // The search and the commands are stopped and awaited before members go away; the search
    // thread calls OnOpenTestExtension, which touches this window.
    lfModel_.StopOpening();
    ce_.AbortAll();
    ce_.WaitForEnd();
    // No more model signals reach the handlers of a window being destroyed.
    disconnect(&lfModel_, nullptr, this, nullptr);
    // The backdrop has no parent, so it is deleted here.
    delete plaque_;
}

// Made on first use and kept; every later call returns the same dialog.
TDecalageForm* TUIForm::DecalageForm()
{
    if (decalage_)
        return decalage_;
    decalage_ = new TDecalageForm(this);
    // A change in the dialog updates the inlay's shown shift at once and redraws the picture.
    decalage_->OnShiftChanged = [this](double shift) {
        UpdateInlaySettings([shift](TInlaySettings& s) { s.CurrentDisplayShift = shift; });
        viewdm_.RefreshPicture();
    };
    decalage_->OnAdvancedChanged = [this](bool on) {
        ActionAs<TCheckAction>(QStringLiteral("caAdvancedDecalage"))->SetChecked(on);
    };
    // The dialog starts with the value that caAdvancedDecalage holds; afterwards that action's
    // handlers keep it in step.
    if (const auto* advanced = ActionAs<TCheckAction>(QStringLiteral("caAdvancedDecalage")))
        decalage_->SetAdvanced(advanced->Checked());
    return decalage_;
}

TCodecForm* TUIForm::CodecForm()
{
    if (!codec_)
        codec_ = new TCodecForm(this);
    return codec_;
}

TFrequenceForm* TUIForm::FrequenceForm()
{
    if (!frequence_)
        frequence_ = new TFrequenceForm(this);
    return frequence_;
}

TIntroduireForm* TUIForm::IntroduireForm()
{
    if (!introduire_)
        introduire_ = new TIntroduireForm(this);
    return introduire_;
}

// Finds only the table's actions, by object name; manager actions are reached with findChild.
TCustomAbstractAction* TUIForm::Action(const QString& name) const
{
    const auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
}

// One file gives the singular sentence, any other count the plural; the lines are separated by
// \r\n.
QString RawDvNotListedText(int count)
{
    return (count == 1 ? QStringLiteral("1 raw DV file (.dv) was not listed.")
                       : QStringLiteral("%1 raw DV files (.dv) were not listed.").arg(count))
           + QStringLiteral("\r\n\r\nThe desktop program reads DV in AVI files (type 1 and type 2); raw DV, "
                            "frames without a container, is not one of its sources yet.\r\n\r\n"
                            "To work with such a file now, put its frames into an AVI file without "
                            "re-encoding them, for example:\r\n    ffmpeg -i NAME.dv -c copy -f avi NAME.avi");
}

// --- Widgets --------------------------------------------------------------------------------

void TUIForm::createWidgets()
{
    // A fixed, icon-only bar; its buttons are made in createMenus.
    mainBar_ = addToolBar(QStringLiteral("MainBar"));
    mainBar_->setObjectName(QStringLiteral("MainBar"));
    mainBar_->setMovable(false);
    mainBar_->setIconSize(QSize(24, 24));
    mainBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);

    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("Client"));
    // The client's children are placed by layoutClient, not by a layout; the filter runs it on
    // resizes and layout requests.
    client_->installEventFilter(this);
    setCentralWidget(client_);

    base_ = new TBaseFrame(client_);
    lframe_ = new TListeFrame(lfModel_, client_);
    vue_ = new TVueFrame(viewdm_, client_);

    videPanel_ = new QWidget(client_);
    videPanel_->setObjectName(QStringLiteral("VidePanel"));
    videPanel_->setAutoFillBackground(true);
    videText_ = new TLinkEdit(videPanel_);
    videText_->setObjectName(QStringLiteral("VideFrame"));
    videText_->Alignment = Qt::AlignHCenter;
    videText_->setFrameShape(QFrame::NoFrame);
    videText_->SetRichText(
        QStringLiteral("<br><br><b><SIZE 16>") + ApplicationTitle() + QStringLiteral("</size></b><br><br><br>")
        + QStringLiteral("Drag and drop one or several files to this window.<br><br>You may also open or paste files with "
                         "speed buttons or menus. <br><br>You may open all avi files from your system with Shift+Ctrl+F7.<br><br>")
        + QStringLiteral("Only the files with extension %1 will be processed. <br><br>").arg(QStringLiteral(".avi"))
        + QStringLiteral("Type F10 to modify Settings, F11 to display the About Information.<br><br>")
        + QStringLiteral("Type F1 to display the list of commands with keyboard shortcuts, or script keywords. "));
    // The fixed size lets layoutClient centre the text and lets SetViewMode derive the window's
    // minimum in mode 1 from it.
    videText_->setFixedSize(600, 420);
    // The panel and its text in the colours of a page, in every window state.
    QPalette page = videPanel_->palette();
    page.setColor(QPalette::Window, page.color(QPalette::Base));
    videPanel_->setPalette(page);
    // The page and its text accept no drops, so a drop on them goes on to the main window's
    // dropEvent.
    videText_->setContextMenuPolicy(Qt::NoContextMenu);
    videText_->viewport()->setAcceptDrops(false);
    videText_->setAcceptDrops(false);
    videPanel_->installEventFilter(this);

    aboutFrame_ = CreateAboutFrame(*am_, client_);
    am_->SetAboutFrame(aboutFrame_);


    auto* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    // Filled automatically, so that the Window colour that ShowStatus sets paints the whole bar.
    bar->setAutoFillBackground(true);
    status_ = new QLabel(bar);
    status_->setObjectName(QStringLiteral("StatusText"));
    status_->setAlignment(Qt::AlignCenter);
    // Stretch 1 lets the text take the width that the permanent widgets on the right leave.
    bar->addWidget(status_, 1);
    // A run's progress: file i of N, the percentage and the time left, beside the text.
    statusProgress_ = new QLabel(bar);
    statusProgress_->setObjectName(QStringLiteral("StatusProgress"));
    statusProgress_->hide();
    bar->addPermanentWidget(statusProgress_);
    statusGauge_ = new QProgressBar(bar);
    statusGauge_->setObjectName(QStringLiteral("StatusGauge"));
    // Per-mille steps: updateRunProgress writes the run's fraction times 1000.
    statusGauge_->setRange(0, 1000);
    statusGauge_->setTextVisible(false);
    statusGauge_->setFixedWidth(160);
    statusGauge_->hide();
    bar->addPermanentWidget(statusGauge_);
    reportButton_ = new QToolButton(bar);
    reportButton_->setObjectName(QStringLiteral("ReportButton"));
    reportButton_->setText(QStringLiteral("Report"));
    reportButton_->setToolTip(QStringLiteral("What the last run did with each file"));
    reportButton_->setAutoRaise(true);
    reportButton_->hide();
    bar->addPermanentWidget(reportButton_);
    // The report of a run, opened by the Report button and by endRunProgress.
    runReport_ = new TRunReportForm(this);
    connect(reportButton_, &QToolButton::clicked, runReport_, &TRunReportForm::ShowOverParent);

    // Up and Down pressed on the backdrop go to the list widget.
    auto* plaque = new Tplaque(vue_->Source(), lframe_->lf);
    // Closing the backdrop unchecks caFullscreen; that action's false handler hides it again and
    // reactivates the main window.
    plaque->OnClose = [this] {
        if (auto* a = ActionAs<TCheckAction>(QStringLiteral("caFullscreen")); a && a->Checked())
            a->SetChecked(false);
    };
    // Escape does the same as closing.
    plaque->OnEscape = plaque->OnClose;
    plaque_ = plaque;
}

void TUIForm::createActions()
{
    // Each row becomes one action, made from the program's setting table when that table has the
    // name for list "al", otherwise by the row's class letter.
    for (const ActionRow& row : ActionRows) {
        const QString name = QString::fromLatin1(row.name);
        TCustomAbstractAction* a = nullptr;
        const TSettingInfo* info = FindProgramSetting(name);
        // An action from the setting table keeps its own name, script name and preference flag; it
        // takes only category, switch, keys and captions from the row.
        if (info && QLatin1StringView(info->List) == u"al" && QLatin1StringView(info->InternalId) == name) {
            a = CreateSettingAction(*info, al_);
        } else {
            switch (row.kind) {
            case 'C': a = new TCheckAction(name, &al_); break;
            case 'I': a = new TIntegerAction(name, &al_); break;
            case 'D': a = new TDoubleAction(name, &al_); break;
            case 'W': a = new TWidestringAction(name, &al_); break;
            case 'B': a = new TBooleanAction(name, &al_); break;
            case 'S': a = new TWStringsAction(name, &al_); break;
            case 'F': a = new TFontAction(name, &al_); break;
            default: a = new TNopeAction(name, &al_); break;
            }
            a->setObjectName(name);
            a->ScriptName = QString::fromLatin1(row.script);
            // Actions made from the letter alone are kept out of the preferences.
            a->IncludePrefs = false;
        }
        // UpdateActionStates reads the category: "permanent" actions stay visible with an empty
        // list.
        a->Category = QString::fromLatin1(row.category);
        // The table writes switches as typed ("/f9"); the action holds the name alone.
        a->Switch = QString::fromLatin1(row.sw[0] == '/' ? row.sw + 1 : row.sw);
        // At most two keys per action.
        QList<QKeySequence> keys;
        if (const QKeySequence k = KeyOf(row.key); !k.isEmpty())
            keys << k;
        if (const QKeySequence k = KeyOf(row.key2); !k.isEmpty() && !keys.contains(k))
            keys << k;
        a->setShortcuts(keys);
        // WindowShortcut limits the keys to this window, so they do not fire while the backdrop, a
        // separate window, is active.
        a->setShortcutContext(Qt::WindowShortcut);
        if (auto* c = dynamic_cast<TCheckAction*>(a)) {
            c->SetTrueCaption(QString::fromLatin1(row.trueCaption));
            // An empty unchecked caption reuses the checked one.
            c->SetFalseCaption(QString::fromLatin1(row.falseCaption[0] ? row.falseCaption : row.trueCaption));
        } else {
            a->setText(QString::fromLatin1(row.trueCaption));
        }
        // Added to the window so that the keys work without the action being in a menu or on a
        // bar.
        addAction(a);
        // byName_ is the map that Action and ActionAs search.
        byName_[name] = a;
    }
    // Every key of the window works wherever the focus is in it.
    for (QAction* a : am_->Actions())
        addAction(a);
    // The file manager's actions are added as well.
    for (QAction* a : ficman_->Actions())
        addAction(a);

    // The theme's icon when it has one, the style's standard pixmap otherwise; a null action is
    // skipped.
    const auto icon = [this](QAction* a, const char* theme, QStyle::StandardPixmap fallback) {
        if (a)
            a->setIcon(QIcon::fromTheme(QString::fromLatin1(theme), style()->standardIcon(fallback)));
    };
    const auto named = [this](const char* n) { return Action(QString::fromLatin1(n)); };
    icon(ficman_->saOpenFiles, "document-open", QStyle::SP_DialogOpenButton);
    icon(ficman_->waOpenFolder, "folder-open", QStyle::SP_DirOpenIcon);
    icon(ficman_->naPasteFiles, "edit-paste", QStyle::SP_FileDialogContentsView);
    icon(ficman_->naVider, "edit-clear", QStyle::SP_DialogResetButton);
    icon(ficman_->waSavePlayList, "document-save-as", QStyle::SP_DialogSaveButton);
    icon(ficman_->naParentFolder, "folder", QStyle::SP_DirIcon);
    // The transport and view buttons: glyphs that must read on any palette.
    const auto drawn = [](QAction* a, const char* theme, TProgramIcon shape) {
        if (a)
            a->setIcon(ProgramIcon(theme, shape));
    };
    drawn(named("naSelectionnerTout"), "edit-select-all", TProgramIcon::SelectAll);
    drawn(named("caPlayPause"), "media-playback-start", TProgramIcon::Play);
    drawn(named("caMute"), "audio-volume-muted", TProgramIcon::Mute);
    drawn(named("caFullscreen"), "view-fullscreen", TProgramIcon::Fullscreen);
    drawn(named("caVideoSeule"), "video-display", TProgramIcon::VideoOnly);
    drawn(named("caListeGauche"), "object-flip-horizontal", TProgramIcon::ListSide);
    drawn(named("naReculeDebut"), "media-skip-backward", TProgramIcon::SkipBackward);
    drawn(named("naReculeFrame"), "media-seek-backward", TProgramIcon::SeekBackward);
    drawn(named("naAvanceFrame"), "media-seek-forward", TProgramIcon::SeekForward);
    drawn(named("naAvanceFin"), "media-skip-forward", TProgramIcon::SkipForward);
    drawn(named("naInterrompre"), "process-stop", TProgramIcon::Stop);
    drawn(named("caDeinterlace"), "view-filter", TProgramIcon::Deinterlace);
    drawn(named("daDecalageDisplay"), "appointment-new", TProgramIcon::TimeShift);
    // The time-shift button gets a tooltip, since it has no caption on the bar.
    if (QAction* a = named("daDecalageDisplay"))
        a->setToolTip(QStringLiteral("Shift the datecode shown for this file"));
    drawn(am_->caHelp, "help-contents", TProgramIcon::Help);
    drawn(am_->caOptions, "preferences-system", TProgramIcon::Settings);
}

void TUIForm::createMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));
    // A name is looked up in the table, then among the children of ficman_ and of am_; a name
    // found nowhere is skipped, and "-" adds a separator.
    const auto add = [this](QMenu* menu, std::initializer_list<const char*> names) {
        for (const char* n : names) {
            if (n[0] == '-') {
                menu->addSeparator();
                continue;
            }
            const QString name = QString::fromLatin1(n);
            QAction* a = Action(name);
            if (!a)
                a = ficman_->findChild<QAction*>(name);
            if (!a)
                a = am_->findChild<QAction*>(name);
            if (a)
                menu->addAction(a);
        }
    };
    // The sort entries appear in the Files menu and in the list's popup; one QAction can sit in
    // several menus.
    const auto sortMenu = [&](QMenu* parent, const QString& title) {
        QMenu* m = parent->addMenu(title);
        add(m, {"naOrdreAlpha", "naTriTaille", "naTrierModify", "naTriDatecode", "naTriTimecode", "naTriDuree"});
    };

    QMenu* files = bar->addMenu(QStringLiteral("&Files"));
    add(files, {"saOpenFiles", "naPasteFiles", "waOpenFolder", "naOpenPreferredFolder", "naOpenAll", "-", "waOpenPlayList",
                "naOpenPreferredPlayList", "waSavePlayList", "-"});
    sortMenu(files, QStringLiteral("Sort the list"));
    add(files, {"naVider", "naOterSelection", "ccSupprimerFichier", "naDureeTotale", "naParentFolder", "-"});
    QMenu* exportMenu = files->addMenu(QStringLiteral("Export"));
    add(exportMenu, {"naSelectColumns", "waExportExcel", "waExportCSV"});
    add(files, {"-", "naQuit"});

    QMenu* display = bar->addMenu(QStringLiteral("&Display"));
    add(display, {"caVideoSeule", "caListeGauche", "caFullscreen", "caVueReduite"});
    // caVueReduite gets Ctrl+F6 here; setShortcut replaces any key it had.
    if (QAction* a = Action(QStringLiteral("caVueReduite")))
        a->setShortcut(QKeySequence(QStringLiteral("Ctrl+F6")));

    QMenu* video = bar->addMenu(QStringLiteral("&Video"));
    add(video, {"caPlayPause", "caMute", "caDeinterlace", "-"});
    QMenu* navigate = video->addMenu(QStringLiteral("Navigate"));
    add(navigate, {"naReculeDebut", "naReculeMinute", "naReculeSeconde", "naReculeFrame", "naAvanceFrame", "naAvanceSeconde",
                   "naAvanceMinute", "naAvanceFin", "-", "naReculeScene", "naAvanceScene", "-", "naIncVolume",
                   "naDecVolume"});
    add(video, {"-", "ccFrameSnap", "ccOpenFichierF3", "ccOpenFichierF4", "ccDefaultPlayer", "-", "naRiffHeader",
                "ccFrequenceVideo", "ccModifierCodec", "ccDateFichier", "-"});
    // Runs the command DossierParent directly; UpdateActionStates finds it by object name to hide
    // it with an empty list.
    QAction* parentFolder = video->addAction(QStringLiteral("Parent folder"));
    parentFolder->setObjectName(QStringLiteral("miDossierParent"));
    connect(parentFolder, &QAction::triggered, this, [this] { RunCommand(QStringLiteral("DossierParent")); });
    add(video, {"ccSupprimerFichier"});

    QMenu* rename = bar->addMenu(QStringLiteral("&Rename"));
    add(rename, {"ccAjouterDatecode", "ccAjouterTimecode", "ccRenommer", "-", "ccPurgerNom"});
    QMenu* convert = bar->addMenu(QStringLiteral("&Convert"));
    add(convert, {"ccConvertirDV1", "ccConvertirDV2", "ccRecompresserDV2", "ccCorrigerType2", "-", "ccConvertirNTSC",
                  "ccConvertirPal", "ccConvertir4x3", "ccConvertir16x9", "-", "ccDecalerHoraire", "ccIntroduireDatecode",
                  "ccExtraireAudio"});
    QMenu* inlay = bar->addMenu(QStringLiteral("&Inlay"));
    add(inlay, {"caAfficherIncrustation", "caEditerIncrust", "ccIncruster", "-", "ccCreerSrt", "ccSupprimerSrt"});
    QMenu* scenes = bar->addMenu(QStringLiteral("&Scenes"));
    add(scenes, {"caEditerScenes", "-", "ccCreerScnByContenu", "naCreerScnByDate", "ccCreerScnByIntervalle", "ccSupprimerScn",
                 "-", "ccExporterScenesTexte", "ccExporterScenesWriter", "ccExporterScenesCalc", "ccExporterScenesExcel",
                 "ccExporterScenesWord", "-", "ccCutScenes"});
    QMenu* help = bar->addMenu(QStringLiteral("&?"));
    add(help, {"caHelp", "caOptions", "caAbout"});
    // UpdateActionStates hides each of these menus when nothing in it is visible.
    topMenus_ = {files, display, video, rename, convert, inlay, scenes, help};

    mainPopup_ = new QMenu(this);
    mainPopup_->setObjectName(QStringLiteral("mainPopup"));
    add(mainPopup_, {"saOpenFiles", "naPasteFiles", "waOpenFolder", "naOpenPreferredFolder", "waOpenPlayList", "-", "naVider",
                     "waSavePlayList", "naSelectionnerTout"});
    sortMenu(mainPopup_, QStringLiteral("Sort"));
    add(mainPopup_, {"-", "caHelp", "caOptions", "caAbout", "naQuit"});

    pmWindow_ = new QMenu(this);
    pmWindow_->setObjectName(QStringLiteral("pmWindow"));
    add(pmWindow_, {"caFullscreen", "-", "caPlayPause", "caMute", "-"});
    QAction* copyImage = pmWindow_->addAction(QStringLiteral("Copy the current image to the clipboard"));
    copyImage->setObjectName(QStringLiteral("miCopyImage"));
    // Copies the picture at the source's size, while naCopierImageDansPP scales it to the display
    // size.
    connect(copyImage, &QAction::triggered, this, [this] {
        if (!vue_->Source()->Image().isNull())
            QGuiApplication::clipboard()->setImage(vue_->Source()->Image());
    });
    add(pmWindow_, {"-", "caListeGauche", "caVideoSeule"});

    copiermenu_ = new QMenu(this);
    copiermenu_->setObjectName(QStringLiteral("copiermenu"));
    const auto copy = [this](const QString& caption, std::function<QString()> text) {
        QAction* a = copiermenu_->addAction(caption);
        connect(a, &QAction::triggered, this, [this, text] { copyText(text()); });
    };
    copy(QStringLiteral("Copy the datecode"), [this] { return base_->labDatecode->text(); });
    copy(QStringLiteral("Copy the timecode"), [this] { return base_->LabTimecode->text(); });
    copy(QStringLiteral("Copy the codec"), [this] { return base_->LabCodec->text(); });
    copy(QStringLiteral("Copy the size of image"), [this] { return base_->LabImage->text(); });
    copy(QStringLiteral("Copy the duration"), [this] { return base_->LabDuree->text(); });
    copy(QStringLiteral("Copy the framerate"), [this] { return base_->labFPS->text(); });
    // Both audio lines, separated by a carriage return.
    copy(QStringLiteral("Copy audio"), [this] { return base_->LabAudio1->text() + u'\r' + base_->LabAudio2->text(); });
    copiermenu_->addSeparator();
    // The names are copied in lower case; without a current file the clipboard gets an empty text.
    copy(QStringLiteral("Copy the full name"), [this] { return current_ ? current_->FileName.toLower() : QString(); });
    copy(QStringLiteral("Copy the short name"), [this] { return current_ ? current_->Name.toLower() : QString(); });
    copy(QStringLiteral("Copy the file date"), [this] {
        // The file's modification time in local time and in the view's datecode format.
        return current_ ? FormatDateTime(vue_->DatecodeFormat, LocalDateTime(QFileInfo(current_->FileName).lastModified()))
                        : QString();
    });
    copy(QStringLiteral("Copy the size of file"), [this] {
        // The size in bytes with the locale's digit grouping.
        return current_ ? QLocale().toString(QFileInfo(current_->FileName).size()) : QString();
    });

    // The tool bar: the opening buttons, then the list group and the video group. Each
    // button is a widget of its own, so that hiding a group leaves its actions alone.
    std::vector<QAction*> always;
    // Each button's holder (the QAction the toolbar returns for the widget) is remembered with its
    // action and put in a group; showButtons hides holders and never the actions.
    const auto button = [this](std::vector<QAction*>& group, QAction* a) {
        if (!a)
            return;
        auto* b = new QToolButton(mainBar_);
        b->setDefaultAction(a);
        b->setAutoRaise(true);
        b->setIconSize(mainBar_->iconSize());
        // NoFocus keeps the keyboard focus where it was when a button is clicked.
        b->setFocusPolicy(Qt::NoFocus);
        QAction* holder = mainBar_->addWidget(b);
        buttonActions_[holder] = a;
        group.push_back(holder);
    };
    button(always, ficman_->saOpenFiles);
    button(always, ficman_->waOpenFolder);
    button(always, ficman_->naPasteFiles);
    mainBar_->addSeparator();
    button(listButtons_, ficman_->naVider);
    button(listButtons_, ficman_->waSavePlayList);
    button(listButtons_, Action(QStringLiteral("naSelectionnerTout")));
    // The separator closing a group belongs to it and hides with it.
    listButtons_.push_back(mainBar_->addSeparator());
    for (const char* n : {"caPlayPause", "naReculeDebut", "naReculeFrame", "naAvanceFrame", "naAvanceFin", "caMute",
                          "caDeinterlace", "caFullscreen", "caVideoSeule", "caListeGauche", "daDecalageDisplay", "caEditerScenes"})
        button(videoButtons_, Action(QString::fromLatin1(n)));
    button(videoButtons_, ficman_->naParentFolder);
    videoButtons_.push_back(mainBar_->addSeparator());
    button(always, Action(QStringLiteral("naInterrompre")));
    button(always, am_->caOptions);
    button(always, am_->caHelp);
}

void TUIForm::resolveShortcutClashes()
{
    // A key held by two actions of one window would fire neither: the main list keeps it,
    // then the application manager, then the file-list manager.
    QSet<QKeySequence> used;
    // The order of the three lists decides who keeps a shared key.
    std::vector<QAction*> order;
    for (QAction* a : al_.Actions())
        order.push_back(a);
    for (QAction* a : am_->Actions())
        order.push_back(a);
    for (QAction* a : ficman_->Actions())
        order.push_back(a);
    // The first action met keeps a key; each later holder loses it, and the pair is stored in
    // clashes_ for shareClashingKeys.
    QHash<QKeySequence, QAction*> owner;
    for (QAction* a : order) {
        QList<QKeySequence> keep;
        for (const QKeySequence& k : a->shortcuts())
            if (!owner.contains(k)) {
                owner.insert(k, a);
                keep << k;
            } else {
                clashes_.push_back({owner.value(k), a, k});
            }
        // Only the kept keys stay on the action; the others live on in clashes_.
        a->setShortcuts(keep);
    }
}

void TUIForm::shareClashingKeys()
{
    // The later action gets a shared key while the first holder is disabled or hidden
    // (Ctrl+X removes files from the list until the scene export is available, F8 opens
    // the preferred playlist while no scene can be stepped to).
    for (const Clash& c : clashes_) {
        // Run from UpdateActionStates after the enabled and visible states are set: the key goes
        // to the second action only while the first cannot answer. It is appended, so each
        // action's other keys keep their order.
        const bool first = c.first->isEnabled() && c.first->isVisible();
        QList<QKeySequence> a = c.first->shortcuts(), b = c.second->shortcuts();
        a.removeAll(c.key);
        b.removeAll(c.key);
        (first ? a : b).append(c.key);
        c.first->setShortcuts(a);
        c.second->setShortcuts(b);
    }
}

// --- Action handlers ------------------------------------------------------------------------

void TUIForm::wireActionHandlers()
{
    // nope sets InternalApply only when a TNopeAction of that name exists; the other helpers
    // return the action for its handler to be set.
    const auto nope = [this](const char* name, std::function<void()> f) {
        if (auto* a = ActionAs<TNopeAction>(QString::fromLatin1(name)))
            a->InternalApply = std::move(f);
    };
    const auto check = [this](const char* name) { return ActionAs<TCheckAction>(QString::fromLatin1(name)); };
    const auto integer = [this](const char* name) { return ActionAs<TIntegerAction>(QString::fromLatin1(name)); };
    const auto text = [this](const char* name) { return ActionAs<TWidestringAction>(QString::fromLatin1(name)); };
    // The script window is installed before the handlers are set.
    InstallScriptWindow(*this);

    // Every action named "cc..." runs the command of its name without "cc".
    for (TCustomAbstractAction* a : al_.FrameworkActions()) {
        const QString name = a->objectName();
        // Only names whose remainder is a command of dm_ are wired: ccConvertirPal runs
        // "ConvertirPal".
        if (!name.startsWith(u"cc") || !dm_.Find(name.mid(2)))
            continue;
        // The value's type decides the parameter: a double goes as ScriptFloatText, an integer as
        // its decimal text, a text as it is; other kinds get no handler here.
        const QString command = name.mid(2);
        if (auto* n = dynamic_cast<TNopeAction*>(a))
            n->InternalApply = [this, command] { RunCommand(command); };
        else if (auto* d = dynamic_cast<TDoubleAction*>(a))
            d->InternalApply = [this, command](const double& v) { RunCommand(command, {ScriptFloatText(v)}); };
        else if (auto* i = dynamic_cast<TIntegerAction*>(a))
            i->InternalApply = [this, command](const int32_t& v) { RunCommand(command, {QString::number(v)}); };
        else if (auto* w = dynamic_cast<TWidestringAction*>(a))
            w->InternalApply = [this, command](const QString& v) { RunCommand(command, {v}); };
    }
    // naCreerScnByDate has the "na" prefix, so it is wired to its command by hand.
    nope("naCreerScnByDate", [this] { RunCommand(QStringLiteral("CreerScnByDate")); });
    // Each rename run numbers its files from 1 again.
    if (auto* r = ActionAs<TNopeAction>(QStringLiteral("ccRenommer")))
        r->OnBeforeApply = [this] { dm_.RenameCounter = 1; };

    // The dialogs that give commands their values; cancelling one cancels its action.
    const auto timeShift = [this](double& v) {
        // The dialog opens at the current file's datecode, or at the present when there is no file
        // or no positive datecode, with the target at that time plus the file's shown shift. False
        // cancels the action; true hands the dialog's Difference to it.
        TDecalageForm* decalage = DecalageForm();
        decalage->Base = current_ && current_->Datecode > 0 ? current_->Datecode : LocalNow();
        decalage->Target = decalage->Base + (current_ ? current_->DisplayShift : 0);
        decalage->exec();
        if (!decalage->Confirmed)
            return false;
        v = decalage->Difference;
        return true;
    };
    // One dialog serves both shift commands and the display-only shift.
    for (const char* name : {"ccDecalageHoraire", "ccDecalerHoraire", "daDecalageDisplay"})
        if (auto* a = ActionAs<TDoubleAction>(QString::fromLatin1(name)))
            a->OnPrepare = timeShift;
    // A dialog not made yet takes the setting when it is made.
    check("caAdvancedDecalage")->InternalTrueApply = [this] {
        // Only a dialog already made is updated; DecalageForm sets a new one from the action.
        if (decalage_)
            decalage_->SetAdvanced(true);
    };
    check("caAdvancedDecalage")->InternalFalseApply = [this] {
        if (decalage_)
            decalage_->SetAdvanced(false);
    };
    // Changes only what is shown: the inlay setting, the current record's shift and text, and the
    // label; no file is written.
    ActionAs<TDoubleAction>(QStringLiteral("daDecalageDisplay"))->InternalApply = [this](const double& value) {
        double x = value;
        // x itself is passed to DifferenceText, and x as it stands after the call is the value
        // stored.
        const QString text = DifferenceText(x);
        UpdateInlaySettings([x](TInlaySettings& s) { s.CurrentDisplayShift = x; });
        if (current_) {
            current_->DisplayShift = x;
            current_->DisplayShiftText = text;
        }
        // A positive shift shows with "+"; a zero shift hides the label.
        base_->labDecalage->setText(x > 0 ? QStringLiteral("+") + text : text);
        base_->labDecalage->setVisible(x != 0);
        viewdm_.RefreshPicture();
    };
    if (auto* a = ActionAs<TWidestringAction>(QStringLiteral("ccModifierCodec")))
        a->OnPrepare = [this](QString& v) {
            // The codec dialog opens on the current file's codec; its Code becomes the action's
            // value.
            if (current_)
                CodecForm()->Preselect(current_->Codec);
            CodecForm()->exec();
            if (!codec_->Confirmed)
                return false;
            v = codec_->Code;
            return true;
        };
    if (auto* a = ActionAs<TDoubleAction>(QStringLiteral("ccFrequenceVideo")))
        a->OnPrepare = [this](double& v) {
            // The frame-rate dialog opens on the current file's rate.
            if (current_)
                FrequenceForm()->Preselect(current_->FrameRate);
            FrequenceForm()->exec();
            if (!frequence_->Confirmed)
                return false;
            v = frequence_->Rate;
            return true;
        };
    if (auto* a = ActionAs<TDoubleAction>(QStringLiteral("ccIntroduireDatecode")))
        a->OnPrepare = [this](double& v) {
            // The datecode dialog starts at the present moment.
            IntroduireForm()->Start = LocalNow();
            introduire_->exec();
            if (!introduire_->Confirmed)
                return false;
            v = introduire_->Start;
            return true;
        };

    // Aborting.
    nope("naInterrompre", [this, check] {
        // In full screen the abort key only leaves full screen; otherwise it stops seeking, the
        // current command and the folder search.
        if (check("caFullscreen")->Checked()) {
            check("caFullscreen")->SetChecked(false);
            return;
        }
        viewdm_.AbortSeek();
        ce_.Abort();
        lfModel_.StopOpening();
    });
    nope("naInterrompreTous", [this] {
        // Also stops every run of the engine with AbortAll and the view's timer.
        viewdm_.AbortSeek();
        lfModel_.StopOpening();
        ce_.AbortAll();
        vue_->timer1().stop();
    });

    // The list.
    nope("naSelectionnerTout", [this] {
        // Toggles: selects every file unless all are selected, then clears the selection. With 3
        // of 5 selected all 5 become selected; with 5 of 5, none.
        lfModel_.SelectAllFiles(lfModel_.SelectedCount() < lfModel_.Count());
        lfModel_.UpdateCounts();
    });
    nope("naOterSelection", [this] { lfModel_.RemoveSelected(); });
    // Each sort action only sets waSortIndexId, whose handler sorts, so scripts and preferences
    // that set the id sort the same way.
    const auto sortBy = [this, text](const char* id) {
        return [text, id] { text("waSortIndexId")->SetValue(QString::fromLatin1(id)); };
    };
    nope("naOrdreAlpha", sortBy("alpha"));
    nope("naTriTaille", sortBy("size"));
    nope("naTrierModify", sortBy("modify"));
    nope("naTriDatecode", sortBy("datecode"));
    nope("naTriTimecode", sortBy("timecode"));
    nope("naTriDuree", sortBy("duration"));
    text("waSortIndexId")->InternalApply = [this](const QString& v) {
        lfModel_.SetSortIndex(SortIndexByName(v));
        lfModel_.UpdateCounts();
    };
    check("caSelectionnerOuverts")->InternalTrueApply = [this] { lfModel_.SetSelectionnerOuverts(true); };
    check("caSelectionnerOuverts")->InternalFalseApply = [this] { lfModel_.SetSelectionnerOuverts(false); };
    nope("naDureeTotale", [this] { totalDuration(); });

    // The preview.
    check("caPlayPause")->InternalTrueApply = [this] {
        // syncingPlay_ is set while the player reports its own state, so that checking the action
        // then does not call Play or Pause again.
        if (!syncingPlay_ && viewdm_.PreviewReady())
            viewdm_.Play();
    };
    check("caPlayPause")->InternalFalseApply = [this] {
        if (!syncingPlay_ && viewdm_.PreviewReady())
            viewdm_.Pause();
    };
    integer("iaVolume")->InternalApply = [this, integer](const int32_t& v) {
        // Clamped to 0..10000 and stored without running the handler again: 12000 becomes 10000.
        volume_ = std::clamp(v, 0, 10000);
        integer("iaVolume")->SetValueDirect(volume_);
        base_->Gauge2->setValue(volume_ / 100);
        viewdm_.SetVolume(volume_);
    };
    // Steps of 1000, a tenth of the range; the clamp in iaVolume keeps the ends.
    nope("naIncVolume", [integer] { integer("iaVolume")->SetValue(integer("iaVolume")->Value() + 1000); });
    nope("naDecVolume", [integer] { integer("iaVolume")->SetValue(integer("iaVolume")->Value() - 1000); });
    check("caMute")->InternalTrueApply = [this] { viewdm_.SetMuted(true); };
    check("caMute")->InternalFalseApply = [this] { viewdm_.SetMuted(false); };
    check("caDeinterlace")->InternalTrueApply = [this] {
        viewdm_.Superposer().SetDeinterlace(true);
        viewdm_.RefreshPicture();
    };
    check("caDeinterlace")->InternalFalseApply = [this] {
        viewdm_.Superposer().SetDeinterlace(false);
        viewdm_.RefreshPicture();
    };
    nope("naAvanceFrame", [this] { vue_->StepFrame(1); });
    nope("naAvanceSeconde", [this] { vue_->StepSecond(1); });
    nope("naAvanceMinute", [this] { vue_->StepMinute(1); });
    nope("naAvanceFin", [this] { vue_->GoEnd(); });
    nope("naReculeFrame", [this] { vue_->StepFrame(-1); });
    nope("naReculeSeconde", [this] { vue_->StepSecond(-1); });
    nope("naReculeMinute", [this] { vue_->StepMinute(-1); });
    nope("naReculeDebut", [this] { vue_->GoStart(); });
    nope("naAvanceScene", [this] { stepScene(1); });
    nope("naReculeScene", [this] { stepScene(-1); });
    // The copy is scaled to the display size (720x576 DV in 4:3 becomes 720x540); without a
    // display size it is copied as decoded.
    nope("naCopierImageDansPP", [this] {
        if (current_ && !vue_->Source()->Image().isNull()) {
            const QSize d = DisplaySizeOf(*current_);
            QGuiApplication::clipboard()->setImage(
                d.isEmpty() ? vue_->Source()->Image()
                            : vue_->Source()->Image().scaled(d, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        }
    });
    // The inlay over the preview's picture.
    const auto redrawInlay = [this, check] {
        // Settings of the inlay redraw the picture only while the inlay is shown.
        if (check("caAfficherIncrustation")->Checked())
            viewdm_.RefreshPicture();
    };
    check("caAfficherIncrustation")->InternalTrueApply = [this] {
        viewdm_.Superposer().SetDisplayOn(true);
        viewdm_.RefreshPicture();
    };
    check("caAfficherIncrustation")->InternalFalseApply = [this] {
        viewdm_.Superposer().SetDisplayOn(false);
        viewdm_.RefreshPicture();
    };
    // X runs 0..1000 like the slider; the slider is set under a signal blocker so that its
    // valueChanged does not set iaIncrustX again.
    integer("iaIncrustX")->InternalApply = [this, integer, redrawInlay](const int32_t& v) {
        const int x = std::clamp(v, 0, 1000);
        integer("iaIncrustX")->SetValueDirect(x);
        viewdm_.Superposer().SetHorizontalPosition(x);
        const QSignalBlocker block(vue_->incrustHorz());
        vue_->incrustHorz()->setValue(x);
        redrawInlay();
    };
    integer("iaIncrustY")->InternalApply = [this, integer, redrawInlay](const int32_t& v) {
        const int y = std::clamp(v, 0, 1000);
        integer("iaIncrustY")->SetValueDirect(y);
        viewdm_.Superposer().SetVerticalPosition(y);
        const QSignalBlocker block(vue_->incrustVert());
        // The vertical slider runs the other way: y = 300 puts it at 700, and its connection
        // converts back with 1000 - v.
        vue_->incrustVert()->setValue(1000 - y);
        redrawInlay();
    };
    integer("iaBorderSize")->InternalApply = [this, redrawInlay](const int32_t& v) {
        // Border sizes outside 0..5 are ignored rather than clamped.
        if (v >= 0 && v <= 5) {
            viewdm_.Superposer().SetBorderSize(v);
            redrawInlay();
        }
    };
    integer("iaWhenIncrust")->InternalApply = [this, redrawInlay](const int32_t& v) {
        // The mode is clamped to 0..3 before it is narrowed to a byte.
        viewdm_.Superposer().SetDisplayMode(uint8_t(std::clamp(v, 0, 3)));
        redrawInlay();
    };
    integer("iaDureeIncrustation")->InternalApply = [this](const int32_t& v) { viewdm_.Superposer().SetDisplaySeconds(v); };
    text("waFormatdatecode1")->InternalApply = [redrawInlay](const QString& v) {
        UpdateInlaySettings([v](TInlaySettings& s) { s.InlayDateFormat1 = v; });
        redrawInlay();
    };
    text("waFormatDatecode2")->InternalApply = [redrawInlay](const QString& v) {
        UpdateInlaySettings([v](TInlaySettings& s) { s.InlayDateFormat2 = v; });
        redrawInlay();
    };
    // Slider moves go through the actions, so sliders, scripts and preferences take one path.
    connect(vue_->incrustHorz(), &QSlider::valueChanged, this, [integer](int v) { integer("iaIncrustX")->SetValue(v); });
    connect(vue_->incrustVert(), &QSlider::valueChanged, this,
            [integer](int v) { integer("iaIncrustY")->SetValue(1000 - v); });
    // Clicking the inlay's shape shows or hides both sliders together, raising them over the
    // picture.
    connect(vue_, &TVueFrame::shapeClicked, this, [this] {
        const bool show = vue_->incrustHorz()->isHidden();
        vue_->incrustHorz()->setVisible(show);
        vue_->incrustVert()->setVisible(show);
        if (show) {
            vue_->incrustHorz()->raise();
            vue_->incrustVert()->raise();
        }
    });

    // Sets the display format used everywhere and the view's own copy, which the copy menu's file
    // date also uses.
    text("waFormatAfficherDatecode")->InternalApply = [this](const QString& v) {
        SetDatecodeDisplayFormat(v);
        vue_->DatecodeFormat = v;
    };

    // The view.
    integer("iaVue")->InternalApply = [this](const int32_t& v) { SetViewMode(v); };
    // Video only and the reduced view are accepted only while the list has files.
    check("caVideoSeule")->InternalPrepare = [this] { return lfModel_.Count() > 0; };
    // Video only is mode 2; unchecking returns to the reduced view (3) when that is checked, else
    // to the full view (0).
    check("caVideoSeule")->InternalTrueApply = [integer] { integer("iaVue")->SetValue(2); };
    check("caVideoSeule")->InternalFalseApply = [integer, check] {
        integer("iaVue")->SetValue(check("caVueReduite")->Checked() ? 3 : 0);
    };
    check("caVueReduite")->InternalPrepare = [this] { return lfModel_.Count() > 0; };
    check("caVueReduite")->InternalTrueApply = [integer] { integer("iaVue")->SetValue(3); };
    check("caVueReduite")->InternalFalseApply = [integer] { integer("iaVue")->SetValue(0); };
    // The list side can change only in the full view, the one mode that shows the list.
    check("caListeGauche")->InternalPrepare = [this] { return viewMode_ == 0; };
    check("caListeGauche")->InternalTrueApply = [this] { layoutClient(); };
    check("caListeGauche")->InternalFalseApply = [this] { layoutClient(); };
    check("caFullscreen")->InternalTrueApply = [this] { setFullscreen(true); };
    check("caFullscreen")->InternalFalseApply = [this] { setFullscreen(false); };
    check("caCTRLShortcuts")->InternalTrueApply = [this] { applyCtrlShortcuts(true); };
    check("caCTRLShortcuts")->InternalFalseApply = [this] { applyCtrlShortcuts(false); };
    // 2 fills the screen's available area, 0 sets 600x540; any value first leaves full screen.
    integer("iaWindowSize")->InternalApply = [this, check](const int32_t& v) {
        if (check("caFullscreen")->Checked())
            check("caFullscreen")->SetChecked(false);
        if (v == 2 && screen())
            setGeometry(screen()->availableGeometry());
        else if (v == 0)
            resize(600, 540);
    };

    // The pages of the application manager re-derive the view when they close.
    am_->OnPageChanged = [this](QWidget*, bool) { layoutClient(); };
    // Opening the settings page switches Space, Num +, Num - and Del to their Ctrl variants, so
    // typing in its fields does not fire them; closing it restores the plain keys and derives the
    // view again.
    am_->caOptions->OnAfterTrueApply = [this, check] { check("caCTRLShortcuts")->SetChecked(true); };
    am_->caOptions->OnAfterFalseApply = [this, check] {
        check("caCTRLShortcuts")->SetChecked(false);
        deriveViewMode();
    };
    am_->caAbout->OnAfterFalseApply = [this] { deriveViewMode(); };

    // The settings that the command table reads are taken from the actions at every run
    // (syncCommandSettings); the list's folders are set as they change.
    text("waDossierFavori")->InternalApply = [this](const QString& v) { lfModel_.SetPreferredFolder(v); };
    // The preferred playlist is the file tapestamp.list in that folder.
    text("waDossierPlayList")->InternalApply = [this](const QString& v) {
        lfModel_.SetPreferredPlayList(IncludeTrailingPathDelimiter(v) + QStringLiteral("tapestamp.list"));
    };
    // Only an existing folder becomes the file manager's starting folder.
    text("waDossierOuvrir")->InternalApply = [this](const QString& v) {
        if (!v.isEmpty() && QFileInfo(v).isDir())
            ficman_->SetInitialDir(v);
    };
    WireExportActions(*this);
    WireInlayEditor(*this, viewdm_, dm_);

    // The scenes editor is made once every handler above is set.
    scenesEditor_ = new TScenesEditor(*this, viewdm_, dm_, scenes_, client_);
}

void TUIForm::setupConnections()
{
    connect(&lfModel_, &TAbstractFichierListBox::OnCountsChange, this, &TUIForm::countsChanged);
    connect(&lfModel_, &TAbstractFichierListBox::OnActiveChange, this, &TUIForm::ShowActiveFile);
    // Remembers whether the search began on an empty list; only then does its end make the first
    // file active.
    connect(&lfModel_, &TAbstractFichierListBox::OnOpenStart, this, [this] { openingStartedEmpty_ = lfModel_.Count() == 0; });
    connect(&lfModel_, &TAbstractFichierListBox::OnOpenFolderFound, this, [this](const QString& folder) {
        openMessage_ = QStringLiteral("Analysing ") + folder;
        // A command's message has priority; the search's message returns when the command ends.
        if (commandMessage_.isEmpty())
            ShowStatus(openMessage_, OpeningColour);
    });
    connect(&lfModel_, &TAbstractFichierListBox::OnOpenEnd, this, [this](int) {
        if (openingStartedEmpty_ && lfModel_.Count() > 0)
            ficman_->waActiveFile->SetValue(lfModel_.Record(0)->FileName);
        openMessage_.clear();
        if (commandMessage_.isEmpty())
            ShowStatus(QStringLiteral("Ready"), ReadyColour);
        // exchange(0) reads and resets the counter in one step, so files counted by a following
        // search are not lost.
        if (const int rawDv = rawDvSkipped_.exchange(0); rawDv > 0)
            ShowInformation(RawDvNotListedText(rawDv));
        // A search stops the one running, so the folders of the command line go one by one.
        QMetaObject::invokeMethod(this, &TUIForm::openNextFolder, Qt::QueuedConnection);
    });

    // Before a command that may change files the preview is closed; the commands of
    // LeavesFilesAlone keep it.
    connect(&ce_, &TCommandEngine::OnStartCommand, this, [this] {
        commandRunning_ = true;
        startRunProgress();
        if (const tAbstractCmd* cmd = ce_.Command(); cmd && !LeavesFilesAlone(cmd->Name()) &&
                                                (viewdm_.PreviewReady() || viewdm_.Opening())) {
            viewdm_.ClosePreview();
            vue_->ShowNotice(PreviewClosedForCommand);
        }
        UpdateActionStates();
    });
    connect(&ce_, &TCommandEngine::OnEndCommand, this, [this] {
        // The run's end status replaces the command's messages unless a folder search is still
        // reporting.
        commandMessage_.clear();
        if (!openMessage_.isEmpty())
            ShowStatus(openMessage_, OpeningColour);
        else
            ShowStatus(RunEndStatus(ce_.RunReport(), ce_.RunStopped()), ReadyColour);
        endRunProgress();
        // The run's selection is restored before the current file is shown again.
        keepRunSelection();
        base_->Gauge1->hide();
        // Cleared before ShowActiveFile so that openCurrentVideo may open the preview again.
        commandRunning_ = false;
        ShowActiveFile(lfModel_.ActiveRecord());
    });
    connect(&ce_, &TCommandEngine::OnMessageCommand, this, [this](const QString& msg) {
        commandMessage_ = msg;
        ShowStatus(msg, CommandColour);
        // Repainted at once rather than at the next paint event.
        statusBar()->repaint();
    });
    // Kind 1 adds that the current file was aborted, kind 2 that the command will be; other kinds
    // add nothing.
    connect(&ce_, &TCommandEngine::OnErrorCommand, this, [this](const QString& msg, int kind) {
        QString text = msg + u'\r';
        if (kind == 1)
            text += QStringLiteral("The current file has been aborted.");
        else if (kind == 2)
            text += QStringLiteral("The command will be aborted.");
        ShowError(text);
        base_->Gauge1->hide();
    });
    connect(&ce_, &TCommandEngine::OnStartProgress, this, [this](int max) {
        // A maximum of at least 1, so the fraction below never divides by zero.
        base_->Gauge1->setRange(0, std::max(1, max));
        base_->Gauge1->setValue(0);
        base_->Gauge1->show();
        fileProgress_ = 0;
        updateRunProgress();
    });
    connect(&ce_, &TCommandEngine::OnSetProgress, this, [this](int value) {
        base_->Gauge1->setValue(value);
        // The current file's fraction: 250 of 1000 gives 0.25, combined with the files done in
        // updateRunProgress.
        fileProgress_ = double(value) / std::max(1, base_->Gauge1->maximum());
        updateRunProgress();
    });
    connect(&ce_, &TCommandEngine::OnEndProgress, base_->Gauge1, &QWidget::hide);
    // A finished file resets the file fraction.
    connect(&ce_, &TCommandEngine::OnOverallProgress, this, [this](int done, int) {
        runFileIndex_ = done;
        fileProgress_ = 0;
        updateRunProgress();
    });
    // The file's shown shift is saved when the engine starts it and written back with its text
    // when it ends, so the file keeps the shift it had before the command.
    connect(&ce_, &TCommandEngine::OnStartFichier, this, [this](const TSRFichierPtr& f, const QStringList&, int) {
        if (auto* a = dynamic_cast<TaviFichier*>(f.get()))
            commandFileShift_ = a->DisplayShift;
    });
    connect(&ce_, &TCommandEngine::OnEndFichier, this, [this](const TSRFichierPtr& f, const QStringList&, int) {
        if (auto* a = dynamic_cast<TaviFichier*>(f.get())) {
            double shift = commandFileShift_;
            a->DisplayShiftText = DifferenceText(shift);
            a->DisplayShift = shift;
        }
    });

    // Queued, so the view's records are applied from the event loop; TDisplayRecord was registered
    // for this in the constructor.
    connect(vue_, &TVueFrame::displayRecord, this, &TUIForm::applyDisplayRecord, Qt::QueuedConnection);
    connect(&viewdm_, &Tviewdm::playStateChanged, this, [this](int state) {
        // Only states 0 and 1 move the check (1 checks it); other states leave it.
        if (state != 0 && state != 1)
            return;
        syncingPlay_ = true;
        ActionAs<TCheckAction>(QStringLiteral("caPlayPause"))->SetChecked(state == 1);
        syncingPlay_ = false;
    });
    connect(&viewdm_, &Tviewdm::aspectChanged, this, [this](bool wide) {
        if (!current_ || !current_->IsDV)
            return;
        // The height is derived from the width as in DisplaySizeOf; a visible backdrop is
        // refitted.
        const int w = current_->PictureWidth;
        vue_->SetDisplaySize(w, wide ? w * 9 / 16 : w * 3 / 4);
        if (auto* plaque = static_cast<Tplaque*>(plaque_); plaque->isVisible())
            plaque->Fit(vue_->DisplaySize());
    });
    connect(&viewdm_, &Tviewdm::noticeShown, this, [this](int code, bool withSlider) {
        if (withSlider)
            vue_->ShowNoticeWithSlider(code);
        else
            vue_->ShowNotice(code);
    });
    connect(&viewdm_, &Tviewdm::videoShown, vue_, &TVueFrame::ShowVideo);
    connect(&viewdm_, &Tviewdm::videoOpened, vue_, &TVueFrame::Tick);

    // Clicking the file name in the panel opens its parent folder.
    connect(base_, &TBaseFrame::nameClicked, ficman_->naParentFolder, &QAction::trigger);
    base_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(base_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { copiermenu_->popup(base_->mapToGlobal(p)); });
    lframe_->lf->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lframe_->lf, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { mainPopup_->popup(lframe_->lf->viewport()->mapToGlobal(p)); });
    videPanel_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(videPanel_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { mainPopup_->popup(videPanel_->mapToGlobal(p)); });
    vue_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(vue_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { pmWindow_->popup(vue_->mapToGlobal(p)); });
    // A double-click on the picture toggles full screen.
    connect(vue_->vw(), &TVideoCanvas::doubleClicked, this, [this] {
        auto* a = ActionAs<TCheckAction>(QStringLiteral("caFullscreen"));
        a->SetChecked(!a->Checked());
    });
}

// --- Layout and view modes ------------------------------------------------------------------

void TUIForm::layoutClient()
{
    // The scenes editor is laid out first.
    if (scenesEditor_)
        scenesEditor_->Layout();
    const int w = client_->width(), h = client_->height();
    const int col = TBaseFrame::ColumnWidth;
    // An open settings or about page covers the whole client and is raised over the frames.
    for (QWidget* page : {optionsFrame_, aboutFrame_})
        if (page->isVisible()) {
            page->setGeometry(0, 0, w, h);
            page->raise();
        }
    // Mode 1 shows only the empty page, its text centred and pinned to the top-left corner when
    // the client is smaller than it.
    if (viewMode_ == 1) {
        videPanel_->setGeometry(0, 0, w, h);
        videText_->move(std::max(0, (w - videText_->width()) / 2), std::max(0, (h - videText_->height()) / 2));
        return;
    }
    // Mode 2: the video fills the client.
    if (viewMode_ == 2) {
        vue_->setGeometry(0, 0, w, h);
        return;
    }
    const int baseHeight = base_->sizeHint().height();
    // Mode 3: the properties panel above the video, the video never narrower than one column.
    if (viewMode_ == 3) {
        base_->setGeometry(0, 0, col, baseHeight);
        vue_->setGeometry(0, baseHeight, std::max(col, w), h - baseHeight);
        return;
    }
    // Mode 0: a column of panel over list on the left or right, the video in the rest. With a
    // width of 1000, a column of 300 and the list on the right, the column starts at 700 and the
    // video spans 0..700.
    const bool left = ActionAs<TCheckAction>(QStringLiteral("caListeGauche"))->Checked();
    const int listX = left ? 0 : w - col;
    base_->setGeometry(listX, 0, col, baseHeight);
    lframe_->setGeometry(listX, baseHeight, col, h - baseHeight);
    vue_->setGeometry(left ? col : 0, 0, w - col, h);
}

void TUIForm::SetViewMode(int v)
{
    // Values outside 0..3 are ignored.
    if (v < 0 || v > 3)
        return;
    viewMode_ = v;
    // Stored without running iaVue's handler, which would call back here.
    if (auto* a = ActionAs<TIntegerAction>(QStringLiteral("iaVue")))
        a->SetValueDirect(v);
    const bool empty = v == 1;
    videPanel_->setVisible(empty);
    // showButtons reads viewMode_, so it runs after the mode is set.
    showButtons();
    base_->setVisible(v == 0 || v == 3);
    lframe_->setVisible(v == 0);
    vue_->setVisible(!empty);
    // The window's parts around the client area.
    const int around = menuBar()->sizeHint().height() + mainBar_->sizeHint().height() + statusBar()->sizeHint().height();
    switch (v) {
    case 0: setMinimumSize(740, 550); break;
    case 1: setMinimumSize(videText_->width() + 20, videText_->height() + around); break;
    case 2: setMinimumSize(300, 200); break;
    case 3:
        setMinimumSize(TBaseFrame::ColumnWidth, 550);
        // The reduced view narrows the window to one column plus its frame, keeping the height,
        // unless the window is full screen or maximised.
        if (!isFullScreen() && !isMaximized())
            resize(TBaseFrame::ColumnWidth + (width() - client_->width()), height());
        break;
    }
    if (empty)
        videPanel_->raise();
    // No minimum larger than the screen.
    FitToScreen(this);
    layoutClient();
}

void TUIForm::deriveViewMode()
{
    // An empty list gives mode 1 whatever is checked, then video only gives 2, then the reduced
    // view 3; SetValue runs iaVue's handler, so SetViewMode follows.
    int mode = 0;
    if (lfModel_.Count() == 0)
        mode = 1;
    else if (ActionAs<TCheckAction>(QStringLiteral("caVideoSeule"))->Checked())
        mode = 2;
    else if (ActionAs<TCheckAction>(QStringLiteral("caVueReduite"))->Checked())
        mode = 3;
    ActionAs<TIntegerAction>(QStringLiteral("iaVue"))->SetValue(mode);
}

void TUIForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    layoutClient();
}

bool TUIForm::eventFilter(QObject* watched, QEvent* event)
{
    // Any resize of the client lays it out again.
    if (watched == client_ && event->type() == QEvent::Resize)
        layoutClient();
    // The properties panel grows when a row appears (the scn and srt marks, the progress
    // gauge): its place is laid out again so that no row is squeezed.
    if (watched == client_ && event->type() == QEvent::LayoutRequest && base_->isVisible()
        && base_->height() != base_->sizeHint().height())
        layoutClient();
    return QMainWindow::eventFilter(watched, event);
}

void TUIForm::applyCtrlShortcuts(bool ctrl)
{
    // Removes both variants and puts the wanted one first; the action's other keys follow it.
    const auto set = [this, ctrl](const char* name, const char* plain, const char* withCtrl) {
        QAction* a = Action(QString::fromLatin1(name));
        if (!a)
            return;
        QList<QKeySequence> keys = a->shortcuts();
        const QKeySequence p = KeyOf(plain), c = KeyOf(withCtrl);
        keys.removeAll(p);
        keys.removeAll(c);
        keys.prepend(ctrl ? c : p);
        a->setShortcuts(keys);
    };
    set("caPlayPause", "Space", "Ctrl+Space");
    set("naIncVolume", "Num +", "Ctrl+Num +");
    set("naDecVolume", "Num -", "Ctrl+Num -");
    set("naOterSelection", "Del", "Ctrl+Del");
}

void TUIForm::setFullscreen(bool on)
{
    auto* plaque = static_cast<Tplaque*>(plaque_);
    if (on) {
        // Full screen needs a current file.
        if (!current_)
            return;
        // Open settings or about pages are closed first.
        for (TCheckAction* page : {am_->caAbout, am_->caOptions})
            if (page->Checked())
                page->SetChecked(false);
        // The whole screen, not only its available area.
        if (screen())
            plaque->setGeometry(screen()->geometry());
        plaque->showFullScreen();
        // Fitted after showing, when the backdrop has its full-screen size.
        plaque->Fit(vue_->DisplaySize());
        plaque->raise();
        plaque->activateWindow();
    } else {
        plaque->hide();
        // The focus returns to the main window.
        activateWindow();
    }
    UpdateActionStates();
}

// --- List and current file ------------------------------------------------------------------

void TUIForm::countsChanged(int selected, int count)
{
    // Example: "2 files on 4 - " followed by the sort's caption; one file gives "1 file".
    lframe_->labSelect->setText(QString::number(selected) + QStringLiteral(" file") + (selected >= 2 ? QStringLiteral("s") : QString())
                                + QStringLiteral(" on ") + QString::number(count) + QStringLiteral(" - ")
                                + lfModel_.SortIndex().Caption);
    // While a page is open an empty list sets mode 1 directly; deriveViewMode below then applies
    // it through the action.
    if (am_->caAbout->Checked() || am_->caOptions->Checked())
        viewMode_ = count == 0 ? 1 : viewMode_;
    deriveViewMode();
    UpdateActionStates();
}

void TUIForm::ShowActiveFile(const TSRFichierPtr& reported)
{
    TSRFichierPtr record = reported;
    // The model's current row wins over the reported record when it is in range.
    const int index = lfModel_.CurrentIndex();
    if (index >= 0 && index < lfModel_.Count())
        record = lfModel_.Record(index);
    current_ = std::dynamic_pointer_cast<TaviFichier>(record);
    if (current_) {
        if (const auto view = ShowFileProperties(current_.get()))
            base_->Show(*view);
        const QSize d = DisplaySizeOf(*current_);
        vue_->SetCurrentFile(current_, d.width(), d.height());
        // Opened from the event loop, so that a burst of changes opens only the last file.
        QMetaObject::invokeMethod(this, &TUIForm::openCurrentVideo, Qt::QueuedConnection);
    } else {
        // Without a file the panel is cleared, the preview closes and the view shows notice 0.
        base_->Show(ClearFileProperties());
        viewdm_.ClosePreview();
        vue_->SetCurrentFile(nullptr, 0, 0);
        vue_->ShowNotice(0);
    }
    // The scenes editor follows every change of the current file.
    if (scenesEditor_)
        scenesEditor_->CurrentFileChanged();
    UpdateActionStates();
}

void TUIForm::openCurrentVideo()
{
    // Nothing opens while closing or while a command runs; OnEndCommand shows the active file
    // again afterwards.
    if (!current_ || closing_ || commandRunning_)
        return;
    // The same file, already open or opening, is not opened again, so a burst of queued calls
    // opens it once.
    if (viewdm_.CurrentFile() == current_ && (viewdm_.PreviewReady() || viewdm_.Opening()))
        return;
    // Built on the preview's worker; the view follows when it is ready (videoOpened).
    viewdm_.OpenVideoLater(current_, vue_->Source()->Renderer());
    viewdm_.SetVolume(volume_);
}

void TUIForm::applyDisplayRecord(const TDisplayRecord& r)
{
    base_->labDatecode->setText(r.Datecode);
    base_->LabTimecode->setText(r.Timecode);
    // A negative position leaves the slider alone, and so does a slider the user is dragging; the
    // blocker keeps setValue from seeking.
    if (r.SliderPosition >= 0 && !vue_->tb()->isSliderDown()) {
        const QSignalBlocker block(vue_->tb());
        vue_->tb()->setValue(r.SliderPosition);
    }
    vue_->labTimeStamp()->setText(r.Position);
    // The audio and picture texts come from the record only for DVType 1 files.
    if (current_ && current_->DVType == 1 && !r.Audio.isEmpty()) {
        base_->LabAudio1->setText(r.Audio);
        base_->LabAudio2->setText(r.AudioRate);
        if (!current_->AspectText.isEmpty())
            base_->LabImage->setText(r.Picture);
    }
    emit displayApplied();
}

void TUIForm::stepScene(int direction)
{
    // Needs a current file with scenes and a ready preview.
    if (!current_ || !current_->HasScn || scenes_.Count() == 0 || !viewdm_.PreviewReady())
        return;
    const int64_t p = viewdm_.CurrentPosition();
    // RangeEnd bounds the forward search.
    const int64_t target = direction > 0 ? scenes_.NextSceneStart(p, int32_t(viewdm_.RangeEnd)) : scenes_.PreviousSceneStart(p);
    vue_->GoTo(target);
}

// --- Action states --------------------------------------------------------------------------

bool TUIForm::isCommandAction(const QString& name) const
{
    // The same test as the wiring: a "cc" name whose remainder is a command of dm_.
    return name.startsWith(u"cc") && dm_.Find(name.mid(2));
}

void TUIForm::UpdateActionStates()
{
    const bool any = lfModel_.Count() > 0;
    const std::vector<TSRFichierPtr> selected = lfModel_.SelectedRecords();
    for (TCustomAbstractAction* a : al_.FrameworkActions()) {
        const QString name = a->objectName();
        // Visibility starts from the category: "permanent" actions show with an empty list, all
        // others only with files.
        bool visible = a->Category == u"permanent" || any;
        bool enabled = visible;
        if (visible && isCommandAction(name)) {
            tAbstractCmd* cmd = dm_.Find(name.mid(2));
            // For a command the engine-level condition decides visibility first; its Nombre then
            // decides which files' FileCondition counts.
            visible = cmd->CommandCondition(ce_);
            const auto conditionOf = [cmd](const TSRFichierPtr& f) {
                bool v = true, e = true;
                cmd->FileCondition(f, v, e);
                return std::pair{v, e};
            };
            switch (cmd->Nombre) {
            // fnSingle: the current file decides both; without one the action is hidden and
            // disabled.
            case fnSingle: {
                const auto [v, e] = current_ ? conditionOf(current_) : std::pair{false, false};
                visible = visible && v;
                enabled = enabled && e;
                break;
            }
            // fnSelect: enabled when at least one selected file allows it.
            case fnSelect:
                enabled = enabled && std::any_of(selected.begin(), selected.end(), [&](const TSRFichierPtr& f) {
                              return conditionOf(f).second;
                          });
                break;
            // fnAll: the loop stops at the first listed file that allows it.
            case fnAll: {
                bool one = false;
                for (int i = 0; i < lfModel_.Count() && !one; ++i)
                    one = conditionOf(lfModel_.Record(i)).second;
                enabled = enabled && one;
                break;
            }
            default: break;
            }
            // Also disabled while a command runs and while dm_ does not offer the command; the
            // tooltip says the latter.
            enabled = enabled && dm_.Available(cmd) && !commandRunning_;
            a->setToolTip(dm_.Available(cmd) ? a->text() : a->text() + QStringLiteral(" (not available yet)"));
        }
        a->setVisible(visible);
        // An invisible action is never enabled.
        a->setEnabled(enabled && visible);
    }
    // The scenes editor cannot start while the image size reads "N/A".
    if (auto* a = Action(QStringLiteral("caEditerScenes")); a && current_)
        a->setEnabled(a->isEnabled() && current_->ImageSizeText != u"N/A");
    if (QAction* parent = findChild<QAction*>(QStringLiteral("miDossierParent")))
        parent->setVisible(any);
    // Scenes can be stepped through only in a file that has them.
    const bool scenes = current_ && current_->HasScn;
    // Stepping through scenes needs a current file with scenes.
    for (const char* n : {"naAvanceScene", "naReculeScene"})
        if (QAction* a = Action(QString::fromLatin1(n)))
            a->setEnabled(a->isEnabled() && scenes);
    // Keys move only after every state above is set.
    shareClashingKeys();
    // A menu shows when it has a visible entry; a submenu counts when it has one itself.
    std::function<bool(QMenu*)> hasVisible = [&hasVisible](QMenu* menu) {
        bool shown = false;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator())
                continue;
            if (QMenu* sub = a->menu()) {
                sub->menuAction()->setVisible(hasVisible(sub));
                shown = shown || sub->menuAction()->isVisible();
            } else {
                // Entries without text do not count as visible.
                shown = shown || (a->isVisible() && !a->text().isEmpty());
            }
        }
        return shown;
    };
    for (QMenu* menu : topMenus_)
        menu->menuAction()->setVisible(hasVisible(menu));
    showButtons();
}

void TUIForm::showButtons()
{
    // Video buttons show in every mode but the empty page; list buttons also hide while the scenes
    // editor is on.
    const bool media = viewMode_ != 1;
    // The scenes editor's buttons take the place of the list buttons while it is on.
    const bool list = media && !(scenesEditor_ && scenesEditor_->IsOn());
    for (auto& [holder, action] : buttonActions_) {
        const bool video = std::find(videoButtons_.begin(), videoButtons_.end(), holder) != videoButtons_.end();
        const bool inList = std::find(listButtons_.begin(), listButtons_.end(), holder) != listButtons_.end();
        // A holder shows when its group is shown and its action is visible; buttons outside both
        // groups follow their action alone.
        holder->setVisible((inList ? list : !video || media) && action->isVisible());
    }
    for (QAction* a : videoButtons_)
        if (a->isSeparator())
            a->setVisible(media);
    for (QAction* a : listButtons_)
        if (a->isSeparator())
            a->setVisible(list);
}

// --- Commands -------------------------------------------------------------------------------

void TUIForm::syncCommandSettings()
{
    // Read at each RunCommand, so a run uses the settings of the moment it starts.
    const auto check = [this](const char* n) { return ActionAs<TCheckAction>(QString::fromLatin1(n))->Checked(); };
    const auto text = [this](const char* n) { return ActionAs<TWidestringAction>(QString::fromLatin1(n))->Value(); };
    const auto boolean = [this](const char* n) { return ActionAs<TBooleanAction>(QString::fromLatin1(n))->Value(); };
    dm_.Settings.SameFolder = check("caSameFolder");
    dm_.Settings.DossierSave = text("waDossierSave");
    dm_.Settings.FichierF3 = text("waFichierF3");
    dm_.Settings.FichierF4 = text("waFichierF4");
    dm_.Settings.FichierFrameSnap = text("waFichierFrameSnap");
    dm_.Settings.ScenesEditorOn = scenesEditor_ && scenesEditor_->IsOn();
    dm_.Settings.Rename.TemplateRenommer = text("waTemplateRenommer");
    dm_.Settings.Rename.FormatRenommerDatecode = text("waFormatRenommerDatecode");
    dm_.Settings.Rename.FormatAjouterDatecode = text("waFormatAjouterDatecode");
    dm_.Settings.Rename.DatecodeAvant = boolean("baDatecodeAvant");
    dm_.Settings.Rename.TimecodeAvant = boolean("baTimecodeAvant");
    dm_.Settings.Rename.NumberDigits = ActionAs<TIntegerAction>(QStringLiteral("iaNumberDigits"))->Value();
    // The scene exports show datecodes and durations as the window does.
    dm_.Settings.DatecodeFormat = text("waFormatAfficherDatecode");
    dm_.Settings.DurationFormat = ActionAs<TIntegerAction>(QStringLiteral("iaFormatDuree"))->Value();
}

bool TUIForm::RunCommand(const QString& name, const TCmdParams& params)
{
    // An unknown command, or one asked while another runs, returns false without a message.
    tAbstractCmd* cmd = dm_.Find(name);
    if (!cmd || ce_.Running())
        return false;
    // A command that dm_ does not offer says so and is not run.
    if (!dm_.Available(cmd)) {
        ShowInformation(QStringLiteral("This command is not available yet."));
        return false;
    }
    syncCommandSettings();
    // A Confirmer set on the window replaces the message boxes for this run.
    ce_.Confirmer = Confirmer ? Confirmer : defaultConfirmer_.get();
    return ce_.ExecuteCommand(cmd, params);
}

// --- Status bar -----------------------------------------------------------------------------

void TUIForm::ShowStatus(const QString& text, const QColor& colour)
{
    status_->setText(text);
    statusColour_ = colour;
    // The state colours are light: their text is black whatever the theme's text is.
    QPalette p = statusBar()->palette();
    // An invalid colour such as ReadyColour takes the palette's button colour.
    const QColor window = colour.isValid() ? colour : palette().color(QPalette::Button);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, colour.isValid() ? TextOn(window) : palette().color(QPalette::ButtonText));
    statusBar()->setPalette(p);
}

void TUIForm::startRunProgress()
{
    // The clock and start time feed the time left and the report.
    runClock_.start();
    runStartedAt_ = QDateTime::currentDateTime();
    runFileIndex_ = 0;
    fileProgress_ = 0;
    // The report of the run before is kept until now.
    runReport_->Clear();
    reportButton_->hide();
    statusGauge_->setValue(0);
    statusGauge_->show();
    statusProgress_->show();
    updateRunProgress();
}

QString TimeLeftText(qint64 ms)
{
    // Rounded up to whole seconds: 59001 ms is 60 s and shows "about 1 min 00 s left"; under a
    // minute at least 1 s is shown, and 3725 s shows "about 1 h 02 min left".
    const qint64 s = (ms + 999) / 1000;
    if (s < 60)
        return QStringLiteral("about %1 s left").arg(std::max<qint64>(1, s));
    if (s < 3600)
        return QStringLiteral("about %1 min %2 s left").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("about %1 h %2 min left").arg(s / 3600).arg((s / 60) % 60, 2, 10, QLatin1Char('0'));
}

void TUIForm::updateRunProgress()
{
    // Only while a command runs.
    if (!commandRunning_)
        return;
    const int count = ce_.FileCount();
    const double file = std::clamp(fileProgress_, 0.0, 1.0);
    // Two files done of four and half of the third give (2 + 0.5) / 4 = 0.625, shown as 62 % and
    // gauge 625; without a file count the file fraction alone is used.
    const double done = count > 0 ? std::clamp((runFileIndex_ + file) / count, 0.0, 1.0) : file;
    statusGauge_->setValue(int(done * 1000));
    QString text;
    if (count > 1)
        text = QStringLiteral("File %1 of %2 · ").arg(std::min(runFileIndex_ + 1, count)).arg(count);
    text += QStringLiteral("%1 %").arg(int(done * 100));
    // The time left is guessed from the pace so far, once there is a pace to speak of.
    const qint64 elapsed = runClock_.elapsed();
    // Time left = elapsed × (1 − done) / done: 30 s at 25 % gives 90 s.
    if (done > 0.01 && elapsed > 1500)
        text += QStringLiteral(" · ") + TimeLeftText(qint64(double(elapsed) * (1.0 - done) / done));
    statusProgress_->setText(text);
}

void TUIForm::keepRunSelection()
{
    // The engine takes the selection when a run starts and gives each file back as it
    // processes it; files skipped, not reached or put back in the list by the run (a
    // replaced or re-added record) come back selected too, and the current file keeps its
    // highlight.
    bool changed = false;
    const auto select = [&](int index) {
        if (index >= 0 && !lfModel_.IsSelected(index)) {
            lfModel_.SetSelected(index, true);
            changed = true;
        }
    };
    const tAbstractCmd* cmd = ce_.Command();
    // Only runs over the selection put their files back; the current file is selected in every
    // case.
    if (cmd && cmd->Nombre == fnSelect)
        for (const TRunOutcome& o : ce_.RunReport())
            select(lfModel_.IndexOfPath(o.FileName));
    // The current file is reselected after every run.
    select(lfModel_.CurrentIndex());
    if (changed)
        lfModel_.UpdateCounts();
}

void TUIForm::endRunProgress()
{
    statusGauge_->hide();
    statusProgress_->hide();
    const std::vector<TRunOutcome>& report = ce_.RunReport();
    // A run with an empty report shows no report and no button.
    if (report.empty())
        return;
    const tAbstractCmd* cmd = ce_.Command();
    // The caption is the command's own, else the text of its "cc" or "na" action, else its bare
    // name.
    QString caption = cmd ? cmd->Caption : QString();
    if (cmd)
        for (const char* prefix : {"cc", "na"})
            if (QAction* a = Action(QString::fromLatin1(prefix) + cmd->Name()); a && caption.isEmpty())
                caption = a->text();
    if (caption.isEmpty() && cmd)
        caption = cmd->Name();
    runReport_->SetReport(RunReportText(caption, report, ce_.RunStopped(),
                                        QLocale().toString(runStartedAt_, QLocale::ShortFormat), runClock_.elapsed()));
    reportButton_->show();
    // A run of several files tells what it did with each at once.
    if (report.size() > 1)
        runReport_->ShowOverParent();
}

QString TUIForm::StatusMessage() const
{
    return status_->text();
}

QColor TUIForm::StatusColour() const
{
    return statusColour_;
}

// --- Other handlers -------------------------------------------------------------------------

void TUIForm::totalDuration()
{
    double rate = 0;
    int64_t all = 0, sel = 0;
    for (int i = 0; i < lfModel_.Count(); ++i) {
        const auto f = std::dynamic_pointer_cast<TaviFichier>(lfModel_.Record(i));
        if (!f)
            continue;
        // rate holds the first file's frame rate, or -1 once two files differ; it stays 0 when the
        // first has none.
        if (i == 0)
            rate = f->FrameRate;
        else if (rate > 0 && f->FrameRate != rate)
            rate = -1;
        all += f->Duration;
        if (lfModel_.IsSelected(i))
            sel += f->Duration;
    }
    const auto text = [rate](int64_t d) {
        // With one common rate durations are shown through frames of 10000000 / rate units (25 fps
        // gives 400000); otherwise in milliseconds.
        return rate > 0 ? FormatFrameDuration(int64_t(std::llround(10000000.0 / rate)), d) : FormatMsDuration(d);
    };
    ShowInformation(QStringLiteral("Duration of selected videos  = ") + text(sel) + QStringLiteral("\r\n")
                    + QStringLiteral("Total duration of all videos listed = ") + text(all));
}

void TUIForm::copyText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

// --- Start-up and shutdown ------------------------------------------------------------------

void TUIForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Only the first show sets up the preferences and opens the command line.
    if (shownOnce_)
        return;
    shownOnce_ = true;
    for (const char* n : {"OpenFichierF3", "OpenFichierF4"}) {
        // waFichierF3 and waFichierF4 name the programs of ccOpenFichierF3 and ccOpenFichierF4; a
        // set program gives the caption "Open with" and its base name.
        const QString program = ActionAs<TWidestringAction>(QStringLiteral("waFichier") + QString::fromLatin1(n).mid(11))->Value();
        if (!program.isEmpty())
            Action(QStringLiteral("cc") + QString::fromLatin1(n))->setText(QStringLiteral("Open with ") + QFileInfo(program).completeBaseName());
    }
    // The preferences: where they are kept, then every action's stored value.
    gp_.OnLoadPrefs = [this](TVeltranePreferences& gp) {
        // Without a store every read gives the default, which the actions apply all the same.
        const bool opened = gp.OpenKey(QString::fromLatin1(SettingsKey));
        // The application manager, the main list and the file manager read their values in that
        // order.
        am_->LoadFromPrefs(gp);
        al_.LoadFromPrefs(gp);
        ficman_->LoadFromPrefs(gp);
        if (opened)
            gp.CloseKey();
    };
    gp_.OnSavePrefs = [this](TVeltranePreferences& gp) {
        // Nothing is saved when the store cannot be opened.
        if (!gp.OpenKey(QString::fromLatin1(SettingsKey)))
            return;
        am_->SaveToPrefs(gp);
        al_.SaveToPrefs(gp);
        ficman_->SaveToPrefs(gp);
        gp.CloseKey();
    };
    // Cancel, or closing the box, gives no mode (nullopt).
    gp_.AskMode = [this](const QString& caption) -> std::optional<TSavePreferences> {
        QMessageBox box(QMessageBox::Question, caption,
                        QStringLiteral("Where should %1 keep its settings?").arg(QString::fromLatin1(ApplicationShortTitle)),
                        QMessageBox::NoButton, this);
        QAbstractButton* user = box.addButton(QStringLiteral("For this user"), QMessageBox::AcceptRole);
        QAbstractButton* portable = box.addButton(QStringLiteral("Beside the program"), QMessageBox::AcceptRole);
        QAbstractButton* none = box.addButton(QStringLiteral("Nowhere"), QMessageBox::RejectRole);
        box.addButton(QMessageBox::Cancel);
        box.exec();
        if (box.clickedButton() == user)
            return spRegistre;
        if (box.clickedButton() == portable)
            return spPortable;
        if (box.clickedButton() == none)
            return spNone;
        return std::nullopt;
    };
    gp_.ShowHook();
    // Stored bounds, the design size and the view's minimum may not fit this screen (at
    // 150 % a laptop's screen is shorter than the window): the window fits the screen.
    FitToScreen(this);
    // The stored view applies only when the list has files to show.
    deriveViewMode();
    // The list has the focus at start.
    lframe_->lf->setFocus();
    UpdateActionStates();
    // The files of the command line, once the stored settings are in place.
    QMetaObject::invokeMethod(this, &TUIForm::openCommandLine, Qt::QueuedConnection);
}

void TUIForm::openCommandLine()
{
    // Once: opened again at every activation, files the user removed would come back.
    if (commandLineHandled_)
        return;
    // Set before opening, so any re-entry does nothing.
    commandLineHandled_ = true;
    QStringList files;
    for (const QString& path : commandLine_) {
        // Folders wait in pendingFolders_ and open one search at a time; files open together in
        // one call.
        if (QFileInfo(path).isDir())
            pendingFolders_ << QFileInfo(path).absoluteFilePath();
        else
            files << QFileInfo(path).absoluteFilePath();
    }
    // With files to open, the folders start when that opening ends, since OnOpenEnd queues
    // openNextFolder.
    if (!files.isEmpty())
        ficman_->saOpenFiles->SetValue(files);
    else
        openNextFolder();
}

void TUIForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // A new theme: the status bar's colours are set again from it.
    if (event->type() == QEvent::PaletteChange && status_)
        ShowStatus(status_->text(), statusColour_);
    // On each activation the command line is tried (it runs once) and the view is derived again.
    if (event->type() != QEvent::ActivationChange || !isActiveWindow())
        return;
    openCommandLine();
    deriveViewMode();
}

void TUIForm::openNextFolder()
{
    // Waits while a search runs; the end of that search calls again.
    if (pendingFolders_.isEmpty() || lfModel_.IsOpening())
        return;
    ficman_->waOpenFolder->SetValue(pendingFolders_.takeFirst());
}

void TUIForm::closeEvent(QCloseEvent* event)
{
    // The scenes editor may refuse the close.
    if (scenesEditor_ && !scenesEditor_->CloseQuery()) {
        event->ignore();
        return;
    }
    // closing_ stops openCurrentVideo from opening the preview again during shutdown.
    closing_ = true;
    if (auto* a = ActionAs<TNopeAction>(QStringLiteral("naInterrompreTous")))
        a->Apply();
    viewdm_.ClosePreview();
    // The command's last hand-overs still need the event loop.
    ce_.WaitForEnd();
    lfModel_.StopOpening();
    // When CloseHook refuses, the window stays open and closing_ is cleared again.
    if (!gp_.CloseHook()) {
        closing_ = false;
        event->ignore();
        return;
    }
    // The backdrop and the help form are windows of their own, so they are hidden and closed here.
    static_cast<Tplaque*>(plaque_)->hide();
    am_->HelpForm()->close();
    event->accept();
}

void TUIForm::dragEnterEvent(QDragEnterEvent* event)
{
    // Only drags that carry URLs are accepted.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TUIForm::dropEvent(QDropEvent* event)
{
    // The model takes the dropped URLs as files to open.
    lfModel_.DropFiles(event->mimeData());
    event->acceptProposedAction();
}

}  // namespace ts
