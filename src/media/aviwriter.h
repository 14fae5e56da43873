#pragma once
// Writes AVI files through a ByteSink: any number of streams (DV type 1 is one 'iavs'
// stream with its DVINFO; DV type 2 is 'vids' dvsd plus one or two 'auds' PCM streams),
// an idx1 index for the first RIFF chunk and, once the file passes the RIFF limit (1 GiB),
// OpenDML: further 'AVIX' RIFF chunks, a super index 'indx' per stream and standard
// indexes 'ix##' per stream and RIFF chunk, and the total frame count in 'odml'/'dmlh'.
// INFO list items are written into the first RIFF chunk. Memory use depends on the RIFF
// limit, never on the file length.
//
// Layout: RIFF 'AVI ' { LIST 'hdrl' { avih, LIST 'strl' { strh, strf, indx }..., LIST 'odml' },
// LIST 'INFO', LIST 'movi' { chunks, ix##... }, idx1 } then RIFF 'AVIX' { LIST 'movi' {
// chunks, ix##... } }... Chunk ids are '##dc' for video and interleaved DV, '##wb' for audio.
// Room for the super indexes and 'odml' is reserved as JUNK and filled at finish() only when
// the file needed a second RIFF chunk; a file that fits one RIFF chunk is a plain AVI with
// idx1. The main header's frame count covers the first RIFF chunk, 'dmlh' and the stream
// headers the whole file.

#include "media/bytestream.h"
#include "media/dvsystem.h"
#include "media/fourcc.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace ts {

class AviWriter {
public:
    struct StreamSpec {
        FourCC type = 0;          // 'vids', 'auds' or 'iavs'
        FourCC handler = 0;       // 'dvsd' for DV video, 0 for PCM
        uint32_t scale = 1;
        uint32_t rate = 1;
        uint32_t sampleSize = 0;  // 0 for video frames; block align for PCM
        int width = 0, height = 0;
        QByteArray format;        // the 'strf' data
        QByteArray properties;    // 'vprp' data (video properties), written when not empty
    };

    static constexpr int64_t DefaultRiffLimit = int64_t(1) << 30;
    // RIFF chunk sizes are 32-bit: larger limits are lowered to this.
    static constexpr int64_t MaxRiffLimit = int64_t(1) << 31;
    // Largest chunk accepted (standard index entries keep 31 bits of size).
    static constexpr std::size_t MaxChunkSize = (std::size_t(1) << 30) - 1;
    // Entries reserved in each stream's super index: one per RIFF chunk the stream has data
    // in, so with the default limit a file can grow to 1 TiB.
    static constexpr int SuperIndexEntries = 1024;

    explicit AviWriter(ByteSink& sink) : sink_(sink) {}

    // Streams and INFO items are declared before the first chunk is written; declaring them
    // later is an error that fails the writer. addStream returns the stream number (at most
    // 100 streams) or -1. An INFO item is stored as UTF-8 with a terminating zero; a second
    // item with the same id replaces the first.
    int addStream(const StreamSpec& spec);
    void addInfo(FourCC id, const QString& text);
    // Replaces the 'strf' data of a declared stream; false once writing has begun (the
    // headers are then in the file).
    bool setStreamFormat(int stream, const QByteArray& format);
    // An INFO item stored exactly as `bytes` (an item copied from another file).
    void addInfoBytes(FourCC id, const QByteArray& bytes);
    // Size after which a new RIFF chunk is started; tests lower it to make small OpenDML files.
    void setRiffLimit(int64_t bytes) { riffLimit_ = bytes; }

    // Appends one chunk; for PCM streams `size` is any whole number of sample blocks.
    // Chunks are stored in the order given: the caller interleaves the streams. `owner`, when
    // given, keeps `data` valid while the sink holds it (ByteSink::writeHeld).
    bool writeChunk(int stream, const void* data, std::size_t size, bool keyFrame = true,
                    HeldBytes* owner = nullptr);
    // Writes the indexes and patches every header. The writer cannot be used afterwards.
    bool finish();
    // After the first failure (a write error such as a full disk, a misuse) every call
    // returns false and this says why; the output is then incomplete.
    QString errorText() const { return error_; }

    // Stream specs of the DV layouts. `dvInfo` is the 32-byte DVINFO block of a type 1 stream
    // (EncodeDvInfo of DvInfoFromFrame, media/formatblocks.h).
    static StreamSpec DvType1Stream(const DvSystem& system, const QByteArray& dvInfo);
    static StreamSpec DvVideoStream(const DvSystem& system);
    static StreamSpec PcmStream(uint32_t sampleRate, uint16_t channels, uint16_t bitsPerSample);

private:
    struct Impl;
    bool fail(const QString& reason);
    bool failFromSink();
    bool start();
    bool openRiff();
    bool closeRiff();
    bool writeStandardIndex(int stream);
    bool patchHeaders();
    QByteArray mainHeader() const;
    QByteArray streamHeader(int stream) const;
    ByteSink& sink_;
    int64_t riffLimit_ = DefaultRiffLimit;
    QString error_;
    std::vector<StreamSpec> streams_;
    std::vector<std::pair<FourCC, QByteArray>> info_;  // each item's chunk data
    std::shared_ptr<Impl> impl_;
};

}  // namespace ts
