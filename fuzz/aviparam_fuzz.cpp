// The two header walkers on arbitrary bytes: the AVI header reader and the locator of the
// header patches. Neither may crash, hang or allocate beyond the input, and the patch
// positions they report must lie inside the data.

#include "media/aviinfo.h"
#include "media/avipatch.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    ts::MemoryByteSource source(bytes);

    const ts::TAviParam param(source);
    (void)param.CodecFourCC();
    if (param.VideoStream() >= int32_t(param.Streams().size()) ||
        param.AudioStream() >= int32_t(param.Streams().size()))
        std::abort();

    const ts::AviPatchPositions found = ts::LocateAviPatchPositions(source);
    const int64_t end = int64_t(size);
    const auto inside = [end](int64_t at, int64_t length) { return at < 0 || at + length <= end; };
    if (!inside(found.handler, 4) || !inside(found.scale, 8) || !inside(found.compression, 4))
        std::abort();
    return 0;
}
