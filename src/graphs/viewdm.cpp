#include "graphs/viewdm.h"

#include "platform/audiorenderer.h"
#include "platform/avisplitter.h"
#include "platform/colorspaceconverter.h"
#include "platform/dvsplitter.h"
#include "platform/dvvideodecoder.h"
#include "platform/filesource.h"
#include "platform/videorenderer.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <thread>

namespace ts {

namespace {

// The window of a preview that has none (the command-line tool, tests): the pictures still go
// through the detector and the inlay filter, which keeps the last one.
class DiscardingVideoRenderer : public VideoRenderer {
public:
    DiscardingVideoRenderer() : VideoRenderer(QStringLiteral("Preview Sink")) {}

protected:
    void PresentFrame(const VideoFrame&) override {}
};

bool IsAudioRenderer(const BaseFilter& filter)
{
    return dynamic_cast<const AudioRenderer*>(&filter) != nullptr;
}

}  // namespace

Tviewdm::Tviewdm(QObject* parent)
    : QObject(parent),
      scenedetect_(std::make_shared<Tdv_sceneDetect>()),
      deinter_(std::make_shared<Tdv_deinter>()),
      headless_(std::make_shared<DiscardingVideoRenderer>())
{
    superposer_ = std::make_shared<Tdv_Superposer>(scenedetect_.get());
    // The inlay shows only when the user asks for it (its setting is off by default); drawing
    // text would also need a QGuiApplication.
    superposer_->SetDisplayOn(false);
    viewfg_.SetDefaultSyncSource();
    scenedetect_->OnAspectChanged = [this](bool wide) {
        // Streaming thread: post it on, never wait.
        QMetaObject::invokeMethod(this, [this, wide] { emit aspectChanged(wide); }, Qt::QueuedConnection);
    };
    connect(&viewfg_, &FilterGraph::graphComplete, this, &Tviewdm::onGraphComplete);
}

Tviewdm::~Tviewdm()
{
    {
        std::lock_guard lock(workMutex_);
        quit_ = true;
        ++generation_;
        pending_.reset();
    }
    workChanged_.notify_all();
    if (worker_.joinable())
        worker_.join();
    viewfg_.ClearGraph();
    scenedetect_->OnAspectChanged = nullptr;
}

// --- Building -----------------------------------------------------------------------------------

void Tviewdm::clearGraph()
{
    viewfg_.Stop();
    viewfg_.ClearGraph();
}

void Tviewdm::reset()
{
    clearGraph();
    g_ = PreviewGraph{};
    previewReady_ = false;
}

bool Tviewdm::buildSourceAndSplitter(Build& b, bool direct)
{
    PreviewGraph& g = b.graph;
    g.window = b.target;
    b.stage = PreviewNotFound;
    g.source = std::make_shared<FileSource>();
    if (Failed(viewfg_.AddFilter(g.source, QStringLiteral("source"))) || Failed(g.source->Load(b.fichier->FileName)))
        return false;

    b.stage = PreviewNotAvi;
    g.avisplitter = std::make_shared<AviSplitter>();
    if (Failed(viewfg_.AddFilter(g.avisplitter, QStringLiteral("avisplitter"))))
        return false;
    const HResult connected = direct ? viewfg_.ConnectDirect(g.source->Output(), g.avisplitter->Input())
                                     : viewfg_.Connect(g.source->Output(), g.avisplitter->Input());
    return !Failed(connected) && g.avisplitter->StreamCount() >= 1;
}

bool Tviewdm::buildDV(Build& b)
{
    if (!buildSourceAndSplitter(b, true))
        return false;
    PreviewGraph& g = b.graph;

    b.stage = PreviewNotDv;
    g.dvsplitter = std::make_shared<DvSplitter>();
    if (Failed(viewfg_.AddFilter(g.dvsplitter, QStringLiteral("dvsplitter"))) ||
        Failed(viewfg_.AddFilter(scenedetect_, QStringLiteral("vScenedetect"))))
        return false;
    g.hasDetector = true;
    // Only an interleaved stream (type 1) goes through the DV splitter: the video stream of a
    // type 2 file goes straight to the detector, its sound is an AVI stream of its own.
    const MediaType interleaved = MediaType::Major(MajorType::Interleaved);
    bool interleavedFound = false;
    for (int i = 0; i < g.avisplitter->StreamCount() && !interleavedFound; ++i)
        interleavedFound =
            viewfg_.ConnectDirect(g.avisplitter->StreamPin(i), g.dvsplitter->Input(), &interleaved) == S_OK;
    bool detectorFed = false;
    if (interleavedFound) {
        if (!g.dvsplitter->VideoOutput())
            return false;
        for (Pin* pin : std::vector<Pin*>(g.dvsplitter->Pins())) {
            if (pin->Direction() == PinDirection::Output && !detectorFed)
                detectorFed = viewfg_.ConnectDirect(pin, scenedetect_->Input()) == S_OK;
        }
    } else {
        viewfg_.RemoveFilter(g.dvsplitter.get());
        g.dvsplitter.reset();
        for (int i = 0; i < g.avisplitter->StreamCount() && !detectorFed; ++i)
            detectorFed = viewfg_.ConnectDirect(g.avisplitter->StreamPin(i), scenedetect_->Input()) == S_OK;
    }
    if (!detectorFed)
        return false;

    b.stage = PreviewNonStandardCodec;
    g.DVdecoder = std::make_shared<DvVideoDecoder>();
    if (Failed(viewfg_.AddFilter(g.DVdecoder, QStringLiteral("DVdecoder"))) ||
        Failed(viewfg_.ConnectDirect(scenedetect_->Output(), g.DVdecoder->Input())) ||
        Failed(viewfg_.AddFilter(superposer_, QStringLiteral("superposer"))) ||
        Failed(viewfg_.ConnectDirect(g.DVdecoder->Output(), superposer_->Input())))
        return false;

    g.hasVideo = attachWindow(g);

    if (b.sound && !isStale(b))
        renderDvSound(b);
    return true;
}

// The sound of a DV file: the AVI streams beside the video (type 2), else the DV splitter's
// pairs (type 1).
void Tviewdm::renderDvSound(Build& b)
{
    PreviewGraph& g = b.graph;
    if (g.avisplitter->StreamCount() >= 2) {
        for (int i = 0; i < g.avisplitter->StreamCount(); ++i) {
            OutputPin* pin = g.avisplitter->StreamPin(i);
            if (pin && !pin->IsConnected() && Succeeded(viewfg_.Render(pin)))
                g.hasAudio = true;
        }
    } else if (g.dvsplitter) {
        int outputs = 0;
        for (Pin* pin : std::vector<Pin*>(g.dvsplitter->Pins())) {
            if (pin->Direction() != PinDirection::Output)
                continue;
            if (++outputs > 1 && !pin->IsConnected() && Succeeded(viewfg_.Render(pin)))
                g.hasAudio = true;
        }
    }
}

bool Tviewdm::buildOther(Build& b)
{
    if (!buildSourceAndSplitter(b, false))
        return false;
    PreviewGraph& g = b.graph;

    bool video = false;
    for (int i = 0; i < g.avisplitter->StreamCount() && !isStale(b); ++i) {
        OutputPin* pin = g.avisplitter->StreamPin(i);
        if (!pin || pin->IsConnected())
            continue;
        if (!b.sound && pin->CurrentMediaType().majorType == MajorType::Audio)
            continue;
        if (Failed(viewfg_.Render(pin)))
            continue;
        const FourCC major = pin->CurrentMediaType().majorType;
        if (major == MajorType::Video)
            video = true;
        else if (major == MajorType::Audio)
            g.hasAudio = true;
    }
    if (video && g.window->Input()->IsConnected()) {
        // Put the inlay filter and the colour converter in front of the window.
        Pin* picture = g.window->Input()->ConnectedTo();
        viewfg_.Disconnect(g.window->Input());
        if (Succeeded(viewfg_.AddFilter(superposer_, QStringLiteral("superposer"))) &&
            Succeeded(viewfg_.ConnectDirect(picture, superposer_->Input())))
            g.hasVideo = attachWindow(g);
    }
    return true;
}

// superposer -> color -> window. The window is added to the graph when it is not in it yet.
bool Tviewdm::attachWindow(PreviewGraph& g)
{
    g.color = std::make_shared<ColorSpaceConverter>();
    if (Failed(viewfg_.AddFilter(g.color, QStringLiteral("color"))) ||
        Failed(viewfg_.Connect(superposer_->Output(), g.color->Input())))
        return false;
    if (!g.window->Graph() && Failed(viewfg_.AddFilter(g.window, QStringLiteral("vw"))))
        return false;
    return viewfg_.ConnectDirect(g.color->Output(), g.window->Input()) == S_OK;
}

void Tviewdm::afterBuild(Build& b)
{
    PreviewGraph& g = b.graph;
    // A picture that cannot be shown counts in 100-ns units (the record's frame rate becomes 0
    // on the owner's thread).
    const bool frames = g.hasVideo && b.fichier->FrameRate > 0 && viewfg_.IsFormatSupported(TimeFormat::Frame);
    g.unit = frames ? TimeFormat::Frame : TimeFormat::MediaTime;
    viewfg_.SetTimeFormat(g.unit);
    g.lastFrame = -1;
    if (Failed(viewfg_.GetDuration(&b.duration)))
        b.duration = 0;
    if (frames)
        g.lastFrame = std::max<int64_t>(0, b.duration - 1);
}

// Everything of an opening that touches the file or the graph: reset, build, and, when there is
// something to play, the first run and pause (which starts the sound device).
void Tviewdm::build(Build& b)
{
    clearGraph();
    if (isStale(b)) {
        b.stale = true;
        return;
    }
    b.built = b.fichier->IsDV ? buildDV(b) : buildOther(b);
    if (isStale(b)) {
        b.stale = true;
        return;
    }
    if (!b.built) {
        clearGraph();
        return;
    }
    afterBuild(b);
    chooseView(b);
    if (!b.proceed)
        return;
    // The graph is run and paused at once; when that first pause has completed the preview
    // goes to the start of the range and waits for its picture, as SeekTo does.
    viewfg_.Run();
    viewfg_.Pause();
    showFirstPicture(b);
}

// Waits without an event loop: the picture path never waits for the owner's thread.
void Tviewdm::showFirstPicture(Build& b)
{
    using Clock = std::chrono::steady_clock;
    FilterState state = FilterState::Stopped;
    if (viewfg_.GetState(PictureTimeoutMs, &state) != S_OK || state != FilterState::Paused || isStale(b))
        return;
    const int64_t start = 0;  // RangeStart after an opening
    const int64_t stop = b.graph.unit == TimeFormat::Frame ? std::max<int64_t>(b.duration, start + 1)
                                                           : std::max<int64_t>(b.duration, start);
    superposer_->SnapshotTaken.store(false);
    viewfg_.SetPositions(start, stop);
    if (b.graph.hasVideo) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(PictureTimeoutMs);
        while (!superposer_->SnapshotTaken.load() && !isStale(b) && Clock::now() < deadline) {
            // Settled without the picture: the stream ended first, nothing will come.
            if (viewfg_.GetState(0, &state) == S_OK && !superposer_->SnapshotTaken.load())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The picture is on its way to the window, which takes it in a moment.
        viewfg_.GetState(PictureTimeoutMs, &state);
    }
    int64_t position = 0;
    if (Succeeded(viewfg_.GetCurrentPosition(&position)) && b.duration > 0)
        b.slider = int(std::clamp<int64_t>(position * SliderMaximum / b.duration, 0, SliderMaximum));
}

void Tviewdm::chooseView(Build& b) const
{
    const TaviFichier& f = *b.fichier;
    const QString notAvailable = QStringLiteral("N/A");
    const bool sizeKnown = f.ImageSizeText != notAvailable;
    b.proceed = true;
    b.withSlider = false;
    if (sizeKnown && b.graph.hasVideo) {
        b.notice = 0;
    } else if (!sizeKnown) {
        b.notice = b.graph.hasAudio ? PreviewAudioOnly : PreviewNotAvi;
        b.withSlider = b.proceed = b.graph.hasAudio;
    } else if (b.graph.hasAudio) {
        b.notice = PreviewNoDecoderAudio;
        b.withSlider = true;
    } else {
        b.notice = f.AudioText != notAvailable ? PreviewNoDecoderUnknownAudio : PreviewNoDecoderNoAudio;
        b.proceed = false;
    }
}

// --- Opening ------------------------------------------------------------------------------------

bool Tviewdm::OpenVideo(TaviFichierPtr fichier, std::shared_ptr<VideoRenderer> window)
{
    cancelBuilds();
    previewReady_ = false;
    opening_ = false;
    g_ = PreviewGraph{};
    if (!fichier)
        return false;
    fichier_ = std::move(fichier);
    const double shift = fichier_->DisplayShift;
    UpdateInlaySettings([shift](TInlaySettings& s) { s.CurrentDisplayShift = shift; });

    Build b;
    b.generation = generation_.load();
    b.fichier = fichier_;
    b.target = window ? std::move(window) : headless_;
    b.sound = soundEnabled_;
    viewfg_.SetVideoRenderer(b.target);
    build(b);
    return finishOpen(std::move(b));
}

void Tviewdm::OpenVideoLater(TaviFichierPtr fichier, std::shared_ptr<VideoRenderer> window)
{
    previewReady_ = false;
    g_ = PreviewGraph{};
    if (!fichier) {
        cancelBuilds();
        opening_ = false;
        return;
    }
    fichier_ = std::move(fichier);
    const double shift = fichier_->DisplayShift;
    UpdateInlaySettings([shift](TInlaySettings& s) { s.CurrentDisplayShift = shift; });

    Build b;
    b.fichier = fichier_;
    b.target = window ? std::move(window) : headless_;
    b.sound = soundEnabled_;
    opening_ = true;
    {
        std::lock_guard lock(workMutex_);
        b.generation = ++generation_;
        pending_ = std::move(b);
        if (!worker_.joinable())
            worker_ = std::thread([this] { workerLoop(); });
    }
    workChanged_.notify_all();
}

void Tviewdm::workerLoop()
{
    std::unique_lock lock(workMutex_);
    for (;;) {
        workChanged_.wait(lock, [this] { return quit_ || pending_; });
        if (quit_)
            return;
        Build b = std::move(*pending_);
        pending_.reset();
        working_ = true;
        lock.unlock();
        if (!isStale(b)) {
            viewfg_.SetVideoRenderer(b.target);
            build(b);
        }
        if (!isStale(b)) {
            // Dropped with the event when the module is gone first (it waits for this loop).
            QMetaObject::invokeMethod(
                this, [this, done = std::move(b)]() mutable { finishOpen(std::move(done)); }, Qt::QueuedConnection);
        }
        // The filters of a build given up are released here, off the owner's thread.
        b = Build{};
        lock.lock();
        working_ = false;
        workChanged_.notify_all();
    }
}

void Tviewdm::cancelBuilds()
{
    std::unique_lock lock(workMutex_);
    ++generation_;
    pending_.reset();
    workChanged_.wait(lock, [this] { return !working_; });
}

bool Tviewdm::finishOpen(Build b)
{
    if (b.stale || isStale(b))
        return false;
    opening_ = false;
    if (!b.built) {
        const int reason = closedForCommand_ ? int(PreviewClosedForCommand) : b.stage;
        previewStage_ = b.stage;
        g_ = PreviewGraph{};
        b.fichier->FrameRate = 0;  // no picture
        emit noticeShown(reason, false);
        emit videoOpened(false);
        return false;
    }
    previewStage_ = b.stage;
    g_ = std::move(b.graph);
    if (!g_.hasVideo)
        b.fichier->FrameRate = 0;
    closedForCommand_ = false;
    previewReady_ = true;
    applyVolume();

    if (b.notice == 0)
        emit videoShown();
    else
        emit noticeShown(b.notice, b.withSlider);
    RangeStart = 0;
    RangeEnd = b.duration;
    if (b.proceed) {
        emit playStateChanged(0);
        if (b.slider >= 0)
            emit sliderPositionChanged(b.slider);
    }
    emit videoOpened(true);
    return true;
}

void Tviewdm::ClosePreview()
{
    cancelBuilds();
    opening_ = false;
    closedForCommand_ = true;
    reset();
}

// --- Positioning --------------------------------------------------------------------------------

int64_t Tviewdm::Duration() const
{
    int64_t duration = 0;
    if (!previewReady_ || Failed(viewfg_.GetDuration(&duration)))
        return 0;
    return duration;
}

int64_t Tviewdm::CurrentPosition() const
{
    int64_t position = 0;
    if (!previewReady_ || Failed(viewfg_.GetCurrentPosition(&position)))
        return 0;
    return position;
}

TDVFrameInfo Tviewdm::ShownFrameInfo() const
{
    if (!g_.hasDetector)
        return TDVFrameInfo{};
    // The decoder may hold pictures back: the detector's own record may be of a later frame.
    return g_.hasVideo ? superposer_->SnapshotFrameInfo() : scenedetect_->Current();
}

bool Tviewdm::IsPlaying() const
{
    FilterState state = FilterState::Stopped;
    viewfg_.GetState(0, &state);
    return state == FilterState::Running;
}

int64_t Tviewdm::clampSeek(int64_t position) const
{
    int64_t high = std::max(RangeStart, RangeEnd);
    if (g_.unit == TimeFormat::Frame && g_.lastFrame >= 0)
        high = std::min(high, g_.lastFrame);
    return std::clamp(position, std::min(RangeStart, high), high);
}

int64_t Tviewdm::stopFor(int64_t start) const
{
    if (g_.unit != TimeFormat::Frame)
        return std::max(RangeEnd, start);
    // A stop at the start itself would deliver no frame at all.
    return std::max(RangeEnd, start + 1);
}

bool Tviewdm::SeekTo(int64_t position)
{
    if (!previewReady_)
        return false;
    const int64_t p = clampSeek(position);

    FilterState state = FilterState::Stopped;
    viewfg_.GetState(0, &state);
    if (state == FilterState::Running)
        viewfg_.Pause();
    // Let the pause settle: the streaming thread then waits in the window's renderer and no
    // frame is on its way through the filters, so the picture that sets the flag below can
    // only be the new position's.
    if (state != FilterState::Stopped)
        viewfg_.GetState(PictureTimeoutMs, &state);
    superposer_->SnapshotTaken.store(false);
    viewfg_.SetPositions(p, stopFor(p));
    if (state != FilterState::Paused)
        viewfg_.Pause();
    if (g_.hasVideo)
        waitForPicture();

    const int64_t c = CurrentPosition();
    if (RangeEnd > 0)
        emit sliderPositionChanged(int(std::clamp<int64_t>(c * SliderMaximum / RangeEnd, 0, SliderMaximum)));
    return true;
}

bool Tviewdm::waitForPicture()
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(PictureTimeoutMs);
    auto pause = std::chrono::microseconds(50);
    while (!superposer_->SnapshotTaken.load()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (superposer_->SnapshotTaken.load())
            break;
        // The inlay filter flags its picture before the renderer takes it: once the pause has
        // settled without the flag, the stream ended first (or failed) and nothing will come.
        FilterState state = FilterState::Stopped;
        const HResult settled = viewfg_.GetState(0, &state);
        if (state != FilterState::Paused || (settled == S_OK && !superposer_->SnapshotTaken.load()))
            return superposer_->SnapshotTaken.load();
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(1000));
    }
    // The picture is on its way to the window, which takes it in a moment: wait for that too,
    // so that the window and the graph's position show the frame when we return.
    FilterState state = FilterState::Stopped;
    viewfg_.GetState(PictureTimeoutMs, &state);
    return true;
}

void Tviewdm::AbortSeek()
{
    superposer_->SnapshotTaken.store(true);
}

bool Tviewdm::convert(int64_t value, TimeFormat from, TimeFormat to, int64_t* result) const
{
    if (from == to) {
        *result = value;
        return true;
    }
    return g_.avisplitter && Succeeded(g_.avisplitter->ConvertTimeFormat(result, to, value, from));
}

void Tviewdm::moveTo(int64_t position)
{
    if (IsPlaying()) {
        viewfg_.SetPositions(position, stopFor(position));
        return;
    }
    SeekTo(position);
}

void Tviewdm::StepFrames(int64_t n)
{
    if (!previewReady_ || g_.unit != TimeFormat::Frame)
        return;
    moveTo(clampSeek(CurrentPosition() + n));
}

void Tviewdm::StepTime(int64_t delta)
{
    if (!previewReady_)
        return;
    int64_t time = 0, target = 0;
    if (!convert(CurrentPosition(), g_.unit, TimeFormat::MediaTime, &time) ||
        !convert(std::max<int64_t>(0, time + delta), TimeFormat::MediaTime, g_.unit, &target))
        return;
    moveTo(clampSeek(target));
}

// --- Play and pause -----------------------------------------------------------------------------

void Tviewdm::PauseAndNotify()
{
    // While a build is under way the graph is the worker's: it ends paused by itself.
    if (previewReady_) {
        FilterState state = FilterState::Stopped;
        viewfg_.GetState(0, &state);
        if (state != FilterState::Paused)
            viewfg_.Pause();
    }
    emit playStateChanged(0);
}

void Tviewdm::RefreshPicture()
{
    if (!previewReady_ || IsPlaying())
        return;
    viewfg_.Stop();
    superposer_->SnapshotTaken.store(false);
    viewfg_.Pause();
}

void Tviewdm::Play()
{
    if (!previewReady_)
        return;
    viewfg_.Run();
    emit playStateChanged(1);
}

void Tviewdm::Pause()
{
    if (!previewReady_)
        return;
    viewfg_.Stop();
    viewfg_.Pause();
    emit playStateChanged(0);
}

void Tviewdm::onGraphComplete()
{
    if (!previewReady_)
        return;
    SeekTo(RangeStart);
    if (loopAtEnd_) {
        viewfg_.Run();
        emit playStateChanged(1);
    } else {
        emit playStateChanged(0);
    }
}

// --- Sound --------------------------------------------------------------------------------------

void Tviewdm::SetVolume(int volume)
{
    volume_ = std::clamp(volume, 0, 10000);
    applyVolume();
}

void Tviewdm::SetMuted(bool muted)
{
    muted_ = muted;
    applyVolume();
}

void Tviewdm::applyVolume()
{
    // During a build the value waits for its end.
    if (previewReady_)
        viewfg_.SetVolume(muted_ ? 0 : volume_);
}

bool Tviewdm::AudioAudible() const
{
    if (!g_.hasAudio)
        return false;
    for (const auto& filter : viewfg_.Filters())
        if (IsAudioRenderer(*filter) && static_cast<const AudioRenderer&>(*filter).HasDevice())
            return true;
    return false;
}

}  // namespace ts
