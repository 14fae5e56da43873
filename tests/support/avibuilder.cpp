/*
 * Builds AVI files of DV frames for tests by driving the program's AviWriter, and reads frames'
 * AAUX source packs to choose audio rates and sample counts. The general writeDvAvi pulls frames
 * one at a time from a source function, writes each frame's video chunk and then one PCM chunk per
 * audio stream, and finishes the writer before closing the file; the vector and builder overloads
 * and makeDvAvi only wrap it. writeDvgrabSoundDvInfo patches an already written type 1 file in
 * place.
 */
#include "support/avibuilder.h"

#include "media/bytestream.h"
#include "media/formatblocks.h"
#include "media/dvaudio.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

namespace ts::test {

namespace {

// The first AAUX source pack (id 0x50) of the frame's audio blocks, or nullptr.
const uint8_t* audioSourcePack(const DvFrame& frame, const DvSystem& system)
{
    // Looks at the 9 audio blocks of each sequence in turn and stops at the first whose pack id is
    // 0x50; the pack starts 3 bytes into the block.
    for (int s = 0; s < system.sequences; ++s)
        for (int k = 0; k < 9; ++k) {
            const uint8_t* pack = frame.data() + dvAudioBlockOffset(s, k) + 3;
            if (pack[0] == 0x50)
                return pack;
        }
    return nullptr;
}

int rateFromPack(const uint8_t* pack)
{
    // Example: PC4 0x08 gives (0x08 >> 3) & 7 = 1, so 44100; codes 3 to 7 give 0, the same as
    // having no pack.
    static constexpr int rates[3] = {48000, 44100, 32000};
    const int code = (pack[4] >> 3) & 0x07;  // PC4 bits 5-3: SMP
    return code < 3 ? rates[code] : 0;
}

}  // namespace

int frameAudioRate(const DvFrame& frame)
{
    // A frame whose size matches no DV system reports 0.
    const DvSystem* system = DvSystemForFrameSize(frame.size());
    if (!system)
        return 0;
    const uint8_t* pack = audioSourcePack(frame, *system);
    return pack ? rateFromPack(pack) : 0;
}

int pcmSamplesForFrame(const DvFrame& frame, int streamRate, int64_t frameIndex)
{
    const DvSystem* system = DvSystemForFrameSize(frame.size());
    if (!system)
        return 0;
    const uint8_t* pack = audioSourcePack(frame, *system);
    // Only a pack naming the stream's rate gives the count, as the system's minimum plus AF_SIZE;
    // otherwise the standard count for the frame's place in the stream, from its index, is used.
    if (pack && rateFromPack(pack) == streamRate)
        return dvAudioMinSamples(*system, streamRate) + (pack[1] & 0x3F);  // PC1 bits 5-0: AF_SIZE
    return dvAudioSamplesInFrame(*system, streamRate, frameIndex);
}

bool writeDvAvi(const QString& path, DvAviType type, int64_t frameCount, const DvFrameSource& frames,
                const AviBuildOptions& options, QString* error)
{
    // Stores the message when the caller asked for it and yields false, so each failure is a
    // single return.
    const auto failed = [&](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    // Checked before opening, so a zero count creates no file.
    if (frameCount <= 0)
        return failed(QStringLiteral("no frames"));
    FileByteSink sink;
    QString openError;
    if (!sink.open(path, &openError))
        return failed(openError);

    // The first frame decides the system and audio rate of the whole file, and is reused at index
    // 0 so the source is asked for each frame once.
    const DvFrame first = frames(0);
    const DvSystem* system = DvSystemForFrameSize(first.size());
    if (!system)
        return failed(QStringLiteral("the first frame is not a DV frame"));

    AviWriter writer(sink);
    writer.setRiffLimit(options.riffLimit);
    for (const auto& [id, text] : options.info)
        writer.addInfo(id, text);
    int video = -1;
    std::vector<int> audio;
    int streamRate = 0;
    if (type == DvAviType::Type1) {
        // Type 1 has no separate audio streams; its DVINFO is built from the first frame's packs.
        const QByteArray dvInfo = EncodeDvInfo(DvInfoFromFrame(first.data(), first.size()));
        AviWriter::StreamSpec spec = AviWriter::DvType1Stream(*system, dvInfo);
        spec.properties = options.videoProperties;
        video = writer.addStream(spec);
    } else {
        AviWriter::StreamSpec spec = AviWriter::DvVideoStream(*system);
        spec.properties = options.videoProperties;
        video = writer.addStream(spec);
        if (options.audio) {
            streamRate = frameAudioRate(first);
            if (streamRate == 0)
                streamRate = 48000;
            // audioPairs is clamped, so 0 or less gives one stream and 3 or more gives two; every
            // stream is 16-bit stereo at the same rate.
            for (int pair = 0; pair < std::clamp(options.audioPairs, 1, 2); ++pair)
                audio.push_back(writer.addStream(AviWriter::PcmStream(uint32_t(streamRate), 2, 16)));
        }
    }

    std::vector<int16_t> pcm;
    for (int64_t i = 0; i < frameCount; ++i) {
        const DvFrame frame = i == 0 ? first : frames(i);
        if (!writer.writeChunk(video, frame.data(), frame.size()))
            return failed(writer.errorText());
        for (int pair = 0; pair < int(audio.size()); ++pair) {
            // Two int16 values per sample for stereo, zero-filled, so the chunk is silence unless
            // decoding replaces it.
            pcm.assign(std::size_t(pcmSamplesForFrame(frame, streamRate, i)) * 2, 0);
            // Decodes only when the frame's own format agrees with the stream rate and with the
            // size just chosen, so a mismatched frame keeps the silence.
            if (const auto format = ReadDvAudioFormat(frame, *system);
                format && format->sampleRate == streamRate && std::size_t(format->samples) * 2 == pcm.size())
                DecodeDvAudioPair(frame, *system, *format, pair, pcm);  // leaves silence without the pair
            // The size is in bytes, two per int16 value.
            if (!writer.writeChunk(audio[std::size_t(pair)], pcm.data(), pcm.size() * 2))
                return failed(writer.errorText());
        }
    }
    // The writer must finish before the sink closes; each step reports its own message on failure.
    if (!writer.finish())
        return failed(writer.errorText());
    if (!sink.close())
        return failed(sink.errorText());
    return true;
}

bool writeDvAvi(const QString& path, DvAviType type, const std::vector<DvFrame>& frames,
                const AviBuildOptions& options, QString* error)
{
    // The count passed is the vector's size, so every index asked for is in range.
    const auto frame = [&](int64_t i) { return frames[std::size_t(i)]; };
    return writeDvAvi(path, type, int64_t(frames.size()), frame, options, error);
}

bool writeDvAvi(const QString& path, DvAviType type, const DvStreamBuilder& stream,
                const AviBuildOptions& options, QString* error)
{
    const auto frame = [&](int64_t i) { return stream.build(int(i)); };
    return writeDvAvi(path, type, stream.size(), frame, options, error);
}

TempFile makeDvAvi(DvAviType type, const std::vector<DvFrame>& frames, const AviBuildOptions& options)
{
    TempFile file;
    QString error;
    // EXPECT rather than ASSERT, so a failed write still returns the file and the test goes on
    // with the failure recorded.
    EXPECT_TRUE(writeDvAvi(file.path(), type, frames, options, &error)) << error.toStdString();
    return file;
}

TempFile makeDvAvi(DvAviType type, const DvStreamBuilder& stream, const AviBuildOptions& options)
{
    TempFile file;
    QString error;
    EXPECT_TRUE(writeDvAvi(file.path(), type, stream, options, &error)) << error.toStdString();
    return file;
}

bool writeDvgrabSoundDvInfo(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    // Only the first 4096 bytes are searched, so the stream headers must lie within them.
    const QByteArray head = file.read(4096);
    // The 'strf' of the 'iavs' stream: the first one after its 'strh' of type "iavs".
    qsizetype strh = head.indexOf("strh");
    // A 'strh' chunk's stream type follows its 4-byte id and 4-byte size; the next search starts 4
    // bytes on so the same match is not found again.
    while (strh >= 0 && head.mid(strh + 8, 4) != "iavs")
        strh = head.indexOf("strh", strh + 4);
    const qsizetype strf = strh < 0 ? -1 : head.indexOf("strf", strh);
    // The 16 bytes to write must lie after the strf chunk's 8-byte header and within the bytes
    // read.
    if (strf < 0 || strf + 8 + 16 > head.size())
        return false;
    // AAUX source and source control of each half, PC1..PC4 as dvgrab stores them: source
    // PC4 0xD1 = SMP 2 (32 kHz), QU 1 (12-bit).
    const unsigned char audio[16] = {0xD0, 0x30, 0xE0, 0xD1, 0x3F, 0xCF, 0xA0, 0xFF,
                                     0xD0, 0x3F, 0xE0, 0xD1, 0x3F, 0xCF, 0xA0, 0xFF};
    // Overwrites the first 16 bytes of the strf data in place; true only when all 16 are written.
    return file.seek(strf + 8) && file.write(reinterpret_cast<const char*>(audio), sizeof audio) == sizeof audio;
}

}  // namespace ts::test
