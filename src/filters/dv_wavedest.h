#pragma once
// The WAVE writer: a copy transform between the sound of a graph and a file writer, which
// turns a stream of audio samples into the bytes of a WAVE file. Input: any audio type with
// a wave format block; output: a byte stream (Stream/WAVE) for the file writer.
//
// Each audio sample is copied into an output sample stamped with the byte range of the file
// it belongs to (start and stop times are byte offsets, as the file writer takes them),
// after the room kept for the header. When streaming stops the header is written at offset
// 0 through the byte sink of the file writer's input pin, followed by a pad byte when the
// data has an odd size:
//
//   0       "RIFF", size of everything after these 8 bytes
//   8       "WAVE"
//   12      "fmt ", F = size of the input's format block
//   20      the format block as connected (a WAVEFORMATEX, 18 bytes for PCM), then one pad
//           byte 0 when F is odd
//   20+F'   "data", data size          (F' = F rounded up to even)
//   28+F'   the audio bytes in arrival order, then one pad byte 0 when their count is odd
//
// Every number is little-endian and 32 bits wide, so a WAVE file holds less than 4 GiB.
// When the sound would go beyond that, the filter keeps the whole sample frames that still
// fit, ends its stream there (the file writer then completes and keeps the file), refuses
// the rest of the sound, and writes a header that describes exactly what was written;
// Truncated() and NoticeText() then tell the caller, which shows it to the user. The size
// fields never wrap.
//
// A header that cannot be written (no file writer downstream, a write error) is reported to
// the graph as a streaming failure, so that the file writer removes the output instead of
// keeping a file without a header.
//
// Threads: Process and Transform on the streaming thread; StartStreaming and StopStreaming
// on the thread that pauses and stops the graph (when no streaming thread runs). The
// results (DataSize, Truncated, NoticeText) are read after the graph has stopped.

#include "platform/transformfilter.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <mutex>

namespace ts {

class Tdv_WaveDest : public TransformFilter {
public:
    static constexpr const char* FilterName = "WavDest filter";
    static constexpr const char* ClassId = "{A89E593E-ACFD-46A7-A532-91B69CA374BB}";
    // The largest file a WAVE header can describe: its sizes are 32-bit.
    static constexpr uint64_t MaxFileSize = 0xFFFFFFFFu;

    Tdv_WaveDest();

    // The largest file written, header and pad byte included: MaxFileSize unless a test
    // lowers it to reach the limit with little data. Set while stopped.
    void SetFileSizeLimit(uint64_t bytes);
    uint64_t FileSizeLimit() const { return limit_; }

    // Header bytes of the current or last run: format block size + 28 (+1 when it is odd).
    uint32_t HeaderSize() const { return headerSize_; }
    // Audio bytes written in the current or last run.
    uint32_t DataSize() const { return uint32_t(dataSize_); }
    // The last run ended early because a WAVE file cannot hold more; the text says where,
    // for the user. Both are cleared at the next start.
    bool Truncated() const;
    QString NoticeText() const;

    // The header of a WAVE file with this format block and this much data (see above).
    static QByteArray WaveHeader(const QByteArray& format, uint32_t dataSize);

protected:
    // Any audio type whose format is a wave format block of a sensible size.
    HResult CheckInputType(const MediaType& in) override;
    HResult CheckTransform(const MediaType& in, const MediaType& out) override;
    // Position 0: Stream/WAVE.
    HResult GetMediaType(int position, MediaType* out) override;
    // At least one buffer as large as those of the pool feeding the input.
    HResult DecideBufferSize(AllocatorProperties* properties) override;
    HResult StartStreaming() override;
    // Writes the header (and the data's pad byte) through the downstream byte sink.
    HResult StopStreaming() override;
    HResult Transform(const MediaSample& in, MediaSample& out) override;
    // The data size of a sample that was not delivered is taken back; once the file is
    // full the stream is ended downstream and every further sample is refused (S_FALSE).
    HResult Process(const MediaSample& in) override;
    // An end of stream after the file was ended early is not passed on twice.
    HResult PinEndOfStream(InputPin& pin) override;

private:
    QByteArray format_;      // the input's format block, taken at start of streaming
    uint32_t blockAlign_ = 1;
    uint32_t avgBytesPerSec_ = 0;
    uint32_t headerSize_ = 0;
    uint64_t dataSize_ = 0;
    uint64_t limit_ = MaxFileSize;
    bool full_ = false;      // no more sound fits: the stream was ended downstream
    mutable std::mutex noticeMutex_;
    QString notice_;
};

}  // namespace ts
