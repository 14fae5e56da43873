#pragma once
// Multiplexes streams into an AVI file, written through the byte sink of the filter
// downstream (the file writer): no samples flow out of it, only the end of stream once the
// file is complete.
//
// Pins: the output "AVI Out" is pin 0; the inputs follow ("Input 01", ...). There is always
// exactly one free input, the last pin: after each input connection a new one is added at
// the end (and a free input left in the middle by a disconnection is removed then).
//
// Inputs accept, one AVI stream each, in pin order:
//   'iavs'  interleaved DV with a DVINFO block: one such input gives a DV type 1 file;
//   'vids'  any video with a VIDEOINFOHEADER ('dvsd' plus PCM audio gives DV type 2);
//   'auds'  any audio with a WAVEFORMATEX (block align and byte rate set).
// The output connects only to an input that offers a byte sink (FileWriter).
//
// Streaming: each sample becomes one chunk of its stream, written as soon as no other
// input can still deliver something earlier, so chunks lie in the file in time order
// (video before audio of the same time): audio and video are interleaved by time. A sample
// written at once is handed to the file writer's sink as bytes it may hold (the sample then
// stays out of its pool until stored: see FileWriter and MediaSample::holdBytes). Samples
// that must wait are copied and queued; the queue is bounded (MaxQueuedBytes), and beyond
// that the earliest chunk is written anyway, so badly interleaved sources cost no more
// memory, only interleaving quality. Any number of streaming threads may feed the inputs.
// Once every connected input has had its end of stream the indexes are written and the
// end of stream goes downstream. The file becomes OpenDML (several RIFF chunks with
// super and standard indexes) when it passes the RIFF limit (1 GiB).
//
// Failures (a write error such as a full disk, a sample the format cannot hold) are
// reported to the graph and refuse every further sample; the end of stream is still passed
// on so the graph completes, and the file writer then removes the output. A graph stopped
// before every end of stream leaves the file unfinished: the file writer removes it.
//
// Properties: a media property bag key "INFO/" + four characters ("INFO/ICMT") becomes an
// item of the file's INFO list; items and video properties copied from another file are
// set with SetCopiedInfo and SetVideoProperties. Positions: the mux reports the time of the video chunks it
// has written as the graph's current position, and its seeking interface passes every call
// to the seekable filter upstream (the splitter).

#include "media/aviwriter.h"
#include "platform/basefilter.h"
#include "platform/mediapropertybag.h"
#include "platform/mediaseeking.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace ts {

class AviMux : public BaseFilter, public PersistMediaPropertyBag, public MediaSeeking {
public:
    // Bytes of queued samples beyond which the earliest is written without waiting.
    static constexpr int64_t MaxQueuedBytes = int64_t(16) << 20;

    AviMux();
    ~AviMux() override;

    OutputPin* Output() const { return output_; }
    // The free input, always the last pin.
    InputPin* FreeInput() const;

    // INFO items to write, in the order first given. Loading takes the "INFO/xxxx" keys
    // and ignores the others; an id given again replaces its text. VFW_E_NOT_STOPPED while
    // running: the list is written at the start of the file.
    HResult Load(const MediaPropertyBag& bag) override;
    const std::vector<std::pair<FourCC, QString>>& InfoItems() const { return info_; }
    void ClearInfo()
    {
        info_.clear();
        copiedInfo_.clear();
    }
    // INFO items copied from another file, written as stored, before the items of Load
    // (which replace those of the same id). Set while stopped.
    void SetCopiedInfo(std::vector<std::pair<FourCC, QByteArray>> items) { copiedInfo_ = std::move(items); }
    // The video properties ('vprp') of the stream that `input` writes, as another file
    // stores them. Set while stopped.
    void SetVideoProperties(const InputPin* input, const QByteArray& properties);

    // The size after which a new RIFF chunk begins (tests lower it). Set while stopped.
    void SetRiffLimit(int64_t bytes) { riffLimit_ = bytes; }

    // Why the last run failed; empty otherwise.
    QString ErrorText() const;

    HResult Pause() override;
    HResult Stop() override;
    MediaSeeking* Seeking() override { return this; }

    // Seeking, passed upstream; E_NOTIMPL without a seekable filter there.
    bool IsFormatSupported(TimeFormat format) const override;
    HResult GetDuration(int64_t* duration) const override;
    HResult GetPositions(int64_t* start, int64_t* stop) const override;
    HResult SetPositions(std::optional<int64_t> start, std::optional<int64_t> stop) override;
    HResult ConvertTimeFormat(int64_t* target, TimeFormat targetFormat, int64_t source,
                              TimeFormat sourceFormat) const override;

protected:
    HResult PinCheckMediaType(const Pin& pin, const MediaType& type) override;
    HResult PinGetMediaType(const Pin& pin, int position, MediaType* type) override;
    bool PinHasOwnPool(const OutputPin& pin) const override;
    HResult PinCompleteConnect(Pin& pin, Pin& peer) override;
    HResult PinReceive(InputPin& pin, MediaSample& sample) override;
    HResult PinEndOfStream(InputPin& pin) override;
    HResult PinBeginFlush(InputPin& pin) override;
    HResult PinEndFlush(InputPin& pin) override;

private:
    struct Chunk {
        int64_t start = 0;
        // The sample being received, not yet copied (the file writer may hold it); once
        // copied, the bytes are `owned`.
        MediaSample* borrowed = nullptr;
        std::vector<uint8_t> owned;
        std::size_t size = 0;
        bool keyFrame = true;
        const uint8_t* data() const { return borrowed ? borrowed->GetPointer() : owned.data(); }
    };
    struct Track {
        InputPin* pin = nullptr;
        int stream = -1;              // in the writer
        bool countsBytes = false;     // audio: times from bytes when samples carry none
        int64_t frameTime = 0;        // 100 ns per sample otherwise
        uint32_t avgBytesPerSec = 0;
        int64_t nextTime = 0;         // estimate for a sample without times
        int64_t lastStop = 0;         // no later sample of this input starts before this
        bool ended = false;
        // An 'iavs' stream whose DVINFO is taken from its first frame before the headers
        // are written.
        bool dvInfoFromFrame = false;
        std::deque<Chunk> queue;
    };

    HResult StartRun();
    Track* FindTrack(const Pin& pin);
    void UpdateFreeInput();
    // Writes queued chunks in time order while that is safe (or `force`d).
    void Drain(bool force);
    Track* EarliestHead();
    bool MayWrite(const Track& track) const;
    bool WriteFront(Track& track);
    void Fail(const QString& message);
    // The DVINFO of an 'iavs' stream from the first frame it receives.
    void TakeDvInfo(Track& track, const MediaSample& frame);
    MediaSeeking* Upstream() const;

    OutputPin* output_;
    int inputsMade_ = 0;
    std::vector<std::pair<FourCC, QString>> info_;
    std::vector<std::pair<FourCC, QByteArray>> copiedInfo_;
    std::vector<std::pair<const InputPin*, QByteArray>> properties_;
    int64_t riffLimit_ = AviWriter::DefaultRiffLimit;

    mutable std::mutex mutex_;  // everything below, while streaming
    std::unique_ptr<AviWriter> writer_;
    std::vector<Track> tracks_;
    int mainTrack_ = -1;          // the track whose times are the graph's position
    int64_t queuedBytes_ = 0;
    std::vector<std::vector<uint8_t>> spare_;  // buffers of written chunks, for reuse
    bool failed_ = false;
    bool finished_ = false;
    QString error_;
};

}  // namespace ts
