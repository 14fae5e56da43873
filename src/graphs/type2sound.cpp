#include "graphs/type2sound.h"

#include "media/avireader.h"
#include "media/avitags.h"
#include "media/bytestream.h"
#include "media/dvaudio.h"
#include "media/formatblocks.h"

#include <cstdlib>
#include <optional>
#include <vector>

namespace ts {

namespace {

// The sound of one frame as its AAUX source pack tells: from the first DIF sequence, where
// the packs of the first audio block sit in every frame a recorder writes, else from the
// whole frame. nullopt for a frame without sound (blank tape, no pack, "no audio").
std::optional<DvAudioFormat> FrameSound(ByteSource& file, const AviIndexEntry& chunk, const DvSystem& system,
                                        std::vector<uint8_t>& buffer)
{
    if (chunk.size != uint32_t(system.frameSize))
        return std::nullopt;
    buffer.resize(std::size_t(DifSequenceSize));
    if (file.readAt(chunk.offset, buffer.data(), DifSequenceSize) != DifSequenceSize)
        return std::nullopt;
    DvDifBlock block;
    if (!FindAudioBlock(buffer, DvPackAauxSource, 1, block)) {
        buffer.resize(std::size_t(system.frameSize));
        if (file.readAt(chunk.offset, buffer.data(), system.frameSize) != system.frameSize)
            return std::nullopt;
        if (!FindAudioBlock(buffer, DvPackAauxSource, system.sequences, block))
            return std::nullopt;
    }
    DvPack pack;
    std::copy(block.begin() + DifIdSize, block.begin() + DifIdSize + pack.size(), pack.begin());
    if (AauxSourceSaysNoAudio(pack))
        return std::nullopt;
    return ParseAauxSource(pack, system);
}

}  // namespace

TType2Sound Type2SoundOf(const QString& path)
{
    TType2Sound result;
    FileByteSource file;
    if (!file.open(path))
        return result;
    AviReader reader(file);
    if (!reader.parse())
        return result;
    const AviStream* video = nullptr;
    const AviStream* audio = nullptr;
    std::optional<WaveFormatEx> pcm;
    for (const AviStream& s : reader.streams()) {
        if (!video && s.header.fccType == avi::Vids && !s.chunks.empty() &&
            DvSystemForFrameSize(s.chunks.front().size)) {
            video = &s;
        } else if (!audio && s.header.fccType == avi::Auds) {
            pcm = DecodeWaveFormatEx(s.format);
            if (pcm && pcm->formatTag == WaveFormatPcm && pcm->blockAlign > 0 && pcm->samplesPerSec > 0)
                audio = &s;
        }
    }
    if (!video || !audio)
        return result;
    const DvSystem& system = *DvSystemForFrameSize(video->chunks.front().size);
    const int pcmRate = int(pcm->samplesPerSec);

    std::vector<uint8_t> buffer;
    int64_t frameSamples = 0;  // the frames' own samples, when all are at the PCM rate
    int64_t firstOther = -1;   // the first frame of another rate
    int otherRate = 0;
    for (const AviIndexEntry& chunk : video->chunks) {
        const std::optional<DvAudioFormat> sound = FrameSound(file, chunk, system, buffer);
        ++result.Frames;
        if (!sound)
            continue;
        ++result.FramesWithSound;
        if (!result.FirstSound)
            result.FirstSound = sound;
        frameSamples += sound->samples;
        if (sound->sampleRate != pcmRate && firstOther < 0) {
            firstOther = result.Frames - 1;
            otherRate = sound->sampleRate;
        }
    }
    if (result.FramesWithSound == 0)
        return result;

    if (firstOther >= 0) {
        result.FromFrames = true;
        result.Reason = QStringLiteral("its PCM stream is declared at %1 Hz, but its DV frames are recorded at %2 Hz "
                                       "from frame %3")
                            .arg(pcmRate)
                            .arg(otherRate)
                            .arg(firstOther);
        return result;
    }
    // Every frame at the stream's rate: the stream should hold their samples, give or take
    // the variation of DV's own counts (less than one frame's worth).
    if (result.FramesWithSound == result.Frames) {
        const int64_t pcmSamples = audio->totalBytes / pcm->blockAlign;
        if (std::llabs(pcmSamples - frameSamples) > DvAudioMaxSamples(system, pcmRate)) {
            result.FromFrames = true;
            result.Reason = QStringLiteral("its PCM stream holds %1 samples, but its DV frames %2").arg(pcmSamples).arg(frameSamples);
        }
    }
    return result;
}

}  // namespace ts
