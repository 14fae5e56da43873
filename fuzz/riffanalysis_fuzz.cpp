// The RIFF report of arbitrary bytes: no crash, a bounded report, and always its footer.

#include "media/riffanalysis.h"

#include <cstddef>
#include <cstdint>

using namespace ts;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MemoryByteSource source(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    TRiffAnalyser analyser;
    analyser.Now = 45000;
    const TRiffReport report = analyser.Analyse(source, QStringLiteral("fuzz.avi"));
    if (report.Lines.size() > TRiffAnalyser::MaxLines + 16 || report.Lines.isEmpty())
        __builtin_trap();
    (void)RiffReportPlainText(report.Lines);
    return 0;
}
