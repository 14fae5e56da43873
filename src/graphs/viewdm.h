#pragma once
// The preview player: plays the list's active video in the view's video window, positions it
// on a frame, steps by frames or time, and tells the main window about play and pause.
//
// Graph of a DV file (the module's own filters are kept for the life of the module):
//   source -> avisplitter -> [dvsplitter, type 1 only] -> "vScenedetect" (the datecode scene
//   detector) -> DVdecoder -> "superposer" (the inlay filter) -> color -> window
// with the sound rendered from the AVI splitter's other streams (type 2) or from the DV
// splitter's audio outputs (type 1). Any other file: every AVI stream rendered with the default
// chain, the inlay filter and the colour converter put in front of the window.
//
// Positions are in the seeking unit: frames when the file's frame rate is above 0 (set to 0 for a
// file whose picture cannot be shown), else 100-ns units. After opening, the play range
// [RangeStart, RangeEnd] is the whole file (RangeEnd = the duration); the scenes editor narrows
// it to a scene. In frames, a seek never goes past the last frame, so that the picture of the end
// of the file is the last frame's.
//
// SeekTo waits for the picture of the frame it positions on: it pauses the graph, moves it, and
// processes Qt events until the inlay filter has delivered (and kept) that frame's picture, the
// stream has ended without one, or AbortSeek is called. It works on the main thread of a
// QCoreApplication without any window or sound device. After it returns, the inlay filter's
// snapshot and its record of the snapshot's frame (ShownFrameInfo) belong to that frame; the
// detector itself may have read a few frames further, which the decoder holds back.
//
// Threads: everything here runs on the thread that owns the module (the main thread), except the
// building of a graph asked for with OpenVideoLater, which runs on the module's own worker thread
// (loading the file, connecting the filters, the first run and pause, which opens the sound
// device): its result comes back to the owner's thread queued, where the view is told and the
// preview becomes ready. A newer request (or ClosePreview, or OpenVideo) makes an older one
// stale: the worker gives it up at its next step and its result is dropped. While a build is
// under way PreviewReady is false, so every positioning is refused and nothing else touches the
// graph from the owner's thread. The graph streams on its own threads; the detector's aspect
// notice reaches this thread queued. A worker that needs a frame goes through TViewSceneSource
// (viewscenesource.h), which hands the call over.

#include "filters/dv_deinter.h"
#include "filters/dv_scenedetect.h"
#include "filters/dv_superposer.h"
#include "graphs/avifichier.h"
#include "platform/filtergraph.h"
#include "platform/mediaseeking.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace ts {

class AviSplitter;
class ColorSpaceConverter;
class DvSplitter;
class DvVideoDecoder;
class FileSource;
class VideoRenderer;

// What the view shows after an opening: the notice codes of the view frame. The build stages
// double as the reasons of a failed build.
enum TPreviewNotice : int {
    PreviewNotFound = 1,             // the file was not found or could not be loaded
    PreviewNonStandardCodec = 2,     // the DV decoder refused the stream's codec
    PreviewAudioOnly = 3,            // only audio streams
    PreviewNotAvi = 4,               // not a correct AVI file (also: no picture, no sound)
    PreviewNotDv = 5,                // not a correct DV file
    PreviewNoDecoderAudio = 6,       // no decompressor for the codec, sound playable
    PreviewNoDecoderUnknownAudio = 7,
    PreviewNoDecoderNoAudio = 8,
    PreviewClosedForCommand = 9,     // temporary break to let a command modify the file
};

class Tviewdm : public QObject {
    Q_OBJECT

public:
    // The view's slider runs from 0 to this.
    static constexpr int SliderMaximum = 1000;
    // SeekTo gives up waiting for a picture after this long (a stalled stream).
    static constexpr int PictureTimeoutMs = 10000;

    explicit Tviewdm(QObject* parent = nullptr);
    // Stops and clears the graph.
    ~Tviewdm() override;

    // --- Operations ----------------------------------------------------------------------
    // Builds and starts the preview of `fichier` in `window`; without a window the pictures go
    // to a renderer that discards them (they still pass the detector and the inlay filter).
    // On success the graph is paused on RangeStart with its picture delivered (as after SeekTo). On
    // failure the view is told the reason (9 after ClosePreview) and the graph is emptied.
    // The record's display shift becomes the inlay's; its frame rate is set to 0 when its
    // picture cannot be shown.
    bool OpenVideo(TaviFichierPtr fichier, std::shared_ptr<VideoRenderer> window = nullptr);
    // As OpenVideo, without waiting: the graph is built on the module's worker and the preview
    // becomes ready (and the view is told) later, on this thread, when videoOpened is emitted.
    // A request made while another is under way supersedes it. PreviewReady is false until then.
    void OpenVideoLater(TaviFichierPtr fichier, std::shared_ptr<VideoRenderer> window = nullptr);
    // True while a request of OpenVideoLater has not given its result yet.
    bool Opening() const { return opening_; }
    // Positions on `position` (clamped to the play range) and waits for its picture (see above);
    // ends paused. False when no preview is ready.
    bool SeekTo(int64_t position);
    // Moves n frames (negative: backwards), within the play range. While playing, playback goes
    // on from there; otherwise as SeekTo.
    void StepFrames(int64_t n);
    // Moves by a count of 100-ns units, within the play range; as StepFrames otherwise.
    void StepTime(int64_t delta);
    // Stops and empties the graph before a command modifies the file; a failure of the next
    // opening is then reported as PreviewClosedForCommand.
    void ClosePreview();
    // Pauses unless paused already, and tells the main window that the video is paused.
    void PauseAndNotify();
    // Unless playing, stops and pauses again so that the current picture is drawn anew with
    // changed inlay, deinterlace or shift settings.
    void RefreshPicture();
    // The user gives up waiting: a SeekTo waiting for its picture returns.
    void AbortSeek();

    // Play and pause as the main window drives them: play runs the graph, pause stops it and
    // pauses it again (which keeps the position).
    void Play();
    void Pause();
    // The volume setting, clamped to 0..10000, applied unless muted.
    void SetVolume(int volume);
    void SetMuted(bool muted);
    int Volume() const { return volume_; }
    bool Muted() const { return muted_; }
    // At the end of the video: false (the default) seeks to RangeStart and pauses; true seeks to
    // RangeStart and plays on (the inlay editor's looping).
    void SetLoopAtEnd(bool loop) { loopAtEnd_ = loop; }
    // False: the next openings render no sound at all (a preview that only reads frames, such
    // as the command-line tool's, needs no sound output). True by default.
    void SetSoundEnabled(bool enabled) { soundEnabled_ = enabled; }

    // --- State ---------------------------------------------------------------------------
    bool PreviewReady() const { return previewReady_; }
    bool HasVideo() const { return g_.hasVideo; }
    bool HasAudio() const { return g_.hasAudio; }
    int PreviewStage() const { return previewStage_; }
    bool ClosedForCommand() const { return closedForCommand_; }
    // True when the file's sound reaches a sound device (HasAudio says whether it is rendered
    // at all; without a device it is consumed silently).
    bool AudioAudible() const;
    // True while the graph runs.
    bool IsPlaying() const;
    // The position of the frame shown, in the seeking unit; 0 without a preview.
    int64_t CurrentPosition() const;
    TimeFormat SeekingUnit() const { return g_.unit; }
    // The duration in the seeking unit; 0 without a preview.
    int64_t Duration() const;
    // True when the detector is in the graph (a DV file).
    bool HasDetector() const { return g_.hasDetector; }
    // The detector's record of the frame shown: that of the inlay filter's last picture, or,
    // without a picture, the detector's current record. Empty without the detector.
    TDVFrameInfo ShownFrameInfo() const;
    const TaviFichierPtr& CurrentFile() const { return fichier_; }

    // The play range, in the seeking unit.
    int64_t RangeStart = 0;
    int64_t RangeEnd = 0;

    FilterGraph& viewfg() { return viewfg_; }
    Tdv_sceneDetect& SceneDetector() { return *scenedetect_; }
    const Tdv_sceneDetect& SceneDetector() const { return *scenedetect_; }
    Tdv_Superposer& Superposer() { return *superposer_; }
    const Tdv_Superposer& Superposer() const { return *superposer_; }

signals:
    // 1 playing, 0 paused: after PauseAndNotify, Play, Pause and at the end of the video.
    void playStateChanged(int state);
    // The frames changed between 4:3 and 16:9.
    void aspectChanged(bool wide);
    // What the view shows after an opening: a notice instead of the picture (with the position
    // slider when something can be played), or the video.
    void noticeShown(int code, bool withSlider);
    void videoShown();
    // After a SeekTo: the slider position, 0..SliderMaximum.
    void sliderPositionChanged(int value);
    // The end of a request of OpenVideoLater that was not superseded: OpenVideo's result.
    void videoOpened(bool success);

private:
    // One graph as built for one file: its standard filters and what the build found.
    struct PreviewGraph {
        std::shared_ptr<FileSource> source;
        std::shared_ptr<AviSplitter> avisplitter;
        std::shared_ptr<DvSplitter> dvsplitter;
        std::shared_ptr<DvVideoDecoder> DVdecoder;
        std::shared_ptr<ColorSpaceConverter> color;
        std::shared_ptr<VideoRenderer> window;
        bool hasVideo = false;
        bool hasAudio = false;
        bool hasDetector = false;
        TimeFormat unit = TimeFormat::MediaTime;
        int64_t lastFrame = -1;  // in frames: the last frame's number; -1 otherwise
    };
    // A request to open a file, and its outcome. Built on whichever thread builds (the worker,
    // or the caller of OpenVideo), then handed to the owner's thread by finishOpen.
    struct Build {
        uint64_t generation = 0;
        TaviFichierPtr fichier;
        std::shared_ptr<VideoRenderer> target;
        bool sound = true;
        // Outcome.
        bool built = false;
        bool stale = false;  // superseded on the way: nothing to report
        int stage = 0;       // PreviewStage
        PreviewGraph graph;
        int64_t duration = 0;
        int notice = 0;  // 0: the video is shown; else the notice code
        bool withSlider = false;
        bool proceed = false;  // the graph was run and paused
        int slider = -1;       // the slider's position on the first picture
    };

    // The building, on any thread; it touches only the graph (which has its own lock), the
    // module's own filters and `b`.
    void build(Build& b);
    bool isStale(const Build& b) const { return b.generation != generation_.load(); }
    // Stops the graph and removes every filter.
    void clearGraph();
    // Loads the file into the source and connects the AVI splitter to it (directly, or through
    // whatever the graph inserts); false when that fails, with the stage saying where.
    bool buildSourceAndSplitter(Build& b, bool direct);
    bool buildDV(Build& b);
    bool buildOther(Build& b);
    void renderDvSound(Build& b);
    bool attachWindow(PreviewGraph& g);
    void afterBuild(Build& b);
    void chooseView(Build& b) const;
    void showFirstPicture(Build& b);
    // On the owner's thread: takes over the graph of `b` and tells the view.
    bool finishOpen(Build b);
    // Makes every request under way stale and waits until the worker has given it up.
    void cancelBuilds();
    void workerLoop();
    void reset();

    void onGraphComplete();
    void applyVolume();
    // The position to go to for `position`: within the range and, in frames, not past the last.
    int64_t clampSeek(int64_t position) const;
    // The stop position given with every seek: RangeEnd, in frames at least one frame after the
    // start so that the frame asked for is delivered.
    int64_t stopFor(int64_t start) const;
    // Goes to `position` (already clamped): while playing at once, else as SeekTo.
    void moveTo(int64_t position);
    bool waitForPicture();
    bool convert(int64_t value, TimeFormat from, TimeFormat to, int64_t* result) const;

    FilterGraph viewfg_;
    std::shared_ptr<Tdv_sceneDetect> scenedetect_;
    std::shared_ptr<Tdv_Superposer> superposer_;
    std::shared_ptr<Tdv_deinter> deinter_;
    std::shared_ptr<VideoRenderer> headless_;  // the window of a preview without one

    PreviewGraph g_;  // the graph of the preview that is ready (owner's thread)
    TaviFichierPtr fichier_;
    bool previewReady_ = false;
    int previewStage_ = 0;
    bool closedForCommand_ = false;

    int volume_ = 10000;
    bool muted_ = false;
    bool loopAtEnd_ = false;
    bool soundEnabled_ = true;
    bool opening_ = false;           // an OpenVideoLater has not given its result yet

    // The worker that builds for OpenVideoLater: started at the first request.
    std::atomic<uint64_t> generation_{0};  // the current request; older ones are stale
    std::mutex workMutex_;
    std::condition_variable workChanged_;
    std::optional<Build> pending_;  // the request waiting for the worker
    bool working_ = false;          // the worker builds
    bool quit_ = false;
    std::thread worker_;
};

}  // namespace ts
