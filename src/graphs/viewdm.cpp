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
    connect(&viewfg_, &FilterGraph::graphPaused, this, &Tviewdm::onFirstPause);
}

Tviewdm::~Tviewdm()
{
    viewfg_.ClearGraph();
    scenedetect_->OnAspectChanged = nullptr;
}

// --- Building -----------------------------------------------------------------------------------

void Tviewdm::reset()
{
    viewfg_.Stop();
    viewfg_.ClearGraph();
    color_.reset();
    DVdecoder_.reset();
    dvsplitter_.reset();
    avisplitter_.reset();
    source_.reset();
    window_.reset();
    hasAudio_ = false;
    hasVideo_ = false;
    hasDetector_ = false;
    previewReady_ = false;
    lastFrame_ = -1;
}

bool Tviewdm::buildSourceAndSplitter(std::shared_ptr<VideoRenderer> window, bool direct)
{
    reset();
    window_ = std::move(window);
    previewStage_ = PreviewNotFound;
    source_ = std::make_shared<FileSource>();
    if (Failed(viewfg_.AddFilter(source_, QStringLiteral("source"))) || Failed(source_->Load(fichier_->FileName)))
        return false;

    previewStage_ = PreviewNotAvi;
    avisplitter_ = std::make_shared<AviSplitter>();
    if (Failed(viewfg_.AddFilter(avisplitter_, QStringLiteral("avisplitter"))))
        return false;
    const HResult connected = direct ? viewfg_.ConnectDirect(source_->Output(), avisplitter_->Input())
                                     : viewfg_.Connect(source_->Output(), avisplitter_->Input());
    return !Failed(connected) && avisplitter_->StreamCount() >= 1;
}

bool Tviewdm::buildDV(std::shared_ptr<VideoRenderer> window)
{
    if (!buildSourceAndSplitter(std::move(window), true))
        return false;

    previewStage_ = PreviewNotDv;
    dvsplitter_ = std::make_shared<DvSplitter>();
    if (Failed(viewfg_.AddFilter(dvsplitter_, QStringLiteral("dvsplitter"))) ||
        Failed(viewfg_.AddFilter(scenedetect_, QStringLiteral("vScenedetect"))))
        return false;
    hasDetector_ = true;
    // Only an interleaved stream (type 1) goes through the DV splitter: the video stream of a
    // type 2 file goes straight to the detector, its sound is an AVI stream of its own.
    const MediaType interleaved = MediaType::Major(MajorType::Interleaved);
    bool interleavedFound = false;
    for (int i = 0; i < avisplitter_->StreamCount() && !interleavedFound; ++i)
        interleavedFound = viewfg_.ConnectDirect(avisplitter_->StreamPin(i), dvsplitter_->Input(), &interleaved) == S_OK;
    bool detectorFed = false;
    if (interleavedFound) {
        if (!dvsplitter_->VideoOutput())
            return false;
        for (Pin* pin : std::vector<Pin*>(dvsplitter_->Pins())) {
            if (pin->Direction() == PinDirection::Output && !detectorFed)
                detectorFed = viewfg_.ConnectDirect(pin, scenedetect_->Input()) == S_OK;
        }
    } else {
        viewfg_.RemoveFilter(dvsplitter_.get());
        dvsplitter_.reset();
        for (int i = 0; i < avisplitter_->StreamCount() && !detectorFed; ++i)
            detectorFed = viewfg_.ConnectDirect(avisplitter_->StreamPin(i), scenedetect_->Input()) == S_OK;
    }
    if (!detectorFed)
        return false;

    previewStage_ = PreviewNonStandardCodec;
    DVdecoder_ = std::make_shared<DvVideoDecoder>();
    if (Failed(viewfg_.AddFilter(DVdecoder_, QStringLiteral("DVdecoder"))) ||
        Failed(viewfg_.ConnectDirect(scenedetect_->Output(), DVdecoder_->Input())) ||
        Failed(viewfg_.AddFilter(superposer_, QStringLiteral("superposer"))) ||
        Failed(viewfg_.ConnectDirect(DVdecoder_->Output(), superposer_->Input())))
        return false;

    hasVideo_ = attachWindow();

    if (soundEnabled_)
        renderDvSound();
    return true;
}

// The sound of a DV file: the AVI streams beside the video (type 2), else the DV splitter's
// pairs (type 1).
void Tviewdm::renderDvSound()
{
    if (avisplitter_->StreamCount() >= 2) {
        for (int i = 0; i < avisplitter_->StreamCount(); ++i) {
            OutputPin* pin = avisplitter_->StreamPin(i);
            if (pin && !pin->IsConnected() && Succeeded(viewfg_.Render(pin)))
                hasAudio_ = true;
        }
    } else if (dvsplitter_) {
        int outputs = 0;
        for (Pin* pin : std::vector<Pin*>(dvsplitter_->Pins())) {
            if (pin->Direction() != PinDirection::Output)
                continue;
            if (++outputs > 1 && !pin->IsConnected() && Succeeded(viewfg_.Render(pin)))
                hasAudio_ = true;
        }
    }
}

bool Tviewdm::buildOther(std::shared_ptr<VideoRenderer> window)
{
    if (!buildSourceAndSplitter(std::move(window), false))
        return false;

    bool video = false;
    for (int i = 0; i < avisplitter_->StreamCount(); ++i) {
        OutputPin* pin = avisplitter_->StreamPin(i);
        if (!pin || pin->IsConnected())
            continue;
        if (!soundEnabled_ && pin->CurrentMediaType().majorType == MajorType::Audio)
            continue;
        if (Failed(viewfg_.Render(pin)))
            continue;
        const FourCC major = pin->CurrentMediaType().majorType;
        if (major == MajorType::Video)
            video = true;
        else if (major == MajorType::Audio)
            hasAudio_ = true;
    }
    if (video && window_->Input()->IsConnected()) {
        // Put the inlay filter and the colour converter in front of the window.
        Pin* picture = window_->Input()->ConnectedTo();
        viewfg_.Disconnect(window_->Input());
        if (Succeeded(viewfg_.AddFilter(superposer_, QStringLiteral("superposer"))) &&
            Succeeded(viewfg_.ConnectDirect(picture, superposer_->Input())))
            hasVideo_ = attachWindow();
    }
    return true;
}

// superposer -> color -> window. The window is added to the graph when it is not in it yet.
bool Tviewdm::attachWindow()
{
    color_ = std::make_shared<ColorSpaceConverter>();
    if (Failed(viewfg_.AddFilter(color_, QStringLiteral("color"))) ||
        Failed(viewfg_.Connect(superposer_->Output(), color_->Input())))
        return false;
    if (!window_->Graph() && Failed(viewfg_.AddFilter(window_, QStringLiteral("vw"))))
        return false;
    return viewfg_.ConnectDirect(color_->Output(), window_->Input()) == S_OK;
}

void Tviewdm::afterBuild()
{
    if (!hasVideo_ && fichier_)
        fichier_->FrameRate = 0;
    const bool frames = fichier_ && fichier_->FrameRate > 0 && viewfg_.IsFormatSupported(TimeFormat::Frame);
    unit_ = frames ? TimeFormat::Frame : TimeFormat::MediaTime;
    viewfg_.SetTimeFormat(unit_);
    lastFrame_ = -1;
    if (frames) {
        int64_t duration = 0;
        if (Succeeded(viewfg_.GetDuration(&duration)))
            lastFrame_ = std::max<int64_t>(0, duration - 1);
    }
}

// --- Opening ------------------------------------------------------------------------------------

bool Tviewdm::OpenVideo(TaviFichierPtr fichier, std::shared_ptr<VideoRenderer> window)
{
    previewReady_ = false;
    firstPausePending_ = false;
    if (!fichier)
        return false;
    fichier_ = std::move(fichier);
    const double shift = fichier_->DisplayShift;
    UpdateInlaySettings([shift](TInlaySettings& s) { s.CurrentDisplayShift = shift; });

    const std::shared_ptr<VideoRenderer> target = window ? std::move(window) : headless_;
    viewfg_.SetVideoRenderer(target);
    const bool built = fichier_->IsDV ? buildDV(target) : buildOther(target);
    afterBuild();
    if (!built) {
        const int reason = closedForCommand_ ? int(PreviewClosedForCommand) : previewStage_;
        reset();
        emit noticeShown(reason, false);
        return false;
    }
    closedForCommand_ = false;
    previewReady_ = true;
    applyVolume();

    bool proceed = true;
    chooseView(&proceed);
    RangeStart = 0;
    RangeEnd = Duration();
    if (!proceed) {
        viewfg_.Stop();
        return true;
    }
    // The graph is run and paused at once; when that first pause has completed the preview
    // goes to the start of the range, unless a seek came first.
    firstPausePending_ = true;
    openedAt_ = positionRequests_;
    viewfg_.Run();
    PauseAndNotify();
    return true;
}

void Tviewdm::chooseView(bool* proceed)
{
    const QString notAvailable = QStringLiteral("N/A");
    const bool sizeKnown = fichier_->ImageSizeText != notAvailable;
    if (sizeKnown && hasVideo_) {
        emit videoShown();
    } else if (!sizeKnown) {
        if (hasAudio_) {
            emit noticeShown(PreviewAudioOnly, true);
        } else {
            emit noticeShown(PreviewNotAvi, false);
            *proceed = false;
        }
    } else if (hasAudio_) {
        emit noticeShown(PreviewNoDecoderAudio, true);
    } else {
        emit noticeShown(fichier_->AudioText != notAvailable ? PreviewNoDecoderUnknownAudio : PreviewNoDecoderNoAudio,
                         false);
        *proceed = false;
    }
}

void Tviewdm::onFirstPause()
{
    if (!firstPausePending_)
        return;
    firstPausePending_ = false;
    if (previewReady_ && positionRequests_ == openedAt_)
        SeekTo(RangeStart);
}

void Tviewdm::ClosePreview()
{
    closedForCommand_ = true;
    firstPausePending_ = false;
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
    if (!hasDetector_)
        return TDVFrameInfo{};
    // The decoder may hold pictures back: the detector's own record may be of a later frame.
    return hasVideo_ ? superposer_->SnapshotFrameInfo() : scenedetect_->Current();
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
    if (unit_ == TimeFormat::Frame && lastFrame_ >= 0)
        high = std::min(high, lastFrame_);
    return std::clamp(position, std::min(RangeStart, high), high);
}

int64_t Tviewdm::stopFor(int64_t start) const
{
    if (unit_ != TimeFormat::Frame)
        return std::max(RangeEnd, start);
    // A stop at the start itself would deliver no frame at all.
    return std::max(RangeEnd, start + 1);
}

bool Tviewdm::SeekTo(int64_t position)
{
    if (!previewReady_)
        return false;
    ++positionRequests_;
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
    if (hasVideo_)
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
    return avisplitter_ && Succeeded(avisplitter_->ConvertTimeFormat(result, to, value, from));
}

void Tviewdm::moveTo(int64_t position)
{
    if (IsPlaying()) {
        ++positionRequests_;
        viewfg_.SetPositions(position, stopFor(position));
        return;
    }
    SeekTo(position);
}

void Tviewdm::StepFrames(int64_t n)
{
    if (!previewReady_ || unit_ != TimeFormat::Frame)
        return;
    moveTo(clampSeek(CurrentPosition() + n));
}

void Tviewdm::StepTime(int64_t delta)
{
    if (!previewReady_)
        return;
    int64_t time = 0, target = 0;
    if (!convert(CurrentPosition(), unit_, TimeFormat::MediaTime, &time) ||
        !convert(std::max<int64_t>(0, time + delta), TimeFormat::MediaTime, unit_, &target))
        return;
    moveTo(clampSeek(target));
}

// --- Play and pause -----------------------------------------------------------------------------

void Tviewdm::PauseAndNotify()
{
    FilterState state = FilterState::Stopped;
    viewfg_.GetState(0, &state);
    if (state != FilterState::Paused)
        viewfg_.Pause();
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
    viewfg_.SetVolume(muted_ ? 0 : volume_);
}

bool Tviewdm::AudioAudible() const
{
    if (!hasAudio_)
        return false;
    for (const auto& filter : viewfg_.Filters())
        if (IsAudioRenderer(*filter) && static_cast<const AudioRenderer&>(*filter).HasDevice())
            return true;
    return false;
}

}  // namespace ts
