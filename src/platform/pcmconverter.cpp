/*
 * Converts audio from FFmpeg sample layouts into a PcmOutput. Open picks either a plain copy, for
 * identical packed input, or a libswresample context. Convert splits the input into pieces,
 * widening packed 24-bit samples first, and ConvertPiece then fills each buffer the output offers.
 * Drain flushes the resampler at the end of a stream and Reset empties it after a seek; Open calls
 * Close first, so a converter can be reopened.
 */
#include "platform/pcmconverter.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>

namespace ts {

namespace {

// Input frames converted per call, so that the widened copy of 24-bit sound stays small.
constexpr int MaxPieceFrames = 8192;

}  // namespace

PcmConverter::PcmConverter() = default;

PcmConverter::~PcmConverter()
{
    Close();
}

void PcmConverter::Close()
{
    swr_.reset();
    passThrough_ = false;
    // A converter never opened calls nothing of FFmpeg, so that filters that do not convert
    // never load it.
    if (inLayout_.order != AV_CHANNEL_ORDER_UNSPEC || inLayout_.nb_channels != 0)
        av_channel_layout_uninit(&inLayout_);
    inFormat_ = AV_SAMPLE_FMT_NONE;
    inRate_ = 0;
}

bool PcmConverter::Open(AVSampleFormat inFormat, const AVChannelLayout& inLayout, uint32_t inRate,
                        const PcmFormat& out, bool in24)
{
    Close();
    // 24-bit output is refused, since PcmFormat::sampleFormat would give it 32-bit samples.
    if (out.bits == 24 || inRate == 0 || inLayout.nb_channels < 1)
        return false;
    if (av_channel_layout_copy(&inLayout_, &inLayout) < 0)
        return false;
    // Widened 24-bit input reaches the resampler as packed 32-bit samples.
    inFormat_ = in24 ? AV_SAMPLE_FMT_S32 : inFormat;
    inRate_ = inRate;
    in24_ = in24;
    out_ = out;
    // Only the channel count is compared here, not the channel layout.
    passThrough_ = !in24 && inFormat == out.sampleFormat() && inLayout.nb_channels == out.channels &&
                   inRate == out.rate && !av_sample_fmt_is_planar(inFormat);
    if (passThrough_)
        return true;
    AVChannelLayout outLayout{};
    // The output takes FFmpeg's default layout for its channel count.
    av_channel_layout_default(&outLayout, out.channels);
    SwrContext* swr = nullptr;
    int error = swr_alloc_set_opts2(&swr, &outLayout, out.sampleFormat(), int(out.rate), &inLayout_, inFormat_,
                                    int(inRate), 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    swr_.reset(swr);
    if (error >= 0)
        error = swr_init(swr_.get());
    if (error < 0) {
        Close();
        return false;
    }
    return true;
}

bool PcmConverter::Takes(AVSampleFormat inFormat, const AVChannelLayout& inLayout, uint32_t inRate) const
{
    // A 24-bit converter never reports a match, because the widening is not part of the input
    // format passed in here.
    return IsOpen() && !in24_ && inFormat == inFormat_ && inRate == inRate_ &&
           av_channel_layout_compare(&inLayout, &inLayout_) == 0;
}

void PcmConverter::Reset()
{
    if (swr_) {
        // Closing and initialising again empties the resampler's history.
        swr_close(swr_.get());
        swr_init(swr_.get());
    }
}

HResult PcmConverter::Convert(const uint8_t* const* planes, int frames, PcmOutput& output)
{
    if (!IsOpen())
        return E_UNEXPECTED;
    const bool planar = av_sample_fmt_is_planar(inFormat_);
    const int channels = inLayout_.nb_channels;
    const int sampleBytes = in24_ ? 3 : av_get_bytes_per_sample(inFormat_);
    // Example: packed 24-bit stereo has a stride of 6 bytes per frame, while planar 16-bit has 2
    // bytes per frame in each plane.
    const int stride = planar ? sampleBytes : sampleBytes * channels;  // bytes per frame in a plane
    const int planeCount = planar ? channels : 1;
    for (int done = 0; done < frames;) {
        const int piece = std::min(frames - done, MaxPieceFrames);
        const uint8_t* at[AV_NUM_DATA_POINTERS] = {};
        const uint8_t* const* pieceIn = at;
        if (in24_) {
            // Packed 24-bit samples become the top three bytes of 32-bit ones.
            widened_.resize(std::size_t(piece) * std::size_t(channels));
            const uint8_t* src = planes[0] + int64_t(done) * stride;
            for (std::size_t i = 0; i < widened_.size(); ++i, src += 3)
                widened_[i] = int32_t(uint32_t(src[0]) << 8 | uint32_t(src[1]) << 16 | uint32_t(src[2]) << 24);
            at[0] = reinterpret_cast<const uint8_t*>(widened_.data());
        } else {
            for (int p = 0; p < planeCount && p < AV_NUM_DATA_POINTERS; ++p)
                at[p] = planes[p] + int64_t(done) * stride;
        }
        const HResult hr = ConvertPiece(pieceIn, piece, output);
        if (hr != S_OK)
            return hr;
        done += piece;
    }
    return S_OK;
}

HResult PcmConverter::ConvertPiece(const uint8_t* const* planes, int frames, PcmOutput& output)
{
    // For 24-bit input this is 4 bytes per channel, which matches the widened copy.
    const int inFrameBytes = av_get_bytes_per_sample(inFormat_) * inLayout_.nb_channels;
    int done = 0;
    while (done < frames) {
        uint8_t* data = nullptr;
        int room = 0;
        // Room offers the current buffer and its free space in frames; only a failure stops the
        // loop here.
        HResult hr = output.Room(&data, &room);
        if (Failed(hr))
            return hr;
        if (passThrough_) {
            const int n = std::min(room, frames - done);
            std::memcpy(data, planes[0] + int64_t(done) * inFrameBytes, std::size_t(n) * std::size_t(inFrameBytes));
            done += n;
            hr = output.Written(n);
        } else {
            // As much input as the room takes, so that the resampler keeps nothing back
            // beyond its own filter delay.
            int n = std::max<int>(1, int(int64_t(room) * inRate_ / out_.rate));
            n = std::min(n, frames - done);
            // Halving keeps the output, including what the resampler already holds, within the
            // room, down to a single frame.
            while (n > 1 && swr_get_out_samples(swr_.get(), n) > room)
                n /= 2;
            const uint8_t* at[AV_NUM_DATA_POINTERS] = {};
            const bool planar = av_sample_fmt_is_planar(inFormat_);
            const int step = planar ? av_get_bytes_per_sample(inFormat_) : inFrameBytes;
            for (int p = 0; p < (planar ? inLayout_.nb_channels : 1) && p < AV_NUM_DATA_POINTERS; ++p)
                at[p] = planes[p] + int64_t(done) * step;
            const int made = swr_convert(swr_.get(), &data, room, at, n);
            if (made < 0)
                return E_FAIL;
            // All n input frames count as done even when made is 0, because the resampler keeps
            // them for later calls.
            done += n;
            hr = output.Written(made);
        }
        // Any result other than S_OK from Written, success codes included, ends the conversion and
        // is passed back.
        if (hr != S_OK)
            return hr;
    }
    return S_OK;
}

HResult PcmConverter::Drain(PcmOutput& output)
{
    if (!swr_)
        return S_OK;
    for (;;) {
        uint8_t* data = nullptr;
        int room = 0;
        HResult hr = output.Room(&data, &room);
        if (Failed(hr))
            return hr;
        // Null input asks the resampler for the frames it still holds; a result of 0 or less ends
        // the drain.
        const int made = swr_convert(swr_.get(), &data, room, nullptr, 0);
        if (made <= 0)
            return S_OK;
        hr = output.Written(made);
        if (hr != S_OK)
            return hr;
    }
}

}  // namespace ts
