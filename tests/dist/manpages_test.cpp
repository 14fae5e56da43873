// The manual pages say what the programs' own usage says: every command of tapestamp-cli in
// order, each with the synopsis `tapestamp-cli COMMAND --help` prints and the same options,
// and the options of `tapestamp --help`. A command or option added to one and not the other
// fails here.

#include "cli/usage.h"
#include "support/clirun.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace ts::test {
namespace {

// The text of a manual page as a reader sees it, in pieces: headings, paragraph and line
// breaks, and lines of text with their fonts and escapes gone. Only the requests the pages
// use are known.
struct ManPiece {
    enum Kind { Section, Subsection, Paragraph, Tag, Break, Text } kind;  // Tag: a tagged paragraph
    QString text;
};

QString plainText(QString s)
{
    static const QRegularExpression font(QStringLiteral(R"(\\f[BIRP])"));
    s.remove(font);
    s.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    s.replace(QStringLiteral("\\&"), QString());
    s.replace(QStringLiteral("\\e"), QStringLiteral("\\"));
    return s;
}

// The arguments of a request, quoted ones whole.
QStringList requestArguments(const QString& s)
{
    QStringList args;
    QString current;
    bool quoted = false, any = false;
    for (const QChar c : s) {
        if (c == u'"') {
            quoted = !quoted;
            any = true;
        } else if (c == u' ' && !quoted) {
            if (any)
                args << current;
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any)
        args << current;
    return args;
}

std::vector<ManPiece> readManPage(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    std::vector<ManPiece> pieces;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n')) {
        if (!line.startsWith(u'.')) {
            if (!line.isEmpty())
                pieces.push_back({ManPiece::Text, plainText(line)});
            continue;
        }
        const qsizetype blank = line.indexOf(u' ');
        const QString request = line.mid(1, blank < 0 ? -1 : blank - 1);
        const QStringList args = blank < 0 ? QStringList() : requestArguments(line.mid(blank + 1));
        if (request == u"SH" || request == u"SS") {
            pieces.push_back({request == u"SH" ? ManPiece::Section : ManPiece::Subsection, plainText(args.join(u' '))});
        } else if (request == u"TP") {
            pieces.push_back({ManPiece::Tag, {}});
        } else if (request == u"PP" || request == u"RS" || request == u"RE") {
            pieces.push_back({ManPiece::Paragraph, {}});
        } else if (request == u"br") {
            pieces.push_back({ManPiece::Break, {}});
        } else if (request == u"B" || request == u"I") {
            pieces.push_back({ManPiece::Text, plainText(args.join(u' '))});
        } else if (request.size() == 2 && QStringLiteral("BIR").contains(request[0]) && QStringLiteral("BIR").contains(request[1])) {
            pieces.push_back({ManPiece::Text, plainText(args.join(QString()))});
        }
    }
    return pieces;
}

// The pieces of one section (SH), without its heading.
std::vector<ManPiece> section(const std::vector<ManPiece>& page, const QString& name)
{
    std::vector<ManPiece> out;
    bool inside = false;
    for (const ManPiece& p : page) {
        if (p.kind == ManPiece::Section)
            inside = p.text == name;
        else if (inside)
            out.push_back(p);
    }
    return out;
}

QSet<QString> longOptions(const QString& text)
{
    static const QRegularExpression option(QStringLiteral(R"(--[a-z0-9][a-z0-9-]*)"));
    QSet<QString> found;
    for (const QRegularExpressionMatch& m : option.globalMatch(text))
        found << m.captured();
    return found;
}

QString describe(const QSet<QString>& set)
{
    QStringList list(set.begin(), set.end());
    list.sort();
    return list.join(u' ');
}

const QString DistDir = QStringLiteral(TAPESTAMP_DIST_DIR);

struct ManCommand {
    QString name;
    QStringList synopses;  // one per form, "tapestamp-cli NAME ..."
    QString text;          // everything the subsection says
};

// The commands of the COMMANDS section: a subsection each, whose lines before the first
// paragraph are its synopses, one form per line break.
std::vector<ManCommand> manCommands(const std::vector<ManPiece>& page)
{
    std::vector<ManCommand> commands;
    bool synopsis = false;
    for (const ManPiece& p : section(page, QStringLiteral("COMMANDS"))) {
        if (p.kind == ManPiece::Subsection) {
            commands.push_back({p.text, {QString()}, QString()});
            synopsis = true;
            continue;
        }
        if (commands.empty())
            continue;
        ManCommand& c = commands.back();
        if (p.kind == ManPiece::Paragraph || p.kind == ManPiece::Tag)
            synopsis = false;
        else if (p.kind == ManPiece::Break && synopsis)
            c.synopses << QString();
        else if (p.kind == ManPiece::Text) {
            if (synopsis)
                c.synopses.back() += u' ' + p.text;
            c.text += u' ' + p.text;
        }
    }
    for (ManCommand& c : commands)
        for (QString& s : c.synopses)
            s = s.simplified();
    return commands;
}

// What `tapestamp-cli NAME --help` prints: its synopses (the "usage:" and "or:" lines with
// their continuations) and its whole text.
struct HelpText {
    QStringList synopses;
    QString text;
};

HelpText commandHelp(const char* name)
{
    const CliRun r = RunCli({QString::fromLatin1(name), QStringLiteral("--help")});
    EXPECT_EQ(r.exitCode, 0) << name;
    HelpText help;
    help.text = r.text;
    static const QRegularExpression description(QStringLiteral("^  \\S"));
    for (const QString& line : r.lines) {
        if (line.startsWith(u"usage: ") || line.startsWith(u"   or: "))
            help.synopses << line.mid(7);
        else if (!description.match(line).hasMatch() && !help.synopses.isEmpty())
            help.synopses.back() += u' ' + line;
    }
    for (QString& s : help.synopses)
        s = s.simplified();
    return help;
}

TEST(ManualPages, CliPageHasEveryCommandWithItsUsage)
{
    const std::vector<ManCommand> man = manCommands(readManPage(DistDir + QStringLiteral("/tapestamp-cli.1.in")));
    QStringList manNames, usageNames;
    for (const ManCommand& c : man)
        manNames << c.name;
    for (const CliCommandInfo& c : CliCommands())
        usageNames << QString::fromLatin1(c.Name);
    ASSERT_EQ(manNames, usageNames) << "the commands of dist/tapestamp-cli.1.in and of the usage text differ";

    for (size_t i = 0; i < man.size(); ++i) {
        const HelpText help = commandHelp(CliCommands()[i].Name);
        const std::string name = man[i].name.toStdString();
        EXPECT_EQ(man[i].synopses, help.synopses) << name << ": the manual page's synopsis differs from --help's";
        EXPECT_EQ(describe(longOptions(man[i].text)), describe(longOptions(help.text)))
            << name << ": the manual page and --help name different options";
    }
}

TEST(ManualPages, AppPageHasTheOptionsOfItsHelp)
{
    CliOptions options;
    options.program = QStringLiteral(TAPESTAMP_APP);
    const CliRun r = RunCli({QStringLiteral("--help")}, options);
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    static const QRegularExpression optionLine(QStringLiteral(R"(^\s+(--?[a-z-]*)\s)"));
    QSet<QString> help;
    for (const QString& line : r.lines)
        if (const QRegularExpressionMatch m = optionLine.match(line); m.hasMatch())
            help << m.captured(1);
    ASSERT_FALSE(help.isEmpty()) << r.text.toStdString();

    // Each option is the tag of a tagged paragraph, its first line.
    QSet<QString> man;
    bool tag = false;
    for (const ManPiece& p : section(readManPage(DistDir + QStringLiteral("/tapestamp.1.in")), QStringLiteral("OPTIONS"))) {
        if (p.kind == ManPiece::Text && tag)
            man << p.text.section(u' ', 0, 0);
        tag = p.kind == ManPiece::Tag;
    }
    EXPECT_EQ(describe(man), describe(help)) << "dist/tapestamp.1.in and tapestamp --help name different options";
}

}  // namespace
}  // namespace ts::test
