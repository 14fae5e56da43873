#include "platform/videodecoder.h"

#include "platform/formatblocks.h"
#include "platform/platformlog.h"

#include <algorithm>
#include <cstring>

namespace ts {

namespace {

// Output buffers: one being filled, one downstream, one spare.
constexpr int32_t MinOutputBuffers = 3;

// Decoding failures in a row after which the pictures are left for the next sample.
constexpr int MaxFailuresInARow = 64;

// The output types offered, in order.
constexpr uint32_t OfferedSubtypes[] = {Subtype::Rgb24, Subtype::Rgb32};

}  // namespace

VideoDecoder::VideoDecoder(QString name) : TransformFilter(std::move(name))
{
    RouteFfmpegLogging();
}

VideoDecoder::~VideoDecoder()
{
    Reset();
}

HResult VideoDecoder::CheckInputType(const MediaType& in)
{
    CodecSetup setup;
    if (!DescribeInput(in, &setup) || !avcodec_find_decoder(setup.codec))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HResult VideoDecoder::CheckTransform(const MediaType& in, const MediaType& out)
{
    CodecSetup setup;
    if (!DescribeInput(in, &setup))
        return VFW_E_TYPE_NOT_ACCEPTED;
    const auto layout = RawLayout(out);
    if (!layout || layout->width != setup.width || layout->height != setup.height)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HResult VideoDecoder::GetMediaType(int position, MediaType* out)
{
    CodecSetup setup;
    if (position >= int(std::size(OfferedSubtypes)) || !DescribeInput(InputMediaType(), &setup))
        return VFW_S_NO_MORE_ITEMS;
    *out = MakeRawVideoType(OfferedSubtypes[position], setup.width, setup.height, AvgTimePerFrame(InputMediaType()));
    return S_OK;
}

HResult VideoDecoder::DecideBufferSize(AllocatorProperties* properties)
{
    const auto layout = RawLayout(OutputMediaType());
    if (!layout)
        return VFW_E_TYPE_NOT_ACCEPTED;
    properties->buffers = std::max(properties->buffers, MinOutputBuffers);
    // Room for the converter downstream to work in place.
    properties->bufferSize = std::max(properties->bufferSize, layout->imageSize + PictureSlack);
    return S_OK;
}

HResult VideoDecoder::StartStreaming()
{
    Reset();
    repeated_ = 0;
    CodecSetup setup;
    if (!DescribeInput(InputMediaType(), &setup))
        return VFW_E_TYPE_NOT_ACCEPTED;
    const AVCodec* decoder = avcodec_find_decoder(setup.codec);
    if (!decoder)
        return VFW_E_TYPE_NOT_ACCEPTED;
    codec_.reset(avcodec_alloc_context3(decoder));
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    last_.reset();
    if (!codec_ || !packet_ || !frame_) {
        Reset();
        return E_OUTOFMEMORY;
    }
    codec_->width = setup.width;
    codec_->height = setup.height;
    codec_->codec_tag = setup.codecTag;
    codec_->bits_per_coded_sample = setup.bitsPerCodedSample;
    // A damaged stream cannot make the codec allocate more than our largest picture.
    codec_->max_pixels = int64_t(RawPictureLayout::MaxDimension) * RawPictureLayout::MaxDimension;
    if (!setup.extradata.isEmpty()) {
        const auto size = std::size_t(setup.extradata.size());
        codec_->extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!codec_->extradata) {
            Reset();
            return E_OUTOFMEMORY;
        }
        std::memcpy(codec_->extradata, setup.extradata.constData(), size);
        codec_->extradata_size = int(size);
    }
    // When asked, a codec that can decodes whole frames in parallel (for a codec of
    // predicted pictures, each as soon as its references are far enough), one thread more
    // than the cores so that none waits while the streaming thread converts the previous
    // picture; it then holds the last few pictures back until the next samples or the end
    // of the stream. Otherwise the codec works on slices and holds back only what its format
    // needs.
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(setup.codec);
    const int cores = CodecThreadCount();
    if (frameThreads_ && (decoder->capabilities & AV_CODEC_CAP_FRAME_THREADS) && cores > 1) {
        codec_->thread_count = cores + 1;
        codec_->thread_type = FF_THREAD_FRAME;
    } else {
        codec_->thread_count = cores;
        codec_->thread_type = FF_THREAD_SLICE;
    }
    const int error = avcodec_open2(codec_.get(), decoder, nullptr);
    if (error < 0) {
        qCWarning(lcPlatform) << Name() << "cannot open the" << decoder->name << "decoder:" << AvErrorText(error);
        Reset();
        return E_FAIL;
    }
    // Without frame threads and without delay the codec answers for each sample at once.
    answersAtOnce_ = !(decoder->capabilities & AV_CODEC_CAP_DELAY) && !(codec_->active_thread_type & FF_THREAD_FRAME);
    // Pictures come out in the order of their samples unless the format reorders them.
    inOrder_ = !descriptor || !(descriptor->props & AV_CODEC_PROP_REORDER);
    if (Output()->IsConnected()) {
        const auto layout = RawLayout(OutputMediaType());
        if (!layout) {
            Reset();
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        layout_ = *layout;
    }
    return S_OK;
}

HResult VideoDecoder::StopStreaming()
{
    Reset();
    return S_OK;
}

void VideoDecoder::Reset()
{
    codec_.reset();
    packet_.reset();
    frame_.reset();
    last_.reset();
    layout_ = RawPictureLayout();
    converter_.Reset();
    pending_.clear();
    nextNumber_ = 0;
    packetBuffer_.Reset();
}

HResult VideoDecoder::Process(const MediaSample& in)
{
    if (!codec_ || !layout_.format)
        return E_UNEXPECTED;
    const int32_t length = in.GetActualDataLength();
    const int64_t number = nextNumber_++;
    pending_.push_back({SampleTiming::Of(in), number, length <= 0});
    if (length > 0) {
        if (!packetBuffer_.Fill(packet_.get(), in.GetPointer(), length))
            return E_OUTOFMEMORY;
        // The codec gives the number back on the sample's picture.
        packet_->pts = number;
        const HResult hr = SendPacket(packet_.get());
        av_packet_unref(packet_.get());
        if (hr != S_OK)
            return hr;
    }
    // A codec that answers at once and gave no picture had nothing it could decode.
    if (answersAtOnce_)
        for (Pending& p : pending_)
            p.repeat = true;
    return DeliverRepeats();
}

HResult VideoDecoder::SendPacket(const AVPacket* packet)
{
    int error = avcodec_send_packet(codec_.get(), packet);
    if (error == AVERROR(EAGAIN)) {
        // The codec wants its pictures taken first.
        const HResult hr = ReceivePictures();
        if (hr != S_OK)
            return hr;
        error = avcodec_send_packet(codec_.get(), packet);
    }
    if (error < 0 && error != AVERROR_EOF) {
        qCInfo(lcPlatform) << Name() << "a sample does not decode:" << AvErrorText(error);
        // The sample stands for a picture all the same: the previous one, in its turn. (With
        // frame threads the error may be an earlier sample's, whose picture is then missed
        // when a later one arrives.)
        if (answersAtOnce_ && packet && !pending_.empty())
            pending_.back().repeat = true;
    }
    return ReceivePictures();
}

HResult VideoDecoder::ReceivePictures()
{
    // Each failure uses up a sample the codec holds, so the failures end; the bound only
    // guards against a codec that keeps failing without taking anything.
    int failures = 0;
    for (;;) {
        const int error = avcodec_receive_frame(codec_.get(), frame_.get());
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF)
            return S_OK;
        if (error < 0) {
            qCInfo(lcPlatform) << Name() << "decoding failed:" << AvErrorText(error);
            if (++failures > MaxFailuresInARow)
                return S_OK;
            continue;
        }
        failures = 0;
        // In-order pictures name their sample: the samples before it gave no picture.
        if (inOrder_ && frame_->pts != AV_NOPTS_VALUE)
            for (Pending& p : pending_) {
                if (p.number >= frame_->pts)
                    break;
                p.repeat = true;
            }
        HResult hr = DeliverRepeats();
        if (hr != S_OK) {
            av_frame_unref(frame_.get());
            return hr;
        }
        // A picture the codec had no sample for (never seen; timed as the last one).
        SampleTiming timing;
        if (!pending_.empty()) {
            timing = pending_.front().timing;
            pending_.pop_front();
        }
        last_ = DecodedPicture::Take(*frame_);
        av_frame_unref(frame_.get());
        if (!last_)
            return E_OUTOFMEMORY;
        hr = DeliverPicture(last_, timing);
        if (hr != S_OK)
            return hr;
    }
}

HResult VideoDecoder::DeliverRepeats()
{
    while (!pending_.empty() && pending_.front().repeat) {
        const SampleTiming timing = pending_.front().timing;
        pending_.pop_front();
        ++repeated_;
        // The picture as the codec gave it, whatever was drawn on it since.
        if (last_)
            last_ = last_->AsDecoded();
        const HResult hr = DeliverPicture(last_, timing);
        if (hr != S_OK)
            return hr;
    }
    return S_OK;
}

HResult VideoDecoder::DeliverPicture(const std::shared_ptr<DecodedPicture>& picture, const SampleTiming& timing)
{
    SampleTiming stamp = timing;
    stamp.syncPoint = true;
    return DeliverOutput(stamp, layout_.imageSize, [&](MediaSample& out) {
        // A picture already in the output's layout is only copied when someone reads it: an
        // encoder of that format takes the codec's picture itself.
        if (picture && DeferredPicture::Fits(picture->Frame(), layout_) && out.GetSize() >= layout_.imageSize) {
            if (auto deferred = DeferredPicture::Of(picture, layout_)) {
                out.SetDeferred(std::move(deferred));
                return out.SetActualDataLength(layout_.imageSize);
            }
        }
        if (!picture || !converter_.Convert(picture->Frame(), out.GetPointer(), out.GetSize(), layout_))
            FillBlack(out.GetPointer(), layout_);
        return out.SetActualDataLength(layout_.imageSize);
    });
}

HResult VideoDecoder::Drain()
{
    if (!codec_ || !layout_.format)
        return S_OK;
    // The pictures the codec still holds, then the samples left without one.
    HResult hr = SendPacket(nullptr);
    if (hr == S_OK) {
        for (Pending& p : pending_)
            p.repeat = true;
        hr = DeliverRepeats();
    }
    pending_.clear();
    avcodec_flush_buffers(codec_.get());
    return hr;
}

void VideoDecoder::Discard()
{
    if (codec_)
        avcodec_flush_buffers(codec_.get());
    pending_.clear();
}

}  // namespace ts
