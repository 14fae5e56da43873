#pragma once
// Plays 16-bit PCM on the system's default sound output (soundoutput.h: in a program that
// installed one, Qt Multimedia's).
//
// Without a sound device (a server, CI, a session without sound) the renderer still takes
// its part in the graph and never fails: it consumes the samples silently, at the pace of
// the graph's clock when there is one (as fast as they come without one), ends its stream
// as usual, and says so once in the platform's log. HasDevice tells the program whether
// anything will be heard.
//
// With a device, a thread of the renderer's own runs a QAudioSink that pulls from a buffer
// of BufferMs that Receive fills: the device's pace holds the streaming thread back, so the
// sound itself keeps the time. Pausing suspends the device (the held sample waits in the
// buffer), a flush drops everything buffered, and Clock() follows the device's
// consumption: a graph playing in real time takes it as its clock (filtergraph.h), so the
// pictures keep pace with the sound. Underruns are filled with silence.
//
// Paused, the renderer takes up to BufferMs of sound without holding the stream (into the
// device's buffer, or counted and dropped without a device): a splitter that feeds sound and
// pictures on one thread thus still brings the picture of a pause or a seek, whichever
// stream comes first in the file.
//
// Threads: control calls (Pause, Run, Stop, SetVolume) come from the graph's controlling
// thread; Receive from the streaming thread; HasDevice, Volume and the counters from any.

#include "platform/baserenderer.h"
#include "platform/referenceclock.h"
#include "platform/soundoutput.h"

#include <atomic>
#include <memory>

namespace ts {

class AudioRenderer : public BaseRenderer {
public:
    static constexpr int BufferMs = 500;

    AudioRenderer();
    ~AudioRenderer() override;

    // True when the system has a sound output; looked up at creation and at each start.
    bool HasDevice() const { return hasDevice_.load(); }
    // True from a start until the stop while the samples go to the device.
    bool IsPlayingToDevice() const { return playing_.load(); }
    // Linear volume, clamped to 0 (silent) .. 1 (full); 1 at creation.
    void SetVolume(double volume);
    double Volume() const { return volume_.load(); }
    // The clock that follows the device; at the system's pace while nothing plays.
    ReferenceClock* Clock() { return &clock_; }
    // Bytes of sound taken (played or consumed silently) since creation.
    int64_t BytesRendered() const { return bytesRendered_.load(); }

    HResult Pause() override;
    HResult Run(int64_t startTime) override;
    HResult Stop() override;
    bool ReportsPosition() const override { return !playing_.load(); }

protected:
    // PCM, 16 bits, 1 to 8 channels, 1 kHz to 384 kHz.
    HResult CheckMediaType(const MediaType& type) override;
    HResult DoRenderSample(MediaSample& sample) override;
    HResult WaitUntilDue(MediaSample& sample) override;
    bool KeepsStreamingWhilePaused() override;
    HResult PinBeginFlush(InputPin& pin) override;
    HResult PinEndFlush(InputPin& pin) override;
    void InterruptStreaming() override;

private:
    void OpenDevice();
    bool MayWaitForDevice() const;

    std::unique_ptr<SoundDevice> device_;  // from a start until the stop, when playing
    SlavedClock clock_;
    std::atomic<bool> hasDevice_{false};
    std::atomic<bool> playing_{false};
    std::atomic<bool> interrupted_{false};
    std::atomic<double> volume_{1.0};
    std::atomic<int64_t> bytesRendered_{0};
    std::atomic<int64_t> pausedBytes_{0};  // taken since the last pause or flush
    int64_t capacity_ = 0;                 // BufferMs of the connected format, in bytes
};

}  // namespace ts
