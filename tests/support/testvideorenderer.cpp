/*
 * Keeps a copy of every frame the video renderer presents, guarded by a mutex. Each new frame
 * wakes any thread waiting in WaitForFrames. Tests read the copies, their media times or their
 * count, and can empty the list with Clear.
 */
#include "support/testvideorenderer.h"

#include <chrono>

namespace ts {

TestVideoRenderer::TestVideoRenderer() : VideoRenderer(QStringLiteral("Test Video Renderer")) {}

void TestVideoRenderer::PresentFrame(const VideoFrame& frame)
{
    Frame copy;
    copy.format = frame.format;
    // The number of bytes copied comes from the frame's format, not from a size carried by the
    // frame.
    copy.pixels = QByteArray(reinterpret_cast<const char*>(frame.data), qsizetype(frame.format.ImageBytes()));
    copy.start = frame.start;
    copy.stop = frame.stop;
    copy.hasTime = frame.hasTime;
    copy.mediaStart = frame.mediaStart;
    {
        std::lock_guard lock(mutex_);
        frames_.push_back(std::move(copy));
    }
    // Notifying after the lock is released means woken waiters need not block on the mutex.
    // notify_all wakes every waiter, each of which may wait for a different count.
    added_.notify_all();
}

std::vector<TestVideoRenderer::Frame> TestVideoRenderer::Frames() const
{
    std::lock_guard lock(mutex_);
    return frames_;
}

int TestVideoRenderer::FrameCount() const
{
    std::lock_guard lock(mutex_);
    return int(frames_.size());
}

std::vector<int64_t> TestVideoRenderer::MediaTimes() const
{
    std::lock_guard lock(mutex_);
    std::vector<int64_t> times;
    for (const Frame& f : frames_)
        times.push_back(f.mediaStart);
    return times;
}

void TestVideoRenderer::Clear()
{
    std::lock_guard lock(mutex_);
    // Clear wakes no one, so a later WaitForFrames counts only frames presented after it.
    frames_.clear();
}

bool TestVideoRenderer::WaitForFrames(int count, int timeoutMs) const
{
    std::unique_lock lock(mutex_);
    // The predicate is checked before any wait, so the call returns true at once if enough frames
    // are already there. It also survives spurious wakeups, and it returns false only when the
    // timeout passes with too few frames.
    return added_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return int(frames_.size()) >= count; });
}

}  // namespace ts
