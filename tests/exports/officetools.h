#pragma once
// Programs we did not write that open our office documents in the export tests: the Python
// checker (openpyxl, odfpy, python-docx), LibreOffice headless and pdftotext. Tests that need
// one skip when it is missing.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace ts::test {

struct ToolRun {
    bool started = false;
    int exitCode = -1;
    QString output;  // stdout and stderr
};

// Runs `program` with `args`, waiting up to `seconds`.
ToolRun runTool(const QString& program, const QStringList& args, int seconds = 180);

// The checker on `document` with the expectation `expected` (written next to it). Exit
// code 3 means a Python library is missing.
ToolRun runChecker(const QJsonObject& expected, const QString& document);
bool checkerAvailable();

// LibreOffice converts each of `documents` to `format` ("pdf", "csv") into `outDir`, with
// a profile of its own under `outDir`. The output of the run on failure.
bool sofficeAvailable();
// `inFilter` names the import filter and its options ("CSV:44,34,76" for UTF-8 CSV).
ToolRun sofficeConvert(const QStringList& documents, const QString& format, const QString& outDir,
                       const QString& inFilter = QString());
// The text of a PDF through pdftotext; empty when it fails.
QString pdfText(const QString& pdf);

// `text` without any white space, so that a value a layout wrapped is still found.
QString squeezed(const QString& text);

}  // namespace ts::test
