#include "graphs/dmlist.h"

#include "filters/dv_scenedetect.h"
#include "platform/avisplitter.h"
#include "platform/dvsplitter.h"
#include "platform/filesource.h"
#include "platform/filtergraph.h"
#include "platform/nullrenderer.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <exception>

namespace ts {

namespace {

template <std::size_t N>
QByteArray blockOf(const std::array<uint8_t, N>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(N));
}

template <std::size_t N>
bool copyBlock(const MediaType& type, std::array<uint8_t, N>& to)
{
    if (type.format.size() < qsizetype(N))
        return false;
    std::memcpy(to.data(), type.format.constData(), N);
    return true;
}

// Files the probes pause on deliver their first sample in well under a millisecond; the
// bound only matters for streams that deliver nothing. True when the pause completed: the
// renderer then holds the first sample (or has had the end of the stream), so the
// streaming thread writes nothing more until the graph stops.
bool pauseForOneSample(FilterGraph& graph)
{
    if (Failed(graph.Pause()))
        return false;
    FilterState state;
    return graph.GetState(TdmList::PauseTimeoutMs, &state) == S_OK && state == FilterState::Paused;
}

// The first-frame fields from a detector record; `decoded` false when no DV frame passed.
void takeFirstFrame(TMediaSummary& summary, const TDVFrameInfo& frame, bool decoded)
{
    summary.DateValid = decoded && frame.DateValid;
    summary.TimecodeValid = decoded && frame.TimecodeValid;
    summary.RecordedAt = summary.DateValid ? frame.RecordedAt : 0;
    summary.Timecode = frame.Timecode;
    summary.Wide = decoded && frame.Wide;
}

}  // namespace

VideoInfoHeader TMediaSummary::Video() const
{
    return DecodeVideoInfoHeader(blockOf(VideoFormat)).value_or(VideoInfoHeader{});
}

WaveFormatEx TMediaSummary::Audio() const
{
    return DecodeWaveFormatEx(blockOf(AudioFormat)).value_or(WaveFormatEx{});
}

DvInfo TMediaSummary::Dv() const
{
    return DecodeDvInfo(blockOf(DvFormat)).value_or(DvInfo{});
}

TMediaSummary& MediaSummary()
{
    static TMediaSummary summary;
    return summary;
}

TdmList::TdmList()
    : listfg(std::make_unique<FilterGraph>()),
      avisplitter(std::make_shared<AviSplitter>()),
      dvsplitter(std::make_shared<DvSplitter>()),
      nullrender(std::make_shared<NullRenderer>()),
      detector(std::make_shared<Tdv_sceneDetect>())
{
}

TdmList::~TdmList()
{
    listfg->ClearGraph();
}

TdmList& TdmList::Instance()
{
    static TdmList module;
    return module;
}

bool TdmList::Open(const QString& path)
{
    TMediaSummary& summary = MediaSummary();
    summary.VideoFound = false;
    summary.AudioFound = false;
    summary.InterleavedFound = false;
    summary.VideoDuration = 0;
    summary.AudioDuration = 0;
    // Also cleared here, not only once the splitter is connected: a file that cannot be
    // loaded must not pass for DV because the file before it was.
    summary.DVFound = false;
    summary.StreamCount = 0;

    error.clear();
    bool probed = false;
    try {
        probed = probe(path);
    } catch (const std::exception& e) {
        // Running out of memory for a stream's buffers is the one failure that throws: the
        // file is then reported unreadable, with the reason, and the next file is read.
        error = QStringLiteral("\"%1\" could not be read: %2").arg(path, QString::fromLocal8Bit(e.what()));
        probed = false;
    }
    listfg->ClearGraph();
    // The file is closed with its source; the next Open loads a new one.
    source.reset();
    // The graph announces pauses to the thread it belongs to; where that thread runs no
    // event loop (a search thread, a worker) the announcements would pile up unread.
    QCoreApplication::removePostedEvents(listfg.get());
    return probed;
}

bool TdmList::probe(const QString& path)
{
    TMediaSummary& summary = MediaSummary();
    FilterGraph& graph = *listfg;
    graph.ClearGraph();
    // Each file gets a detector of its own, so that what the first frame lacks (an aspect
    // pack) never comes from the file probed before.
    detector = std::make_shared<Tdv_sceneDetect>();
    source = std::make_shared<FileSource>();
    graph.AddFilter(avisplitter, QStringLiteral("avisplitter"));
    graph.AddFilter(dvsplitter, QStringLiteral("dvsplitter"));
    graph.AddFilter(nullrender, QStringLiteral("nullrender"));
    graph.AddFilter(source, QStringLiteral("source"));
    graph.AddFilter(detector, QStringLiteral("SceneDetect"));

    if (Failed(source->Load(path))) {
        error = source->ErrorText();
        return false;
    }
    // A file the splitter cannot parse gives it no output pin: no stream is probed, and the
    // splitter's reason is kept for the record of the file.
    if (Failed(graph.ConnectDirect(source->Output(), avisplitter->Input()))) {
        error = avisplitter->ErrorText();
        // The splitter refuses a raw DV stream before it reads a byte.
        if (error.isEmpty() && source->OutputType().subtype == Subtype::DvDif)
            error = QStringLiteral("a raw DV file, not an AVI file");
    }
    summary.DVFound = false;
    summary.StreamCount = std::max(avisplitter->PinCount() - 1, 0);

    for (int index = 0; index < summary.StreamCount; ++index) {
        OutputPin* p = avisplitter->GetOutputPin(index);
        if (!p)
            continue;
        const bool toDetector = Succeeded(graph.ConnectDirect(p, detector->Input()));
        if (toDetector) {
            summary.DVFound = true;
            graph.ConnectDirect(detector->Output(), nullrender->Input());
        } else {
            graph.ConnectDirect(p, nullrender->Input());
        }

        // Only the detector needs a sample: what the other probes read (the connection's
        // type, the stream's duration) is settled when the pins connect, so their graphs
        // are not run, which spares a streaming thread and its buffers per stream.
        const bool paused = toDetector && pauseForOneSample(graph);
        const MediaType type = p->CurrentMediaType();
        // The detector counts the DV frames it decoded; a stream that delivered none (no
        // frame, or none of a DV frame's size) says nothing about its first frame.
        if (toDetector && paused)
            takeFirstFrame(summary, detector->Current(), detector->Current().FrameNumber > 0);
        graph.Stop();
        // A pause that did not complete may still have let frames through: once the graph
        // has stopped, the last frame the detector decoded is the best there is.
        if (toDetector && !paused)
            takeFirstFrame(summary, detector->Published(), detector->SnapshotSequences() > 0);
        int64_t duration = 0;
        graph.GetDuration(&duration);

        graph.Disconnect(nullrender->Input());
        graph.Disconnect(detector->Output());
        graph.Disconnect(detector->Input());
        graph.Disconnect(p);

        if (!summary.VideoFound && type.majorType == MajorType::Video) {
            if (copyBlock(type, summary.VideoFormat)) {
                summary.VideoFound = true;
                summary.VideoDuration = duration;
            }
        } else if (!summary.AudioFound && type.majorType == MajorType::Audio) {
            if (copyBlock(type, summary.AudioFormat)) {
                summary.AudioFound = true;
                summary.AudioDuration = duration;
            }
        } else if (!summary.InterleavedFound && type.majorType == MajorType::Interleaved) {
            if (copyBlock(type, summary.DvFormat)) {
                summary.InterleavedFound = true;
                summary.VideoDuration = duration;
                summary.AudioDuration = duration;
            }
            // The splitter stays connected to the DV splitter from here on.
            if (Failed(graph.ConnectDirect(p, dvsplitter->Input()))) {
                error = QStringLiteral("\"%1\": the DV stream cannot be split into picture and sound").arg(path);
                return false;
            }
            probeDvSplitter(duration);
        }
    }
    return true;
}

// The picture and sound outputs of the DV splitter (its pin 0 is the input), each carried
// alone to the null renderer; they take the interleaved stream's duration.
void TdmList::probeDvSplitter(int64_t duration)
{
    TMediaSummary& summary = MediaSummary();
    FilterGraph& graph = *listfg;
    for (int index = 1; index < dvsplitter->PinCount(); ++index) {
        OutputPin* q = dvsplitter->GetOutputPin(index);
        if (!q || Failed(graph.ConnectDirect(q, nullrender->Input())))
            continue;
        // The outputs and their types are settled when the DV splitter's input connects
        // (from the DVINFO), so nothing needs to flow.
        const MediaType type = q->CurrentMediaType();
        graph.Disconnect(q);
        graph.Disconnect(nullrender->Input());

        if (!summary.VideoFound && type.majorType == MajorType::Video) {
            if (copyBlock(type, summary.VideoFormat)) {
                summary.VideoFound = true;
                summary.VideoDuration = duration;
            }
        } else if (!summary.AudioFound && type.majorType == MajorType::Audio) {
            if (copyBlock(type, summary.AudioFormat)) {
                summary.AudioFound = true;
                summary.AudioDuration = duration;
            }
        }
    }
}

}  // namespace ts
