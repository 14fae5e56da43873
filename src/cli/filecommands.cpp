/*
 * Runs the file commands of the command-line tool: frames and breaks print CSV lines on stdout
 * from a DvScan's callbacks, while audio, copy and shift drive graphs that write an output file.
 * Each callback builds one line in a string and writes it whole. The report functions then print
 * any warning and turn a failure, or a failed write to stdout, into exit status 1, and an output
 * refused because it exists is told with the --overwrite hint.
 */
#include "cli/filecommands.h"

#include "base/datetime.h"
#include "graphs/audioexport.h"
#include "graphs/dvscan.h"
#include "graphs/headershift.h"
#include "graphs/streamcopy.h"
#include "media/dvaudio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace ts {

namespace {

// "yyyy-mm-dd hh:nn:ss", or nothing when the frame carries no valid datecode.
void appendDatecode(std::string& out, bool valid, double at)
{
    if (!valid)
        return;
    // Zero-padded fields give every datecode the same width, e.g. 2004-03-07 14:05:09.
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
    // The hours byte is read as signed, so a negative hour prints with its sign.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", int(int8_t(f.Timecode.Hours)),
                  f.Timecode.Minutes, f.Timecode.Seconds, f.Timecode.Frames);
    out += text;
}

void printWarning(const QString& warning)
{
    if (!warning.isEmpty())
        std::fprintf(stderr, "tapestamp-cli: warning: %s\n", qPrintable(warning));
}

int report(DvScan& scan, bool ok)
{
    // Flushing first puts the lines already written before the warning or error when both go to
    // one terminal, and lets ferror see a failed write.
    std::fflush(stdout);
    printWarning(scan.WarningText());
    if (!ok) {
        std::fprintf(stderr, "tapestamp-cli: %s\n", qPrintable(scan.ErrorText()));
        return 1;
    }
    // A failed write to stdout, a full disk for example, fails the run even when the scan itself
    // succeeded.
    if (std::ferror(stdout)) {
        std::fprintf(stderr, "tapestamp-cli: cannot write the output\n");
        return 1;
    }
    return 0;
}

// The outcome of a graph that wrote `output`, told to the user; the exit status.
int report(const FileGraphResult& result, bool done, const QString& output)
{
    printWarning(result.Warning);
    if (done)
        return 0;
    std::fprintf(stderr, "tapestamp-cli: %s\n",
                 qPrintable(result.RefusedExisting ? ExistingOutputText(output) : result.Error));
    return 1;
}

// Sample frames of the frame's own sound (0 without audio packs) and the largest absolute
// sample value over every pair, samples marked as errors left out.
void appendAudio(std::string& out, std::span<const uint8_t> frame, std::vector<int16_t>& pcm)
{
    int samples = 0, peak = 0;
    // The system is chosen from the frame's size; a size that matches none, or a frame without an
    // audio format, leaves both columns at 0.
    const DvSystem* system = DvSystemForFrameSize(frame.size());
    if (const auto format = system ? ReadDvAudioFormat(frame, *system) : std::nullopt) {
        samples = format->samples;
        // Two samples per sample frame, the pair interleaved; the buffer comes from the caller so
        // it is reused from frame to frame.
        pcm.resize(std::size_t(samples) * 2);
        for (int pair = 0; pair < format->pairs(); ++pair) {
            // A pair that cannot be decoded is skipped and adds nothing to the peak.
            if (DecodeDvAudioPair(frame, *system, *format, pair, pcm) < 0)
                continue;
            // The absolute value is taken as int, so -32768 gives 32768; samples -300 and 200 give
            // a peak of 300.
            for (const int16_t s : pcm)
                if (s != DvAudioErrorSample)
                    peak = std::max(peak, std::abs(int(s)));
        }
    }
    out += ',' + std::to_string(samples) + ',' + std::to_string(peak);
}

}  // namespace

QString ExistingOutputText(const QString& output)
{
    return QStringLiteral("\"%1\" exists: give --overwrite to replace it").arg(output);
}

int RunFramesCommand(const QString& path, bool audio)
{
    DvScan scan;
    std::string line;
    std::vector<int16_t> pcm;
    // The header lists the columns in the order the callback writes them; the audio columns come
    // last.
    std::fputs(audio ? "frame,datecode,timecode,wide,ntsc,sample_rate,quantization,channels,audio_samples,audio_peak\n"
                     : "frame,datecode,timecode,wide,ntsc,sample_rate,quantization,channels\n",
               stdout);
    // Called once per frame while scan.Run reads the file; line and pcm are captured by reference
    // so their buffers are reused.
    scan.OnFrame = [&line, &pcm, audio](const TDVFrameInfo& f, std::span<const uint8_t> frame) {
        line = std::to_string(f.FrameNumber);
        line += ',';
        // A frame without a valid datecode leaves the field empty, as in "12,,00:00:00:12,...".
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

int RunBreaksCommand(const QString& path)
{
    DvScan scan;
    // One line per scene the detector reports: the frame numbers of start and current, then
    // start's datecode.
    scan.Detector().OnScene = [](const TDVFrameInfo& start, const TDVFrameInfo& current) {
        std::string line = std::to_string(start.FrameNumber) + ',' +
                           std::to_string(current.FrameNumber) + ',';
        appendDatecode(line, start.DateValid, start.RecordedAt);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    };
    return report(scan, scan.Run(path));
}

int RunAudioCommand(const QString& path, const QString& outPath, int pair, bool overwrite)
{
    DvAudioExport extract;
    // Set before Run; without it an existing output is refused and told with the hint.
    extract.SetOverwrite(overwrite);
    const bool done = extract.Run(path, outPath, pair);
    printWarning(extract.WarningText());
    if (!done) {
        if (extract.RefusedExisting())
            std::fprintf(stderr, "tapestamp-cli: %s\n", qPrintable(ExistingOutputText(outPath)));
        else
            std::fprintf(stderr, "tapestamp-cli: %s\n", qPrintable(extract.ErrorText()));
        return 1;
    }
    return 0;
}

int RunCopyCommand(const QString& input, const QString& output, bool toType2, bool overwrite)
{
    FileGraphResult result;
    const bool done = StreamCopy(input, output, toType2, overwrite, result);
    return report(result, done, output);
}

int RunShiftCommand(const QString& input, const QString& output, const QString& hoursText, bool overwrite)
{
    bool ok = false;
    const double hours = hoursText.toDouble(&ok);
    if (!ok || !std::isfinite(hours)) {
        std::fputs("usage: tapestamp-cli shift --hours H FILE OUT\n", stderr);
        return 2;
    }
    FileGraphResult result;
    // The shift is passed in days: --hours -5 becomes -5/24, about -0.2083.
    const bool done = ShiftDatecode(input, output, hours / 24.0, overwrite, result);
    return report(result, done, output);
}

}  // namespace ts
