/*
 * Builds the script engine around a pascal::Interpreter. Each CompileScript clears the
 * interpreter's declarations and runs registration again (file routines, constants and types,
 * graphics, then the OnCompile additions) before compiling Script, so procedures added in
 * OnCompile hold only for that compilation. RunScript runs only after a successful compilation and
 * replaces Messages with one result line. findfirst, findnext and findclose share a name listing
 * kept in the object between calls and dropped after each run. The macro functions attach a line
 * list to the global recorder or detach it.
 */
#include "script/vtscript.h"

#include "script/scriptgraphics.h"

#include "base/datetime.h"
#include "base/formatdatetime.h"
#include "base/text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace ts {
namespace {

// A failure of a declared routine: the script stops with this text.
[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

// Returns false when the path neither exists nor is a symlink (exists() is false for a dangling
// link, so isSymLink lets such links through); otherwise the result of QFile::moveToTrash.
bool moveToTrash(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return false;
    // A read-only file goes to the Trash writable, as the attributes are cleared first.
    if (!info.isSymLink() && info.isFile())
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner);
    // Qt finds the home Trash under the data folder but does not create that folder.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // False also when no data location is known or it cannot be created.
    if (data.isEmpty() || !QDir().mkpath(data))
        return false;
    QFile file(path);
    return file.moveToTrash();
}

}  // namespace

TVTScript::TVTScript()
{
    // A new engine ends any nested change left marked by an engine before it.
    MacroRecorder().Busy = false;
}

TVTScript::~TVTScript() = default;

// Adapts a Procedure that takes the argument variants to the interpreter's native form; no result
// is set.
bool TVTScript::AddProcedure(const QString& declaration, Procedure call)
{
    return interp_.AddRoutine(declaration, [call = std::move(call)](pascal::Call& c) { call(c.Variants()); });
}

bool TVTScript::AddRoutine(const QString& declaration, pascal::Native call)
{
    return interp_.AddRoutine(declaration, std::move(call));
}

// The declarations are cleared first so each compilation starts from none. The file routines and
// types come before DeclareScriptGraphics, which needs TColor, TFontStyle and TFontStyles;
// OnCompile runs after every built-in declaration.
void TVTScript::registration()
{
    interp_.ClearDeclarations();
    declareFiles();
    declareConstantsAndTypes();
    // The library's graphics: pens, brushes, fonts, canvas and bitmaps.
    DeclareScriptGraphics(interp_);
    if (OnCompile)
        OnCompile();
}

void TVTScript::declareFiles()
{
    // Lists the folder once, sorted by name ignoring case, and returns the folder with a trailing
    // delimiter plus the first name, or an empty string when nothing matches. For a folder d
    // holding b.avi and A.avi: findfirst gives d's path with A.avi, findnext b.avi, then an empty
    // string.
    interp_.AddRoutine(QStringLiteral("function findfirst(dossier:widestring;masque:widestring):widestring;"),
                       [this](pascal::Call& c) {
                           findFolder_ = IncludeTrailingPathDelimiter(c.String(0));
                           QString mask = c.String(1);
                           if (mask == u"*.*")
                               mask = QStringLiteral("*");  // every name, with or without a dot
                           // Hidden, read-only and folder entries too; "." and ".." never.
                           found_ = QDir(findFolder_).entryList({mask}, QDir::AllEntries | QDir::Hidden | QDir::System |
                                                                            QDir::NoDotAndDotDot,
                                                                QDir::Name | QDir::IgnoreCase);
                           foundIndex_ = 0;
                           c.Return(found_.isEmpty() ? QString() : findFolder_ + found_[foundIndex_++]);
                       });
    interp_.AddRoutine(QStringLiteral("function findnext:widestring;"), [this](pascal::Call& c) {
        // Past the end, or with no listing (before findfirst, after findclose or after a run),
        // returns an empty string.
        c.Return(foundIndex_ < found_.size() ? findFolder_ + found_[foundIndex_++] : QString());
    });
    interp_.AddRoutine(QStringLiteral("procedure findclose;"), [this](pascal::Call&) {
        found_.clear();
        foundIndex_ = 0;
    });
    interp_.AddRoutine(QStringLiteral("procedure showmessage(z:string);"), [this](pascal::Call& c) {
        if (OnShowMessage) {
            OnShowMessage(c.String(0));
        } else {
            std::fputs(c.String(0).toUtf8().constData(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        }
    });
    interp_.AddRoutine(QStringLiteral("procedure sleep(milli:Cardinal);"), [this](pascal::Call& c) {
        // For sleep(50) without OnSleep: slices of 20, 20 and 10 ms, with the stop flag checked
        // before each one.
        const auto ms = uint32_t(c.Integer(0));
        if (OnSleep) {
            OnSleep(ms);
            return;
        }
        // In slices, so that a stop request ends the wait.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!interp_.Stopping()) {
            const auto left = end - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero())
                break;
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(20)));
        }
    });
    // Without a handler and without a QCoreApplication, does nothing.
    interp_.AddRoutine(QStringLiteral("procedure processmessages;"), [this](pascal::Call&) {
        if (OnProcessMessages)
            OnProcessMessages();
        else if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    });
    interp_.AddRoutine(QStringLiteral("procedure forcedirectories(dir:widestring);"), [](pascal::Call& c) {
        const QString dir = c.String(0);
        // An empty name fails; mkpath creates every missing parent and succeeds on a folder that
        // already exists.
        if (dir.isEmpty() || !QDir().mkpath(dir))
            fail(QStringLiteral("Cannot create the folder '%1'").arg(dir));
    });
    interp_.AddRoutine(QStringLiteral("function changefileext(fichier:widestring;ext:widestring):widestring;"),
                       [](pascal::Call& c) { c.Return(ChangeFileExt(c.String(0), c.String(1))); });
    interp_.AddRoutine(QStringLiteral("function deletefiletorecyclebin(fichier:widestring):Boolean;"),
                       [](pascal::Call& c) { c.Return(moveToTrash(c.String(0))); });
    interp_.AddRoutine(QStringLiteral("procedure renamefile(oldfile,newname:widestring);"), [](pascal::Call& c) {
        const QString from = c.String(0), to = c.String(1);
        // Never replaces an existing file (QFile::rename refuses).
        QFile file(from);
        // A failure stops the script with QFile's error text.
        if (!file.rename(to))
            fail(QStringLiteral("Cannot rename '%1' to '%2': %3").arg(from, to, file.errorString()));
    });
    // These three pass straight to the name helpers of base/text.h.
    interp_.AddRoutine(QStringLiteral("function extractfilename(fichier:widestring):widestring;"),
                       [](pascal::Call& c) { c.Return(ExtractFileName(c.String(0))); });
    interp_.AddRoutine(QStringLiteral("function extractfilepath(fichier:widestring):widestring;"),
                       [](pascal::Call& c) { c.Return(ExtractFilePath(c.String(0))); });
    interp_.AddRoutine(QStringLiteral("function extractfileext(fichier:widestring):widestring;"),
                       [](pascal::Call& c) { c.Return(ExtractFileExt(c.String(0))); });
}

void TVTScript::declareConstantsAndTypes()
{
    interp_.AddConstant(QStringLiteral("clMoneyGreen"), QStringLiteral("Integer"), QStringLiteral("12639424"));
    interp_.AddConstant(QStringLiteral("clSkyBlue"), QStringLiteral("Integer"), QStringLiteral("15780518"));
    interp_.AddConstant(QStringLiteral("clCream"), QStringLiteral("Integer"), QStringLiteral("15793151"));
    interp_.AddConstant(QStringLiteral("SecsPerDay"), QStringLiteral("Longint"), QStringLiteral("86400"));
    interp_.AddConstant(QStringLiteral("MSecPerDay"), QStringLiteral("Longint"), QStringLiteral("86400000"));
    const std::pair<const char*, const char*> types[] = {
        {"TAlignment", "(taLeftJustify, taRightJustify, taCenter)"},
        {"HResult", "LongInt"},
        {"TGUID", "record D1: LongWord; D2: Word; D3: Word; D4: array[0..7] of Byte; end;"},
        {"TCLSID", "TGUID"},
        {"TIID", "TGUID"},
        {"TPoint", "record x,y: Longint; end;"},
        {"TScrollBarKind", "(sbHorizontal, sbVertical)"},
        {"TScrollBarInc", "SmallInt"},
        {"TFormBorderStyle", "(bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin)"},
        {"TBorderStyle", "TFormBorderStyle"},
        {"TWindowState", "(wsNormal, wsMinimized, wsMaximized)"},
        {"TFormStyle", "(fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop)"},
        {"TPosition", "(poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter, poMainFormCenter, poOwnerFormCenter)"},
        {"TPrintScale", "(poNone, poProportional, poPrintToFit)"},
        {"TCloseAction", "(caNone, caHide, caFree, caMinimize)"},
        {"TBorderIcon", "(biSystemMenu, biMinimize, biMaximize, biHelp)"},
        {"TBorderIcons", "set of TBorderIcon"},
        {"THELPCONTEXT", "Longint"},
        {"TRect", "record Left, Top, Right, Bottom: Integer; end;"},
        {"TEditCharCase", "(ecNormal, ecUpperCase, ecLowerCase)"},
        {"TScrollStyle", "(ssNone, ssHorizontal, ssVertical, ssBoth)"},
        {"TComboBoxStyle", "(csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable)"},
        {"TCheckBoxState", "(cbUnchecked, cbChecked, cbGrayed)"},
        {"TListBoxStyle", "(lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable)"},
        {"TScrollCode", "(scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll)"},
        {"TEOwnerDrawState", "(odSelected, odGrayed, odDisabled, odChecked, odFocused, odDefault, odHotLight, odInactive, odNoAccel, odNoFocusRect, odReserved1, odReserved2, odComboBoxEdit)"},
        {"TTextLayout", "( tlTop, tlCenter, tlBottom )"},
        {"TOwnerDrawState", "set of TEOwnerDrawState"},
        {"TSHORTCUT", "WORD"},
        {"TSavePreferences", "(spRegistre,spPortable,spNone)"},
        // The graphics declarations scripts use without a canvas: colours and font styles.
        {"TColor", "Integer"},
        {"TFontStyle", "(fsBold, fsItalic, fsUnderline, fsStrikeOut)"},
        {"TFontStyles", "set of TFontStyle"},
    };
    for (const auto& [name, text] : types) {
        // "record ...;end;" as the Part writes it: the trailing ";" ends the declaration.
        QString body = QString::fromLatin1(text);
        // "record x,y: Longint; end;" becomes "record x,y: Longint; end"; an enumeration such as
        // "(wsNormal, wsMinimized, wsMaximized)" has no trailing ";" and passes unchanged.
        if (body.endsWith(u';'))
            body.chop(1);
        interp_.AddType(QString::fromLatin1(name), body);
    }
    const std::pair<const char*, const char*> colours[] = {
        {"clBlack", "$000000"}, {"clMaroon", "$000080"}, {"clGreen", "$008000"}, {"clOlive", "$008080"},
        {"clNavy", "$800000"},  {"clPurple", "$800080"}, {"clTeal", "$808000"},  {"clGray", "$808080"},
        {"clSilver", "$C0C0C0"}, {"clRed", "$0000FF"},   {"clLime", "$00FF00"},  {"clYellow", "$00FFFF"},
        {"clBlue", "$FF0000"},  {"clFuchsia", "$FF00FF"}, {"clAqua", "$FFFF00"}, {"clWhite", "$FFFFFF"},
        {"clNone", "$1FFFFFFF"}, {"clDefault", "$20000000"},
    };
    // Declared after the types, since these constants are typed TColor; the values are passed as
    // "$" hexadecimal text.
    for (const auto& [name, value] : colours)
        interp_.AddConstant(QString::fromLatin1(name), QStringLiteral("TColor"), QString::fromLatin1(value));
}

bool TVTScript::CompileScript()
{
    // While a script runs, compiling is refused and the previous compilation stays usable.
    Messages.clear();
    if (interp_.Running()) {
        // Its declarations and program are in use.
        Messages << QStringLiteral("A script is running") << QStringLiteral("### Compilation Failed");
        return false;
    }
    // Registration is redone on every compilation, so OnCompile handlers and their procedures are
    // current each time.
    registration();
    std::vector<pascal::Message> messages;
    // A failed compilation clears compiled_, so RunScript refuses until the next success.
    compiled_ = interp_.Compile(Script, messages);
    for (const pascal::Message& m : messages)
        Messages << m.ToString();
    Messages << (compiled_ ? QStringLiteral("*** Compilation succeeded ***") : QStringLiteral("### Compilation Failed"));
    return compiled_;
}

bool TVTScript::RunScript()
{
    Messages.clear();
    if (!compiled_) {
        Messages << QStringLiteral("### Compilation not Ready");
        return false;
    }
    QString error;
    int line = 0, col = 0;
    // `line` and `col` locate a runtime error and go into the failure line.
    const bool done = interp_.Run(&error, &line, &col);
    // A search left open does not carry over: findnext then returns an empty string until the next
    // findfirst.
    found_.clear();
    // Set, not appended: a refused compilation asked for during the run wrote its own lines.
    if (done)
        Messages = QStringList{QStringLiteral("*** Successfully Executed ***")};
    else
        Messages = QStringList{QStringLiteral("### Error while executing: [Runtime Error] (%1:%2): %3").arg(line).arg(col).arg(error)};
    return done;
}

// Re-targeting an already attached recorder drops the old list and starts over with `lines`.
void StartMacroRecording(QStringList& lines)
{
    TMacroRecorder& r = MacroRecorder();
    r.Target = &lines;
    // "at" quoted: bare, its "t" would be read as the short time.
    lines.clear();
    lines << QStringLiteral("//Macro saved on ") + FormatDateTime(QStringLiteral("dddddd 'at' tt"), LocalNow()) << QString()
          << QStringLiteral("begin");
}

void StopMacroRecording()
{
    TMacroRecorder& r = MacroRecorder();
    // Without an active recording nothing is appended, so a second Stop does nothing.
    if (!r.Target)
        return;
    r.Target->append(QStringLiteral("end."));
    r.Target = nullptr;
}

}  // namespace ts
