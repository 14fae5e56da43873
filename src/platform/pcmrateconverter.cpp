/*
 * Keeps one libswresample context open for each run of input at one rate. Convert opens it when
 * first needed, and Drain or Reset closes it. A change of input rate drains the old context into
 * `out` before the new one is built. Channel count and sample format are fixed at stereo S16 on
 * both sides, so only the rates vary.
 */
#include "platform/pcmrateconverter.h"

#include <algorithm>

namespace ts {

namespace {

constexpr int Channels = 2;

// What libswresample keeps back at most, in output frames: its filter (32 taps by default)
// spread over the rate ratio, with a wide margin.
constexpr int HeldFrames = 256;

}  // namespace

void PcmRateConverter::SetOutputRate(int rate)
{
    Reset();
    outRate_ = rate;
}

void PcmRateConverter::Reset()
{
    swr_.reset();
    inRate_ = 0;
}

int PcmRateConverter::MaxOutput(int frames, int inRate) const
{
    if (frames <= 0 || inRate <= 0 || outRate_ <= 0)
        return HeldFrames;
    // Rounds the converted length up and adds twice the held margin: 1000 frames converted from
    // 32000 to 48000 give 1500 + 512 = 2012.
    return int((int64_t(frames) * outRate_ + inRate - 1) / inRate) + 2 * HeldFrames;
}

bool PcmRateConverter::Convert(std::span<const int16_t> in, int inRate, std::vector<int16_t>& out)
{
    if (inRate <= 0 || outRate_ <= 0)
        return false;
    // Draining before the new context opens puts the old rate's held samples ahead of the new
    // rate's in `out`.
    if (swr_ && inRate != inRate_)
        Drain(out);
    if (!swr_) {
        RouteFfmpegLogging();
        AVChannelLayout stereo{};
        av_channel_layout_default(&stereo, Channels);
        SwrContext* swr = nullptr;
        int error = swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, outRate_, &stereo, AV_SAMPLE_FMT_S16,
                                        inRate, 0, nullptr);
        av_channel_layout_uninit(&stereo);
        swr_.reset(swr);
        if (error >= 0)
            error = swr_init(swr_.get());
        if (error < 0) {
            swr_.reset();
            return false;
        }
        inRate_ = inRate;
    }
    const int frames = int(in.size() / Channels);
    if (frames == 0)
        return true;  // (no input at all would flush the resampler)
    // swr_get_out_samples bounds what this call can produce, counting what is buffered, so `out`
    // is grown once here and then trimmed to the frames swr_convert actually made.
    const int room = swr_get_out_samples(swr_.get(), frames);
    if (room < 0)
        return false;
    const std::size_t at = out.size();
    out.resize(at + std::size_t(room) * Channels);
    uint8_t* dst = reinterpret_cast<uint8_t*>(out.data() + at);
    const uint8_t* src = reinterpret_cast<const uint8_t*>(in.data());
    const int made = swr_convert(swr_.get(), &dst, room, &src, frames);
    out.resize(at + std::size_t(std::max(made, 0)) * Channels);
    return made >= 0;
}

void PcmRateConverter::Drain(std::vector<int16_t>& out)
{
    if (!swr_)
        return;
    // Flushing with no input gives the samples still inside the filter.
    for (;;) {
        // The extra frame keeps the room positive when the estimate is 0, so swr_convert is still
        // called and can report 0, which ends the loop.
        const int room = std::max(swr_get_out_samples(swr_.get(), 0), 0) + 1;
        const std::size_t at = out.size();
        out.resize(at + std::size_t(room) * Channels);
        uint8_t* dst = reinterpret_cast<uint8_t*>(out.data() + at);
        const int made = swr_convert(swr_.get(), &dst, room, nullptr, 0);
        out.resize(at + std::size_t(std::max(made, 0)) * Channels);
        if (made <= 0)
            break;
    }
    // Reset closes the context and clears inRate_, so the next Convert opens a fresh one.
    Reset();
}

}  // namespace ts
