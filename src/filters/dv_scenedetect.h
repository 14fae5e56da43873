#pragma once
// The datecode scene detector: an in-place filter that sits in every graph carrying DV
// frames. It never changes a frame. For each frame it decodes the recording date and time,
// timecode, aspect, television system and audio format, finds recording breaks, builds the
// two display lines of the inlay and subtitles, and keeps a copy of the frame's header area
// for the header rewriting filter.
//
// Threads: Transform and the callbacks it makes run on the graph's streaming thread; Stop and
// the callbacks it makes run on the thread that stops the graph. Callbacks must not throw and
// must not wait for the main thread. The records are read by others without a lock, either
// from the same streaming thread (filters downstream) or once the graph is paused or stopped.
//
// A decoder downstream may hold a few pictures back (whole-frame threads), so that when a
// picture reaches a filter further down the detector has already moved on to later frames.
// Such a filter asks for the record of its own picture's frame instead (FrameInfoAt): the
// detector keeps the records of the last frames it processed, keyed by the media start (the
// frame number in the stream) of their samples, under a lock of their own.

#include "filters/inlaysettings.h"
#include "filters/inlaytext.h"
#include "media/dvpacks.h"
#include "media/dvsystem.h"
#include "platform/transinplacefilter.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>

namespace ts {

// What the detector knows of one frame.
struct TDVFrameInfo {
    uint32_t FrameNumber = 0;    // 0-based, since streaming started
    bool DateValid = false;      // recording date and time decoded and a real date-time
    bool TimecodeValid = false;  // a timecode pack was found in this frame
    bool FormatKnown = false;    // both the AAUX source and the VAUX source control packs found
    double RecordedAt = 0;       // TDateTime; 0 when DateValid is false
    TDVTimecode Timecode{};      // kept from the previous frame when the pack is missing
    bool Wide = false;           // 16:9; kept when the pack is missing
    bool NTSC = false;           // 525/60; kept when undetermined
    int32_t SampleRate = 0;      // Hz; kept when the pack is missing
    int32_t Quantization = 0;    // 16, 12 or 0; kept when missing
    int32_t Channels = 0;        // kept when missing
};

// Header, subcode and VAUX blocks (the first 480 bytes) of one DIF sequence.
using TDVHeaderSnapshot = std::array<uint8_t, DifHeaderAreaSize>;

class Tdv_sceneDetect : public TransInPlaceFilter {
public:
    static constexpr const char* FilterName = "Veltrane dv_sceneDetect";
    static constexpr const char* ClassId = "{E87CC8D6-571D-4927-AC63-AEE089DF6B39}";

    // Display modes: when the display lines are shown.
    enum DisplayMode : uint8_t { Permanently = 0, Once = 1, OnEachNewScene = 2, OnEachNewDay = 3 };

    // The scene of frames [start.FrameNumber, current.FrameNumber). The records are the
    // detector's own and valid only during the call.
    using SceneCallback = std::function<void(const TDVFrameInfo& start, const TDVFrameInfo& current)>;
    using DisplayCallback = std::function<void(const TDVFrameInfo& current, const QString& line1,
                                               const QString& line2)>;
    using EndCallback = std::function<void()>;
    // Told when the picture aspect changes between two frames. Called on the streaming
    // thread; the receiver posts it on (it must never block).
    using AspectCallback = std::function<void(bool wide)>;

    Tdv_sceneDetect();

    // Assigned directly by graph builders; whoever assigns them clears them on tear-down.
    SceneCallback OnScene;
    EndCallback OnEnd;
    AspectCallback OnAspectChanged;

    void SetDisplayCallback(DisplayCallback callback) { onDisplay_ = std::move(callback); }
    // When the display texts show, exactly as for the inlay filter (see TInlayDisplayTiming).
    void SetDisplaySeconds(int seconds) { timing_.SetDisplaySeconds(seconds); }
    void SetDisplayMode(uint8_t mode) { timing_.SetDisplayMode(mode); }
    uint8_t DisplayModeValue() const { return timing_.DisplayMode(); }
    int32_t DisplayFrames() const { return timing_.DisplayFrames(); }
    // The frame time of the input (100 ns), taken at start of streaming; 0 when unknown.
    int64_t FrameTime() const { return timing_.FrameTime(); }

    const TDVFrameInfo& Current() const { return current_; }
    const TDVFrameInfo& Published() const { return published_; }
    const std::array<TDVHeaderSnapshot, 12>& Snapshots() const { return snapshots_; }
    // The sequences of the last frame snapshotted (10 or 12); 0 before the first DV frame.
    int SnapshotSequences() const { return snapshotSequences_; }
    const QString& Line1() const { return line1_; }
    const QString& Line2() const { return line2_; }

    // The record of the frame whose sample started at media time `frameNumber`, when it is
    // one of the last KeptFrames processed since the start of streaming. Any thread. A
    // decoder with threads of its own gives its pictures several frames after it took the
    // DV frame, so the frames downstream are that far behind the detector.
    static constexpr int KeptFrames = 32;
    bool FrameInfoAt(int64_t frameNumber, TDVFrameInfo* out) const;
    // The same for the header snapshots of that frame: `use` is called with them and the
    // frame's sequences, under the lock that keeps them (so it must be short).
    using SnapshotsUse = std::function<void(const std::array<TDVHeaderSnapshot, 12>& snapshots, int sequences)>;
    bool WithSnapshotsAt(int64_t frameNumber, const SnapshotsUse& use) const;

    // Decodes one frame and runs the scene and display rules; what Transform does with the
    // sample's bytes. Frames that are not 120000 or 144000 bytes long change nothing. A
    // `mediaFrame` of 0 or more (the sample's media start) keeps the frame's record under it.
    void ProcessFrame(std::span<const uint8_t> frame, int64_t mediaFrame = -1);

    HResult Stop() override;

protected:
    HResult CheckInputType(const MediaType& type) override;
    HResult StartStreaming() override;
    HResult Transform(MediaSample& sample) override;

private:
    void decode(std::span<const uint8_t> frame, int sequences);
    void updateDisplay();
    void checkFormatChange();
    void checkDatecode();
    void sceneBreak();
    void resetAfterStop();
    void keepFrame(int64_t mediaFrame);
    void forgetKeptFrames();

    TDVFrameInfo current_;
    TDVFrameInfo previous_;
    TDVFrameInfo sceneStart_;
    TDVFrameInfo published_;
    std::array<TDVHeaderSnapshot, 12> snapshots_{};
    int snapshotSequences_ = 0;

    // The records of the last frames, each in the slot of its media frame modulo the size.
    struct KeptFrame {
        int64_t mediaFrame = -1;  // -1: empty
        TDVFrameInfo info;
        std::array<TDVHeaderSnapshot, 12> snapshots;
        int sequences = 0;
    };
    std::array<KeptFrame, KeptFrames> kept_{};
    mutable std::mutex keptMutex_;
    // The slot that keeps media frame `frameNumber`, if any; the caller holds keptMutex_.
    const KeptFrame* keptAt(int64_t frameNumber) const;

    int64_t dateJumpThresholdSeconds_ = 5;
    uint32_t gapThreshold_ = 12;                 // frames
    double lastDate_ = 0;
    bool datePairSeen_ = false;
    bool firstFramePending_ = true;

    TInlayDisplayTiming timing_;
    QString line1_, line2_;
    QString sentLine1_, sentLine2_;
    DisplayCallback onDisplay_;

    // The shared inlay settings, refreshed only when they change.
    TInlaySettings settings_;
    uint64_t settingsGeneration_ = 0;
};

}  // namespace ts
