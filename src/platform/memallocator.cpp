/*
 * Hands out buffers from a pool that grows on demand up to a set count. SetProperties fixes the
 * count and size, Commit opens the pool, and GetBuffer takes a free buffer or waits for one.
 * Returned samples go back on a free list, which wakes one waiter. One mutex guards every field,
 * and the condition variable ties both returns and Decommit to waiting GetBuffer calls.
 */
#include "platform/memallocator.h"

#include <new>

namespace ts {

std::shared_ptr<MemAllocator> MemAllocator::Create()
{
    // The constructor is private, so std::make_shared cannot reach it; a shared_ptr is still
    // required because GetBuffer calls shared_from_this.
    return std::shared_ptr<MemAllocator>(new MemAllocator());
}

MemAllocator::~MemAllocator() = default;

HResult MemAllocator::SetProperties(const AllocatorProperties& request, AllocatorProperties* actual)
{
    // The product is taken in 64 bits, because 64 buffers of the largest int32_t size would
    // overflow 32 bits.
    if (request.buffers < 1 || request.buffers > MaxBuffers || request.bufferSize < 0 ||
        int64_t(request.buffers) * request.bufferSize > MaxPoolBytes)
        return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    if (committed_)
        return VFW_E_ALREADY_COMMITTED;
    if (free_.size() != samples_.size())
        return VFW_E_BUFFERS_OUTSTANDING;
    // Existing buffers are kept only when both count and size are unchanged. Otherwise all are
    // dropped, and later GetBuffer calls make new ones at the new size.
    if (!propertiesSet_ || request.buffers != properties_.buffers || request.bufferSize != properties_.bufferSize) {
        free_.clear();
        samples_.clear();
    }
    properties_ = request;
    propertiesSet_ = true;
    if (actual)
        *actual = properties_;
    return S_OK;
}

AllocatorProperties MemAllocator::GetProperties() const
{
    std::lock_guard lock(mutex_);
    return properties_;
}

HResult MemAllocator::Commit()
{
    std::lock_guard lock(mutex_);
    if (!propertiesSet_)
        return VFW_E_SIZENOTSET;
    // Reserving here means the push_back calls in GetBuffer and ReturnSample never reallocate,
    // since neither list grows beyond the buffer count.
    try {
        samples_.reserve(size_t(properties_.buffers));
        free_.reserve(size_t(properties_.buffers));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    committed_ = true;
    return S_OK;
}

HResult MemAllocator::Decommit()
{
    {
        std::lock_guard lock(mutex_);
        committed_ = false;
    }
    available_.notify_all();
    return S_OK;
}

bool MemAllocator::IsCommitted() const
{
    std::lock_guard lock(mutex_);
    return committed_;
}

HResult MemAllocator::GetBuffer(SamplePtr* sample)
{
    if (!sample)
        return E_POINTER;
    sample->reset();
    std::unique_lock lock(mutex_);
    // A buffer is made when every one made so far is in use, up to the pool's count: a
    // graph paused for one sample (a probe) never pays for the others.
    available_.wait(lock, [this] {
        return !committed_ || !free_.empty() || samples_.size() < size_t(properties_.buffers);
    });
    if (!committed_)
        return VFW_E_NOT_COMMITTED;
    if (free_.empty()) {
        try {
            samples_.push_back(std::unique_ptr<MediaSample>(new MediaSample(properties_.bufferSize)));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        free_.push_back(samples_.back().get());
    }
    MediaSample* s = free_.back();
    free_.pop_back();
    s->ResetProperties();
    // owner_ keeps the pool alive for as long as the sample is out.
    s->owner_ = shared_from_this();
    s->refs_.store(1, std::memory_order_relaxed);
    *sample = SamplePtr(s, SamplePtr::Adopt{});
    return S_OK;
}

int32_t MemAllocator::OutstandingCount() const
{
    std::lock_guard lock(mutex_);
    return int32_t(samples_.size() - free_.size());
}

void MemAllocator::ReturnSample(MediaSample* sample)
{
    {
        std::lock_guard lock(mutex_);
        free_.push_back(sample);
    }
    available_.notify_one();
}

}  // namespace ts
