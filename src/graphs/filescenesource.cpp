#include "graphs/filescenesource.h"

#include "filters/dv_scenedetect.h"
#include "media/avireader.h"
#include "media/dvsystem.h"
#include "platform/ffmpegutil.h"
#include "platform/formatblocks.h"

#include <QImage>

#include <algorithm>
#include <vector>

namespace ts {

namespace {

// A video chunk larger than this is not a frame a thumbnail can be made of.
constexpr uint32_t MaxFrameBytes = 32u << 20;
// How far back an empty (dropped) chunk is followed to the frame it repeats.
constexpr int MaxEmptyRun = 1000;
// How many frames before a non-key frame are decoded at most to rebuild it.
constexpr int MaxDecodeRun = 300;

}  // namespace

struct TFileSceneSource::Reader {
    FileByteSource file;
    std::unique_ptr<AviReader> avi;
    int stream = -1;
    std::vector<uint8_t> buffer;
    Tdv_sceneDetect detector;

    // The picture decoder, made on the first picture asked for.
    AVCodecID codecId = AV_CODEC_ID_NONE;
    AvCodecContextPtr codec;
    AvFramePtr frame{av_frame_alloc()};     // the last picture decoded
    AvFramePtr received{av_frame_alloc()};
    AvPacketPtr packet{av_packet_alloc()};
    PacketBuffer packets;
    SwsContextPtr scaler;

    const std::vector<AviIndexEntry>& chunks() const { return avi->streams()[std::size_t(stream)].chunks; }

    // Reads chunk `index` into the buffer; false when it cannot be read whole.
    bool readChunk(std::size_t index)
    {
        const uint32_t size = chunks()[index].size;
        if (size > MaxFrameBytes)
            return false;
        buffer.resize(size);
        return avi->readChunk(stream, index, buffer.data(), buffer.size()) == int64_t(size);
    }

    bool openCodec(AVCodecID id)
    {
        if (codec && codecId == id)
            return true;
        codec.reset();
        codecId = id;
        const AVCodec* decoder = avcodec_find_decoder(id);
        if (!decoder)
            return false;
        codec.reset(avcodec_alloc_context3(decoder));
        if (!codec)
            return false;
        if (id != AV_CODEC_ID_DVVIDEO) {
            const AviStream& s = avi->streams()[std::size_t(stream)];
            if (const std::optional<BitmapInfoHeader> bmi = DecodeBitmapInfoHeader(s.format)) {
                codec->width = bmi->width;
                codec->height = std::abs(bmi->height);
                codec->bits_per_coded_sample = bmi->bitCount;
                codec->codec_tag = bmi->compression;
                const int extra = int(s.format.size()) - int(FormatLayout::BitmapInfoHeaderSize);
                if (extra > 0 && extra < (1 << 20)) {
                    codec->extradata = static_cast<uint8_t*>(av_mallocz(std::size_t(extra) + AV_INPUT_BUFFER_PADDING_SIZE));
                    if (codec->extradata) {
                        std::memcpy(codec->extradata, s.format.constData() + FormatLayout::BitmapInfoHeaderSize,
                                    std::size_t(extra));
                        codec->extradata_size = extra;
                    }
                }
            }
        }
        // One picture at a time: frame threads would hold it back.
        codec->thread_count = 1;
        RouteFfmpegLogging();
        if (avcodec_open2(codec.get(), decoder, nullptr) < 0) {
            codec.reset();
            return false;
        }
        return true;
    }

    // Sends the buffer to the decoder and keeps in `frame` the last picture it gives.
    bool decodeBuffer(bool& got)
    {
        if (!packets.Fill(packet.get(), buffer.data(), int(buffer.size())))
            return false;
        const int sent = avcodec_send_packet(codec.get(), packet.get());
        av_packet_unref(packet.get());
        if (sent < 0 && sent != AVERROR(EAGAIN))
            return true;  // a damaged frame: the next one may do
        receive(got);
        return true;
    }

    // Takes every picture the decoder has ready, keeping the last (a failed receive clears
    // the frame it is given, so each goes through `received`).
    void receive(bool& got)
    {
        while (avcodec_receive_frame(codec.get(), received.get()) >= 0) {
            av_frame_unref(frame.get());
            av_frame_move_ref(frame.get(), received.get());
            got = true;
        }
    }

    QImage picture(QSize size)
    {
        if (frame->width <= 0 || frame->height <= 0 || size.isEmpty())
            return {};
        scaler.reset(sws_getCachedContext(scaler.release(), frame->width, frame->height,
                                          AVPixelFormat(frame->format), size.width(), size.height(), AV_PIX_FMT_RGB24,
                                          SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!scaler)
            return {};
        QImage image(size, QImage::Format_RGB888);
        if (image.isNull())
            return {};
        uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
        int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
        if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) <= 0)
            return {};
        return image;
    }
};

TFileSceneSource::TFileSceneSource(const QString& videoPath, QSize pictureSize)
    : path_(videoPath), pictureSize_(pictureSize)
{
}

TFileSceneSource::~TFileSceneSource() = default;

bool TFileSceneSource::Open()
{
    auto reader = std::make_unique<Reader>();
    if (!reader->file.open(path_, &error_))
        return false;
    reader->avi = std::make_unique<AviReader>(reader->file);
    if (!reader->avi->parse()) {
        error_ = QStringLiteral("%1: %2").arg(path_, reader->avi->errorText());
        return false;
    }
    const std::vector<AviStream>& streams = reader->avi->streams();
    for (std::size_t i = 0; i < streams.size() && reader->stream < 0; ++i) {
        const FourCC type = streams[i].header.fccType;
        if (type == MakeFourCC("vids") || type == MakeFourCC("iavs"))
            reader->stream = int(i);
    }
    if (reader->stream < 0) {
        error_ = QStringLiteral("%1 has no video stream").arg(path_);
        return false;
    }
    reader_ = std::move(reader);
    return true;
}

int32_t TFileSceneSource::FrameCount() const
{
    return reader_ ? int32_t(std::min<std::size_t>(reader_->chunks().size(), INT32_MAX)) : 0;
}

bool TFileSceneSource::SeekFrame(int32_t frame, TSceneFrame& out)
{
    if (!reader_)
        return false;
    Reader& r = *reader_;
    const auto& chunks = r.chunks();
    if (chunks.empty())
        return false;
    frame = std::clamp<int32_t>(frame, 0, int32_t(std::min<std::size_t>(chunks.size(), INT32_MAX) - 1));

    // An empty chunk stands for a dropped frame that repeats the one before.
    int64_t k = frame;
    for (int run = 0; k >= 0 && chunks[std::size_t(k)].size == 0 && run < MaxEmptyRun; ++run)
        --k;
    if (k < 0 || chunks[std::size_t(k)].size == 0 || !r.readChunk(std::size_t(k)))
        return false;

    out = TSceneFrame{};
    const DvSystem* dv = DvSystemOfFrame(r.buffer.data(), r.buffer.size());
    if (dv) {
        r.detector.ProcessFrame(std::span<const uint8_t>(r.buffer.data(), r.buffer.size()));
        out.Info = r.detector.Published();
    }
    out.Info.FrameNumber = uint32_t(frame);
    if (pictureSize_.isEmpty())
        return true;

    AVCodecID id = AV_CODEC_ID_DVVIDEO;
    if (!dv) {
        const AviStream& s = r.avi->streams()[std::size_t(r.stream)];
        const std::optional<BitmapInfoHeader> bmi = DecodeBitmapInfoHeader(s.format);
        id = bmi ? VideoCodecForFourCC(bmi->compression) : AV_CODEC_ID_NONE;
        if (id == AV_CODEC_ID_NONE)
            id = VideoCodecForFourCC(s.header.fccHandler);
    }
    if (id == AV_CODEC_ID_NONE || !r.openCodec(id))
        return true;  // the details without a picture
    avcodec_flush_buffers(r.codec.get());

    bool got = false;
    if (dv) {
        if (!r.decodeBuffer(got))
            return true;
    } else {
        // From the key frame before, so that the picture is whole.
        int64_t start = k;
        while (start > 0 && !chunks[std::size_t(start)].keyFrame && k - start < MaxDecodeRun)
            --start;
        for (int64_t i = start; i <= k; ++i) {
            if (chunks[std::size_t(i)].size == 0)
                continue;
            if (i != k && !r.readChunk(std::size_t(i)))
                continue;
            if (i == k && start != k && !r.readChunk(std::size_t(k)))
                return true;
            if (!r.decodeBuffer(got))
                return true;
        }
    }
    // A decoder that holds pictures back gives the last one when drained.
    if (avcodec_send_packet(r.codec.get(), nullptr) >= 0)
        r.receive(got);
    if (got)
        out.Picture = r.picture(pictureSize_);
    return true;
}

}  // namespace ts
