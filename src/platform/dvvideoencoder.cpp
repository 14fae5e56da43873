#include "platform/dvvideoencoder.h"

#include "platform/formatblocks.h"
#include "platform/platformlog.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <cstring>

namespace ts {

namespace {

constexpr int32_t MinOutputBuffers = 4;
// Row alignment of the pictures handed to the codec.
constexpr int PictureAlign = 32;

// A picture buffer that lends a sample to the codec: the sample goes back to its pool when
// the codec lets go of the picture (on one of its threads).
void ReleaseSample(void* opaque, uint8_t*)
{
    static_cast<MediaSample*>(opaque)->Release();
}

}  // namespace

DvVideoEncoder::DvVideoEncoder() : TransformFilter(QStringLiteral("DV Video Encoder"))
{
    RouteFfmpegLogging();
}

DvVideoEncoder::~DvVideoEncoder() = default;

HResult DvVideoEncoder::SetSystem(const DvSystem& system)
{
    if (State() != FilterState::Stopped)
        return VFW_E_NOT_STOPPED;
    if (Output()->IsConnected() && system.ntsc != system_->ntsc)
        return VFW_E_ALREADY_CONNECTED;
    system_ = system.ntsc ? &DvNtsc : &DvPal;
    return S_OK;
}

HResult DvVideoEncoder::CheckInputType(const MediaType& in)
{
    return RawLayout(in) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HResult DvVideoEncoder::CheckTransform(const MediaType& in, const MediaType& out)
{
    if (!RawLayout(in) || out.majorType != MajorType::Video || out.subtype != Subtype::Dvsd ||
        out.formatType != FormatType::VideoInfo)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const auto vih = DecodeVideoInfoHeader(out.format);
    if (!vih || vih->bmi.width != system_->width || vih->bmi.height != system_->height)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HResult DvVideoEncoder::GetMediaType(int position, MediaType* out)
{
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *out = MakeDvVideoType(*system_);
    return S_OK;
}

HResult DvVideoEncoder::DecideBufferSize(AllocatorProperties* properties)
{
    properties->buffers = std::max(properties->buffers, MinOutputBuffers);
    properties->bufferSize = std::max(properties->bufferSize, int32_t(system_->frameSize));
    return S_OK;
}

HResult DvVideoEncoder::StartStreaming()
{
    Reset();
    repeated_ = 0;
    const auto input = RawLayout(InputMediaType());
    if (!input)
        return VFW_E_TYPE_NOT_ACCEPTED;
    input_ = *input;
    const AVPixelFormat format = system_->ntsc ? AV_PIX_FMT_YUV411P : AV_PIX_FMT_YUV420P;
    // Aligned rows and room after the last one, for the converter's vector writes.
    const int size = av_image_get_buffer_size(format, system_->width, system_->height, PictureAlign);
    pictures_ = av_buffer_pool_init(std::size_t(size) + PictureSlack, av_buffer_alloc);
    picture_.reset(av_frame_alloc());
    last_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!pictures_ || !picture_ || !last_ || !packet_ || !AllocatePicture(last_.get())) {
        Reset();
        return E_OUTOFMEMORY;
    }
    // Black stands in for a picture until the first one arrives.
    const ptrdiff_t linesizes[4] = {last_->linesize[0], last_->linesize[1], last_->linesize[2], 0};
    av_image_fill_black(last_->data, linesizes, format, AVCOL_RANGE_MPEG, last_->width, last_->height);
    const HResult hr = OpenCodec();
    if (Failed(hr))
        Reset();
    return hr;
}

bool DvVideoEncoder::AllocatePicture(AVFrame* frame)
{
    frame->format = system_->ntsc ? AV_PIX_FMT_YUV411P : AV_PIX_FMT_YUV420P;
    frame->width = system_->width;
    frame->height = system_->height;
    frame->buf[0] = av_buffer_pool_get(pictures_);
    if (!frame->buf[0])
        return false;
    return av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data, AVPixelFormat(frame->format),
                                frame->width, frame->height, PictureAlign) >= 0;
}

HResult DvVideoEncoder::OpenCodec()
{
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_DVVIDEO);
    if (!encoder) {
        qCWarning(lcPlatform) << Name() << "libavcodec has no DV encoder";
        return E_FAIL;
    }
    codec_.reset(avcodec_alloc_context3(encoder));
    if (!codec_)
        return E_OUTOFMEMORY;
    // The picture size, chroma sampling and frame rate select the DV profile.
    codec_->width = system_->width;
    codec_->height = system_->height;
    codec_->pix_fmt = system_->ntsc ? AV_PIX_FMT_YUV411P : AV_PIX_FMT_YUV420P;
    codec_->time_base = AVRational{int(system_->scale), int(system_->rate)};
    codec_->framerate = AVRational{int(system_->rate), int(system_->scale)};
    // Camcorder video is interlaced: let the encoder pick the 2-4-8 DCT where fields differ.
    codec_->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
    codec_->field_order = AV_FIELD_BB;
    // Whole frames in parallel, one thread per core: a thread more only adds hand-offs, as
    // the streaming thread's own work between pictures is small.
    const int cores = CodecThreadCount();
    codec_->thread_count = cores;
    codec_->thread_type = FF_THREAD_FRAME;
    const int error = avcodec_open2(codec_.get(), encoder, nullptr);
    if (error < 0) {
        qCWarning(lcPlatform) << Name() << "cannot open the DV encoder:" << AvErrorText(error);
        codec_.reset();
        return E_FAIL;
    }
    return S_OK;
}

HResult DvVideoEncoder::StopStreaming()
{
    Reset();
    return S_OK;
}

void DvVideoEncoder::Reset()
{
    // The codec first: its threads may still hold pictures of the pool.
    codec_.reset();
    picture_.reset();
    last_.reset();
    packet_.reset();
    av_buffer_pool_uninit(&pictures_);
    input_ = RawPictureLayout();
    converter_.Reset();
    pending_.clear();
    frameIndex_ = 0;
}

HResult DvVideoEncoder::NextPicture(const MediaSample& in)
{
    av_frame_unref(picture_.get());
    if (in.GetActualDataLength() < input_.imageSize) {
        ++repeated_;
        qCInfo(lcPlatform) << Name() << "short picture sample:" << in.GetActualDataLength()
                           << "bytes, coding the previous picture";
        return av_frame_ref(picture_.get(), last_.get()) < 0 ? E_OUTOFMEMORY : S_OK;
    }
    if (TakeDecodedPicture(in))
        return S_OK;
    if (LendSample(in))
        return picture_->buf[0] ? S_OK : E_OUTOFMEMORY;
    if (!AllocatePicture(picture_.get()))
        return E_OUTOFMEMORY;
    if (!converter_.Convert(in.GetPointer(), in.GetSize(), input_, *picture_)) {
        NotifyError(E_FAIL, QStringLiteral("The picture cannot be converted for DV."));
        return E_FAIL;
    }
    return S_OK;
}

bool DvVideoEncoder::TakeDecodedPicture(const MediaSample& in)
{
    // A decoder's picture not yet written into the sample, in the codec's format and size:
    // the codec reads it where the decoder left it.
    const auto* deferred = dynamic_cast<const DeferredPicture*>(in.Deferred());
    if (!deferred)
        return false;
    const AVFrame& frame = deferred->Frame();
    const AVPixelFormat format = system_->ntsc ? AV_PIX_FMT_YUV411P : AV_PIX_FMT_YUV420P;
    if (frame.format != format || frame.width != system_->width || frame.height != system_->height)
        return false;
    return av_frame_ref(picture_.get(), &frame) >= 0;
}

bool DvVideoEncoder::LendSample(const MediaSample& in)
{
    // A picture already in the codec's format and size goes to the codec as it is, without
    // a copy: top-down planes whose rows the codec's 8-pixel block reads can take where
    // they are (16-byte aligned planes, rows of a multiple of 8 bytes).
    const AVPixelFormat format = system_->ntsc ? AV_PIX_FMT_YUV411P : AV_PIX_FMT_YUV420P;
    if (input_.format->pixelFormat != format || input_.bottomUp || input_.width != system_->width ||
        input_.height != system_->height || in.GetSize() < input_.imageSize)
        return false;
    uint8_t* base = const_cast<uint8_t*>(in.GetPointer());
    uint8_t* data[4];
    int linesize[4];
    input_.Planes(base, data, linesize);
    for (int i = 0; i < 3; ++i)
        if (!data[i] || reinterpret_cast<uintptr_t>(data[i]) % 16 != 0 || linesize[i] % 8 != 0)
            return false;
    MediaSample* sample = const_cast<MediaSample*>(&in);
    sample->AddRef();
    picture_->buf[0] = av_buffer_create(base, std::size_t(in.GetSize()), ReleaseSample, sample, AV_BUFFER_FLAG_READONLY);
    if (!picture_->buf[0]) {
        sample->Release();
        return true;  // out of memory
    }
    for (int i = 0; i < 4; ++i) {
        picture_->data[i] = data[i];
        picture_->linesize[i] = linesize[i];
    }
    picture_->format = format;
    picture_->width = system_->width;
    picture_->height = system_->height;
    return true;
}

HResult DvVideoEncoder::Process(const MediaSample& in)
{
    if (!picture_)
        return E_UNEXPECTED;
    // The codec is opened again after the end of a stream or a seek.
    HResult hr = codec_ ? S_OK : OpenCodec();
    if (Failed(hr))
        return hr;
    hr = NextPicture(in);
    if (Failed(hr))
        return hr;
    picture_->pts = frameIndex_++;
    picture_->interlaced_frame = 1;
    picture_->top_field_first = 0;
    pending_.push_back(SampleTiming::Of(in));
    int error = avcodec_send_frame(codec_.get(), picture_.get());
    if (error == AVERROR(EAGAIN)) {
        hr = ReceiveFrames();
        if (hr != S_OK)
            return hr;
        error = avcodec_send_frame(codec_.get(), picture_.get());
    }
    if (error < 0) {
        NotifyError(E_FAIL, QStringLiteral("DV encoding failed: %1").arg(AvErrorText(error)));
        return E_FAIL;
    }
    av_frame_unref(last_.get());
    av_frame_move_ref(last_.get(), picture_.get());
    return ReceiveFrames();
}

HResult DvVideoEncoder::ReceiveFrames()
{
    for (;;) {
        int error = avcodec_receive_packet(codec_.get(), packet_.get());
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF)
            return S_OK;
        if (error < 0) {
            NotifyError(E_FAIL, QStringLiteral("DV encoding failed: %1").arg(AvErrorText(error)));
            return E_FAIL;
        }
        SampleTiming timing = pending_.empty() ? SampleTiming() : pending_.front();
        if (!pending_.empty())
            pending_.pop_front();
        if (packet_->size != system_->frameSize) {
            av_packet_unref(packet_.get());
            NotifyError(E_FAIL, QStringLiteral("The DV encoder made a frame of the wrong size."));
            return E_FAIL;
        }
        timing.syncPoint = true;
        const HResult hr = DeliverOutput(timing, packet_->size, [this](MediaSample& out) {
            std::memcpy(out.GetPointer(), packet_->data, std::size_t(packet_->size));
            return out.SetActualDataLength(packet_->size);
        });
        av_packet_unref(packet_.get());
        if (hr != S_OK)
            return hr;
    }
}

void DvVideoEncoder::PinGetAllocatorRequirements(const InputPin& pin, AllocatorProperties* request)
{
    if (const auto layout = RawLayout(pin.CurrentMediaType()))
        request->bufferSize = std::max(request->bufferSize, layout->imageSize + PictureSlack);
    // Pictures lent to the codec stay with it while its threads code them, and the last one
    // is kept for short samples: enough buffers that the filter upstream rarely waits.
    request->buffers = std::max(request->buffers, CodecThreadCount() + 4);
}

HResult DvVideoEncoder::Drain()
{
    if (!codec_)
        return S_OK;
    // The frames still being coded; the drained codec is replaced at the next sample.
    const HResult hr = avcodec_send_frame(codec_.get(), nullptr) >= 0 ? ReceiveFrames() : S_OK;
    codec_.reset();
    pending_.clear();
    return hr;
}

void DvVideoEncoder::Discard()
{
    codec_.reset();
    pending_.clear();
}

}  // namespace ts
