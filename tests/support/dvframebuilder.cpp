#include "support/dvframebuilder.h"

#include "media/dvaudio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <chrono>
#include <cmath>
#include <numbers>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace ts::test {

namespace {

uint8_t bcd(int value, int tensMask)
{
    // Tens in the high nibble (cut to the field's width), units in the low nibble.
    return uint8_t(((value / 10) << 4) & tensMask) | uint8_t(value % 10);
}

void writeBlockId(uint8_t* block, DifSection section, int sequence, int blockNumber)
{
    const auto id = DifBlockId(section, sequence, blockNumber);
    std::memcpy(block, id.data(), id.size());
}

void put(uint8_t* at, const DvPack& pack)
{
    std::memcpy(at, pack.data(), pack.size());
}

struct AvDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
    void operator()(AVFrame* f) const { av_frame_free(&f); }
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

struct Yuv {
    uint8_t y, u, v;
};

Yuv pictureColour(DvPicture picture, int x, int width)
{
    switch (picture) {
    case DvPicture::Black:
        return {16, 128, 128};
    case DvPicture::White:
        return {235, 128, 128};
    case DvPicture::Bars: {
        // 75% colour bars (ITU-R BT.601): white, yellow, cyan, green, magenta, red, blue, black.
        static constexpr Yuv bars[8] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44},
                                        {112, 72, 58},   {84, 184, 198}, {65, 100, 212},
                                        {35, 212, 114},  {16, 128, 128}};
        return bars[std::min(7, x * 8 / width)];
    }
    case DvPicture::Grey:
        break;
    }
    return {128, 128, 128};
}

// One frame of `picture` through libavcodec's dvvideo encoder: 625/50 as 4:2:0, 525/60 as
// 4:1:1, the IEC 61834 layouts.
DvFrame encodePicture(const DvSystem& system, DvPicture picture)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVVIDEO);
    if (!codec)
        throw std::runtime_error("libavcodec has no dvvideo encoder");
    std::unique_ptr<AVCodecContext, AvDeleter> ctx(avcodec_alloc_context3(codec));
    ctx->width = system.width;
    ctx->height = system.height;
    ctx->pix_fmt = system.ntsc ? AV_PIX_FMT_YUV411P : AV_PIX_FMT_YUV420P;
    ctx->time_base = AVRational{int(system.scale), int(system.rate)};
    ctx->framerate = AVRational{int(system.rate), int(system.scale)};
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        throw std::runtime_error("cannot open the dvvideo encoder");

    std::unique_ptr<AVFrame, AvDeleter> frame(av_frame_alloc());
    frame->format = ctx->pix_fmt;
    frame->width = system.width;
    frame->height = system.height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        throw std::runtime_error("cannot allocate a picture");
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(ctx->pix_fmt);
    const int chromaWidth = system.width >> desc->log2_chroma_w;
    const int chromaHeight = system.height >> desc->log2_chroma_h;
    for (int y = 0; y < system.height; ++y)
        for (int x = 0; x < system.width; ++x)
            frame->data[0][y * frame->linesize[0] + x] = pictureColour(picture, x, system.width).y;
    for (int y = 0; y < chromaHeight; ++y)
        for (int x = 0; x < chromaWidth; ++x) {
            const Yuv c = pictureColour(picture, x, chromaWidth);
            frame->data[1][y * frame->linesize[1] + x] = c.u;
            frame->data[2][y * frame->linesize[2] + x] = c.v;
        }
    frame->pts = 0;

    std::unique_ptr<AVPacket, AvDeleter> packet(av_packet_alloc());
    if (avcodec_send_frame(ctx.get(), frame.get()) < 0 || avcodec_send_frame(ctx.get(), nullptr) < 0 ||
        avcodec_receive_packet(ctx.get(), packet.get()) < 0)
        throw std::runtime_error("the dvvideo encoder made no frame");
    if (packet->size != system.frameSize)
        throw std::runtime_error("the dvvideo encoder made a frame of " + std::to_string(packet->size) +
                                 " bytes");
    return DvFrame(packet->data, packet->data + packet->size);
}

// Pictures are encoded once per system and kind, then shared by every frame.
const DvFrame& encodedPicture(const DvSystem& system, DvPicture picture)
{
    static std::mutex mutex;
    static std::map<std::pair<bool, DvPicture>, DvFrame> cache;
    std::lock_guard lock(mutex);
    const auto key = std::make_pair(system.ntsc, picture);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(key, encodePicture(system, picture)).first;
    return it->second;
}

int sampleRateCode(int sampleRate)
{
    switch (sampleRate) {
    case 48000:
        return 0;
    case 44100:
        return 1;
    case 32000:
        return 2;
    }
    throw std::invalid_argument("DV audio has no sample rate " + std::to_string(sampleRate));
}

int nominalFramesPerSecond(const DvSystem& system)
{
    return system.ntsc ? 30 : 25;
}

bool usesDropFrame(const DvTimecode& tc, const DvSystem& system)
{
    return tc.dropFrame && system.ntsc;
}

int64_t timecodeToFrames(const DvTimecode& tc, const DvSystem& system)
{
    const int fps = nominalFramesPerSecond(system);
    const int64_t totalMinutes = tc.hours * 60 + tc.minutes;
    int64_t frames = (totalMinutes * 60 + tc.seconds) * fps + tc.frames;
    if (usesDropFrame(tc, system))
        frames -= 2 * (totalMinutes - totalMinutes / 10);
    return frames;
}

DvTimecode framesToTimecode(int64_t frames, const DvSystem& system, bool dropFrame)
{
    const int fps = nominalFramesPerSecond(system);
    DvTimecode tc;
    tc.dropFrame = dropFrame;
    if (dropFrame && system.ntsc) {
        // 17982 frames per ten minutes: the first minute keeps all 1800 numbers, the nine
        // others skip two each (1798 frames).
        const int64_t day = 24 * 6 * 17982;
        frames = ((frames % day) + day) % day;
        const int64_t tens = frames / 17982, rest = frames % 17982;
        frames += 18 * tens + (rest >= 2 ? 2 * ((rest - 2) / 1798) : 0);
    } else {
        const int64_t day = int64_t(24) * 3600 * fps;
        frames = ((frames % day) + day) % day;
    }
    tc.frames = int(frames % fps);
    tc.seconds = int(frames / fps % 60);
    tc.minutes = int(frames / fps / 60 % 60);
    tc.hours = int(frames / fps / 3600);
    return tc;
}

// The tone of every channel the frame carries, through the program's DV audio encoder.
void writeTone(DvFrame& frame, const DvSystem& system, const DvAudioSpec& audio, int samples)
{
    DvAudioFormat format;
    format.sampleRate = audio.sampleRate;
    format.bits = audio.bits;
    format.locked = audio.locked;
    format.samples = samples;
    format.secondPair = audio.bits == 12;
    std::vector<int16_t> pcm(std::size_t(samples) * 2);
    for (int pair = 0; pair < format.pairs(); ++pair) {
        for (int n = 0; n < samples; ++n)
            for (int c = 0; c < 2; ++c)
                pcm[std::size_t(2 * n + c)] = dvToneSample(2 * pair + c, audio.firstSample + n, audio.sampleRate);
        if (!EncodeDvAudioPair(frame, system, format, pair, pcm))
            throw std::invalid_argument(std::to_string(samples) + " audio samples do not fit a DV frame");
    }
}

}  // namespace

QByteArray toByteArray(const DvFrame& frame)
{
    return QByteArray(reinterpret_cast<const char*>(frame.data()), qsizetype(frame.size()));
}

DvDateTime addSeconds(const DvDateTime& t, int64_t delta)
{
    using namespace std::chrono;
    const sys_days date = year{t.year} / month{unsigned(t.month)} / day{unsigned(t.day)};
    const sys_seconds at = date + hours{t.hour} + minutes{t.minute} + seconds{t.second} + seconds{delta};
    const sys_days newDate = floor<days>(at);
    const year_month_day ymd{newDate};
    const hh_mm_ss<seconds> time{at - newDate};
    return {int(ymd.year()),         int(unsigned(ymd.month())),   int(unsigned(ymd.day())),
            int(time.hours().count()), int(time.minutes().count()), int(time.seconds().count())};
}

DvTimecode advanceTimecode(const DvTimecode& tc, const DvSystem& system, int64_t count)
{
    return framesToTimecode(timecodeToFrames(tc, system) + count, system, tc.dropFrame);
}

int dvAudioMinSamples(const DvSystem& system, int sampleRate)
{
    static constexpr int ntsc[3] = {1580, 1452, 1053};  // 48, 44.1, 32 kHz
    static constexpr int pal[3] = {1896, 1742, 1264};
    const int code = sampleRateCode(sampleRate);
    return system.ntsc ? ntsc[code] : pal[code];
}

int dvAudioSamplesInFrame(const DvSystem& system, int sampleRate, int64_t frameIndex)
{
    sampleRateCode(sampleRate);  // rejects other rates
    if (!system.ntsc)
        return sampleRate / 25;
    if (frameIndex < 0)
        frameIndex = 0;
    if (sampleRate == 48000)
        return frameIndex % 5 == 0 ? 1600 : 1602;
    const auto samplesBefore = [&](int64_t frames) {
        return frames * sampleRate * int64_t(system.scale) / int64_t(system.rate);
    };
    return int(samplesBefore(frameIndex + 1) - samplesBefore(frameIndex));
}

int16_t dvToneSample(int channel, int64_t index, int sampleRate)
{
    const double hz = 440.0 * (channel + 2) / 2;
    const double cycles = std::fmod(double(index) * hz / sampleRate, 1.0);
    return int16_t(std::lround(16383.0 * std::sin(2 * std::numbers::pi * cycles)));
}

DvPack dvDatePack(const DvDateTime& t, uint8_t id)
{
    return {id,
            0xFF,                                       // DS, TM, time zone: no information
            uint8_t(0xC0 | bcd(t.day, 0x30)),           // reserved 11, day tens (2 bits), units
            uint8_t(0xE0 | bcd(t.month, 0x10)),         // week day 7 (no information), month
                                                        // tens (1 bit), units
            bcd(t.year % 100, 0xF0)};                   // year tens, units (two digits)
}

DvPack dvTimePack(const DvDateTime& t, uint8_t id)
{
    return {id,
            0xFF,                                       // reserved 11, frames: no information
            uint8_t(0x80 | bcd(t.second, 0x70)),        // reserved 1, second tens (3 bits), units
            uint8_t(0x80 | bcd(t.minute, 0x70)),        // reserved 1, minute tens (3 bits), units
            uint8_t(0xC0 | bcd(t.hour, 0x30))};         // reserved 11, hour tens (2 bits), units
}

DvPack dvTimecodePack(const DvTimecode& tc)
{
    return {0x13,
            uint8_t(0x80                                // CF: colour frame sync
                    | (tc.dropFrame ? 0x40 : 0x00)      // DF: drop-frame counting
                    | bcd(tc.frames, 0x30)),            // frame tens (2 bits), units
            uint8_t(0x80 | bcd(tc.seconds, 0x70)),      // binary group flag, second tens, units
            uint8_t(0x80 | bcd(tc.minutes, 0x70)),      // binary group flag, minute tens, units
            uint8_t(0xC0 | bcd(tc.hours, 0x30))};       // binary group flags, hour tens, units
}

DvPack dvAudioSourcePack(const DvSystem& system, const DvAudioSpec& audio, int samples)
{
    uint8_t pc2 = 0x00;
    switch (audio.channels) {
    case DvAudioChannels::Stereo:
        pc2 = 0x00;
        break;
    case DvAudioChannels::FourChannels:
        pc2 = 0x30;
        break;
    case DvAudioChannels::DualMono:
        pc2 = 0x10;
        break;
    }
    const int afSize = samples - dvAudioMinSamples(system, audio.sampleRate);
    if (afSize < 0 || afSize > 0x3F)
        throw std::invalid_argument(std::to_string(samples) + " audio samples do not fit a DV frame");
    if (audio.bits != 16 && audio.bits != 12)
        throw std::invalid_argument("DV audio has no " + std::to_string(audio.bits) + "-bit samples");
    return {0x50,
            uint8_t((audio.locked ? 0x00 : 0x80)        // LF: 0 locked, 1 unlocked
                    | 0x40                              // reserved, 1
                    | afSize),                          // AF_SIZE: samples - minimum (6 bits)
            pc2,                                        // SM (7), CHN (6-5), PA (4), audio mode (3-0)
            uint8_t(0x80                                // reserved, 1
                    | 0x40                              // ML: 1, not multi-language
                    | (system.ntsc ? 0x00 : 0x20)       // 50/60: 1 for 50 fields
                    | 0x00),                            // STYPE: 0, two audio blocks per frame
            uint8_t(0x80                                // EF: 1, emphasis off
                    | 0x40                              // TC: emphasis time constant 50/15 us
                    | sampleRateCode(audio.sampleRate) << 3  // SMP: 0 48k, 1 44.1k, 2 32k
                    | (audio.bits == 12 ? 1 : 0))};     // QU: 0 16-bit linear, 1 12-bit non-linear
}

DvPack dvAudioControlPack()
{
    return {0x51,
            0x03,  // CGMS 00 copy free, ISR 00, CMP 00, SS 11 (no information)
            0xCF,  // REC ST 1 and REC END 1 (neither start nor end), REC MODE 001 original,
                   // INSERT CH 111 (no information)
            0xA0,  // DRF 1 forward, SPEED 0x20 normal playback
            0xFF}; // reserved 1, genre category 0x7F (no information)
}

DvPack dvVideoSourcePack(const DvSystem& system)
{
    return {0x60,
            0xFF,                                       // TV channel tens, units: no information
            0xFF,                                       // B/W 1 colour, EN 1 (CLF invalid), CLF 11,
                                                        // TV channel hundreds: no information
            uint8_t(0x00                                // SRC 00: camera
                    | (system.ntsc ? 0x00 : 0x20)       // 50/60: 1 for 50 fields
                    | 0x00),                            // STYPE: 0, standard definition 4:3/16:9
            0xFF};                                      // tuner category: no information
}

DvPack dvVideoControlPack(uint8_t displaySelect)
{
    return {0x61,
            0x03,                                       // CGMS 00, ISR 00, CMP 00, SS 11
            uint8_t(0x80                                // REC ST 1: not a recording start
                    | 0x40                              // reserved, 1
                    | 0x00                              // REC MODE 00: original
                    | 0x08                              // reserved, 1
                    | (displaySelect & 0x07)),          // DISP: 0 4:3, 2 16:9 (letterbox 7)
            0xFC,                                       // FF 1 frame, FS 1 field 1 first,
                                                        // FC 1 new picture, IL 1 interlaced,
                                                        // ST 1, SC 1, BCSYS 00
            0xFF};                                      // reserved 1, genre: no information
}

DvFrame buildDvFrame(const DvFrameSpec& spec)
{
    const DvSystem& system = *spec.system;
    const DvFrame& picture = encodedPicture(system, spec.picture);
    DvFrame frame(std::size_t(system.frameSize), 0xFF);
    const int sequences = system.sequences;
    const bool packs = !spec.blank;
    const DatecodePlace place = spec.datecodePlace;
    const bool subcodeDate =
        packs && spec.recDate && (place == DatecodePlace::Both || place == DatecodePlace::Subcode);
    const bool vauxDate =
        packs && spec.recDate && (place == DatecodePlace::Both || place == DatecodePlace::Vaux);
    int samples = 0;
    if (spec.audio) {
        samples = spec.audio->samples;
        if (samples <= 0)
            samples = dvAudioSamplesInFrame(system, spec.audio->sampleRate, spec.frameIndex);
    }

    for (int s = 0; s < sequences; ++s) {
        uint8_t* seq = frame.data() + s * DifSequenceSize;
        const bool secondHalf = s >= sequences / 2;

        // Header block: the DIF sequence's header pack.
        writeBlockId(seq, DifSection::Header, s, 0);
        seq[DifHeaderDsfByte] = DifHeaderByte(system.ntsc);
        seq[4] = 0x78;  // reserved 0 1111, APT 000: IEC 61834 consumer DV tracks
        seq[5] = 0x78;  // TF1 0 (audio valid), reserved 1111, AP1 000
        seq[6] = 0x78;  // TF2 0 (video valid), reserved 1111, AP2 000
        seq[7] = 0x78;  // TF3 0 (subcode valid), reserved 1111, AP3 000

        // Subcode blocks: 6 sync blocks each (3 ID bytes, a pack).
        for (int b = 0; b < DifSubcodePlace.count; ++b) {
            uint8_t* block = seq + DifSubcodePlace.block(b) * DifBlockSize;
            writeBlockId(block, DifSection::Subcode, s, b);
            if (!packs)
                continue;  // blank tape: no sync block IDs either
            for (int i = 0; i < DifSubcodeSyncBlocks; ++i) {
                const int syncBlock = b * DifSubcodeSyncBlocks + i;
                uint8_t* sync = block + DifIdSize + i * DifSubcodeSyncBlockSize;
                sync[0] = uint8_t((secondHalf ? 0x00 : 0x80)   // FR: 1 in the first half
                                  | (i == 0 ? 0x00 : 0x70)      // AP3 000 in sync blocks 0 and
                                                                // 6, else index/skip/PP: none
                                  | 0x0F);                      // ABST/BF: no information
                sync[1] = uint8_t(0xF0 | syncBlock);            // ABST: none; sync block number
                sync[2] = 0xFF;                                 // parity, unused
                uint8_t* pack = sync + 3;
                switch (syncBlock % 3) {
                case 0:
                    if (spec.timecode)
                        put(pack, dvTimecodePack(*spec.timecode));
                    break;
                case 1:
                    if (subcodeDate)
                        put(pack, dvDatePack(*spec.recDate));
                    break;
                case 2:
                    if (subcodeDate)
                        put(pack, dvTimePack(*spec.recDate));
                    break;
                }
            }
        }

        // VAUX blocks.
        for (int b = 0; b < DifVauxPlace.count; ++b)
            writeBlockId(seq + DifVauxPlace.block(b) * DifBlockSize, DifSection::Vaux, s, b);
        const auto mainVauxPack = [&](int index) {
            return frame.data() + dvVauxPackOffset(s, dvVauxMainPack(s, index));
        };
        if (packs && spec.videoPacks) {
            put(mainVauxPack(0), dvVideoSourcePack(system));
            put(mainVauxPack(1), dvVideoControlPack(spec.displaySelect));
        }
        if (vauxDate) {
            put(mainVauxPack(2), dvDatePack(*spec.recDate));
            put(mainVauxPack(3), dvTimePack(*spec.recDate));
        }

        // Audio and video blocks.
        // Video blocks are numbered on across the audio blocks between them.
        int videoBlock = 0;
        for (int b = DifAudioPlace.first; b < DifBlocksPerSequence; ++b) {
            uint8_t* block = seq + b * DifBlockSize;
            if (DifSectionAt(b) == DifSection::Audio) {
                const int k = (b - DifAudioPlace.first) / DifAudioPlace.stride;
                writeBlockId(block, DifSection::Audio, s, k);
                std::memset(block + DifAudioDataOffset, 0, DifBlockSize - DifAudioDataOffset);  // silence
                if (packs && spec.audio) {
                    if (k == dvAauxMainBlock(s, 0))
                        put(block + DifIdSize, dvAudioSourcePack(system, *spec.audio, samples));
                    else if (k == dvAauxMainBlock(s, 1))
                        put(block + DifIdSize, dvAudioControlPack());
                }
            } else {
                writeBlockId(block, DifSection::Video, s, videoBlock++);
                std::memcpy(block + DifIdSize, picture.data() + (block - frame.data()) + DifIdSize, DifBlockSize - DifIdSize);
            }
        }
    }

    if (packs && spec.audio && spec.audio->tone)
        writeTone(frame, system, *spec.audio, samples);

    if (packs && spec.recDate && spec.datecodePlace == DatecodePlace::IdsZero) {
        put(frame.data() + dvVauxPackOffset(0, dvVauxMainPack(0, 2)), dvDatePack(*spec.recDate, 0x00));
        put(frame.data() + dvVauxPackOffset(0, dvVauxMainPack(0, 3)), dvTimePack(*spec.recDate, 0x00));
    }
    return frame;
}

DvStreamBuilder::DvStreamBuilder(const DvSystem& system)
{
    format_.system = &system;
    timecode_ = DvTimecode{0, 0, 0, 0, system.ntsc};
}

DvStreamBuilder& DvStreamBuilder::setTimecode(std::optional<DvTimecode> next)
{
    timecode_ = next;
    return *this;
}

DvStreamBuilder& DvStreamBuilder::recording(const DvDateTime& start, int frames)
{
    clockStart_ = start;
    clockFrames_ = 0;
    return recording(frames);
}

DvStreamBuilder& DvStreamBuilder::recording(int frames)
{
    if (!clockStart_)
        throw std::logic_error("a recording needs a start date first");
    for (int i = 0; i < frames; ++i) {
        DvFrameSpec spec = format_;
        spec.recDate = clockAt(clockFrames_);
        spec.timecode = timecode_;
        add(spec);
    }
    return *this;
}

DvStreamBuilder& DvStreamBuilder::undated(int frames)
{
    for (int i = 0; i < frames; ++i) {
        DvFrameSpec spec = format_;
        spec.recDate.reset();
        spec.timecode = timecode_;
        add(spec);
    }
    return *this;
}

DvStreamBuilder& DvStreamBuilder::blank(int frames)
{
    for (int i = 0; i < frames; ++i) {
        DvFrameSpec spec = format_;
        spec.recDate.reset();
        spec.timecode.reset();
        spec.blank = true;
        add(spec);
    }
    return *this;
}

DvStreamBuilder& DvStreamBuilder::frame(DvFrameSpec spec)
{
    add(std::move(spec));
    return *this;
}

std::vector<DvFrame> DvStreamBuilder::build() const
{
    std::vector<DvFrame> frames;
    frames.reserve(specs_.size());
    for (const DvFrameSpec& spec : specs_)
        frames.push_back(buildDvFrame(spec));
    return frames;
}

void DvStreamBuilder::add(DvFrameSpec spec)
{
    spec.frameIndex = int64_t(specs_.size());
    if (spec.audio && !spec.blank) {
        spec.audio->firstSample = audioSamples_;
        audioSamples_ += spec.audio->samples > 0
                             ? spec.audio->samples
                             : dvAudioSamplesInFrame(*spec.system, spec.audio->sampleRate, spec.frameIndex);
    }
    specs_.push_back(std::move(spec));
    if (timecode_)
        timecode_ = advanceTimecode(*timecode_, *format_.system);
    ++clockFrames_;
}

std::optional<DvDateTime> DvStreamBuilder::clockAt(int64_t frame) const
{
    if (!clockStart_)
        return std::nullopt;
    // The second a frame falls in: the camcorder's clock ticks in real time.
    const DvSystem& system = *format_.system;
    return addSeconds(*clockStart_, frame * int64_t(system.scale) / int64_t(system.rate));
}

}  // namespace ts::test
