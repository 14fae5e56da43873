/*
 * Splits DV frames into one video output, which passes each input sample on unchanged, and up to
 * two stereo 16-bit PCM outputs. Connecting the input reads its type to fix the DV system, then
 * picks the sound format from the first frame or the DVINFO, creates the pins and sizes every
 * per-pair buffer once. For each received frame, every connected pair's sound is decoded into its
 * pcm, then DeliverVideo hands the frame on, and only then DeliverAudio converts or drains it and
 * SendPcm stamps and sends it. ResetStream clears per-stream counters and converter history, and
 * end of stream flushes whatever the converters still hold.
 */
#include "platform/dvsplitter.h"

#include "platform/platformlog.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace ts {

namespace {

// A DV pack from its id and the four payload bytes as DVINFO stores them (PC1 lowest).
DvPack PackFromPayload(uint8_t id, uint32_t payload)
{
    // PC1 is the lowest byte of the payload: a payload of 0x44332211 gives the bytes 0x11, 0x22,
    // 0x33, 0x44 after the id.
    return {id, uint8_t(payload), uint8_t(payload >> 8), uint8_t(payload >> 16), uint8_t(payload >> 24)};
}

// DVINFO fields are 0 when the pack was not found, all ones when it was unused.
bool HasPayload(uint32_t payload)
{
    return payload != 0 && payload != 0xFFFFFFFFu;
}

// The system a pack's 50/60 bit (PC3 bit 5) names.
const DvSystem* SystemFromPayload(uint32_t payload)
{
    if (!HasPayload(payload))
        return nullptr;
    return &DvSystemOfSourcePayload(payload);
}

// Little-endian 16-bit PCM, whatever the host's byte order.
void StorePcm(uint8_t* out, std::span<const int16_t> samples)
{
    // On a little-endian host the int16 array already has the byte order the output needs, so one
    // copy is enough; otherwise each sample is written low byte first.
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, samples.data(), samples.size_bytes());
        return;
    }
    for (const int16_t s : samples) {
        *out++ = uint8_t(uint16_t(s));
        *out++ = uint8_t(uint16_t(s) >> 8);
    }
}

int MaxSamplesAnySystem(int rate)
{
    // A frame's size decides its system, whatever system the input connected with, so buffers are
    // sized for the larger of the two systems' counts.
    return std::max(DvAudioMaxSamples(DvNtsc, rate), DvAudioMaxSamples(DvPal, rate));
}

// The most sample frames one frame's sound can come to at `rate`: a frame at that rate, or
// a frame at any other DV rate converted to it, with what the converter held before.
int MaxOutputSamples(int rate)
{
    // This local converter is only asked for a bound; the pairs' own converters are left
    // untouched.
    PcmRateConverter converter;
    converter.SetOutputRate(rate);
    int most = MaxSamplesAnySystem(rate);
    for (const int other : DvAudioRates)
        most = std::max(most, converter.MaxOutput(MaxSamplesAnySystem(other), other));
    return most;
}

int MaxSamplesAnyRate()
{
    // The largest sound one frame can hold at its own rate, for any system and rate; each pair's
    // pcm holds a frame before conversion, so it is sized by this.
    int most = 0;
    for (const int rate : DvAudioRates)
        most = std::max(most, MaxSamplesAnySystem(rate));
    return most;
}

}  // namespace

const DvSystem* DvSystemOfVideoType(const MediaType& type)
{
    // Only VIDEOINFOHEADER video types are examined; an image size matching a DV frame wins over
    // the bitmap height.
    if (type.majorType != MajorType::Video || type.formatType != FormatType::VideoInfo)
        return nullptr;
    const auto vih = DecodeVideoInfoHeader(type.format);
    if (!vih)
        return nullptr;
    if (const DvSystem* system = DvSystemForFrameSize(vih->bmi.sizeImage))
        return system;
    // The height is compared as an absolute value because a negative bitmap height only marks a
    // top-down picture.
    for (const DvSystem& system : DvSystems)
        if (std::abs(vih->bmi.height) == system.height)
            return &system;
    return nullptr;
}

std::optional<DvInfo> DvInfoOfVideoType(const MediaType& type)
{
    // The DVINFO is looked for right after the VIDEOINFOHEADER; a format block too short to hold
    // both gives nullopt instead of reading past its end.
    constexpr int at = FormatLayout::VideoInfoHeaderSize;
    if (type.format.size() < at + FormatLayout::DvInfoSize)
        return std::nullopt;
    return DecodeDvInfo(type.format.mid(at, FormatLayout::DvInfoSize));
}

DvSplitter::DvSplitter() : BaseFilter(QStringLiteral("DV Splitter"))
{
    input_ = AddInputPin(QStringLiteral("Input"));
}

OutputPin* DvSplitter::AudioOutput(int pair) const
{
    // An index out of range gives nullptr, as does a pair that the stream does not carry.
    return pair >= 0 && pair < int(pairs_.size()) ? pairs_[std::size_t(pair)].pin : nullptr;
}

int DvSplitter::AudioPairs() const
{
    // Counts only pairs that have a pin, so the result is 0, 1 or 2, not the array size.
    return int(std::count_if(pairs_.begin(), pairs_.end(), [](const Pair& p) { return p.pin != nullptr; }));
}

bool DvSplitter::ReadInputType(const MediaType& type, const DvSystem** system, std::optional<DvInfo>* info) const
{
    *system = nullptr;
    // Both outputs are cleared first so that a false return leaves no system or DVINFO from an
    // earlier call.
    info->reset();
    if (type.subtype != Subtype::Dvsd)
        return false;
    // An interleaved type needs a DVINFO that decodes; its system comes from sampleSize, else the
    // 50/60 bit of the VAUX source pack, else that of the AAUX source pack.
    if (type.majorType == MajorType::Interleaved && type.formatType == FormatType::DvInfo) {
        *info = DecodeDvInfo(type.format);
        if (!*info)
            return false;
        *system = DvSystemForFrameSize(type.sampleSize);
        if (!*system)
            *system = SystemFromPayload((*info)->vauxSrc);
        if (!*system)
            *system = SystemFromPayload((*info)->aauxSrc);
        return *system != nullptr;
    }
    if (type.majorType == MajorType::Video && type.formatType == FormatType::VideoInfo) {
        *system = DvSystemOfVideoType(type);
        *info = DvInfoOfVideoType(type);
        // Without a DVINFO of its own a 'vids' type takes fallback_, which may itself be empty;
        // acceptance rests only on finding a system.
        if (!*info)
            *info = fallback_;
        return *system != nullptr;
    }
    return false;
}

HResult DvSplitter::PinCheckMediaType(const Pin& pin, const MediaType& type)
{
    if (&pin == input_) {
        const DvSystem* system = nullptr;
        std::optional<DvInfo> info;
        // The system and DVINFO read here are thrown away; only whether the type is accepted
        // matters.
        return ReadInputType(type, &system, &info) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    if (&pin == video_)
        return type.matches(videoType_) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    for (const Pair& p : pairs_)
        if (&pin == p.pin)
            return type.matches(p.type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HResult DvSplitter::PinGetMediaType(const Pin& pin, int position, MediaType* type)
{
    if (position < 0)
        return E_INVALIDARG;
    // Each pin offers exactly one type, at position 0.
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    if (&pin == video_) {
        *type = videoType_;
        return S_OK;
    }
    for (const Pair& p : pairs_)
        if (&pin == p.pin) {
            *type = p.type;
            return S_OK;
        }
    return VFW_S_NO_MORE_ITEMS;
}

HResult DvSplitter::PinDecideBufferSize(const OutputPin& pin, const AllocatorProperties& request,
                                        AllocatorProperties* properties)
{
    // Buffer sizes depend on the DV system, which is known only once the input has connected.
    if (!system_)
        return E_UNEXPECTED;
    if (&pin == video_) {
        // Frames pass whole: as large as a DV frame, or as the largest sample upstream sends.
        int32_t size = std::max(request.bufferSize, system_->frameSize);
        if (OutputPin* upstream = input_->ConnectedOutput(); upstream && upstream->Allocator())
            size = std::max(size, upstream->Allocator()->GetProperties().bufferSize);
        properties->buffers = std::max(request.buffers, VideoPoolBuffers);
        properties->bufferSize = size;
        return S_OK;
    }
    properties->buffers = std::max(request.buffers, AudioPoolBuffers);
    // Four bytes per sample frame, two channels of 16 bits: a bound of 1944 frames, for example,
    // would give 7776 bytes.
    properties->bufferSize = std::max(request.bufferSize, MaxOutputSamples(rate_) * 4);
    return S_OK;
}

HResult DvSplitter::PinCompleteConnect(Pin& pin, Pin&)
{
    if (&pin != input_)
        return S_OK;
    std::optional<DvInfo> info;
    // A rejected type leaves system_ null, because ReadInputType clears it before checking
    // anything.
    if (!ReadInputType(input_->CurrentMediaType(), &system_, &info))
        return VFW_E_TYPE_NOT_ACCEPTED;
    videoType_ = MakeDvVideoType(*system_);
    // The video pin is added before any audio pin, which gives the output order.
    video_ = AddOutputPin(QStringLiteral("DVVidOut0"));

    // A rate_ of 0 marks a stream without audio; PinReceive then does not read the frames' audio
    // format.
    rate_ = 0;
    const std::optional<DvAudioFormat> first = StreamAudioFormat(info);
    if (!first)
        return S_OK;
    rate_ = first->sampleRate;
    const MediaType audioType = MakeAudioType(MakePcmFormat(uint32_t(rate_), 2, 16));
    for (int p = 0; p < first->pairs(); ++p) {
        Pair& pair = pairs_[std::size_t(p)];
        pair.type = audioType;
        // The pins are named AudOut00 and AudOut01, and each converter is set to the stream's
        // rate.
        pair.pin = AddOutputPin(QStringLiteral("AudOut%1").arg(p, 2, 10, QLatin1Char('0')));
        pair.converter.SetOutputRate(rate_);
    }
    for (Pair& pair : pairs_)
        pair.pcm.assign(pair.pin ? std::size_t(MaxSamplesAnyRate()) * 2 : 0, 0);
    out_.clear();
    // Reserved for the largest converted frame, so that filling out_ does not normally allocate on
    // the streaming thread.
    out_.reserve(std::size_t(MaxOutputSamples(rate_)) * 2);
    return S_OK;
}

std::optional<DvAudioFormat> DvSplitter::StreamAudioFormat(const std::optional<DvInfo>& info) const
{
    if (OutputPin* upstream = input_->ConnectedOutput()) {
        // At most a PAL frame's bytes are peeked at, and the frame is used only when its size is
        // exactly that of a DV frame.
        const QByteArray first = upstream->PeekFirstSample(DvPal.frameSize);
        const std::span<const uint8_t> frame(reinterpret_cast<const uint8_t*>(first.constData()),
                                             std::size_t(first.size()));
        if (const DvSystem* system = DvSystemForFrameSize(frame.size()))
            if (auto format = ReadDvAudioFormat(frame, *system))
                return format;
    }
    if (!info || !HasPayload(info->aauxSrc))
        return std::nullopt;
    auto format = ParseAauxSource(PackFromPayload(DvPackAauxSource, info->aauxSrc), *system_);
    if (format)
        format->secondPair = format->bits == 12 && HasPayload(info->aauxSrc1) &&
                             !AauxSourceSaysNoAudio(PackFromPayload(DvPackAauxSource, info->aauxSrc1));
    return format;
}

void DvSplitter::PinBreakConnect(Pin& pin)
{
    if (&pin != input_)
        return;
    for (Pair& p : pairs_) {
        if (p.pin)
            RemovePin(p.pin);
        // Resetting each pair drops its type, buffers, last good sample and converter history.
        p = Pair();
    }
    if (video_)
        RemovePin(video_);
    video_ = nullptr;
    videoType_ = MediaType();
    system_ = nullptr;
    rate_ = 0;
}

HResult DvSplitter::Pause()
{
    // Only a start from Stopped resets the stream; pausing a running graph keeps the counters and
    // the converters' history.
    if (State() == FilterState::Stopped)
        ResetStream();
    return BaseFilter::Pause();
}

void DvSplitter::ResetStream()
{
    framesSeen_ = 0;
    for (Pair& p : pairs_) {
        p.lastGood = {};
        p.samplesSent = 0;
        p.converter.Reset();
    }
}

HResult DvSplitter::PinNewSegment(InputPin& pin, int64_t start, int64_t stop, double rate)
{
    ResetStream();
    return BaseFilter::PinNewSegment(pin, start, stop, rate);
}

HResult DvSplitter::PinEndFlush(InputPin& pin)
{
    ResetStream();
    return BaseFilter::PinEndFlush(pin);
}

HResult DvSplitter::PinEndOfStream(InputPin& pin)
{
    // What the converter still holds of the last frames at another rate.
    for (Pair& pair : pairs_) {
        // Only connected pairs whose converter still holds samples are drained; SendPcm with no
        // input sample sets no start and stop times, but media times go on from samplesSent.
        if (!pair.pin || !pair.pin->IsConnected() || !pair.converter.Holding())
            continue;
        out_.clear();
        pair.converter.Drain(out_);
        if (!out_.empty())
            SendPcm(pair, nullptr);
    }
    return BaseFilter::PinEndOfStream(pin);
}

HResult DvSplitter::PinReceive(InputPin&, MediaSample& sample)
{
    if (!system_)
        return E_UNEXPECTED;
    const std::span<const uint8_t> frame(sample.GetPointer(), std::size_t(sample.GetActualDataLength()));
    // The frame index defaults to the count of frames since the last reset; a set, non-negative
    // media start overrides it, and framesSeen_ still counts up either way.
    int64_t frameIndex = framesSeen_;
    if (int64_t mediaStart = 0; sample.GetMediaTime(&mediaStart, nullptr) == S_OK && mediaStart >= 0)
        frameIndex = mediaStart;
    ++framesSeen_;

    const DvSystem* frameSystem = DvSystemForFrameSize(frame.size());
    std::optional<DvAudioFormat> format;
    // The audio format is read only when the frame has a DV frame's size and the stream has audio;
    // otherwise every pair gets silence of the standard count.
    if (frameSystem && rate_ > 0)
        format = ReadDvAudioFormat(frame, *frameSystem);
    const auto connected = [](const Pair& pair) { return pair.pin && pair.pin->IsConnected(); };
    for (int p = 0; p < int(pairs_.size()); ++p)
        if (connected(pairs_[std::size_t(p)]))
            DecodeAudio(pairs_[std::size_t(p)], p, frame, frameSystem, format, frameIndex);
    // A video delivery failure returns before any of this frame's audio goes out.
    HResult hr = DeliverVideo(sample);
    if (Failed(hr))
        return hr;
    for (Pair& pair : pairs_) {
        if (!connected(pair))
            continue;
        hr = DeliverAudio(pair, sample);
        if (Failed(hr))
            return hr;
    }
    return S_OK;
}

void DvSplitter::PinGetAllocatorRequirements(const InputPin&, AllocatorProperties* request)
{
    // Asks upstream for at least two more buffers than the video pool, for example 6 with a pool
    // of 4.
    request->buffers = std::max(request->buffers, VideoPoolBuffers + 2);
}

HResult DvSplitter::DeliverVideo(MediaSample& in)
{
    if (!video_ || !video_->IsConnected())
        return S_OK;
    // The frame goes on as it came: same bytes, times and flags.
    const HResult hr = video_->Deliver(in);
    // Success codes other than S_OK are turned into S_OK.
    return Failed(hr) ? hr : S_OK;
}

void DvSplitter::DecodeAudio(Pair& pair, int index, std::span<const uint8_t> frame, const DvSystem* frameSystem,
                             const std::optional<DvAudioFormat>& format, int64_t frameIndex)
{
    int samples = 0;
    // A frame without a readable format keeps the stream's rate, so it never goes through the
    // converter.
    int rate = rate_;
    bool decoded = false;
    if (format) {
        samples = format->samples;
        rate = format->sampleRate;
        // A pair index beyond the pairs this frame carries stays undecoded, giving silence of the
        // frame's own count.
        if (index < format->pairs()) {
            const std::span<int16_t> pcm(pair.pcm.data(), std::size_t(samples) * 2);
            const int errors = DecodeDvAudioPair(frame, *frameSystem, *format, index, pcm);
            // A negative error count means the pair could not be decoded at all, and the frame
            // falls back to silence.
            decoded = errors >= 0;
            if (errors > 0)
                ConcealDvAudioErrors(pcm, 2, pair.lastGood);
            else if (errors == 0 && samples > 0)
                std::copy_n(pcm.end() - 2, 2, pair.lastGood.begin());  // what concealing keeps
        }
    } else {
        // With no format, the count is the standard one at the stream's rate for this frame index,
        // using the frame's own system when its size names one, else the connected one.
        samples = DvAudioStandardSamples(frameSystem ? *frameSystem : *system_, rate_, frameIndex);
    }
    if (!decoded) {
        // Once silence is written, lastGood is cleared so that no later concealment holds on to an
        // earlier frame's sample.
        std::fill_n(pair.pcm.begin(), std::size_t(samples) * 2, int16_t(0));
        pair.lastGood = {};
    }
    pair.samples = samples;
    pair.rate = rate;
}

HResult DvSplitter::DeliverAudio(Pair& pair, const MediaSample& in)
{
    // At the output's rate, after what the converter held of earlier frames.
    const int rate = pair.rate;
    const std::span<const int16_t> pcm(pair.pcm.data(), std::size_t(pair.samples) * 2);
    out_.clear();
    // A frame at another rate goes through the converter together with its history; a frame at the
    // stream's rate first drains what the converter held, so that sound comes out ahead of this
    // frame's.
    if (rate != rate_) {
        // A conversion failure is reported to the graph, and E_FAIL ends the streaming of this
        // frame.
        if (!pair.converter.Convert(pcm, rate, out_)) {
            NotifyError(E_FAIL, QStringLiteral("The sound of a frame cannot be converted from %1 Hz to %2 Hz.")
                                    .arg(rate)
                                    .arg(rate_));
            return E_FAIL;
        }
    } else {
        pair.converter.Drain(out_);
        out_.insert(out_.end(), pcm.begin(), pcm.end());
    }
    return SendPcm(pair, &in);
}

HResult DvSplitter::SendPcm(Pair& pair, const MediaSample* in)
{
    SamplePtr out;
    HResult hr = pair.pin->GetDeliveryBuffer(&out);
    if (Failed(hr))
        return hr;
    const int32_t samples = int32_t(out_.size() / 2);
    const int32_t bytes = samples * 4;
    // out_ is interleaved stereo: 3840 values give 1920 sample frames and 7680 bytes; if the
    // buffer is smaller, nothing is sent.
    if (bytes > out->GetSize())
        return VFW_E_BUFFER_OVERFLOW;
    StorePcm(out->GetPointer(), out_);
    out->SetActualDataLength(bytes);
    if (int64_t start = 0, stop = 0; in && in->GetTime(&start, &stop) == S_OK)
        out->SetTime(start, stop);
    // Media times count the sample frames sent on this pair since the last reset: after a first
    // sample of 1920 frames, the next one starts at 1920.
    out->SetMediaTime(pair.samplesSent, pair.samplesSent + samples);
    pair.samplesSent += samples;
    // Every PCM sample is marked as a sync point; its discontinuity and preroll flags are copied
    // from the input frame, when there is one.
    out->SetSyncPoint(true);
    if (in) {
        out->SetDiscontinuity(in->IsDiscontinuity());
        out->SetPreroll(in->IsPreroll());
    }
    hr = pair.pin->Deliver(*out);
    return Failed(hr) ? hr : S_OK;
}

}  // namespace ts
