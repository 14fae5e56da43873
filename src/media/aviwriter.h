#pragma once
// Writes AVI files through a ByteSink: any number of streams (DV type 1 is one 'iavs'
// stream with its DVINFO; DV type 2 is 'vids' dvsd plus one or two 'auds' PCM streams),
// an idx1 index for the first RIFF chunk and, once the file passes the RIFF limit (1 GiB),
// OpenDML: further 'AVIX' RIFF chunks, a super index 'indx' per stream and standard
// indexes 'ix##' per stream and RIFF chunk, and the total frame count in 'odml'/'dmlh'.
// INFO list items are written into the first RIFF chunk. Memory use depends on the RIFF
// limit, never on the file length.

#include "media/bytestream.h"
#include "media/dvsystem.h"
#include "media/fourcc.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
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
    };

    static constexpr int64_t DefaultRiffLimit = int64_t(1) << 30;

    explicit AviWriter(ByteSink& sink) : sink_(sink) {}

    // Streams and INFO items are declared before the first chunk is written.
    int addStream(const StreamSpec& spec);
    void addInfo(FourCC id, const QString& text);
    // Size after which a new RIFF chunk is started; tests lower it to make small OpenDML files.
    void setRiffLimit(int64_t bytes) { riffLimit_ = bytes; }

    // Appends one chunk; for PCM streams `size` is any whole number of sample blocks.
    bool writeChunk(int stream, const void* data, std::size_t size, bool keyFrame = true);
    // Writes the indexes and patches every header. The writer cannot be used afterwards.
    bool finish();
    QString errorText() const { return error_; }

    // Stream specs of the DV layouts.
    static StreamSpec DvType1Stream(const DvSystem& system, const QByteArray& dvInfo);
    static StreamSpec DvVideoStream(const DvSystem& system);
    static StreamSpec PcmStream(uint32_t sampleRate, uint16_t channels, uint16_t bitsPerSample);
    // The 32-byte DVINFO block of a type 1 stream, taken from a frame's AAUX and VAUX
    // source and source-control packs (zeros where a pack is missing).
    static QByteArray DvInfoFromFrame(const uint8_t* frame, std::size_t size);

private:
    struct Impl;
    ByteSink& sink_;
    int64_t riffLimit_ = DefaultRiffLimit;
    QString error_;
    std::vector<StreamSpec> streams_;
    std::vector<std::pair<FourCC, QString>> info_;
    std::shared_ptr<Impl> impl_;
};

}  // namespace ts
