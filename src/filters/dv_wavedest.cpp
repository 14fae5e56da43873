#include "filters/dv_wavedest.h"

#include "media/bytestream.h"
#include "media/riffwriter.h"
#include "platform/formatblocks.h"

#include <algorithm>
#include <cstring>

namespace ts {
namespace {

// The bytes of the header before the format block and after it.
constexpr uint32_t HeaderFixedBytes = 28;  // "RIFF" size "WAVE" "fmt " F ... "data" size
// The largest format block: a WAVEFORMATEX with the most extra bytes its cbSize can count.
constexpr int MaxFormatSize = FormatLayout::WaveFormatExSize + 0xFFFF;

uint32_t HeaderSizeFor(const QByteArray& format)
{
    return HeaderFixedBytes + uint32_t(format.size()) + uint32_t(format.size() & 1);
}

bool IsStreamWave(const MediaType& type)
{
    return type.majorType == MajorType::Stream && type.subtype == Subtype::Wave;
}

// The pool that feeds `input`: the pool of the output connected to it, or, when that output
// passes on samples from further up (an in-place filter, a tee), the pool they come from.
AllocatorProperties FeedingPool(const InputPin& input)
{
    const InputPin* pin = &input;
    for (int hops = 0; pin && hops < 16; ++hops) {
        const OutputPin* feeder = pin->ConnectedOutput();
        if (!feeder)
            break;
        if (feeder->Allocator())
            return feeder->Allocator()->GetProperties();
        pin = nullptr;
        for (Pin* p : feeder->Filter().Pins())
            if (p->Direction() == PinDirection::Input) {
                pin = static_cast<const InputPin*>(p);
                break;
            }
    }
    return {};
}

QString DurationText(uint64_t bytes, uint32_t bytesPerSecond)
{
    if (bytesPerSecond == 0)
        return {};
    const uint64_t seconds = bytes / bytesPerSecond;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

Tdv_WaveDest::Tdv_WaveDest() : TransformFilter(QString::fromLatin1(FilterName)) {}

void Tdv_WaveDest::SetFileSizeLimit(uint64_t bytes)
{
    limit_ = std::min(bytes, MaxFileSize);
}

bool Tdv_WaveDest::Truncated() const
{
    std::lock_guard lock(noticeMutex_);
    return !notice_.isEmpty();
}

QString Tdv_WaveDest::NoticeText() const
{
    std::lock_guard lock(noticeMutex_);
    return notice_;
}

QByteArray Tdv_WaveDest::WaveHeader(const QByteArray& format, uint32_t dataSize)
{
    const uint32_t headerSize = HeaderSizeFor(format);
    MemoryByteSink bytes;
    RiffWriter riff(bytes);
    // The RIFF size counts everything after it: the header's rest, the data and its pad
    // byte. The writer keeps header + data + pad within 32 bits, so this cannot wrap. The
    // format chunk is padded to an even length; the data follows its header.
    riff.writeListHeader(RiffId, headerSize - 8 + dataSize + (dataSize & 1), MakeFourCC("WAVE"));
    riff.writeChunk(MakeFourCC("fmt "), format);
    riff.writeChunkHeader(MakeFourCC("data"), dataSize);
    return bytes.data();
}

// --- Connection -------------------------------------------------------------------------------

HResult Tdv_WaveDest::CheckInputType(const MediaType& in)
{
    // A shorter block has no room for the fields every WAVE reader needs; a longer one than
    // cbSize can count is not a wave format.
    if (in.formatType != FormatType::WaveFormatEx || in.format.size() < FormatLayout::WaveFormatSize ||
        in.format.size() > MaxFormatSize)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HResult Tdv_WaveDest::CheckTransform(const MediaType& in, const MediaType& out)
{
    if (const HResult hr = CheckInputType(in); hr != S_OK)
        return hr;
    return IsStreamWave(out) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HResult Tdv_WaveDest::GetMediaType(int position, MediaType* out)
{
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *out = MediaType{};
    out->majorType = MajorType::Stream;
    out->subtype = Subtype::Wave;
    return S_OK;
}

HResult Tdv_WaveDest::DecideBufferSize(AllocatorProperties* properties)
{
    if (!Input()->IsConnected())
        return E_UNEXPECTED;
    const AllocatorProperties upstream = FeedingPool(*Input());
    properties->buffers = std::max(1, properties->buffers);
    properties->bufferSize = std::max({1, upstream.bufferSize, properties->bufferSize,
                                       int32_t(std::min<uint32_t>(InputMediaType().sampleSize, INT32_MAX))});
    return S_OK;
}

// --- Streaming --------------------------------------------------------------------------------

HResult Tdv_WaveDest::StartStreaming()
{
    format_ = InputMediaType().format;
    const auto wfx = DecodeWaveFormatEx(format_);
    blockAlign_ = wfx && wfx->blockAlign > 0 ? wfx->blockAlign : 1;
    avgBytesPerSec_ = wfx ? wfx->avgBytesPerSec : 0;
    headerSize_ = HeaderSizeFor(format_);
    dataSize_ = 0;
    full_ = false;
    {
        std::lock_guard lock(noticeMutex_);
        notice_.clear();
    }
    return TransformFilter::StartStreaming();
}

HResult Tdv_WaveDest::Transform(const MediaSample& in, MediaSample& out)
{
    uint64_t length = uint64_t(std::max<int32_t>(0, in.GetActualDataLength()));
    if (length > uint64_t(out.GetSize())) {
        NotifyError(VFW_E_BUFFER_OVERFLOW,
                    QStringLiteral("A sound sample of %1 bytes is larger than the buffers of the WAVE writer.").arg(length));
        return VFW_E_BUFFER_OVERFLOW;
    }
    const uint64_t position = uint64_t(headerSize_) + dataSize_;
    // What still fits: header + data + the pad byte of odd data stay within the limit.
    const auto fits = [&](uint64_t n) {
        const uint64_t data = dataSize_ + n;
        return headerSize_ + data + (data & 1) <= limit_;
    };
    if (!fits(length)) {
        // Whole sample frames only, so that the file ends on a sample of every channel.
        uint64_t room = limit_ > position ? limit_ - position : 0;
        room -= room % blockAlign_;
        while (room > 0 && !fits(room))
            room -= std::min<uint64_t>(room, blockAlign_);
        length = room;
        full_ = true;
        std::lock_guard lock(noticeMutex_);
        const QString duration = DurationText(dataSize_ + length, avgBytesPerSec_);
        notice_ = QStringLiteral("The WAVE file was cut after %1 bytes of sound%2: a WAVE file cannot be larger than "
                                 "4 GiB. The rest of the sound was not written.")
                      .arg(dataSize_ + length)
                      .arg(duration.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(duration));
    }
    if (length == 0)
        return S_FALSE;
    std::memcpy(out.GetPointer(), in.GetPointer(), std::size_t(length));
    out.SetActualDataLength(int32_t(length));
    out.SetTime(int64_t(position), int64_t(position + length));
    dataSize_ += length;
    return S_OK;
}

HResult Tdv_WaveDest::Process(const MediaSample& in)
{
    if (full_)
        return S_FALSE;
    const uint64_t kept = dataSize_;
    const HResult hr = TransformFilter::Process(in);
    if (hr != S_OK)
        dataSize_ = kept;
    if (full_) {
        // The file writer completes with what it has; upstream stops sending or is refused.
        Output()->DeliverEndOfStream();
        return S_FALSE;
    }
    return hr;
}

HResult Tdv_WaveDest::PinEndOfStream(InputPin& pin)
{
    if (full_)
        return S_OK;
    return TransformFilter::PinEndOfStream(pin);
}

HResult Tdv_WaveDest::StopStreaming()
{
    const auto fail = [this](HResult hr, const QString& reason) {
        // The file writer, stopped after this filter, then removes the output.
        NotifyError(hr, QStringLiteral("The WAVE header could not be written: %1").arg(reason));
        return hr;
    };
    InputPin* downstream = Output()->ConnectedInput();
    if (!downstream)
        return E_FAIL;
    ByteSink* sink = downstream->GetByteSink();
    if (!sink)
        return fail(E_NOTIMPL, QStringLiteral("the filter after the WAVE writer does not store a file."));
    const QByteArray header = WaveHeader(format_, uint32_t(dataSize_));
    if (!sink->seek(0) || !sink->write(header.constData(), header.size()))
        return fail(E_FAIL, sink->errorText());
    if (dataSize_ & 1) {
        const char pad = 0;
        if (!sink->seek(int64_t(headerSize_ + dataSize_)) || !sink->write(&pad, 1))
            return fail(E_FAIL, sink->errorText());
    }
    return TransformFilter::StopStreaming();
}

}  // namespace ts
