/*
 * Helpers for tests that write AVI files and then check them. WriteGraph and CopyGraph build
 * source -> AVI mux -> file writer graphs, the copy with a file source and AVI splitter in front,
 * and run them until the end of the stream or a stream error. RepeatingDvSource pushes numbered
 * copies of one DV frame and can be slowed or made to fail at a chosen frame. ReadWithSplitter
 * plays a written file back into one DigestRenderer per stream, which records an MD5 of each
 * sample, while RunFfprobe and MediainfoTracks parse the JSON those external tools print through
 * RunTool; HaveTool tells whether a tool is on the path.
 */
#pragma once
// Graphs that write AVI files, and readers that check what they wrote: our AVI splitter
// (a digest of every sample of every stream), ffprobe and mediainfo.

#include "platform/avimux.h"
#include "platform/avisplitter.h"
#include "platform/baserenderer.h"
#include "platform/filesource.h"
#include "platform/filewriter.h"
#include "platform/filtergraph.h"
#include "platform/formatblocks.h"
#include "platform/pushsource.h"

#include "support/dvframebuilder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace ts::test {

inline bool HaveTool(const char* name)
{
    // An empty result from findExecutable means the tool was not found on the search path.
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

inline QByteArray RunTool(const QString& program, const QStringList& args)
{
    QProcess p;
    // Standard input is the null device, so a tool that reads input gets end of file at once.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    // Waits up to 300000 ms; on timeout the process is killed and reaped, and the empty result
    // makes the callers' JSON parse yield empty objects and empty probes. Only standard output is
    // returned.
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return p.readAllStandardOutput();
}

inline QByteArray Md5(const void* data, int64_t size)
{
    // Hex text, so digests can be compared and printed as strings.
    return QCryptographicHash::hash(QByteArrayView(static_cast<const char*>(data), qsizetype(size)),
                                    QCryptographicHash::Md5)
        .toHex();
}

// Keeps the MD5 of every sample it renders.
class DigestRenderer : public BaseRenderer {
public:
    DigestRenderer() : BaseRenderer(QStringLiteral("Digest")) {}

    std::vector<QByteArray> Digests() const
    {
        // Copies are taken under the lock because the streaming thread appends to these while the
        // graph runs.
        std::lock_guard lock(mutex_);
        return digests_;
    }
    int64_t Bytes() const
    {
        std::lock_guard lock(mutex_);
        return bytes_;
    }

protected:
    // Accepts every type, so it can be connected to any stream the splitter offers.
    HResult CheckMediaType(const MediaType&) override { return S_OK; }
    HResult DoRenderSample(MediaSample& sample) override
    {
        std::lock_guard lock(mutex_);
        // Both the digest and the byte count cover the actual data length, not the buffer's size.
        digests_.push_back(Md5(sample.GetPointer(), sample.GetActualDataLength()));
        bytes_ += sample.GetActualDataLength();
        return S_OK;
    }

private:
    mutable std::mutex mutex_;
    std::vector<QByteArray> digests_;
    int64_t bytes_ = 0;
};

struct StreamDigest {
    MediaType type;
    std::vector<QByteArray> samples;  // MD5 of each
    int64_t bytes = 0;
};

// Every stream of the file as our AVI splitter delivers it; empty when it cannot be read.
// With `frames`, only that range of the first video stream's frames.
inline std::vector<StreamDigest> ReadWithSplitter(const QString& path, std::optional<std::pair<int64_t, int64_t>> frames = {})
{
    FilterGraph graph;
    auto source = std::make_shared<FileSource>();
    auto splitter = std::make_shared<AviSplitter>();
    graph.AddFilter(source, QStringLiteral("source"));
    graph.AddFilter(splitter, QStringLiteral("splitter"));
    // Returns empty when the file cannot be loaded or the splitter refuses it, before any renderer
    // is added.
    if (Failed(source->Load(path)) || Failed(graph.ConnectDirect(source->Output(), splitter->Input())))
        return {};
    std::vector<std::shared_ptr<DigestRenderer>> renderers;
    // StreamCount is read after the splitter is connected; each stream gets its own renderer, and
    // a failed connection is recorded as a test failure without stopping the loop.
    for (int i = 0; i < splitter->StreamCount(); ++i) {
        renderers.push_back(std::make_shared<DigestRenderer>());
        graph.AddFilter(renderers.back(), QStringLiteral("digest %1").arg(i));
        EXPECT_EQ(graph.ConnectDirect(splitter->StreamPin(i), renderers.back()->Input()), S_OK);
    }
    if (frames) {
        EXPECT_EQ(graph.SetTimeFormat(TimeFormat::Frame), S_OK);
        // In frame format the pair goes to SetPositions as the start and stop frames.
        EXPECT_EQ(graph.SetPositions(frames->first, frames->second), S_OK);
    }
    EXPECT_EQ(graph.Run(), S_OK);
    EXPECT_TRUE(graph.waitForCompletion(120000));
    EXPECT_EQ(graph.StreamError(), S_OK);
    // Stopped before the digests are read, so no sample arrives while they are copied.
    graph.Stop();
    std::vector<StreamDigest> result;
    for (int i = 0; i < splitter->StreamCount(); ++i)
        result.push_back({splitter->StreamPin(i)->CurrentMediaType(), renderers[size_t(i)]->Digests(),
                          renderers[size_t(i)]->Bytes()});
    return result;
}

// What ffprobe finds: the streams' types and, per stream, the MD5 of each packet and the
// bytes of all of them.
struct Probe {
    QStringList codecTypes;  // "video", "audio"
    QStringList codecNames;
    // Indexed by stream index and sized to the stream count once the streams are read.
    std::vector<std::vector<QByteArray>> packets;
    std::vector<int64_t> bytes;
    QJsonObject formatTags;
};

inline Probe RunFfprobe(const QString& path)
{
    // Asks for errors only and, as JSON, each packet's stream index, size and MD5 data hash, each
    // stream's index, type and codec name, and the format tags.
    const QJsonObject json =
        QJsonDocument::fromJson(RunTool(QStringLiteral("ffprobe"),
                                        {"-v", "error", "-show_data_hash", "md5", "-show_entries",
                                         "packet=stream_index,size,data_hash:stream=index,codec_type,codec_name:"
                                         "format_tags",
                                         "-of", "json", path}))
            .object();
    Probe p;
    for (const QJsonValue& s : json["streams"].toArray()) {
        p.codecTypes << s["codec_type"].toString();
        p.codecNames << s["codec_name"].toString();
    }
    p.packets.resize(size_t(p.codecTypes.size()));
    p.bytes.resize(size_t(p.codecTypes.size()));
    for (const QJsonValue& v : json["packets"].toArray()) {
        const int index = v["stream_index"].toInt();
        // Packets whose stream index has no stream entry are skipped.
        if (index < 0 || index >= p.codecTypes.size())
            continue;
        p.packets[size_t(index)].push_back(v["data_hash"].toString().toLatin1());
        // The size is read as text and converted, so a size ffprobe printed as a JSON number would
        // count as 0.
        p.bytes[size_t(index)] += v["size"].toString().toLongLong();
    }
    p.formatTags = json["format"].toObject()["tags"].toObject();
    return p;
}

// mediainfo's tracks of the given type ("Video", "Audio").
inline std::vector<QJsonObject> MediainfoTracks(const QString& path, const QString& type)
{
    std::vector<QJsonObject> tracks;
    const QJsonArray all = QJsonDocument::fromJson(RunTool(QStringLiteral("mediainfo"), {"--Output=JSON", path}))
                               .object()["media"].toObject()["track"].toArray();
    for (const QJsonValue& t : all)
        if (t["@type"].toString() == type)
            tracks.push_back(t.toObject());
    return tracks;
}

// Interleaved DV frames: `count` copies of one frame, frame n carrying n in bytes 400..403
// (inside the first video block, where no reader looks for metadata), the last one replaced
// by `last` when given. It may go slowly or fail at a frame.
class RepeatingDvSource : public PushSource {
public:
    RepeatingDvSource(DvFrame frame, int64_t count, DvFrame last = {})
        : PushSource(QStringLiteral("DV Frames")), frame_(std::move(frame)), last_(std::move(last)), count_(count)
    {
        output_ = AddOutputPin(QStringLiteral("Out"));
        // The media type comes from the DV information in the first frame and its size, and the
        // frame size also picks the system whose rate and scale time every sample.
        type_ = MakeDvInterleavedType(DvInfoFromFrame(frame_.data(), frame_.size()), uint32_t(frame_.size()));
        system_ = DvSystemForFrameSize(frame_.size());
    }
    ~RepeatingDvSource() override { StopStreamingThread(); }

    OutputPin* Output() const { return output_; }
    // The frame delivered at `index`.
    DvFrame Frame(int64_t index) const
    {
        // Reproduces what DeliverNext sends at that index: a given last frame unchanged, otherwise
        // a copy with the index written as a 32-bit value in host byte order at bytes 400..403, so
        // frame 5 carries 5.
        if (index == count_ - 1 && !last_.empty())
            return last_;
        DvFrame f = frame_;
        const uint32_t n = uint32_t(index);
        std::memcpy(f.data() + 400, &n, 4);
        return f;
    }

    // At this index DeliverNext returns E_FAIL before taking a buffer, so frames 0 to failAt - 1
    // have been delivered.
    int64_t failAt = -1;
    int delayUs = 0;

protected:
    HResult PinCheckMediaType(const Pin&, const MediaType& type) override
    {
        return type.matches(type_) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HResult PinGetMediaType(const Pin&, int position, MediaType* type) override
    {
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        *type = type_;
        return S_OK;
    }
    HResult PinDecideBufferSize(const OutputPin&, const AllocatorProperties&, AllocatorProperties* p) override
    {
        // Four buffers of one frame each, whatever the other side proposed.
        p->buffers = 4;
        p->bufferSize = int32_t(frame_.size());
        return S_OK;
    }
    // The duration is the start time of frame count_, one frame past the last.
    int64_t StreamDuration() const override { return FrameToTime(count_, system_->rate, system_->scale); }
    bool FrameRate(uint32_t* rate, uint32_t* scale) const override
    {
        *rate = system_->rate;
        *scale = system_->scale;
        return true;
    }
    HResult OnThreadStart() override
    {
        // Reset here so a restart of the streaming thread begins at frame 0.
        next_ = 0;
        return S_OK;
    }
    HResult DeliverNext() override
    {
        if (next_ >= count_)
            return S_FALSE;
        if (next_ == failAt)
            return E_FAIL;
        if (delayUs > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
        SamplePtr s;
        HResult hr = output_->GetDeliveryBuffer(&s);
        if (Failed(hr))
            return hr;
        const DvFrame& source = next_ == count_ - 1 && !last_.empty() ? last_ : frame_;
        std::memcpy(s->GetPointer(), source.data(), source.size());
        // The pointer comparison decides the stamp: only copies of frame_ carry their index, so a
        // given last frame arrives exactly as given, matching Frame().
        if (source.data() == frame_.data()) {
            const uint32_t n = uint32_t(next_);
            std::memcpy(s->GetPointer() + 400, &n, 4);
        }
        s->SetActualDataLength(int32_t(source.size()));
        // Times come from the frame index through the DV system's rate and scale, and the media
        // times are the frame numbers themselves.
        s->SetTime(FrameToTime(next_, system_->rate, system_->scale), FrameToTime(next_ + 1, system_->rate, system_->scale));
        s->SetMediaTime(next_, next_ + 1);
        s->SetSyncPoint(true);
        ++next_;
        hr = output_->Deliver(*s);
        // Failures pass through; S_OK stays S_OK, and any other success code is returned as
        // S_FALSE, the value returned after the last frame.
        return Failed(hr) ? hr : (hr == S_OK ? S_OK : S_FALSE);
    }

private:
    OutputPin* output_;
    DvFrame frame_, last_;
    int64_t count_;
    MediaType type_;
    const DvSystem* system_;
    int64_t next_ = 0;
};

// source -> AVI mux -> file writer, for any source with one output.
struct WriteGraph {
    WriteGraph(std::shared_ptr<BaseFilter> source, OutputPin* output, const QString& destination)
        : source(std::move(source))
    {
        EXPECT_EQ(graph.AddFilter(this->source, QStringLiteral("source")), S_OK);
        EXPECT_EQ(graph.AddFilter(mux, QStringLiteral("avimux")), S_OK);
        EXPECT_EQ(graph.AddFilter(writer, QStringLiteral("destination")), S_OK);
        EXPECT_EQ(writer->SetFileName(destination), S_OK);
        // output must be a pin of source; it takes the mux's next free input.
        EXPECT_EQ(graph.ConnectDirect(output, mux->FreeInput()), S_OK);
        EXPECT_EQ(graph.ConnectDirect(mux->Output(), writer->Input()), S_OK);
    }
    // Runs to the end (or a failure) and stops; the graph's stream error.
    HResult Run(QString* message = nullptr)
    {
        EXPECT_EQ(graph.Run(), S_OK);
        // Polls every 100 ms and leaves early once the graph reports a stream error.
        while (!graph.waitForCompletion(100) && Succeeded(graph.StreamError())) {
        }
        EXPECT_TRUE(graph.waitForCompletion(10000));  // a failure still ends the stream
        graph.Stop();
        return graph.StreamError(message);
    }

    FilterGraph graph;
    std::shared_ptr<BaseFilter> source;
    std::shared_ptr<AviMux> mux = std::make_shared<AviMux>();
    std::shared_ptr<FileWriter> writer = std::make_shared<FileWriter>();
};

// file source -> AVI splitter -> (every stream) AVI mux -> file writer: a stream copy.
struct CopyGraph {
    CopyGraph(const QString& from, const QString& to)
    {
        EXPECT_EQ(graph.AddFilter(source, QStringLiteral("source")), S_OK);
        EXPECT_EQ(graph.AddFilter(splitter, QStringLiteral("avisplitter")), S_OK);
        EXPECT_EQ(graph.AddFilter(mux, QStringLiteral("avimux")), S_OK);
        EXPECT_EQ(graph.AddFilter(writer, QStringLiteral("destination")), S_OK);
        EXPECT_EQ(source->Load(from), S_OK);
        EXPECT_EQ(writer->SetFileName(to), S_OK);
        EXPECT_EQ(graph.ConnectDirect(source->Output(), splitter->Input()), S_OK);
        for (int i = 0; i < splitter->StreamCount(); ++i)
            EXPECT_EQ(graph.ConnectDirect(splitter->StreamPin(i), mux->FreeInput()), S_OK);
        EXPECT_EQ(graph.ConnectDirect(mux->Output(), writer->Input()), S_OK);
    }
    HResult Run(QString* message = nullptr)
    {
        EXPECT_EQ(graph.Run(), S_OK);
        // Same loop as WriteGraph::Run: poll until the end of the stream or a stream error, then
        // stop and return the error.
        while (!graph.waitForCompletion(100) && Succeeded(graph.StreamError())) {
        }
        EXPECT_TRUE(graph.waitForCompletion(10000));
        graph.Stop();
        return graph.StreamError(message);
    }

    FilterGraph graph;
    std::shared_ptr<FileSource> source = std::make_shared<FileSource>();
    std::shared_ptr<AviSplitter> splitter = std::make_shared<AviSplitter>();
    std::shared_ptr<AviMux> mux = std::make_shared<AviMux>();
    std::shared_ptr<FileWriter> writer = std::make_shared<FileWriter>();
};

// The names in a folder, hidden ones included.
inline QStringList FolderEntries(const QString& folder)
{
    // Files only, hidden ones included, sorted by name; folders are left out.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace ts::test
