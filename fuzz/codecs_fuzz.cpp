// Feeds arbitrary bytes to the codec filters, each in a whole graph that runs to its end:
// a source pushes the samples cut from the input, the filter turns them into what it
// makes, a null renderer checks every sample fits its buffer. The first bytes choose the
// filter and the fields of its input type (picture size, codec, wave format), so damaged
// format blocks are tried as well as damaged samples.
//
// Input: byte 0 the filter; bytes 1-12 the type's fields; then samples, each a 16-bit
// little-endian length followed by that many bytes (cut short at the end of the input).

#include "platform/audioconverter.h"
#include "platform/colorspaceconverter.h"
#include "platform/dvvideodecoder.h"
#include "platform/dvvideoencoder.h"
#include "platform/ffmpegaudiodecoder.h"
#include "platform/ffmpegvideodecoder.h"
#include "platform/filtergraph.h"
#include "platform/formatblocks.h"
#include "platform/nullrenderer.h"
#include "platform/rawvideo.h"
#include "support/rgbpictures.h"

#include <QByteArray>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using namespace ts;

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

uint16_t Le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

constexpr std::array<const char*, 8> VideoCodes = {"MJPG", "XVID", "H264", "cvid", "CRAM", "mrle", "DIB ", "dvsd"};
constexpr std::array<uint16_t, 8> WaveTags = {0x0055, 0x0050, 0x0002, 0x0011, 0x2000, 0x0006, 0x0001, 0x0003};
constexpr std::array<uint32_t, 6> RawSubtypes = {Subtype::Rgb24, Subtype::Rgb32, Subtype::Yuy2,
                                                 Subtype::Uyvy,  Subtype::I420,  Subtype::Yv12};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 13)
        return 0;
    const uint8_t* f = data + 1;  // the type's fields
    std::vector<QByteArray> samples;
    for (std::size_t at = 13; at + 2 <= size && samples.size() < 16;) {
        const std::size_t length = std::min<std::size_t>(Le16(data + at), size - at - 2);
        samples.emplace_back(reinterpret_cast<const char*>(data + at + 2), qsizetype(length));
        at += 2 + length;
    }
    // Small pictures keep the runs quick; the filters' own limits are tested elsewhere.
    const int width = 1 + f[0] % 64, height = (f[1] & 0x80 ? -1 : 1) * (1 + f[1] % 64);

    MediaType type;
    std::shared_ptr<TransformFilter> filter;
    switch (data[0] % 6) {
    case 0:
        type = MakeDvVideoType(f[0] & 1 ? DvNtsc : DvPal);
        filter = std::make_shared<DvVideoDecoder>();
        break;
    case 1: {
        VideoInfoHeader vih;
        vih.bmi.width = width;
        vih.bmi.height = height;
        vih.bmi.bitCount = uint16_t(f[2] % 33);
        const char* code = VideoCodes[f[3] % VideoCodes.size()];
        vih.bmi.compression = f[3] % VideoCodes.size() == 6 ? 0 : MakeFourCC({code[0], code[1], code[2], code[3], 0});
        // Extra bytes after the bitmap header: the codec's extra data.
        type = MakeVideoType(vih.bmi.compression ? vih.bmi.compression : MakeFourCC("DIB "), vih,
                             QByteArray(reinterpret_cast<const char*>(f + 4), f[4] % 9));
        filter = std::make_shared<FfmpegVideoDecoder>();
        break;
    }
    case 2: {
        WaveFormatEx wfx;
        wfx.formatTag = WaveTags[f[2] % WaveTags.size()];
        wfx.channels = uint16_t(f[3] % 10);
        wfx.samplesPerSec = uint32_t(Le16(f + 4)) * 8;
        wfx.blockAlign = uint16_t(Le16(f + 6) % 4096);
        wfx.bitsPerSample = uint16_t(f[8] % 33);
        wfx.avgBytesPerSec = wfx.samplesPerSec * std::max<uint16_t>(wfx.blockAlign, 1);
        type = MakeAudioType(wfx, QByteArray(reinterpret_cast<const char*>(f + 9), f[9] % 4));
        filter = std::make_shared<FfmpegAudioDecoder>();
        break;
    }
    case 3: {
        WaveFormatEx wfx = MakePcmFormat(uint32_t(Le16(f + 4)) * 12, uint16_t(f[3] % 10), uint16_t(f[8] % 40));
        if (f[2] & 1)
            wfx.formatTag = 0x0003;
        type = MakeAudioType(wfx);
        auto converter = std::make_shared<AudioConverter>();
        WaveFormatEx out = MakePcmFormat(uint32_t(Le16(f + 6)) * 12, uint16_t(1 + f[9] % 8), f[10] & 1 ? 8 : 16);
        converter->SetFormat(MakeAudioType(out));
        filter = converter;
        break;
    }
    case 4:
        type = MakeRawVideoType(RawSubtypes[f[2] % RawSubtypes.size()], width, std::abs(height), 400000, height < 0);
        filter = std::make_shared<ColorSpaceConverter>();
        break;
    default: {
        type = MakeRawVideoType(RawSubtypes[f[2] % RawSubtypes.size()], width, std::abs(height), 400000, height < 0);
        auto encoder = std::make_shared<DvVideoEncoder>();
        encoder->SetSystem(f[3] & 1 ? DvNtsc : DvPal);
        filter = encoder;
        break;
    }
    }

    FilterGraph graph;
    test::BufferSourceOptions feed;
    feed.poolBuffers = 2;
    auto source = std::make_shared<test::BufferSource>(type, std::move(samples), feed);
    auto sink = std::make_shared<NullRenderer>();
    sink->SetSampleCallback([](const MediaSample& s) { Check(s.GetActualDataLength() <= s.GetSize()); });
    Check(graph.AddFilter(source, QStringLiteral("source")) == S_OK);
    Check(graph.AddFilter(filter, QStringLiteral("filter")) == S_OK);
    Check(graph.AddFilter(sink, QStringLiteral("sink")) == S_OK);
    if (graph.ConnectDirect(source->Output(), filter->Input()) != S_OK ||
        graph.ConnectDirect(filter->Output(), sink->Input()) != S_OK)
        return 0;
    if (graph.Run() != S_OK)
        return 0;
    Check(graph.waitForCompletion(20000));
    Check(graph.Stop() == S_OK);
    return 0;
}
