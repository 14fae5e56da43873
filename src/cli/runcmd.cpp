/*
 * Runs the "commands" and "run" verbs on the desktop program's batch engine. Both turn their path
 * arguments into a deduplicated list of absolute file paths through collectFiles, which counts
 * what could not be taken, and load each path into a file list of TAfficherFichier records.
 * RunCommandsList prints every command and, for each file, whether it would be visible and
 * enabled. RunBatchCommand parses options, selects every file and hands the list to a
 * TCommandEngine. It then spins a Qt event loop until the engine reports the command's end, while
 * a timer polls a signal flag so SIGINT or SIGTERM aborts the run.
 */
#include "cli/runcmd.h"

#include "cli/cliconfirmer.h"
#include "cli/settingscmd.h"
#include "engine/commandengine.h"
#include "engine/dmaction.h"
#include "engine/renaming.h"
#include "filelist/fichierlistbox.h"
#include "filters/inlaysettings.h"
#include "filelist/playlist.h"
#include "filelist/threadopen.h"
#include "graphs/avifichier.h"
#include "media/bytestream.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include <unistd.h>

namespace ts {
namespace {

// Written only by onInterrupt and read only by the watch timer of RunBatchCommand; volatile
// sig_atomic_t makes the write from a signal handler well defined. Nothing in this file resets it,
// so one interrupt stays seen for the rest of the process.
volatile std::sig_atomic_t interrupted = 0;

// Does nothing but set the flag, since a signal handler may not call into Qt or the engine; the
// abort itself happens on the event loop.
void onInterrupt(int)
{
    interrupted = 1;
}

void printError(const QString& text)
{
    std::fprintf(stderr, "tapestamp-cli: %s\n", qPrintable(text));
}

// Only '*' and '?' count, so a name such as "tape[1].avi" is always taken as a plain path.
bool hasWildcard(const QString& path)
{
    return path.contains(u'*') || path.contains(u'?');
}

// The entries of the folder of `pattern` whose names match its last part ("*.avi",
// "tape?.dv"), in name order, as the file list expands a pattern: letter case counts,
// subfolders are not searched.
QStringList expandPattern(const QString& pattern)
{
    const QFileInfo info(pattern);
    const QString mask = info.fileName();
    // A relative pattern is resolved against the current folder, so every match comes back as an
    // absolute path.
    QDir folder = info.absoluteDir();
    QStringList matches;
    // Hidden and system entries are listed too, so a mask such as ".*" can match dotfiles, while
    // "." and ".." never match. Folders are included here and are dropped by the caller.
    for (const QString& name : folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                QDir::Name))
        if (TThreadOpen::MaskMatches(mask, name))
            matches << folder.absoluteFilePath(name);
    // Empty when nothing matches, and also when the folder cannot be listed.
    return matches;
}

// The files of the arguments: files as they are, folders searched through for their .avi
// files, .txt files read as playlists whose lines name files or patterns. Whatever cannot
// be read is reported with what it is (missing, a folder, a pipe, a device) and counted.
QStringList collectFiles(const QStringList& args, int& missing)
{
    QStringList files;
    // `path` taken when it is a regular file; `from` names the playlist that named it.
    const auto take = [&](const QString& path, const QString& from) {
        // An empty reason means the path can be taken.
        const QString reason = NotAFileReason(path);
        if (reason.isEmpty()) {
            files << QFileInfo(path).absoluteFilePath();
            return;
        }
        // A path that is neither present nor a symlink is reported as "no such file" whatever
        // NotAFileReason said; a dangling symlink fails QFileInfo::exists but keeps its own
        // reason.
        const QString why = QFileInfo::exists(path) || QFileInfo(path).isSymLink() ? reason : QStringLiteral("no such file");
        printError(from.isEmpty() ? QStringLiteral("%1: %2").arg(path, why)
                                  : QStringLiteral("%1: %2 (named by %3)").arg(path, why, from));
        // Each path that cannot be taken adds one to `missing`, which later makes the exit status
        // 1.
        ++missing;
    };
    // A pattern's matches; folders among them are left out, as the file list does.
    const auto takeMatches = [&](const QString& pattern, const QString& from) {
        QStringList matched;
        for (const QString& match : expandPattern(pattern))
            if (!QFileInfo(match).isDir())
                matched << match;
        // A pattern that matches only folders or nothing at all counts as one missing entry. For
        // example, "*.avi" in a folder whose only entry is a subfolder "x.avi" prints "no file
        // matches".
        if (matched.isEmpty()) {
            printError(from.isEmpty() ? QStringLiteral("%1: no file matches").arg(pattern)
                                      : QStringLiteral("%1: no file matches (named by %2)").arg(pattern, from));
            ++missing;
        }
        for (const QString& match : matched)
            take(match, from);
    };
    // The branches are tried in order: folder, .txt playlist, pattern, then plain path. A pattern
    // is expanded only when no entry of that exact name exists, so an existing file named "a*.avi"
    // is taken as it is.
    for (const QString& arg : args) {
        const QFileInfo info(arg);
        if (info.isDir()) {
            // The search is recursive. A folder without AVI files adds nothing and is not counted
            // as missing.
            QDirIterator it(arg, {QStringLiteral("*.avi"), QStringLiteral("*.AVI")}, QDir::Files,
                            QDirIterator::Subdirectories);
            QStringList found;
            while (it.hasNext())
                found << QFileInfo(it.next()).absoluteFilePath();
            // Sorting each folder's finds gives a stable order that does not depend on the
            // iterator's traversal order.
            found.sort();
            files << found;
        } else if (info.isFile() && info.suffix().compare(u"txt", Qt::CaseInsensitive) == 0) {
            for (const QString& entry : ReadPlayList(info.absoluteFilePath())) {
                // Only the last part is checked for wildcards, so a '*' in the folder part of a
                // playlist line stays literal.
                if (hasWildcard(QFileInfo(entry).fileName()))
                    takeMatches(entry, arg);
                else
                    take(entry, arg);
            }
        } else if (!info.exists() && !info.isSymLink() && hasWildcard(info.fileName())) {
            takeMatches(arg, QString());
        } else {
            take(arg, QString());
        }
    }
    // The first occurrence is kept, so a file named both directly and through its folder is
    // processed once, at its first position.
    files.removeDuplicates();
    return files;
}

// Why `cmd` does not apply to the file of `record`: what the file lacks for a rename by
// datecode or timecode, else what kept the file from being read (empty when nothing did).
QString notApplicableReason(const tAbstractCmd& cmd, const TSRFichier& record)
{
    // Null for a record that is not AVI; only the open error can then be reported.
    const auto* avi = dynamic_cast<const TaviFichier*>(&record);
    // Errors are checked first: a file that could not be opened or read is reported for that
    // reason, before anything about its codes.
    if (!record.OpenError.isEmpty())
        return record.OpenError;
    if (avi && !avi->ReadError.isEmpty())
        return avi->ReadError;
    const QString& name = cmd.Name();
    // Adding a timecode needs a usable timecode; the three datecode commands below need a usable
    // datecode.
    if (avi && name == u"AjouterTimecode" && !HasUsableTimecode(*avi))
        return QStringLiteral("it has no timecode");
    if (avi && (name == u"AjouterDatecode" || name == u"Renommer" || name == u"DateFichier") && !HasUsableDatecode(*avi))
        return QStringLiteral("it has no datecode");
    // An empty reason makes the caller print the message without parentheses.
    return QString();
}

// A setting given on the command line as NAME=VALUE; false when NAME is not one.
bool applySetting(TdmActionSettings& s, const QString& name, const QString& value)
{
    // Names are matched without regard to letter case, so "samefolder=1" sets SameFolder.
    const auto is = [&name](const char* n) { return name.compare(QLatin1StringView(n), Qt::CaseInsensitive) == 0; };
    // Only "true" in any case or "1" count as yes; "yes" or "on" set false.
    const bool yes = value.compare(u"true", Qt::CaseInsensitive) == 0 || value == u"1";
    if (is("SameFolder"))
        s.SameFolder = yes;
    else if (is("DossierSave"))
        s.DossierSave = value;
    else if (is("FichierF3"))
        s.FichierF3 = value;
    else if (is("FichierF4"))
        s.FichierF4 = value;
    else if (is("FichierFrameSnap"))
        s.FichierFrameSnap = value;
    else if (is("TemplateRenommer"))
        s.Rename.TemplateRenommer = value;
    else if (is("FormatRenommerDatecode"))
        s.Rename.FormatRenommerDatecode = value;
    else if (is("FormatAjouterDatecode"))
        s.Rename.FormatAjouterDatecode = value;
    else if (is("DatecodeAvant"))
        s.Rename.DatecodeAvant = yes;
    else if (is("TimecodeAvant"))
        s.Rename.TimecodeAvant = yes;
    else if (is("NumberDigits"))
        s.Rename.NumberDigits = value.toInt();
    else if (is("ConfirmedTimeDifference") || is("TimeDifference"))
        s.Conversion.ConfirmedTimeDifference = value.toDouble();
    else if (is("IncrustX"))
        s.Conversion.IncrustX = value.toInt();
    else if (is("IncrustY"))
        s.Conversion.IncrustY = value.toInt();
    else if (is("WhenIncrust"))
        s.Conversion.WhenIncrust = value.toInt();
    else if (is("DureeIncrustation"))
        s.Conversion.DureeIncrustation = value.toInt();
    else if (is("StandardDV"))
        s.Conversion.StandardDV = value.toInt();
    else if (is("RatioDV"))
        s.Conversion.RatioDV = value.toInt();
    else if (is("FrequenceDV"))
        s.Conversion.FrequenceDV = value.toInt();
    else if (is("InlayAlignment"))
        UpdateInlaySettings([&value](TInlaySettings& inlay) { inlay.InlayAlignment = uint8_t(std::clamp(value.toInt(), 0, 3)); });
    else
        return false;
    // True means the pair was used as a setting. On false, the caller passes the whole text to the
    // command as a parameter. Numbers that fail to parse become 0, and InlayAlignment is clamped,
    // so 7 gives 3 and -1 gives 0.
    return true;
}

// A progress bar with the file's name, percent and time left on a terminal; lines else.
class ProgressPrinter {
public:
    // The bar is drawn only when stderr is a terminal. When stderr is redirected, file names and
    // messages are printed as plain lines instead.
    explicit ProgressPrinter(TCommandEngine& ce) : tty_(isatty(STDERR_FILENO))
    {
        QObject::connect(&ce, &TCommandEngine::OnStartFichier,
                         [this](const TSRFichierPtr& f, const QStringList&, int) {
                             // Kept for the bar line, which repeats the name on each update.
                             name_ = f->Name;
                             if (!tty_)
                                 std::fprintf(stderr, "%s\n", qPrintable(name_));
                         });
        // Each progress run restarts the clock, so the time left is estimated for the current run
        // only.
        QObject::connect(&ce, &TCommandEngine::OnStartProgress, [this](int max) {
            max_ = max;
            clock_.start();
        });
        QObject::connect(&ce, &TCommandEngine::OnSetProgress, [this](int value) { show(value); });
        QObject::connect(&ce, &TCommandEngine::OnEndProgress, [this] { clear(); });
        // On a terminal, messages are left out so they do not break the bar's single line.
        QObject::connect(&ce, &TCommandEngine::OnMessageCommand, [this](const QString& msg) {
            if (!tty_)
                std::fprintf(stderr, "%s\n", qPrintable(msg));
        });
        // The bar is erased first so the error starts on a clean line, and line breaks become ": "
        // to keep the error on one line.
        QObject::connect(&ce, &TCommandEngine::OnErrorCommand, [this](const QString& msg, int) {
            clear();
            printError(QString(msg).replace(u'\n', QStringLiteral(": ")));
        });
    }

private:
    void show(int value)
    {
        // A maximum of zero or less means no known length, and returning early also avoids
        // dividing by it.
        if (!tty_ || max_ <= 0)
            return;
        const double part = std::clamp(double(value) / max_, 0.0, 1.0);
        QString left;
        // The estimate waits for 1% of progress, because extrapolating from a tiny fraction gives
        // wild values.
        if (part > 0.01) {
            // Remaining time is elapsed × (1 − part) / part. For example, 20 000 ms elapsed at 25%
            // gives 20 000 × 0.75 / 0.25 = 60 000 ms, shown as "60 s left".
            const qint64 ms = qint64(double(clock_.elapsed()) * (1 - part) / part);
            left = QStringLiteral(" %1 s left").arg(ms / 1000);
        }
        // "\r\033[K" returns to the line start and erases the line, and no newline follows, so
        // each update overwrites the last.
        std::fprintf(stderr, "\r\033[K%s %3d%%%s", qPrintable(name_), int(part * 100), qPrintable(left));
        shown_ = true;
    }
    void clear()
    {
        // The erase is written only when a bar is on the line, so plain output is never wiped.
        if (shown_)
            std::fprintf(stderr, "\r\033[K");
        shown_ = false;
    }

    bool tty_;
    bool shown_ = false;
    QString name_;
    int max_ = 0;
    QElapsedTimer clock_;
};

}  // namespace

// Exit status 1 when any argument could not be taken, even though the table is still printed.
int RunCommandsList(const QStringList& args)
{
    TdmAction dm;
    int missing = 0;
    const QStringList files = collectFiles(args, missing);
    TFichierListbox2 list;
    list.SetFichierClass(FichierClassOf<TAfficherFichier>());
    std::vector<TSRFichierPtr> records;
    for (const QString& f : files)
        records.push_back(list.AddFile(f));
    // Every command is listed, including those not yet available, which are marked as such.
    for (int i = 0; i < dm.cl.Count(); ++i) {
        tAbstractCmd* cmd = dm.cl.At(i);
        std::printf("%-22s %s%s\n", qPrintable(cmd->Name()), qPrintable(TdmAction::Description(cmd->Name())),
                    dm.Available(cmd) ? "" : " (not available yet)");
        for (const TSRFichierPtr& r : records) {
            // Both flags start true, and whatever FileCondition leaves in them is what gets
            // printed.
            bool visible = true, enabled = true;
            cmd->FileCondition(r, visible, enabled);
            std::printf("    %s: %s, %s\n", qPrintable(r->FileName), visible ? "visible" : "hidden",
                        enabled ? "enabled" : "disabled");
        }
    }
    return missing ? 1 : 0;
}

int RunBatchCommand(const QStringList& argsIn)
{
    QStringList args = argsIn;
    // Exit status 2 is kept for malformed command lines; 1 is used for failures on the files.
    if (args.isEmpty()) {
        printError(QStringLiteral("run: no command given (see tapestamp-cli commands)"));
        return 2;
    }
    TdmAction dm;
    // The stored settings first, as the desktop program would run the command with them:
    // --param NAME=VALUE and --save-folder override them for this run.
    ApplyStoredCommandSettings(dm.Settings);
    CliConfirmer confirmer;
    TCmdParams params;
    QStringList paths;
    // The first argument is always the command name, even when it looks like an option. For
    // example, "run --yes Renommer x.avi" looks up "--yes" and fails as an unknown command.
    const QString name = args.takeFirst();
    // After "--", every argument is a path, so a file whose name starts with "--" can be given.
    bool options = true;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (options && a == u"--") {
            options = false;
        } else if (options && a == u"--yes") {
            confirmer.yes = true;
        } else if (options && a == u"--overwrite") {
            confirmer.overwrite = true;
        } else if (options && (a == u"--param" || a == u"--save-folder")) {
            // A trailing --param or --save-folder with no value is a malformed command line.
            if (i + 1 >= args.size()) {
                printError(QStringLiteral("run: %1 needs a value").arg(a));
                return 2;
            }
            // A --param value of the form NAME=VALUE that names a known setting changes that
            // setting. Any other value goes to the command as a parameter, including "=x", since
            // the '=' must not be first.
            const QString v = args[++i];
            if (a == u"--save-folder") {
                // Giving a save folder turns off saving beside the source file.
                dm.Settings.SameFolder = false;
                dm.Settings.DossierSave = v;
            } else if (const qsizetype eq = v.indexOf(u'='); eq > 0 && applySetting(dm.Settings, v.left(eq), v.mid(eq + 1))) {
            } else {
                params << v;
            }
        } else if (options && a.startsWith(u"--")) {
            // Before "--", anything starting with "--" must be a known option.
            printError(QStringLiteral("run: unknown option %1").arg(a));
            return 2;
        } else {
            paths << a;
        }
    }
    // The command is looked up only after every option is parsed, so option errors are reported
    // first.
    tAbstractCmd* cmd = dm.Find(name);
    if (!cmd) {
        printError(QStringLiteral("run: unknown command \"%1\" (see tapestamp-cli commands)").arg(name));
        return 2;
    }
    if (!dm.Available(cmd)) {
        printError(QStringLiteral("%1: This command is not available yet.").arg(cmd->Name()));
        return 1;
    }
    if (paths.isEmpty()) {
        printError(QStringLiteral("run: no file given"));
        return 2;
    }
    // Checked before any file is opened. An empty DossierSave with SameFolder off fails here too,
    // because an empty path is not a folder.
    if (!dm.Settings.SameFolder && !QFileInfo(dm.Settings.DossierSave).isDir()) {
        printError(QStringLiteral("run: the save folder %1 does not exist").arg(dm.Settings.DossierSave));
        return 1;
    }
    // The stored datecode display format is set before the files are loaded.
    ApplyStoredDisplaySettings();

    int missing = 0;
    const QStringList files = collectFiles(paths, missing);
    TFichierListbox2 list;
    list.SetFichierClass(FichierClassOf<TAfficherFichier>());
    int notApplicable = 0;
    for (const QString& f : files) {
        const TSRFichierPtr r = list.AddFile(f);
        bool visible = true, enabled = true;
        cmd->FileCondition(r, visible, enabled);
        // A file the command does not apply to is reported and counted, but it is still selected
        // below.
        if (!enabled) {
            const QString reason = notApplicableReason(*cmd, *r);
            printError(QStringLiteral("%1: %2 does not apply to this file%3")
                           .arg(f, cmd->Name(), reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason)));
            ++notApplicable;
        }
        list.SetSelected(list.IndexOfRecord(r), true);
    }
    // Nothing could be loaded; collectFiles has already reported why.
    if (list.Count() == 0)
        return 1;
    // Commands of one file take the first.
    list.SetCurrentIndex(0);

    TCommandEngine ce;
    // The engine reads from and writes to the same list.
    ce.SourceFichierListbox = &list;
    ce.DestFichierListbox = &list;
    ce.FichierClass = FichierClassOf<TAfficherFichier>();
    ce.Confirmer = &confirmer;
    // The printer is connected before the command starts, so the first file and progress signals
    // are seen.
    ProgressPrinter printer(ce);

    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    struct sigaction oldInt {}, oldTerm {};
    // The previous handlers are saved so they can be restored once the command has ended.
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);
    // The signal handler cannot call into the engine, so this timer checks the flag every 50 ms
    // from the event loop. `aborted` makes sure AbortAll is called once.
    QTimer watch;
    bool aborted = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (interrupted && !aborted) {
            aborted = true;
            ce.AbortAll();
        }
    });
    watch.start(50);

    QEventLoop loop;
    // The connection is queued so the quit is posted to the loop's queue and handled inside exec.
    // An end reported before exec is therefore not lost, as it would be with a direct quit.
    QObject::connect(&ce, &TCommandEngine::OnEndCommand, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    if (!ce.ExecuteCommand(cmd, params)) {
        printError(QStringLiteral("%1: the command cannot run here").arg(cmd->Name()));
        return 1;
    }
    loop.exec();
    // Waits for the engine's work to finish before the handlers are restored and the counts are
    // read.
    ce.WaitForEnd();
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    if (aborted) {
        printError(QStringLiteral("aborted"));
        return 1;
    }
    // Any file not taken, not applicable, refused or failed makes the status 1.
    return (missing || notApplicable || confirmer.refused || ce.FailedCount()) ? 1 : 0;
}

}  // namespace ts
