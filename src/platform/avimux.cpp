#include "platform/avimux.h"

#include "media/avitags.h"
#include "platform/formatblocks.h"
#include "platform/platformlog.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <numeric>

namespace ts {

namespace {

constexpr int MaxInputs = 100;  // stream numbers of AVI chunk ids have two digits
constexpr int MaxSpareBuffers = 8;

struct FrameRate {
    uint32_t rate, scale;
};

// Rates whose AvgTimePerFrame (100 ns, rounded) does not give back the exact fraction.
constexpr std::array<FrameRate, 8> CommonRates = {{
    {24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {50, 1}, {60000, 1001}, {60, 1}}};

FrameRate RateFromFrameTime(int64_t frameTime)
{
    if (frameTime <= 0)
        return {25, 1};
    for (const FrameRate& r : CommonRates) {
        const int64_t t = (int64_t(r.scale) * 10000000 + r.rate / 2) / r.rate;
        if (std::llabs(t - frameTime) <= 1)
            return r;
    }
    const int64_t g = std::gcd(int64_t(10000000), frameTime);
    if (frameTime / g > int64_t(UINT32_MAX))
        return {10000000, uint32_t(std::min<int64_t>(frameTime, UINT32_MAX))};
    return {uint32_t(10000000 / g), uint32_t(frameTime / g)};
}

// The DV system of interleaved frames: from the frame size when the type has one, else
// from the 50/60 bit (PC3 bit 5, 1 = 625/50) of the VAUX or AAUX source pack.
const DvSystem& SystemOfInterleaved(const MediaType& type, const DvInfo& info)
{
    if (const DvSystem* s = DvSystemForFrameSize(type.sampleSize))
        return *s;
    const uint32_t source = info.vauxSrc ? info.vauxSrc : info.aauxSrc;
    return source ? DvSystemOfSourcePayload(source) : DvPal;
}

struct TrackSpec {
    AviWriter::StreamSpec stream;
    bool countsBytes = false;
    int64_t frameTime = 0;
    uint32_t avgBytesPerSec = 0;
    bool mainCandidate = false;
};

// What the input type becomes in the file; nothing for a type the mux takes no stream of.
std::optional<TrackSpec> SpecFor(const MediaType& type)
{
    TrackSpec t;
    if (type.majorType == MajorType::Interleaved && type.formatType == FormatType::DvInfo) {
        const auto info = DecodeDvInfo(type.format);
        if (!info)
            return std::nullopt;
        const DvSystem& system = SystemOfInterleaved(type, *info);
        t.stream = AviWriter::DvType1Stream(system, type.format.left(FormatLayout::DvInfoSize));
        t.frameTime = system.avgTimePerFrame;
        t.mainCandidate = true;
        return t;
    }
    if (type.majorType == MajorType::Video && type.formatType == FormatType::VideoInfo) {
        const auto vih = DecodeVideoInfoHeader(type.format);
        if (!vih)
            return std::nullopt;
        const DvSystem* dv = type.subtype == Subtype::Dvsd
                                 ? DvSystemForFrameSize(vih->bmi.sizeImage ? vih->bmi.sizeImage : type.sampleSize)
                                 : nullptr;
        if (dv) {
            t.stream = AviWriter::DvVideoStream(*dv);
            // DV stored under another code ("CDVC"...) keeps it.
            if (vih->bmi.compression != 0)
                t.stream.handler = vih->bmi.compression;
            t.frameTime = dv->avgTimePerFrame;
        } else {
            const FrameRate r = RateFromFrameTime(vih->avgTimePerFrame);
            t.stream.type = MajorType::Video;
            t.stream.handler = vih->bmi.compression;
            t.stream.rate = r.rate;
            t.stream.scale = r.scale;
            t.stream.width = vih->bmi.width;
            t.stream.height = int(std::min<int64_t>(std::llabs(int64_t(vih->bmi.height)), INT32_MAX));  // bottom-up: positive
            t.frameTime = vih->avgTimePerFrame > 0 ? vih->avgTimePerFrame : DvPal.avgTimePerFrame;
        }
        // The 'strf' of a video stream is the bitmap header and whatever follows it.
        t.stream.format = type.format.mid(FormatLayout::VideoInfoBitmapOffset);
        t.mainCandidate = true;
        return t;
    }
    if (type.majorType == MajorType::Audio && type.formatType == FormatType::WaveFormatEx) {
        const auto wfx = DecodeWaveFormatEx(type.format);
        if (!wfx || wfx->blockAlign == 0 || wfx->avgBytesPerSec == 0)
            return std::nullopt;
        // Time counts sample blocks: dwRate/dwScale = bytes per second / bytes per block.
        t.stream.type = MajorType::Audio;
        t.stream.scale = wfx->blockAlign;
        t.stream.rate = wfx->formatTag == Subtype::Pcm && wfx->samplesPerSec > 0
                            ? wfx->samplesPerSec * wfx->blockAlign
                            : wfx->avgBytesPerSec;
        t.stream.sampleSize = wfx->blockAlign;
        t.stream.format = type.format;
        if (t.stream.format.size() < FormatLayout::WaveFormatExSize)
            t.stream.format.append(QByteArray(FormatLayout::WaveFormatExSize - t.stream.format.size(), '\0'));
        t.countsBytes = true;
        t.avgBytesPerSec = t.stream.rate;
        return t;
    }
    return std::nullopt;
}

}  // namespace

AviMux::AviMux() : BaseFilter(QStringLiteral("AVI Mux"))
{
    output_ = AddOutputPin(QStringLiteral("AVI Out"));
    UpdateFreeInput();
}

AviMux::~AviMux() = default;

InputPin* AviMux::FreeInput() const
{
    return GetInputPin(PinCount() - 1);
}

void AviMux::UpdateFreeInput()
{
    // Free inputs other than the last go; a connected last input gets a free one after it.
    std::vector<Pin*> stale;
    for (int i = 1; i + 1 < PinCount(); ++i)
        if (!GetPin(i)->IsConnected())
            stale.push_back(GetPin(i));
    for (Pin* pin : stale)
        RemovePin(pin);
    Pin* last = GetPin(PinCount() - 1);
    if (last == output_ || (last->IsConnected() && PinCount() - 1 < MaxInputs))
        AddInputPin(QStringLiteral("Input %1").arg(++inputsMade_, 2, 10, QLatin1Char('0')));
}

QString AviMux::ErrorText() const
{
    std::lock_guard lock(mutex_);
    return error_;
}

// --- Properties ---------------------------------------------------------------------------------

HResult AviMux::Load(const MediaPropertyBag& bag)
{
    if (State() != FilterState::Stopped)
        return VFW_E_NOT_STOPPED;
    static const QString prefix = QStringLiteral("INFO/");
    QString key, value;
    for (int i = 0; bag.EnumProperty(i, &key, &value) == S_OK; ++i) {
        if (!key.startsWith(prefix) || key.size() != prefix.size() + 4)
            continue;
        const QString code = key.mid(prefix.size());
        // Chunk ids are four printable ASCII characters.
        if (!std::all_of(code.begin(), code.end(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7F; }))
            continue;
        const FourCC id = FourCCFromText(code);
        auto it = std::find_if(info_.begin(), info_.end(), [&](const auto& item) { return item.first == id; });
        if (it != info_.end())
            it->second = value;
        else
            info_.emplace_back(id, value);
    }
    return S_OK;
}

void AviMux::SetVideoProperties(const InputPin* input, const QByteArray& properties)
{
    for (auto& item : properties_)
        if (item.first == input) {
            item.second = properties;
            return;
        }
    properties_.emplace_back(input, properties);
}

// --- Connections --------------------------------------------------------------------------------

HResult AviMux::PinCheckMediaType(const Pin& pin, const MediaType& type)
{
    if (&pin == output_)
        return type.majorType == MajorType::Stream && (type.subtype == Subtype::Avi || type.subtype == Subtype::Any)
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    return SpecFor(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HResult AviMux::PinGetMediaType(const Pin& pin, int position, MediaType* type)
{
    if (&pin != output_ || position > 0)
        return VFW_S_NO_MORE_ITEMS;
    if (position < 0)
        return E_INVALIDARG;
    *type = MediaType();
    type->majorType = MajorType::Stream;
    type->subtype = Subtype::Avi;
    return S_OK;
}

bool AviMux::PinHasOwnPool(const OutputPin&) const
{
    return false;  // the file is written through the sink downstream
}

HResult AviMux::PinCompleteConnect(Pin& pin, Pin& peer)
{
    if (&pin == output_) {
        if (!static_cast<InputPin&>(peer).GetByteSink()) {
            qCDebug(lcPlatform) << "AVI Mux: the filter downstream offers no byte sink";
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        return S_OK;
    }
    UpdateFreeInput();
    return S_OK;
}

// --- States -------------------------------------------------------------------------------------

HResult AviMux::Pause()
{
    if (State() == FilterState::Stopped) {
        const HResult hr = StartRun();
        if (Failed(hr))
            return hr;
    }
    return BaseFilter::Pause();
}

HResult AviMux::StartRun()
{
    std::lock_guard lock(mutex_);
    writer_.reset();
    tracks_.clear();
    mainTrack_ = -1;
    queuedBytes_ = 0;
    failed_ = false;
    finished_ = false;
    error_.clear();

    ByteSink* sink = output_->IsConnected() ? output_->ConnectedInput()->GetByteSink() : nullptr;
    if (!sink) {
        error_ = QStringLiteral("The AVI mux has no file to write into.");
        NotifyError(VFW_E_NOT_CONNECTED, error_);
        return VFW_E_NOT_CONNECTED;
    }
    writer_ = std::make_unique<AviWriter>(*sink);
    writer_->setRiffLimit(riffLimit_);
    for (const auto& [id, bytes] : copiedInfo_)
        writer_->addInfoBytes(id, bytes);
    for (const auto& [id, text] : info_)
        writer_->addInfo(id, text);
    for (Pin* pin : Pins()) {
        if (pin == output_ || !pin->IsConnected())
            continue;
        const auto spec = SpecFor(pin->CurrentMediaType());
        if (!spec)
            continue;  // cannot happen: the connection checked the type
        Track t;
        t.pin = static_cast<InputPin*>(pin);
        AviWriter::StreamSpec stream = spec->stream;
        for (const auto& [input, properties] : properties_)
            if (input == pin && stream.type != avi::Auds)
                stream.properties = properties;
        t.stream = writer_->addStream(stream);
        t.countsBytes = spec->countsBytes;
        t.dvInfoFromFrame = stream.type == avi::Iavs;
        t.frameTime = spec->frameTime;
        t.avgBytesPerSec = spec->avgBytesPerSec;
        if (mainTrack_ < 0 && spec->mainCandidate)
            mainTrack_ = int(tracks_.size());
        tracks_.push_back(std::move(t));
    }
    if (tracks_.empty()) {
        error_ = QStringLiteral("The AVI mux has no connected input.");
        writer_.reset();
        NotifyError(VFW_E_NOT_CONNECTED, error_);
        return VFW_E_NOT_CONNECTED;
    }
    if (mainTrack_ < 0)
        mainTrack_ = 0;
    return S_OK;
}

HResult AviMux::Stop()
{
    {
        std::lock_guard lock(mutex_);
        // An unfinished file stays unfinished: the file writer removes it.
        writer_.reset();
        tracks_.clear();
        queuedBytes_ = 0;
        spare_.clear();
    }
    return BaseFilter::Stop();
}

// --- Streaming ----------------------------------------------------------------------------------

AviMux::Track* AviMux::FindTrack(const Pin& pin)
{
    for (Track& t : tracks_)
        if (t.pin == &pin)
            return &t;
    return nullptr;
}

void AviMux::Fail(const QString& message)
{
    if (failed_)
        return;
    failed_ = true;
    error_ = message;
    NotifyError(E_FAIL, message);
}

HResult AviMux::PinReceive(InputPin& pin, MediaSample& sample)
{
    std::lock_guard lock(mutex_);
    if (failed_)
        return E_FAIL;
    Track* track = FindTrack(pin);
    if (!track || track->ended || finished_)
        return S_FALSE;

    const int32_t length = sample.GetActualDataLength();
    int64_t start = 0, stop = 0;
    if (sample.GetTime(&start, &stop) != S_OK) {
        start = track->nextTime;
        stop = start + (track->countsBytes
                            ? int64_t(__int128(length) * 10000000 / std::max<uint32_t>(track->avgBytesPerSec, 1))
                            : track->frameTime);
    }
    track->nextTime = stop;
    track->lastStop = std::max(stop, start);
    // An empty audio sample is nothing; an empty video sample is a dropped frame and keeps
    // its place in time as an empty chunk.
    if (length <= 0 && track->countsBytes)
        return S_OK;

    if (track->dvInfoFromFrame)
        TakeDvInfo(*track, sample);

    Chunk chunk;
    chunk.start = start;
    chunk.borrowed = &sample;
    chunk.size = std::size_t(std::max(length, 0));
    chunk.keyFrame = sample.IsSyncPoint() || track->countsBytes;
    track->queue.push_back(std::move(chunk));
    Drain(false);

    // Still waiting for another input: keep a copy, the sample goes back to its pool.
    if (!track->queue.empty() && track->queue.back().borrowed) {
        Chunk& waiting = track->queue.back();
        std::vector<uint8_t> copy;
        if (!spare_.empty()) {
            copy = std::move(spare_.back());
            spare_.pop_back();
        }
        const uint8_t* bytes = waiting.borrowed->GetPointer();
        copy.assign(bytes, bytes + waiting.size);
        waiting.owned = std::move(copy);
        waiting.borrowed = nullptr;
        queuedBytes_ += int64_t(waiting.size);
        if (queuedBytes_ > MaxQueuedBytes)
            Drain(false);
    }
    return failed_ ? E_FAIL : S_OK;
}

void AviMux::TakeDvInfo(Track& track, const MediaSample& frame)
{
    const int32_t length = frame.GetActualDataLength();
    const DvSystem* system = DvSystemForFrameSize(std::size_t(std::max(length, 0)));
    if (!system)
        return;  // a damaged or dropped frame: the next one tells
    track.dvInfoFromFrame = false;
    // What the connection said: the DV muxer's sound, the VAUX packs of the source's block.
    const std::optional<DvInfo> declared = DecodeDvInfo(track.pin->CurrentMediaType().format);
    DvInfo info = DvInfoFromFrame(frame.GetPointer(), std::size_t(length));
    // Readers take the system and the aspect from the VAUX packs of the block, the sound
    // from its AAUX packs: the first frame's, so that they agree with the frames whatever
    // the type upstream carried (a re-encoded picture or a 'vids' stream has no DVINFO).
    // A pack the frame lacks keeps the declared one; a frame and a type without VAUX source
    // pack get one; its 50/60 bit is always the frames' system.
    if (declared) {
        const auto keep = [](uint32_t& mine, uint32_t theirs) {
            if (mine == 0)
                mine = theirs;
        };
        keep(info.aauxSrc, declared->aauxSrc);
        keep(info.aauxCtl, declared->aauxCtl);
        keep(info.aauxSrc1, declared->aauxSrc1);
        keep(info.aauxCtl1, declared->aauxCtl1);
        keep(info.vauxSrc, declared->vauxSrc);
        keep(info.vauxCtl, declared->vauxCtl);
    }
    constexpr uint32_t palBit = 0x200000;  // PC3 bit 5 of the VAUX source pack: 625/50
    if (info.vauxSrc == 0) {
        // PC1 no channel number; PC2 colour, no source linking, channel unknown; PC3 source
        // type camera (bits 6-7) and STYPE 0 (SD 25 Mb/s); PC4 no tuner category.
        info.vauxSrc = 0xFF | 0xFF << 8 | 0xC0 << 16 | 0xFFu << 24;
    }
    info.vauxSrc = system->ntsc ? info.vauxSrc & ~palBit : info.vauxSrc | palBit;
    writer_->setStreamFormat(track.stream, EncodeDvInfo(info));
}

AviMux::Track* AviMux::EarliestHead()
{
    Track* best = nullptr;
    for (Track& t : tracks_) {
        if (t.queue.empty())
            continue;
        // Tracks are in pin order, so on equal times the earlier input wins.
        if (!best || t.queue.front().start < best->queue.front().start)
            best = &t;
    }
    return best;
}

bool AviMux::MayWrite(const Track& track) const
{
    const int64_t time = track.queue.front().start;
    for (const Track& other : tracks_) {
        if (&other == &track || other.ended || !other.queue.empty())
            continue;  // an input with queued chunks is later than this one already
        // The other input's next sample starts at its last stop or later: this chunk goes
        // first when it starts before that, or at the same time on an earlier pin (tracks
        // are in pin order).
        const bool earlierPin = &track < &other;
        if (time > other.lastStop || (time == other.lastStop && !earlierPin))
            return false;
    }
    return true;
}

void AviMux::Drain(bool force)
{
    while (!failed_) {
        Track* track = EarliestHead();
        if (!track)
            return;
        if (!force && queuedBytes_ <= MaxQueuedBytes && !MayWrite(*track))
            return;
        if (!WriteFront(*track))
            return;
    }
}

bool AviMux::WriteFront(Track& track)
{
    Chunk& chunk = track.queue.front();
    // A sample being received is written from its own bytes: the file writer holds it
    // until they are stored, rather than copying them.
    if (!writer_->writeChunk(track.stream, chunk.data(), chunk.size, chunk.keyFrame, chunk.borrowed)) {
        Fail(writer_->errorText());
        return false;
    }
    if (&track == &tracks_[std::size_t(mainTrack_)])
        NotifyPosition(track.pin->SegmentStart() + chunk.start);
    if (!chunk.borrowed) {
        queuedBytes_ -= int64_t(chunk.size);
        if (int(spare_.size()) < MaxSpareBuffers)
            spare_.push_back(std::move(chunk.owned));
    }
    track.queue.pop_front();
    return true;
}

HResult AviMux::PinEndOfStream(InputPin& pin)
{
    bool deliver = false;
    {
        std::lock_guard lock(mutex_);
        Track* track = FindTrack(pin);
        if (!track || track->ended || finished_)
            return S_OK;
        track->ended = true;
        Drain(false);
        if (std::all_of(tracks_.begin(), tracks_.end(), [](const Track& t) { return t.ended; })) {
            Drain(true);
            if (!failed_ && !writer_->finish())
                Fail(writer_->errorText());
            finished_ = true;
            deliver = true;
        }
    }
    // Also after a failure, so that the graph completes; the writer then drops the file.
    if (deliver && output_->IsConnected())
        output_->DeliverEndOfStream();
    return S_OK;
}

HResult AviMux::PinBeginFlush(InputPin& pin)
{
    {
        std::lock_guard lock(mutex_);
        if (Track* track = FindTrack(pin)) {
            for (const Chunk& c : track->queue)
                if (!c.borrowed)
                    queuedBytes_ -= int64_t(c.size);
            track->queue.clear();
        }
    }
    return BaseFilter::PinBeginFlush(pin);
}

HResult AviMux::PinEndFlush(InputPin& pin)
{
    {
        std::lock_guard lock(mutex_);
        if (Track* track = FindTrack(pin)) {
            track->ended = false;
            track->lastStop = 0;
            track->nextTime = 0;
        }
    }
    return BaseFilter::PinEndFlush(pin);
}

// --- Seeking ------------------------------------------------------------------------------------

MediaSeeking* AviMux::Upstream() const
{
    // The nearest seekable filter up any input, breadth first.
    std::vector<const BaseFilter*> level = {this};
    for (int depth = 0; depth < 32 && !level.empty(); ++depth) {
        std::vector<const BaseFilter*> next;
        for (const BaseFilter* f : level)
            for (Pin* pin : f->Pins()) {
                if (pin->Direction() != PinDirection::Input || !pin->IsConnected())
                    continue;
                BaseFilter& up = pin->ConnectedTo()->Filter();
                if (MediaSeeking* s = up.Seeking(); s && &up != this)
                    return s;
                next.push_back(&up);
            }
        level = std::move(next);
    }
    return nullptr;
}

bool AviMux::IsFormatSupported(TimeFormat format) const
{
    MediaSeeking* s = Upstream();
    return s ? s->IsFormatSupported(format) : format == TimeFormat::MediaTime;
}

HResult AviMux::GetDuration(int64_t* duration) const
{
    MediaSeeking* s = Upstream();
    return s ? s->GetDuration(duration) : E_NOTIMPL;
}

HResult AviMux::GetPositions(int64_t* start, int64_t* stop) const
{
    MediaSeeking* s = Upstream();
    return s ? s->GetPositions(start, stop) : E_NOTIMPL;
}

HResult AviMux::SetPositions(std::optional<int64_t> start, std::optional<int64_t> stop)
{
    MediaSeeking* s = Upstream();
    return s ? s->SetPositions(start, stop) : E_NOTIMPL;
}

HResult AviMux::ConvertTimeFormat(int64_t* target, TimeFormat targetFormat, int64_t source,
                                  TimeFormat sourceFormat) const
{
    MediaSeeking* s = Upstream();
    return s ? s->ConvertTimeFormat(target, targetFormat, source, sourceFormat) : E_NOTIMPL;
}

}  // namespace ts
