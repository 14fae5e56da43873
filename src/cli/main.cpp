// tapestamp-cli: Tapestamp's commands without windows.

#include "base/datetime.h"
#include "cli/arguments.h"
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
#include <QGuiApplication>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ts {
namespace {

const char* const Usage =
    "usage: tapestamp-cli COMMAND [OPTIONS] FILE... (\"--\" ends the options)\n"
    "commands:\n"
    "  frames [--audio] FILE   one CSV line per frame: frame,datecode,timecode,wide,ntsc,\n"
    "                          sample_rate,quantization,channels (after a header line);\n"
    "                          --audio adds audio_samples,audio_peak\n"
    "  breaks FILE             one line per scene: first_frame,end_frame,datecode\n"
    "  audio [--pair 1|2] FILE OUT\n"
    "                          writes the sound of stereo pair 1 (or 2) to OUT as raw\n"
    "                          16-bit little-endian interleaved samples\n"
    "  copy [--type2] FILE OUT copies every stream of an AVI file into a new AVI file;\n"
    "                          --type2 turns DV type 1 into type 2 on the way\n"
    "  scenes [--details] [--thumbnails DIR] FILE\n"
    "                          the scenes of the file's scn file (or its single scene):\n"
    "                          scene,first_frame,end_frame,start,end,duration,title,subtitle;\n"
    "                          --details adds datecode,timecode of each first frame,\n"
    "                          --thumbnails writes DIR/scene_NNNN.png and adds thumbnail\n"
    "  shift --hours H FILE OUT  copies a DV AVI file with every datecode moved by H hours\n"
    TAPESTAMP_INFO_USAGE
    TAPESTAMP_SETTINGS_USAGE
    TAPESTAMP_RUN_USAGE
    "Commands that write (audio, copy, shift, scenes --thumbnails, run) never replace an\n"
    "existing file unless --overwrite is given.\n"
    "FILE is a DV type 1 or type 2 AVI file or a raw .dv file (copy, shift: an AVI file).\n";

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

int audio(const QString& path, const QString& outPath, int pair, bool overwrite)
{
    DvAudioExport extract;
    extract.SetOverwrite(overwrite);
    const bool done = extract.Run(path, outPath, pair);
    if (!extract.WarningText().isEmpty())
        std::fprintf(stderr, "tapestamp-cli: warning: %s\n", qPrintable(extract.WarningText()));
    if (!done) {
        if (extract.RefusedExisting())
            std::fprintf(stderr, "tapestamp-cli: %s\n", qPrintable(ExistingOutputText(outPath)));
        else
            std::fprintf(stderr, "tapestamp-cli: %s\n", qPrintable(extract.ErrorText()));
        return 1;
    }
    return 0;
}

int usageError(const QString& message = {})
{
    if (!message.isEmpty())
        std::fprintf(stderr, "tapestamp-cli: %s\n", qPrintable(message));
    std::fputs(Usage, stderr);
    return 2;
}

// The arguments of a command that takes the options `flags` and `valued` and `paths`
// paths; none after a usage message naming what is wrong.
std::optional<CommandArguments> parse(const QString& command, const QStringList& args, const QStringList& flags,
                                      const QStringList& valued, int paths)
{
    QString error;
    auto parsed = ParseCommandArguments(args, flags, valued, &error);
    if (!parsed) {
        usageError(QStringLiteral("%1: %2").arg(command, error));
        return std::nullopt;
    }
    if (parsed->Paths.size() != paths) {
        usageError(QStringLiteral("%1 needs %2").arg(command, paths == 1 ? QStringLiteral("one file")
                                                                        : QStringLiteral("a file and an output")));
        return std::nullopt;
    }
    return parsed;
}

}  // namespace
}  // namespace ts

int main(int argc, char** argv)
{
    // The batch commands may draw text into pictures (the datecode inlay), which needs the
    // GUI side of Qt, without any display.
    const bool gui = argc > 1 && std::string(argv[1]) == "run";
    if (gui && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> application =
        gui ? std::make_unique<QGuiApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication& app = *application;
    QStringList args = app.arguments().mid(1);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(ts::Usage, stdout);
        return 0;
    }
    if (args.isEmpty())
        return ts::usageError();
    const QString command = args.takeFirst();
    const qsizetype help = args.indexOf(QStringLiteral("--help"));
    if (help >= 0 && !args.mid(0, help).contains(QStringLiteral("--"))) {
        std::fputs(ts::Usage, stdout);
        return 0;
    }
    const QString overwrite = QStringLiteral("--overwrite");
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
        const auto a = ts::parse(command, args, {"--audio"}, {}, 1);
        return a ? ts::frames(a->Paths[0], a->Has("--audio")) : 2;
    }
    if (command == "copy") {
        const auto a = ts::parse(command, args, {"--type2", overwrite}, {}, 2);
        if (!a)
            return 2;
        QString error, warning;
        const bool done = ts::StreamCopy(a->Paths[0], a->Paths[1], &error, a->Has("--type2"), a->Has(overwrite), &warning);
        if (!warning.isEmpty())
            std::fprintf(stderr, "tapestamp-cli: warning: %s\n", qPrintable(warning));
        if (done)
            return 0;
        std::fprintf(stderr, "tapestamp-cli: %s\n", qPrintable(error));
        return 1;
    }
    if (command == "scenes") {
        const auto a = ts::parse(command, args, {"--details", overwrite}, {"--thumbnails"}, 1);
        if (!a)
            return 2;
        ts::TScenesRequest request;
        request.Video = a->Paths[0];
        request.Details = a->Has("--details");
        request.ThumbnailDir = a->Values.value("--thumbnails");
        request.Overwrite = a->Has(overwrite);
        if (a->Values.contains("--thumbnails") && request.ThumbnailDir.isEmpty())
            return ts::usageError(QStringLiteral("scenes: --thumbnails needs a folder"));
        return ts::RunScenesCommand(request);
    }
    if (command == "shift") {
        const auto a = ts::parse(command, args, {overwrite}, {"--hours"}, 2);
        if (!a)
            return 2;
        if (!a->Values.contains("--hours"))
            return ts::usageError(QStringLiteral("shift needs --hours H"));
        return ts::RunShiftCommand(a->Paths[0], a->Paths[1], a->Values.value("--hours"), a->Has(overwrite));
    }
    if (command == "breaks") {
        const auto a = ts::parse(command, args, {}, {}, 1);
        return a ? ts::breaks(a->Paths[0]) : 2;
    }
    if (command == "audio") {
        const auto a = ts::parse(command, args, {overwrite}, {"--pair"}, 2);
        if (!a)
            return 2;
        const QString pair = a->Values.value("--pair", "1");
        if (pair != "1" && pair != "2")
            return ts::usageError(QStringLiteral("audio: --pair is 1 or 2"));
        return ts::audio(a->Paths[0], a->Paths[1], pair.toInt(), a->Has(overwrite));
    }
    std::fprintf(stderr, "tapestamp-cli: unknown command \"%s\"\n%s", qPrintable(command), ts::Usage);
    return 2;
}
