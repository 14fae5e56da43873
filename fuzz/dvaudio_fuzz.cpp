// Feeds arbitrary bytes to the DV audio decoder. The input is laid into a whole frame:
//   byte 0      bit 0: 625/50 (else 525/60); bit 1: write bytes 1-4 as the payload of an AAUX
//               source pack in the first main place, so that most inputs reach the decoder
//   bytes 1-4   that payload (PC1..PC4)
//   the rest    bytes 3..79 (pack and samples) of every audio block in turn, repeated
// The raw input is also read as a frame of its own size. Beside memory safety it checks what
// the codec promises: counts within limits, no error mark left after concealment, encoding
// touches only sample bytes and reads back, written packs read back.

#include "media/dvaudio.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

using namespace ts;

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

constexpr int AudioBlock(int sequence, int k)
{
    return sequence * DifSequenceSize + (6 + 16 * k) * DifBlockSize;
}

bool IsSampleByte(std::size_t offset)
{
    const std::size_t block = offset % DifSequenceSize / DifBlockSize;
    return block >= 6 && (block - 6) % 16 == 0 && offset % DifBlockSize >= 8;
}

std::vector<uint8_t> BuildFrame(const DvSystem& system, std::span<const uint8_t> input)
{
    std::vector<uint8_t> frame(std::size_t(system.frameSize), 0xFF);
    const std::span<const uint8_t> body = input.size() > 5 ? input.subspan(5) : std::span<const uint8_t>();
    std::size_t at = 0;
    for (int s = 0; s < system.sequences; ++s)
        for (int k = 0; k < 9; ++k)
            for (int b = 3; b < DifBlockSize && !body.empty(); ++b)
                frame[std::size_t(AudioBlock(s, k) + b)] = body[at++ % body.size()];
    if (input.size() >= 5 && (input[0] & 0x02)) {
        uint8_t* pack = frame.data() + AudioBlock(0, 3) + 3;
        pack[0] = DvPackAauxSource;
        std::memcpy(pack + 1, input.data() + 1, 4);
    }
    return frame;
}

void DecodeAndCheck(std::vector<uint8_t>& frame, const DvSystem& system)
{
    const auto format = ReadDvAudioFormat(frame, system);
    if (!format)
        return;
    Check(format->samples >= DvAudioMinSamples(system, format->sampleRate));
    Check(format->samples <= DvAudioMaxSamples(system, format->sampleRate));
    Check(format->pairs() == 1 || format->bits == 12);

    std::vector<int16_t> pcm(std::size_t(format->samples) * 2);
    std::vector<int16_t> back(pcm.size());
    int16_t lastGood[2] = {0, 0};
    const std::vector<uint8_t> original = frame;
    for (int pair = 0; pair < format->pairs(); ++pair) {
        const int errors = DecodeDvAudioPair(frame, system, *format, pair, pcm);
        Check(errors >= 0 && errors <= int(pcm.size()));
        ConcealDvAudioErrors(pcm, 2, lastGood);
        for (const int16_t s : pcm)
            Check(s != DvAudioErrorSample);

        Check(EncodeDvAudioPair(frame, system, *format, pair, pcm));
        Check(DecodeDvAudioPair(frame, system, *format, pair, back) == 0);
        for (std::size_t i = 0; i < pcm.size(); ++i)
            Check(back[i] == (format->bits == 16 ? pcm[i] : DvAudioExpand12(DvAudioCompress12(pcm[i]))));
    }
    for (std::size_t i = 0; i < frame.size(); ++i)
        if (!IsSampleByte(i))
            Check(frame[i] == original[i]);

    WriteAauxPacks(frame, system, *format, nullptr, nullptr);
    Check(ReadDvAudioFormat(frame, system) == format);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> input(data, size);
    for (const DvSystem& system : DvSystems) {
        // The input as a frame of its own size: whole or not, nothing is read beyond it.
        ReadDvAudioFormat(input, system);
        std::vector<int16_t> pcm(4096);
        DecodeDvAudioPair(input, system, DvAudioFormat{48000, 16, false, 1600, false}, 0, pcm);
    }
    const DvSystem& system = !input.empty() && (input[0] & 0x01) ? DvPal : DvNtsc;
    std::vector<uint8_t> frame = BuildFrame(system, input);
    DecodeAndCheck(frame, system);
    return 0;
}
