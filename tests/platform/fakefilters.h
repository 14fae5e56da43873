/*
 * Test filters built on the platform's push source, in-place, transform and renderer base classes,
 * with helpers for tests that need a Qt event loop. Each filter overrides only the hooks its base
 * calls: type checks and type offers while pins connect, buffer sizing for the allocator, and
 * per-sample work on the streaming thread. Tests read the counters while a graph runs, so the
 * counters are atomic. The renderer's recorded lists sit behind a mutex, and its getters return
 * copies.
 */
#pragma once
// Small filters for testing the graph core without files: a source that counts frames,
// an in-place filter that watches its own calls, a copying transform and a renderer that
// can hold on to samples or work slowly.

#include "platform/baserenderer.h"
#include "platform/formatblocks.h"
#include "platform/pushsource.h"
#include "platform/transformfilter.h"
#include "platform/transinplacefilter.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace ts::test {

// sizeImage matches FakeSource's default sample size of 1000 bytes.
inline MediaType FakeVideoType()
{
    VideoInfoHeader vih;
    vih.avgTimePerFrame = 400000;
    vih.bmi.width = 16;
    vih.bmi.height = 16;
    vih.bmi.bitCount = 24;
    vih.bmi.compression = Subtype::Dvsd;
    vih.bmi.sizeImage = 1000;
    return MakeVideoType(Subtype::Dvsd, vih);
}

// 48 kHz, two channels, 16 bits.
inline MediaType FakeAudioType()
{
    return MakeAudioType(MakePcmFormat(48000, 2, 16));
}

// Frames at 25 per second; frame n carries n in its first four bytes and as media time.
class FakeSource : public PushSource {
public:
    // By default the source sends frames of the fake video type in a pool of 4 buffers of 1000
    // bytes.
    explicit FakeSource(int frames, MediaType type = FakeVideoType(), int buffers = 4, int size = 1000)
        : PushSource(QStringLiteral("Fake Source")), frames_(frames), type_(std::move(type)), buffers_(buffers), size_(size)
    {
        output_ = AddOutputPin(QStringLiteral("Out"));
    }
    // The streaming thread calls DeliverNext, which uses this class's members. The thread is
    // therefore stopped here, before the derived part is destroyed.
    ~FakeSource() override { StopStreamingThread(); }

    OutputPin* Output() const { return output_; }
    std::atomic<int> delivered{0};

protected:
    HResult PinCheckMediaType(const Pin&, const MediaType& type) override
    {
        // Only a type that matches the one given at construction connects.
        return type.matches(type_) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HResult PinGetMediaType(const Pin&, int position, MediaType* type) override
    {
        // Offers exactly one type, at position 0.
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        *type = type_;
        return S_OK;
    }
    HResult PinDecideBufferSize(const OutputPin&, const AllocatorProperties&, AllocatorProperties* p) override
    {
        // Ignores the downstream request and always asks for its own count and size.
        p->buffers = buffers_;
        p->bufferSize = size_;
        return S_OK;
    }
    // The duration of frames_ frames at 25 frames a second.
    int64_t StreamDuration() const override { return FrameToTime(frames_, 25, 1); }
    bool FrameRate(uint32_t* rate, uint32_t* scale) const override
    {
        *rate = 25;
        *scale = 1;
        return true;
    }
    HResult OnThreadStart() override
    {
        // The segment start becomes a frame index, capped at frames_. The stop is rounded up, so a
        // stop inside a frame still includes that frame, and it is clamped to the range [next_,
        // frames_]. For example, with 10 frames and a segment from frame 2 to frame 4.5, next_ is
        // 2 and end_ is 5.
        next_ = std::min<int64_t>(TimeToFrame(SegmentStart(), 25, 1), frames_);
        end_ = std::clamp<int64_t>(TimeToFrameCeil(SegmentStop(), 25, 1), next_, frames_);
        return S_OK;
    }
    HResult DeliverNext() override
    {
        // Frames next_ to end_ - 1 are sent, one per call.
        if (next_ >= end_)
            return S_FALSE;
        SamplePtr s;
        HResult hr = output_->GetDeliveryBuffer(&s);
        if (Failed(hr))
            return hr;
        const int32_t n = int32_t(next_);
        // The frame index goes into the first four bytes, where RecordingRenderer::FirstWords
        // reads it back.
        std::memcpy(s->GetPointer(), &n, sizeof n);
        s->SetActualDataLength(size_);
        // Stream times are relative to the segment start, while media times stay absolute frame
        // numbers. After a seek to frame 3, frame 3 has a stream start of 0 and media times 3 to
        // 4.
        s->SetTime(FrameToTime(next_, 25, 1) - SegmentStart(), FrameToTime(next_ + 1, 25, 1) - SegmentStart());
        s->SetMediaTime(next_, next_ + 1);
        s->SetSyncPoint(true);
        // Both counters advance before Deliver, so delivered also counts a sample whose delivery
        // then fails.
        ++next_;
        ++delivered;
        hr = output_->Deliver(*s);
        // S_OK keeps streaming and a failure is passed on. Any other success code from downstream
        // becomes S_FALSE.
        return hr == S_OK ? S_OK : (Failed(hr) ? hr : S_FALSE);
    }

private:
    OutputPin* output_;
    int64_t frames_;
    MediaType type_;
    int buffers_;
    int size_;
    int64_t next_ = 0, end_ = 0;
};

// Accepts one major type; counts its calls and notices a Stop that overlaps a Transform.
class WatchingInPlace : public TransInPlaceFilter {
public:
    explicit WatchingInPlace(FourCC accept = MajorType::Video) : TransInPlaceFilter(QStringLiteral("Watcher")), accept_(accept) {}

    std::atomic<int> transforms{0};
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<int> stopCalls{0};
    std::atomic<bool> inTransform{false};
    std::atomic<bool> stopOverlappedTransform{false};
    // Compared with the zero-based count of Transform calls, so 0 fails the first sample and -1
    // never matches.
    int failAt = -1;         // Transform fails on this call
    int transformDelayUs = 0;

    // Runs on the thread that stops the graph. It records whether the streaming thread was inside
    // Transform at that moment.
    HResult Stop() override
    {
        ++stopCalls;
        if (inTransform.load())
            stopOverlappedTransform = true;
        return TransInPlaceFilter::Stop();
    }

protected:
    HResult CheckInputType(const MediaType& type) override
    {
        return type.majorType == accept_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HResult Transform(MediaSample&) override
    {
        inTransform = true;
        if (transformDelayUs > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(transformDelayUs));
        // The post-increment gives the previous count, so the first call sees n == 0. The count
        // grows even on the call that fails.
        const int n = transforms++;
        inTransform = false;
        return n == failAt ? E_FAIL : S_OK;
    }
    HResult StartStreaming() override
    {
        ++starts;
        return S_OK;
    }
    HResult StopStreaming() override
    {
        ++stops;
        return S_OK;
    }

private:
    FourCC accept_;
};

// Copies each input sample and inverts its bytes, into a pool of its own.
class InvertingTransform : public TransformFilter {
public:
    explicit InvertingTransform(QString name = QStringLiteral("Inverter")) : TransformFilter(std::move(name)) {}

protected:
    HResult CheckInputType(const MediaType& in) override
    {
        return in.majorType == MajorType::Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HResult CheckTransform(const MediaType& in, const MediaType& out) override
    {
        // Only an output type identical to the input type is accepted.
        return in == out ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HResult GetMediaType(int position, MediaType* out) override
    {
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        *out = InputMediaType();
        return S_OK;
    }
    HResult DecideBufferSize(AllocatorProperties* p) override
    {
        p->buffers = 2;
        p->bufferSize = 1000;
        return S_OK;
    }
    // Writes the inverted bytes into a buffer from this filter's own pool of two 1000-byte
    // buffers. For example, 0x0F becomes 0xF0. The output keeps the input's length.
    HResult Transform(const MediaSample& in, MediaSample& out) override
    {
        const int32_t length = in.GetActualDataLength();
        for (int32_t i = 0; i < length; ++i)
            out.GetPointer()[i] = uint8_t(~in.GetPointer()[i]);
        return out.SetActualDataLength(length);
    }
};

// Records the media times and buffers of what it renders; may keep every sample it gets
// (so the pool upstream runs dry) or take its time.
class RecordingRenderer : public BaseRenderer {
public:
    RecordingRenderer() : BaseRenderer(QStringLiteral("Recorder")) {}

    // While this is set, every rendered sample stays referenced in held_. Its buffer does not
    // return to the upstream pool until ReleaseHeld is called.
    bool holdSamples = false;
    int delayUs = 0;

    std::vector<int64_t> MediaTimes() const
    {
        std::lock_guard lock(mutex_);
        return mediaTimes_;
    }
    std::vector<int32_t> FirstWords() const
    {
        std::lock_guard lock(mutex_);
        return firstWords_;
    }
    size_t DistinctBuffers() const
    {
        std::lock_guard lock(mutex_);
        return buffers_.size();
    }
    int MaxOutstanding() const { return maxOutstanding_.load(); }
    int64_t TotalBytes() const { return totalBytes_.load(); }
    std::vector<int32_t> Lengths() const
    {
        std::lock_guard lock(mutex_);
        return lengths_;
    }
    void ReleaseHeld()
    {
        std::lock_guard lock(mutex_);
        held_.clear();
    }

protected:
    HResult CheckMediaType(const MediaType&) override { return S_OK; }
    HResult DoRenderSample(MediaSample& sample) override
    {
        // The delay comes before the lock, so a slow render does not block the getters.
        if (delayUs > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
        std::lock_guard lock(mutex_);
        int64_t start = -1;
        sample.GetMediaTime(&start, nullptr);
        mediaTimes_.push_back(start);
        int32_t word = 0;
        // A sample shorter than 4 bytes records a word of 0.
        if (sample.GetActualDataLength() >= 4)
            std::memcpy(&word, sample.GetPointer(), 4);
        firstWords_.push_back(word);
        lengths_.push_back(sample.GetActualDataLength());
        totalBytes_ += sample.GetActualDataLength();
        // The set of buffer addresses; its size shows how many distinct pool buffers reached the
        // renderer.
        buffers_.insert(sample.GetPointer());
        // Tracks the highest count of outstanding buffers in the upstream allocator, sampled once
        // per rendered sample.
        if (const auto& pool = Input()->ConnectedOutput()->Allocator())
            maxOutstanding_ = std::max(maxOutstanding_.load(), pool->OutstandingCount());
        if (holdSamples)
            held_.emplace_back(&sample);
        return S_OK;
    }

private:
    mutable std::mutex mutex_;
    std::vector<int64_t> mediaTimes_;
    std::vector<int32_t> firstWords_;
    std::vector<int32_t> lengths_;
    std::atomic<int64_t> totalBytes_{0};
    std::set<const uint8_t*> buffers_;
    std::vector<SamplePtr> held_;
    std::atomic<int> maxOutstanding_{0};
};

// Signal tests need an application object; one for the whole test program.
inline void EnsureCoreApplication()
{
    // Reuses any existing application. Otherwise one is created once, as a function-local static.
    // argc and argv are static too, because Qt requires them to stay valid for the application's
    // whole lifetime.
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "platform_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// Processes events until `done` or the time is up.
template <typename Predicate>
bool ProcessEventsUntil(Predicate done, int timeoutMs = 5000)
{
    // done() is checked before the deadline, so a predicate that is already true returns true.
    // Each pass handles events for up to 10 ms, then sleeps 1 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace ts::test
