#pragma once
// Graph pieces for the tests of the DV splitter and muxer: a renderer that keeps a copy of
// every sample it gets, and the reading graph file -> (AVI or raw DV splitter) -> DV splitter.

#include "platform/avisplitter.h"
#include "platform/baserenderer.h"
#include "platform/dvsplitter.h"
#include "platform/dvstreamsplitter.h"
#include "platform/filesource.h"
#include "platform/filtergraph.h"

#include "support/dvframebuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ts::test {

struct Mode {
    const DvSystem* system;
    DvAudioSpec audio;
    int pairs;
    bool varyCounts = false;  // unlocked sound whose counts stray from the standard sequence
};

inline std::string ModeName(const Mode& m)
{
    return std::string(m.system->ntsc ? "NTSC " : "PAL ") + std::to_string(m.audio.sampleRate) + " Hz " +
           std::to_string(m.audio.bits) + "-bit" + (m.audio.locked ? " locked" : " unlocked") +
           (m.varyCounts ? " varying counts" : "");
}

// Every mode DV audio has, locked and unlocked.
inline const std::vector<Mode>& AllModes()
{
    static const std::vector<Mode> modes = {
        {&DvPal, {48000, 16, DvAudioChannels::Stereo, true}, 1},
        {&DvPal, {48000, 16}, 1, true},
        {&DvPal, {44100, 16}, 1, true},
        {&DvPal, {32000, 16, DvAudioChannels::Stereo, true}, 1},
        {&DvPal, {32000, 12, DvAudioChannels::FourChannels}, 2, true},
        {&DvNtsc, {48000, 16, DvAudioChannels::Stereo, true}, 1},
        {&DvNtsc, {48000, 16}, 1, true},
        {&DvNtsc, {44100, 16}, 1},
        {&DvNtsc, {32000, 16}, 1, true},
        {&DvNtsc, {32000, 12, DvAudioChannels::FourChannels, true}, 2},
    };
    return modes;
}

// Frames of a mode carrying a tone; with varyCounts each frame's count strays by -1..+1 from
// the standard sequence, as unlocked camcorders do.
inline std::vector<DvFrame> ToneFrames(const Mode& m, int count)
{
    DvStreamBuilder stream(*m.system);
    DvAudioSpec audio = m.audio;
    audio.tone = true;
    stream.format().audio = audio;
    stream.recording({2009, 8, 7, 6, 5, 4}, 0);
    for (int i = 0; i < count; ++i) {
        if (m.varyCounts)
            stream.format().audio->samples =
                dvAudioSamplesInFrame(*m.system, audio.sampleRate, i) + (i % 3) - 1;
        stream.recording(1);
    }
    return stream.build();
}

struct KeptSample {
    std::vector<uint8_t> bytes;
    bool hasTime = false, hasMediaTime = false;
    int64_t start = 0, stop = 0, mediaStart = 0, mediaStop = 0;
    bool sync = false, discontinuity = false;
};

// Keeps the bytes, times and flags of every sample, in order.
class KeepingRenderer : public BaseRenderer {
public:
    KeepingRenderer() : BaseRenderer(QStringLiteral("Keeper")) {}

    std::vector<KeptSample> Samples() const
    {
        std::lock_guard lock(mutex_);
        return samples_;
    }
    // The samples' bytes one after the other, read as 16-bit little-endian values.
    std::vector<int16_t> Pcm() const
    {
        std::lock_guard lock(mutex_);
        std::vector<int16_t> pcm;
        for (const KeptSample& s : samples_)
            for (std::size_t i = 0; i + 1 < s.bytes.size(); i += 2)
                pcm.push_back(int16_t(uint16_t(s.bytes[i] | s.bytes[i + 1] << 8)));
        return pcm;
    }
    std::vector<DvFrame> Frames() const
    {
        std::lock_guard lock(mutex_);
        std::vector<DvFrame> frames;
        for (const KeptSample& s : samples_)
            frames.push_back(s.bytes);
        return frames;
    }

protected:
    HResult CheckMediaType(const MediaType&) override { return S_OK; }
    HResult DoRenderSample(MediaSample& sample) override
    {
        KeptSample kept;
        kept.bytes.assign(sample.GetPointer(), sample.GetPointer() + sample.GetActualDataLength());
        kept.hasTime = sample.GetTime(&kept.start, &kept.stop) == S_OK;
        kept.hasMediaTime = sample.GetMediaTime(&kept.mediaStart, &kept.mediaStop) == S_OK;
        kept.sync = sample.IsSyncPoint();
        kept.discontinuity = sample.IsDiscontinuity();
        std::lock_guard lock(mutex_);
        samples_.push_back(std::move(kept));
        return S_OK;
    }

private:
    mutable std::mutex mutex_;
    std::vector<KeptSample> samples_;
};

// file source -> AVI splitter or raw DV splitter: the DV stream's pin (the first AVI stream
// `accept` takes, 'iavs' by default) and, for type 2 files, the splitter for their other pins.
struct SourceGraph {
    explicit SourceGraph(const QString& path)
    {
        EXPECT_EQ(graph.AddFilter(source, QStringLiteral("source")), S_OK);
        EXPECT_EQ(source->Load(path), S_OK);
        if (source->OutputType().subtype == Subtype::DvDif) {
            EXPECT_EQ(graph.AddFilter(raw, QStringLiteral("raw")), S_OK);
            EXPECT_EQ(graph.ConnectDirect(source->Output(), raw->Input()), S_OK);
            dvPin = raw->Output();
        } else {
            EXPECT_EQ(graph.AddFilter(avi, QStringLiteral("avi")), S_OK);
            EXPECT_EQ(graph.ConnectDirect(source->Output(), avi->Input()), S_OK);
            dvPin = avi->StreamPin(0);
        }
    }

    // Runs to the end; false when the graph does not complete in time or reports an error.
    bool Run(int timeoutMs = 20000)
    {
        if (graph.Run() != S_OK || !graph.waitForCompletion(timeoutMs))
            return false;
        const bool ok = graph.StreamError() == S_OK;
        graph.Stop();
        return ok;
    }

    std::shared_ptr<KeepingRenderer> Keeper(const QString& name)
    {
        auto keeper = std::make_shared<KeepingRenderer>();
        EXPECT_EQ(graph.AddFilter(keeper, name), S_OK);
        return keeper;
    }

    FilterGraph graph;
    std::shared_ptr<FileSource> source = std::make_shared<FileSource>();
    std::shared_ptr<DvStreamSplitter> raw = std::make_shared<DvStreamSplitter>();
    std::shared_ptr<AviSplitter> avi = std::make_shared<AviSplitter>();
    OutputPin* dvPin = nullptr;
};

// SourceGraph -> DV splitter, its video and audio outputs each to a keeper (unless told not to).
struct SplitGraph : SourceGraph {
    explicit SplitGraph(const QString& path, std::optional<DvInfo> fallback = std::nullopt, bool keepOutputs = true)
        : SourceGraph(path)
    {
        splitter->SetFallbackDvInfo(fallback);
        EXPECT_EQ(graph.AddFilter(splitter, QStringLiteral("dvsplitter")), S_OK);
        connected = dvPin ? graph.ConnectDirect(dvPin, splitter->Input()) : E_FAIL;
        if (Failed(connected) || !keepOutputs)
            return;
        video = Keeper(QStringLiteral("video"));
        EXPECT_EQ(graph.ConnectDirect(splitter->VideoOutput(), video->Input()), S_OK);
        for (int p = 0; p < splitter->AudioPairs(); ++p) {
            audio.push_back(Keeper(QStringLiteral("audio %1").arg(p)));
            EXPECT_EQ(graph.ConnectDirect(splitter->AudioOutput(p), audio.back()->Input()), S_OK);
        }
    }

    std::shared_ptr<DvSplitter> splitter = std::make_shared<DvSplitter>();
    std::shared_ptr<KeepingRenderer> video;
    std::vector<std::shared_ptr<KeepingRenderer>> audio;
    HResult connected = E_FAIL;
};

}  // namespace ts::test
