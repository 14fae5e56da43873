#pragma once
// The whole-file reader: tells which streams an AVI file has, with which media types and
// durations, and for DV what the first frame says (recording date and time, timecode,
// aspect). For each stream of the AVI splitter in turn it builds a tiny graph that carries
// only that stream to a null renderer (through the datecode scene detector when the
// detector takes it), pauses it so that one sample flows, and reads what was negotiated.
// An interleaved DV stream is then split by the DV splitter, whose outputs are probed the
// same way. Nothing is decoded but the first frame's packs, so a file costs a few small
// reads whatever its length.
//
// The result goes into one process-wide summary, TMediaSummary, which the video file record
// reads right after Open. Callers serialize Open and the reading of the summary with
// FileRecordLock (avifichier.h); the reader takes no lock of its own.
//
// Threads: Open runs on whichever thread builds a record (the list's search thread, the
// command engine's worker, the main thread) and needs no event loop, display or sound
// device. Each pause waits at most PauseTimeoutMs for its sample, so a file whose streams
// deliver nothing (damaged, empty, unreadable media) cannot hold Open up.

#include "base/datetime.h"
#include "media/dvpacks.h"
#include "platform/formatblocks.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>

namespace ts {

class AviSplitter;
class DvSplitter;
class FileSource;
class FilterGraph;
class NullRenderer;
class Tdv_sceneDetect;

// What the whole-file reader learned about the last file it opened.
//
// The found flags and the durations are cleared by every Open; the format blocks and the
// first-frame fields are not: a file without a stream of that kind leaves the previous
// file's values in place, so a reader tests the matching found flag (and DVFound for the
// first-frame fields) first.
struct TMediaSummary {
    static constexpr int VideoFormatSize = FormatLayout::VideoInfoHeaderSize;  // 88
    static constexpr int AudioFormatSize = FormatLayout::WaveFormatExSize;     // 18
    static constexpr int DvFormatSize = FormatLayout::DvInfoSize;              // 32

    bool VideoFound = false;
    bool AudioFound = false;
    bool InterleavedFound = false;
    int32_t StreamCount = 0;     // output pins of the AVI splitter
    int64_t VideoDuration = 0;   // 100 ns units
    int64_t AudioDuration = 0;
    // The first bytes of the format blocks: VIDEOINFOHEADER, WAVEFORMATEX with its
    // extra-size word, DVINFO (layouts in platform/formatblocks.h).
    std::array<uint8_t, VideoFormatSize> VideoFormat{};
    std::array<uint8_t, AudioFormatSize> AudioFormat{};
    std::array<uint8_t, DvFormatSize> DvFormat{};
    // A stream passed through the scene detector.
    bool DVFound = false;
    // The first frame, as the detector decoded it. A stream that delivered no DV frame
    // within the pause leaves DateValid and TimecodeValid false.
    bool DateValid = false;
    bool TimecodeValid = false;
    TDateTime RecordedAt = 0;
    TDVTimecode Timecode{};
    bool Wide = false;

    // The blocks decoded (valid whatever their content: they are complete by size).
    VideoInfoHeader Video() const;
    WaveFormatEx Audio() const;
    DvInfo Dv() const;
};

// The process's summary. Read and written under FileRecordLock.
TMediaSummary& MediaSummary();

class TdmList {
public:
    // How long a probe waits for its stream's first sample.
    static constexpr int PauseTimeoutMs = 1000;

    TdmList();
    ~TdmList();
    TdmList(const TdmList&) = delete;
    TdmList& operator=(const TdmList&) = delete;

    // Probes every stream of `path` and writes MediaSummary(). True when every stream was
    // probed; false when the file could not be loaded, when an interleaved stream could
    // not be connected to the DV splitter, or on any other failure. The summary holds what
    // was found in both cases; ErrorText() then says why. Never throws.
    bool Open(const QString& path);
    // Why the last Open returned false, or why the AVI splitter could not read the file (Open
    // then succeeds with no stream found), for the user; empty when the file was read.
    QString ErrorText() const { return error; }

    // The module of the process, made at its first use; it lives until the process ends.
    static TdmList& Instance();

private:
    bool probe(const QString& path);
    void probeDvSplitter(int64_t duration);

    std::unique_ptr<FilterGraph> listfg;
    std::shared_ptr<FileSource> source;
    std::shared_ptr<AviSplitter> avisplitter;
    std::shared_ptr<DvSplitter> dvsplitter;
    std::shared_ptr<NullRenderer> nullrender;
    std::shared_ptr<Tdv_sceneDetect> detector;
    QString error;
};

}  // namespace ts
