#include "media/aviwriter.h"

#include "media/avitags.h"
#include "media/formatblocks.h"
#include "media/riffwriter.h"

#include <algorithm>

namespace ts {

namespace {

constexpr int SuperIndexHeaderSize = 24;  // before the 16-byte entries
constexpr int StdIndexHeaderSize = 24;    // before the 8-byte entries
constexpr int DmlhSize = 248;             // dwTotalFrames and reserved room
// LIST 'odml' { 'dmlh' }: the list type, the dmlh header and its body.
constexpr int OdmlListBodySize = 4 + 8 + DmlhSize;
constexpr int MaxStreams = 100;           // stream numbers are two decimal digits

struct IndexEntry {
    int64_t dataPos;  // file offset of the chunk's data
    uint32_t size;
    bool keyFrame;
};

struct SuperIndexEntry {
    int64_t offset;     // file offset of the ix## chunk
    uint32_t size;      // whole ix## chunk, header included
    uint32_t duration;  // stream ticks it covers: frames, or sample blocks for audio
};

struct Idx1Entry {
    FourCC id;
    uint32_t flags;
    uint32_t offset;  // of the chunk header, from the 'movi' list type
    uint32_t size;
};

struct StreamState {
    FourCC chunkId = 0;  // '00dc', '01wb'...
    FourCC indexId = 0;  // 'ix00', 'ix01'...
    int64_t strhPos = -1;  // data of the 'strh' chunk, patched at finish
    int64_t indxPos = -1;  // the reserved room for 'indx' (a JUNK chunk until finish)
    uint64_t chunks = 0;
    uint64_t bytes = 0;
    uint32_t maxChunk = 0;
    std::vector<IndexEntry> riffEntries;  // chunks of the open RIFF chunk
    std::vector<SuperIndexEntry> superIndex;
};

char Digit(int n)
{
    return char('0' + n % 10);
}

FourCC StreamFourCC(int stream, char a, char b)
{
    const char text[5] = {Digit(stream / 10), Digit(stream), a, b, 0};
    return MakeFourCC(text);
}

// Two-letter chunk suffix by stream type: "dc" compressed video (DV is always compressed,
// also interleaved DV), "wb" audio, "tx" text.
FourCC ChunkIdFor(int stream, FourCC type)
{
    if (type == avi::Auds)
        return StreamFourCC(stream, 'w', 'b');
    if (type == avi::Txts)
        return StreamFourCC(stream, 't', 'x');
    return StreamFourCC(stream, 'd', 'c');
}

FourCC IndexIdFor(int stream)
{
    const char text[5] = {'i', 'x', Digit(stream / 10), Digit(stream), 0};
    return MakeFourCC(text);
}

uint32_t Clamp32(uint64_t value)
{
    return uint32_t(std::min<uint64_t>(value, UINT32_MAX));
}

// Stream ticks (the strh dwScale/dwRate unit) that `chunks` chunks of `bytes` bytes last:
// one per chunk for video, one per sample block for audio.
uint64_t Ticks(const AviWriter::StreamSpec& spec, uint64_t chunks, uint64_t bytes)
{
    return spec.sampleSize > 0 ? bytes / spec.sampleSize : chunks;
}

}  // namespace

struct AviWriter::Impl {
    explicit Impl(ByteSink& sink) : riff(sink) {}

    RiffWriter riff;
    std::vector<StreamState> streams;
    std::vector<Idx1Entry> idx1;  // entries of the first RIFF chunk, until it is closed
    int mainStream = -1;          // the stream whose chunks count as the file's frames
    int64_t avihPos = -1;         // data of 'avih'
    int64_t odmlPos = -1;         // reserved room for LIST 'odml'
    int64_t riffStart = 0;        // the open RIFF chunk: its header, base of its ix## offsets
    int64_t moviType = 0;         // position of the open 'movi' list type (idx1 offsets)
    int riffCount = 0;            // RIFF chunks begun
    uint64_t riffChunks = 0;      // chunks in the open RIFF chunk
    int64_t riffIndexBytes = 0;   // index bytes the open RIFF chunk will still receive
    uint64_t firstRiffFrames = 0;
    bool openDml = false;
    bool finished = false;
};

bool AviWriter::fail(const QString& reason)
{
    if (error_.isEmpty())
        error_ = reason;
    return false;
}

bool AviWriter::failFromSink()
{
    return fail(impl_ && !impl_->riff.errorText().isEmpty() ? impl_->riff.errorText()
                                                            : QStringLiteral("The AVI file could not be written"));
}

int AviWriter::addStream(const StreamSpec& spec)
{
    if (impl_) {
        fail(QStringLiteral("Internal error: an AVI stream was added after writing began"));
        return -1;
    }
    if (int(streams_.size()) >= MaxStreams) {
        fail(QStringLiteral("An AVI file holds at most %1 streams").arg(MaxStreams));
        return -1;
    }
    streams_.push_back(spec);
    return int(streams_.size()) - 1;
}

bool AviWriter::setStreamFormat(int stream, const QByteArray& format)
{
    if (impl_ || stream < 0 || std::size_t(stream) >= streams_.size())
        return false;
    streams_[std::size_t(stream)].format = format;
    return true;
}

void AviWriter::addInfo(FourCC id, const QString& text)
{
    QByteArray body = text.toUtf8();
    body.append('\0');
    addInfoBytes(id, body);
}

void AviWriter::addInfoBytes(FourCC id, const QByteArray& bytes)
{
    if (impl_) {
        fail(QStringLiteral("Internal error: an AVI INFO item was added after writing began"));
        return;
    }
    for (auto& item : info_)
        if (item.first == id) {
            item.second = bytes;
            return;
        }
    info_.emplace_back(id, bytes);
}

QByteArray AviWriter::mainHeader() const
{
    const Impl& w = *impl_;
    const StreamSpec* main = w.mainStream >= 0 ? &streams_[std::size_t(w.mainStream)] : nullptr;
    uint32_t microSecPerFrame = 0;
    if (main && main->rate > 0)
        microSecPerFrame = Clamp32((uint64_t(main->scale) * 1000000 + main->rate / 2) / main->rate);
    uint64_t bytesPerSec = 0;
    uint32_t suggestedBuffer = 0;
    for (std::size_t i = 0; i < streams_.size(); ++i) {
        const StreamSpec& spec = streams_[i];
        const StreamState& s = w.streams[i];
        suggestedBuffer = std::max(suggestedBuffer, s.maxChunk);
        if (spec.scale == 0)
            continue;
        const uint64_t unitBytes = spec.sampleSize > 0 ? spec.sampleSize : s.maxChunk;
        bytesPerSec += (unitBytes * spec.rate + spec.scale - 1) / spec.scale;
    }
    // Until the first RIFF chunk is closed its frame count is the running count.
    const uint64_t frames = w.riffCount > 1 || w.finished
                                ? w.firstRiffFrames
                                : (w.mainStream >= 0 ? w.streams[std::size_t(w.mainStream)].chunks : 0);

    QByteArray h;
    AppendLe32(h, microSecPerFrame);
    AppendLe32(h, Clamp32(bytesPerSec));                         // dwMaxBytesPerSec
    AppendLe32(h, 0);                                            // dwPaddingGranularity
    AppendLe32(h, avi::AvifHasIndex | avi::AvifIsInterleaved | avi::AvifTrustCkType);
    AppendLe32(h, Clamp32(frames));                              // dwTotalFrames
    AppendLe32(h, 0);                                            // dwInitialFrames
    AppendLe32(h, uint32_t(streams_.size()));
    AppendLe32(h, suggestedBuffer);
    AppendLe32(h, main ? uint32_t(std::max(main->width, 0)) : 0);
    AppendLe32(h, main ? uint32_t(std::max(main->height, 0)) : 0);
    for (int i = 0; i < 4; ++i)
        AppendLe32(h, 0);                                        // dwReserved
    return h;
}

QByteArray AviWriter::streamHeader(int stream) const
{
    const StreamSpec& spec = streams_[std::size_t(stream)];
    const StreamState& s = impl_->streams[std::size_t(stream)];
    QByteArray h;
    AppendLe32(h, spec.type);
    AppendLe32(h, spec.handler);
    AppendLe32(h, 0);               // dwFlags
    AppendLe16(h, 0);               // wPriority
    AppendLe16(h, 0);               // wLanguage
    AppendLe32(h, 0);               // dwInitialFrames
    AppendLe32(h, spec.scale);
    AppendLe32(h, spec.rate);
    AppendLe32(h, 0);               // dwStart
    AppendLe32(h, Clamp32(Ticks(spec, s.chunks, s.bytes)));  // dwLength, whole file
    AppendLe32(h, s.maxChunk);      // dwSuggestedBufferSize
    AppendLe32(h, UINT32_MAX);      // dwQuality: default
    AppendLe32(h, spec.sampleSize);
    AppendLe16(h, 0);               // rcFrame left, top, right, bottom
    AppendLe16(h, 0);
    AppendLe16(h, uint16_t(std::clamp(spec.width, 0, 0x7FFF)));
    AppendLe16(h, uint16_t(std::clamp(spec.height, 0, 0x7FFF)));
    return h;
}

bool AviWriter::start()
{
    impl_ = std::make_shared<Impl>(sink_);
    Impl& w = *impl_;
    RiffWriter& r = w.riff;
    w.streams.resize(streams_.size());
    for (std::size_t i = 0; i < streams_.size(); ++i) {
        w.streams[i].chunkId = ChunkIdFor(int(i), streams_[i].type);
        w.streams[i].indexId = IndexIdFor(int(i));
        if (w.mainStream < 0 && (streams_[i].type == avi::Vids || streams_[i].type == avi::Iavs))
            w.mainStream = int(i);
    }
    if (w.mainStream < 0 && !streams_.empty())
        w.mainStream = 0;

    w.riffStart = r.position();
    w.riffCount = 1;
    r.beginList(RiffId, avi::FormAvi);
    r.beginList(ListId, avi::Hdrl);
    w.avihPos = r.position() + 8;
    r.writeChunk(avi::Avih, mainHeader());
    for (std::size_t i = 0; i < streams_.size(); ++i) {
        StreamState& s = w.streams[i];
        r.beginList(ListId, avi::Strl);
        s.strhPos = r.position() + 8;
        r.writeChunk(avi::Strh, streamHeader(int(i)));
        r.writeChunk(avi::Strf, streams_[i].format);
        if (!streams_[i].properties.isEmpty())
            r.writeChunk(avi::Vprp, streams_[i].properties);
        s.indxPos = r.position();
        r.beginChunk(avi::Junk);
        r.writeZeros(SuperIndexHeaderSize + 16 * SuperIndexEntries);
        r.endChunk();
        r.endChunk();
    }
    w.odmlPos = r.position();
    r.beginChunk(avi::Junk);
    r.writeZeros(OdmlListBodySize);
    r.endChunk();
    r.endChunk();  // hdrl

    if (!info_.empty()) {
        r.beginList(ListId, avi::Info);
        for (const auto& [id, body] : info_)
            r.writeChunk(id, body);
        r.endChunk();
    }

    r.beginList(ListId, avi::Movi);
    w.moviType = r.position() - 4;
    w.riffChunks = 0;
    w.riffIndexBytes = 8;  // the idx1 chunk header
    return r.failed() ? failFromSink() : true;
}

bool AviWriter::openRiff()
{
    Impl& w = *impl_;
    RiffWriter& r = w.riff;
    w.riffStart = r.position();
    ++w.riffCount;
    r.beginList(RiffId, avi::FormAvix);
    r.beginList(ListId, avi::Movi);
    w.moviType = r.position() - 4;
    w.riffChunks = 0;
    w.riffIndexBytes = 0;
    return r.failed() ? failFromSink() : true;
}

bool AviWriter::writeStandardIndex(int stream)
{
    Impl& w = *impl_;
    StreamState& s = w.streams[std::size_t(stream)];
    if (s.superIndex.size() >= std::size_t(SuperIndexEntries))
        return fail(QStringLiteral("The AVI file has more RIFF chunks than its index can hold (%1)")
                        .arg(SuperIndexEntries));
    QByteArray ix;
    ix.reserve(StdIndexHeaderSize + 8 * int(s.riffEntries.size()));
    AppendLe16(ix, 2);                  // wLongsPerEntry
    ix.append(char(0));                 // bIndexSubType
    ix.append(char(avi::IndexOfChunks));  // bIndexType
    AppendLe32(ix, uint32_t(s.riffEntries.size()));
    AppendLe32(ix, s.chunkId);
    AppendLe64(ix, uint64_t(w.riffStart));  // qwBaseOffset
    AppendLe32(ix, 0);                      // dwReserved
    uint64_t bytes = 0;
    for (const IndexEntry& e : s.riffEntries) {
        // Offsets point at the chunk data, relative to the base; sizes below 2^31.
        AppendLe32(ix, uint32_t(e.dataPos - w.riffStart));
        AppendLe32(ix, e.size | (e.keyFrame ? 0 : avi::StdIndexDeltaFrame));
        bytes += e.size;
    }
    const int64_t at = w.riff.position();
    if (!w.riff.writeChunk(s.indexId, ix))
        return failFromSink();
    const StreamSpec& spec = streams_[std::size_t(stream)];
    s.superIndex.push_back({at, uint32_t(8 + ix.size()), Clamp32(Ticks(spec, s.riffEntries.size(), bytes))});
    return true;
}

bool AviWriter::closeRiff()
{
    Impl& w = *impl_;
    RiffWriter& r = w.riff;
    if (w.openDml)
        for (std::size_t i = 0; i < w.streams.size(); ++i)
            if (!w.streams[i].riffEntries.empty() && !writeStandardIndex(int(i)))
                return false;
    r.endChunk();  // movi
    if (w.riffCount == 1) {
        QByteArray idx;
        idx.reserve(int(w.idx1.size() * 16));
        for (const Idx1Entry& e : w.idx1) {
            AppendLe32(idx, e.id);
            AppendLe32(idx, e.flags);
            AppendLe32(idx, e.offset);
            AppendLe32(idx, e.size);
        }
        r.writeChunk(avi::Idx1, idx);
        w.idx1 = {};
        w.firstRiffFrames = w.mainStream >= 0 ? w.streams[std::size_t(w.mainStream)].chunks : 0;
    }
    r.endChunk();  // RIFF
    for (StreamState& s : w.streams)
        s.riffEntries.clear();
    return r.failed() ? failFromSink() : true;
}

bool AviWriter::writeChunk(int stream, const void* data, std::size_t size, bool keyFrame, HeldBytes* owner)
{
    if (!error_.isEmpty())
        return false;
    if (impl_ && impl_->finished)
        return fail(QStringLiteral("Internal error: the AVI file was written after it was finished"));
    if (stream < 0 || std::size_t(stream) >= streams_.size())
        return fail(QStringLiteral("Internal error: no AVI stream %1").arg(stream));
    if (size > MaxChunkSize)
        return fail(QStringLiteral("A chunk of %1 bytes is too large for an AVI file").arg(size));
    const StreamSpec& spec = streams_[std::size_t(stream)];
    if (spec.sampleSize > 0 && size % spec.sampleSize != 0)
        return fail(QStringLiteral("Internal error: %1 bytes are not whole sample blocks of %2 bytes")
                        .arg(size)
                        .arg(spec.sampleSize));
    if (size > 0 && !data)
        return fail(QStringLiteral("Internal error: no data for an AVI chunk"));
    if (!impl_ && !start())
        return false;

    Impl& w = *impl_;
    StreamState& s = w.streams[std::size_t(stream)];
    const int64_t chunkBytes = 8 + int64_t(size) + int64_t(size & 1);
    // Index bytes this chunk adds to the open RIFF chunk: its idx1 entry in the first one,
    // its ix## entry (and the ix## header for the stream's first chunk there) should the
    // file become OpenDML.
    auto indexGrowth = [&] {
        return (w.riffCount == 1 ? 16 : 0) + 8 + (s.riffEntries.empty() ? 8 + StdIndexHeaderSize : 0);
    };
    const int64_t limit = std::min(riffLimit_, MaxRiffLimit);
    if (w.riffChunks > 0 &&
        w.riff.position() - w.riffStart + chunkBytes + w.riffIndexBytes + indexGrowth() > limit) {
        w.openDml = true;
        if (!closeRiff() || !openRiff())
            return false;
    }

    const int64_t header = w.riff.position();
    w.riffIndexBytes += indexGrowth();
    if (!w.riff.writeChunk(s.chunkId, data, int64_t(size), owner))
        return failFromSink();
    s.riffEntries.push_back({header + 8, uint32_t(size), keyFrame});
    if (w.riffCount == 1)
        w.idx1.push_back({s.chunkId, keyFrame ? avi::AviifKeyFrame : 0, uint32_t(header - w.moviType), uint32_t(size)});
    ++w.riffChunks;
    ++s.chunks;
    s.bytes += size;
    s.maxChunk = std::max(s.maxChunk, uint32_t(size));
    return true;
}

bool AviWriter::patchHeaders()
{
    Impl& w = *impl_;
    RiffWriter& r = w.riff;
    r.writeAt(w.avihPos, mainHeader());
    for (std::size_t i = 0; i < streams_.size(); ++i)
        r.writeAt(w.streams[i].strhPos, streamHeader(int(i)));
    if (w.openDml) {
        for (std::size_t i = 0; i < streams_.size(); ++i) {
            const StreamState& s = w.streams[i];
            // The super index takes the place of the JUNK chunk: same id position, same size.
            QByteArray indx;
            AppendLe32(indx, avi::Indx);
            AppendLe32(indx, SuperIndexHeaderSize + 16 * SuperIndexEntries);
            AppendLe16(indx, 4);                   // wLongsPerEntry
            indx.append(char(0));                  // bIndexSubType
            indx.append(char(avi::IndexOfIndexes));  // bIndexType
            AppendLe32(indx, uint32_t(s.superIndex.size()));
            AppendLe32(indx, s.chunkId);
            for (int k = 0; k < 3; ++k)
                AppendLe32(indx, 0);               // dwReserved
            for (const SuperIndexEntry& e : s.superIndex) {
                AppendLe64(indx, uint64_t(e.offset));
                AppendLe32(indx, e.size);
                AppendLe32(indx, e.duration);
            }
            r.writeAt(s.indxPos, indx);
        }
        QByteArray odml;
        AppendLe32(odml, ListId);
        AppendLe32(odml, OdmlListBodySize);
        AppendLe32(odml, avi::Odml);
        AppendLe32(odml, avi::Dmlh);
        AppendLe32(odml, DmlhSize);
        AppendLe32(odml, Clamp32(w.mainStream >= 0 ? w.streams[std::size_t(w.mainStream)].chunks : 0));
        r.writeAt(w.odmlPos, odml);  // the rest of dmlh stays zero
    }
    return r.failed() ? failFromSink() : true;
}

bool AviWriter::finish()
{
    if (!error_.isEmpty())
        return false;
    if (impl_ && impl_->finished)
        return fail(QStringLiteral("Internal error: the AVI file was finished twice"));
    if (!impl_ && !start())
        return false;
    if (!closeRiff())
        return false;
    impl_->finished = true;
    return patchHeaders();
}

AviWriter::StreamSpec AviWriter::DvType1Stream(const DvSystem& system, const QByteArray& dvInfo)
{
    StreamSpec spec;
    spec.type = avi::Iavs;
    spec.handler = avi::Dvsd;
    spec.scale = system.scale;
    spec.rate = system.rate;
    spec.width = system.width;
    spec.height = system.height;
    spec.format = dvInfo.left(FormatLayout::DvInfoSize);
    spec.format.append(QByteArray(FormatLayout::DvInfoSize - spec.format.size(), '\0'));
    return spec;
}

AviWriter::StreamSpec AviWriter::DvVideoStream(const DvSystem& system)
{
    StreamSpec spec;
    spec.type = avi::Vids;
    spec.handler = avi::Dvsd;
    spec.scale = system.scale;
    spec.rate = system.rate;
    spec.width = system.width;
    spec.height = system.height;
    spec.format = EncodeBitmapInfoHeader(DvBitmapInfoHeader(system));
    return spec;
}

AviWriter::StreamSpec AviWriter::PcmStream(uint32_t sampleRate, uint16_t channels, uint16_t bitsPerSample)
{
    const WaveFormatEx wfx = MakePcmFormat(sampleRate, channels, bitsPerSample);
    const uint16_t blockAlign = wfx.blockAlign;
    StreamSpec spec;
    spec.type = avi::Auds;
    spec.handler = 0;
    // Time in sample blocks: dwRate/dwScale = bytes per second / bytes per block.
    spec.scale = blockAlign;
    spec.rate = sampleRate * blockAlign;
    spec.sampleSize = blockAlign;
    spec.format = EncodeWaveFormatEx(wfx);
    return spec;
}

}  // namespace ts
