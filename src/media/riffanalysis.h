#pragma once
// The RIFF report of a file: its chunks and lists as indented lines, with the fields of the
// AVI headers (main header, stream headers and formats, DV information blocks, OpenDML
// super indexes) and the INFO texts, so that a user can see why a file does not play or is
// not taken for DV. Damage is reported in the lines where it is met: a chunk running past
// the end of the file (reported and cut), bytes after the last RIFF chunk, a file ending
// inside a structure, lists nested deeper than the RIFF reader follows.
//
// Lines carry the mark-up of the mark-up view (<B>, <i>, <COLOR ...> and their closing
// tags); RiffReportPlainText strips it for a text report.
//
// The walk reads each header once and skips the 'movi' lists and the classic index, so its
// cost follows the number of header chunks, not the file's size; the report is bounded
// (MaxLines) whatever the file holds.

#include "base/datetime.h"
#include "media/bytestream.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace ts {

struct TRiffReport {
    QStringList Lines;
    bool Canceled = false;       // stopped by the caller
    bool UnexpectedEnd = false;  // the file ended inside a structure
    bool NotRiff = false;        // the file does not start with a RIFF chunk
    // Damage listed in the report: a chunk running past the end of the file, bytes after
    // the last RIFF chunk, lists nested too deep.
    QStringList Damage;
    QString ErrorText;           // the file could not be opened: no report
};

class TRiffAnalyser {
public:
    // The title written in the header ("with Tapestamp 1.0.0 en").
    QString ApplicationTitle = QStringLiteral("Tapestamp");
    // The moment written in the header; 0: now.
    TDateTime Now = 0;
    // Asked before every chunk; true stops the walk ("Canceled by user").
    std::function<bool()> ShouldStop;

    static constexpr int MaxLines = 200000;

    TRiffReport Analyse(const QString& path);
    // The report of `source`, named `path` in its header.
    TRiffReport Analyse(ByteSource& source, const QString& path);
};

// The lines without their mark-up, one per line, "\n"-ended.
QString RiffReportPlainText(const QStringList& lines);

}  // namespace ts
