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
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_DVVIDEO);
    if (!encoder) {
        qCWarning(lcPlatform) << Name() << "libavcodec has no DV encoder";
        return E_FAIL;
    }
    codec_.reset(avcodec_alloc_context3(encoder));
    picture_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!codec_ || !picture_ || !packet_) {
        Reset();
        return E_OUTOFMEMORY;
    }
    // The picture size, chroma sampling and frame rate select the DV profile.
    const AVPixelFormat format = system_->ntsc ? AV_PIX_FMT_YUV411P : AV_PIX_FMT_YUV420P;
    codec_->width = system_->width;
    codec_->height = system_->height;
    codec_->pix_fmt = format;
    codec_->time_base = AVRational{int(system_->scale), int(system_->rate)};
    codec_->framerate = AVRational{int(system_->rate), int(system_->scale)};
    // Camcorder video is interlaced: let the encoder pick the 2-4-8 DCT where fields differ.
    codec_->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
    codec_->field_order = AV_FIELD_BB;
    codec_->thread_count = CodecThreadCount();
    codec_->thread_type = FF_THREAD_SLICE;
    int error = avcodec_open2(codec_.get(), encoder, nullptr);
    if (error < 0) {
        qCWarning(lcPlatform) << Name() << "cannot open the DV encoder:" << AvErrorText(error);
        Reset();
        return E_FAIL;
    }
    picture_->format = format;
    picture_->width = system_->width;
    picture_->height = system_->height;
    error = av_frame_get_buffer(picture_.get(), 0);
    if (error < 0) {
        Reset();
        return E_OUTOFMEMORY;
    }
    // Black until the first picture arrives.
    const ptrdiff_t linesizes[4] = {picture_->linesize[0], picture_->linesize[1], picture_->linesize[2], 0};
    av_image_fill_black(picture_->data, linesizes, format, AVCOL_RANGE_MPEG, picture_->width, picture_->height);
    return S_OK;
}

HResult DvVideoEncoder::StopStreaming()
{
    Reset();
    return S_OK;
}

void DvVideoEncoder::Reset()
{
    codec_.reset();
    picture_.reset();
    packet_.reset();
    input_ = RawPictureLayout();
    converter_.Reset();
    frameIndex_ = 0;
}

HResult DvVideoEncoder::Transform(const MediaSample& in, MediaSample& out)
{
    if (!codec_)
        return E_UNEXPECTED;
    // The codec may still hold the last picture; then it gets a fresh one.
    int error = av_frame_make_writable(picture_.get());
    if (error < 0)
        return E_OUTOFMEMORY;
    if (in.GetActualDataLength() >= input_.imageSize) {
        if (!converter_.Convert(in.GetPointer(), input_, *picture_)) {
            NotifyError(E_FAIL, QStringLiteral("The picture cannot be converted for DV."));
            return E_FAIL;
        }
    } else {
        ++repeated_;
        qCInfo(lcPlatform) << Name() << "short picture sample:" << in.GetActualDataLength() << "bytes, coding the previous one";
    }
    picture_->pts = frameIndex_++;
    picture_->interlaced_frame = 1;
    picture_->top_field_first = 0;
    error = avcodec_send_frame(codec_.get(), picture_.get());
    if (error >= 0)
        error = avcodec_receive_packet(codec_.get(), packet_.get());
    if (error < 0) {
        NotifyError(E_FAIL, QStringLiteral("DV encoding failed: %1").arg(AvErrorText(error)));
        return E_FAIL;
    }
    const bool whole = packet_->size == system_->frameSize && out.GetSize() >= packet_->size;
    if (whole) {
        std::memcpy(out.GetPointer(), packet_->data, std::size_t(packet_->size));
        out.SetActualDataLength(packet_->size);
        out.SetSyncPoint(true);
    }
    av_packet_unref(packet_.get());
    if (!whole) {
        NotifyError(E_FAIL, QStringLiteral("The DV encoder made a frame of the wrong size."));
        return E_FAIL;
    }
    return S_OK;
}

}  // namespace ts
