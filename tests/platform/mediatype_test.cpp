/*
 * Checks the media format layer: the byte layout of video info, wave format and DV info blocks and
 * their decoders, and how partial media types match full ones. It also checks exact conversion
 * between frame numbers and times, and the sample allocator. The allocator tests cover blocking
 * when every buffer is out and waking on return or decommit, refused sizes, and samples keeping
 * their pool alive. They also cover holds limited by free buffers and deferred content written
 * once on first read. Read64 and Read32 read raw bytes at fixed offsets, so the layout is checked
 * apart from the decoders.
 */
#include "platform/formatblocks.h"
#include "platform/mediaseeking.h"
#include "platform/memallocator.h"

#include "support/printers.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

namespace ts {
namespace {

int64_t Read64(const QByteArray& b, int offset)
{
    int64_t v = 0;
    // memcpy avoids an unaligned read and takes the bytes in host order; callers keep offset + 8
    // within the block, which the size asserts before them ensure.
    std::memcpy(&v, b.constData() + offset, 8);
    return v;
}

uint32_t Read32(const QByteArray& b, int offset)
{
    uint32_t v = 0;
    std::memcpy(&v, b.constData() + offset, 4);
    return v;
}

TEST(FormatBlocks, VideoInfoHeaderIsLaidOutAsInAviFiles)
{
    const MediaType type = MakeDvVideoType(DvPal);
    ASSERT_EQ(type.format.size(), 88);
    EXPECT_EQ(type.majorType, MajorType::Video);
    EXPECT_EQ(type.subtype, Subtype::Dvsd);
    EXPECT_EQ(type.formatType, FormatType::VideoInfo);
    // Times are in units of 100 ns (25 frames at 25/1 make 10000000 below), so 400000 is one
    // twenty-fifth of a second, a PAL frame.
    EXPECT_EQ(Read64(type.format, 40), 400000);  // AvgTimePerFrame
    EXPECT_EQ(AvgTimePerFrame(type), 400000);
    // The bitmap header starts at byte 48 and is 40 bytes long, ending at 88; width, height,
    // compression code and image size lie within it.
    EXPECT_EQ(Read32(type.format, 48), 40u);  // biSize
    EXPECT_EQ(Read32(type.format, 52), 720u);
    EXPECT_EQ(Read32(type.format, 56), 576u);
    EXPECT_EQ(Read32(type.format, 64), MakeFourCC("dvsd"));
    EXPECT_EQ(Read32(type.format, 68), 144000u);

    const auto back = DecodeVideoInfoHeader(type.format);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->avgTimePerFrame, 400000);
    EXPECT_EQ(back->bmi.height, 576);
    // One byte short of the 88 and the whole block is rejected.
    EXPECT_FALSE(DecodeVideoInfoHeader(type.format.left(87)));
    MediaType shortType = type;
    shortType.format.truncate(47);
    // AvgTimePerFrame needs bytes 40 to 47; with 47 bytes only part of the field is there and it
    // yields 0.
    EXPECT_EQ(AvgTimePerFrame(shortType), 0);
}

TEST(FormatBlocks, WaveFormatAndDvInfoRoundTrip)
{
    const MediaType audio = MakeAudioType(MakePcmFormat(48000, 2, 16));
    // 18 bytes: the 16-byte base format plus its cbSize field.
    ASSERT_EQ(audio.format.size(), 18);
    EXPECT_EQ(audio.subtype, Subtype::Pcm);
    EXPECT_EQ(audio.sampleSize, 4u);
    const auto wfx = DecodeWaveFormatEx(audio.format);
    ASSERT_TRUE(wfx);
    // 48000 samples per second times 4 bytes per stereo 16-bit sample gives 192000.
    EXPECT_EQ(wfx->avgBytesPerSec, 192000u);
    EXPECT_EQ(wfx->cbSize, 0);
    // A 16-byte WAVEFORMAT reads with cbSize 0; anything shorter does not read.
    EXPECT_TRUE(DecodeWaveFormatEx(audio.format.left(16)));
    EXPECT_FALSE(DecodeWaveFormatEx(audio.format.left(15)));

    DvInfo info;
    // Distinct values, so a field read from the wrong offset shows.
    info.aauxSrc = 0x11223344;
    info.vauxCtl = 0xA0B0C0D0;
    const MediaType dv = MakeDvInterleavedType(info, 120000);
    ASSERT_EQ(dv.format.size(), 32);
    EXPECT_EQ(Read32(dv.format, 0), 0x11223344u);
    EXPECT_EQ(Read32(dv.format, 20), 0xA0B0C0D0u);
    EXPECT_EQ(dv.majorType, MajorType::Interleaved);
    // The sample size is the second argument, not derived from the DV info.
    EXPECT_EQ(dv.sampleSize, 120000u);
    EXPECT_EQ(DecodeDvInfo(dv.format)->vauxCtl, 0xA0B0C0D0u);
}

TEST(MediaTypes, PartialTypesMatchWhatTheySet)
{
    const MediaType video = MakeDvVideoType(DvNtsc);
    MediaType subOnly;
    subOnly.subtype = Subtype::Dvsd;
    MediaType withFormat = MediaType::Major(MajorType::Video);
    withFormat.formatType = FormatType::VideoInfo;
    MediaType wrongFormat = MediaType::Major(MajorType::Video);
    wrongFormat.formatType = FormatType::DvInfo;
    // A partial type sets only some fields and matches compares just those, so the empty type
    // matches everything; the PAL type differs from NTSC only in its format block, so the format
    // bytes are compared too.
    struct Case {
        MediaType partial;
        bool matches;
    } cases[] = {
        {MediaType(), true},
        {MediaType::Major(MajorType::Video), true},
        {MediaType::Major(MajorType::Audio), false},
        {subOnly, true},
        {withFormat, true},
        {wrongFormat, false},
        {video, true},
        {MakeDvVideoType(DvPal), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(video.matches(cases[i].partial), cases[i].matches) << i;
    EXPECT_TRUE(MediaType::Major(MajorType::Video).isPartial());
    EXPECT_FALSE(video.isPartial());
}

TEST(FrameTimes, ConvertExactlyBothWays)
{
    for (const DvSystem& system : DvSystems) {
        // Each frame round-trips through its time; one unit after a frame's time rounds up to the
        // next frame, and one before rounds down to the previous one.
        for (int64_t frame : {0, 1, 2, 3, 29, 30, 1001, 107892, 2589407}) {
            const int64_t time = FrameToTime(frame, system.rate, system.scale);
            EXPECT_EQ(TimeToFrame(time, system.rate, system.scale), frame);
            EXPECT_EQ(TimeToFrameCeil(time, system.rate, system.scale), frame);
            EXPECT_EQ(TimeToFrameCeil(time + 1, system.rate, system.scale), frame + 1);
            if (frame > 0) {
                EXPECT_EQ(TimeToFrame(time - 1, system.rate, system.scale), frame - 1);
            }
        }
    }
    // 3 frames at 30000/1001 take 3 * 1001 / 30000 s = 0.1001 s, which is 1001000 units of 100 ns.
    EXPECT_EQ(FrameToTime(3, 30000, 1001), 1001000);
    EXPECT_EQ(FrameToTime(25, 25, 1), 10000000);
}

TEST(MemAllocator, BlocksWhenEmptyAndWakesOnReturnOrDecommit)
{
    auto pool = MemAllocator::Create();
    AllocatorProperties actual;
    // Two buffers of 100 bytes; actual reports what the pool granted.
    ASSERT_EQ(pool->SetProperties({2, 100}, &actual), S_OK);
    EXPECT_EQ(actual.buffers, 2);
    SamplePtr a, b;
    EXPECT_EQ(pool->GetBuffer(&a), VFW_E_NOT_COMMITTED);
    ASSERT_EQ(pool->Commit(), S_OK);
    ASSERT_EQ(pool->GetBuffer(&a), S_OK);
    ASSERT_EQ(pool->GetBuffer(&b), S_OK);
    EXPECT_EQ(pool->OutstandingCount(), 2);
    EXPECT_EQ(pool->SetProperties({3, 100}), VFW_E_ALREADY_COMMITTED);

    // Empty: the next request waits until a sample comes back.
    const uint8_t* returned = a->GetPointer();
    // Both buffers are out, so this GetBuffer blocks on another thread; the 30 ms wait only shows
    // it has not returned yet.
    auto waiting = std::async(std::launch::async, [&] {
        SamplePtr c;
        const HResult hr = pool->GetBuffer(&c);
        return std::make_pair(hr, c ? c->GetPointer() : nullptr);
    });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    a.reset();
    auto [hr, pointer] = waiting.get();
    EXPECT_EQ(hr, S_OK);
    // The waiter gets the very buffer a held, so returned samples are reused.
    EXPECT_EQ(pointer, returned);

    // Empty again: decommitting answers the waiter at once.
    SamplePtr c;
    // The waiter's sample went back when its lambda returned, so this takes the freed buffer and
    // leaves none free again.
    ASSERT_EQ(pool->GetBuffer(&c), S_OK);
    auto stuck = std::async(std::launch::async, [&] {
        SamplePtr d;
        return pool->GetBuffer(&d);
    });
    EXPECT_EQ(stuck.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    pool->Decommit();
    EXPECT_EQ(stuck.get(), VFW_E_NOT_COMMITTED);
    // b and c are still out after decommit, so the properties cannot change yet.
    EXPECT_EQ(pool->SetProperties({3, 100}), VFW_E_BUFFERS_OUTSTANDING);
}

TEST(MemAllocator, RefusesAbsurdSizesAndOutlivesItsOwnerWhileSamplesAreOut)
{
    auto pool = MemAllocator::Create();
    // Zero buffers, more than MaxBuffers, and a size of INT32_MAX are refused; nothing commits
    // until a size is set.
    EXPECT_EQ(pool->SetProperties({0, 100}), E_INVALIDARG);
    EXPECT_EQ(pool->SetProperties({MemAllocator::MaxBuffers + 1, 100}), E_INVALIDARG);
    EXPECT_EQ(pool->SetProperties({4, INT32_MAX}), E_INVALIDARG);
    EXPECT_EQ(pool->Commit(), VFW_E_SIZENOTSET);

    ASSERT_EQ(pool->SetProperties({1, 16}), S_OK);
    ASSERT_EQ(pool->Commit(), S_OK);
    SamplePtr s;
    ASSERT_EQ(pool->GetBuffer(&s), S_OK);
    EXPECT_EQ(s->SetActualDataLength(17), E_INVALIDARG);
    EXPECT_EQ(s->SetActualDataLength(16), S_OK);
    int64_t t0 = 0, t1 = 0;
    EXPECT_EQ(s->GetTime(&t0, &t1), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(s->GetMediaTime(&t0, &t1), VFW_E_MEDIA_TIME_NOT_SET);
    pool.reset();  // the connection is gone; the sample keeps its pool alive
    // The buffer stays usable after the last outside pointer to the pool is gone.
    std::memset(s->GetPointer(), 0xAB, 16);
    s.reset();  // returns to the pool, which then goes (checked by the sanitizers)
}

// A sink may hold a sample only while enough other buffers of its pool stay free for the
// filters upstream; a hold is a reference that keeps the sample out of its pool.
TEST(MemAllocator, LetsSinksHoldSamplesOnlyWhileEnoughBuffersStayFree)
{
    auto pool = MemAllocator::Create();
    // Three more buffers than the margin, so exactly three holds succeed.
    const int32_t buffers = MediaSample::HoldMargin + 3;
    ASSERT_EQ(pool->SetProperties({buffers, 16}), S_OK);
    ASSERT_EQ(pool->Commit(), S_OK);
    std::vector<SamplePtr> out(static_cast<std::size_t>(buffers));
    std::vector<MediaSample*> held;
    for (int32_t i = 0; i < buffers; ++i) {
        SamplePtr& s = out[std::size_t(i)];
        ASSERT_EQ(pool->GetBuffer(&s), S_OK);
        // With i + 1 buffers out, a hold leaves buffers - i - 1 free.
        const bool holds = s->holdBytes();
        // At i = 2 a hold leaves HoldMargin buffers free and succeeds; at i = 3 only HoldMargin -
        // 1 remain and it is refused.
        EXPECT_EQ(holds, buffers - i - 1 >= MediaSample::HoldMargin) << i;
        if (holds)
            held.push_back(s.get());
    }
    EXPECT_EQ(held.size(), 3u);
    out.clear();
    // Dropping every pointer returns the unheld buffers; the three held ones stay out until
    // released.
    EXPECT_EQ(pool->OutstandingCount(), 3);
    for (MediaSample* s : held)
        s->releaseBytes();
    EXPECT_EQ(pool->OutstandingCount(), 0);
}

// Content a producer leaves unwritten is written the first time anyone asks for the bytes,
// once even when two holders ask at once, and goes with the sample back to its pool.
TEST(MemAllocator, WritesDeferredBytesOnceOnFirstReadAndDropsThemWithTheSample)
{
    // Counts writes and records its own destruction; the 5 ms sleep keeps a first write in
    // progress long enough for the second reader to arrive during it.
    struct Pattern final : DeferredBytes {
        std::atomic<int>* writes;
        bool* destroyed;
        Pattern(std::atomic<int>* w, bool* d) : writes(w), destroyed(d) {}
        ~Pattern() override { *destroyed = true; }
        void WriteInto(uint8_t* buffer, int32_t size) const override
        {
            ++*writes;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            for (int32_t i = 0; i < size; ++i)
                buffer[i] = uint8_t(i * 7);
        }
    };
    auto pool = MemAllocator::Create();
    ASSERT_EQ(pool->SetProperties({1, 64}), S_OK);
    ASSERT_EQ(pool->Commit(), S_OK);
    std::atomic<int> writes{0};
    bool destroyed = false;
    SamplePtr s;
    ASSERT_EQ(pool->GetBuffer(&s), S_OK);
    s->SetDeferred(std::make_unique<Pattern>(&writes, &destroyed));
    ASSERT_NE(s->Deferred(), nullptr);
    EXPECT_EQ(writes, 0);

    SamplePtr other = s;  // two holders reading on two threads
    auto read = [](const SamplePtr& sample) {
        // Reading through a const reference, the only access the readers use, is enough to trigger
        // the write.
        const MediaSample& constant = *sample;
        return QByteArray(reinterpret_cast<const char*>(constant.GetPointer()), 64);
    };
    auto first = std::async(std::launch::async, read, std::cref(s));
    const QByteArray second = read(other);
    EXPECT_EQ(first.get(), second);
    EXPECT_EQ(writes, 1);
    // Byte 9 holds 9 * 7 = 63, the pattern's value.
    EXPECT_EQ(uint8_t(second[9]), 63);
    EXPECT_EQ(s->Deferred(), nullptr);  // written: what readers see is the buffer now

    // The deferred content lives until the last reference to the sample goes, then is destroyed as
    // the sample returns to its pool.
    other.reset();
    EXPECT_FALSE(destroyed);
    s.reset();
    EXPECT_TRUE(destroyed);
    ASSERT_EQ(pool->GetBuffer(&s), S_OK);
    // The pool's single buffer comes back without the old deferred content, and writing into it
    // does not call WriteInto again.
    EXPECT_EQ(s->Deferred(), nullptr);
    s->GetPointer()[0] = 1;
    EXPECT_EQ(writes, 1);
}

}  // namespace
}  // namespace ts
