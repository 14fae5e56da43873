/*
 * Supplies the filters that graph-building tests connect or register. ConverterRow wraps a
 * converter in a catalog row keyed by partial video types, so the graph's intelligent connect can
 * find and create it by subtype. VideoOf gives the full type each converter offers and the sample
 * length it writes. FakeDemux and PickyRenderer only negotiate types, while FakeAvSource streams
 * timed samples through the push source's thread, using the segment set by the graph's seeks.
 */
#pragma once
// Fakes for graph-building tests: converters between video subtypes that a test registers
// in its own catalog, a renderer that takes one subtype only, and a demultiplexer of an
// interleaved stream into video and audio.

#include "fakefilters.h"

#include "platform/filterregistry.h"

#include <algorithm>
#include <cstring>

namespace ts::test {

// A 16 x 16 picture of the given subtype (RGB24 and RGB32 laid out as bitmaps).
inline MediaType VideoOf(uint32_t subtype)
{
    // DV pictures reuse the shared fake video type. Every other subtype gets a 16 × 16 bitmap
    // header.
    if (subtype == Subtype::Dvsd)
        return FakeVideoType();
    VideoInfoHeader vih;
    vih.avgTimePerFrame = 400000;
    vih.bmi.width = 16;
    vih.bmi.height = 16;
    // Only Rgb32 gets 32 bits; any other subtype, including non-RGB ones, is described with 24.
    vih.bmi.bitCount = subtype == Subtype::Rgb32 ? 32 : 24;
    vih.bmi.compression = subtype == Subtype::Rgb24 || subtype == Subtype::Rgb32 ? 0 : subtype;
    // 16 × 16 × 24 / 8 = 768 bytes, or 1,024 for Rgb32.
    vih.bmi.sizeImage = 16 * 16 * vih.bmi.bitCount / 8;
    return MakeVideoType(subtype, vih);
}

// Sets only the major type and subtype, as a pattern for catalog rows.
inline MediaType PartialVideo(uint32_t subtype)
{
    MediaType type = MediaType::Major(MajorType::Video);
    type.subtype = subtype;
    return type;
}

// Turns one video subtype into another, copying the bytes (as much as fits).
class FakeConverter : public TransformFilter {
public:
    FakeConverter(QString name, uint32_t from, uint32_t to, bool refuseAll = false)
        : TransformFilter(std::move(name)), from_(from), to_(to), refuseAll_(refuseAll)
    {
    }

protected:
    HResult CheckInputType(const MediaType& in) override
    {
        // With refuseAll set, the converter is listed in the catalog but never accepts an input.
        return !refuseAll_ && in.majorType == MajorType::Video && in.subtype == from_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HResult CheckTransform(const MediaType&, const MediaType& out) override
    {
        return out.majorType == MajorType::Video && out.subtype == to_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HResult GetMediaType(int position, MediaType* out) override
    {
        // Offers exactly one output type: the full picture of the target subtype.
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        *out = VideoOf(to_);
        return S_OK;
    }
    HResult DecideBufferSize(AllocatorProperties* p) override
    {
        // At least two buffers, each large enough for any 16 × 16 picture (1,024 bytes at most).
        p->buffers = std::max(p->buffers, 2);
        p->bufferSize = 4096;
        return S_OK;
    }
    HResult Transform(const MediaSample& in, MediaSample& out) override
    {
        // Copies only what both buffers can hold.
        const int32_t length = std::min(in.GetActualDataLength(), out.GetSize());
        std::memcpy(out.GetPointer(), in.GetPointer(), size_t(length));
        // The length reported is never shorter than the offered type's sample size, even when the
        // input was smaller.
        return out.SetActualDataLength(std::max<int32_t>(length, int32_t(VideoOf(to_).sampleSize)));
    }

private:
    uint32_t from_, to_;
    bool refuseAll_;
};

inline FilterRegistration ConverterRow(const QString& name, uint32_t from, uint32_t to, int merit,
                                       bool refuseAll = false)
{
    // The lambda captures by value, so each creation makes a fresh converter with the row's
    // settings.
    return {name, [=] { return std::make_shared<FakeConverter>(name, from, to, refuseAll); }, {PartialVideo(from)},
            {PartialVideo(to)}, merit};
}

// A recorder that takes video of one subtype only.
class PickyRenderer : public RecordingRenderer {
public:
    explicit PickyRenderer(uint32_t subtype) : subtype_(subtype) {}

protected:
    HResult CheckMediaType(const MediaType& type) override
    {
        // Rejects every other subtype, so a graph builder must insert converters to reach it.
        return type.majorType == MajorType::Video && type.subtype == subtype_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

private:
    uint32_t subtype_;
};

// Takes an interleaved stream and offers a video (dvsd) and an audio (PCM) output. It is
// only connected, never run.
class FakeDemux : public BaseFilter {
public:
    FakeDemux() : BaseFilter(QStringLiteral("Fake Demux"))
    {
        AddInputPin(QStringLiteral("Input"));
        AddOutputPin(QStringLiteral("Video"));
        AddOutputPin(QStringLiteral("Audio"));
    }

protected:
    HResult PinCheckMediaType(const Pin& pin, const MediaType& type) override
    {
        if (pin.Direction() == PinDirection::Input)
            return type.majorType == MajorType::Interleaved ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        // Outputs accept only the exact type they offer.
        return type == TypeOf(pin) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HResult PinGetMediaType(const Pin& pin, int position, MediaType* type) override
    {
        if (pin.Direction() == PinDirection::Input || position > 0)
            return VFW_S_NO_MORE_ITEMS;
        *type = TypeOf(pin);
        return S_OK;
    }
    HResult PinDecideBufferSize(const OutputPin&, const AllocatorProperties&, AllocatorProperties* p) override
    {
        // Two 8,000-byte buffers per output.
        p->buffers = 2;
        p->bufferSize = 8000;
        return S_OK;
    }

private:
    static MediaType TypeOf(const Pin& pin)
    {
        return pin.Name() == QStringLiteral("Video") ? FakeVideoType() : FakeAudioType();
    }
};

// Sound and pictures on one streaming thread, as a splitter of a file whose chunks put the
// sound first: for each frame a PCM chunk of 40 ms on "Audio" (pin 0), then the frame on
// "Video" (pin 1), both timed like FakeSource's frames.
class FakeAvSource : public PushSource {
public:
    // 48,000 / 25 = 1,920 samples per frame, at 4 bytes per sample.
    static constexpr int AudioBytes = 1920 * 4;

    explicit FakeAvSource(int frames, MediaType video = FakeVideoType())
        : PushSource(QStringLiteral("Fake AV Source")), frames_(frames), video_(std::move(video))
    {
        audio_ = AddOutputPin(QStringLiteral("Audio"));
        videoPin_ = AddOutputPin(QStringLiteral("Video"));
    }
    // Stops the streaming thread before the members it reads are destroyed.
    ~FakeAvSource() override { StopStreamingThread(); }

    OutputPin* Audio() const { return audio_; }
    OutputPin* Video() const { return videoPin_; }

protected:
    HResult PinCheckMediaType(const Pin& pin, const MediaType& type) override
    {
        return type == TypeOf(pin) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HResult PinGetMediaType(const Pin& pin, int position, MediaType* type) override
    {
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        *type = TypeOf(pin);
        return S_OK;
    }
    HResult PinDecideBufferSize(const OutputPin& pin, const AllocatorProperties&, AllocatorProperties* p) override
    {
        p->buffers = 4;
        // Audio buffers hold one frame's chunk; video samples are 1,000 bytes.
        p->bufferSize = &pin == audio_ ? AudioBytes : 1000;
        return S_OK;
    }
    int64_t StreamDuration() const override { return FrameToTime(frames_, 25, 1); }
    bool FrameRate(uint32_t* rate, uint32_t* scale) const override
    {
        *rate = 25;
        *scale = 1;
        return true;
    }
    HResult OnThreadStart() override
    {
        // Frame range from the current segment. Example: with 10 frames and a stop past the end,
        // end_ is clamped to 10, and a start past the end leaves next_ equal to end_, so nothing
        // is delivered.
        next_ = std::min<int64_t>(TimeToFrame(SegmentStart(), 25, 1), frames_);
        end_ = std::clamp<int64_t>(TimeToFrameCeil(SegmentStop(), 25, 1), next_, frames_);
        return S_OK;
    }
    HResult DeliverNext() override
    {
        // S_FALSE ends the stream once the range is done.
        if (next_ >= end_)
            return S_FALSE;
        for (OutputPin* pin : {audio_, videoPin_}) {
            // Unconnected pins are skipped, so one output can be played alone.
            if (!pin->IsConnected())
                continue;
            SamplePtr s;
            HResult hr = pin->GetDeliveryBuffer(&s);
            if (Failed(hr))
                return hr;
            const int32_t n = int32_t(next_);
            // The first four bytes carry the frame number, so a receiver can tell which frame it
            // got.
            std::memcpy(s->GetPointer(), &n, sizeof n);
            s->SetActualDataLength(pin == audio_ ? AudioBytes : 1000);
            // Stream times are relative to the segment start, while media times stay absolute
            // frame numbers.
            s->SetTime(FrameToTime(next_, 25, 1) - SegmentStart(), FrameToTime(next_ + 1, 25, 1) - SegmentStart());
            s->SetMediaTime(next_, next_ + 1);
            hr = pin->Deliver(*s);
            if (hr != S_OK)
                return Failed(hr) ? hr : S_FALSE;
        }
        // Advances only after both pins have taken the frame.
        ++next_;
        return S_OK;
    }

private:
    MediaType TypeOf(const Pin& pin) const { return &pin == audio_ ? FakeAudioType() : video_; }

    int64_t frames_;
    MediaType video_;
    OutputPin* audio_;
    OutputPin* videoPin_;
    int64_t next_ = 0, end_ = 0;
};

inline MediaType FakeInterleavedType()
{
    return MakeDvInterleavedType(DvInfo{}, 0);
}

}  // namespace ts::test
