/*
 * Drives the Scenes Editor. It is a panel in the list column with the selected scene's picture and
 * texts (TSceneBase) over a list of scenes (TSFrame), whose view reads TSceneList through
 * TSceneListModel. TScenesEditor ties the panel to the form's actions: caEditerScenes turns it on
 * and off, the sa actions cut, merge and save, caEditerTitres opens the title editor, and the
 * scene export commands close it first. Selecting a scene seeks the preview, narrows its play
 * range and computes missing details, but only while the preview shows the list's own video. A
 * Busy counter marks work that talks to the preview. File changes, closes and selections that
 * arrive meanwhile are recorded and replayed from the event loop once the count is back to zero.
 */
#include "app/sceneseditor.h"

#include "app/appinfo.h"
#include "app/baseframe.h"
#include "app/intervalleform.h"
#include "app/listframe.h"
#include "app/programicons.h"
#include "app/titleeditor.h"
#include "app/uiform.h"
#include "app/videowindow.h"
#include "base/text.h"
#include "engine/dmaction.h"
#include "filelist/listfichierman.h"
#include "graphs/avifichier.h"
#include "graphs/viewdm.h"
#include "graphs/viewscenesource.h"
#include "scenes/scenedetails.h"
#include "scenes/scenelist.h"
#include "scenes/scnfile.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace ts {

namespace {

// Message boxes and labels break lines at LF; the texts of the program keep CR LF.
QString DisplayText(QString text)
{
    // Only CR LF pairs change; a lone CR or LF is left as it is.
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// A details source that answers for one frame read beforehand, so that a list operation
// that computes details does not wait on the preview in the middle of changing the list.
class FrameRead : public SceneDetailsSource {
public:
    FrameRead(int32_t frame, TSceneFrame data) : frame_(frame), data_(std::move(data)) {}

    // Only the frame captured at construction is answered; any other frame returns false.
    bool SeekFrame(int32_t frame, TSceneFrame& out) override
    {
        if (frame != frame_)
            return false;
        out = data_;
        return true;
    }

private:
    int32_t frame_;
    TSceneFrame data_;
};

}  // namespace

// --- The list box ---------------------------------------------------------------------------

TSceneListModel::TSceneListModel(TSceneList& list, QObject* parent) : QAbstractListModel(parent), list_(list) {}

int TSceneListModel::rowCount(const QModelIndex& parent) const
{
    // A list model has rows only at the root; any child index gets zero.
    return parent.isValid() ? 0 : list_.Count();
}

QVariant TSceneListModel::data(const QModelIndex& index, int role) const
{
    // A row past the list's current count gives no data.
    if (!index.isValid() || index.row() >= list_.Count())
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return list_.CaptionAt(index.row());
    return {};
}

// An empty reset tells every attached view that the whole list changed. Callers change TSceneList
// first and call this afterwards.
void TSceneListModel::Reset()
{
    beginResetModel();
    endResetModel();
}

// Refreshes one row's text and tool tip without resetting the view or its selection.
void TSceneListModel::CaptionChanged(int row)
{
    const QModelIndex i = index(row);
    emit dataChanged(i, i, {Qt::DisplayRole, Qt::ToolTipRole});
}

TSceneListView::TSceneListView(QWidget* parent) : QListView(parent)
{
    setObjectName(QStringLiteral("lb"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// The base class moves the current index first, so the row sent is the one just clicked.
void TSceneListView::mouseReleaseEvent(QMouseEvent* event)
{
    QListView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && currentIndex().isValid())
        emit selectRequested(currentIndex().row());
}

void TSceneListView::keyReleaseEvent(QKeyEvent* event)
{
    QListView::keyReleaseEvent(event);
    // Auto-repeated and modified keys send nothing. Only a plain release of a navigation key or
    // Delete selects, so holding an arrow key does not seek at every row it passes.
    if (event->isAutoRepeat() || (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)))
        return;
    switch (event->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Delete:
        if (currentIndex().isValid())
            emit selectRequested(currentIndex().row());
        break;
    default: break;
    }
}

// --- The panels -----------------------------------------------------------------------------

TSceneBase::TSceneBase(QWidget* parent) : QFrame(parent), pictureBox_(152, 32, 128, 96)
{
    setObjectName(QStringLiteral("SceneBase"));
    setFrameShape(QFrame::StyledPanel);
    // The size is fixed because every child below is placed at absolute coordinates within the
    // column width.
    setFixedSize(TBaseFrame::ColumnWidth, DesignHeight);

    labTitre = new QLabel(QStringLiteral("* Scenes Editor *"), this);
    labTitre->setObjectName(QStringLiteral("labTitre"));
    labTitre->setAlignment(Qt::AlignCenter);
    QFont bold = labTitre->font();
    bold.setBold(true);
    labTitre->setFont(bold);
    labTitre->setGeometry(4, 6, TBaseFrame::ColumnWidth - 8, 20);
    labTitre->setToolTip(DisplayText(QStringLiteral(
        "You have activated the Scenes Editor.\r\n"
        "With the buttons of the tool bar you may:\r\n"
        "- insert a scene, by cutting the scene at the current position of the video,\r\n"
        "- remove a scene, by merging it with the scene before it,\r\n"
        "- edit the title and sub-title of one or all scenes,\r\n"
        "- save the modified scenes in the scn file.\r\n"
        "You may also change the thumbnail image of a scene by clicking on the image of the video.")));

    // The labels are stacked every 20 pixels from y 32, at the left of the picture box that starts
    // at x 152.
    const auto label = [this](const char* name, int top) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(8, top, 140, 18);
        return l;
    };
    labScene = label("labScene", 32);
    labTimeStamp = label("labTimeStamp", 52);
    labDuree = label("labDuree", 72);
    labTimecode = label("labTimecode", 92);
    labDatecode = label("labDatecode", 112);
    labScene->setFont(bold);
    labTimeStamp->setToolTip(QStringLiteral("Position of the scene's first frame in the video"));
    labDuree->setToolTip(QStringLiteral("Length of the scene"));
    labTimecode->setToolTip(QStringLiteral("Tape timecode of the scene's first frame"));
    labDatecode->setToolTip(QStringLiteral("Date and time of recording of the scene's first frame"));

    // The box shows where pictures go; the picture itself is fitted inside it.
    box_ = new QFrame(this);
    box_->setObjectName(QStringLiteral("PictureBox"));
    box_->setFrameShape(QFrame::Box);
    // The frame is one pixel larger than the picture area on each side, so its border never covers
    // the picture.
    box_->setGeometry(pictureBox_.adjusted(-1, -1, 1, 1));
    image = new QLabel(this);
    image->setObjectName(QStringLiteral("image"));
    image->setScaledContents(true);
    image->setGeometry(pictureBox_);
    image->setCursor(Qt::PointingHandCursor);
    image->setToolTip(QStringLiteral("Click to put the video at the position of this image"));
    // Clicks on the picture and on the title box are caught by eventFilter and turned into
    // signals.
    image->installEventFilter(this);

    memoTitre = new QPlainTextEdit(this);
    memoTitre->setObjectName(QStringLiteral("memoTitre"));
    memoTitre->setReadOnly(true);
    memoTitre->setGeometry(8, 136, TBaseFrame::ColumnWidth - 16, 68);
    memoTitre->viewport()->setCursor(Qt::PointingHandCursor);
    memoTitre->setToolTip(QStringLiteral("Click to edit the title and subtitle."));
    // The title box takes no focus, so keys stay with the list; it serves only as a click target.
    memoTitre->setFocusPolicy(Qt::NoFocus);
    memoTitre->setContextMenuPolicy(Qt::NoContextMenu);
    // A text edit receives its mouse events on the viewport, so the filter goes there.
    memoTitre->viewport()->installEventFilter(this);
}

void TSceneBase::ShowPicture(const QImage& picture)
{
    // With no picture, the label is emptied and given back the whole box.
    if (picture.isNull()) {
        image->clear();
        image->setGeometry(pictureBox_);
        return;
    }
    // The label is moved to FitRect's rectangle for the picture's size, and scaled contents then
    // stretch the pixmap to fill that rectangle.
    image->setGeometry(FitRect(pictureBox_, picture.width(), picture.height()));
    image->setPixmap(QPixmap::fromImage(picture));
}

bool TSceneBase::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == image)
            emit imageClicked();
        else if (watched == memoTitre->viewport())
            emit memoClicked();
    }
    // The release is passed on, never consumed, so the watched widgets still handle it.
    return QFrame::eventFilter(watched, event);
}

TSFrame::TSFrame(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("SFrame"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    lb = new TSceneListView(this);
    layout->addWidget(lb, 1);
    labSelect = new QLabel(this);
    labSelect->setObjectName(QStringLiteral("labSelect"));
    labSelect->setAlignment(Qt::AlignCenter);
    layout->addWidget(labSelect);
}

// --- The editor -----------------------------------------------------------------------------

class TScenesEditor::Busy {
public:
    // A scope counter that may nest. Only the outermost Busy brings the count back to zero on
    // destruction, and that one schedules afterBusy.
    explicit Busy(TScenesEditor& editor) : editor_(editor) { ++editor_.busy_; }
    ~Busy()
    {
        if (--editor_.busy_ == 0)
            editor_.afterBusy();
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    TScenesEditor& editor_;
};

TScenesEditor::TScenesEditor(TUIForm& form, Tviewdm& viewdm, TdmAction& dm, TSceneList& scenes, QWidget* client)
    : QObject(&form), form_(form), viewdm_(viewdm), dm_(dm), scenes_(scenes), client_(client)
{
    setObjectName(QStringLiteral("ScenesEditor"));
    model_ = new TSceneListModel(scenes_, this);

    panel_ = new QWidget(client_);
    panel_->setObjectName(QStringLiteral("ScenesPanel"));
    panel_->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(panel_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    sceneBase_ = new TSceneBase(panel_);
    layout->addWidget(sceneBase_);
    sframe_ = new TSFrame(panel_);
    layout->addWidget(sframe_, 1);
    sframe_->lb->setModel(model_);
    // Built hidden; Layout shows the panel only when the editor is on and the form is in view mode
    // 0.
    panel_->hide();

    titres_ = new TEditerTitresForm(&form_);
    // The title editor previews its templates against the selected scene, or returns the text
    // unchanged when no scene is selected.
    titres_->Expand = [this](const QString& text) {
        const TSceneClass* scene = CurrentScene();
        if (!scene)
            return text;
        TSceneClass copy = *scene;  // expanding sets the datecode text of the scene
        return ExpandTemplate(text, copy, scenes_.Context());
    };
    intervalle_ = new TIntervalleForm(&form_);

    connect(sframe_->lb, &TSceneListView::selectRequested, this, &TScenesEditor::SelectScene);
    connect(sceneBase_, &TSceneBase::imageClicked, this, [this] {
        const TSceneClass* scene = CurrentScene();
        // A picture click seeks only when the preview shows this list's video and nothing else is
        // under way. The seek runs under Busy, so a file change or selection arriving during it
        // waits for afterBusy.
        if (on_ && scene && previewHolds() && !busy_) {
            Busy busy(*this);
            // Goes to the scene's thumbnail frame: FirstFrame 1000 with ThumbOffset 25 seeks to
            // frame 1025.
            form_.VueFrame()->GoTo(int64_t(scene->FirstFrame) + scene->ThumbOffset);
        }
    });
    connect(sceneBase_, &TSceneBase::memoClicked, this, [this] {
        // A click on the title box runs the Titles toggle, so the action's checked state follows
        // the window.
        if (TCheckAction* a = check("caEditerTitres"))
            a->ExecuteAction();
    });
    connect(titres_, &TEditerTitresForm::applyRequested, this, &TScenesEditor::ApplyTitles);
    // When the title window is closed by itself, the toggle is unchecked, so the next press opens
    // it again.
    connect(titres_, &TEditerTitresForm::closed, this, [this] {
        if (TCheckAction* a = check("caEditerTitres"); a && a->Checked())
            a->SetChecked(false);
    });
    // Once the preview shows the list's video the held-back selection can read its details.
    // Queued: the preview sets its play range after telling.
    connect(&viewdm_, &Tviewdm::videoShown, this, [this] {
        // The held-back selection is consumed here, and only when the editor is on and the preview
        // holds the list's video.
        if (on_ && selectWhenShown_ >= 0 && previewHolds()) {
            const int index = selectWhenShown_;
            selectWhenShown_ = -1;
            SelectScene(index);
        }
    }, Qt::QueuedConnection);
    // A press on the video chooses the thumbnail while the editor is on, instead of anything
    // else a press does there.
    canvas_ = form_.VueFrame()->vw();
    // The filter is installed on the video canvas itself. eventFilter compares against canvas_ and
    // consumes the press only while on_ is true.
    canvas_->installEventFilter(this);

    // Ask is a replaceable member; by default it is the message-box question in ask.
    Ask = [this](const QString& text, bool withCancel, bool warning) { return ask(text, withCancel, warning); };
    addSceneButtons();
    wireActions();
}

TScenesEditor::~TScenesEditor() = default;

TCheckAction* TScenesEditor::check(const char* name) const
{
    return form_.ActionAs<TCheckAction>(QString::fromLatin1(name));
}

TSceneClass* TScenesEditor::CurrentScene() const
{
    return scenes_.SceneAt(currentIndex_);
}

void TScenesEditor::addSceneButtons()
{
    QToolBar* bar = form_.MainBar();
    // The scene buttons go where the list buttons are, which they replace while shown.
    QAction* before = nullptr;
    // Looks for the tool button whose action is naVider. The scene buttons go before it, or at the
    // end of the bar when it is not found.
    for (QAction* holder : bar->actions())
        if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(holder));
            b && b->defaultAction() == form_.ficman().naVider) {
            before = holder;
            break;
        }
    if (QAction* a = form_.Action(QStringLiteral("caEditerScenes")))
        a->setIcon(ProgramIcon("view-list-details", TProgramIcon::SceneList));
    // No standard picture says "cut here" or "merge": the scene buttons say it in words.
    const struct {
        const char* name;
        const char* text;
    } buttons[] = {{"saSupprimerScene", "Merge"}, {"saInsererScene", "Cut here"}, {"caEditerTitres", "Titles"},
                   {"saEnregistrerScn", "Save scn"}};
    for (const auto& [name, text] : buttons) {
        QAction* a = form_.Action(QString::fromLatin1(name));
        if (!a)
            continue;
        a->setIconText(QString::fromLatin1(text));
        auto* b = new QToolButton(bar);
        // Object names drop the two-letter prefix: saInsererScene gives tbInsererScene.
        b->setObjectName(QStringLiteral("tb") + QString::fromLatin1(name).mid(2));
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setAutoRaise(true);
        b->setIconSize(bar->iconSize());
        b->setFocusPolicy(Qt::NoFocus);
        sceneButtons_.push_back(b);
        // insertWidget and addWidget return the QAction that holds the button in the bar. Hiding
        // that holder is what hides the button, so the holders are kept.
        sceneButtonHolders_.push_back(before ? bar->insertWidget(before, b) : bar->addWidget(b));
    }
    // A separator closes the group; it is hidden and shown with the buttons.
    sceneButtonHolders_.push_back(before ? bar->insertSeparator(before) : bar->addSeparator());
    for (QAction* holder : sceneButtonHolders_)
        holder->setVisible(false);
}

void TScenesEditor::wireActions()
{
    if (TCheckAction* a = check("caEditerScenes")) {
        // Returns true in every case, so turning the editor on always goes ahead after the views
        // are left.
        a->InternalPrepare = [this] {
            // The editor lives in the list column, so it opens in the normal view.
            for (const char* view : {"caVideoSeule", "caVueReduite"})
                if (TCheckAction* v = check(view); v && v->Checked())
                    v->SetChecked(false);
            return true;
        };
        a->InternalTrueApply = [this] { turnOn(); };
        a->InternalFalseApply = [this] { turnOff(); };
    }
    // Neither the video alone nor the reduced view has room for the editor.
    for (const char* view : {"caVideoSeule", "caVueReduite"})
        if (TCheckAction* v = check(view))
            v->OnPrepare = [this] { return !on_; };

    if (TCheckAction* a = check("caEditerTitres")) {
        a->InternalPrepare = [this, a] {
            // A toggle always leads from the window's real state to the other one.
            if (a->Checked() != titres_->isVisible())
                a->SetChecked(titres_->isVisible());
            return true;
        };
        a->InternalTrueApply = [this] { openTitleEditor(); };
        // Unchecking Titles also turns off the Ctrl shortcuts that openTitleEditor turned on.
        a->InternalFalseApply = [this] {
            if (TCheckAction* c = check("caCTRLShortcuts"))
                c->SetChecked(false);
            titres_->hide();
        };
    }

    // Sets a TNopeAction's apply function by name; an action that is missing or of another type is
    // skipped.
    const auto nope = [this](const char* name, std::function<void()> f) {
        if (auto* a = form_.ActionAs<TNopeAction>(QString::fromLatin1(name)))
            a->InternalApply = std::move(f);
    };
    nope("saInsererScene", [this] { InsertScene(); });
    nope("saSupprimerScene", [this] { DeleteScene(); });
    nope("saEnregistrerScn", [this] { SaveScenes(); });
    if (TCustomAbstractAction* a = form_.Action(QStringLiteral("saInsererScene")))
        a->setToolTip(QStringLiteral("Add a scene by cutting at the current position in the video"));
    if (TCustomAbstractAction* a = form_.Action(QStringLiteral("saSupprimerScene")))
        a->setToolTip(QStringLiteral("Delete the selected scene"));
    if (TCustomAbstractAction* a = form_.Action(QStringLiteral("saEnregistrerScn")))
        a->setToolTip(QStringLiteral("Save the scenes in the scn file"));

    // The commands that read or cut along the scn file want the editor closed first.
    for (const char* name : {"ccCutScenes", "ccExporterScenesTexte", "ccExporterScenesExcel", "ccExporterScenesCalc",
                             "ccExporterScenesWriter", "ccExporterScenesWord"}) {
        auto* a = form_.ActionAs<TNopeAction>(QString::fromLatin1(name));
        // A command with no apply function has nothing to wrap and is left as it is.
        if (!a || !a->InternalApply)
            continue;
        const bool word = QLatin1StringView(name) == u"ccExporterScenesWord";
        // The command's own apply is captured and runs only after any question and after the
        // editor has closed. A Cancel or a failed save keeps it from running.
        a->InternalApply = [this, run = a->InternalApply, word] {
            if (word && Ask(QStringLiteral("Caution !\r\nThis command is no longer available on Windows 10 or later.\r\n"
                                           "You should use Libre Office instead to export scenes.\r\n"
                                           "Do you still want to run it on your system ?"),
                            false, true) != mrYes)
                return;
            if (ConfirmCloseScenesEditor())
                run();
        };
    }

    if (auto* a = form_.ActionAs<TIntegerAction>(QStringLiteral("ccCreerScnByIntervalle")))
        a->OnPrepare = [this](int32_t& v) {
            // The interval is read from iaIntervalle once per session. After that, the last value
            // entered is offered again.
            if (sessionInterval_ <= 0)
                if (auto* stored = form_.ActionAs<TIntegerAction>(QStringLiteral("iaIntervalle")))
                    sessionInterval_ = stored->Value();
            intervalle_->Edit1->setText(QString::number(sessionInterval_));
            intervalle_->exec();
            // Cancelling the dialog cancels the command. An accepted value becomes the action's
            // value and the session's next default.
            if (!intervalle_->Accepted)
                return false;
            v = intervalle_->Value;
            sessionInterval_ = v;
            return true;
        };
}

// --- Context and loading --------------------------------------------------------------------

TSceneContext TScenesEditor::context() const
{
    // Gathers the video, date-code format and duration format that scene texts are made with. Each
    // part keeps its default when the file or action is missing.
    TSceneContext c;
    if (const TaviFichierPtr& f = form_.CurrentFile())
        c.Video = SceneVideoOf(*f);
    if (auto* a = form_.ActionAs<TWidestringAction>(QStringLiteral("waFormatAfficherDatecode")))
        c.DatecodeFormat = a->Value();
    if (auto* a = form_.ActionAs<TIntegerAction>(QStringLiteral("iaFormatDuree")))
        c.DurationFormat = a->Value();
    return c;
}

void TScenesEditor::refreshContext()
{
    // The texts of the list's scenes come from its own video only.
    const TaviFichierPtr& f = form_.CurrentFile();
    // When the current file is another video, the context is left unchanged.
    if (f && f->FileName == scenes_.VideoPath())
        scenes_.SetContext(context());
}

void TScenesEditor::loadScenes()
{
    scenes_.SetContext(context());
    // After a load no scene is selected, and the views are rebuilt from the new list.
    scenes_.LoadScenesForCurrentVideo();
    currentIndex_ = -1;
    model_->Reset();
}

bool TScenesEditor::previewHolds() const
{
    // Files are compared by path: seeks and details are taken only when the preview is ready and
    // shows the list's video.
    return viewdm_.PreviewReady() && viewdm_.CurrentFile() && viewdm_.CurrentFile()->FileName == scenes_.VideoPath();
}

bool TScenesEditor::framesUnit() const
{
    return viewdm_.SeekingUnit() == TimeFormat::Frame;
}

void TScenesEditor::CurrentFileChanged()
{
    // A file change that arrives during a preview operation is recorded and handled by afterBusy,
    // not in the middle of that operation.
    if (busy_) {
        pendingFile_ = true;
        return;
    }
    const TaviFichierPtr& f = form_.CurrentFile();
    const QString path = f ? f->FileName : QString();
    // With the editor off, the list is simply loaded for the new file, which keeps it ready for
    // the scene keys.
    if (!on_) {
        loadScenes();
        return;
    }
    if (!path.isEmpty() && path == scenes_.VideoPath()) {
        // The same video read again (after a command): unsaved changes stay; otherwise the
        // list is read again, in case the command rewrote the scn file.
        scenes_.SetContext(context());
        const int keep = currentIndex_;
        if (!scenes_.Modified())
            loadScenes();
        // Keeps the same row, clamped into the reloaded list: row 7 in a list now holding 5 scenes
        // becomes 4. No selection (-1) becomes 0, which SelectScene ignores when the list is
        // empty.
        selectWhenShown_ = std::clamp(keep, 0, std::max(0, scenes_.Count() - 1));
        // If the preview does not show this video yet, the selection waits for videoShown.
        if (previewHolds())
            SelectScene(std::exchange(selectWhenShown_, -1));
        return;
    }
    // Another video, or none: the changes of the one left are saved or dropped first.
    if (scenes_.Modified() && !dm_.Settings.SkipConfirmation && Ask(saveQuestion(), false, false) == mrYes)
        SaveScenes();
    // Changes are saved only on Yes, and never when SkipConfirmation is set. The flag is then
    // cleared whatever happened, so the next file's list does not start out modified.
    scenes_.SetModified(false);
    if (!f) {
        // With no file left, the editor closes itself through its toggle.
        if (TCheckAction* a = check("caEditerScenes"))
            a->SetChecked(false);
        return;
    }
    if (TCheckAction* a = check("caEditerTitres"); a && a->Checked())
        a->SetChecked(false);
    sframe_->labSelect->setText(f->Name);
    loadScenes();
    // The first scene is selected on the new file, at once or when the preview shows it.
    selectWhenShown_ = scenes_.Count() > 0 ? 0 : -1;
    if (selectWhenShown_ >= 0 && previewHolds())
        SelectScene(std::exchange(selectWhenShown_, -1));
}

// --- Opening and closing --------------------------------------------------------------------

void TScenesEditor::turnOn()
{
    if (on_)
        return;
    const TaviFichierPtr f = form_.CurrentFile();
    if (!f) {
        // Without a file, the toggle is unchecked again and nothing opens.
        if (TCheckAction* a = check("caEditerScenes"))
            a->SetChecked(false);
        return;
    }
    if (TCheckAction* c = check("caCTRLShortcuts"))
        c->SetChecked(true);
    // on_ is set before Layout, which shows the panel only when on_ is true.
    on_ = true;
    pendingClose_ = false;
    sframe_->labSelect->setText(f->Name);
    loadScenes();
    Layout();
    for (QAction* holder : sceneButtonHolders_)
        holder->setVisible(true);
    form_.UpdateActionStates();
    // Selects the first scene at once, or holds it for videoShown when the preview shows another
    // file.
    if (scenes_.Count() > 0) {
        if (previewHolds())
            SelectScene(0);
        else
            selectWhenShown_ = 0;
    }
    sframe_->lb->setFocus();
}

void TScenesEditor::turnOff()
{
    if (!on_)
        return;
    if (busy_) {
        // Closed once the preview has answered; meanwhile nothing may change the list.
        pendingClose_ = true;
        return;
    }
    // Ask is called only when there are unsaved changes and confirmation is not skipped. No drops
    // the changes; a failed save checks the toggle again and leaves the editor on.
    if (scenes_.Modified() && !dm_.Settings.SkipConfirmation && Ask(saveQuestion(), false, false) == mrYes
        && !SaveScenes()) {
        // The changes could not be saved: the editor stays open with them.
        if (TCheckAction* a = check("caEditerScenes"))
            a->SetChecked(true);
        return;
    }
    on_ = false;
    selectWhenShown_ = -1;
    pendingSelect_ = -1;
    if (TCheckAction* a = check("caEditerTitres"); a && a->Checked())
        a->SetChecked(false);
    panel_->hide();
    for (QAction* holder : sceneButtonHolders_)
        holder->setVisible(false);
    // The list stays loaded for the scene keys; what was not saved is dropped.
    loadScenes();
    if (TCheckAction* c = check("caCTRLShortcuts"))
        c->SetChecked(false);
    // The play range is given back as the whole video. The seek runs under Busy, so requests
    // arriving meanwhile are deferred.
    if (viewdm_.PreviewReady()) {
        viewdm_.RangeStart = 0;
        viewdm_.RangeEnd = viewdm_.Duration();
        // The graph stops at the end of the range it was last given: give it the whole video.
        Busy busy(*this);
        viewdm_.SeekTo(viewdm_.CurrentPosition());
        form_.VueFrame()->Tick();
    }
    // Setting the same view mode again lays the window out afresh now that the panel is hidden.
    form_.SetViewMode(form_.ViewMode());
    form_.UpdateActionStates();
    if (TListeFrame* l = form_.Lframe()) {
        l->raise();
        l->lf->setFocus();
    }
}

void TScenesEditor::Layout()
{
    // Only view mode 0 has a list column; in every other mode the panel stays hidden.
    if (!on_ || form_.ViewMode() != 0) {
        panel_->hide();
        return;
    }
    const TCheckAction* left = check("caListeGauche");
    const int w = client_->width(), h = client_->height(), col = TBaseFrame::ColumnWidth;
    // The panel takes the list column's place: at x 0 when the list is on the left, otherwise at
    // the window's width minus the column width.
    panel_->setGeometry(left && left->Checked() ? 0 : w - col, 0, col, h);
    // The properties panel and the file list stay behind, out of reach of the keyboard.
    form_.BaseFrame()->hide();
    form_.Lframe()->hide();
    panel_->show();
    panel_->raise();
}

void TScenesEditor::afterBusy()
{
    // After the caller has finished with the list: from the event loop.
    QTimer::singleShot(0, this, [this] {
        // If another operation has started before the timer fired, its own end schedules the
        // replay instead.
        if (busy_)
            return;
        // The order is file change, then close, then selection. A pending selection thus applies
        // to the list of the file now current, and only if the editor is still on.
        if (std::exchange(pendingFile_, false))
            CurrentFileChanged();
        if (std::exchange(pendingClose_, false)) {
            // The close goes ahead only if the toggle is still unchecked; checking it again
            // meanwhile cancels the close.
            const TCheckAction* a = check("caEditerScenes");
            if (a && !a->Checked())
                turnOff();
        }
        if (const int index = std::exchange(pendingSelect_, -1); index >= 0 && on_)
            SelectScene(index);
    });
}

// --- Questions ------------------------------------------------------------------------------

QString TScenesEditor::saveQuestion() const
{
    return QStringLiteral("Do you want to save the scenes in the scn file associated with ") + scenes_.VideoPath()
        + QStringLiteral("?\r\nIf no, then all changes will be lost.");
}

TModalResult TScenesEditor::ask(const QString& text, bool withCancel, bool warning)
{
    if (form_.Confirmer) {
        const TModalResult r = form_.Confirmer->Confirm(text, false, TConfirmKind::Question);
        // With a Confirmer, a question without Cancel turns any answer other than Yes into No.
        return withCancel || r == mrYes ? r : mrNo;
    }
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
    if (withCancel)
        buttons |= QMessageBox::Cancel;
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Question, ApplicationTitle(), DisplayText(text), buttons,
                    &form_);
    box.setDefaultButton(QMessageBox::Yes);
    switch (box.exec()) {
    case QMessageBox::Yes: return mrYes;
    case QMessageBox::No: return mrNo;
    // Any other result, such as closing the box, gives Cancel when Cancel was offered, else No.
    default: return withCancel ? mrCancel : mrNo;
    }
}

bool TScenesEditor::ConfirmCloseScenesEditor()
{
    if (!on_)
        return true;
    // The editor cannot close during a preview operation, so the command is refused.
    if (busy_)
        return false;
    const TModalResult r = Ask(QStringLiteral("To continue, you must close the Scenes Editor.\r\n"
                                              "Do you want to save the Editor scenes in the scn file first ?\r\n"
                                              "Otherwise any modifications made will be lost.\r\n"
                                              "If you type \"Cancel\", then the current operation will be aborted "
                                              "and the scene editor will not be closed"),
                               true, true);
    if (r == mrCancel)
        return false;
    if (r == mrYes && !SaveScenes())
        return false;
    // Set before unchecking, so turnOff, run by the toggle, does not ask about saving a second
    // time.
    dm_.Settings.SkipConfirmation = true;
    if (TCheckAction* a = check("caEditerScenes"))
        a->SetChecked(false);
    // on_ tells whether turnOff really closed the editor.
    return !on_;
}

bool TScenesEditor::CloseQuery()
{
    // The window may close without a question when the editor is off, nothing has changed or
    // confirmation is skipped.
    if (!on_ || !scenes_.Modified() || dm_.Settings.SkipConfirmation)
        return true;
    if (Ask(saveQuestion(), false, false) != mrYes)
        return true;
    // No lets the window close and drops the changes; after Yes, only a failed save keeps it open.
    return SaveScenes();
}

// --- Scenes ---------------------------------------------------------------------------------

void TScenesEditor::SelectScene(int index)
{
    if (index < 0 || index >= scenes_.Count())
        return;
    // A selection during a preview operation is held, and the newest one replaces any older one.
    if (busy_) {
        pendingSelect_ = index;
        return;
    }
    pendingSelect_ = -1;  // this one is newer
    Busy busy(*this);
    refreshContext();
    sframe_->lb->setCurrentIndex(model_->index(index));
    TSceneClass& scene = *scenes_.SceneAt(index);
    // Scene numbers are 1-based and set when a scene is shown: row 0 is Scene 1.
    scene.Number = index + 1;
    currentIndex_ = index;
    const bool preview = previewHolds();
    // The play range is set only when seeking is in frames, the unit of the scene bounds. A scene
    // of frames 100 to 249 (EndFrame 250) plays 100..249. A scene whose EndFrame is not above
    // FirstFrame gets its first frame alone.
    if (preview && framesUnit()) {
        viewdm_.RangeStart = scene.FirstFrame;
        viewdm_.RangeEnd = std::max<int64_t>(scene.FirstFrame, int64_t(scene.EndFrame) - 1);
    }
    // Details are computed once per scene, on its first selection, and only from the list's own
    // video.
    if (!scene.DetailsReady && preview) {
        TViewSceneSource source(viewdm_, scenes_.VideoPath());
        source.SetPictureSize(scene.ThumbnailSize);
        ComputeDetails(scene, source, scenes_.Context());
    }
    showScene(scene);
    form_.VueFrame()->Tick();
}

void TScenesEditor::showScene(TSceneClass& scene)
{
    // When the preview shows another file there is no seek, but the texts and picture are still
    // shown.
    if (previewHolds())
        viewdm_.SeekTo(scene.FirstFrame);
    showTexts(scene);
    sceneBase_->ShowPicture(scene.Thumbnail);
}

void TScenesEditor::showTexts(const TSceneClass& scene)
{
    // When FormatDuration gives no value, the scene's stored duration text is shown.
    const std::optional<QString> duration = FormatDuration(scene.FrameCountOf(), scenes_.Context());
    sceneBase_->labDuree->setText(QStringLiteral("Duration ") + duration.value_or(scene.DurationText));
    sceneBase_->labScene->setText(QStringLiteral("Scene ") + QString::number(scene.Number));
    sceneBase_->labDatecode->setText(scene.DatecodeText);
    sceneBase_->labTimecode->setText(scene.TimecodeText);
    sceneBase_->labTimeStamp->setText(scene.StartText);
    sceneBase_->memoTitre->setPlainText(scene.Title + u'\n' + scene.Subtitle);
}

void TScenesEditor::InsertScene()
{
    // A cut needs a position counted in frames in the list's own video.
    if (!on_ || busy_ || !previewHolds() || !framesUnit())
        return;
    refreshContext();
    const int64_t position = viewdm_.CurrentPosition();
    // Position 0 is refused, and so is any position too large for the int32 frame numbers used
    // below.
    if (position <= 0 || position > INT32_MAX)
        return;
    // The new scene's first frame is read before the list changes.
    TSceneFrame first;
    bool read = false;
    {
        Busy busy(*this);
        TViewSceneSource source(viewdm_, scenes_.VideoPath());
        if (const TSceneClass* any = scenes_.SceneAt(0))
            source.SetPictureSize(any->ThumbnailSize);
        read = source.SeekFrame(int32_t(position), first);
    }
    FrameRead frame(int32_t(position), std::move(first));
    // The list is given the pre-read frame only when the read succeeded. A negative index means no
    // scene was inserted.
    const int index = scenes_.InsertSceneAt(position, read ? &frame : nullptr);
    if (index < 0)
        return;
    model_->Reset();
    SelectScene(index);
}

void TScenesEditor::DeleteScene()
{
    if (!on_ || busy_)
        return;
    const QModelIndex selected = sframe_->lb->currentIndex();
    if (!selected.isValid())
        return;
    refreshContext();
    // The list returns the row to select next, negative when nothing was deleted.
    const int index = scenes_.DeleteScene(selected.row());
    if (index < 0)
        return;
    model_->Reset();
    SelectScene(index);
}

bool TScenesEditor::SaveScenes()
{
    const QString video = scenes_.VideoPath();
    // With no video or no scenes there is nothing to write, and that counts as success, so closing
    // is not blocked.
    if (video.isEmpty() || scenes_.Count() == 0)
        return true;
    // After the first successful save, the file record is marked as having a scn file, and the
    // properties panel and action states are refreshed.
    if (scenes_.SaveScenes(video)) {
        // The video has a scn file now: its record, the panel and the scene keys follow.
        if (const TaviFichierPtr& f = form_.CurrentFile(); f && f->FileName == video && !f->HasScn) {
            f->HasScn = true;
            if (const auto view = ShowFileProperties(f.get()))
                form_.BaseFrame()->Show(*view);
            form_.UpdateActionStates();
        }
        return true;
    }
    const QString scn = ChangeFileExt(video, QStringLiteral(".scn"));
    QString reason = QStringLiteral("the file cannot be written.");
    // The message names the scene limit when the list holds more than ScnMaxScenes; otherwise it
    // reports a write failure.
    if (scenes_.Count() > ScnMaxScenes)
        reason = QStringLiteral("a scn file holds at most %1 scenes.").arg(ScnMaxScenes);
    form_.ShowError(QStringLiteral("The scenes could not be saved in %1: %2\r\nThe changes are kept in the Scenes Editor.")
                        .arg(scn, reason));
    return false;
}

void TScenesEditor::ChooseThumbnail()
{
    TSceneClass* scene = CurrentScene();
    if (!on_ || busy_ || !scene || !previewHolds() || !framesUnit())
        return;
    // Offset from the scene start: position 1040 in a scene starting at 1000 gives ThumbOffset 40.
    // A position outside the scene is ignored.
    const int64_t offset = viewdm_.CurrentPosition() - scene->FirstFrame;
    if (offset < 0 || offset >= scene->FrameCountOf())
        return;
    scene->ThumbOffset = int32_t(offset);
    // The picture is copied from the preview at the scene's thumbnail size. If the copy fails, the
    // old picture stays but the new offset is kept.
    if (!scene->ThumbnailSize.isEmpty()) {
        QImage picture(scene->ThumbnailSize, QImage::Format_RGB888);
        if (viewdm_.Superposer().CopySnapshot(picture))
            scene->Thumbnail = std::move(picture);
    }
    sceneBase_->ShowPicture(scene->Thumbnail);
    scenes_.SetModified();
}

void TScenesEditor::openTitleEditor()
{
    if (TCheckAction* c = check("caCTRLShortcuts"))
        c->SetChecked(true);
    QString title, subtitle;
    if (const TSceneClass* scene = CurrentScene()) {
        refreshContext();
        // The title editor is given templates collapsed from the scene's current title and
        // subtitle.
        title = CollapseTemplate(scene->Title, *scene, scenes_.Context());
        subtitle = CollapseTemplate(scene->Subtitle, *scene, scenes_.Context());
    }
    titres_->SetTemplates(title, subtitle);
    // The window is placed beside the list column only the first time it opens; afterwards it
    // keeps its own position.
    if (!titres_->isVisible()) {
        // Beside the list column the first time, over the video.
        if (!std::exchange(titresPlaced_, true))
            titres_->move(form_.mapToGlobal(QPoint(TBaseFrame::ColumnWidth + 20, 60)));
    }
    titres_->show();
    titres_->raise();
}

void TScenesEditor::ApplyTitles(int mode)
{
    TSceneClass* current = CurrentScene();
    if (!on_ || busy_ || !current)
        return;
    refreshContext();
    const QString title = titres_->edTitre->text(), subtitle = titres_->edSoustitre->text();
    // ApplyCurrent changes one scene and refreshes its row, ApplyAll changes every scene, and any
    // other mode does nothing.
    if (mode == TEditerTitresForm::ApplyCurrent) {
        current->Title = ExpandTemplate(title, *current, scenes_.Context());
        current->Subtitle = ExpandTemplate(subtitle, *current, scenes_.Context());
        scenes_.SetCaption(currentIndex_, SceneCaption(*current));
        model_->CaptionChanged(currentIndex_);
    } else if (mode == TEditerTitresForm::ApplyAll) {
        {
            Busy busy(*this);
            const bool preview = previewHolds();
            TViewSceneSource source(viewdm_, scenes_.VideoPath());
            for (int i = 0; i < scenes_.Count(); ++i) {
                TSceneClass& scene = *scenes_.SceneAt(i);
                // Missing details are computed before each scene's template is expanded, with the
                // play range narrowed to that scene as SelectScene does.
                if (preview && framesUnit()) {
                    viewdm_.RangeStart = scene.FirstFrame;
                    viewdm_.RangeEnd = std::max<int64_t>(scene.FirstFrame, int64_t(scene.EndFrame) - 1);
                }
                if (!scene.DetailsReady && preview) {
                    source.SetPictureSize(scene.ThumbnailSize);
                    ComputeDetails(scene, source, scenes_.Context());
                }
                scene.Title = ExpandTemplate(title, scene, scenes_.Context());
                scene.Subtitle = ExpandTemplate(subtitle, scene, scenes_.Context());
                scenes_.SetCaption(i, SceneCaption(scene));
            }
            // The views are reset once after the loop, still inside Busy, so a selection request
            // made meanwhile waits.
            model_->Reset();
        }
        scenes_.SetModified();
        // The selected scene is shown and played again, not the last one read.
        SelectScene(currentIndex_);
        return;
    } else {
        return;
    }
    sceneBase_->memoTitre->setPlainText(current->Title + u'\n' + current->Subtitle);
    scenes_.SetModified();
}

bool TScenesEditor::eventFilter(QObject* watched, QEvent* event)
{
    // The window may be half destroyed when its last events come: only the pointer is compared.
    if (event->type() == QEvent::MouseButtonPress && on_ && watched == canvas_
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // The press is consumed, so the video does not act on it as well.
        ChooseThumbnail();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace ts
