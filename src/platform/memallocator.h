#pragma once
// A fixed pool of equal buffers: the memory of one connection. The output pin's filter
// decides the count and size when the pins connect (DecideBufferSize); each buffer is
// allocated when a GetBuffer finds all the others in use, and reused until the pool is
// destroyed, so nothing is allocated per frame once the stream has warmed up, and a graph
// that is only paused for its first sample allocates one buffer, not the whole pool.
//
// GetBuffer blocks while every buffer is in use: this is the graph's back-pressure, and it
// bounds memory to count x size per connection. Decommit (graph stop, seek) wakes every
// waiter with VFW_E_NOT_COMMITTED, so a streaming thread can never stay stuck in a pool.
//
// Thread-safe: GetBuffer on the streaming thread, Commit/Decommit on the controlling
// thread, samples returned from any thread.

#include "platform/hresult.h"
#include "platform/mediasample.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace ts {

struct AllocatorProperties {
    int32_t buffers = 0;
    int32_t bufferSize = 0;
};

class MemAllocator : public std::enable_shared_from_this<MemAllocator> {
public:
    // Limits on what a filter may ask for, so that sizes read from damaged files cannot
    // exhaust memory.
    static constexpr int32_t MaxBuffers = 64;
    static constexpr int64_t MaxPoolBytes = int64_t(1) << 30;

    static std::shared_ptr<MemAllocator> Create();
    ~MemAllocator();

    // E_INVALIDARG beyond the limits above or for fewer than one buffer;
    // VFW_E_ALREADY_COMMITTED while committed; VFW_E_BUFFERS_OUTSTANDING while samples
    // of the old properties are still in use.
    HResult SetProperties(const AllocatorProperties& request, AllocatorProperties* actual = nullptr);
    AllocatorProperties GetProperties() const;

    // VFW_E_SIZENOTSET before SetProperties.
    HResult Commit();
    HResult Decommit();
    bool IsCommitted() const;

    // Waits for a free buffer; VFW_E_NOT_COMMITTED when the pool is or becomes decommitted,
    // E_OUTOFMEMORY when a new buffer cannot be had.
    // The sample comes with no times, no flags and a data length of 0.
    HResult GetBuffer(SamplePtr* sample);

    // Samples handed out and not yet returned.
    int32_t OutstandingCount() const;

private:
    friend class MediaSample;
    MemAllocator() = default;
    void ReturnSample(MediaSample* sample);

    mutable std::mutex mutex_;
    std::condition_variable available_;
    AllocatorProperties properties_;
    bool propertiesSet_ = false;
    bool committed_ = false;
    std::vector<std::unique_ptr<MediaSample>> samples_;
    std::vector<MediaSample*> free_;
};

}  // namespace ts
