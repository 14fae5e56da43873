// The command matrix: every batch command that writes a file, run by `tapestamp-cli run` on
// every kind of input a user brings (captures of dvgrab and ffmpeg, type 1 and type 2, PAL
// and NTSC, a tape that changes its sound rate and aspect, blank tape, a file cut short,
// MPEG-4 and MJPEG AVI, raw DV), and the outputs of commands again through other commands.
// Each cell checks its outputs with programs we did not write: ffprobe counts the frames,
// ffmpeg's framemd5 compares the pictures, FFmpeg's DV demuxer decodes the sound of every
// frame, mediainfo reads the system, rate, size and aspect beside ffprobe and our `info`.
// A failing cell names its command, its input and the invariant it broke; cells that fail
// on a known open fault are listed in one table below and skipped with its name.

#include "support/avibuilder.h"
#include "support/clirun.h"
#include "support/dvsamples.h"
#include "support/ffmpegdv.h"
#include "support/printers.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ts::test {
namespace {

// Raw DV is refused by the batch commands today: its cells expect that refusal. When raw DV
// becomes a source of the commands, this turns its cells into cells like a type 1 file's.
constexpr bool RawDvIsACommandSource = false;

// ---------------------------------------------------------------------------------------------
// Programs we did not write

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QString error;
};

ToolRun runTool(const QString& program, const QStringList& args, int timeoutMs = 120000)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    ToolRun r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.error = QStringLiteral("(did not end in time)");
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.error = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString toolText(const QString& program, const QStringList& args)
{
    return QString::fromUtf8(runTool(program, args).out).trimmed();
}

using ts::test::have;
using ts::test::md5Of;

// The MD5 of every decoded picture of the first video stream of each file, from one run of
// ffmpeg for them all.
std::vector<QStringList> pictureHashes(const QStringList& paths)
{
    QTemporaryDir dir;
    QStringList args{"-v", "error"};
    for (const QString& p : paths)
        args << "-i" << p;
    for (int i = 0; i < paths.size(); ++i)
        args << "-map" << QStringLiteral("%1:v:0").arg(i) << "-f" << "framemd5" << dir.filePath(QString::number(i));
    runTool("ffmpeg", args);
    std::vector<QStringList> all;
    for (int i = 0; i < paths.size(); ++i) {
        QFile f(dir.filePath(QString::number(i)));
        QStringList hashes;
        if (f.open(QIODevice::ReadOnly))
            for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts))
                if (!line.startsWith(u'#'))
                    hashes << line.section(u',', 5).trimmed();
        all.push_back(hashes);
    }
    return all;
}

// The streams of an AVI file as its 'strh' headers declare them ("iavs", "vids", "auds").
QStringList aviStreamTypes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = f.read(256 * 1024);
    QStringList types;
    for (qsizetype at = head.indexOf("strh"); at >= 0 && at + 12 <= head.size(); at = head.indexOf("strh", at + 4))
        types << QString::fromLatin1(head.mid(at + 8, 4));
    return types;
}

// The television system, picture size, frame rate and display aspect of a file as one
// reader sees it.
struct Properties {
    QString system;  // "PAL", "NTSC" or empty for other video
    int width = 0, height = 0;
    double rate = 0;
    QString aspect;  // "4:3", "16:9"
    QString text() const
    {
        return QStringLiteral("%1 %2x%3 %4 fps %5").arg(system).arg(width).arg(height).arg(rate, 0, 'f', 3).arg(aspect);
    }
};

std::map<QString, QString> keyValues(const QString& text)
{
    std::map<QString, QString> values;
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts))
        values[line.section(u'=', 0, 0).trimmed()] = line.section(u'=', 1).trimmed();
    return values;
}

double rateOf(const QString& fraction)
{
    const double num = fraction.section(u'/', 0, 0).toDouble(), den = fraction.section(u'/', 1, 1).toDouble();
    return fraction.contains(u'/') ? (den > 0 ? num / den : 0) : num;
}

// What ffprobe reads of the first video stream, its pictures counted by decoding them.
struct Probe {
    int frames = 0;
    Properties properties;
};

Probe probe(const QString& path, bool dv)
{
    static std::map<QString, Probe> seen;  // by path, size and time: files change between steps
    const QFileInfo info(path);
    const QString key = QStringLiteral("%1|%2|%3").arg(path).arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
    if (const auto it = seen.find(key); it != seen.end())
        return it->second;
    const auto v = keyValues(toolText("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                                                  "stream=width,height,r_frame_rate,display_aspect_ratio,nb_read_frames",
                                                  "-of", "default=nw=1", path}));
    const auto value = [&v](const char* k) { return v.count(k) ? v.at(k) : QString(); };
    Probe p;
    p.frames = value("nb_read_frames").toInt();
    p.properties.width = value("width").toInt();
    p.properties.height = value("height").toInt();
    p.properties.rate = rateOf(value("r_frame_rate"));
    p.properties.aspect = value("display_aspect_ratio");
    if (dv)
        p.properties.system = p.properties.height == 576 ? QStringLiteral("PAL")
                              : p.properties.height == 480 ? QStringLiteral("NTSC")
                                                          : QString();
    seen[key] = p;
    return p;
}

// What ffprobe reads of the first video stream from its first pictures (counting them all would
// give the aspect of the last one).
Properties ffprobeProperties(const QString& path, bool dv)
{
    const auto v = keyValues(toolText("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                  "stream=width,height,r_frame_rate,display_aspect_ratio", "-of",
                                                  "default=nw=1", path}));
    const auto value = [&v](const char* k) { return v.count(k) ? v.at(k) : QString(); };
    Properties p;
    p.width = value("width").toInt();
    p.height = value("height").toInt();
    p.rate = rateOf(value("r_frame_rate"));
    p.aspect = value("display_aspect_ratio");
    if (dv)
        p.system = p.height == 576 ? QStringLiteral("PAL") : p.height == 480 ? QStringLiteral("NTSC") : QString();
    return p;
}

Properties mediainfoProperties(const QString& path, bool dv)
{
    const QStringList f = toolText("mediainfo", {"--Inform=Video;%Standard%|%Width%|%Height%|%FrameRate%|"
                                                 "%DisplayAspectRatio/String%\\n",
                                                 path})
                              .split(u'\n')
                              .value(0)
                              .split(u'|');
    Properties p;
    if (dv)
        p.system = f.value(0);
    p.width = f.value(1).toInt();
    p.height = f.value(2).toInt();
    p.rate = f.value(3).toDouble();
    p.aspect = f.value(4);
    return p;
}

QJsonObject ourInfo(const QString& path)
{
    const CliRun r = RunCli({"info", "--json", path});
    return QJsonDocument::fromJson(r.out).array().at(0).toObject();
}

Properties ourProperties(const QJsonObject& info, bool dv)
{
    Properties p;
    if (dv)
        p.system = info.value("Standard").toInt() == 0 ? QStringLiteral("PAL") : QStringLiteral("NTSC");
    // "720 x 576 (Pal 16x9)": the coded picture (PictureWidth and PictureHeight are its
    // displayed size).
    const QString size = info.value("ImageSizeText").toString();
    p.width = size.section(u'x', 0, 0).trimmed().toInt();
    p.height = size.section(u'x', 1, 1).trimmed().section(u' ', 0, 0).toInt();
    p.rate = info.value("FrameRate").toDouble();
    p.aspect = info.value("Wide").toBool() ? QStringLiteral("16:9") : QStringLiteral("4:3");
    return p;
}

// ---------------------------------------------------------------------------------------------
// Sound, decoded by FFmpeg

// 16-bit stereo sound at one rate.
struct Sound {
    int rate = 0;
    std::vector<int16_t> pcm;  // left and right interleaved
    int64_t count() const { return int64_t(pcm.size() / 2); }
};

// The sound of each DV frame of a file as FFmpeg's DV demuxer reads it (the first stereo pair).
struct FrameSound {
    double fps = 0;
    int frames = 0;
    std::vector<int> rate;                     // per frame; 0: the frame carries no sound
    std::vector<std::vector<int16_t>> pcm;     // per frame
    bool any() const
    {
        return std::any_of(rate.begin(), rate.end(), [](int r) { return r > 0; });
    }
    int64_t count() const
    {
        int64_t n = 0;
        for (const auto& p : pcm)
            n += int64_t(p.size() / 2);
        return n;
    }
    // The sum of the durations of the frames that carry sound, at their own rates.
    double duration() const
    {
        double n = 0;
        for (int r : rate)
            n += r / fps;
        return n;
    }
};

struct AvDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};

FrameSound frameSoundOfRawDv(const QString& rawDv)
{
    FrameSound s;
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, rawDv.toLocal8Bit().constData(), av_find_input_format("dv"), nullptr) != 0)
        return s;
    std::unique_ptr<AVFormatContext, AvDeleter> format(raw);
    // No stream probing: it reads frames ahead, and each frame's sound must be read with the
    // stream parameters the demuxer set from that very frame. The demuxer makes its sound
    // streams as frames bring sound, and sets the video's time base from the frames.
    std::unique_ptr<AVPacket, AvDeleter> packet(av_packet_alloc());
    int video = -1, audio = -1;
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        const AVCodecParameters* par = format->streams[packet->stream_index]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && (video < 0 || packet->stream_index == video)) {
            video = packet->stream_index;
            ++s.frames;
            s.rate.push_back(0);
            s.pcm.emplace_back();
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO && s.frames > 0 &&
                   (audio < 0 || packet->stream_index <= audio)) {
            audio = packet->stream_index;  // the first stereo pair
            s.rate.back() = par->sample_rate;
            auto& pcm = s.pcm.back();
            pcm.resize(std::size_t(packet->size / 2));
            std::memcpy(pcm.data(), packet->data, pcm.size() * 2);
        }
        av_packet_unref(packet.get());
    }
    if (video >= 0) {
        const AVRational tb = format->streams[video]->time_base;
        s.fps = tb.num ? double(tb.den) / tb.num : 25;
    }
    return s;
}

// The packets of the first stream of a type in a file, as libavformat demuxes them, with
// that stream's parameters.
struct Packets {
    QByteArray bytes;
    int sampleRate = 0;
    int channels = 0;
    AVCodecID codec = AV_CODEC_ID_NONE;
};

Packets packetsOf(const QString& path, AVMediaType type)
{
    Packets p;
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.toLocal8Bit().constData(), nullptr, nullptr) != 0)
        return p;
    std::unique_ptr<AVFormatContext, AvDeleter> format(raw);
    avformat_find_stream_info(format.get(), nullptr);
    const int index = av_find_best_stream(format.get(), type, -1, -1, nullptr, 0);
    if (index < 0)
        return p;
    const AVCodecParameters* par = format->streams[index]->codecpar;
    p.sampleRate = par->sample_rate;
    p.channels = par->ch_layout.nb_channels;
    p.codec = par->codec_id;
    std::unique_ptr<AVPacket, AvDeleter> packet(av_packet_alloc());
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == index)
            p.bytes.append(reinterpret_cast<const char*>(packet->data), packet->size);
        av_packet_unref(packet.get());
    }
    return p;
}

// The DV frames of an AVI file (or a raw DV file) as FFmpeg demuxes them: ffmpeg copies them
// out of the AVI file into a raw DV file for FFmpeg's DV demuxer.
FrameSound frameSoundOf(const QString& path)
{
    if (path.endsWith(u".dv"))
        return frameSoundOfRawDv(path);
    static std::map<QString, FrameSound> seen;  // by path, size and time
    const QFileInfo info(path);
    const QString key = QStringLiteral("%1|%2|%3").arg(path).arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
    if (const auto it = seen.find(key); it != seen.end())
        return it->second;
    QTemporaryDir dir;
    const QString raw = dir.filePath("frames.dv");
    FrameSound s;
    const ToolRun t = runTool("ffmpeg", {"-v", "error", "-i", path, "-map", "0:v:0", "-c", "copy", "-f", "rawvideo", raw});
    if (t.exitCode == 0)
        s = frameSoundOfRawDv(raw);
    seen[key] = s;
    return s;
}

// Samples of frame `index` at `rate` when the sound runs evenly.
int64_t evenShare(int64_t index, int rate, double fps)
{
    return int64_t(std::floor((index + 1) * rate / fps + 1e-6)) - int64_t(std::floor(index * rate / fps + 1e-6));
}

// The frames' sound at one rate: each run of frames of one rate resampled by libswresample.
// A frame without sound is silence of its length at the rate of the sound around it, so that
// a gap does not split the run it sits in.
Sound resampled(const FrameSound& s, int rate)
{
    std::vector<int> rates = s.rate;
    int last = 0;
    for (int& r : rates)
        last = r = r ? r : last;
    for (auto it = rates.rbegin(); it != rates.rend(); ++it)
        last = *it = *it ? *it : last;
    Sound out;
    out.rate = rate;
    int i = 0;
    while (i < s.frames) {
        const int runRate = rates[std::size_t(i)] ? rates[std::size_t(i)] : rate;
        std::vector<int16_t> run;
        for (; i < s.frames && (rates[std::size_t(i)] ? rates[std::size_t(i)] : rate) == runRate; ++i) {
            if (s.rate[std::size_t(i)])
                run.insert(run.end(), s.pcm[std::size_t(i)].begin(), s.pcm[std::size_t(i)].end());
            else
                run.resize(run.size() + std::size_t(evenShare(i, runRate, s.fps)) * 2, 0);
        }
        const std::vector<int16_t> r = runRate == rate ? run : ffmpegResample(run, runRate, rate);
        out.pcm.insert(out.pcm.end(), r.begin(), r.end());
    }
    return out;
}

// The first audio stream of a file (16-bit PCM, as every file here holds), at `rate` (0: its
// own rate) by libswresample as `ffmpeg -ar` converts.
Sound decodedSound(const QString& path, int rate = 0)
{
    const Packets a = packetsOf(path, AVMEDIA_TYPE_AUDIO);
    Sound s;
    s.rate = a.sampleRate;
    if (a.codec != AV_CODEC_ID_PCM_S16LE || a.channels < 1)
        return s;
    const qsizetype frames = a.bytes.size() / (2 * a.channels);
    s.pcm.resize(std::size_t(frames) * 2);
    const auto* in = reinterpret_cast<const int16_t*>(a.bytes.constData());
    for (qsizetype i = 0; i < frames; ++i) {
        s.pcm[std::size_t(i) * 2] = in[i * a.channels];
        s.pcm[std::size_t(i) * 2 + 1] = in[i * a.channels + (a.channels > 1 ? 1 : 0)];
    }
    if (rate && rate != s.rate && s.rate > 0) {
        s.pcm = ffmpegResample(s.pcm, s.rate, rate);
        s.rate = rate;
    }
    return s;
}

// What a source sounds like: the sound of its DV frames when they carry some, else its audio
// stream; at `rate`.
Sound sourceSound(const QString& path, int rate)
{
    const FrameSound frames = path.endsWith(u".avi") || path.endsWith(u".dv") ? frameSoundOf(path) : FrameSound{};
    if (frames.any())
        return resampled(frames, rate);
    return decodedSound(path, rate);
}

// Signal to noise ratio of `test` against `reference` over their common length, in dB.
double snr(const Sound& reference, const Sound& test)
{
    const std::size_t n = std::min(reference.pcm.size(), test.pcm.size());
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double r = reference.pcm[i], d = r - test.pcm[i];
        signal += r * r;
        noise += d * d;
    }
    if (n == 0 || signal == 0)
        return noise == 0 ? 200 : -200;
    return noise == 0 ? 200 : 10 * std::log10(signal / noise);
}

// ---------------------------------------------------------------------------------------------
// The inputs, made once per build of this test and shared by its processes

QString cacheDir()
{
    // One folder per build of the test program: inputs our own writer makes follow its code.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    const QFileInfo exe(self.symLinkTarget());
    const QString root = QStringLiteral(TAPESTAMP_MATRIX_DIR);
    const QString name = QStringLiteral("inputs-%1").arg(exe.lastModified().toMSecsSinceEpoch());
    QDir().mkpath(root);
    return root + u'/' + name;
}

// An exclusive lock on a file, released with the object (or the process).
class FileLock {
public:
    explicit FileLock(const QString& path) : fd_(::open(path.toLocal8Bit().constData(), O_CREAT | O_RDWR, 0644))
    {
        if (fd_ >= 0)
            ::flock(fd_, LOCK_EX);
    }
    ~FileLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
};

using Maker = std::function<bool(const QString& path, const QString& work)>;

QString cached(const QString& name);

bool ffmpeg(const QStringList& args)
{
    return runTool("ffmpeg", QStringList{"-v", "error", "-y"} + args).exitCode == 0;
}

// DV of ffmpeg's own encoder: moving test pictures, a tone, a recording date.
QStringList dvSource(bool ntsc, double seconds, int audioRate, int tone, bool wide, const QString& date)
{
    const QString size = ntsc ? QStringLiteral("720x480") : QStringLiteral("720x576");
    const QString rate = ntsc ? QStringLiteral("30000/1001") : QStringLiteral("25");
    return {"-f", "lavfi", "-i", QStringLiteral("testsrc=size=%1:rate=%2:duration=%3").arg(size, rate).arg(seconds),
            "-f", "lavfi", "-i", QStringLiteral("sine=frequency=%1:sample_rate=%2:duration=%3").arg(tone).arg(audioRate).arg(seconds),
            "-c:v", "dvvideo", "-pix_fmt", ntsc ? "yuv411p" : "yuv420p", "-c:a", "pcm_s16le", "-ac", "2", "-ar",
            QString::number(audioRate), "-aspect", wide ? "16:9" : "4:3",
            "-metadata", "creation_time=" + date};
}

Maker rawDv(bool ntsc)
{
    return [ntsc](const QString& path, const QString&) {
        return ffmpeg(dvSource(ntsc, 2, 48000, 440, false, "2020-05-01T10:00:00Z") + QStringList{"-f", "dv", path});
    };
}

// A tape whose sound goes from 48 to 32 kHz and back, and whose aspect goes from 4:3 to 16:9
// with the third recording: three recordings of a second, each with a tone of its own.
bool makeRateTape(const QString& path, const QString& work)
{
    struct Part {
        int rate, tone;
        bool wide;
        const char* date;
    };
    QByteArray all;
    int n = 0;
    for (const Part& p : {Part{48000, 440, false, "2020-05-01T10:00:00Z"}, Part{32000, 1000, false, "2020-05-01T11:00:00Z"},
                          Part{48000, 660, true, "2020-05-01T12:00:00Z"}}) {
        const QString part = work + QStringLiteral("/part%1.dv").arg(n++);
        if (!ffmpeg(dvSource(false, 1, p.rate, p.tone, p.wide, QString::fromLatin1(p.date)) + QStringList{"-f", "dv", part}))
            return false;
        QFile f(part);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        all += f.readAll();
    }
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(all) == all.size();
}

// Camcorder frames around a stretch of blank tape (frames without any pack).
std::vector<DvFrame> blankTapeFrames()
{
    std::vector<DvFrame> frames = loadSampleFrames(SampleSonyFrames);
    const std::vector<DvFrame> blank = loadSampleFrames(SampleSonyBlank);
    const std::vector<DvFrame> after = frames;
    for (int i = 0; i < 6 && !blank.empty(); ++i)
        frames.push_back(blank.front());
    frames.insert(frames.end(), after.begin(), after.end());
    return frames;
}

Maker dvgrab(const QString& raw, const QString& format, const QStringList& extra = {})
{
    return [raw, format, extra](const QString& path, const QString& work) {
        const QString made = wrapWithDvgrab(cached(raw), format, work, extra);
        return !made.isEmpty() && QFile::rename(made, path);
    };
}

// The type 2 file of ffmpeg's AVI muxer: the DV frames as they are, the sound as ffmpeg's DV
// demuxer reads it, in a PCM stream of the first frame's rate.
Maker ffmpegCopy(const QString& raw)
{
    return [raw](const QString& path, const QString&) {
        return ffmpeg({"-f", "dv", "-i", cached(raw), "-map", "0:v:0", "-map", "0:a:0", "-c", "copy", path});
    };
}

const std::map<QString, Maker>& makers()
{
    static const std::map<QString, Maker> m = {
        {"pal.dv", rawDv(false)},
        {"ntsc.dv", rawDv(true)},
        {"rate.dv", makeRateTape},
        {"blank.dv", [](const QString& path, const QString&) { return writeRawDv(path, blankTapeFrames()); }},
        {"grab1_pal.avi", dvgrab("pal.dv", "dv1", {"-opendml"})},
        {"grab2_pal.avi", dvgrab("pal.dv", "dv2")},
        {"grab1_ntsc.avi", dvgrab("ntsc.dv", "dv1", {"-opendml"})},
        {"grab2_ntsc.avi", dvgrab("ntsc.dv", "dv2")},
        {"ffmpeg2_pal.avi",
         [](const QString& path, const QString&) {
             return ffmpeg(dvSource(false, 2, 48000, 440, false, "2020-05-01T10:00:00Z") + QStringList{"-f", "avi", path});
         }},
        {"ffmpeg2_ntsc.avi",
         [](const QString& path, const QString&) {
             return ffmpeg(dvSource(true, 2, 48000, 440, false, "2020-05-01T10:00:00Z") + QStringList{"-f", "avi", path});
         }},
        {"sony1.avi", [](const QString& path, const QString& work) {
             return dvgrab(samplePath(SampleSonyFrames), "dv1")(path, work);
         }},
        {"sony2.avi", [](const QString& path, const QString& work) {
             return dvgrab(samplePath(SampleSonyFrames), "dv2")(path, work);
         }},
        {"rate1.avi", dvgrab("rate.dv", "dv1", {"-opendml"})},
        {"rate2.avi", dvgrab("rate.dv", "dv2")},
        {"rate_ffmpeg2.avi", ffmpegCopy("rate.dv")},
        {"blank1.avi", [](const QString& path, const QString&) { return writeDvAvi(path, DvAviType::Type1, blankTapeFrames()); }},
        {"blank2.avi", [](const QString& path, const QString&) { return writeDvAvi(path, DvAviType::Type2, blankTapeFrames()); }},
        // A capture cut short in its movie data: half of it and a piece of a frame.
        {"cutshort.avi",
         [](const QString& path, const QString&) {
             QFile in(cached("grab2_pal.avi"));
             QFile out(path);
             if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
                 return false;
             const QByteArray bytes = in.read(in.size() / 2 + 1001);
             return out.write(bytes) == bytes.size();
         }},
        {"mpeg4.avi",
         [](const QString& path, const QString&) {
             return ffmpeg({"-f", "lavfi", "-i", "testsrc=size=640x480:rate=30:duration=2", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=44100:duration=2", "-ac", "2", "-c:v", "mpeg4", "-q:v", "3",
                            "-c:a", "pcm_s16le", path});
         }},
        {"mjpeg.avi",
         [](const QString& path, const QString&) {
             return ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=44100:duration=2", "-ac", "2", "-c:v", "mjpeg", "-q:v", "3",
                            "-c:a", "pcm_s16le", path});
         }},
    };
    return m;
}

// The path of a shared input (a name of `makers`, or a path as it is), made on first use.
QString cached(const QString& name)
{
    if (name.startsWith(u'/'))
        return name;
    const QString dir = cacheDir();
    QDir().mkpath(dir);
    const QString path = dir + u'/' + name;
    FileLock lock(path + ".lock");
    if (QFileInfo::exists(path))
        return path;
    QTemporaryDir work(dir + "/work-XXXXXX");
    const QString part = work.filePath(name);
    const auto it = makers().find(name);
    if (it == makers().end() || !it->second(part, work.path()) || !QFile::rename(part, path))
        return {};
    return path;
}

// ---------------------------------------------------------------------------------------------
// What a file is, as far as the commands' conditions go

struct Kind {
    bool dv = true;
    int type = 2;          // DV type
    bool ntsc = false;
    bool wide = false;     // the first frame's aspect
    bool raw = false;      // a raw .dv file
    bool cutShort = false;
    bool sound = true;
    double fps() const { return !dv ? 0 : ntsc ? 30000.0 / 1001 : 25.0; }
};

struct Input {
    const char* name;
    const char* file;
    Kind kind;
    bool needsSample = false;
};

const std::vector<Input>& inputs()
{
    static const std::vector<Input> list = {
        {"grab1_pal", "grab1_pal.avi", {true, 1}},
        {"grab2_pal", "grab2_pal.avi", {true, 2}},
        {"grab1_ntsc", "grab1_ntsc.avi", {true, 1, true}},
        {"grab2_ntsc", "grab2_ntsc.avi", {true, 2, true}},
        {"ffmpeg2_pal", "ffmpeg2_pal.avi", {true, 2}},
        {"ffmpeg2_ntsc", "ffmpeg2_ntsc.avi", {true, 2, true}},
        {"sony1", "sony1.avi", {true, 1, true}, true},
        {"sony2", "sony2.avi", {true, 2, true}, true},
        {"rate1", "rate1.avi", {true, 1}},
        {"rate2", "rate2.avi", {true, 2}},
        {"rate_ffmpeg2", "rate_ffmpeg2.avi", {true, 2}},
        {"blank1", "blank1.avi", {true, 1, true}, true},
        {"blank2", "blank2.avi", {true, 2, true}, true},
        {"cutshort", "cutshort.avi", {true, 2, false, false, false, true}},
        {"mpeg4", "mpeg4.avi", {false, 0}},
        {"mjpeg", "mjpeg.avi", {false, 0}},
        {"raw_pal", "pal.dv", {true, 1, false, false, true}},
        {"raw_ntsc", "ntsc.dv", {true, 1, true, false, true}},
    };
    return list;
}

// ---------------------------------------------------------------------------------------------
// The commands

enum class Work {
    StreamCopy,   // the DV frames copied, at most their packs edited: every picture as it was
    Inlay,        // every frame kept, its picture re-encoded
    Standard,     // PAL <-> NTSC: the frames converted to the other rate
    Recompress,   // any video to DV type 2
    Sound,        // a WAVE file
    SceneFile,    // a scn file beside the video
    Subtitles,    // an SRT file beside the video
    Cut,          // one file per scene of the scn file
    Export,       // a document of the scenes
};

struct Command {
    const char* name;
    Work work;
    QStringList options;        // given to `run` after the command's name
    const char* suffix;         // of the output beside the video (or in the save folder)
    std::function<bool(const Kind&)> applies;
    std::function<Kind(Kind)> result = [](Kind k) { return k; };
    bool saveFolder = false;    // run with --save-folder
    QStringList only = {};      // the inputs of its cells; empty: every input
    QString cellName() const { return QString::fromLatin1(name) + (saveFolder ? "_saveFolder" : ""); }
};

// Whether a raw DV file counts as a DV source of the commands.
bool isDvSource(const Kind& k)
{
    return k.dv && (!k.raw || RawDvIsACommandSource);
}

Kind asType(Kind k, int type)
{
    k.type = type;
    k.cutShort = false;
    k.raw = false;
    return k;
}

const std::vector<Command>& commands()
{
    const auto dv = [](const Kind& k) { return isDvSource(k); };
    const auto any = [](const Kind& k) { return !k.raw || RawDvIsACommandSource; };
    const auto rewritten = [](Kind k) { return asType(k, k.type); };
    const QStringList sceneInputs{"grab1_pal", "grab2_ntsc", "rate2", "mpeg4", "raw_pal"};
    static const std::vector<Command> list = {
        {"ConvertirDV1", Work::StreamCopy, {}, "_type1.avi", [=](const Kind& k) { return dv(k) && k.type == 2; },
         [](Kind k) { return asType(k, 1); }},
        {"ConvertirDV2", Work::StreamCopy, {}, "_type2.avi", [=](const Kind& k) { return dv(k) && k.type == 1; },
         [](Kind k) { return asType(k, 2); }},
        {"RecompresserDV2", Work::Recompress, {}, "_dvtype2.avi", [=](const Kind& k) { return any(k) && !k.dv; },
         [](Kind) { return Kind{true, 2}; }},
        // Type 2 files whose video stream is interleaved DV; no input is one.
        {"CorrigerType2", Work::StreamCopy, {}, "_fixed.avi", [](const Kind&) { return false; }},
        {"ConvertirNTSC", Work::Standard, {}, "_ntsc.avi", [=](const Kind& k) { return dv(k) && !k.ntsc; },
         [](Kind k) {
             k = asType(k, k.type);
             k.ntsc = true;
             return k;
         }},
        {"ConvertirPal", Work::Standard, {}, "_pal.avi", [=](const Kind& k) { return dv(k) && k.ntsc; },
         [](Kind k) {
             k = asType(k, k.type);
             k.ntsc = false;
             return k;
         }},
        {"Incruster", Work::Inlay, {}, "_in.avi", dv, rewritten},
        {"DecalerHoraire", Work::StreamCopy, {"--param", "0.5"}, "_(+12h).avi", dv, rewritten},
        {"IntroduireDatecode", Work::StreamCopy, {"--param", "45000.5"}, "_datecode.avi", dv, rewritten},
        {"Convertir16x9", Work::StreamCopy, {}, "_16x9.avi", [=](const Kind& k) { return dv(k) && !k.wide; },
         [](Kind k) {
             k = asType(k, k.type);
             k.wide = true;
             return k;
         }},
        {"Convertir4x3", Work::StreamCopy, {}, "_4x3.avi", [=](const Kind& k) { return dv(k) && k.wide; },
         [](Kind k) {
             k = asType(k, k.type);
             k.wide = false;
             return k;
         }},
        {"ExtraireAudio", Work::Sound, {}, ".wav", [=](const Kind& k) { return any(k) && k.sound; }},
        {"CreerScnByDate", Work::SceneFile, {}, ".scn", dv},
        {"CreerScnByContenu", Work::SceneFile, {}, ".scn", any},
        {"CreerScnByIntervalle", Work::SceneFile, {"--param", "1"}, ".scn", any},
        {"CreerSrt", Work::Subtitles, {}, ".srt", dv},
        {"CutScenes", Work::Cut, {}, "_scene_1.avi", dv},
        // The scene exports read the scn file and the pictures, whatever the video's sound:
        // one input of each kind of picture.
        {"ExporterScenesTexte", Work::Export, {}, "_scn.txt", any, {}, false, sceneInputs},
        {"ExporterScenesExcel", Work::Export, {}, ".xlsx", any, {}, false, sceneInputs},
        {"ExporterScenesWord", Work::Export, {}, ".docx", any, {}, false, sceneInputs},
        {"ExporterScenesCalc", Work::Export, {}, ".ods", any, {}, false, sceneInputs},
        {"ExporterScenesWriter", Work::Export, {}, ".odt", any, {}, false, sceneInputs},
        // The scene files go beside the video whatever the save folder.
        {"CreerScnByDate", Work::SceneFile, {}, ".scn", dv, {}, true, sceneInputs},
        {"CreerScnByContenu", Work::SceneFile, {}, ".scn", any, {}, true, sceneInputs},
        {"CreerSrt", Work::Subtitles, {}, ".srt", dv, {}, true, sceneInputs},
    };
    return list;
}

const Command& command(const QString& cellName)
{
    for (const Command& c : commands())
        if (c.cellName() == cellName)
            return c;
    throw std::invalid_argument("no command " + cellName.toStdString());
}

// Commands of the table that write no new file of their own, or that patch their file in
// place by purpose: not cells of the matrix.
const QSet<QString>& notWriting()
{
    static const QSet<QString> names = {"DossierParent", "SupprimerFichier", "OpenFichierF3", "OpenFichierF4",
                                        "DecalageHoraire", "SupprimerSrt", "SupprimerScn", "FrameSnap",
                                        "DefaultPlayer", "ModifierCodec", "FrequenceVideo", "PurgerNom",
                                        "AjouterDatecode", "AjouterTimecode", "Renommer", "DateFichier"};
    return names;
}

// ---------------------------------------------------------------------------------------------
// Cells

// A cell: one input and the commands run one after the other, each on the previous output.
struct Cell {
    std::string name;
    QString input;               // an input's name
    QStringList steps;           // command cell names
};

void PrintTo(const Cell& cell, std::ostream* os)
{
    *os << cell.input.toStdString() << " > " << cell.steps.join(" > ").toStdString();
}

struct Known {
    const char* cells;           // wildcard pattern over cell names
    const char* invariant;       // wildcard pattern over invariants
    const char* fault;
};

// Cells that fail on a fault that is known and not yet mended, with the fault. An entry goes
// when the fault's fix lands; a listed cell that passes says so in its output.
const std::vector<Known>& knownFailures()
{
    // The faults of issue 28, by number, and those the matrix found beside them.
    static constexpr const char* pal1 = "1: PAL type 1 outputs read back as NTSC 29.97 by our record";
    static constexpr const char* ntscCut = "2: NTSC cuts hold the first frame of the next scene";
    static constexpr const char* rate2 = "3: type 2 sound read at the PCM header's rate where the tape changes rate";
    static constexpr const char* content1 = "5: scn by content fails on DV type 1";
    static constexpr const char* cutShort = "8: `run` converts a file cut short without the warning `frames` gives";
    static constexpr const char* pal = "9: NTSC to PAL gives a PAL frame too many; Incruster's frames lose a sample";
    static constexpr const char* rewriteRate =
        "NEW: header rewrites copy a type 2 file's PCM stream as it is where the tape changes rate";
    static constexpr const char* resample32 =
        "NEW: type 1 outputs of 32 kHz frames resampled otherwise than libswresample (49 dB)";
    static const std::vector<Known> list = {
        {"ConvertirDV1__*", "properties", pal1},
        {"ConvertirPal__*", "properties", pal1},
        {"Incruster__*", "properties", pal1},
        {"*ConvertirPal*", "properties", pal1},
        {"*ConvertirDV1__*", "properties", pal1},
        {"*CutScenes*", "properties", pal1},
        {"*DecalerHoraire*", "properties", pal1},
        // What follows a PAL type 1 output read as NTSC: refusals, NTSC sound and cuts.
        {"*__ConvertirDV1__*", "*", pal1},
        {"CutScenes__*ntsc*", "*", ntscCut},
        {"CutScenes__sony*", "*", ntscCut},
        {"CutScenes__blank*", "*", ntscCut},
        {"*ntsc*__CutScenes", "*", ntscCut},
        {"*ntsc__*CutScenes", "*", ntscCut},
        {"*ConvertirNTSC__CutScenes", "*", ntscCut},
        {"DecalerHoraire__rate*", "sound*", rewriteRate},
        {"IntroduireDatecode__rate*", "sound*", rewriteRate},
        {"Convertir16x9__rate*", "sound*", rewriteRate},
        {"Convertir4x3__rate*", "sound*", rewriteRate},
        {"rate2__DecalerHoraire__*", "sound*", rewriteRate},
        {"*rate2*", "sound*", rate2},
        {"*rate_ffmpeg2*", "sound*", rate2},
        {"*CreerScnByContenu__CutScenes", "*", content1},
        {"*cutshort*", "cut short warning", cutShort},
        {"ConvertirPal__*", "frame count", pal},
        {"*ConvertirPal*", "frame count", pal},
        {"Incruster__*", "sound count", pal},
        {"ConvertirPal__sony1", "sound content", resample32},
        {"ConvertirPal__blank1", "sound content", resample32},
    };
    return list;
}

// Cells not yet run on a build of main: they run only with TAPESTAMP_MATRIX=all, until a run
// of the whole matrix has sorted their failures into the table above.
const std::vector<const char*>& notYetVerified()
{
    static const std::vector<const char*> list = {
    };
    return list;
}

bool matches(const char* pattern, const QString& name)
{
    return QRegularExpression(QRegularExpression::wildcardToRegularExpression(QString::fromLatin1(pattern))).match(name).hasMatch();
}

struct Failure {
    QString invariant;
    QString detail;
};

class CellRun {
public:
    std::vector<Failure> failures;
    void fail(const QString& invariant, const QString& detail) { failures.push_back({invariant, detail}); }
};

QStringList filesIn(const QString& dir)
{
    QStringList files;
    for (const QString& f : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        files << f;
    return files;
}

QString baseName(const QString& path)
{
    return QFileInfo(path).completeBaseName();
}

struct StepResult {
    QString output;              // the video the next step reads, when the command wrote one
    Kind kind;
};

// The frame rate of a source: its DV system's, or what its header says.
double frameRateOf(const QString& path, const Kind& kind)
{
    return kind.dv ? kind.fps() : probe(path, false).properties.rate;
}

// The samples the source's sound holds at `rate`: each frame's own when its frames carry
// sound (a frame without as long as it lasts), else its audio stream's. Also the number of
// runs of one rate, each of which may round by a sample when resampled.
std::pair<double, int> sourceSoundCount(const QString& source, int rate)
{
    const FrameSound fs = frameSoundOf(source);
    if (fs.any()) {
        double n = 0;
        int runs = 0, last = -1;
        for (int i = 0; i < fs.frames; ++i) {
            const int r = fs.rate[std::size_t(i)];
            n += r ? double(fs.pcm[std::size_t(i)].size() / 2) * rate / r : double(evenShare(i, rate, fs.fps));
            runs += r != last;
            last = r;
        }
        return {n, runs};
    }
    const Sound s = decodedSound(source);
    return {s.rate ? double(s.count()) * rate / s.rate : 0, 1};
}

// Frames that carry sound in the source and another count of samples at the same rate in the
// output, for outputs that keep the source's frames.
QString frameSoundDifferences(const FrameSound& source, const FrameSound& out, int firstFrame = 0)
{
    int differ = 0, first = -1;
    for (int i = 0; i < out.frames && firstFrame + i < source.frames; ++i) {
        const std::size_t s = std::size_t(firstFrame + i), o = std::size_t(i);
        // A frame of another rate may come resampled (its content is compared then).
        if (source.rate[s] && source.rate[s] == out.rate[o] && source.pcm[s].size() != out.pcm[o].size()) {
            ++differ;
            if (first < 0)
                first = i;
        }
    }
    if (!differ)
        return {};
    const std::size_t s = std::size_t(firstFrame + first), o = std::size_t(first);
    return QStringLiteral("%1 frames hold another sound than the source's, the first frame %2: %3 samples at %4 Hz, "
                          "the source's %5 at %6 Hz")
        .arg(differ)
        .arg(first)
        .arg(out.pcm[o].size() / 2)
        .arg(out.rate[o])
        .arg(source.pcm[s].size() / 2)
        .arg(source.rate[s]);
}

void checkSoundContent(CellRun& cell, const QString& source, const Sound& out, const QString& what)
{
    if (out.rate <= 0)
        return;
    const Sound reference = sourceSound(source, out.rate);
    const double ratio = snr(reference, out);
    if (ratio < 60)
        cell.fail("sound content", QStringLiteral("%1: %2 dB against the source's sound at %3 Hz (%4 and %5 samples)")
                                       .arg(what)
                                       .arg(ratio, 0, 'f', 1)
                                       .arg(out.rate)
                                       .arg(reference.count())
                                       .arg(out.count()));
}

// The checks every video output gets: its frames, pictures, sound and properties.
void checkVideo(CellRun& cell, const Command& cmd, const QString& source, const Kind& sourceKind,
                const QString& output, const Kind& outKind)
{
    const int sourceFrames = probe(source, sourceKind.dv).frames;
    const int frames = probe(output, true).frames;
    const double fps = outKind.fps();
    const bool sameFrames = cmd.work == Work::StreamCopy || cmd.work == Work::Inlay;
    const int expectedFrames = sameFrames ? sourceFrames : int(std::lround(sourceFrames * fps / frameRateOf(source, sourceKind)));
    if (frames != expectedFrames)
        cell.fail("frame count", QStringLiteral("ffprobe counts %1 frames, %2 expected from the source's %3")
                                     .arg(frames)
                                     .arg(expectedFrames)
                                     .arg(sourceFrames));
    if (cmd.work == Work::StreamCopy) {
        const std::vector<QStringList> h = pictureHashes({source, output});
        if (h[0] != h[1]) {
            qsizetype first = 0;
            while (first < std::min(h[0].size(), h[1].size()) && h[0][first] == h[1][first])
                ++first;
            cell.fail("pictures", QStringLiteral("framemd5 differs from frame %1 (%2 and %3 pictures)")
                                      .arg(first)
                                      .arg(h[0].size())
                                      .arg(h[1].size()));
        }
    }

    // Sound: as many samples as the frames last (the source's, when they are its frames), and
    // the source's sound.
    const QStringList streams = aviStreamTypes(output);
    if (streams.contains("iavs")) {
        const FrameSound fs = frameSoundOf(output);
        if (sameFrames) {
            if (const QString d = frameSoundDifferences(frameSoundOf(source), fs); !d.isEmpty())
                cell.fail("sound count", d);
        } else if (std::abs(double(fs.count()) - fs.duration()) > 1.0) {
            cell.fail("sound count", QStringLiteral("%1 samples in the frames, which last %2 at their rates")
                                         .arg(fs.count())
                                         .arg(fs.duration(), 0, 'f', 2));
        }
        checkSoundContent(cell, source, resampled(fs, 48000), QStringLiteral("the frames' sound"));
    } else if (streams.contains("auds")) {
        // As long as the frames last; a copy of the source's frames may also keep the source's
        // own count (a capture whose sound ends a little before its pictures).
        const Sound out = decodedSound(output);
        const double lasting = double(frames) * out.rate / fps;
        const auto [kept, runs] = sameFrames ? sourceSoundCount(source, out.rate) : std::pair<double, int>{lasting, 1};
        if (std::abs(double(out.count()) - lasting) > 1.0 && std::abs(double(out.count()) - kept) > runs)
            cell.fail("sound count", QStringLiteral("%1 samples at %2 Hz; the frames last %3, the source holds %4")
                                         .arg(out.count())
                                         .arg(out.rate)
                                         .arg(lasting, 0, 'f', 2)
                                         .arg(kept, 0, 'f', 2));
        checkSoundContent(cell, source, out, QStringLiteral("the audio stream"));
    } else {
        cell.fail("sound count", QStringLiteral("no sound stream (%1)").arg(streams.join(u',')));
    }
}

// System, rate, size and aspect: the same for ffprobe, mediainfo and our `info`, and the ones
// the command should give.
void checkProperties(CellRun& cell, const QString& path, const Kind& expected, const QString& what,
                     bool ownAspect = false)
{
    const bool dv = expected.dv;
    const Properties a = ffprobeProperties(path, dv), b = mediainfoProperties(path, dv),
                     c = ourProperties(ourInfo(path), dv);
    const auto same = [](const Properties& x, const Properties& y, bool withAspect) {
        return x.system == y.system && x.width == y.width && x.height == y.height && std::abs(x.rate - y.rate) < 0.01 &&
               (!withAspect || x.aspect == y.aspect);
    };
    if (!same(a, b, dv) || !same(a, c, dv))
        cell.fail("properties", QStringLiteral("%1: ffprobe %2, mediainfo %3, info %4").arg(what, a.text(), b.text(), c.text()));
    else if (dv && (a.system != (expected.ntsc ? "NTSC" : "PAL") || (!ownAspect && a.aspect != (expected.wide ? "16:9" : "4:3"))))
        cell.fail("properties", QStringLiteral("%1: %2, %3 %4 expected")
                                    .arg(what, a.text(), expected.ntsc ? "NTSC" : "PAL", expected.wide ? "16:9" : "4:3"));
}

struct SceneRow {
    int first = 0, end = 0;
};

std::vector<SceneRow> scenesOf(CellRun& cell, const QString& video)
{
    const CliRun r = RunCli({"scenes", video});
    if (r.exitCode != 0)
        cell.fail("scene file", QStringLiteral("`scenes` exits %1: %2").arg(r.exitCode).arg(r.error.trimmed()));
    std::vector<SceneRow> rows;
    for (const QString& line : r.lines.mid(1))
        rows.push_back({line.section(u',', 1, 1).toInt(), line.section(u',', 2, 2).toInt()});
    return rows;
}

// Runs one command on `source` (in a folder of its own) and checks it. `prepared` tells that
// the folder already holds what the command reads beside the video (its scn file).
StepResult runStep(CellRun& cell, const Command& cmd, const QString& source, const Kind& kind)
{
    StepResult result;
    const QString dir = QFileInfo(source).absolutePath();
    const QString base = dir + u'/' + baseName(source);
    QTemporaryDir saveFolder;
    // The commands that read a scn file get one of scenes of a second.
    if ((cmd.work == Work::Cut || cmd.work == Work::Export) && !QFileInfo::exists(base + ".scn")) {
        const CliRun scn = RunCli({"run", "CreerScnByIntervalle", "--yes", "--param", "1", source});
        if (scn.exitCode != 0 && cmd.applies(kind))
            cell.fail("exit code", QStringLiteral("CreerScnByIntervalle before it exits %1: %2").arg(scn.exitCode).arg(scn.error.trimmed()));
    }
    const QByteArray before = md5Of(source);
    const QStringList beforeFiles = filesIn(dir);
    QStringList args{"run", cmd.name, "--yes"};
    args << cmd.options;
    if (cmd.saveFolder)
        args << "--save-folder" << saveFolder.path();
    const CliRun r = RunCli(args << source, CliOptions{{}, {}, 300000, {}});
    const QString said = QStringLiteral("exit %1: %2").arg(r.exitCode).arg(r.error.trimmed().right(600));
    if (md5Of(source) != before)
        cell.fail("source unchanged", QStringLiteral("the source's bytes changed"));
    QStringList made;
    for (const QString& f : filesIn(dir))
        if (!beforeFiles.contains(f))
            made << dir + u'/' + f;
    const QStringList inSaveFolder = filesIn(saveFolder.path());
    for (const QString& f : inSaveFolder)
        made << saveFolder.path() + u'/' + f;

    const bool applies = cmd.applies(kind);
    if (!applies) {
        if (r.exitCode != 1)
            cell.fail("exit code", QStringLiteral("refusal expected; %1").arg(said));
        if (!made.isEmpty())
            cell.fail("exit code", QStringLiteral("refused, yet wrote %1").arg(made.join(u' ')));
        return result;
    }
    if (r.exitCode != 0) {
        cell.fail("exit code", said);
        return result;
    }
    if (kind.cutShort && !r.error.contains("cut short"))
        cell.fail("cut short warning", QStringLiteral("no warning that the file is cut short: %1").arg(said));

    // Where the outputs go: videos, sound and documents to the save folder when one is given,
    // scene and subtitle files beside their video always.
    const bool besideVideo = cmd.work == Work::SceneFile || cmd.work == Work::Subtitles || !cmd.saveFolder;
    const QString outDir = besideVideo ? dir : saveFolder.path();
    const QString expected = outDir + u'/' + baseName(source) + QString::fromLatin1(cmd.suffix);
    if (!QFileInfo::exists(expected)) {
        cell.fail("exit code", QStringLiteral("exit 0 without %1; written: %2").arg(expected, made.join(u' ')));
        return result;
    }
    if (cmd.saveFolder && besideVideo && !inSaveFolder.isEmpty())
        cell.fail("output place", QStringLiteral("wrote into the save folder: %1").arg(inSaveFolder.join(u' ')));

    switch (cmd.work) {
    case Work::StreamCopy:
    case Work::Inlay:
    case Work::Standard:
    case Work::Recompress: {
        result.kind = cmd.result(kind);
        checkVideo(cell, cmd, source, kind, expected, result.kind);
        checkProperties(cell, expected, result.kind, QStringLiteral("output"));
        result.output = expected;
        break;
    }
    case Work::Sound: {
        const Sound wav = decodedSound(expected);
        const auto [count, runs] = sourceSoundCount(source, wav.rate);
        if (std::abs(double(wav.count()) - count) > runs)
            cell.fail("sound count", QStringLiteral("%1 samples at %2 Hz, the source holds %3").arg(wav.count()).arg(wav.rate).arg(count, 0, 'f', 2));
        checkSoundContent(cell, source, wav, QStringLiteral("the WAVE file"));
        break;
    }
    case Work::SceneFile: {
        const std::vector<SceneRow> scenes = scenesOf(cell, source);
        const int frames = probe(source, kind.dv).frames;
        int at = 0;
        bool joined = !scenes.empty();
        for (const SceneRow& s : scenes) {
            joined = joined && s.first == at && s.end > s.first;
            at = s.end;
        }
        if (!joined || at != frames)
            cell.fail("scene file", QStringLiteral("%1 scenes that do not cover the %2 frames once (last end %3)")
                                        .arg(scenes.size())
                                        .arg(frames)
                                        .arg(at));
        result.output = source;
        result.kind = kind;
        break;
    }
    case Work::Subtitles: {
        const QStringList ends = toolText("ffprobe", {"-v", "error", "-show_entries", "packet=pts_time,duration_time", "-of",
                                                      "csv=p=0", expected})
                                     .split(u'\n', Qt::SkipEmptyParts);
        const double length = probe(source, true).frames / kind.fps();
        double last = 0;
        for (const QString& e : ends)
            last = std::max(last, e.section(u',', 0, 0).toDouble() + e.section(u',', 1, 1).toDouble());
        // A video without datecode gets no subtitle.
        const bool dated = !toolText("mediainfo", {"--Inform=General;%Recorded_Date%", source}).isEmpty();
        if ((ends.isEmpty() && dated) || last > length + 1.0)
            cell.fail("subtitles", QStringLiteral("ffprobe reads %1 subtitles ending at %2 s of %3 s").arg(ends.size()).arg(last).arg(length));
        break;
    }
    case Work::Cut: {
        const std::vector<SceneRow> scenes = scenesOf(cell, source);
        QStringList parts{source};
        for (std::size_t i = 0; i < scenes.size(); ++i) {
            const QString part = QStringLiteral("%1_scene_%2.avi").arg(base).arg(i + 1);
            if (QFileInfo::exists(part))
                parts << part;
            else
                cell.fail("cuts", QStringLiteral("no %1").arg(part));
        }
        if (QFileInfo::exists(QStringLiteral("%1_scene_%2.avi").arg(base).arg(scenes.size() + 1)))
            cell.fail("cuts", QStringLiteral("more scene files than the %1 scenes").arg(scenes.size()));
        if (parts.size() != qsizetype(scenes.size()) + 1)
            break;
        const std::vector<QStringList> hashes = pictureHashes(parts);
        QStringList joined;
        Sound sound;
        int64_t count = 0;
        const FrameSound sourceFrames = frameSoundOf(source);
        for (std::size_t i = 0; i < scenes.size(); ++i) {
            const QString& part = parts[qsizetype(i) + 1];
            const int frames = probe(part, true).frames;
            if (frames != scenes[i].end - scenes[i].first)
                cell.fail("cuts", QStringLiteral("scene %1 (frames %2 to %3) holds %4 frames")
                                      .arg(i + 1)
                                      .arg(scenes[i].first)
                                      .arg(scenes[i].end)
                                      .arg(frames));
            joined << hashes[i + 1];
            if (aviStreamTypes(part).contains("iavs")) {
                const FrameSound fs = frameSoundOf(part);
                if (const QString d = frameSoundDifferences(sourceFrames, fs, scenes[i].first); !d.isEmpty())
                    cell.fail("sound count", QStringLiteral("scene %1: %2").arg(i + 1).arg(d));
                const Sound s = resampled(fs, 48000);
                sound.rate = s.rate;
                sound.pcm.insert(sound.pcm.end(), s.pcm.begin(), s.pcm.end());
            } else {
                const Sound s = decodedSound(part);
                count += s.count();
                sound.rate = s.rate;
                sound.pcm.insert(sound.pcm.end(), s.pcm.begin(), s.pcm.end());
            }
            // A scene has the aspect of its own first frame.
            checkProperties(cell, part, kind, QStringLiteral("scene %1").arg(i + 1), true);
        }
        if (joined != hashes[0])
            cell.fail("cuts", QStringLiteral("the scenes' %1 pictures are not the source's %2").arg(joined.size()).arg(hashes[0].size()));
        if (count > 0) {
            const auto [expectedCount, runs] = sourceSoundCount(source, sound.rate);
            if (std::abs(double(count) - expectedCount) > double(scenes.size() + std::size_t(runs)))
                cell.fail("sound count", QStringLiteral("%1 samples in the scenes, the source's %2").arg(count).arg(expectedCount, 0, 'f', 2));
        }
        checkSoundContent(cell, source, sound, QStringLiteral("the scenes' sound together"));
        break;
    }
    case Work::Export:
        if (QFileInfo(expected).size() == 0)
            cell.fail("exit code", QStringLiteral("%1 is empty").arg(expected));
        break;
    }
    return result;
}

std::vector<Cell> allCells()
{
    std::vector<Cell> cells;
    const auto id = [](QString s) { return s.replace(QRegularExpression("[^A-Za-z0-9]"), "_").toStdString(); };
    for (const Command& c : commands())
        for (const Input& in : inputs())
            if (c.only.isEmpty() || c.only.contains(QLatin1StringView(in.name)))
                cells.push_back({id(c.cellName() + "__" + in.name), in.name, {c.cellName()}});
    // Chains: each output read again by the next command.
    const std::vector<std::pair<const char*, QStringList>> chains = {
        {"grab1_pal", {"ConvertirDV2", "CutScenes"}},
        {"grab1_ntsc", {"ConvertirDV2", "CutScenes"}},
        {"grab2_pal", {"ConvertirNTSC", "ConvertirPal"}},
        {"grab2_ntsc", {"ConvertirPal", "ConvertirNTSC"}},
        {"grab1_pal", {"ConvertirNTSC", "ConvertirPal"}},
        {"grab2_pal", {"Incruster", "CutScenes"}},
        {"grab2_ntsc", {"Incruster", "CutScenes"}},
        {"grab1_pal", {"DecalerHoraire", "CreerScnByDate"}},
        {"rate2", {"DecalerHoraire", "CreerScnByDate"}},
        {"grab2_pal", {"ConvertirDV1", "ConvertirDV2", "CutScenes"}},
        {"grab2_pal", {"ConvertirDV1", "Incruster", "CutScenes"}},
        {"rate2", {"ConvertirDV1", "CutScenes"}},
        {"rate1", {"ConvertirDV2", "ExtraireAudio"}},
        {"grab2_pal", {"Convertir16x9", "Convertir4x3"}},
        {"grab2_pal", {"Convertir16x9", "ConvertirNTSC"}},
        {"ffmpeg2_pal", {"ConvertirDV1", "ConvertirNTSC"}},
        {"mpeg4", {"RecompresserDV2", "ConvertirNTSC", "CutScenes"}},
        {"blank2", {"ConvertirPal", "ConvertirNTSC"}},
        {"grab2_ntsc", {"CreerScnByDate", "CutScenes"}},
        {"grab1_ntsc", {"CreerScnByContenu", "CutScenes"}},
    };
    for (const auto& [input, steps] : chains)
        cells.push_back({id(QString::fromLatin1(input) + "__" + steps.join("__")), QString::fromLatin1(input), steps});
    return cells;
}

class CommandMatrix : public ::testing::TestWithParam<Cell> {};

TEST_P(CommandMatrix, Cell)
{
    if (!have("ffmpeg") || !have("ffprobe") || !have("mediainfo") || !have("dvgrab"))
        GTEST_SKIP() << "ffmpeg, ffprobe, mediainfo and dvgrab are needed";
    const Cell& cell = GetParam();
    const Input* input = nullptr;
    for (const Input& in : inputs())
        if (cell.input == QLatin1StringView(in.name))
            input = &in;
    ASSERT_NE(input, nullptr);
    if (input->needsSample)
        TS_REQUIRE_SAMPLE(SampleSonyFrames);
    const QString name = QString::fromStdString(cell.name);
    if (qEnvironmentVariable("TAPESTAMP_MATRIX") != "all")
        for (const char* pattern : notYetVerified())
            if (matches(pattern, name))
                GTEST_SKIP() << "not yet verified on main (TAPESTAMP_MATRIX=all runs it)";
    const QString shared = cached(QString::fromLatin1(input->file));
    ASSERT_FALSE(shared.isEmpty()) << "the input " << input->file << " could not be made";
    const QByteArray sharedBefore = md5Of(shared);

    CellRun run;
    QString source = shared;
    Kind kind = input->kind;
    std::vector<std::unique_ptr<QTemporaryDir>> folders;
    for (int i = 0; i < cell.steps.size(); ++i) {
        // Each step in a folder of its own, on a copy of what the step before made.
        folders.push_back(std::make_unique<QTemporaryDir>());
        const QString copy = folders.back()->filePath(QFileInfo(source).fileName());
        ASSERT_TRUE(QFile::copy(source, copy));
        for (const char* companion : {".scn"})
            if (const QString s = QFileInfo(source).absolutePath() + u'/' + baseName(source) + companion; QFileInfo::exists(s))
                QFile::copy(s, folders.back()->filePath(baseName(source) + companion));
        const Command& cmd = command(cell.steps[i]);
        CellRun step;
        const StepResult r = runStep(step, cmd, copy, kind);
        for (const Failure& f : step.failures)
            run.fail(f.invariant, cell.steps.size() > 1 ? QStringLiteral("step %1 (%2): %3").arg(i + 1).arg(cmd.name, f.detail) : f.detail);
        if (r.output.isEmpty() || i + 1 == cell.steps.size())
            break;
        source = r.output;
        kind = r.kind;
    }
    if (md5Of(shared) != sharedBefore)
        run.fail("source unchanged", QStringLiteral("the shared input changed"));

    // Known faults.
    std::vector<QString> known, unknown;
    for (const Failure& f : run.failures) {
        const QString line = QStringLiteral("%1 on %2: %3: %4").arg(cell.steps.join(" > "), cell.input, f.invariant, f.detail);
        QString fault;
        for (const Known& k : knownFailures())
            if (matches(k.cells, name) && matches(k.invariant, f.invariant))
                fault = QString::fromLatin1(k.fault);
        if (fault.isEmpty())
            unknown.push_back(line);
        else
            known.push_back(line + QStringLiteral(" [known: %1]").arg(fault));
    }
    for (const QString& u : unknown)
        ADD_FAILURE() << u.toStdString();
    if (unknown.empty() && !known.empty()) {
        QString all;
        for (const QString& k : known)
            all += k + u'\n';
        GTEST_SKIP() << all.toStdString();
    }
    if (run.failures.empty())
        for (const Known& k : knownFailures())
            if (matches(k.cells, name))
                std::printf("listed as failing on \"%s\", this cell passes: take it out of the known failures\n", k.fault);
}

INSTANTIATE_TEST_SUITE_P(Matrix, CommandMatrix, ::testing::ValuesIn(allCells()),
                         [](const ::testing::TestParamInfo<Cell>& info) { return info.param.name; });

// Every command of the table that writes a file is a row of the matrix: a new command joins
// it or the list of commands that write none.
TEST(CommandMatrixTable, CoversEveryCommandThatWrites)
{
    const CliRun r = RunCli({"commands"});
    ASSERT_EQ(r.exitCode, 0) << r.error.toStdString();
    QSet<QString> rows;
    for (const Command& c : commands())
        rows.insert(QString::fromLatin1(c.name));
    int listed = 0;
    for (const QString& line : r.lines) {
        if (line.startsWith(u' '))
            continue;
        const QString name = line.section(u' ', 0, 0);
        ++listed;
        EXPECT_TRUE(rows.contains(name) || notWriting().contains(name))
            << name.toStdString() << " is neither a row of the command matrix nor a command that writes no file";
    }
    EXPECT_GT(listed, 30);
}

}  // namespace
}  // namespace ts::test
