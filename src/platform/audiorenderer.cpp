/*
 * Plays the renderer's sound through a process-wide SoundOutput set by SetSoundOutput, which
 * decides whether a device exists. OpenDevice runs on the step out of Stopped and opens a
 * SoundDevice for the connected format. Pause, Run, Stop and the flushes then suspend, resume,
 * release, wake or drop that device. DoRenderSample counts the bytes and writes them to the
 * device, whose Write is given MayWaitForDevice as its condition. Without a device, WaitUntilDue
 * falls back on the base renderer's timing, and KeepsStreamingWhilePaused lets up to capacity_
 * bytes through during a pause.
 */
#include "platform/audiorenderer.h"

#include "platform/formatblocks.h"
#include "platform/platformlog.h"
#include "platform/soundoutput.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace ts {

namespace {

// Atomic, because renderers on any thread read it; null until a program installs an output.
std::atomic<const SoundOutput*> installedOutput{nullptr};

bool DefaultOutputExists()
{
    const SoundOutput* output = installedOutput.load();
    return output && output->DefaultOutputExists();
}

}  // namespace

void SetSoundOutput(const SoundOutput* output)
{
    installedOutput.store(output);
}

AudioRenderer::AudioRenderer() : BaseRenderer(QStringLiteral("Audio Renderer"))
{
    hasDevice_.store(DefaultOutputExists());
}

AudioRenderer::~AudioRenderer() = default;

HResult AudioRenderer::CheckMediaType(const MediaType& type)
{
    if (type.majorType != MajorType::Audio || type.subtype != Subtype::Pcm || type.formatType != FormatType::WaveFormatEx)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const std::optional<WaveFormatEx> wfx = DecodeWaveFormatEx(type.format);
    // blockAlign must be exactly 2 bytes per channel, for example 4 for stereo.
    if (!wfx || wfx->bitsPerSample != 16 || wfx->channels < 1 || wfx->channels > 8 || wfx->samplesPerSec < 1000 ||
        wfx->samplesPerSec > 384000 || wfx->blockAlign != wfx->channels * 2)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

void AudioRenderer::OpenDevice()
{
    // Example: 48000 Hz stereo gives 48000 * 4 * 500 / 1000 = 96000 bytes.
    const std::optional<WaveFormatEx> wfx = DecodeWaveFormatEx(Input()->CurrentMediaType().format);
    // From the checked rate and block size, not from the file's byte rate.
    capacity_ = wfx ? int64_t(wfx->samplesPerSec) * wfx->blockAlign * BufferMs / 1000 : 0;
    hasDevice_.store(DefaultOutputExists());
    if (hasDevice_.load()) {
        if (wfx)
            device_ = installedOutput.load()->Open(*wfx, volume_.load(), clock_, BufferMs);
        if (!device_)
            qCWarning(lcPlatform) << Name() << "the sound output refused"
                                  << Input()->CurrentMediaType().describe() << "- the sound is dropped";
    } else {
        // Static, so the message appears once per process, whatever the number of renderers.
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            qCInfo(lcPlatform) << "no sound output: audio is consumed silently";
    }
    // playing_ is true only when a device opened, which also makes ReportsPosition false.
    playing_.store(device_ != nullptr);
}

HResult AudioRenderer::Pause()
{
    const FilterState before = State();
    // The device is opened only when leaving Stopped; interrupted_ is cleared so the device may
    // hold the stream again.
    if (before == FilterState::Stopped) {
        interrupted_.store(false);
        if (Input()->IsConnected())
            OpenDevice();
    }
    // Each pause allows a full BufferMs of sound again.
    pausedBytes_.store(0);
    const HResult hr = BaseRenderer::Pause();
    if (device_) {
        // Suspend happens only when coming from Running. Wake comes after the base state change,
        // so MayWaitForDevice already sees Paused.
        if (before == FilterState::Running)
            device_->Suspend();
        device_->Wake();
    }
    return hr;
}

HResult AudioRenderer::Run(int64_t startTime)
{
    const HResult hr = BaseRenderer::Run(startTime);
    if (Succeeded(hr) && device_)
        device_->Resume();
    return hr;
}

HResult AudioRenderer::Stop()
{
    const HResult hr = BaseRenderer::Stop();
    device_.reset();
    playing_.store(false);
    return hr;
}

void AudioRenderer::InterruptStreaming()
{
    // Set before Wake, so a Write waiting on MayWaitForDevice sees it.
    interrupted_.store(true);
    if (device_)
        device_->Wake();
    BaseRenderer::InterruptStreaming();
}

void AudioRenderer::SetVolume(double volume)
{
    volume_.store(std::clamp(volume, 0.0, 1.0));
    if (device_)
        device_->SetVolume(volume_.load());
}

bool AudioRenderer::MayWaitForDevice() const
{
    return State() == FilterState::Running && !interrupted_.load() && !Input()->IsFlushing();
}

HResult AudioRenderer::WaitUntilDue(MediaSample& sample)
{
    // The device's pace (a full buffer) holds the stream back; without one, the clock does.
    if (!device_)
        return BaseRenderer::WaitUntilDue(sample);
    // With a device there is no clock wait; S_FALSE when holding the stream is not allowed.
    return MayWaitForDevice() ? S_OK : S_FALSE;
}

bool AudioRenderer::KeepsStreamingWhilePaused()
{
    // capacity_ 0 (no decodable format) means nothing streams on while paused.
    return pausedBytes_.load() < capacity_;
}

HResult AudioRenderer::DoRenderSample(MediaSample& sample)
{
    const int32_t length = sample.GetActualDataLength();
    bytesRendered_.fetch_add(length);
    if (State() == FilterState::Paused)
        pausedBytes_.fetch_add(length);
    if (device_)
        device_->Write(sample.GetPointer(), length, [this] { return MayWaitForDevice(); });
    return S_OK;
}

HResult AudioRenderer::PinBeginFlush(InputPin& pin)
{
    // Wake comes after the base flush starts, so MayWaitForDevice already sees IsFlushing.
    const HResult hr = BaseRenderer::PinBeginFlush(pin);
    if (device_)
        device_->Wake();
    return hr;
}

HResult AudioRenderer::PinEndFlush(InputPin& pin)
{
    pausedBytes_.store(0);
    // The pause allowance restarts after a flush; Drop is told whether the graph is running.
    if (device_)
        device_->Drop(State() == FilterState::Running);
    return BaseRenderer::PinEndFlush(pin);
}

}  // namespace ts
