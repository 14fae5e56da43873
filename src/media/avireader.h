#pragma once
// Reads an AVI file for playback and conversion: the main header, every stream with its
// header and format, and where each stream's chunks lie. Indexes are taken from the
// OpenDML super and standard indexes (indx, ix##) when present, else from idx1; when
// neither gives a usable index the 'movi' lists are scanned. Works on any ByteSource, so
// damaged or hostile data costs at most a bounded amount of memory and time.
//
// Unlike TAviParam (aviinfo.h), which answers only "is this an AVI and what is its codec",
// this reader is what the graph's AVI splitter streams from.

#include "media/bytestream.h"
#include "media/fourcc.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace ts {

// AVIMAINHEADER, 56 bytes.
struct AviMainHeader {
    uint32_t microSecPerFrame = 0;
    uint32_t maxBytesPerSec = 0;
    uint32_t paddingGranularity = 0;
    uint32_t flags = 0;
    uint32_t totalFrames = 0;
    uint32_t initialFrames = 0;
    uint32_t streams = 0;
    uint32_t suggestedBufferSize = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// AVISTREAMHEADER, 56 bytes.
struct AviStreamHeader {
    FourCC fccType = 0;
    FourCC fccHandler = 0;
    uint32_t flags = 0;
    uint16_t priority = 0;
    uint16_t language = 0;
    uint32_t initialFrames = 0;
    uint32_t scale = 0;
    uint32_t rate = 0;
    uint32_t start = 0;
    uint32_t length = 0;
    uint32_t suggestedBufferSize = 0;
    uint32_t quality = 0;
    uint32_t sampleSize = 0;
    int16_t frameLeft = 0, frameTop = 0, frameRight = 0, frameBottom = 0;
};

struct AviIndexEntry {
    int64_t offset = 0;  // file offset of the chunk's data (after its 8-byte header)
    uint32_t size = 0;   // data bytes
    bool keyFrame = true;
};

// Where a reader found its chunk list.
enum class AviIndexKind {
    None,     // nothing parsed yet
    OpenDml,  // super index 'indx' and standard indexes 'ix##'
    Idx1,     // the classic index of the first RIFF chunk
    Scan,     // no usable index: the 'movi' lists were walked chunk by chunk
};

struct AviStream {
    AviStreamHeader header;
    QByteArray format;  // the whole 'strf' chunk data (bounded: larger ones are refused)
    QString name;       // 'strn', when present
    QByteArray properties;  // 'vprp' (OpenDML video properties) as stored, when present
    std::vector<AviIndexEntry> chunks;  // in stream order; empty chunks included
    int64_t totalBytes = 0;             // sum of chunk sizes (audio byte count)
};

class AviReader {
public:
    explicit AviReader(ByteSource& source) : source_(source) {}

    // Reads headers and indexes. False when the data is not an AVI file with at least one
    // stream; errorText() then says why in words a user understands.
    bool parse();
    QString errorText() const { return error_; }

    const AviMainHeader& mainHeader() const { return main_; }
    const std::vector<AviStream>& streams() const { return streams_; }
    bool isOpenDml() const { return openDml_; }
    // True when the index was missing or unusable and 'movi' had to be scanned.
    bool indexRebuilt() const { return indexRebuilt_; }
    AviIndexKind indexKind() const { return indexKind_; }
    // Frames of the whole file as the OpenDML 'dmlh' header tells, else the main header's.
    uint32_t totalFrames() const;
    // True when a RIFF or 'movi' list ends beyond the end of the data: the file was cut
    // short, and its chunks are those wholly there.
    bool cutShort() const { return cutShort_; }
    // The items of the file's LIST 'INFO' (in the header list or after it), each chunk's
    // bytes as stored, in file order.
    const std::vector<std::pair<FourCC, QByteArray>>& info() const { return info_; }

    // Reads chunk `index` of stream `stream` into `buffer`; returns the byte count, or -1
    // when the chunk cannot be read whole (truncated file, I/O error, too small a buffer).
    int64_t readChunk(int stream, std::size_t index, void* buffer, std::size_t capacity);

private:
    struct Parser;  // the header walk and index loading, in avireader.cpp

    ByteSource& source_;
    QString error_;
    AviMainHeader main_;
    std::vector<AviStream> streams_;
    uint32_t odmlTotalFrames_ = 0;
    bool openDml_ = false;
    bool cutShort_ = false;
    std::vector<std::pair<FourCC, QByteArray>> info_;
    bool indexRebuilt_ = false;
    AviIndexKind indexKind_ = AviIndexKind::None;
};

}  // namespace ts
