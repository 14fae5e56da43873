#pragma once
// Reads an AVI file from a FileSource and pushes each stream's chunks out of its own pin.
//
// Pins: before a connection only the input (index 0). Once the input is connected and the
// file parsed, one output per AVI stream in stream order ("Stream 00", ...) and the input
// last, so the outputs are 0 to PinCount() - 2. Disconnecting the input removes the outputs.
// A file that cannot be parsed refuses the connection (VFW_E_INVALID_FILE_FORMAT, and
// ErrorText() says why).
//
// Media types of the outputs:
//   'vids'  VIDEOINFOHEADER built around the stream's BITMAPINFOHEADER, AvgTimePerFrame from
//           the stream header's rate and scale; subtype the compression code (for
//           uncompressed pictures RGB24/RGB32 by bit depth; the handler when the format is
//           missing), except that a stream whose first chunk is a DV frame is 'dvsd'
//           whatever its code ("CDVC", "dsvd"...; the format keeps the stored code).
//   'auds'  WAVEFORMATEX as stored (a 16-byte WAVEFORMAT is completed to 18 bytes);
//           subtype the format tag (PCM = 1).
//   'iavs'  DVINFO as stored (completed from the first frame when the file's is short);
//           subtype 'dvsd'.
//   other   the stream type as major type, the handler as subtype, the 'strf' bytes.
//
// Read ahead: each output can tell the first chunk of its stream with content
// (PeekFirstSample, pin.h), read while stopped.
//
// Streaming: one thread reads the chunks of the connected streams in file order and delivers
// each to its pin (a pin whose downstream does not look at the bytes gets empty samples with the
// chunks' times, and its chunks are not read); a stream that reaches the stop position gets its
// end of stream at once. Times: video-like streams count frames (media times = frame index),
// audio streams count bytes (media times = sample frames). Seeking is by the first video
// stream's frames, or by time; audio starts with the chunk that holds the start time.

#include "media/avireader.h"
#include "platform/pushsource.h"

#include <memory>
#include <vector>

namespace ts {

class AviSplitter : public PushSource {
public:
    // Buffers per output pool, and the largest chunk a pool is sized for: a chunk larger
    // than that (no real AVI stream has one) stops the stream with an error.
    static constexpr int PoolBuffers = 4;
    // Streams of small chunks (DV frames, sound) get up to HeldPoolBuffers buffers, within
    // HeldPoolBytes: enough for the file writer to store a batch of them from where they
    // are (MediaSample::holdBytes) while the filters between keep theirs.
    static constexpr int HeldPoolBuffers = 20;
    static constexpr int64_t HeldPoolBytes = int64_t(3) << 20;
    static constexpr int64_t MaxChunkBytes = int64_t(64) << 20;

    AviSplitter();
    ~AviSplitter() override;

    InputPin* Input() const { return input_; }
    // Output `index` in stream order; nullptr beyond the last or before a connection.
    OutputPin* StreamPin(int index) const;
    int StreamCount() const { return int(streams_.size()); }
    // The parsed file while the input is connected; nullptr otherwise.
    const AviReader* Reader() const { return reader_.get(); }
    // The media type of output `index` (subtype 'dvsd' for every DV stream).
    MediaType StreamType(int index) const;
    QString ErrorText() const { return error_; }
    // What a user should know about the connected file although it can be read: a file cut
    // short tells how many frames its headers promise and how many whole frames are there.
    // Empty otherwise.
    QString WarningText() const { return warning_; }
    // Whether the file holds at least one whole DV frame in a DV stream; false for a file
    // without DV streams.
    bool HasWholeDvFrame() const;
    bool HasDvStream() const;

protected:
    HResult PinCheckMediaType(const Pin& pin, const MediaType& type) override;
    HResult PinGetMediaType(const Pin& pin, int position, MediaType* type) override;
    HResult PinDecideBufferSize(const OutputPin& pin, const AllocatorProperties& request,
                                AllocatorProperties* properties) override;
    HResult PinCompleteConnect(Pin& pin, Pin& peer) override;
    void PinBreakConnect(Pin& pin) override;
    // The first chunk of the pin's stream that is not empty.
    QByteArray PinPeekFirstSample(const OutputPin& pin, int64_t maxBytes) override;

    int64_t StreamDuration() const override;
    bool FrameRate(uint32_t* rate, uint32_t* scale) const override;
    HResult OnThreadStart() override;
    HResult DeliverNext() override;
    QString StreamErrorText(HResult hr) const override;

private:
    struct Stream {
        int index = 0;               // in the reader's streams
        OutputPin* pin = nullptr;
        MediaType type;
        bool countsBytes = false;    // audio: times from byte positions
        uint32_t rate = 0, scale = 0;
        uint32_t avgBytesPerSec = 0;
        uint16_t blockAlign = 0;
        std::vector<int64_t> byteStart;  // audio: bytes before each chunk, and the total
        int32_t bufferSize = 1;
        // Streaming thread only.
        std::size_t next = 0, end = 0;
        bool discontinuity = true;
        bool ended = false;
        bool timesOnly = false;      // downstream only counts: chunks are not read
    };

    void BuildStreams();
    MediaType MakeStreamType(int index) const;
    // The system's rate for a DV stream whose header gives none (rate or scale 0);
    // `rate` and `scale` are left alone otherwise.
    void DvStreamRate(int index, uint32_t* rate, uint32_t* scale) const;
    bool FirstChunkIsDvFrame(int index) const;
    int FindStream(const Pin& pin) const;
    int64_t ChunkTime(const Stream& s, std::size_t chunk) const;
    int64_t StreamLength(const Stream& s) const;
    std::size_t FirstChunkAfter(const Stream& s, int64_t time, bool inclusive) const;
    void EndStream(Stream& s);

    InputPin* input_;
    std::unique_ptr<AviReader> reader_;
    std::vector<Stream> streams_;
    int master_ = -1;  // the stream whose frames are the frame time format
    QString error_;
    QString warning_;
    // Streaming thread only: the chunk that failed, for the error text.
    int failedStream_ = -1;
    std::size_t failedChunk_ = 0;
};

}  // namespace ts
