#pragma once
// One buffer of media data travelling down a connection, with its timing and flags.
//
// Ownership: samples belong to the buffer pool (MemAllocator) of the connection that made
// them and are counted by reference. SamplePtr holds one reference; when the last one goes,
// the sample returns to its pool and may be handed out again. Receive() and Transform()
// borrow a sample for the length of the call: a filter that needs it afterwards (a queue,
// a renderer that keeps the last picture) takes its own reference, `SamplePtr keep(&sample)`,
// and must then ask for enough buffers (see BaseFilter::PinGetAllocatorRequirements), or
// the upstream pool runs dry and the stream stops.
//
// Times: start/stop in 100 ns units relative to the start of the current segment (see
// InputPin::NewSegment); media times count frames for video (frame index, index + 1) and
// sample frames for audio. Both may be unset.
//
// A sample is used by one thread at a time: the streaming thread that carries it. The
// reference count itself is thread-safe, so a sample may be released on another thread.
// A filter that keeps a sample past its Receive and changes its bytes later does so only
// while it holds the sole reference (HasSoleOwner): another holder (a tee's other branch, a
// renderer keeping its picture) must not see the bytes change. A byte sink that stores the
// bytes later (the file writer) may hold a sample too (holdBytes).
//
// Deferred bytes: a producer may give a sample what its bytes will be instead of writing them
// (a decoder's picture, SetDeferred). They are written into the buffer the first time anyone
// asks for the pointer, so every reader sees the same bytes; a filter that can take the
// content as it is (an encoder taking the decoder's picture) asks for Deferred() instead and
// saves the copy. A filter that changes the sample in place may change the unwritten content
// instead (DeferredToChange: a picture drawn on where the decoder left it). Once written, or
// once the sample is back in its pool, Deferred() is null.

#include "media/bytestream.h"
#include "platform/hresult.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace ts {

class MemAllocator;

// What a sample's bytes will be, written on demand (see above).
class DeferredBytes {
public:
    virtual ~DeferredBytes() = default;
    // Writes the content into a buffer of `size` bytes; any thread.
    virtual void WriteInto(uint8_t* buffer, int32_t size) const = 0;
};

class MediaSample final : public HeldBytes {
public:
    MediaSample(const MediaSample&) = delete;
    MediaSample& operator=(const MediaSample&) = delete;

    uint8_t* GetPointer()
    {
        WriteDeferred();
        return buffer_.get();
    }
    const uint8_t* GetPointer() const
    {
        WriteDeferred();
        return buffer_.get();
    }
    // The content still unwritten, if any; valid while the caller holds the sample.
    const DeferredBytes* Deferred() const
    {
        return deferred_ && !written_.load(std::memory_order_acquire) ? deferred_.get() : nullptr;
    }
    // The same for the one filter changing the sample in place, while it holds it.
    DeferredBytes* DeferredToChange() { return Deferred() ? deferred_.get() : nullptr; }
    // The producer, before delivering the sample: the content, written on demand.
    void SetDeferred(std::unique_ptr<DeferredBytes> content);
    // Capacity of the buffer in bytes.
    int32_t GetSize() const { return size_; }
    int32_t GetActualDataLength() const { return length_; }
    // E_INVALIDARG when `length` is negative or larger than the buffer.
    HResult SetActualDataLength(int32_t length);

    // VFW_E_SAMPLE_TIME_NOT_SET when the sample carries no times.
    HResult GetTime(int64_t* start, int64_t* stop) const;
    void SetTime(int64_t start, int64_t stop);
    void ClearTime() { timeValid_ = false; }
    // VFW_E_MEDIA_TIME_NOT_SET when the sample carries no media times.
    HResult GetMediaTime(int64_t* start, int64_t* stop) const;
    void SetMediaTime(int64_t start, int64_t stop);
    void ClearMediaTime() { mediaTimeValid_ = false; }

    bool IsSyncPoint() const { return syncPoint_; }
    void SetSyncPoint(bool on) { syncPoint_ = on; }
    // The first sample after a start or a seek, or after data was skipped.
    bool IsDiscontinuity() const { return discontinuity_; }
    void SetDiscontinuity(bool on) { discontinuity_ = on; }
    // Needed to decode what follows but not to be shown; renderers drop it.
    bool IsPreroll() const { return preroll_; }
    void SetPreroll(bool on) { preroll_ = on; }

    // Times, media times and flags of `other` (not its data nor its length).
    void CopyPropertiesFrom(const MediaSample& other);

    void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    // True while the caller's reference is the only one: nobody else can read the bytes, so
    // they may be changed. Only meaningful to a holder of a reference.
    bool HasSoleOwner() const { return refs_.load(std::memory_order_acquire) == 1; }
    // A byte sink's hold on the bytes (the file writer storing them later) is a reference.
    // It is refused unless HoldMargin buffers of the pool stay free besides: the filters
    // upstream count on having a few (a muxer keeping frames that wait for their sound),
    // and a sink must never keep the buffer the streaming thread waits for.
    static constexpr int32_t HoldMargin = 5;
    bool holdBytes() override;
    void releaseBytes() override { Release(); }
    // The pool the sample belongs to, while it is out of it (a filter that keeps samples
    // asks how many buffers that pool has).
    const MemAllocator* Pool() const { return owner_.get(); }

private:
    friend class MemAllocator;
    explicit MediaSample(int32_t size);
    ~MediaSample() = default;
    friend struct std::default_delete<MediaSample>;
    void ResetProperties();
    void WriteDeferred() const
    {
        if (deferred_ && !written_.load(std::memory_order_acquire))
            WriteDeferredNow();
    }
    void WriteDeferredNow() const;

    std::atomic<int> refs_{0};
    std::unique_ptr<uint8_t[]> buffer_;
    int32_t size_ = 0;
    int32_t length_ = 0;
    int64_t start_ = 0, stop_ = 0;
    int64_t mediaStart_ = 0, mediaStop_ = 0;
    bool timeValid_ = false;
    bool mediaTimeValid_ = false;
    bool syncPoint_ = false;
    bool discontinuity_ = false;
    bool preroll_ = false;
    // Set by the producer before the sample travels, cleared when it is back in its pool.
    std::unique_ptr<DeferredBytes> deferred_;
    mutable std::atomic<bool> written_{false};
    mutable std::mutex writing_;  // two holders asking at once write the bytes once
    // The pool, held only while the sample is out of it, so that a pool lives as long as
    // any of its samples is in use even after its connection was broken.
    std::shared_ptr<MemAllocator> owner_;
};

// An owning reference to a sample (intrusive, no allocation).
class SamplePtr {
public:
    SamplePtr() = default;
    // Takes a new reference: use it to keep a borrowed sample.
    explicit SamplePtr(MediaSample* sample) : sample_(sample)
    {
        if (sample_)
            sample_->AddRef();
    }
    SamplePtr(const SamplePtr& other) : SamplePtr(other.sample_) {}
    SamplePtr(SamplePtr&& other) noexcept : sample_(other.sample_) { other.sample_ = nullptr; }
    SamplePtr& operator=(SamplePtr other) noexcept
    {
        std::swap(sample_, other.sample_);
        return *this;
    }
    ~SamplePtr() { reset(); }

    void reset()
    {
        if (sample_)
            sample_->Release();
        sample_ = nullptr;
    }
    MediaSample* get() const { return sample_; }
    MediaSample* operator->() const { return sample_; }
    MediaSample& operator*() const { return *sample_; }
    explicit operator bool() const { return sample_ != nullptr; }

private:
    friend class MemAllocator;
    struct Adopt {};
    SamplePtr(MediaSample* sample, Adopt) : sample_(sample) {}
    MediaSample* sample_ = nullptr;
};

}  // namespace ts
