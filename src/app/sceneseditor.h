#pragma once
// The scenes editor of the main window. While it is on, two panels take the place of the
// properties panel and the file list in the list column: the scene panel `SceneBase`
// (TSceneBase: number, position, duration, timecode, datecode, thumbnail and texts of the
// selected scene) and the list panel `SFrame` (TSFrame: the scene list `lb`, a view over the
// window's TSceneList). Selecting a scene narrows the preview's play range to it; the tool
// bar's scene buttons insert a scene at the preview's position, merge the selected scene
// into the one before it, open the title editor (titleeditor.h) and save the list into the
// video's scn file. A press on the video chooses the selected scene's thumbnail.
//
// The scene list follows the current video whether the editor is on or off, so that the
// scene navigation keys and "Save the scn file" work on it; the editor only edits it.
//
// Waiting: selecting a scene reads its details through the preview (Tviewdm::SeekTo), which
// processes events while it waits for the picture. Whatever arrives meanwhile and would
// change the list (another selection, a new current file, closing the editor) is held back
// and done once the wait is over; insert, merge and the title applying are refused during it.
//
// Saving goes through the scn writer, which writes a temporary file and renames it over
// the scn only when it is complete; a failure is reported and the changes stay in the editor.
//
// Questions go through the window's confirmer when one is set (the tests answer there),
// else through message boxes. Main thread only.

#include "engine/commands.h"

#include <QAbstractListModel>
#include <QFrame>
#include <QImage>
#include <QListView>

#include <functional>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QToolButton;

namespace ts {

class TCheckAction;
class TEditerTitresForm;
class TIntervalleForm;
class TSceneClass;
struct TSceneContext;
class TSceneList;
class TUIForm;
class TdmAction;
class Tviewdm;

// The captions of a scene list, one row per scene.
class TSceneListModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit TSceneListModel(TSceneList& list, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // After the list changed as a whole (load, insert, merge).
    void Reset();
    // After the caption of one row changed.
    void CaptionChanged(int row);

private:
    TSceneList& list_;
};

// The scene list box: a scene is selected by a mouse release and by the release of a
// navigation key (Page Up, Page Down, Home, End, Up, Down, Delete) held without Shift, Ctrl
// or Alt, so that a key held down walks the list without reading every scene on the way.
class TSceneListView : public QListView {
    Q_OBJECT

public:
    explicit TSceneListView(QWidget* parent = nullptr);

signals:
    void selectRequested(int row);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};

// The scene panel: 296 x 212 at design size.
class TSceneBase : public QFrame {
    Q_OBJECT

public:
    static constexpr int DesignHeight = 212;

    explicit TSceneBase(QWidget* parent = nullptr);

    // Where every scene picture is fitted.
    QRect PictureBox() const { return pictureBox_; }
    // Shows `picture` fitted into the picture box, its proportions kept; a null picture
    // leaves the box empty.
    void ShowPicture(const QImage& picture);

    QLabel* labTitre;
    QLabel* labScene;
    QLabel* labTimeStamp;
    QLabel* labDuree;
    QLabel* labTimecode;
    QLabel* labDatecode;
    QLabel* image;
    QPlainTextEdit* memoTitre;

signals:
    void imageClicked();
    void memoClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRect pictureBox_;
    QFrame* box_;
};

// The list panel.
class TSFrame : public QFrame {
    Q_OBJECT

public:
    explicit TSFrame(QWidget* parent = nullptr);

    TSceneListView* lb;
    QLabel* labSelect;
};

class TScenesEditor : public QObject {
    Q_OBJECT

public:
    // Builds the panels in `client` (the window's client area), the title editor and the
    // interval dialog, and wires the window's scene actions to them.
    TScenesEditor(TUIForm& form, Tviewdm& viewdm, TdmAction& dm, TSceneList& scenes, QWidget* client);
    ~TScenesEditor() override;

    bool IsOn() const { return on_; }
    TSceneList& Scenes() { return scenes_; }
    // The scene last shown in the scene panel; -1 / null when none.
    int CurrentIndex() const { return currentIndex_; }
    TSceneClass* CurrentScene() const;

    QWidget* Panel() const { return panel_; }
    TSceneBase* SceneBase() const { return sceneBase_; }
    TSFrame* SFrame() const { return sframe_; }
    TEditerTitresForm* EditerTitresForm() const { return titres_; }
    TIntervalleForm* IntervalleForm() const { return intervalle_; }
    // The tool buttons shown while the editor is on: insert, delete, title, save.
    const std::vector<QToolButton*>& SceneButtons() const { return sceneButtons_; }

    // --- Operations -----------------------------------------------------------------------
    // Shows scene `index` (details read when not yet known) and narrows the preview to it.
    void SelectScene(int index);
    // Splits the scene under the preview's position there and selects the new scene.
    void InsertScene();
    // Merges the selected scene into the one before it and selects that one.
    void DeleteScene();
    // Writes the list into the scn file of its video; false (and an error shown) when that
    // failed.
    bool SaveScenes();
    // The selected scene's thumbnail becomes the preview's picture (a press on the video).
    void ChooseThumbnail();
    // The title editor's templates applied to the selected scene (1) or to all (2).
    void ApplyTitles(int mode);

    // Before a command that needs the editor closed: asks whether to save, then closes it.
    // False when the user cancelled (or the save failed): the operation must not go on.
    bool ConfirmCloseScenesEditor();
    // The main window's close query: asks whether to save unsaved scenes. False when the
    // save failed, so that the window stays open with them.
    bool CloseQuery();
    // The window's current file changed (or was read again): the list follows it.
    void CurrentFileChanged();
    // Places the panels over the list column (the window's layout calls this).
    void Layout();

    // The question seam: `text` with Yes and No (and Cancel when `withCancel`); a warning
    // icon when `warning`. Replaced by tests that do not go through the window's confirmer.
    std::function<TModalResult(const QString& text, bool withCancel, bool warning)> Ask;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Held while the preview is waited for; what was held back runs when the last one goes.
    class Busy;

    void wireActions();
    void addSceneButtons();
    TCheckAction* check(const char* name) const;
    TSceneContext context() const;
    void refreshContext();
    void loadScenes();
    bool previewHolds() const;
    bool framesUnit() const;
    void showScene(TSceneClass& scene);
    void showTexts(const TSceneClass& scene);
    void turnOn();
    void turnOff();
    void openTitleEditor();
    void afterBusy();
    TModalResult ask(const QString& text, bool withCancel, bool warning);
    QString saveQuestion() const;

    TUIForm& form_;
    Tviewdm& viewdm_;
    TdmAction& dm_;
    TSceneList& scenes_;
    QWidget* client_;
    TSceneListModel* model_;
    QWidget* panel_;
    TSceneBase* sceneBase_;
    TSFrame* sframe_;
    TEditerTitresForm* titres_;
    TIntervalleForm* intervalle_;
    std::vector<QToolButton*> sceneButtons_;
    std::vector<QAction*> sceneButtonHolders_;
    QObject* canvas_ = nullptr;  // the video window, whose presses choose thumbnails

    bool on_ = false;
    int currentIndex_ = -1;
    int busy_ = 0;
    int pendingSelect_ = -1;      // a selection asked for while busy
    bool pendingFile_ = false;    // a current-file change while busy
    bool pendingClose_ = false;   // the editor was switched off while busy
    int selectWhenShown_ = -1;    // selected once the preview shows the list's video
    int sessionInterval_ = 0;     // the interval of CreerScnByIntervalle in this run
    bool titresPlaced_ = false;   // the title editor was placed beside the list column
};

}  // namespace ts
