#include "media/avireader.h"

#include "base/littleendian.h"
#include "media/avitags.h"
#include "media/riffreader.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <set>

namespace ts {

namespace {

// Chunk ids address streams with two decimal digits ("00dc", "01wb"), so 100 at most.
constexpr std::size_t MaxStreams = 100;
// Format blocks are a BITMAPINFOHEADER or WAVEFORMATEX with at most a palette or a codec's
// extra data; anything larger is damage, not a format.
constexpr int64_t MaxFormatSize = 1 << 20;
constexpr int64_t MaxNameSize = 1024;
// Video properties: a fixed part and one entry per field (two at most in practice).
constexpr int64_t MaxPropertiesSize = 4096;
// INFO items are short texts (title, comment, software...).
constexpr int64_t MaxInfoItemSize = 64 * 1024;
constexpr std::size_t MaxInfoItems = 256;
// 'rec ' lists group the chunks of one interleave period; they do not nest further.
constexpr int MaxMoviDepth = 2;
// Index entries whose chunk header is compared with the index, per stream.
constexpr std::size_t SampledEntries = 16;

// The stream a movie chunk belongs to, from the two digits that start its id; -1 for ids
// that address no stream ('ix00', 'JUNK', 'rec '). Palette changes ("##pc") are not
// stream data either.
int streamOfChunk(FourCC id)
{
    const char c0 = char(id & 0xFF), c1 = char((id >> 8) & 0xFF);
    const char c2 = char((id >> 16) & 0xFF), c3 = char((id >> 24) & 0xFF);
    if (c0 < '0' || c0 > '9' || c1 < '0' || c1 > '9')
        return -1;
    if (c2 == 'p' && c3 == 'c')
        return -1;
    return (c0 - '0') * 10 + (c1 - '0');
}

QString textFromFile(const QByteArray& bytes)
{
    QByteArray text = bytes.left(bytes.indexOf('\0') < 0 ? bytes.size() : bytes.indexOf('\0'));
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString decoded = utf8.decode(text);
    if (utf8.hasError())
        decoded = QString::fromLatin1(text);  // old Windows writers: close enough to their ANSI
    return decoded;
}

}  // namespace

// The walk of the file's chunk tree and the loading of its indexes. Every offset is checked
// against the data present before anything is read or allocated from it.
struct AviReader::Parser {
    struct Span {
        int64_t begin = 0, end = 0;
    };

    explicit Parser(AviReader& reader) : r(reader), riffFile(reader.source_), fileSize(riffFile.size()) {}

    bool run();

    bool fail(const QString& text)
    {
        r.error_ = text;
        return false;
    }

    // The first `length` bytes at `pos`, zero-filled where the data is shorter.
    void readPadded(int64_t pos, int64_t available, uint8_t* into, int64_t length)
    {
        std::memset(into, 0, size_t(length));
        const int64_t wanted = std::min(available, length);
        if (wanted > 0 && r.source_.readAt(pos, into, wanted) != wanted)
            std::memset(into, 0, size_t(length));
    }

    // `length` bytes that are known to lie inside the file.
    bool readBytes(int64_t pos, int64_t length, std::vector<uint8_t>& into)
    {
        if (pos < 0 || length < 0 || pos + length > fileSize)
            return false;
        into.resize(size_t(length));
        return length == 0 || r.source_.readAt(pos, into.data(), length) == length;
    }

    void walkRiff(int64_t begin, int64_t end, bool first);
    bool walkHeaderList(int64_t begin, int64_t end);
    void walkStreamList(int64_t begin, int64_t end);
    void walkOdml(int64_t begin, int64_t end);
    void walkInfo(int64_t begin, int64_t end);

    bool loadOpenDmlIndex();
    bool loadStandardIndex(const uint8_t* index, int64_t size, AviStream& stream);
    bool loadIdx1();
    bool indexIsConsistent();
    void scanMovi(int64_t begin, int64_t end, int depth);
    void clearIndex();

    AviReader& r;
    const RiffReader riffFile;
    const int64_t fileSize;
    bool headerFound = false;
    bool headerTruncated = false;
    bool formatTooLarge = false;
    int riffCount = 0;
    std::vector<Span> movis;            // data of each 'movi' list, after its list type
    std::vector<int64_t> moviTypePos;   // where each 'movi' list type lies (idx1 counts from it)
    std::vector<Span> superIndexes;     // the 'indx' data of each stream; empty when none
    Span idx1;
    bool hasIdx1 = false;
};

bool AviReader::parse()
{
    error_.clear();
    main_ = {};
    streams_.clear();
    odmlTotalFrames_ = 0;
    openDml_ = false;
    cutShort_ = false;
    info_.clear();
    indexRebuilt_ = false;
    indexKind_ = AviIndexKind::None;
    Parser parser(*this);
    if (parser.run())
        return true;
    streams_.clear();
    return false;
}

bool AviReader::Parser::run()
{
    if (fileSize < 0)
        return fail(QStringLiteral("the file cannot be read"));
    if (fileSize == 0)
        return fail(QStringLiteral("the file is empty"));

    // Top level: one RIFF "AVI " chunk, then the OpenDML extension chunks "AVIX".
    int64_t pos = 0;
    while (pos + 12 <= fileSize) {
        RiffChunk riff;
        FourCC form = 0;
        if (!riffFile.readChunk(pos, riff) || riff.id != RiffId || riff.size < 4 || !riffFile.readFourCC(riff.data, form))
            break;
        const bool first = riffCount == 0;
        if (first) {
            // "AVI " in any letter case.
            const QByteArray text = FourCCText(form).toLatin1().left(3).toUpper();
            if (text != "AVI")
                break;
        } else if (form != avi::FormAvix) {
            break;
        }
        ++riffCount;
        if (riff.end() > fileSize)
            r.cutShort_ = true;
        walkRiff(riff.data + 4, std::min(riff.end(), fileSize), first);
        if (first && !headerFound) {
            headerTruncated = riff.end() > fileSize;
            break;
        }
        pos = riff.next();
    }

    if (riffCount == 0)
        return fail(QStringLiteral("not an AVI file"));
    if (formatTooLarge)
        return fail(QStringLiteral("a stream format is too large; the file is damaged"));
    if (headerTruncated || !headerFound)
        return fail(headerTruncated ? QStringLiteral("truncated header") : QStringLiteral("the AVI header is missing"));
    if (r.streams_.empty())
        return fail(QStringLiteral("the file has no streams"));
    if (movis.empty())
        return fail(QStringLiteral("the file holds no audio or video data"));

    r.openDml_ = riffCount > 1 || r.odmlTotalFrames_ != 0 ||
                 std::any_of(superIndexes.begin(), superIndexes.end(), [](const Span& s) { return s.end > s.begin; });

    if (loadOpenDmlIndex() && indexIsConsistent()) {
        r.indexKind_ = AviIndexKind::OpenDml;
        return true;
    }
    // idx1 covers only the first RIFF chunk; with extension chunks it is never complete.
    if (riffCount == 1 && loadIdx1() && indexIsConsistent()) {
        r.indexKind_ = AviIndexKind::Idx1;
        return true;
    }
    clearIndex();
    for (const Span& movi : movis)
        scanMovi(movi.begin, movi.end, 0);
    for (AviStream& s : r.streams_)
        for (const AviIndexEntry& e : s.chunks)
            s.totalBytes += e.size;
    r.indexRebuilt_ = true;
    r.indexKind_ = AviIndexKind::Scan;
    return true;
}

// One RIFF chunk: its header list (first chunk only), its 'movi' list and its idx1.
void AviReader::Parser::walkRiff(int64_t begin, int64_t end, bool first)
{
    for (int64_t pos = begin; pos + 8 <= end;) {
        RiffChunk chunk;
        if (!riffFile.readChunk(pos, chunk))
            return;
        FourCC type = 0;
        if (chunk.id == ListId && chunk.size >= 4 && riffFile.readFourCC(chunk.data, type)) {
            if (type == avi::Hdrl && first && !headerFound) {
                headerFound = true;
                if (chunk.end() > fileSize) {
                    headerTruncated = true;
                    return;
                }
                if (!walkHeaderList(chunk.data + 4, chunk.end()))
                    return;
            } else if (type == avi::Movi) {
                // A file cut short keeps the part of its movie data that is there.
                movis.push_back({chunk.data + 4, std::min(chunk.end(), fileSize)});
                moviTypePos.push_back(chunk.data);
                if (chunk.end() > fileSize)
                    r.cutShort_ = true;
            } else if (type == avi::Info && first) {
                walkInfo(chunk.data + 4, std::min(chunk.end(), end));
            }
        } else if (chunk.id == avi::Idx1 && first && !hasIdx1) {
            hasIdx1 = true;
            idx1 = {chunk.data, chunk.end()};
        }
        pos = chunk.next();
    }
}

bool AviReader::Parser::walkHeaderList(int64_t begin, int64_t end)
{
    for (int64_t pos = begin; pos + 8 <= end;) {
        RiffChunk chunk;
        if (!riffFile.readChunk(pos, chunk) || chunk.end() > end)
            break;  // a child larger than its list: keep what was read
        if (chunk.id == avi::Avih) {
            uint8_t h[56];
            readPadded(chunk.data, chunk.size, h, sizeof h);
            AviMainHeader& m = r.main_;
            m.microSecPerFrame = ReadLe32(h);
            m.maxBytesPerSec = ReadLe32(h + 4);
            m.paddingGranularity = ReadLe32(h + 8);
            m.flags = ReadLe32(h + 12);
            m.totalFrames = ReadLe32(h + 16);
            m.initialFrames = ReadLe32(h + 20);
            m.streams = ReadLe32(h + 24);
            m.suggestedBufferSize = ReadLe32(h + 28);
            m.width = ReadLe32(h + 32);
            m.height = ReadLe32(h + 36);
            // bytes 40-55: dwReserved[4]
        } else if (chunk.id == ListId && chunk.size >= 4) {
            FourCC type = 0;
            if (!riffFile.readFourCC(chunk.data, type))
                break;
            if (type == avi::Strl)
                walkStreamList(chunk.data + 4, chunk.end());
            else if (type == avi::Odml)
                walkOdml(chunk.data + 4, chunk.end());
            else if (type == avi::Info)
                walkInfo(chunk.data + 4, chunk.end());
        }
        if (formatTooLarge)
            return false;
        pos = chunk.next();
    }
    return true;
}

void AviReader::Parser::walkStreamList(int64_t begin, int64_t end)
{
    if (r.streams_.size() >= MaxStreams)
        return;
    AviStream stream;
    Span superIndex;
    for (int64_t pos = begin; pos + 8 <= end;) {
        RiffChunk chunk;
        if (!riffFile.readChunk(pos, chunk) || chunk.end() > end)
            break;
        if (chunk.id == avi::Strh) {
            uint8_t h[56];
            readPadded(chunk.data, chunk.size, h, sizeof h);
            AviStreamHeader& s = stream.header;
            s.fccType = ReadLe32(h);
            s.fccHandler = ReadLe32(h + 4);
            s.flags = ReadLe32(h + 8);
            s.priority = ReadLe16(h + 12);
            s.language = ReadLe16(h + 14);
            s.initialFrames = ReadLe32(h + 16);
            s.scale = ReadLe32(h + 20);
            s.rate = ReadLe32(h + 24);
            s.start = ReadLe32(h + 28);
            s.length = ReadLe32(h + 32);
            s.suggestedBufferSize = ReadLe32(h + 36);
            s.quality = ReadLe32(h + 40);
            s.sampleSize = ReadLe32(h + 44);
            // rcFrame: four 16-bit edges
            s.frameLeft = int16_t(ReadLe16(h + 48));
            s.frameTop = int16_t(ReadLe16(h + 50));
            s.frameRight = int16_t(ReadLe16(h + 52));
            s.frameBottom = int16_t(ReadLe16(h + 54));
        } else if (chunk.id == avi::Strf) {
            if (chunk.size > MaxFormatSize) {
                formatTooLarge = true;
                return;
            }
            std::vector<uint8_t> bytes;
            if (readBytes(chunk.data, chunk.size, bytes))
                stream.format = QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        } else if (chunk.id == avi::Strn) {
            std::vector<uint8_t> bytes;
            if (readBytes(chunk.data, std::min<int64_t>(chunk.size, MaxNameSize), bytes))
                stream.name = textFromFile(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
        } else if (chunk.id == avi::Indx) {
            superIndex = {chunk.data, chunk.end()};
        } else if (chunk.id == avi::Vprp && chunk.size <= MaxPropertiesSize) {
            std::vector<uint8_t> bytes;
            if (readBytes(chunk.data, chunk.size, bytes))
                stream.properties = QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        }
        pos = chunk.next();
    }
    r.streams_.push_back(std::move(stream));
    superIndexes.push_back(superIndex);
}

// The OpenDML extended header: the frame count of the whole file, all RIFF chunks together.
void AviReader::Parser::walkOdml(int64_t begin, int64_t end)
{
    for (int64_t pos = begin; pos + 8 <= end;) {
        RiffChunk chunk;
        if (!riffFile.readChunk(pos, chunk) || chunk.end() > end)
            return;
        if (chunk.id == avi::Dmlh && chunk.size >= 4) {
            uint8_t frames[4];
            if (r.source_.readAt(chunk.data, frames, 4) == 4)
                r.odmlTotalFrames_ = ReadLe32(frames);
        }
        pos = chunk.next();
    }
}

// A LIST 'INFO': one chunk per item, kept as stored.
void AviReader::Parser::walkInfo(int64_t begin, int64_t end)
{
    for (int64_t pos = begin; pos + 8 <= end && r.info_.size() < MaxInfoItems;) {
        RiffChunk chunk;
        if (!riffFile.readChunk(pos, chunk) || chunk.end() > end)
            return;
        std::vector<uint8_t> bytes;
        if (chunk.size <= MaxInfoItemSize && readBytes(chunk.data, chunk.size, bytes))
            r.info_.emplace_back(chunk.id, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
        pos = chunk.next();
    }
}

void AviReader::Parser::clearIndex()
{
    for (AviStream& s : r.streams_) {
        s.chunks.clear();
        s.totalBytes = 0;
    }
}

// The super index of each stream ('indx' in its stream list) lists the standard indexes
// ('ix##' chunks, one per stream and RIFF chunk) that list the stream's chunks. Every
// stream must have one for the index to be complete.
bool AviReader::Parser::loadOpenDmlIndex()
{
    clearIndex();
    if (superIndexes.empty() ||
        std::any_of(superIndexes.begin(), superIndexes.end(), [](const Span& s) { return s.end <= s.begin; }))
        return false;
    std::set<int64_t> visited;  // a standard index listed twice would count its chunks twice
    int64_t indexBytes = 0;
    for (std::size_t i = 0; i < r.streams_.size(); ++i) {
        AviStream& stream = r.streams_[i];
        std::vector<uint8_t> super;
        if (!readBytes(superIndexes[i].begin, superIndexes[i].end - superIndexes[i].begin, super) ||
            super.size() < 24)
            return false;
        // AVIMETAINDEX header: wLongsPerEntry(2) bIndexSubType(1) bIndexType(1)
        // nEntriesInUse(4) dwChunkId(4), then 12 bytes that depend on the index type.
        const uint16_t longsPerEntry = ReadLe16(super.data());
        const uint8_t indexType = super[3];
        const uint32_t inUse = ReadLe32(super.data() + 4);
        if (indexType == avi::IndexOfChunks) {
            // Rare: the stream list holds the standard index itself.
            if (!loadStandardIndex(super.data(), int64_t(super.size()), stream))
                return false;
            continue;
        }
        if (indexType != avi::IndexOfIndexes || longsPerEntry != 4)
            return false;
        // Entries of 16 bytes: qwOffset(8) of an 'ix##' chunk header, dwSize(4) of that
        // chunk, dwDuration(4) in stream ticks.
        if (uint64_t(inUse) > (super.size() - 24) / 16)
            return false;  // the index claims more than it holds
        for (uint32_t e = 0; e < inUse; ++e) {
            const uint64_t offset = ReadLe64(super.data() + 24 + 16 * std::size_t(e));
            if (offset > uint64_t(fileSize) || !visited.insert(int64_t(offset)).second)
                return false;
            RiffChunk ix;
            std::vector<uint8_t> standard;
            if (!riffFile.readChunk(int64_t(offset), ix) || !readBytes(ix.data, ix.size, standard))
                return false;  // cut off with the end of the file
            // Standard indexes are separate chunks of this file: together they cannot be
            // larger than it, however the super index points into them.
            indexBytes += ix.size;
            if (indexBytes > fileSize)
                return false;
            if (!loadStandardIndex(standard.data(), int64_t(standard.size()), stream))
                return false;
        }
    }
    return true;
}

// AVISTDINDEX: wLongsPerEntry(2) bIndexSubType(1) bIndexType(1) nEntriesInUse(4)
// dwChunkId(4) qwBaseOffset(8) dwReserved(4), then entries of wLongsPerEntry 32-bit words:
// dwOffset (of the chunk data, from qwBaseOffset), dwSize (bit 31 set: not a key frame),
// and for field indexes dwOffsetField2, which is not needed.
bool AviReader::Parser::loadStandardIndex(const uint8_t* index, int64_t size, AviStream& stream)
{
    if (size < 24)
        return false;
    const uint16_t longsPerEntry = ReadLe16(index);
    const uint8_t indexType = index[3];
    const uint32_t inUse = ReadLe32(index + 4);
    const uint64_t base = ReadLe64(index + 12);
    if (indexType != avi::IndexOfChunks || longsPerEntry < 2)
        return false;
    const int64_t stride = int64_t(longsPerEntry) * 4;
    if (int64_t(inUse) > (size - 24) / stride || base > uint64_t(fileSize))
        return false;
    // Each chunk takes at least its 8-byte header in the file: more entries than that is
    // not an index of this file.
    std::size_t total = 0;
    for (const AviStream& s : r.streams_)
        total += s.chunks.size();
    if (int64_t(total) + inUse > fileSize / 8)
        return false;
    stream.chunks.reserve(stream.chunks.size() + inUse);
    for (uint32_t e = 0; e < inUse; ++e) {
        const uint8_t* entry = index + 24 + stride * e;
        const int64_t offset = int64_t(base) + ReadLe32(entry);
        const uint32_t sizeField = ReadLe32(entry + 4);
        const uint32_t bytes = sizeField & ~avi::StdIndexDeltaFrame;
        if (offset < 8 || offset + bytes > fileSize)
            return false;
        stream.chunks.push_back({offset, bytes, (sizeField & avi::StdIndexDeltaFrame) == 0});
        stream.totalBytes += bytes;
    }
    return true;
}

// idx1: entries of 16 bytes, ckid(4) dwFlags(4) dwChunkOffset(4) dwChunkLength(4). The
// offset gives the chunk header, counted from the 'movi' list type by most writers and from
// the start of the file by some; which one is found by looking at the first chunk.
bool AviReader::Parser::loadIdx1()
{
    clearIndex();
    std::vector<uint8_t> index;
    if (!hasIdx1 || movis.empty() || !readBytes(idx1.begin, idx1.end - idx1.begin, index))
        return false;  // missing, or cut off with the end of the file
    const std::size_t count = index.size() / 16;
    int64_t base = -1;
    for (std::size_t e = 0; e < count && base < 0; ++e) {
        const uint8_t* entry = index.data() + 16 * e;
        const FourCC id = ReadLe32(entry);
        const int stream = streamOfChunk(id);
        if (stream < 0 || std::size_t(stream) >= r.streams_.size())
            continue;
        const int64_t offset = ReadLe32(entry + 8);
        const uint32_t length = ReadLe32(entry + 12);
        for (int64_t candidate : {moviTypePos.front(), int64_t(0)}) {
            RiffChunk chunk;
            if (riffFile.readChunk(candidate + offset, chunk) && chunk.id == id && chunk.size == length) {
                base = candidate;
                break;
            }
        }
        if (base < 0)
            return false;  // the first entry fits neither way: not an index of this file
    }
    if (base < 0)
        return false;
    for (std::size_t e = 0; e < count; ++e) {
        const uint8_t* entry = index.data() + 16 * e;
        const int stream = streamOfChunk(ReadLe32(entry));
        if (stream < 0 || std::size_t(stream) >= r.streams_.size())
            continue;
        const uint32_t flags = ReadLe32(entry + 4);
        const int64_t data = base + ReadLe32(entry + 8) + 8;
        const uint32_t length = ReadLe32(entry + 12);
        if (data + length > fileSize)
            return false;
        AviStream& s = r.streams_[std::size_t(stream)];
        s.chunks.push_back({data, length, (flags & avi::AviifKeyFrame) != 0});
        s.totalBytes += length;
    }
    return true;
}

// An index is used only if it describes this file: its chunks do not overlap (so reading
// every chunk never reads more than the file), and a sample of them, first and last of each
// stream included, has the chunk header the index promises.
bool AviReader::Parser::indexIsConsistent()
{
    std::vector<std::pair<int64_t, int64_t>> spans;  // data offset, size
    for (const AviStream& s : r.streams_)
        for (const AviIndexEntry& e : s.chunks)
            if (e.size > 0)
                spans.emplace_back(e.offset, e.size);
    if (spans.empty())
        return false;  // an empty index is no index: look at the data itself
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i)
        if (spans[i - 1].first + spans[i - 1].second + 8 > spans[i].first)
            return false;

    for (std::size_t n = 0; n < r.streams_.size(); ++n) {
        const std::vector<AviIndexEntry>& chunks = r.streams_[n].chunks;
        const std::size_t count = chunks.size();
        const std::size_t samples = std::min(count, SampledEntries);
        for (std::size_t k = 0; k < samples; ++k) {
            const std::size_t i = samples == 1 ? 0 : k * (count - 1) / (samples - 1);
            RiffChunk chunk;
            if (!riffFile.readChunk(chunks[i].offset - 8, chunk) || streamOfChunk(chunk.id) != int(n) ||
                chunk.size != chunks[i].size)
                return false;
        }
    }
    return true;
}

// Rebuilds the index from the chunks themselves. Stops at the first chunk that does not fit
// in its list or in the file, so a file cut short gives exactly its whole chunks.
void AviReader::Parser::scanMovi(int64_t begin, int64_t end, int depth)
{
    for (int64_t pos = begin; pos + 8 <= end;) {
        RiffChunk chunk;
        if (!riffFile.readChunk(pos, chunk) || chunk.end() > end)
            return;
        FourCC type = 0;
        if (chunk.id == ListId) {
            if (depth < MaxMoviDepth && chunk.size >= 4 && riffFile.readFourCC(chunk.data, type) && type == avi::Rec)
                scanMovi(chunk.data + 4, chunk.end(), depth + 1);
        } else {
            const int stream = streamOfChunk(chunk.id);
            if (stream >= 0 && std::size_t(stream) < r.streams_.size())
                r.streams_[std::size_t(stream)].chunks.push_back({chunk.data, chunk.size, true});
        }
        pos = chunk.next();
    }
}

uint32_t AviReader::totalFrames() const
{
    return odmlTotalFrames_ != 0 ? odmlTotalFrames_ : main_.totalFrames;
}

int64_t AviReader::readChunk(int stream, std::size_t index, void* buffer, std::size_t capacity)
{
    if (stream < 0 || std::size_t(stream) >= streams_.size())
        return -1;
    const std::vector<AviIndexEntry>& chunks = streams_[std::size_t(stream)].chunks;
    if (index >= chunks.size())
        return -1;
    const AviIndexEntry& entry = chunks[index];
    if (entry.size > capacity)
        return -1;
    if (entry.size == 0)
        return 0;
    return source_.readAt(entry.offset, buffer, entry.size) == int64_t(entry.size) ? int64_t(entry.size) : -1;
}

}  // namespace ts
