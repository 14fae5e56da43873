// tapestamp-cli: Tapestamp's commands without windows.

#include "base/datetime.h"
#include "cli/dvscan.h"
#include "cli/streamcopy.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <string>

namespace ts {
namespace {

const char* const Usage =
    "usage: tapestamp-cli COMMAND FILE [OUTPUT]\n"
    "commands:\n"
    "  frames FILE   one CSV line per frame: frame,datecode,timecode,wide,ntsc,\n"
    "                sample_rate,quantization,channels (after a header line)\n"
    "  breaks FILE   one line per scene: first_frame,end_frame,datecode\n"
    "  copy FILE OUTPUT  copies every stream of an AVI file into a new AVI file\n"
    "FILE is a DV type 1 or type 2 AVI file or a raw .dv file (copy: an AVI file).\n";

// "yyyy-mm-dd hh:nn:ss", or nothing when the frame carries no valid datecode.
void appendDatecode(std::string& out, bool valid, double at)
{
    if (!valid)
        return;
    const DateParts p = DecodeDateTime(at);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day,
                  p.hour, p.minute, p.second);
    out += text;
}

void appendTimecode(std::string& out, const TDVFrameInfo& f)
{
    if (!f.TimecodeValid)
        return;
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", int(int8_t(f.Timecode.Hours)),
                  f.Timecode.Minutes, f.Timecode.Seconds, f.Timecode.Frames);
    out += text;
}

int report(DvScan& scan, bool ok)
{
    std::fflush(stdout);
    if (!scan.WarningText().isEmpty())
        std::fprintf(stderr, "tapestamp-cli: warning: %s\n", qPrintable(scan.WarningText()));
    if (!ok) {
        std::fprintf(stderr, "tapestamp-cli: %s\n", qPrintable(scan.ErrorText()));
        return 1;
    }
    if (std::ferror(stdout)) {
        std::fprintf(stderr, "tapestamp-cli: cannot write the output\n");
        return 1;
    }
    return 0;
}

int frames(const QString& path)
{
    DvScan scan;
    std::string line;
    std::fputs("frame,datecode,timecode,wide,ntsc,sample_rate,quantization,channels\n", stdout);
    scan.OnFrame = [&line](const TDVFrameInfo& f) {
        line = std::to_string(f.FrameNumber);
        line += ',';
        appendDatecode(line, f.DateValid, f.RecordedAt);
        line += ',';
        appendTimecode(line, f);
        char tail[64];
        std::snprintf(tail, sizeof tail, ",%d,%d,%d,%d,%d\n", f.Wide ? 1 : 0, f.NTSC ? 1 : 0,
                      int(f.SampleRate), int(f.Quantization), int(f.Channels));
        line += tail;
        std::fwrite(line.data(), 1, line.size(), stdout);
    };
    return report(scan, scan.Run(path));
}

int breaks(const QString& path)
{
    DvScan scan;
    scan.Detector().OnScene = [](const TDVFrameInfo& start, const TDVFrameInfo& current) {
        std::string line = std::to_string(start.FrameNumber) + ',' +
                           std::to_string(current.FrameNumber) + ',';
        appendDatecode(line, start.DateValid, start.RecordedAt);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    };
    return report(scan, scan.Run(path));
}

}  // namespace
}  // namespace ts

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(ts::Usage, stdout);
        return 0;
    }
    if (args.size() == 3 && args[0] == "copy") {
        QString error;
        if (ts::StreamCopy(args[1], args[2], &error))
            return 0;
        std::fprintf(stderr, "tapestamp-cli: %s\n", qPrintable(error));
        return 1;
    }
    if (args.size() != 2) {
        std::fputs(ts::Usage, stderr);
        return 2;
    }
    if (args[0] == "frames")
        return ts::frames(args[1]);
    if (args[0] == "breaks")
        return ts::breaks(args[1]);
    std::fprintf(stderr, "tapestamp-cli: unknown command \"%s\"\n%s", qPrintable(args[0]), ts::Usage);
    return 2;
}
