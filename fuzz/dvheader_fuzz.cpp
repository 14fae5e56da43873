// Feeds arbitrary bytes to the filters that rewrite or look into frames: the DV header filter
// (every edit, with the scene detector's snapshots taken from the input too) and the content
// scene detector. Beside memory safety it checks what the header filter promises: a sample
// keeps its size, samples of other sizes are not touched, and only the header area and the
// audio blocks' packs of a frame may change.

#include "filters/dv_dvheader.h"
#include "filters/dv_scenedetect.h"
#include "filters/uscenedetectcontenu.h"
#include "media/dvsystem.h"

#include <algorithm>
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

// The input repeated to fill `size` bytes.
std::vector<uint8_t> Fill(const uint8_t* data, std::size_t size, std::size_t length)
{
    std::vector<uint8_t> out(length, 0xFF);
    if (size > 0)
        for (std::size_t i = 0; i < length; i += size)
            std::memcpy(out.data() + i, data, std::min(size, length - i));
    return out;
}

// True when byte i of a frame may be changed by the header filter: the header area of each
// sequence, or the AAUX pack (bytes 3 to 7) of an audio block.
bool Editable(std::size_t i)
{
    const std::size_t inSequence = i % DifSequenceSize;
    if (inSequence < std::size_t(DifHeaderAreaSize))
        return true;
    const std::size_t block = inSequence / DifBlockSize, inBlock = inSequence % DifBlockSize;
    return block >= 6 && (block - 6) % 16 == 0 && inBlock >= 3 && inBlock < 8;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 9)
        return 0;
    const uint8_t flags = data[0];
    double shift;
    std::memcpy(&shift, data + 1, sizeof shift);
    data += 9;
    size -= 9;

    auto detector = std::make_shared<Tdv_sceneDetect>();
    Tdv_DVheader header(detector);
    header.RestoreHeaders = flags & 1;
    header.ChangeAspect = flags & 2;
    header.Wide = flags & 4;
    header.Overwrite = flags & 8;
    header.SetTimeShift(shift);
    header.SetNextDatecode(shift);
    TSceneDetectContenu content;
    content.OnContentScene = [](uint32_t) {};

    // The snapshots from a frame of one system, the edits on frames of both and on the
    // bytes as they are.
    detector->ProcessFrame(Fill(data, size, (flags & 16) ? DvNtsc.frameSize : DvPal.frameSize));
    for (const DvSystem& system : DvSystems) {
        std::vector<uint8_t> frame = Fill(data, size, std::size_t(system.frameSize));
        const std::vector<uint8_t> before = frame;
        header.ProcessFrame(frame);
        Check(frame.size() == before.size());
        for (std::size_t i = 0; i < frame.size(); ++i)
            Check(frame[i] == before[i] || Editable(i));
        content.ProcessFrame(frame);
    }
    std::vector<uint8_t> raw(data, data + size);
    header.ProcessFrame(raw);
    if (!DvSystemForFrameSize(raw.size()))
        Check(std::equal(raw.begin(), raw.end(), data));
    content.ProcessFrame(raw);
    content.Stop();
    return 0;
}
