/*
 * Runs outside programs for the export tests and wraps the three the tests use. runTool starts a
 * process with stdout and stderr merged and stdin from the null device, waits for it, kills it on
 * timeout and returns whether it started, its exit code and its text. The other functions all call
 * runTool. checkerAvailable caches whether python3 imports the three libraries, runChecker writes
 * the expectation JSON beside the document before running the checker script, and squeezed strips
 * white space so values found in pdftotext output still match.
 */
#include "exports/officetools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace ts::test {

ToolRun runTool(const QString& program, const QStringList& args, int seconds)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The null device gives a tool that reads stdin end-of-file at once, so it cannot sit waiting
    // until the timeout.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    ToolRun r;
    r.started = p.waitForStarted(10000);
    if (!r.started)
        return r;
    if (!p.waitForFinished(seconds * 1000)) {
        p.kill();
        p.waitForFinished();
    }
    // A crashed or killed run gets -1, so it cannot pass as exit code 0.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = QString::fromUtf8(p.readAll());
    return r;
}

namespace {

const QString Python = QStringLiteral("/usr/bin/python3");

}  // namespace

bool checkerAvailable()
{
    // The static lambda runs the import check once per test program, and later calls reuse its
    // answer.
    static const bool available = [] {
        if (!QFileInfo(Python).isExecutable())
            return false;
        return runTool(Python, {"-c", "import openpyxl, odf, docx"}).exitCode == 0;
    }();
    return available;
}

ToolRun runChecker(const QJsonObject& expected, const QString& document)
{
    // For "/tmp/d/scenes9.xlsx" the expectation goes to "/tmp/d/scenes9.xlsx.expected.json", which
    // the script gets as its first argument.
    const QString json = document + QStringLiteral(".expected.json");
    QFile f(json);
    if (f.open(QIODevice::WriteOnly))
        f.write(QJsonDocument(expected).toJson());
    f.close();
    return runTool(Python, {QStringLiteral(TAPESTAMP_EXPORTS_TESTS_DIR "/check_office.py"), json, document});
}

bool sofficeAvailable()
{
    return !QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty();
}

ToolRun sofficeConvert(const QStringList& documents, const QString& format, const QString& outDir,
                       const QString& inFilter)
{
    const QString profile = QUrl::fromLocalFile(outDir + QStringLiteral("/lo-profile")).toString();
    QStringList args = {QStringLiteral("-env:UserInstallation=") + profile, "--headless", "--norestore",
                        "--convert-to", format, "--outdir", outDir};
    if (!inFilter.isEmpty())
        args << QStringLiteral("--infilter=") + inFilter;
    return runTool(QStringLiteral("soffice"), args + documents, 300);
}

QString pdfText(const QString& pdf)
{
    const ToolRun r = runTool(QStringLiteral("pdftotext"), {"-enc", "UTF-8", pdf, "-"});
    // A failed run gives a null QString, which callers can tell apart from the empty text of an
    // empty PDF.
    return r.exitCode == 0 ? r.output : QString();
}

QString squeezed(const QString& text)
{
    QString out;
    for (const QChar c : text)
        if (!c.isSpace())
            out += c;
    return out;
}

}  // namespace ts::test
