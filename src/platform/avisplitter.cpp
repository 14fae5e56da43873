/*
 * Reads an AVI file through the byte source of the filter upstream and delivers each of its
 * streams on an output pin of its own. Connecting the input parses the file with AviReader and
 * builds one Stream per AVI stream, with its media type, rate, buffer size and, for audio with a
 * byte rate, a table of byte offsets that gives chunk times. Disconnecting the input removes those
 * pins again. Each run, OnThreadStart turns the segment's start and stop into a range of chunks
 * per stream. DeliverNext then sends one chunk at a time, always the pending one that lies
 * earliest in the file, until every stream has had its end of stream.
 */
#include "platform/avisplitter.h"

#include "media/avitags.h"
#include "media/dvsystem.h"
#include "platform/formatblocks.h"

#include <QByteArray>

#include <algorithm>
#include <limits>

namespace ts {

namespace {

int64_t BytesToTime(int64_t bytes, uint32_t avgBytesPerSec)
{
    // The 128-bit product keeps bytes * 10^7 from overflowing int64 for large files. Only called
    // when countsBytes is set, so the byte rate is never 0. Example: 88200 bytes at 176400 bytes/s
    // give 5000000 (0.5 s).
    return int64_t(__int128(bytes) * 10000000 / avgBytesPerSec);
}

// AvgTimePerFrame as media tools compute it: 10^7 * scale / rate, rounded.
int64_t RoundedFrameTime(uint32_t rate, uint32_t scale)
{
    if (rate == 0)
        return 0;
    // Adding rate / 2 before dividing rounds to nearest. Example: rate 30000, scale 1001 give
    // (10010000000 + 15000) / 30000 = 333667.
    return int64_t((__int128(scale) * 10000000 + rate / 2) / rate);
}

}  // namespace

AviSplitter::AviSplitter() : PushSource(QStringLiteral("AVI Splitter"))
{
    input_ = AddInputPin(QStringLiteral("input pin"));
}

AviSplitter::~AviSplitter()
{
    StopStreamingThread();
}

OutputPin* AviSplitter::StreamPin(int index) const
{
    return index >= 0 && index < int(streams_.size()) ? streams_[size_t(index)].pin : nullptr;
}

int AviSplitter::FindStream(const Pin& pin) const
{
    for (size_t i = 0; i < streams_.size(); ++i)
        if (streams_[i].pin == &pin)
            return int(i);
    return -1;
}

HResult AviSplitter::PinCheckMediaType(const Pin& pin, const MediaType& type)
{
    if (&pin == input_)
        return type.majorType == MajorType::Stream && (type.subtype == Subtype::Any || type.subtype == Subtype::Avi)
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    const int index = FindStream(pin);
    return index >= 0 && type.matches(streams_[size_t(index)].type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HResult AviSplitter::PinGetMediaType(const Pin& pin, int position, MediaType* type)
{
    const int index = FindStream(pin);
    if (index < 0)
        return VFW_S_NO_MORE_ITEMS;
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = streams_[size_t(index)].type;
    return S_OK;
}

HResult AviSplitter::PinDecideBufferSize(const OutputPin& pin, const AllocatorProperties& request,
                                         AllocatorProperties* properties)
{
    const int index = FindStream(pin);
    if (index < 0)
        return E_UNEXPECTED;
    properties->bufferSize = std::max(request.bufferSize, streams_[size_t(index)].bufferSize);
    // Small buffers get more of them, up to HeldPoolBuffers, while their total stays within
    // HeldPoolBytes. The max with 1 keeps the division away from zero.
    const int held = int(std::min<int64_t>(HeldPoolBuffers, HeldPoolBytes / std::max(properties->bufferSize, 1)));
    properties->buffers = std::max({request.buffers, PoolBuffers, held});
    return S_OK;
}

HResult AviSplitter::PinCompleteConnect(Pin& pin, Pin& peer)
{
    if (&pin != input_)
        return S_OK;
    // Cleared first, so a failed parse leaves only this attempt's error text. The old reader_ is
    // kept until a parse succeeds.
    error_.clear();
    ByteSource* source = static_cast<OutputPin&>(peer).GetByteSource();
    if (!source) {
        error_ = QStringLiteral("The upstream filter offers no file to read.");
        return E_UNEXPECTED;
    }
    auto reader = std::make_unique<AviReader>(*source);
    if (!reader->parse()) {
        error_ = reader->errorText();
        return VFW_E_INVALID_FILE_FORMAT;
    }
    reader_ = std::move(reader);
    BuildStreams();
    warning_.clear();
    // Only with a timed video stream (master_) is there a frame count to compare. The promise is
    // the larger of the stream header's length and the file's total frame count, set against the
    // whole chunks the index actually lists.
    if (reader_->cutShort() && master_ >= 0) {
        const AviStream& video = reader_->streams()[size_t(master_)];
        const int64_t promised = std::max<int64_t>(video.header.length, reader_->totalFrames());
        const int64_t there = int64_t(video.chunks.size());
        if (promised > there)
            warning_ = QStringLiteral("the file is cut short: its headers promise %1 frames, the %2 whole frames there are read")
                           .arg(promised)
                           .arg(there);
    }
    return S_OK;
}

QByteArray AviSplitter::PinPeekFirstSample(const OutputPin& pin, int64_t maxBytes)
{
    const int index = FindStream(pin);
    if (index < 0 || !reader_)
        return {};
    // Some writers leave empty chunks where a frame was dropped: the first one with content,
    // among the first few, is what a reader of the stream's content wants.
    constexpr std::size_t LookAhead = 16;
    const auto& chunks = reader_->streams()[size_t(index)].chunks;
    for (std::size_t c = 0; c < std::min(chunks.size(), LookAhead); ++c) {
        if (chunks[c].size == 0)
            continue;
        // A chunk this large is not read at all, so the peek returns nothing rather than skipping
        // to a later chunk.
        if (int64_t(chunks[c].size) > MaxChunkBytes)
            return {};
        QByteArray bytes(qsizetype(chunks[c].size), '\0');
        const int64_t got = reader_->readChunk(index, c, bytes.data(), std::size_t(bytes.size()));
        if (got <= 0)
            return {};
        // The whole chunk is read, then cut to maxBytes.
        bytes.truncate(qsizetype(std::min(got, maxBytes)));
        return bytes;
    }
    return {};
}

MediaType AviSplitter::StreamType(int index) const
{
    return index >= 0 && index < int(streams_.size()) ? streams_[size_t(index)].type : MediaType();
}

bool AviSplitter::HasDvStream() const
{
    return std::any_of(streams_.begin(), streams_.end(), [](const Stream& s) { return s.type.subtype == Subtype::Dvsd; });
}

bool AviSplitter::HasWholeDvFrame() const
{
    for (const Stream& s : streams_) {
        if (s.type.subtype != Subtype::Dvsd)
            continue;
        const auto& chunks = reader_->streams()[size_t(s.index)].chunks;
        // A chunk counts as a whole frame when its size matches the frame size of a DV system. Its
        // content is not read here.
        if (std::any_of(chunks.begin(), chunks.end(), [](const AviIndexEntry& c) { return DvSystemForFrameSize(c.size); }))
            return true;
    }
    return false;
}

void AviSplitter::PinBreakConnect(Pin& pin)
{
    if (&pin != input_)
        return;
    // The output pins belong to the parsed file, so they go with the input connection.
    for (Stream& s : streams_)
        RemovePin(s.pin);
    streams_.clear();
    reader_.reset();
    master_ = -1;
    warning_.clear();
}

void AviSplitter::BuildStreams()
{
    const auto& avi = reader_->streams();
    streams_.resize(avi.size());
    master_ = -1;
    for (size_t i = 0; i < avi.size(); ++i) {
        Stream& s = streams_[i];
        const AviStreamHeader& h = avi[i].header;
        s.index = int(i);
        s.rate = h.rate;
        s.scale = h.scale;
        s.type = MakeStreamType(int(i));
        if (s.type.subtype == Subtype::Dvsd)
            DvStreamRate(int(i), &s.rate, &s.scale);
        if (h.fccType == avi::Auds) {
            if (const auto wfx = DecodeWaveFormatEx(avi[i].format)) {
                s.avgBytesPerSec = wfx->avgBytesPerSec;
                s.blockAlign = wfx->blockAlign;
            }
            // Without a byte rate, audio is timed by chunk number through rate and scale like
            // video.
            s.countsBytes = s.avgBytesPerSec > 0;
        }
        if (s.countsBytes) {
            // Prefix sums of the chunk sizes with one extra entry for the total. Chunks of 4000,
            // 4000 and 2000 bytes give {0, 4000, 8000, 10000}, so chunk c spans byteStart[c] to
            // byteStart[c + 1].
            s.byteStart.reserve(avi[i].chunks.size() + 1);
            int64_t total = 0;
            for (const AviIndexEntry& c : avi[i].chunks) {
                s.byteStart.push_back(total);
                total += c.size;
            }
            s.byteStart.push_back(total);
        }
        int64_t largest = 0;
        for (const AviIndexEntry& c : avi[i].chunks)
            largest = std::max<int64_t>(largest, c.size);
        // The largest chunk sets the buffer size, so every chunk fits one sample. The clamp keeps
        // it between 1 and MaxChunkBytes.
        s.bufferSize = int32_t(std::clamp<int64_t>(largest, 1, MaxChunkBytes));
        // The first video or 'iavs' stream with a usable rate gives the frame rate (FrameRate) and
        // is the one the cut-short check looks at.
        if (master_ < 0 && (h.fccType == avi::Vids || h.fccType == avi::Iavs) && s.rate > 0 && s.scale > 0)
            master_ = int(i);
    }
    // Output pins in stream order, before the input.
    for (size_t i = 0; i < streams_.size(); ++i)
        streams_[i].pin = AddOutputPin(QStringLiteral("Stream %1").arg(i, 2, 10, QLatin1Char('0')), int(i));
}

MediaType AviSplitter::MakeStreamType(int index) const
{
    const AviStream& stream = reader_->streams()[size_t(index)];
    const AviStreamHeader& h = stream.header;
    QByteArray strf = stream.format;

    if (h.fccType == avi::Vids) {
        // Padding with zeros lets the header decode even when the file stores less than a
        // BITMAPINFOHEADER, which the dereference below relies on.
        if (strf.size() < FormatLayout::BitmapInfoHeaderSize)
            strf.append(QByteArray(FormatLayout::BitmapInfoHeaderSize - strf.size(), '\0'));
        const BitmapInfoHeader bmi = *DecodeBitmapInfoHeader(strf);
        uint32_t subtype = bmi.compression;
        // A padded header has no real compression field, so the stream header's handler names the
        // format instead. For BI_RGB, 32- and 24-bit depths get their RGB subtypes and other
        // depths fall back to the handler.
        if (stream.format.size() < FormatLayout::BitmapInfoHeaderSize)
            subtype = h.fccHandler;
        else if (subtype == 0)  // BI_RGB
            subtype = bmi.bitCount == 32 ? Subtype::Rgb32 : bmi.bitCount == 24 ? Subtype::Rgb24 : h.fccHandler;
        // DV is known by its frames: files that name it "CDVC", "dsvd", "DVSD"... are DV.
        const bool dv = subtype == Subtype::Dvsd || FirstChunkIsDvFrame(index);
        if (dv)
            subtype = Subtype::Dvsd;
        VideoInfoHeader vih;
        uint32_t rate = h.rate, scale = h.scale;
        // Works on copies, so the header's rate stays as it is while a stream without one still
        // gets DV frame times.
        DvStreamRate(index, &rate, &scale);
        vih.avgTimePerFrame = RoundedFrameTime(rate, scale);
        vih.bmi = bmi;
        MediaType type = MakeVideoType(subtype, vih, strf.mid(FormatLayout::BitmapInfoHeaderSize));
        // DV frames are all key frames, so only other compressed video is marked as temporally
        // compressed.
        type.temporalCompression = bmi.compression != 0 && !dv;
        if (dv && type.sampleSize == 0 && !stream.chunks.empty())
            type.sampleSize = stream.chunks.front().size;
        return type;
    }

    if (h.fccType == avi::Auds) {
        MediaType type;
        type.majorType = MajorType::Audio;
        if (const auto wfx = DecodeWaveFormatEx(strf)) {
            type.subtype = Subtype::FromWaveTag(wfx->formatTag);
            type.formatType = FormatType::WaveFormatEx;
            if (strf.size() < FormatLayout::WaveFormatExSize)
                strf.append(QByteArray(FormatLayout::WaveFormatExSize - strf.size(), '\0'));  // cbSize 0
            type.fixedSizeSamples = wfx->formatTag == Subtype::Pcm;
            // PCM samples have a fixed size of one block. Other tags give variable-size samples.
            type.sampleSize = type.fixedSizeSamples ? wfx->blockAlign : 0;
        }
        type.format = strf;
        return type;
    }

    if (h.fccType == avi::Iavs) {
        DvInfo info;
        if (const auto stored = DecodeDvInfo(strf)) {
            info = *stored;
        } else if (!stream.chunks.empty() && stream.chunks.front().size <= uint32_t(MaxChunkBytes)) {
            // No usable DVINFO in the file: describe the first frame instead.
            QByteArray frame(int(stream.chunks.front().size), '\0');
            const int64_t got = reader_->readChunk(index, 0, frame.data(), size_t(frame.size()));
            if (got > 0)
                info = DvInfoFromFrame(reinterpret_cast<const uint8_t*>(frame.constData()), size_t(got),
                                       DvFrameExtent::Damaged);
        }
        uint32_t frameSize = 0;
        // The frame size is given only when the first chunk has the size of a DV system frame.
        // Otherwise it stays 0.
        if (!stream.chunks.empty() && DvSystemForFrameSize(stream.chunks.front().size))
            frameSize = stream.chunks.front().size;
        MediaType type = MakeDvInterleavedType(info, frameSize);
        if (strf.size() > FormatLayout::DvInfoSize)
            type.format = strf;  // keep what the file stores beyond the 32 bytes
        return type;
    }

    MediaType type;
    type.majorType = h.fccType;
    type.subtype = h.fccHandler;
    type.format = strf;
    return type;
}

bool AviSplitter::FirstChunkIsDvFrame(int index) const
{
    const AviStream& stream = reader_->streams()[size_t(index)];
    if (stream.chunks.empty() || !DvSystemForFrameSize(stream.chunks.front().size))
        return false;
    std::vector<uint8_t> frame(stream.chunks.front().size);
    // Both the size and the content must agree, and the whole chunk must read, before a stream
    // that does not name itself DV is taken as DV.
    return reader_->readChunk(index, 0, frame.data(), frame.size()) == int64_t(frame.size()) &&
           DvSystemOfFrame(frame.data(), frame.size());
}

int64_t AviSplitter::ChunkTime(const Stream& s, std::size_t chunk) const
{
    if (s.countsBytes)
        return BytesToTime(s.byteStart[std::min(chunk, s.byteStart.size() - 1)], s.avgBytesPerSec);
    return FrameToTime(int64_t(chunk), s.rate, s.scale);
}

int64_t AviSplitter::StreamLength(const Stream& s) const
{
    return ChunkTime(s, reader_->streams()[size_t(s.index)].chunks.size());
}

// The first chunk whose start time is after `time` (inclusive: at or after).
std::size_t AviSplitter::FirstChunkAfter(const Stream& s, int64_t time, bool inclusive) const
{
    // A binary search that relies on chunk times rising with the index. With chunk times 0, 400000
    // and 800000 and a time of 400000, inclusive gives 1 and exclusive gives 2. The result is the
    // chunk count when no chunk qualifies.
    std::size_t low = 0, high = reader_->streams()[size_t(s.index)].chunks.size();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        const int64_t t = ChunkTime(s, mid);
        if (inclusive ? t >= time : t > time)
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

int64_t AviSplitter::StreamDuration() const
{
    if (!reader_)
        return 0;
    int64_t connected = 0, any = 0;
    bool anyConnected = false;
    for (const Stream& s : streams_) {
        const int64_t length = StreamLength(s);
        any = std::max(any, length);
        if (s.pin->IsConnected()) {
            connected = std::max(connected, length);
            anyConnected = true;
        }
    }
    // Streams no one receives do not stretch the duration, unless nothing is connected at all.
    return anyConnected ? connected : any;
}

void AviSplitter::DvStreamRate(int index, uint32_t* rate, uint32_t* scale) const
{
    // Leaves a rate and scale it cannot improve unchanged, including when no chunk has a DV frame
    // size.
    if (*rate != 0 && *scale != 0)
        return;
    // A header without a rate (damaged, or patched to 0) would leave DV frames without
    // times, and the stream without length; their system has a rate of its own.
    for (const AviIndexEntry& chunk : reader_->streams()[size_t(index)].chunks)
        if (const DvSystem* system = DvSystemForFrameSize(chunk.size)) {
            *rate = system->rate;
            *scale = system->scale;
            return;
        }
}

bool AviSplitter::FrameRate(uint32_t* rate, uint32_t* scale) const
{
    if (master_ < 0)
        return false;
    *rate = streams_[size_t(master_)].rate;
    *scale = streams_[size_t(master_)].scale;
    return true;
}

HResult AviSplitter::OnThreadStart()
{
    failedStream_ = -1;
    const int64_t start = SegmentStart();
    const int64_t stop = SegmentStop();
    for (Stream& s : streams_) {
        const std::size_t count = reader_->streams()[size_t(s.index)].chunks.size();
        s.discontinuity = true;
        // Unconnected streams count as ended from the start, so DeliverNext never picks them.
        s.ended = !s.pin->IsConnected();
        // Downstream that wants no content gets samples carrying only times: DeliverNext reads
        // nothing for them and sets a data length of 0.
        s.timesOnly = !s.ended && !s.pin->ConnectedInput()->WantsContent();
        if (s.rate == 0 && !s.countsBytes) {
            // No timing at all: the whole stream, whatever the positions.
            s.next = 0;
            s.end = count;
        } else {
            // The chunk that holds the start, up to the first chunk at or after the stop.
            const std::size_t after = FirstChunkAfter(s, start, false);
            // The chunk before the first one starting after the start is the chunk that holds the
            // start. With chunk times 0, 400000 and 800000 and a start of 500000, after is 2 and
            // next is 1. A start at or past the stream's length leaves nothing to send.
            s.next = start >= StreamLength(s) ? count : (after > 0 ? after - 1 : 0);
            // The max keeps end from falling below next when the stop lies before the start.
            s.end = std::max(s.next, FirstChunkAfter(s, stop, true));
        }
        // Keeps the rule DeliverNext relies on: any stream not ended has next < end, so
        // chunks[s.next] exists.
        if (!s.ended && s.next >= s.end)
            EndStream(s);
    }
    return S_OK;
}

void AviSplitter::EndStream(Stream& s)
{
    s.ended = true;
    // After a stop request the stream is only marked ended; no end of stream goes downstream.
    if (!StopRequested())
        s.pin->DeliverEndOfStream();
}

HResult AviSplitter::DeliverNext()
{
    // The connected stream whose next chunk comes first in the file.
    Stream* pick = nullptr;
    int64_t pickOffset = std::numeric_limits<int64_t>::max();
    // Choosing the smallest file offset reads the file forward, in the order its writer
    // interleaved the streams.
    for (Stream& s : streams_) {
        if (s.ended)
            continue;
        const int64_t offset = reader_->streams()[size_t(s.index)].chunks[s.next].offset;
        if (offset < pickOffset) {
            pick = &s;
            pickOffset = offset;
        }
    }
    if (!pick)
        return S_FALSE;
    Stream& s = *pick;
    const std::size_t chunk = s.next;
    const AviIndexEntry& entry = reader_->streams()[size_t(s.index)].chunks[chunk];

    SamplePtr sample;
    HResult hr = s.pin->GetDeliveryBuffer(&sample);
    if (Failed(hr))
        return hr;
    int64_t got = 0;
    if (!s.timesOnly)
        got = entry.size > uint32_t(sample->GetSize())
                  ? -1
                  : reader_->readChunk(s.index, chunk, sample->GetPointer(), size_t(sample->GetSize()));
    if (got < 0) {
        // Recorded for StreamErrorText, which names the stream and chunk.
        failedStream_ = s.index;
        failedChunk_ = chunk;
        return E_FAIL;
    }
    sample->SetActualDataLength(int32_t(got));
    const int64_t segmentStart = SegmentStart();
    // Times are relative to the segment start, so the chunk that holds the start begins at or
    // before 0.
    sample->SetTime(ChunkTime(s, chunk) - segmentStart, ChunkTime(s, chunk + 1) - segmentStart);
    if (s.countsBytes) {
        const int64_t unit = s.blockAlign > 0 ? s.blockAlign : 1;
        // Media times count blocks for byte-timed audio. With a block align of 4, a chunk starting
        // at byte 8000 has media time 2000. Other streams count chunks.
        sample->SetMediaTime(s.byteStart[chunk] / unit, s.byteStart[chunk + 1] / unit);
    } else {
        sample->SetMediaTime(int64_t(chunk), int64_t(chunk) + 1);
    }
    sample->SetSyncPoint(entry.keyFrame);
    sample->SetDiscontinuity(s.discontinuity);
    s.discontinuity = false;
    // Advanced before delivery, so a failed Deliver does not resend this chunk on a later call.
    s.next = chunk + 1;

    hr = s.pin->Deliver(*sample);
    if (Failed(hr))
        return hr;
    // Downstream wants no more of this stream (S_FALSE), or the stream is done.
    if (hr != S_OK || s.next >= s.end)
        EndStream(s);
    return S_OK;
}

QString AviSplitter::StreamErrorText(HResult hr) const
{
    // The specific text applies only to the E_FAIL that DeliverNext returns after a read failure.
    // OnThreadStart resets failedStream_ each run.
    if (hr == E_FAIL && failedStream_ >= 0)
        return QStringLiteral("The AVI file could not be read: chunk %1 of stream %2 is damaged or missing.")
            .arg(failedChunk_)
            .arg(failedStream_);
    return PushSource::StreamErrorText(hr);
}

}  // namespace ts
