#pragma once
// Uncompressed 24-bit RGB test pictures, and the small filters that carry given buffers
// (pictures, DV frames, sound) through graphs in tests, benchmarks and fuzz targets:
//   RgbVideoType, RgbFrame    the type of a picture and a picture with pixel access by row
//   SyntheticPicture          a camera-like picture (gradients, edges, detail); rgbpictures.cpp
//   BufferSource              pushes given buffers, one per sample, each once or in cycles
//   CollectingRenderer        keeps a copy of every sample with its times and flags
//   SamplePool                samples taken outside a graph, to call a filter directly
// Everything but SyntheticPicture is defined here, so a target that does not link the test
// support library (the fuzz targets) may use it; nothing here depends on GoogleTest.

#include "platform/baserenderer.h"
#include "platform/memallocator.h"
#include "platform/pushsource.h"
#include "platform/rawvideo.h"
#include "platform/sampletiming.h"
#include "platform/transinplacefilter.h"

#include <QByteArray>
#include <QRgb>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ts::test {

// A 24-bit RGB video type (a DIB with rows padded to 4 bytes); a negative height stores the
// rows top-down.
inline MediaType RgbVideoType(int width, int height, int64_t frameTime = 400000)
{
    return MakeRawVideoType(Subtype::Rgb24, width, std::abs(height), frameTime, height < 0);
}

// One picture laid out as RgbVideoType of the same size says, with pixel access by picture
// row (0 at the top) whatever the storage order.
struct RgbFrame {
    RawPictureLayout layout;
    QByteArray bytes;

    RgbFrame(int width, int height, QRgb fill = qRgb(0, 0, 0))
        : layout(*RawLayout(Subtype::Rgb24, width, height)), bytes(layout.imageSize, '\0')
    {
        for (int y = 0; y < layout.height; ++y)
            for (int x = 0; x < layout.width; ++x)
                set(x, y, fill);
    }
    // Row `y` of the picture (0 at the top).
    uint8_t* row(int y)
    {
        const int memoryRow = layout.bottomUp ? layout.height - 1 - y : y;
        return reinterpret_cast<uint8_t*>(bytes.data()) + layout.offset[0] + std::ptrdiff_t(memoryRow) * layout.stride[0];
    }
    const uint8_t* row(int y) const { return const_cast<RgbFrame*>(this)->row(y); }
    void set(int x, int y, QRgb color)
    {
        uint8_t* p = row(y) + 3 * x;
        p[0] = uint8_t(qBlue(color));
        p[1] = uint8_t(qGreen(color));
        p[2] = uint8_t(qRed(color));
    }
    QRgb at(int x, int y) const
    {
        const uint8_t* p = row(y) + 3 * x;
        return qRgb(p[2], p[1], p[0]);
    }
};

// A picture as a camera gives it: smooth gradients, a hard-edged bright disc in the middle and
// fine detail that moves with `phase`. Bottom-up unless `height` is negative.
RgbFrame SyntheticPicture(int width, int height, int phase = 0);

struct BufferSourceOptions {
    int64_t frameTime = 400000;  // sample n runs from n x frameTime to (n + 1) x frameTime
    // Media times: the sample index, or with frameBytes > 0 the running count of frames of
    // that many bytes (sample frames of sound); none when mediaTimes is off.
    bool mediaTimes = true;
    int frameBytes = 0;
    int64_t count = -1;          // samples in all, cycling through the buffers; -1: each once
    int poolBuffers = 3;
};

// Pushes one sample per buffer with the options' times; the first is a discontinuity and
// every one a sync point. Its output takes only the type given.
class BufferSource : public PushSource {
public:
    BufferSource(MediaType type, std::vector<QByteArray> buffers, BufferSourceOptions options)
        : PushSource(QStringLiteral("Buffer Source")), type_(std::move(type)), buffers_(std::move(buffers)),
          options_(options)
    {
        output_ = AddOutputPin(QStringLiteral("Out"));
        for (const QByteArray& b : buffers_)
            largest_ = std::max<int32_t>(largest_, int32_t(b.size()));
        if (options_.count < 0)
            options_.count = int64_t(buffers_.size());
        if (buffers_.empty())
            options_.count = 0;
    }
    BufferSource(MediaType type, std::vector<QByteArray> buffers, int64_t frameTime = 400000, int frameBytes = 0)
        : BufferSource(std::move(type), std::move(buffers), BufferSourceOptions{frameTime, true, frameBytes})
    {
    }
    ~BufferSource() override { StopStreamingThread(); }

    OutputPin* Output() const { return output_; }

protected:
    HResult PinCheckMediaType(const Pin&, const MediaType& type) override
    {
        return type == type_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HResult PinGetMediaType(const Pin&, int position, MediaType* type) override
    {
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        *type = type_;
        return S_OK;
    }
    HResult PinDecideBufferSize(const OutputPin&, const AllocatorProperties& request, AllocatorProperties* p) override
    {
        // Room the downstream filter asks for beyond the picture (an encoder converting in
        // place reads a little past it) is given, as real sources do.
        p->buffers = std::max(1, options_.poolBuffers);
        p->bufferSize = std::max({largest_, 1, request.bufferSize});
        return S_OK;
    }
    int64_t StreamDuration() const override { return options_.count * options_.frameTime; }
    bool FrameRate(uint32_t* rate, uint32_t* scale) const override
    {
        if (options_.frameBytes > 0 || options_.frameTime <= 0 || options_.frameTime > UINT32_MAX)
            return false;
        *rate = 10'000'000;
        *scale = uint32_t(options_.frameTime);
        return true;
    }
    HResult OnThreadStart() override
    {
        next_ = 0;
        frames_ = 0;
        return S_OK;
    }
    HResult DeliverNext() override
    {
        if (next_ >= options_.count)
            return S_FALSE;
        SamplePtr s;
        HResult hr = output_->GetDeliveryBuffer(&s);
        if (Failed(hr))
            return hr;
        const QByteArray& b = buffers_[std::size_t(next_ % int64_t(buffers_.size()))];
        std::memcpy(s->GetPointer(), b.constData(), std::size_t(b.size()));
        s->SetActualDataLength(int32_t(b.size()));
        s->SetTime(next_ * options_.frameTime, (next_ + 1) * options_.frameTime);
        if (options_.mediaTimes && options_.frameBytes > 0) {
            const int64_t n = b.size() / options_.frameBytes;
            s->SetMediaTime(frames_, frames_ + n);
            frames_ += n;
        } else if (options_.mediaTimes) {
            s->SetMediaTime(next_, next_ + 1);
        }
        s->SetSyncPoint(true);
        s->SetDiscontinuity(next_ == 0);
        ++next_;
        hr = output_->Deliver(*s);
        return hr == S_OK ? S_OK : (Failed(hr) ? hr : S_FALSE);
    }

private:
    OutputPin* output_;
    MediaType type_;
    std::vector<QByteArray> buffers_;
    BufferSourceOptions options_;
    int32_t largest_ = 1;
    int64_t next_ = 0;
    int64_t frames_ = 0;
};

struct Collected {
    QByteArray data;
    SampleTiming timing;
};

// Keeps a copy of every sample; accepts the types `accept` allows (all by default).
class CollectingRenderer : public BaseRenderer {
public:
    explicit CollectingRenderer(std::function<bool(const MediaType&)> accept = {})
        : BaseRenderer(QStringLiteral("Collector")), accept_(std::move(accept))
    {
    }

    std::vector<Collected> Samples() const
    {
        std::lock_guard lock(mutex_);
        return samples_;
    }
    // The bytes of each sample.
    std::vector<QByteArray> Frames() const
    {
        std::lock_guard lock(mutex_);
        std::vector<QByteArray> frames;
        for (const Collected& c : samples_)
            frames.push_back(c.data);
        return frames;
    }
    // The media start of each sample; -1 for one without media times.
    std::vector<int64_t> MediaTimes() const
    {
        std::lock_guard lock(mutex_);
        std::vector<int64_t> times;
        for (const Collected& c : samples_)
            times.push_back(c.timing.hasMediaTime ? c.timing.mediaStart : -1);
        return times;
    }
    QByteArray AllBytes() const
    {
        std::lock_guard lock(mutex_);
        QByteArray all;
        for (const Collected& c : samples_)
            all += c.data;
        return all;
    }

protected:
    HResult CheckMediaType(const MediaType& type) override
    {
        return !accept_ || accept_(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HResult DoRenderSample(MediaSample& sample) override
    {
        std::lock_guard lock(mutex_);
        samples_.push_back({QByteArray(reinterpret_cast<const char*>(sample.GetPointer()), sample.GetActualDataLength()),
                            SampleTiming::Of(sample)});
        return S_OK;
    }

private:
    std::function<bool(const MediaType&)> accept_;
    mutable std::mutex mutex_;
    std::vector<Collected> samples_;
};

// Keeps each sample until the next one comes, as a queue or a renderer keeping the last
// picture does, and counts the kept samples that a filter downstream changed meanwhile.
class KeepingInPlace : public TransInPlaceFilter {
public:
    KeepingInPlace() : TransInPlaceFilter(QStringLiteral("Keeper")) {}
    int changedWhileKept = 0;  // read once the graph has stopped

protected:
    HResult CheckInputType(const MediaType&) override { return S_OK; }
    HResult Transform(MediaSample& sample) override
    {
        if (kept_ && (kept_->GetActualDataLength() != bytes_.size() ||
                      std::memcmp(kept_->GetPointer(), bytes_.constData(), std::size_t(bytes_.size())) != 0))
            ++changedWhileKept;
        kept_ = SamplePtr(&sample);
        bytes_ = QByteArray(reinterpret_cast<const char*>(sample.GetPointer()), sample.GetActualDataLength());
        return S_OK;
    }

private:
    SamplePtr kept_;
    QByteArray bytes_;
};

// Samples taken from a pool of their own, to call a filter's Transform outside a graph.
class SamplePool {
public:
    SamplePool(int count, int size) : pool_(MemAllocator::Create())
    {
        pool_->SetProperties({count, size});
        pool_->Commit();
    }
    // A free sample; empty when none is left.
    SamplePtr take()
    {
        SamplePtr sample;
        pool_->GetBuffer(&sample);
        return sample;
    }
    // A free sample holding `data`; empty when none is left or `data` does not fit.
    SamplePtr take(const QByteArray& data)
    {
        SamplePtr sample = take();
        if (!sample || data.size() > sample->GetSize())
            return {};
        std::memcpy(sample->GetPointer(), data.constData(), std::size_t(data.size()));
        sample->SetActualDataLength(int32_t(data.size()));
        return sample;
    }

private:
    std::shared_ptr<MemAllocator> pool_;
};

}  // namespace ts::test
