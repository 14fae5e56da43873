// Writes a demo DV AVI file: recordings of 7 seconds, each started at another date and time
// (so a recording break separates them), every second one of each three in 16:9, the tape
// timecode running through all of them, silent 48 kHz 16-bit stereo sound.
//
//   make_demo_avi [--type 1|2] [--seconds N | --minutes N] [--ntsc] OUT.avi
//
// Default: DV type 2, 20 seconds of PAL, that is three recordings.

#include "support/avibuilder.h"
#include "support/dvframebuilder.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace ts;
using namespace ts::test;

namespace {

int usage()
{
    std::fprintf(stderr, "usage: make_demo_avi [--type 1|2] [--seconds N | --minutes N] [--ntsc] OUT.avi\n");
    return 2;
}

bool readNumber(const char* text, long& value)
{
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end && *end == '\0' && value > 0;
}

}  // namespace

int main(int argc, char** argv)
{
    int type = 2;
    long seconds = 20;
    bool ntsc = false;
    QString out;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        long value = 0;
        if (std::strcmp(arg, "--ntsc") == 0) {
            ntsc = true;
        } else if (std::strcmp(arg, "--type") == 0 && i + 1 < argc && readNumber(argv[i + 1], value) &&
                   (value == 1 || value == 2)) {
            type = int(value);
            ++i;
        } else if (std::strcmp(arg, "--seconds") == 0 && i + 1 < argc && readNumber(argv[i + 1], value)) {
            seconds = value;
            ++i;
        } else if (std::strcmp(arg, "--minutes") == 0 && i + 1 < argc && readNumber(argv[i + 1], value)) {
            seconds = value * 60;
            ++i;
        } else if (arg[0] != '-' && out.isEmpty()) {
            out = QString::fromLocal8Bit(arg);
        } else {
            return usage();
        }
    }
    if (out.isEmpty())
        return usage();

    const DvSystem& system = ntsc ? DvNtsc : DvPal;
    const int64_t total = int64_t(seconds) * system.rate / system.scale;
    const int sceneFrames = int(7 * system.rate / system.scale);
    static constexpr DvDateTime starts[3] = {
        {2004, 7, 14, 10, 2, 13}, {2004, 7, 14, 15, 40, 5}, {2004, 7, 15, 9, 12, 48}};
    static constexpr DvPicture pictures[3] = {DvPicture::Bars, DvPicture::Grey, DvPicture::White};

    DvStreamBuilder stream(system);
    stream.format().audio = DvAudioSpec{48000, 16};
    int64_t done = 0;
    int scenes = 0;
    for (; done < total; ++scenes) {
        const int frames = int(std::min<int64_t>(sceneFrames, total - done));
        stream.format().displaySelect = scenes % 3 == 1 ? DisplaySelect16x9 : DisplaySelect4x3;
        stream.format().picture = pictures[scenes % 3];
        stream.recording(addSeconds(starts[scenes % 3], int64_t(scenes / 3) * 86400), frames);
        done += frames;
    }

    QString error;
    if (!writeDvAvi(out, type == 1 ? DvAviType::Type1 : DvAviType::Type2, stream, {}, &error)) {
        std::fprintf(stderr, "make_demo_avi: %s: %s\n", qPrintable(out), qPrintable(error));
        return 1;
    }
    std::fprintf(stderr, "make_demo_avi: wrote %s: DV type %d, %s, %lld frames, %d recordings\n",
                 qPrintable(out), type, ntsc ? "NTSC" : "PAL", static_cast<long long>(total), scenes);
    return 0;
}
