#pragma once
// Synthetic 24-bit RGB frames and the small filters and pools that carry them to the inlay
// and deinterlacing filters in tests: a source that pushes given frames (of any type), a
// renderer that keeps copies of what it gets, and samples taken outside a graph.

#include "filters/deinterlace.h"
#include "platform/baserenderer.h"
#include "platform/formatblocks.h"
#include "platform/memallocator.h"
#include "platform/pushsource.h"

#include <QByteArray>
#include <QColor>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace ts::test {

// Text drawing needs a QGuiApplication; one for the whole test program, made by the first
// test that needs it, on the offscreen platform (no display needed).
inline void EnsureGuiApplication()
{
    if (QCoreApplication::instance()) {
        ASSERT_NE(qobject_cast<QGuiApplication*>(QCoreApplication::instance()), nullptr)
            << "a QCoreApplication was made first; text drawing needs a QGuiApplication";
        return;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "filters_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

// A 24-bit RGB video type; a negative height stores the rows top-down.
inline MediaType RgbVideoType(int width, int height, int64_t frameTime = 400000)
{
    VideoInfoHeader vih;
    vih.avgTimePerFrame = frameTime;
    vih.source = {0, 0, width, std::abs(height)};
    vih.target = vih.source;
    vih.bmi.width = width;
    vih.bmi.height = height;
    vih.bmi.bitCount = 24;
    vih.bmi.sizeImage = uint32_t(((width * 3 + 3) & ~3) * std::abs(height));
    return MakeVideoType(Subtype::Rgb24, vih);
}

// One frame laid out as the type of the same size says, with pixel access by picture row
// (0 at the top) whatever the storage order.
struct RgbFrame {
    TRgbFrameLayout layout;
    QByteArray bytes;

    RgbFrame(int width, int height, QRgb fill = qRgb(0, 0, 0))
        : layout(*RgbFrameLayout(RgbVideoType(width, height))), bytes(layout.frameBytes, '\0')
    {
        for (int y = 0; y < layout.height; ++y)
            for (int x = 0; x < layout.width; ++x)
                set(x, y, fill);
    }
    TRgbPicture picture() { return layout.pictureIn(reinterpret_cast<uint8_t*>(bytes.data())); }
    void set(int x, int y, QRgb color)
    {
        uint8_t* p = picture().row(y) + 3 * x;
        p[0] = uint8_t(qBlue(color));
        p[1] = uint8_t(qGreen(color));
        p[2] = uint8_t(qRed(color));
    }
    QRgb at(int x, int y) const
    {
        const uint8_t* p = const_cast<RgbFrame*>(this)->picture().row(y) + 3 * x;
        return qRgb(p[2], p[1], p[0]);
    }
};

// Samples taken from a pool of their own, to call a filter's Transform outside a graph.
class SamplePool {
public:
    SamplePool(int count, int size) : pool_(MemAllocator::Create())
    {
        pool_->SetProperties({count, size});
        pool_->Commit();
    }
    SamplePtr take()
    {
        SamplePtr sample;
        EXPECT_EQ(pool_->GetBuffer(&sample), S_OK);
        return sample;
    }
    SamplePtr take(const QByteArray& data)
    {
        SamplePtr sample = take();
        std::memcpy(sample->GetPointer(), data.constData(), std::size_t(data.size()));
        sample->SetActualDataLength(int32_t(data.size()));
        return sample;
    }

private:
    std::shared_ptr<MemAllocator> pool_;
};

// Pushes the given frames, one per sample, at 25 per second; frame n gets media times
// (n, n + 1) unless told not to.
class FrameSource : public PushSource {
public:
    FrameSource(MediaType type, std::vector<QByteArray> frames, bool mediaTimes = true)
        : PushSource(QStringLiteral("Frame Source")), type_(std::move(type)), frames_(std::move(frames)),
          mediaTimes_(mediaTimes)
    {
        output_ = AddOutputPin(QStringLiteral("Out"));
    }
    ~FrameSource() override { StopStreamingThread(); }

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
    HResult PinDecideBufferSize(const OutputPin&, const AllocatorProperties&, AllocatorProperties* p) override
    {
        p->buffers = 3;
        p->bufferSize = 1;
        for (const QByteArray& frame : frames_)
            p->bufferSize = std::max(p->bufferSize, int32_t(frame.size()));
        return S_OK;
    }
    int64_t StreamDuration() const override { return FrameToTime(int64_t(frames_.size()), 25, 1); }
    bool FrameRate(uint32_t* rate, uint32_t* scale) const override
    {
        *rate = 25;
        *scale = 1;
        return true;
    }
    HResult OnThreadStart() override
    {
        next_ = 0;
        return S_OK;
    }
    HResult DeliverNext() override
    {
        if (next_ >= frames_.size())
            return S_FALSE;
        SamplePtr sample;
        HResult hr = output_->GetDeliveryBuffer(&sample);
        if (Failed(hr))
            return hr;
        const QByteArray& frame = frames_[next_];
        std::memcpy(sample->GetPointer(), frame.constData(), std::size_t(frame.size()));
        sample->SetActualDataLength(int32_t(frame.size()));
        const int64_t n = int64_t(next_);
        sample->SetTime(FrameToTime(n, 25, 1), FrameToTime(n + 1, 25, 1));
        if (mediaTimes_)
            sample->SetMediaTime(n, n + 1);
        ++next_;
        hr = output_->Deliver(*sample);
        return Failed(hr) ? hr : S_OK;
    }

private:
    OutputPin* output_;
    MediaType type_;
    std::vector<QByteArray> frames_;
    bool mediaTimes_;
    std::size_t next_ = 0;
};

// Keeps a copy of every frame it renders, with its media time.
class FrameRecorder : public BaseRenderer {
public:
    FrameRecorder() : BaseRenderer(QStringLiteral("Frame Recorder")) {}

    std::vector<QByteArray> Frames() const
    {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    std::vector<int64_t> MediaTimes() const
    {
        std::lock_guard lock(mutex_);
        return mediaTimes_;
    }

protected:
    HResult CheckMediaType(const MediaType& type) override
    {
        return type.majorType == MajorType::Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HResult DoRenderSample(MediaSample& sample) override
    {
        std::lock_guard lock(mutex_);
        frames_.emplace_back(reinterpret_cast<const char*>(sample.GetPointer()), sample.GetActualDataLength());
        int64_t start = -1, stop = -1;
        sample.GetMediaTime(&start, &stop);
        mediaTimes_.push_back(start);
        return S_OK;
    }

private:
    mutable std::mutex mutex_;
    std::vector<QByteArray> frames_;
    std::vector<int64_t> mediaTimes_;
};

}  // namespace ts::test
