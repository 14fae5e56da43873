#pragma once
// FFmpeg's own DV demuxer (libavformat "dv"), used as an independent reading of DV sound in
// the tests of the program's DV audio decoder, splitter and muxer.

#include "support/dvframebuilder.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace ts::test {

struct FfmpegDvAudio {
    bool opened = false;
    int sampleRate = 0;
    // One entry per audio stream (stereo pair): every sample, left and right interleaved, and
    // the sample frames of each packet (one packet per DV frame that has sound).
    std::vector<std::vector<int16_t>> samples;
    std::vector<std::vector<int>> packetSamples;
};

// The sound of a raw DV file as FFmpeg demuxes it; a file FFmpeg cannot open fails the running
// test and gives opened = false.
FfmpegDvAudio ffmpegDvAudio(const QString& rawDvPath);
// The same for frames, written to a temporary raw DV file first.
FfmpegDvAudio ffmpegDvAudio(const std::vector<DvFrame>& frames);

// 16-bit stereo sound taken from `inRate` to `outRate` by libswresample with its default
// settings (what `ffmpeg -ar` does), flushed at the end; empty, failing the running test,
// when it cannot be done.
std::vector<int16_t> ffmpegResample(const std::vector<int16_t>& stereo, int inRate, int outRate);

}  // namespace ts::test
