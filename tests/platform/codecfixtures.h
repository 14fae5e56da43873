#pragma once
// Fixtures for the codec filters: a source that pushes given buffers, a renderer that keeps
// copies of what it gets, running a graph to its end, picture comparison and the ffmpeg
// command-line tool as an independent oracle.

#include "platform/baserenderer.h"
#include "platform/filtergraph.h"
#include "platform/pushsource.h"
#include "platform/sampletiming.h"

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

namespace ts::test {

// Pushes one sample per buffer: times index x frameTime, media times the index (or, with
// `mediaFrames`, the running count of frames of `frameBytes` bytes: audio).
class BufferSource : public PushSource {
public:
    BufferSource(MediaType type, std::vector<QByteArray> buffers, int64_t frameTime, int frameBytes = 0)
        : PushSource(QStringLiteral("Buffer Source")), type_(std::move(type)), buffers_(std::move(buffers)),
          frameTime_(frameTime), frameBytes_(frameBytes)
    {
        output_ = AddOutputPin(QStringLiteral("Out"));
        for (const QByteArray& b : buffers_)
            largest_ = std::max<int32_t>(largest_, int32_t(b.size()));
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
    HResult PinDecideBufferSize(const OutputPin&, const AllocatorProperties&, AllocatorProperties* p) override
    {
        p->buffers = 3;
        p->bufferSize = std::max(largest_, 1);
        return S_OK;
    }
    int64_t StreamDuration() const override { return int64_t(buffers_.size()) * frameTime_; }
    bool FrameRate(uint32_t*, uint32_t*) const override { return false; }
    HResult OnThreadStart() override
    {
        next_ = 0;
        frames_ = 0;
        return S_OK;
    }
    HResult DeliverNext() override
    {
        if (next_ >= buffers_.size())
            return S_FALSE;
        SamplePtr s;
        HResult hr = output_->GetDeliveryBuffer(&s);
        if (Failed(hr))
            return hr;
        const QByteArray& b = buffers_[next_];
        std::memcpy(s->GetPointer(), b.constData(), std::size_t(b.size()));
        s->SetActualDataLength(int32_t(b.size()));
        const int64_t i = int64_t(next_);
        s->SetTime(i * frameTime_, (i + 1) * frameTime_);
        if (frameBytes_ > 0) {
            const int64_t n = b.size() / frameBytes_;
            s->SetMediaTime(frames_, frames_ + n);
            frames_ += n;
        } else {
            s->SetMediaTime(i, i + 1);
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
    int64_t frameTime_;
    int frameBytes_;
    int32_t largest_ = 1;
    std::size_t next_ = 0;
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

// Runs the graph until every renderer has its end of stream, then stops it.
inline void RunToEnd(FilterGraph& graph, int timeoutMs = 60000)
{
    ASSERT_EQ(graph.Run(), S_OK);
    EXPECT_TRUE(graph.waitForCompletion(timeoutMs));
    QString message;
    EXPECT_EQ(graph.StreamError(&message), S_OK) << message.toStdString();
    EXPECT_EQ(graph.Stop(), S_OK);
}

inline bool HaveFfmpeg()
{
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

// Runs ffmpeg quietly with `args`; its standard output, or an empty array when it failed.
inline QByteArray RunFfmpeg(QStringList args, const QByteArray& input = {})
{
    args.prepend(QStringLiteral("error"));
    args.prepend(QStringLiteral("-v"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    if (!input.isEmpty()) {
        ffmpeg.write(input);
        ffmpeg.closeWriteChannel();
    }
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg " << args.join(QLatin1Char(' ')).toStdString() << ": "
                      << ffmpeg.readAllStandardError().toStdString();
        return {};
    }
    return ffmpeg.readAllStandardOutput();
}

// Peak signal-to-noise ratio of two byte pictures of the same size, in dB.
inline double Psnr(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size() || a.isEmpty())
        return 0;
    double sum = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const double d = double(uint8_t(a[i])) - double(uint8_t(b[i]));
        sum += d * d;
    }
    const double mse = sum / double(a.size());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The rows of a picture in the other order (top-down <-> bottom-up).
inline QByteArray FlipRows(const QByteArray& picture, int stride)
{
    QByteArray flipped(picture.size(), '\0');
    const int rows = int(picture.size() / stride);
    for (int y = 0; y < rows; ++y)
        std::memcpy(flipped.data() + qsizetype(y) * stride, picture.constData() + qsizetype(rows - 1 - y) * stride,
                    std::size_t(stride));
    return flipped;
}

}  // namespace ts::test
