#include "platform/sound/qtsoundoutput.h"

#include "platform/formatblocks.h"
#include "platform/referenceclock.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

namespace ts {

namespace {

// Bytes waiting for the device: written by the streaming thread, read by the device's.
// The capacity is soft: a write that may not wait (the renderer is paused) goes in whole,
// so the buffer exceeds its capacity by one sample at most. Its memory is reused.
class PcmBuffer {
public:
    void SetCapacity(int64_t bytes)
    {
        std::lock_guard lock(mutex_);
        capacity_ = bytes;
        data_.reserve(size_t(bytes) * 2);
    }

    // Appends all of `data`, waiting while the buffer is full and `mayWait()` holds.
    void Write(const uint8_t* data, int64_t size, const std::function<bool()>& mayWait)
    {
        std::unique_lock lock(mutex_);
        while (Size() >= capacity_ && mayWait())
            space_.wait_for(lock, std::chrono::milliseconds(20));
        if (head_ > 0 && head_ >= data_.size() / 2) {
            data_.erase(data_.begin(), data_.begin() + std::ptrdiff_t(head_));
            head_ = 0;
        }
        data_.insert(data_.end(), data, data + size);
    }

    // Fills `out` with up to `size` bytes and silence after them.
    void Read(char* out, int64_t size)
    {
        int64_t taken = 0;
        {
            std::lock_guard lock(mutex_);
            taken = std::min(size, Size());
            std::memcpy(out, data_.data() + head_, size_t(taken));
            head_ += size_t(taken);
        }
        std::memset(out + taken, 0, size_t(size - taken));
        space_.notify_all();
    }

    void Clear()
    {
        {
            std::lock_guard lock(mutex_);
            data_.clear();
            head_ = 0;
        }
        space_.notify_all();
    }

    void Wake() { space_.notify_all(); }

private:
    int64_t Size() const { return int64_t(data_.size() - head_); }

    std::mutex mutex_;
    std::condition_variable space_;
    std::vector<uint8_t> data_;
    size_t head_ = 0;
    int64_t capacity_ = 0;
};

// What the sink pulls from: the buffer, never running dry (silence fills the gaps).
class PullDevice : public QIODevice {
public:
    PullDevice(PcmBuffer& buffer, std::function<void(int64_t)> consumed, QObject* parent)
        : QIODevice(parent), buffer_(buffer), consumed_(std::move(consumed))
    {
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return (qint64(1) << 20) + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (maxSize <= 0)
            return 0;
        buffer_.Read(data, maxSize);
        consumed_(maxSize);
        return maxSize;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    PcmBuffer& buffer_;
    std::function<void(int64_t)> consumed_;
};

// The open sound output. Every Qt Multimedia object lives on the device's own thread and
// is touched only there, through blocking queued calls from the controlling thread.
class QtSoundDevice final : public SoundDevice {
public:
    static std::unique_ptr<SoundDevice> Open(const WaveFormatEx& format, double volume, SlavedClock& clock,
                                             int bufferMs)
    {
        std::unique_ptr<QtSoundDevice> device(new QtSoundDevice(format, clock));
        device->buffer_.SetCapacity(int64_t(device->byteRate_) * bufferMs / 1000);
        device->thread_.start();
        bool opened = false;
        device->OnThread([&] { opened = device->StartSink(volume); });
        if (!opened)
            return nullptr;
        return device;
    }

    ~QtSoundDevice() override
    {
        OnThread([this] {
            if (sink_)
                sink_->stop();
            delete sink_;
            delete pull_;
        });
        thread_.quit();
        thread_.wait();
        delete context_;
    }

    void Write(const uint8_t* data, int64_t size, const std::function<bool()>& mayWait) override
    {
        buffer_.Write(data, size, mayWait);
    }
    void Wake() override { buffer_.Wake(); }

    void Resume() override
    {
        OnThread([this] { sink_->resume(); });
        clock_.DeviceStarted(PlayedTime());
    }
    void Suspend() override
    {
        OnThread([this] { sink_->suspend(); });
        clock_.DeviceStopped();
    }
    // Drops what waits in the buffer and in the device.
    void Drop(bool running) override
    {
        clock_.DeviceStopped();
        OnThread([this, running] {
            sink_->stop();
            buffer_.Clear();
            consumed_.store(0);
            if (!pull_->isOpen())
                pull_->open(QIODevice::ReadOnly);
            sink_->start(pull_);
            if (!running)
                sink_->suspend();
        });
        if (running)
            clock_.DeviceStarted(PlayedTime());
    }
    void SetVolume(double volume) override
    {
        QMetaObject::invokeMethod(context_, [this, volume] { sink_->setVolume(volume); }, Qt::QueuedConnection);
    }

private:
    QtSoundDevice(const WaveFormatEx& format, SlavedClock& clock) : clock_(clock)
    {
        format_.setSampleRate(int(format.samplesPerSec));
        format_.setChannelCount(format.channels);
        format_.setSampleFormat(QAudioFormat::Int16);
        byteRate_ = int64_t(format.samplesPerSec) * format.channels * 2;
        context_ = new QObject;
        context_->moveToThread(&thread_);
    }

    void OnThread(const std::function<void()>& work)
    {
        QMetaObject::invokeMethod(context_, work, Qt::BlockingQueuedConnection);
    }

    bool StartSink(double volume)
    {
        const QAudioDevice output = QMediaDevices::defaultAudioOutput();
        if (output.isNull() || !output.isFormatSupported(format_))
            return false;
        sink_ = new QAudioSink(output, format_, context_);
        sink_->setVolume(volume);
        pull_ = new PullDevice(
            buffer_,
            [this](int64_t bytes) {
                consumed_.fetch_add(bytes);
                clock_.DevicePlayed(PlayedTime());
            },
            context_);
        pull_->open(QIODevice::ReadOnly);
        sink_->start(pull_);
        if (sink_->error() != QAudio::NoError)
            return false;
        deviceBytes_.store(sink_->bufferSize());
        sink_->suspend();
        return true;
    }

    // The media the device has played since it was started: what it took, less what its
    // own buffer still holds (0 while it fills that buffer).
    int64_t PlayedTime() const
    {
        const int64_t bytes = std::max<int64_t>(0, consumed_.load() - deviceBytes_.load());
        return bytes * 10'000'000 / std::max<int64_t>(byteRate_, 1);
    }

    SlavedClock& clock_;
    QAudioFormat format_;
    int64_t byteRate_ = 0;
    PcmBuffer buffer_;
    QThread thread_;
    QObject* context_ = nullptr;
    QAudioSink* sink_ = nullptr;  // on the thread
    PullDevice* pull_ = nullptr;  // on the thread
    std::atomic<int64_t> consumed_{0};
    std::atomic<int64_t> deviceBytes_{0};
};

const SoundOutput QtSoundOutput{
    [] { return !QMediaDevices::defaultAudioOutput().isNull(); },
    &QtSoundDevice::Open,
};

}  // namespace

void InstallQtSoundOutput()
{
    SetSoundOutput(&QtSoundOutput);
}

}  // namespace ts
