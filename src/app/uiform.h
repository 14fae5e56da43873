#pragma once
// The main window `TUIForm`: the properties panel and the file list in a column beside the
// video view, or the empty view, the video alone, or the reduced view; the main action list
// `al` with its menus, tool bars, context menus and keys; the status bar; and the command
// runs on the engine `ce`, with progress in the panel and Abort (Shift+Esc) / Abort all
// (Esc). The window draws and drives the models below it: the list box model, the preview
// player, the command table and engine. It never waits on files, graphs or commands:
// searches and commands run on their own threads and come back as queued signals.

#include "actions/upreferences.h"
#include "actions/uscriptaction.h"
#include "app/vueframe.h"
#include "engine/commandengine.h"
#include "filelist/fichierlistbox.h"
#include "scenes/scenelist.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>

#include <atomic>
#include <functional>
#include <map>

class QMenu;
class QProgressBar;
class QToolButton;
class QToolBar;
class QLabel;

namespace ts {

class TBaseFrame;
class TCodecForm;
class TDecalageForm;
class TFrequenceForm;
class TIntroduireForm;
class TListeFrame;
class TListFichierMan;
class TScenesEditor;
class TFileDialogs;
class TLinkEdit;
class TRunReportForm;
class TVTAppliMan;
class TdmAction;
class Tviewdm;

// "about 1 min 05 s left": the time left of a run as the status bar says it.
QString TimeLeftText(qint64 ms);

// Why the raw DV files met while opening files or folders are not in the list.
QString RawDvNotListedText(int count);

// Where the window finds its helpers; tests give their own.
struct TUIFormPlaces {
    TPreferencesPlaces Preferences = DefaultPreferencesPlaces();
};

class TUIForm : public QMainWindow {
    Q_OBJECT

public:
    TUIForm(Tviewdm& viewdm, TdmAction& dm, const QStringList& commandLine, TUIFormPlaces places = {},
            QWidget* parent = nullptr);
    ~TUIForm() override;

    // --- Components ----------------------------------------------------------------------
    TCustomFichierListBox2& lfModel() { return lfModel_; }
    TCommandEngine& ce() { return ce_; }
    TVTActionList& al() { return al_; }
    TVTAppliMan& am() { return *am_; }
    // The conversion dialogs, made at their first use (none is shown at start).
    TDecalageForm* DecalageForm();
    TCodecForm* CodecForm();
    TFrequenceForm* FrequenceForm();
    TIntroduireForm* IntroduireForm();
    TListFichierMan& ficman() { return *ficman_; }
    TVeltranePreferences& gp() { return gp_; }
    TVueFrame* VueFrame() const { return vue_; }
    TBaseFrame* BaseFrame() const { return base_; }
    TListeFrame* Lframe() const { return lframe_; }
    TScenesEditor* ScenesEditor() const { return scenesEditor_; }
    QWidget* VidePanel() const { return videPanel_; }
    QToolBar* MainBar() const { return mainBar_; }
    QLabel* StatusText() const { return status_; }
    // A run's progress in the status bar ("File 2 of 5 · 40 % · about 12 s left") and its
    // gauge; the button that shows the report of the last run, and that report.
    QLabel* StatusProgress() const { return statusProgress_; }
    QProgressBar* StatusGauge() const { return statusGauge_; }
    QToolButton* ReportButton() const { return reportButton_; }
    TRunReportForm* RunReport() const { return runReport_; }

    // The action of `al` named `name`, or null.
    TCustomAbstractAction* Action(const QString& name) const;
    template <class A>
    A* ActionAs(const QString& name) const { return dynamic_cast<A*>(Action(name)); }

    // --- State ---------------------------------------------------------------------------
    int ViewMode() const { return viewMode_; }
    const TaviFichierPtr& CurrentFile() const { return current_; }
    bool CommandRunning() const { return commandRunning_; }
    QString StatusMessage() const;
    QColor StatusColour() const;

    // --- Operations ----------------------------------------------------------------------
    void UpdateActionStates();
    void ShowActiveFile(const TSRFichierPtr& reported);
    void SetViewMode(int mode);
    // Runs the command `name` of the command table on the selection; false when it did not
    // start (unknown, not available, not applicable, a run active).
    bool RunCommand(const QString& name, const TCmdParams& params = {});
    // The status bar texts of Algorithms of the window.
    void ShowStatus(const QString& text, const QColor& colour);

    // Error boxes and questions; tests replace them.
    std::function<void(const QString& text)> ShowError;
    std::function<void(const QString& text)> ShowInformation;
    TConfirmer* Confirmer = nullptr;

    static const QColor ReadyColour;
    static const QColor CommandColour;   // 0xC0DCC0
    static const QColor OpeningColour;   // 0xF0CAA6

signals:
    // After every display record applied (tests wait for it).
    void displayApplied();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createWidgets();
    void createActions();
    void createMenus();
    void setupConnections();
    void wireActionHandlers();
    void resolveShortcutClashes();
    void shareClashingKeys();
    void layoutClient();
    void deriveViewMode();
    void countsChanged(int selected, int count);
    void applyDisplayRecord(const TDisplayRecord& record);
    void openCurrentVideo();
    void syncCommandSettings();
    void setFullscreen(bool on);
    void applyCtrlShortcuts(bool ctrl);
    void totalDuration();
    void copyText(const QString& text);
    void stepScene(int direction);
    bool isCommandAction(const QString& name) const;
    void openNextFolder();
    void openCommandLine();
    void showButtons();
    void startRunProgress();
    void updateRunProgress();
    void endRunProgress();
    void keepRunSelection();

    Tviewdm& viewdm_;
    TdmAction& dm_;
    QStringList commandLine_;
    QStringList pendingFolders_;
    TVeltranePreferences gp_;
    TCustomFichierListBox2 lfModel_;
    TCommandEngine ce_;
    TVTActionList al_;
    TVTAppliMan* am_;
    TListFichierMan* ficman_;
    std::unique_ptr<TFileDialogs> fileDialogs_;  // the questions ficman_ asks
    std::map<QString, TCustomAbstractAction*> byName_;
    struct Clash {
        QAction* first;   // the action that holds the key when it can run
        QAction* second;  // the one that takes it otherwise
        QKeySequence key;
    };
    std::vector<Clash> clashes_;
    std::unique_ptr<TConfirmer> defaultConfirmer_;

    QToolBar* mainBar_ = nullptr;
    QWidget* client_ = nullptr;
    TBaseFrame* base_ = nullptr;
    TListeFrame* lframe_ = nullptr;
    TVueFrame* vue_ = nullptr;
    QWidget* videPanel_ = nullptr;
    TLinkEdit* videText_ = nullptr;
    QWidget* optionsFrame_ = nullptr;
    QWidget* aboutFrame_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* statusProgress_ = nullptr;
    QProgressBar* statusGauge_ = nullptr;
    QToolButton* reportButton_ = nullptr;
    TRunReportForm* runReport_ = nullptr;
    QElapsedTimer runClock_;
    QDateTime runStartedAt_;
    int runFileIndex_ = 0;
    double fileProgress_ = 0;
    std::atomic<int> rawDvSkipped_{0};  // counted on the search thread
    QWidget* plaque_ = nullptr;  // the full-screen backdrop
    TDecalageForm* decalage_ = nullptr;
    TIntroduireForm* introduire_ = nullptr;
    TCodecForm* codec_ = nullptr;
    TFrequenceForm* frequence_ = nullptr;
    TScenesEditor* scenesEditor_ = nullptr;
    QMenu* mainPopup_ = nullptr;
    QMenu* pmWindow_ = nullptr;
    QMenu* copiermenu_ = nullptr;
    std::vector<QMenu*> topMenus_;
    std::vector<QAction*> videoButtons_, listButtons_;
    std::map<QAction*, QAction*> buttonActions_;  // tool bar holder -> its action

    TaviFichierPtr current_;
    TSceneList scenes_;
    int viewMode_ = -1;
    bool commandRunning_ = false;
    QString commandMessage_;
    QString openMessage_;
    bool openingStartedEmpty_ = false;
    bool shownOnce_ = false;
    bool commandLineHandled_ = false;
    bool syncingPlay_ = false;
    bool closing_ = false;
    int volume_ = 5000;
    double commandFileShift_ = 0;
    QColor statusColour_;
};

}  // namespace ts
