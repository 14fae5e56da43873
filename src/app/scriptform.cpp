/*
 * Builds the script window: a Pascal editor above a read-only message pane, with a toolbar, menus
 * and buttons for file, run and macro actions. A TFichierMan handles files and calls back into
 * NewScript, openFile and saveFile here. Execute compiles the editor's text and runs it in the GUI
 * thread, while the interpreter's poll and sleep hooks pump the event loop, so Break and other
 * events still work during a run. RunProgramCall makes each program action that a script calls
 * wait for the main window's work to end. InstallScriptWindow attaches the window to the main form
 * and registers the form's actions in the script engine on each compile.
 */
#include "app/scriptform.h"

#include "app/appinfo.h"
#include "app/appliman.h"
#include "app/scripteditor.h"
#include "app/shellhelpers.h"
#include "app/uiform.h"
#include "filelist/listfichierman.h"
#include "script/vtscript.h"
#include "ui/readablecolour.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStringDecoder>
#include <QStyle>
#include <QTextBlock>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <set>

namespace ts {

namespace {

// The text of a new script: joined with newlines it gives five lines, the blank fourth one lying
// between begin and end.
const QStringList NewScriptLines = {
    QStringLiteral("//Write a script between begin and end."),
    QStringLiteral("//Don't forget to finish each command by ;"),
    QStringLiteral("begin"),
    QString(),
    QStringLiteral("end."),
};

// Statements run between two looks at the stop flag and the clock; far less than 1 ms.
constexpr uint64_t PollEvery = 4096;
// How long a script may keep the events waiting.
constexpr qint64 EventSliceMs = 20;

// Creates an action in list, using id both as its id and as its object name; an empty key string
// leaves it without a shortcut, and the hint serves as both tooltip and status tip.
template <typename A>
A* makeAction(TCustomVTActionList* list, const char* id, const char* caption, const char* key, const QString& hint)
{
    auto* a = new A(QString::fromLatin1(id), list);
    a->setObjectName(QString::fromLatin1(id));
    a->setText(QString::fromUtf8(caption));
    if (*key)
        a->setShortcut(QKeySequence(QString::fromLatin1(key)));
    a->setToolTip(hint);
    a->setStatusTip(hint);
    a->IncludePrefs = false;
    return a;
}

// Takes the desktop theme's icon by name, and the style's standard icon where the theme has none.
QIcon themeIcon(const QWidget* w, const char* name, QStyle::StandardPixmap fallback)
{
    return QIcon::fromTheme(QString::fromLatin1(name), w->style()->standardIcon(fallback));
}

}  // namespace

// script_ first points at the window's own TVTScript, and SetScript may later redirect it. The
// file manager is built before createActions reads its actions, and the new-file action is applied
// last, once the editor exists, so the window opens showing the new-script text.
TScriptForm::TScriptForm(QWidget* parent)
    : QMainWindow(parent, Qt::Window),
      al_script(this),
      ownScript_(std::make_unique<TVTScript>()),
      script_(ownScript_.get())
{
    setObjectName(QStringLiteral("ScriptForm"));
    setWindowTitle(QStringLiteral("Scripts for ") + ApplicationTitle());
    resize(760, 560);
    // By default messages and errors go to modal boxes over this window; callers may replace these
    // function members.
    ShowMessage = [this](const QString& text) { QMessageBox::information(this, ApplicationTitle(), text); };
    ShowError = [this](const QString& text) { QMessageBox::critical(this, ApplicationTitle(), text); };

    ficman_script = new TFichierMan(this);
    ficman_script->setObjectName(QStringLiteral("ficman_script"));
    ficman_script->Filter = QStringLiteral("Macro Files (*.txt)|*.txt");
    ficman_script->DefaultExtension = QStringLiteral(".txt");
    ficman_script->NewFileName = QStringLiteral("script.txt");
    ficman_script->DeleteExisting = ctAskif;
    ficman_script->ExistingOnly = false;
    ficman_script->SetRecentLength(50);
    ficman_script->SetInitialDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    dialogs_ = std::make_unique<TQtFileDialogs>(this);
    ficman_script->Dialogs = dialogs_.get();
    ficman_script->ShowInFileManager = ShowInFileManager;
    for (QAction* a : ficman_script->Actions())
        if (auto* f = dynamic_cast<TCustomAbstractAction*>(a))
            f->IncludePrefs = false;

    createActions();
    createWidgets();
    setupConnections();
    ficman_script->naNewFile->Apply();
}

TScriptForm::~TScriptForm()
{
    // The editor goes with the window's base class, after the members its handlers use.
    disconnect(Editor, nullptr, this, nullptr);
    // The document's undoCommandAdded handler goes too, since it reads ficman_script and the
    // status labels.
    disconnect(Editor->document(), nullptr, this, nullptr);
    // The recorder must not write into the lines of a window that is gone.
    if (MacroRecorder().Target == &recording_)
        MacroRecorder().Target = nullptr;
}

// Refused while a script runs, because Execute holds a reference to the current script, and
// refused for null. Once another script is set, the window's own script is released, so the window
// cannot switch back to it.
void TScriptForm::SetScript(TVTScript* script)
{
    if (running_ || !script)
        return;
    script_ = script;
    if (script_ != ownScript_.get())
        ownScript_.reset();
}

void TScriptForm::createActions()
{
    naExecuteMacro = makeAction<TNopeAction>(&al_script, "naExecuteMacro", "Execute", "F5", QStringLiteral("Exécuter la macro"));
    naExecuteMacro->ScriptName = QStringLiteral("ExecuteMacro");
    naStartMacro = makeAction<TNopeAction>(&al_script, "naStartMacro", "Start", "F3",
                                           QStringLiteral("Commencer à  enregistrer une macro"));
    naStopMacro = makeAction<TNopeAction>(&al_script, "naStopMacro", "Stop", "F4",
                                          QStringLiteral("Arrêter l'enregistrement de la macro"));
    naBreakScript = makeAction<TNopeAction>(&al_script, "naBreakScript", "Break", "Shift+F5",
                                            QStringLiteral("Stop the running script"));
    naExecuteMacro->setIcon(themeIcon(this, "media-playback-start", QStyle::SP_MediaPlay));
    naBreakScript->setIcon(themeIcon(this, "process-stop", QStyle::SP_BrowserStop));
    naStartMacro->setIcon(themeIcon(this, "media-record", QStyle::SP_DialogYesButton));
    naStopMacro->setIcon(themeIcon(this, "media-playback-stop", QStyle::SP_MediaStop));

    // The actions route to this window's methods through lambdas that capture this.
    naExecuteMacro->InternalApply = [this] { Execute(); };
    naBreakScript->InternalApply = [this] { StopScript(); };
    naStartMacro->InternalApply = [this] { startMacro(); };
    naStopMacro->InternalApply = [this] { stopMacro(); };

    TFichierMan& f = *ficman_script;
    f.naNewFile->setIcon(themeIcon(this, "document-new", QStyle::SP_FileIcon));
    f.waOpenFile->setIcon(themeIcon(this, "document-open", QStyle::SP_DialogOpenButton));
    f.naPasteFile->setIcon(themeIcon(this, "edit-paste", QStyle::SP_FileDialogContentsView));
    f.naSaveFile->setIcon(themeIcon(this, "document-save", QStyle::SP_DialogSaveButton));
    f.waSaveFileAs->setIcon(themeIcon(this, "document-save-as", QStyle::SP_DialogSaveButton));
    f.naParentFolder->setIcon(themeIcon(this, "folder", QStyle::SP_DirIcon));

    // Every key of the window works wherever its focus is.
    for (QAction* a : al_script.Actions())
        addAction(a);
    for (QAction* a : f.Actions())
        addAction(a);
}

void TScriptForm::createWidgets()
{
    ScriptBar = addToolBar(QStringLiteral("Scripts"));
    ScriptBar->setObjectName(QStringLiteral("ScriptBar"));
    ScriptBar->setMovable(false);
    ScriptBar->setIconSize(QSize(24, 24));
    TFichierMan& f = *ficman_script;
    for (QAction* a : std::initializer_list<QAction*>{f.naNewFile, f.waOpenFile, f.naPasteFile, f.naSaveFile, f.naParentFolder})
        ScriptBar->addAction(a);
    ScriptBar->addSeparator();
    ScriptBar->addAction(naExecuteMacro);
    ScriptBar->addAction(naBreakScript);
    auto* sep = new QWidget(ScriptBar);
    sep->setObjectName(QStringLiteral("sep"));
    sep->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ScriptBar->addWidget(sep);
    // The close button calls OnClosePage when it is set, and otherwise only hides the window.
    ScriptPageBtn = ScriptBar->addAction(themeIcon(this, "window-close", QStyle::SP_TitleBarCloseButton), QStringLiteral("Close"));
    ScriptPageBtn->setObjectName(QStringLiteral("ScriptPageBtn"));
    ScriptPageBtn->setToolTip(QStringLiteral("Close the page of Scripts"));
    connect(ScriptPageBtn, &QAction::triggered, this, [this] {
        if (OnClosePage)
            OnClosePage();
        else
            HideScripts();
    });

    auto* client = new QWidget(this);
    auto* row = new QHBoxLayout(client);
    row->setContentsMargins(8, 8, 8, 8);
    auto* split = new QSplitter(Qt::Vertical, client);
    split->setObjectName(QStringLiteral("ScriptSplitter"));
    Editor = new TScriptEditor(split);
    Editor->setObjectName(QStringLiteral("Editor"));
    Editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A fixed-pitch system font at 15 pixels; the tab stop is four spaces of that font, measured
    // with floating-point metrics.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(15);
    Editor->setFont(mono);
    Editor->setTabStopDistance(QFontMetricsF(mono).horizontalAdvance(u' ') * 4);
    HighlightPascal(Editor->document());
    Memo = new QPlainTextEdit(split);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    Memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo->setMinimumHeight(49);
    Memo->setToolTip(QStringLiteral("Double-click a message to go to its place"));
    // Double-clicks on the message pane's viewport are caught here and turned by eventFilter into
    // a jump to the place named in the message.
    Memo->viewport()->installEventFilter(this);
    split->addWidget(Editor);
    split->addWidget(Memo);
    // The editor gets four parts of any extra height for each part the message pane gets.
    split->setStretchFactor(0, 4);
    split->setStretchFactor(1, 1);
    split->setSizes({400, 100});
    row->addWidget(split, 1);

    Panel = new QWidget(client);
    Panel->setObjectName(QStringLiteral("Panel"));
    Panel->setFixedWidth(145);
    auto* side = new QVBoxLayout(Panel);
    side->setContentsMargins(8, 0, 0, 0);
    // Makes a push button that mirrors an action: a click triggers the action, the button follows
    // the action's enabled state from then on, and the tooltip adds the shortcut in the platform's
    // notation.
    const auto button = [this](QAction* a, const char* name, int width) {
        auto* b = new QPushButton(a->icon(), a->text(), Panel);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(a->toolTip() + QStringLiteral(" (") + a->shortcut().toString(QKeySequence::NativeText) + u')');
        b->setMinimumSize(width, 32);
        connect(b, &QPushButton::clicked, a, &QAction::trigger);
        connect(a, &QAction::enabledChanged, b, &QWidget::setEnabled);
        b->setEnabled(a->isEnabled());
        return b;
    };
    ExecuteBtn = button(naExecuteMacro, "ExecuteBtn", 120);
    BreakBtn = button(naBreakScript, "BreakBtn", 120);
    side->addStretch(1);
    side->addWidget(ExecuteBtn);
    side->addWidget(BreakBtn);
    auto* macros = new QGroupBox(QStringLiteral("Macros"), Panel);
    macros->setObjectName(QStringLiteral("Macros"));
    auto* inner = new QVBoxLayout(macros);
    StartMacroBtn = button(naStartMacro, "StartMacroBtn", 96);
    StopMacroBtn = button(naStopMacro, "StopMacroBtn", 96);
    inner->addWidget(StartMacroBtn);
    inner->addWidget(StopMacroBtn);
    side->addWidget(macros);
    row->addWidget(Panel, 0);
    setCentralWidget(client);

    statusBar()->setObjectName(QStringLiteral("statusbar"));
    StatusFile = new QLabel(this);
    StatusFile->setObjectName(QStringLiteral("StatusFile"));
    StatusState = new QLabel(this);
    StatusState->setObjectName(QStringLiteral("StatusState"));
    StatusState->setMinimumWidth(120);
    StatusPosition = new QLabel(this);
    StatusPosition->setObjectName(QStringLiteral("StatusPosition"));
    StatusPosition->setMinimumWidth(120);
    statusBar()->addWidget(StatusFile, 1);
    statusBar()->addPermanentWidget(StatusPosition);
    statusBar()->addPermanentWidget(StatusState);

    ScriptsMenu = menuBar()->addMenu(QStringLiteral("&Scripts"));
    ScriptsMenu->setObjectName(QStringLiteral("ScriptsMenu"));
    for (QAction* a : std::initializer_list<QAction*>{f.naNewFile, f.waOpenFile, f.naPasteFile, f.naSaveFile, f.waSaveFileAs})
        ScriptsMenu->addAction(a);
    ScriptsMenu->addSeparator();
    ScriptsMenu->addAction(f.naParentFolder);
    ScriptsMenu->addSeparator();
    for (int i = 0; i < 5; ++i)
        ScriptsMenu->addAction(f.naRecent[std::size_t(i)]);
    QMenu* macroMenu = menuBar()->addMenu(QStringLiteral("&Macros"));
    macroMenu->setObjectName(QStringLiteral("MacrosMenu"));
    macroMenu->addAction(naStartMacro);
    macroMenu->addAction(naStopMacro);
    macroMenu->addSeparator();
    macroMenu->addAction(naExecuteMacro);
    macroMenu->addAction(naBreakScript);

    // Polls for new macro lines every 200 ms; startMacro starts it and stopMacro stops it.
    recordingTimer_ = new QTimer(this);
    recordingTimer_->setInterval(200);
    // With no script running, Execute starts enabled and Break disabled.
    updateRunState();
}

void TScriptForm::setupConnections()
{
    TFichierMan& f = *ficman_script;
    // The file manager calls these for New, Open and Save; openFile and saveFile report their own
    // errors and return false on failure.
    f.OnNewFile = [this] { NewScript(); };
    f.OnOpenFile = [this](const QString& path) { return openFile(path); };
    f.OnSaveFile = [this](const QString& path) { return saveFile(path); };
    f.OnErrorOpenFile = [this](const QString&) { return true; };
    // Each undoable edit removes the error mark. It marks the document modified, except while
    // loading_ is set or while the file manager has no document.
    connect(Editor->document(), &QTextDocument::undoCommandAdded, this, [this] {
        Editor->setExtraSelections({});
        if (loading_ || ficman_script->DocumentState() == TFichierMan::None)
            return;
        ficman_script->SetModified();
        setStatus(QStringLiteral("Modified"));
    });
    connect(Editor, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        const QTextCursor c = Editor->textCursor();
        // The status bar shows a 1-based line and column.
        StatusPosition->setText(QStringLiteral("Line %1, Col %2").arg(c.blockNumber() + 1).arg(c.positionInBlock() + 1));
    });
    connect(recordingTimer_, &QTimer::timeout, this, &TScriptForm::showRecordedLines);
}

// --- Documents ------------------------------------------------------------------------------

void TScriptForm::NewScript()
{
    // loading_ brackets setPlainText so that the undo handler does not mark the document modified.
    loading_ = true;
    Editor->setExtraSelections({});
    Editor->setPlainText(NewScriptLines.join(u'\n'));
    loading_ = false;
    setStatus(QStringLiteral("New"));
    // Also clears the message pane and restores the editor's normal background.
    SetEditorColour(NormalColour());
}

bool TScriptForm::openFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowError(QStringLiteral("Cannot open the script %1:\n%2").arg(path, file.errorString()));
        return false;
    }
    // Scripts are read as UTF-8; one that is not (written on Windows) as Windows-1252.
    const QByteArray bytes = file.readAll();
    // When the UTF-8 decoder reports an error, the bytes are decoded again from the start as
    // Windows-1252, or as Latin-1 where that codec is unavailable.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        QStringDecoder ansi("windows-1252");
        text = ansi.isValid() ? ansi.decode(bytes) : QString::fromLatin1(bytes);
    }
    // Windows line ends become "\n" and one final newline is dropped; saveFile adds one back, so
    // open then save keeps a single trailing newline.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(u'\n'))
        text.chop(1);
    loading_ = true;
    Editor->setExtraSelections({});
    Editor->setPlainText(text);
    loading_ = false;
    setStatus(QStringLiteral("Open"));
    SetEditorColour(NormalColour());
    return true;
}

bool TScriptForm::saveFile(const QString& path)
{
    // Written beside under another name and renamed over the file when complete: a failed
    // save leaves the file as it was.
    QSaveFile file(path);
    QString text = Editor->toPlainText();
    // The file always ends with exactly one added newline check and is always written as UTF-8,
    // whatever encoding it was read in.
    if (!text.endsWith(u'\n'))
        text += u'\n';
    const QByteArray bytes = text.toUtf8();
    // Failing to open, writing short or failing to commit each report the error and return false;
    // only commit replaces the target file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        ShowError(QStringLiteral("Cannot save the script %1:\n%2").arg(path, file.errorString()));
        return false;
    }
    // The labels are set from the saved path itself, not through setStatus.
    StatusFile->setText(QFileInfo(path).fileName());
    StatusState->setText(QStringLiteral("Saved"));
    return true;
}

void TScriptForm::setStatus(const QString& state)
{
    // Only the file name of the file manager's current file is shown, not its full path.
    StatusFile->setText(QFileInfo(ficman_script->FileName()).fileName());
    StatusState->setText(state);
}

// --- Showing --------------------------------------------------------------------------------

void TScriptForm::ShowScripts()
{
    show();
    // raise and activateWindow bring the window to the front when it was already shown behind
    // others.
    raise();
    activateWindow();
}

void TScriptForm::HideScripts()
{
    hide();
}

void TScriptForm::closeEvent(QCloseEvent* event)
{
    // A script left running in a hidden window could not be stopped any more.
    StopScript();
    // The close is accepted, and OnClosePage lets the caller react, for instance by unchecking the
    // action that shows the window.
    event->accept();
    if (OnClosePage)
        OnClosePage();
}

bool TScriptForm::eventFilter(QObject* watched, QEvent* event)
{
    // A double-click in the message pane jumps to the place named in the clicked line; returning
    // true keeps the pane from handling the double-click itself.
    if (watched == Memo->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        gotoMessagePlace(Memo->cursorForPosition(at).block().text());
        return true;
    }
    // The main window closes: a running script ends, and this window with it.
    if (watched == parent() && event->type() == QEvent::Close) {
        StopScript();
        // Hidden on the next event-loop turn, and only if the main window really ended up hidden,
        // since the close may still be refused.
        QTimer::singleShot(0, this, [this] {
            if (auto* w = qobject_cast<QWidget*>(parent()); w && !w->isVisible())
                hide();
        });
    }
    return QMainWindow::eventFilter(watched, event);
}

// --- Running --------------------------------------------------------------------------------

QColor TScriptForm::NormalColour()
{
    // The editor's normal background is the application's tooltip base colour.
    return QApplication::palette().color(QPalette::ToolTipBase);
}

void TScriptForm::SetEditorColour(const QColor& colour)
{
    // Also clears the message pane and gives it the window's background colour.
    Memo->clear();
    QPalette memo = Memo->palette();
    memo.setColor(QPalette::Base, palette().color(QPalette::Window));
    Memo->setPalette(memo);
    QPalette editor = Editor->palette();
    editor.setColor(QPalette::Base, colour);
    Editor->setPalette(editor);
}

void TScriptForm::appendMessages(const QStringList& lines)
{
    for (const QString& line : lines)
        Memo->appendPlainText(line);
}

bool TScriptForm::gotoMessagePlace(const QString& message)
{
    // Takes the first "(line:col)" in the message, both 1-based: "[Error] (12:5) ..." puts the
    // cursor on block 11 at offset 4. Returns false when nothing matches or when the line lies
    // past the end of the document.
    static const QRegularExpression place(QStringLiteral("\\((\\d+):(\\d+)\\)"));
    const QRegularExpressionMatch m = place.match(message);
    if (!m.hasMatch())
        return false;
    const int line = m.captured(1).toInt(), col = m.captured(2).toInt();
    const QTextBlock block = Editor->document()->findBlockByNumber(line - 1);
    if (!block.isValid())
        return false;
    QTextCursor c(block);
    // length counts the block separator, so length-1 is the block's end; a column of 0 or one past
    // the end lands at the start or at the end.
    c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, std::clamp(col - 1, 0, int(block.length()) - 1));
    Editor->setTextCursor(c);
    // The line stays marked until the next edit or run.
    QTextEdit::ExtraSelection mark;
    // Light red on a light theme, dark red on a dark one: the line's text stays readable.
    mark.format.setBackground(IsDarkPalette(Editor->palette()) ? QColor(0x6a, 0x20, 0x20) : QColor(0xFF, 0xC8, 0xC8));
    // FullWidthSelection colours the whole width of the line; the cursor is collapsed so that the
    // mark is a line and not a range.
    mark.format.setProperty(QTextFormat::FullWidthSelection, true);
    mark.cursor = c;
    mark.cursor.clearSelection();
    Editor->setExtraSelections({mark});
    Editor->centerCursor();
    Editor->setFocus();
    return true;
}

void TScriptForm::updateRunState()
{
    // Execute and Break are enabled as opposites; the panel buttons follow them through
    // enabledChanged.
    naExecuteMacro->setEnabled(!running_);
    naBreakScript->setEnabled(running_);
}

void TScriptForm::Execute()
{
    // A second Execute during a run, such as a key press handled inside processEvents, is refused.
    if (running_)
        return;
    TVTScript& s = *script_;
    Memo->clear();
    Editor->setExtraSelections({});
    s.Script = Editor->toPlainText();
    // Compile messages are shown first; if compiling fails, the cursor goes to the first "[Error]"
    // message that names a place.
    const bool compiled = s.CompileScript();
    appendMessages(s.Messages);
    if (!compiled) {
        for (const QString& m : s.Messages)
            if (m.startsWith(u"[Error]") && gotoMessagePlace(m))
                break;
    }

    // The script keeps the events going between its statements and while it sleeps.
    running_ = true;
    updateRunState();
    // The current state text is kept and put back after the run.
    const QString state = StatusState->text();
    StatusState->setText(QStringLiteral("Running"));
    pascal::Interpreter& in = s.Interpreter();
    QElapsedTimer slice;
    slice.start();
    in.PollEvery = PollEvery;
    // Called every PollEvery statements, it processes events only after a 20 ms slice has passed,
    // so the window, including Break, stays responsive at little cost to the script.
    in.OnPoll = [&slice] {
        if (slice.elapsed() < EventSliceMs)
            return;
        QCoreApplication::processEvents();
        slice.restart();
    };
    // A sleep waits in the event loop for up to ms milliseconds and ends early once the
    // interpreter is stopping.
    s.OnSleep = [this, &in](uint32_t ms) {
        QElapsedTimer waited;
        waited.start();
        waitWhile([&] { return !in.Stopping() && waited.elapsed() < qint64(ms); });
    };
    s.OnShowMessage = [this](const QString& text) { ShowMessage(text); };
    // Procedures registered through ProgramCalls call RunProgramCall from within this call.
    const bool done = s.RunScript();
    // The hooks capture locals of this call (slice, in), so they are cleared before Execute
    // returns.
    in.OnPoll = nullptr;
    in.PollEvery = 0;
    s.OnSleep = nullptr;
    s.OnShowMessage = nullptr;
    running_ = false;
    updateRunState();
    StatusState->setText(state);

    appendMessages(s.Messages);
    // After a failed run, only the first message is tried for a place to mark.
    if (compiled && !done && !s.Messages.isEmpty())
        gotoMessagePlace(s.Messages.first());
    QPalette memo = Memo->palette();
    memo.setColor(QPalette::Base, NormalColour());
    Memo->setPalette(memo);
}

void TScriptForm::StopScript()
{
    if (!running_)
        return;
    // Besides stopping the interpreter, any work the main window is busy with is aborted, so that
    // a script waiting in RunProgramCall gets back control.
    script_->Stop();
    if (Busy && AbortWork && Busy())
        AbortWork();
}

void TScriptForm::waitWhile(const std::function<bool()>& busy)
{
    // A timer keeps the loop waking up when the work ends without an event of its own.
    QTimer tick;
    tick.start(10);
    // WaitForMoreEvents sleeps until an event or the 10 ms tick arrives, so busy() is checked at
    // least every 10 ms without spinning.
    while (busy())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Runs a program action for a script and then, if Busy is set, waits in the event loop until the
// main window is no longer busy. If the script is stopped during the wait, AbortWork is called
// once, and the wait still lasts until the work ends.
void TScriptForm::RunProgramCall(const std::function<void()>& call)
{
    call();
    if (!Busy)
        return;
    bool aborted = false;
    waitWhile([&] {
        if (!Busy())
            return false;
        if (!aborted && script_->Interpreter().Stopping()) {
            aborted = true;
            if (AbortWork)
                AbortWork();
        }
        return true;
    });
}

// --- Macros ---------------------------------------------------------------------------------

void TScriptForm::startMacro()
{
    // While recording, the editor is white and shows the lines already in recording_, which the
    // recorder keeps filling.
    SetEditorColour(Qt::white);
    StartMacroRecording(recording_);
    recordingOn_ = true;
    loading_ = true;
    Editor->setPlainText(recording_.join(u'\n'));
    loading_ = false;
    // recordingShown_ counts the lines already in the editor; the timer appends only those
    // recorded after them.
    recordingShown_ = recording_.size();
    // The recorded text replaces the document while loading_ suppresses the undo handler, so an
    // open file is marked modified here instead.
    if (ficman_script->DocumentState() != TFichierMan::None) {
        ficman_script->SetModified();
        setStatus(QStringLiteral("Modified"));
    }
    recordingTimer_->start();
}

void TScriptForm::showRecordedLines()
{
    if (!recordingOn_)
        return;
    // Appends each line recorded since the last tick, in order.
    for (; recordingShown_ < recording_.size(); ++recordingShown_)
        Editor->appendPlainText(recording_[recordingShown_]);
}

void TScriptForm::stopMacro()
{
    SetEditorColour(NormalColour());
    // The colour is reset even when no recording was on; nothing more happens if this window is
    // not recording or if the recorder now writes elsewhere.
    if (!recordingOn_ || MacroRecorder().Target != &recording_)
        return;
    showRecordedLines();
    StopMacroRecording();
    // The second call shows any lines that StopMacroRecording added to recording_.
    showRecordedLines();
    recordingOn_ = false;
    recordingTimer_->stop();
}

// --- The main window's script window ----------------------------------------------------------

namespace {

// Declares the program's actions in the engine; each call, run from a script, waits for the
// command or the search it started.
class ProgramCalls : public TScriptHost {
public:
    // Wraps each procedure that an action registers so that calling it from a script runs through
    // the window's RunProgramCall.
    ProgramCalls(TScriptForm& window, TVTScript& script) : window_(window), script_(script) {}

    bool AddProcedure(const QString& declaration, Procedure call) override
    {
        TScriptForm* w = &window_;
        // The wrapper keeps the window pointer and the moved call; args is passed on by reference
        // within the wrapper's own call.
        return script_.AddProcedure(declaration, [w, call = std::move(call)](const QVariantList& args) {
            w->RunProgramCall([&] { call(args); });
        });
    }

private:
    TScriptForm& window_;
    TVTScript& script_;
};

}  // namespace

// Creates the script window as a child of the main form, with an F12 check action that shows or
// hides it and is unchecked when the page closes. It also ties Busy and AbortWork to the form's
// command engine and file-list model, and makes each compile register the form's actions in the
// script engine.
TScriptForm* InstallScriptWindow(TUIForm& form)
{
    auto* w = new TScriptForm(&form);
    TVTAppliMan& am = form.am();

    auto* caScript = new TCheckAction(QStringLiteral("caScript"), &am);
    caScript->setObjectName(QStringLiteral("caScript"));
    caScript->ScriptName = QStringLiteral("Script");
    caScript->SetTrueCaption(QStringLiteral("Script"));
    caScript->SetFalseCaption(QStringLiteral("Script"));
    caScript->setShortcut(QKeySequence(Qt::Key_F12));
    // The action is added to both the form and the script window, so with WindowShortcut F12 works
    // in either one.
    caScript->setShortcutContext(Qt::WindowShortcut);
    caScript->IncludePrefs = false;
    caScript->setIcon(themeIcon(&form, "text-x-script", QStyle::SP_FileDialogDetailedView));
    caScript->InternalTrueApply = [w] { w->ShowScripts(); };
    caScript->InternalFalseApply = [w] { w->HideScripts(); };
    form.addAction(caScript);
    w->addAction(caScript);
    w->OnClosePage = [caScript] { caScript->SetChecked(false); };
    // The action also goes into every top-level menu whose title is "&?".
    for (QAction* top : form.menuBar()->actions())
        if (top->menu() && top->text() == u"&?")
            top->menu()->addAction(caScript);

    // The help of the program, from the script window too.
    w->ScriptBar->insertAction(w->ScriptPageBtn, am.caHelp);
    w->ScriptsMenu->addSeparator();
    w->ScriptsMenu->addAction(am.caHelp);
    w->addAction(am.caHelp);

    // Busy while the form's command engine runs or its file list is opening; AbortWork stops both
    // of them.
    w->Busy = [&form] { return form.ce().Running() || form.lfModel().IsOpening(); };
    w->AbortWork = [&form] {
        form.ce().AbortAll();
        form.lfModel().StopOpening();
    };
    // Scripts start no programs: the actions that open other programs or the file manager
    // are not declared.
    static const std::set<QString> startPrograms = {QStringLiteral("ccOpenFichierF3"), QStringLiteral("ccOpenFichierF4"),
                                                    QStringLiteral("ccFrameSnap"), QStringLiteral("ccDefaultPlayer"),
                                                    QStringLiteral("naParentFolder")};
    // On each compile a fresh host registers every action of the three lists that has a script
    // name and is not in startPrograms; scripts then call those actions through RunProgramCall.
    w->VTScript().OnCompile = [w, &form] {
        ProgramCalls host(*w, w->VTScript());
        const std::vector<TCustomVTActionList*> lists = {&form.am(), &form.al(), &form.ficman()};
        for (TCustomVTActionList* list : lists)
            for (TCustomAbstractAction* a : list->FrameworkActions())
                if (!a->ScriptName.isEmpty() && !startPrograms.count(a->InternalId))
                    a->RegisterInScript(host);
    };
    // The window watches the form's Close event in eventFilter, so that it can stop a running
    // script and hide itself.
    form.installEventFilter(w);
    return w;
}

}  // namespace ts
