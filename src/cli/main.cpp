// tapestamp-cli: Tapestamp's commands without windows.

#include "base/datetime.h"
#include "cli/audioexport.h"
#include "cli/dvscan.h"
#include "cli/scenescmd.h"
#include "cli/settingscmd.h"
#include "cli/headershift.h"
#include "cli/info.h"
#include "cli/runcmd.h"
#include "cli/streamcopy.h"
#include "media/dvaudio.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace ts {
namespace {

const char* const Usage =
    "usage: tapestamp-cli COMMAND FILE [OPTIONS]\n"
    "commands:\n"
    "  frames [--audio] FILE   one CSV line per frame: frame,datecode,timecode,wide,ntsc,\n"
    "                          sample_rate,quantization,channels (after a header line);\n"
    "                          --audio adds audio_samples,audio_peak\n"
    "  breaks FILE             one line per scene: first_frame,end_frame,datecode\n"
    "  audio FILE OUT [--pair 1|2]\n"
    "                          writes the sound of stereo pair 1 (or 2) to OUT as raw\n"
    "                          16-bit little-endian interleaved samples\n"
    "  copy [--type2] FILE OUT copies every stream of an AVI file into a new AVI file;\n"
    "                          --type2 turns DV type 1 into type 2 on the way\n"
    "  scenes FILE [--details] [--thumbnails DIR]\n"
    "                          the scenes of the file's scn file (or its single scene):\n"
    "                          scene,first_frame,end_frame,start,end,duration,title,subtitle;\n"
    "                          --details adds datecode,timecode of each first frame,\n"
    "                          --thumbnails writes DIR/scene_NNNN.png and adds thumbnail\n"
    "  shift FILE OUT --hours H  copies a DV AVI file with every datecode moved by H hours\n"
    TAPESTAMP_INFO_USAGE
    TAPESTAMP_SETTINGS_USAGE
    TAPESTAMP_RUN_USAGE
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

// Sample frames of the frame's own sound (0 without audio packs) and the largest absolute
// sample value over every pair, samples marked as errors left out.
void appendAudio(std::string& out, std::span<const uint8_t> frame, std::vector<int16_t>& pcm)
{
    int samples = 0, peak = 0;
    const DvSystem* system = DvSystemForFrameSize(frame.size());
    if (const auto format = system ? ReadDvAudioFormat(frame, *system) : std::nullopt) {
        samples = format->samples;
        pcm.resize(std::size_t(samples) * 2);
        for (int pair = 0; pair < format->pairs(); ++pair) {
            if (DecodeDvAudioPair(frame, *system, *format, pair, pcm) < 0)
                continue;
            for (const int16_t s : pcm)
                if (s != DvAudioErrorSample)
                    peak = std::max(peak, std::abs(int(s)));
        }
    }
    out += ',' + std::to_string(samples) + ',' + std::to_string(peak);
}

int frames(const QString& path, bool audio)
{
    DvScan scan;
    std::string line;
    std::vector<int16_t> pcm;
    std::fputs(audio ? "frame,datecode,timecode,wide,ntsc,sample_rate,quantization,channels,audio_samples,audio_peak\n"
                     : "frame,datecode,timecode,wide,ntsc,sample_rate,quantization,channels\n",
               stdout);
    scan.OnFrame = [&line, &pcm, audio](const TDVFrameInfo& f, std::span<const uint8_t> frame) {
        line = std::to_string(f.FrameNumber);
        line += ',';
        appendDatecode(line, f.DateValid, f.RecordedAt);
        line += ',';
        appendTimecode(line, f);
        char tail[64];
        std::snprintf(tail, sizeof tail, ",%d,%d,%d,%d,%d", f.Wide ? 1 : 0, f.NTSC ? 1 : 0,
                      int(f.SampleRate), int(f.Quantization), int(f.Channels));
        line += tail;
        if (audio)
            appendAudio(line, frame, pcm);
        line += '\n';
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

int audio(const QString& path, const QString& outPath, int pair)
{
    DvAudioExport extract;
    if (!extract.Run(path, outPath, pair)) {
        std::fprintf(stderr, "tapestamp-cli: %s\n", qPrintable(extract.ErrorText()));
        return 1;
    }
    return 0;
}

int usageError()
{
    std::fputs(Usage, stderr);
    return 2;
}

}  // namespace
}  // namespace ts

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(ts::Usage, stdout);
        return 0;
    }
    if (args.isEmpty())
        return ts::usageError();
    const QString command = args.takeFirst();
    if (command == "info") {
        ts::ApplyStoredDisplaySettings();
        return ts::RunInfo(args);
    }
    if (command == "settings")
        return ts::RunSettingsCommand(args);
    if (command == "commands")
        return ts::RunCommandsList(args);
    if (command == "run")
        return ts::RunBatchCommand(args);
    if (command == "frames") {
        const bool audio = args.removeAll(QStringLiteral("--audio")) > 0;
        if (args.size() != 1)
            return ts::usageError();
        return ts::frames(args[0], audio);
    }
    if (command == "copy") {
        const bool toType2 = args.removeAll(QStringLiteral("--type2")) > 0;
        if (args.size() != 2)
            return ts::usageError();
        QString error;
        if (ts::StreamCopy(args[0], args[1], &error, toType2))
            return 0;
        std::fprintf(stderr, "tapestamp-cli: %s\n", qPrintable(error));
        return 1;
    }
    if (command == "scenes") {
        const auto request = ts::ParseScenesArguments(args);
        return request ? ts::RunScenesCommand(*request) : ts::usageError();
    }
    if (command == "shift")
        return ts::RunShiftCommand(args);
    if (command == "breaks") {
        if (args.size() != 1)
            return ts::usageError();
        return ts::breaks(args[0]);
    }
    if (command == "audio") {
        int pair = 1;
        if (const qsizetype at = args.indexOf(QStringLiteral("--pair")); at >= 0) {
            if (at + 1 >= args.size() || (args[at + 1] != "1" && args[at + 1] != "2"))
                return ts::usageError();
            pair = args[at + 1].toInt();
            args.remove(at, 2);
        }
        if (args.size() != 2)
            return ts::usageError();
        return ts::audio(args[0], args[1], pair);
    }
    std::fprintf(stderr, "tapestamp-cli: unknown command \"%s\"\n%s", qPrintable(command), ts::Usage);
    return 2;
}
