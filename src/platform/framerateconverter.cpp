#include "platform/framerateconverter.h"

#include "platform/formatblocks.h"
#include "platform/rawvideo.h"

#include <algorithm>
#include <cstring>

namespace ts {

namespace {

constexpr int64_t Second = 10'000'000;  // 100 ns units
// AvgTimePerFrame of 29.97 frames per second as AVI files store it.
constexpr int64_t NtscFrameTime = 333667;
// Where AvgTimePerFrame sits in a VIDEOINFOHEADER: after two 16-byte rectangles and the
// two 32-bit rates.
constexpr int AvgTimePerFrameOffset = 40;

// The rate of an input type as a fraction; 29.97 is taken as exactly 30000/1001, since the
// 100 ns frame time cannot hold it.
void rateOf(const MediaType& type, int64_t* num, int64_t* den)
{
    const int64_t t = AvgTimePerFrame(type);
    if (t <= 0) {
        *num = 25;
        *den = 1;
    } else if (std::abs(t - NtscFrameTime) <= 2) {
        *num = 30000;
        *den = 1001;
    } else {
        *num = Second;
        *den = t;
    }
}

constexpr int32_t MaxDvFrameBytes = 144000;  // a 625/50 frame, the larger system's

// Compressed video that the converter can repeat or leave out picture by picture: DV, every
// frame coded on its own and at most the size of a 625/50 frame.
bool wholeFrames(const MediaType& type)
{
    return type.majorType == MajorType::Video && type.formatType == FormatType::VideoInfo &&
           VideoCodecForFourCC(type.subtype) == AV_CODEC_ID_DVVIDEO && DecodeVideoInfoHeader(type.format).has_value();
}

// The largest sample of a type the converter takes.
int32_t frameBytes(const MediaType& type)
{
    const auto layout = RawLayout(type);
    return layout ? layout->imageSize : MaxDvFrameBytes;
}

}  // namespace

FrameRateConverter::FrameRateConverter() : TransformFilter(QStringLiteral("Frame Rate Converter"))
{
    // A picture goes on in its own sample where it can: the converter changes no byte.
    SetPassesSamplesOn(true);
}

HResult FrameRateConverter::SetTargetRate(int64_t num, int64_t den)
{
    if (State() != FilterState::Stopped)
        return VFW_E_NOT_STOPPED;
    if (num < 0 || den <= 0)
        return E_INVALIDARG;
    outNum_ = num;
    outDen_ = den;
    return S_OK;
}

int64_t FrameRateConverter::SourcePicture(int64_t k, int64_t inNum, int64_t inDen, int64_t outNum, int64_t outDen)
{
    // floor(k * (inNum / inDen) / (outNum / outDen)); every product stays far below 2^63 for
    // any stream of less than a few years.
    return (k * inNum * outDen) / (inDen * outNum);
}

int64_t FrameRateConverter::OutputPictures(int64_t inputPictures, int64_t inNum, int64_t inDen, int64_t outNum,
                                           int64_t outDen)
{
    const int64_t a = inputPictures * outNum * inDen;
    const int64_t b = outDen * inNum;
    return (a + b - 1) / b;
}

HResult FrameRateConverter::SetSourceRate(int64_t num, int64_t den)
{
    if (State() != FilterState::Stopped)
        return VFW_E_NOT_STOPPED;
    if (num < 0 || den <= 0)
        return E_INVALIDARG;
    sourceNum_ = num;
    sourceDen_ = den;
    return S_OK;
}

bool FrameRateConverter::Converting() const
{
    return outNum_ > 0 && outNum_ * inDen_ != inNum_ * outDen_;
}

HResult FrameRateConverter::CheckInputType(const MediaType& in)
{
    if (in.majorType != MajorType::Video || (!RawLayout(in) && !wholeFrames(in)))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return sourceNum_ > 0 || AvgTimePerFrame(in) <= LongestFrameTime ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HResult FrameRateConverter::CheckTransform(const MediaType& in, const MediaType& out)
{
    if (out.majorType != MajorType::Video || out.subtype != in.subtype || out.formatType != FormatType::VideoInfo)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (wholeFrames(in)) {
        const auto a = DecodeVideoInfoHeader(in.format), b = DecodeVideoInfoHeader(out.format);
        return a && b && a->bmi.width == b->bmi.width && a->bmi.height == b->bmi.height ? S_OK
                                                                                        : VFW_E_TYPE_NOT_ACCEPTED;
    }
    const auto a = RawLayout(in), b = RawLayout(out);
    return a && b && a->width == b->width && a->height == b->height && a->bottomUp == b->bottomUp
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HResult FrameRateConverter::GetMediaType(int position, MediaType* out)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *out = InputMediaType();
    if (outNum_ > 0 && out->format.size() >= AvgTimePerFrameOffset + 8) {
        const int64_t t = (outNum_ * 1001 == outDen_ * 30000) ? NtscFrameTime : (Second * outDen_ + outNum_ / 2) / outNum_;
        QByteArray format = out->format;
        for (int i = 0; i < 8; ++i)
            format[AvgTimePerFrameOffset + i] = char(uint8_t(uint64_t(t) >> (8 * i)));
        out->format = format;
    }
    return S_OK;
}

HResult FrameRateConverter::DecideBufferSize(AllocatorProperties* properties)
{
    const MediaType& in = InputMediaType();
    if (!RawLayout(in) && !wholeFrames(in))
        return E_UNEXPECTED;
    properties->buffers = std::max(properties->buffers, 3);
    properties->bufferSize = std::max(properties->bufferSize, frameBytes(in));
    return S_OK;
}

HResult FrameRateConverter::StartStreaming()
{
    if (sourceNum_ > 0) {
        inNum_ = sourceNum_;
        inDen_ = sourceDen_;
    } else {
        rateOf(InputMediaType(), &inNum_, &inDen_);
    }
    inputs_ = 0;
    outputs_ = 0;
    return S_OK;
}

HResult FrameRateConverter::Process(const MediaSample& in)
{
    if (!Converting()) {
        ++inputs_;
        if (MediaSample* same = Writable(in))
            return SendOutput(*same);
        return TransformFilter::Process(in);
    }
    const int64_t input = inputs_++;
    const auto at = [this](int64_t n) { return (n * Second * outDen_ + outNum_ / 2) / outNum_; };
    while (SourcePicture(outputs_, inNum_, inDen_, outNum_, outDen_) <= input) {
        const int64_t k = outputs_;
        // A picture shown more than once goes as copies first and in its own sample last:
        // a filter downstream may change the sample it is given, and every copy must be
        // taken from the picture as it came.
        const bool lastShowing = SourcePicture(k + 1, inNum_, inDen_, outNum_, outDen_) > input;
        SampleTiming timing;
        timing.hasTime = true;
        timing.start = at(k);
        timing.stop = at(k + 1);
        timing.hasMediaTime = true;
        timing.mediaStart = k;
        timing.mediaStop = k + 1;
        if (sourceMediaTimes_)
            timing.hasMediaTime = in.GetMediaTime(&timing.mediaStart, &timing.mediaStop) == S_OK;
        timing.syncPoint = true;
        timing.discontinuity = k == 0 && in.IsDiscontinuity();
        if (MediaSample* same = lastShowing ? Writable(in) : nullptr) {
            ++outputs_;
            timing.ApplyTo(*same);
            return SendOutput(*same);
        }
        const HResult hr = DeliverOutput(timing, 0, [&](MediaSample& out) {
            ++outputs_;
            return Transform(in, out);
        });
        if (hr != S_OK)
            return hr;
    }
    return S_OK;
}

HResult FrameRateConverter::Transform(const MediaSample& in, MediaSample& out)
{
    const int32_t length = std::min(in.GetActualDataLength(), out.GetSize());
    std::memcpy(out.GetPointer(), in.GetPointer(), std::size_t(length));
    return out.SetActualDataLength(length);
}

void FrameRateConverter::Discard()
{
    inputs_ = 0;
    outputs_ = 0;
}

}  // namespace ts
