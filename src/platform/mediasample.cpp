/*
 * A reference-counted buffer with timing fields and optional deferred content. Samples are built
 * only by MemAllocator. When the count drops to zero, Release drops the deferred content and the
 * pool reference and hands the sample back to its pool. Deferred bytes are written into the buffer
 * once, under a mutex, the first time the pointer is asked for.
 */
#include "platform/mediasample.h"

#include "platform/memallocator.h"

namespace ts {

// Allocates at least 1 byte even for size 0 or a negative size, zero-filled, while size_ keeps the
// requested value.
MediaSample::MediaSample(int32_t size) : buffer_(new uint8_t[size_t(size > 0 ? size : 1)]()), size_(size) {}

HResult MediaSample::SetActualDataLength(int32_t length)
{
    // Valid lengths are 0 to size_, so a buffer of size 0 accepts only 0.
    if (length < 0 || length > size_)
        return E_INVALIDARG;
    length_ = length;
    return S_OK;
}

HResult MediaSample::GetTime(int64_t* start, int64_t* stop) const
{
    if (!timeValid_)
        return VFW_E_SAMPLE_TIME_NOT_SET;
    if (start)
        *start = start_;
    if (stop)
        *stop = stop_;
    return S_OK;
}

void MediaSample::SetTime(int64_t start, int64_t stop)
{
    start_ = start;
    stop_ = stop;
    timeValid_ = true;
}

HResult MediaSample::GetMediaTime(int64_t* start, int64_t* stop) const
{
    if (!mediaTimeValid_)
        return VFW_E_MEDIA_TIME_NOT_SET;
    if (start)
        *start = mediaStart_;
    if (stop)
        *stop = mediaStop_;
    return S_OK;
}

void MediaSample::SetMediaTime(int64_t start, int64_t stop)
{
    mediaStart_ = start;
    mediaStop_ = stop;
    mediaTimeValid_ = true;
}

// The buffer, length and deferred content stay as they are.
void MediaSample::CopyPropertiesFrom(const MediaSample& other)
{
    start_ = other.start_;
    stop_ = other.stop_;
    timeValid_ = other.timeValid_;
    mediaStart_ = other.mediaStart_;
    mediaStop_ = other.mediaStop_;
    mediaTimeValid_ = other.mediaTimeValid_;
    syncPoint_ = other.syncPoint_;
    discontinuity_ = other.discontinuity_;
    preroll_ = other.preroll_;
}

void MediaSample::SetDeferred(std::unique_ptr<DeferredBytes> content)
{
    deferred_ = std::move(content);
    // Clearing the flag makes the new content get written on the next pointer request.
    written_.store(false, std::memory_order_release);
}

void MediaSample::WriteDeferredNow() const
{
    const std::lock_guard lock(writing_);
    // A second thread that waited on the lock finds the bytes already written and returns.
    if (written_.load(std::memory_order_relaxed))
        return;
    deferred_->WriteInto(buffer_.get(), size_);
    // This release store pairs with the acquire loads in WriteDeferred and Deferred, so a reader
    // that sees true also sees the bytes.
    written_.store(true, std::memory_order_release);
}

void MediaSample::ResetProperties()
{
    length_ = 0;
    timeValid_ = mediaTimeValid_ = false;
    // Deferred content and buffer bytes are left as they are.
    syncPoint_ = discontinuity_ = preroll_ = false;
}

bool MediaSample::holdBytes()
{
    const MemAllocator* pool = owner_.get();
    // With 8 buffers and 4 outstanding, 4 are free, fewer than HoldMargin, so the hold is refused;
    // with 10 buffers, 6 are free and it is taken. A sample without a pool is always refused.
    if (!pool || pool->GetProperties().buffers - pool->OutstandingCount() < HoldMargin)
        return false;
    AddRef();
    return true;
}

void MediaSample::Release()
{
    // Only the call that takes the count from 1 to 0 goes on.
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // What it stood for may hold another pool's buffer (a decoder's picture): let it go now.
    deferred_.reset();
    // Keep the pool alive until the sample is back in it; it may be its last reference.
    std::shared_ptr<MemAllocator> pool = std::move(owner_);
    // A sample with no owner is not handed back anywhere.
    if (pool)
        pool->ReturnSample(this);
}

}  // namespace ts
