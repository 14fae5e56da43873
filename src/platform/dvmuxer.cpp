/*
 * Merges DV video frames with up to MaxAudioPairs PCM inputs and sends each frame out with the
 * sound written into its audio blocks. Pause, when leaving Stopped, turns the connected audio
 * inputs into tracks_ and fixes the rate and the sample buffers; Stop, new segments and flushes
 * reset the streaming state under mutex_. PinReceive routes each sample under the lock to
 * ReceiveVideo, which queues the frame in pending_, or to ReceiveAudio, which queues stereo
 * samples in the track. PlaceTrack places each track against the segment's first frame, and
 * EmitReady sends frames whose sound has all arrived. For each frame, Emit takes every track's
 * samples into pcm_ and encodes them before delivering.
 */
#include "platform/dvmuxer.h"

#include "base/littleendian.h"
#include "platform/dvsplitter.h"
#include "platform/formatblocks.h"
#include "platform/memallocator.h"
#include "platform/platformlog.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace ts {

namespace {

// The four payload bytes of a pack as DVINFO stores them (PC1 lowest).
uint32_t PackPayload(const DvPack& pack)
{
    // Byte 0 of the pack is skipped, and bytes 1 to 4 are read as one little-endian word, so byte
    // 1 lands in the lowest eight bits.
    return ReadLe32(pack.data() + 1);
}

// Gives the wave format only for audio PCM described by a WaveFormatEx that is 16-bit, mono or
// stereo, and packed (blockAlign of 2 per channel), at a rate listed in DvAudioRates. In every
// other case it gives nullopt, and callers treat that as "not an audio input".
std::optional<WaveFormatEx> PcmFormat(const MediaType& type)
{
    if (type.majorType != MajorType::Audio || type.subtype != Subtype::Pcm ||
        type.formatType != FormatType::WaveFormatEx)
        return std::nullopt;
    const auto wfx = DecodeWaveFormatEx(type.format);
    if (!wfx || wfx->formatTag != Subtype::Pcm || wfx->bitsPerSample != 16 ||
        (wfx->channels != 1 && wfx->channels != 2) || wfx->blockAlign != wfx->channels * 2)
        return std::nullopt;
    if (std::find(DvAudioRates.begin(), DvAudioRates.end(), int(wfx->samplesPerSec)) == DvAudioRates.end())
        return std::nullopt;
    return wfx;
}

}  // namespace

// Only the video input and the output exist at first; the first audio input is added when the
// video input connects (PinCompleteConnect).
DvMuxer::DvMuxer() : BaseFilter(QStringLiteral("DV Muxer"))
{
    video_ = AddInputPin(QStringLiteral("Video"));
    output_ = AddOutputPin(QStringLiteral("Output"));
}

InputPin* DvMuxer::FreeAudioInput() const
{
    for (InputPin* pin : audioPins_)
        if (!pin->IsConnected())
            return pin;
    return nullptr;
}

// Adds an audio input only when the pin just before the output is the video input or a connected
// audio input. Example: pins [video, Audio 1, output]; connecting Audio 1 inserts Audio 2 at index
// 2, and the output moves to 3.
void DvMuxer::EnsureFreeAudioInput()
{
    Pin* beforeOutput = GetPin(PinCount() - 2);
    if (beforeOutput != video_ && beforeOutput && !beforeOutput->IsConnected())
        return;
    // The new pin is inserted before the output, so the output always stays last.
    InputPin* pin = AddInputPin(QStringLiteral("Audio %1").arg(audioPins_.size() + 1), PinCount() - 1);
    audioPins_.push_back(pin);
}

// Walks the pins in pin order, so the first entry is the lowest-index connected audio input, which
// becomes pair 1. `except` keeps a pin that is reconnecting from counting against itself.
std::vector<InputPin*> DvMuxer::ConnectedAudioInputs(const InputPin* except) const
{
    std::vector<InputPin*> connected;
    for (Pin* pin : Pins())
        if (pin != video_ && pin != except && pin->Direction() == PinDirection::Input && pin->IsConnected())
            connected.push_back(static_cast<InputPin*>(pin));
    return connected;
}

// Gives 0 when the pin's current type is not acceptable PCM, for example when the pin has no type.
int DvMuxer::InputRate(const InputPin& pin) const
{
    const auto wfx = PcmFormat(pin.CurrentMediaType());
    return wfx ? int(wfx->samplesPerSec) : 0;
}

// With two pairs the sound is 12-bit, otherwise 16-bit. Example: rate 44100 with one pair gives
// 16-bit unlocked sound with the standard count for frame `index`.
DvAudioFormat DvMuxer::FreshFormat(const DvSystem& system, int rate, int pairs, int64_t index)
{
    DvAudioFormat format;
    format.sampleRate = rate;
    format.bits = pairs == 2 ? 12 : 16;
    format.secondPair = pairs == 2;
    // The standard sequences are those of locked sound; 44.1 kHz has no locked mode.
    format.locked = rate != 44100;
    format.samples = DvAudioStandardSamples(system, rate, index);
    return format;
}

// Gives an empty type until the video input is connected with a type of a known DV system, so the
// output can only be connected after the video input.
MediaType DvMuxer::OutputType() const
{
    const DvSystem* system = DvSystemOfVideoType(video_->CurrentMediaType());
    if (!video_->IsConnected() || !system)
        return {};
    DvInfo info = DvInfoOfVideoType(video_->CurrentMediaType()).value_or(DvInfo());
    const std::vector<InputPin*> audio = ConnectedAudioInputs();
    if (!audio.empty()) {
        // A third connected input is ignored here, just as Pause ignores it.
        const int pairs = std::min<int>(int(audio.size()), MaxAudioPairs);
        // The rate is that of the first connected audio input, and the packs describe frame index
        // 0.
        const DvAudioFormat format = FreshFormat(*system, InputRate(*audio.front()), pairs, 0);
        info.aauxSrc = PackPayload(MakeAauxSourcePack(*system, format, 0));
        info.aauxCtl = PackPayload(MakeAauxSourceControlPack(true));
        info.aauxSrc1 = PackPayload(MakeAauxSourcePack(*system, format, 1));
        info.aauxCtl1 = PackPayload(MakeAauxSourceControlPack(format.bits == 16 || format.secondPair));
    }
    return MakeDvInterleavedType(info, uint32_t(system->frameSize));
}

// The output accepts only the type OutputType offers now, so connecting audio inputs later changes
// what the output accepts.
HResult DvMuxer::PinCheckMediaType(const Pin& pin, const MediaType& type)
{
    if (&pin == video_)
        return type.majorType == MajorType::Video && type.subtype == Subtype::Dvsd && DvSystemOfVideoType(type)
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    if (&pin == output_) {
        const MediaType offered = OutputType();
        return !offered.isEmpty() && type.matches(offered) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    const auto wfx = PcmFormat(type);
    if (!wfx)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const std::vector<InputPin*> others = ConnectedAudioInputs(static_cast<const InputPin*>(&pin));
    // Example: with one other input at 48 kHz, a second input at 32 kHz is still refused, because
    // both pairs must be 32 kHz.
    if (others.size() >= std::size_t(MaxAudioPairs))
        return VFW_E_TYPE_NOT_ACCEPTED;
    // Two pairs exist only as 12-bit sound, which is 32 kHz.
    if (!others.empty() && (wfx->samplesPerSec != 32000 || InputRate(*others.front()) != 32000))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

// Only the output offers a type, and only one, at position 0; the inputs offer none.
HResult DvMuxer::PinGetMediaType(const Pin& pin, int position, MediaType* type)
{
    if (position < 0)
        return E_INVALIDARG;
    if (&pin != output_ || position > 0)
        return VFW_S_NO_MORE_ITEMS;
    MediaType offered = OutputType();
    if (offered.isEmpty())
        return VFW_S_NO_MORE_ITEMS;
    *type = std::move(offered);
    return S_OK;
}

// The size is the largest of the request, the DV frame size and the upstream allocator's buffers,
// because Emit copies a frame whole and fails with VFW_E_BUFFER_OVERFLOW when it does not fit.
HResult DvMuxer::PinDecideBufferSize(const OutputPin&, const AllocatorProperties& request,
                                     AllocatorProperties* properties)
{
    const DvSystem* system = DvSystemOfVideoType(video_->CurrentMediaType());
    if (!system)
        return E_UNEXPECTED;
    // Frames pass whole: as large as a DV frame, or as the largest sample upstream sends.
    int32_t size = std::max(request.bufferSize, system->frameSize);
    if (OutputPin* upstream = video_->ConnectedOutput(); upstream && upstream->Allocator())
        size = std::max(size, upstream->Allocator()->GetProperties().bufferSize);
    properties->buffers = std::max(request.buffers, PoolBuffers);
    properties->bufferSize = size;
    return S_OK;
}

// Called for every input, the video input included; the first video connection is what creates
// Audio 1.
HResult DvMuxer::PinCompleteConnect(Pin& pin, Pin&)
{
    if (pin.Direction() == PinDirection::Input)
        EnsureFreeAudioInput();
    return S_OK;
}

// Tracks, rate and buffers are fixed only when leaving Stopped, so inputs connected while running
// get no track, and PinReceive ignores them.
HResult DvMuxer::Pause()
{
    if (State() == FilterState::Stopped) {
        std::lock_guard lock(mutex_);
        tracks_.clear();
        rate_ = 0;
        for (InputPin* pin : ConnectedAudioInputs()) {
            if (int(tracks_.size()) == MaxAudioPairs)
                break;
            Track track;
            track.pin = pin;
            // A mono input keeps 1 channel; any other input is read as stereo.
            track.channels = PcmFormat(pin->CurrentMediaType()).value_or(WaveFormatEx{}).channels == 1 ? 1 : 2;
            tracks_.push_back(std::move(track));
            if (rate_ == 0)
                rate_ = InputRate(*pin);
        }
        const DvSystem* system = DvSystemOfVideoType(video_->CurrentMediaType());
        // Both pcm_ buffers are sized for the largest count either system can take at rate_, as
        // interleaved stereo (times 2). Take fills samples * 2 values, so a frame of either system
        // fits.
        const std::size_t most = std::size_t(std::max(DvAudioMaxSamples(DvNtsc, rate_), DvAudioMaxSamples(DvPal, rate_)));
        for (auto& pcm : pcm_)
            pcm.assign(most * 2, 0);
        // Gives frames whose size matches no DV system a standard sound count, so the tracks stay
        // in step.
        connectedSystem_ = system;
        ResetStreaming();
    }
    return BaseFilter::Pause();
}

// Discards the waiting frames and sound; held upstream samples are released with them.
HResult DvMuxer::Stop()
{
    const HResult hr = BaseFilter::Stop();
    std::lock_guard lock(mutex_);
    ResetStreaming();
    return hr;
}

// `taken` is left alone: positions already given to frames stay given. After an audio-only new
// segment, PlaceTrack places the new sound against that same count.
void DvMuxer::ResetTrack(Track& track)
{
    track.queue.clear();
    track.head = 0;
    track.base = 0;
    track.sawSample = false;
    track.firstTime.reset();
    track.placed = false;
    track.offset = 0;
    track.ended = false;
}

// Buffers of copied frames go back to spare_ for reuse; held samples are released. The tracks keep
// their queued sound and first time but lose their placement, so the next first frame places them
// again.
void DvMuxer::ResetVideo()
{
    while (!pending_.empty()) {
        if (pending_.front().data.capacity() > 0)
            spare_.push_back(std::move(pending_.front().data));
        pending_.pop_front();
    }
    firstVideoTime_.reset();
    videoStarted_ = false;
    framesReceived_ = 0;
    videoEnded_ = false;
    endDelivered_ = false;
    // Positions count from the first frame: every track is placed again against it.
    for (Track& track : tracks_) {
        track.taken = 0;
        track.placed = false;
        track.offset = 0;
    }
}

void DvMuxer::ResetStreaming()
{
    ResetVideo();
    for (Track& track : tracks_)
        ResetTrack(track);
}

// Gives nullptr for an audio input that has no track; PinReceive then drops its samples.
DvMuxer::Track* DvMuxer::FindTrack(const Pin& pin)
{
    for (Track& track : tracks_)
        if (track.pin == &pin)
            return &track;
    return nullptr;
}

HResult DvMuxer::PinReceive(InputPin& pin, MediaSample& sample)
{
    std::lock_guard lock(mutex_);
    // Once end of stream has gone downstream, every sample is answered with S_FALSE.
    if (endDelivered_)
        return S_FALSE;
    if (&pin == video_)
        return ReceiveVideo(sample);
    if (Track* track = FindTrack(pin))
        return ReceiveAudio(*track, sample);
    return S_OK;
}

// Asks the video upstream for HeldFrames + 2 buffers, which is the pool size ReceiveVideo requires
// before it keeps samples instead of copying them.
void DvMuxer::PinGetAllocatorRequirements(const InputPin& pin, AllocatorProperties* request)
{
    if (&pin == video_)
        request->buffers = std::max(request->buffers, HeldFrames + 2);
}

HResult DvMuxer::ReceiveVideo(MediaSample& sample)
{
    PendingFrame frame;
    // A negative data length is treated as an empty frame.
    frame.length = std::max(sample.GetActualDataLength(), 0);
    // Keeping the sample costs no copy; its pool must keep two buffers besides those held
    // here, or the thread that fills it could wait for a buffer only this muxer can free.
    const bool roomUpstream = sample.Pool() && sample.Pool()->GetProperties().buffers >= HeldFrames + 2;
    const auto held = std::count_if(pending_.begin(), pending_.end(), [](const PendingFrame& f) { return bool(f.held); });
    if (roomUpstream && held < HeldFrames) {
        frame.held = SamplePtr(&sample);
    } else {
        if (!spare_.empty()) {
            frame.data = std::move(spare_.back());
            spare_.pop_back();
        }
        frame.data.resize(std::size_t(frame.length));
        std::memcpy(frame.data.data(), sample.GetPointer(), std::size_t(frame.length));
    }
    frame.hasTime = sample.GetTime(&frame.start, &frame.stop) == S_OK;
    frame.hasMediaTime = sample.GetMediaTime(&frame.mediaStart, &frame.mediaStop) == S_OK;
    frame.sync = sample.IsSyncPoint();
    frame.discontinuity = sample.IsDiscontinuity();
    frame.preroll = sample.IsPreroll();
    frame.index = framesReceived_++;
    // A size that matches no DV system gives nullptr, and such a frame passes unchanged.
    frame.system = DvSystemForFrameSize(std::size_t(frame.length));
    if (!tracks_.empty()) {
        const int pairs = int(tracks_.size());
        if (frame.system) {
            const std::optional<DvAudioFormat> own = ReadDvAudioFormat(frame.bytes(), *frame.system);
            // The frame's own packs are kept only when they name rate_ and, with two pairs, 12-bit
            // sound. Example: two 32 kHz inputs and a frame marked 16-bit 32 kHz gets fresh 12-bit
            // packs instead.
            if (own && own->sampleRate == rate_ && (pairs == 1 || own->bits == 12)) {
                frame.kept = own;
                // A second pair where the packs say there is none: they must announce it.
                frame.announceSecondPair = pairs == 2 && !own->secondPair;
            }
            // Kept packs keep the frame's own sample count; otherwise the standard count for the
            // frame's index is used.
            frame.samples = frame.kept ? frame.kept->samples : DvAudioStandardSamples(*frame.system, rate_, frame.index);
        } else if (connectedSystem_) {
            frame.samples = DvAudioStandardSamples(*connectedSystem_, rate_, frame.index);
        }
    }
    // The segment's first frame fixes the time that every track is placed against; tracks that
    // already have sound are placed now.
    if (!videoStarted_) {
        videoStarted_ = true;
        if (frame.hasTime)
            firstVideoTime_ = videoSegmentStart_ + frame.start;
        for (Track& track : tracks_)
            PlaceTrack(track);
    }
    pending_.push_back(std::move(frame));
    const HResult hr = EmitReady();
    if (Failed(hr))
        return hr;
    return MaybeEndStream();
}

HResult DvMuxer::ReceiveAudio(Track& track, const MediaSample& sample)
{
    const int channels = track.channels;
    // Counts whole sample frames; trailing bytes of a partial one are ignored. Example: 4000
    // stereo bytes give 1000.
    const int64_t count = sample.GetActualDataLength() / (2 * channels);
    const uint8_t* bytes = sample.GetPointer();
    if (!track.sawSample) {
        track.sawSample = true;
        // Only the segment's first sample sets the track's start time.
        if (int64_t start = 0; sample.GetTime(&start, nullptr) == S_OK)
            track.firstTime = track.segmentStart + start;
    }
    int64_t skip = 0;
    // Example: taken 3200, queued 3000, count 1000: skip 200, so base moves by 200 and 800 samples
    // are queued, starting at position 3200.
    if (track.placed && track.waiting() == 0 && track.queued() < track.taken) {
        // Frames went out without this sound (a bound was reached): it comes too late.
        skip = std::min(count, track.taken - track.queued());
        track.base += skip;
    }
    const std::size_t first = track.queue.size();
    track.queue.resize(first + std::size_t(count - skip) * 2);
    int16_t* to = track.queue.data() + first;
    // Mono input, or a big-endian host, is converted sample by sample, and mono is copied to both
    // channels.
    if (channels == 2 && std::endian::native == std::endian::little) {
        // Interleaved little-endian stereo is the queue's own layout.
        std::memcpy(to, bytes + skip * 4, std::size_t(count - skip) * 4);
    } else {
        for (int64_t i = skip; i < count; ++i) {
            const uint8_t* at = bytes + i * 2 * channels;
            const int16_t left = int16_t(uint16_t(at[0] | at[1] << 8));
            const int16_t right = channels == 2 ? int16_t(uint16_t(at[2] | at[3] << 8)) : left;
            *to++ = left;
            *to++ = right;
        }
    }
    // Sound far ahead of its frames: drop the oldest; its frames get silence instead.
    const int64_t limit = int64_t(rate_) * MaxQueuedSeconds;
    if (track.waiting() > limit) {
        const int64_t drop = track.waiting() - limit;
        track.head += std::size_t(drop) * 2;
        track.base += drop;
        qCDebug(lcPlatform) << Name() << "dropped" << drop << "samples that came too far ahead of the video";
    }
    Compact(track);
    PlaceTrack(track);
    const HResult hr = EmitReady();
    if (Failed(hr))
        return hr;
    return MaybeEndStream();
}

// The offset is the start-time difference in samples: times are divided by 1e7 per second.
// Example: sound starting 0.5 s after the first frame at 48 kHz gives offset 24000, and frames get
// silence until position 24000.
void DvMuxer::PlaceTrack(Track& track)
{
    // Placed against the first frame, by the start times when both have them.
    if (track.placed || !track.sawSample || !videoStarted_)
        return;
    track.offset = 0;
    if (track.firstTime && firstVideoTime_) {
        const double offset = double(*track.firstTime - *firstVideoTime_) * rate_ / 1e7;
        // The clamp keeps the value within llround's range for far-apart times. Without both
        // times, the offset stays 0.
        track.offset = int64_t(std::llround(std::clamp(offset, -1e15, 1e15)));
    }
    track.placed = true;
    // Sound for positions already given to frames (or before the first frame) is dropped.
    DropBefore(track, track.taken);
    Compact(track);
}

// Discards waiting samples whose positions lie before `position`, never more than are waiting.
// Example: queued 100, position 150, waiting 30 gives a drop of 30.
void DvMuxer::DropBefore(Track& track, int64_t position)
{
    if (!track.placed)
        return;
    const int64_t drop = std::clamp<int64_t>(position - track.queued(), 0, track.waiting());
    track.head += std::size_t(drop) * 2;
    track.base += drop;
}

void DvMuxer::Compact(Track& track)
{
    if (track.head == track.queue.size()) {
        track.queue.clear();
        track.head = 0;
    } else if (track.head > 65536 && track.head * 2 > track.queue.size()) {
        track.queue.erase(track.queue.begin(), track.queue.begin() + std::ptrdiff_t(track.head));
        track.head = 0;
    }
}

// A track that is not placed, and has not ended, blocks every frame, because its first sound has
// not come. With no tracks every frame is ready.
bool DvMuxer::FrameReady(const PendingFrame& frame) const
{
    for (const Track& track : tracks_)
        if (!track.ended && !(track.placed && track.arrived() >= track.taken + frame.samples))
            return false;
    return true;
}

// The output is zeroed first, so any gap is silence. `taken` advances even without sound, which is
// how ReceiveAudio knows that later sound for these positions comes too late.
void DvMuxer::Take(Track& track, int samples, std::vector<int16_t>& out)
{
    std::fill_n(out.begin(), std::size_t(samples) * 2, int16_t(0));
    const int64_t begin = track.taken;
    const int64_t end = begin + samples;
    track.taken = end;
    if (!track.placed)
        return;
    DropBefore(track, begin);  // sound before `begin` can no longer be used
    if (track.waiting() > 0 && track.queued() < end) {
        // Example: begin 1000, 1600 samples, queued 1200, arrived 2000: 800 samples are copied
        // from value offset 400, and positions 2000 to 2599 stay silent.
        const int64_t count = std::min(end, track.arrived()) - track.queued();
        std::copy_n(track.queue.begin() + std::ptrdiff_t(track.head), std::size_t(count) * 2,
                    out.begin() + std::ptrdiff_t(track.queued() - begin) * 2);
        track.head += std::size_t(count) * 2;
        track.base += count;
    }
    Compact(track);
}

// Frames leave oldest first. The copy buffer goes back to spare_ even when delivery failed.
HResult DvMuxer::EmitReady()
{
    while (!pending_.empty()) {
        // A full queue lets its oldest frame go with the sound there is.
        if (!FrameReady(pending_.front()) && int(pending_.size()) <= MaxQueuedFrames)
            break;
        PendingFrame frame = std::move(pending_.front());
        pending_.pop_front();
        const HResult hr = Emit(frame);
        if (frame.data.capacity() > 0)
            spare_.push_back(std::move(frame.data));
        if (Failed(hr))
            return hr;
    }
    return S_OK;
}

HResult DvMuxer::Emit(PendingFrame& frame)
{
    for (std::size_t p = 0; p < tracks_.size(); ++p)
        Take(tracks_[p], frame.samples, pcm_[p]);
    if (!output_->IsConnected() || output_->ConnectedInput()->IsFlushing())
        return S_OK;

    // The sample a frame came in goes on itself when the muxer may write into it (nobody
    // else holds it any more) or leaves it as it is; otherwise the frame is copied into a
    // buffer of the output's pool.
    const bool writesSound = frame.system && !tracks_.empty();
    SamplePtr out;
    HResult hr = S_OK;
    if (frame.held && (!writesSound || frame.held->HasSoleOwner())) {
        out = std::move(frame.held);
    } else {
        hr = output_->GetDeliveryBuffer(&out);
        if (Failed(hr))
            return hr;
        if (frame.length > out->GetSize()) {
            NotifyError(VFW_E_BUFFER_OVERFLOW, QStringLiteral("A video frame of %1 bytes is larger than any the stream announced.").arg(frame.length));
            return VFW_E_BUFFER_OVERFLOW;
        }
        std::memcpy(out->GetPointer(), frame.bytes().data(), std::size_t(frame.length));
        frame.held.reset();  // back to its pool at once
    }
    const std::span<uint8_t> bytes(out->GetPointer(), std::size_t(frame.length));

    if (writesSound) {
        const DvSystem& system = *frame.system;
        // With one track, the second pair's samples are silence.
        if (tracks_.size() < 2)  // the second pair is silent
            std::fill_n(pcm_[1].begin(), std::size_t(frame.samples) * 2, int16_t(0));
        // The recording date and time packs are looked up in the frame's VAUX; each missing one is
        // passed as nullptr.
        const auto writePacks = [&](const DvAudioFormat& format) {
            DvPack date, time;
            const bool hasDate = FindVauxPack(bytes, system, DvPackRecDate, date);
            const bool hasTime = FindVauxPack(bytes, system, DvPackRecTime, time);
            WriteAauxPacks(bytes, system, format, hasDate ? &date : nullptr, hasTime ? &time : nullptr);
        };
        if (frame.kept) {
            DvAudioFormat format = *frame.kept;
            // Rewrites the kept packs to announce the second pair, keeping the frame's own count.
            if (frame.announceSecondPair) {
                format.secondPair = true;
                writePacks(format);
            }
            EncodeDvAudioPair(bytes, system, format, 0, pcm_[0]);
            if (format.bits == 12) {
                // The second half's samples are written even where its packs say "no audio".
                format.secondPair = true;
                EncodeDvAudioPair(bytes, system, format, 1, pcm_[1]);
            }
        } else {
            // Fresh packs use this frame's index, so the standard count matches the frame.samples
            // that Take used.
            const DvAudioFormat format = FreshFormat(system, rate_, int(tracks_.size()), frame.index);
            ClearDvAudioSamples(bytes, system);
            writePacks(format);
            for (int p = 0; p < format.pairs(); ++p)
                EncodeDvAudioPair(bytes, system, format, p, pcm_[p]);
        }
    }

    // Times, media times and flags are copied from the incoming sample to the delivered one.
    out->SetActualDataLength(frame.length);
    if (frame.hasTime)
        out->SetTime(frame.start, frame.stop);
    if (frame.hasMediaTime)
        out->SetMediaTime(frame.mediaStart, frame.mediaStop);
    out->SetSyncPoint(frame.sync);
    out->SetDiscontinuity(frame.discontinuity);
    out->SetPreroll(frame.preroll);
    hr = output_->Deliver(*out);
    return Failed(hr) ? hr : S_OK;
}

// End of stream goes downstream once, only after the video has ended and no frame waits; audio
// ends only matter by making frames ready.
HResult DvMuxer::MaybeEndStream()
{
    if (!videoEnded_ || !pending_.empty() || endDelivered_)
        return S_OK;
    endDelivered_ = true;
    if (output_->IsConnected())
        output_->DeliverEndOfStream();
    return S_OK;
}

// An ended track lets its frames go out, padded with silence. A delivery failure here is reported,
// but end of stream is still attempted.
HResult DvMuxer::PinEndOfStream(InputPin& pin)
{
    std::lock_guard lock(mutex_);
    if (&pin == video_) {
        videoEnded_ = true;
    } else if (Track* track = FindTrack(pin)) {
        track->ended = true;
    } else {
        return S_OK;
    }
    const HResult hr = EmitReady();
    if (Failed(hr))
        NotifyError(hr, QStringLiteral("The DV muxer could not deliver its last frames."));
    return MaybeEndStream();
}

// Each input resets only its own state. Only the video's segment is passed downstream, after the
// lock is released.
HResult DvMuxer::PinNewSegment(InputPin& pin, int64_t start, int64_t stop, double rate)
{
    {
        std::lock_guard lock(mutex_);
        if (&pin == video_) {
            videoSegmentStart_ = start;
            ResetVideo();
        } else if (Track* track = FindTrack(pin)) {
            track->segmentStart = start;
            ResetTrack(*track);
        }
    }
    if (&pin == video_ && output_->IsConnected())
        return output_->DeliverNewSegment(start, stop, rate);
    return S_OK;
}

HResult DvMuxer::PinBeginFlush(InputPin& pin)
{
    // Downstream first, so that a delivery blocked there (under the lock) comes back.
    if (&pin == video_ && output_->IsConnected())
        output_->DeliverBeginFlush();
    std::lock_guard lock(mutex_);
    if (&pin == video_)
        ResetVideo();
    else if (Track* track = FindTrack(pin))
        ResetTrack(*track);
    return S_OK;
}

// Resets again, so anything received between begin and end flush is discarded, then passes the end
// flush on outside the lock.
HResult DvMuxer::PinEndFlush(InputPin& pin)
{
    {
        std::lock_guard lock(mutex_);
        if (&pin == video_)
            ResetVideo();
        else if (Track* track = FindTrack(pin))
            ResetTrack(*track);
    }
    if (&pin == video_ && output_->IsConnected())
        return output_->DeliverEndFlush();
    return S_OK;
}

}  // namespace ts
