// The AVI reader on arbitrary bytes: parse, then read every chunk it lists. Chunks it
// lists must be readable whole, since they were checked against the data.

#include "media/avireader.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    ts::MemoryByteSource source(bytes);
    ts::AviReader reader(source);
    if (!reader.parse()) {
        if (reader.errorText().isEmpty() || !reader.streams().empty())
            std::abort();
        return 0;
    }
    (void)reader.totalFrames();
    std::vector<uint8_t> buffer(size);
    for (std::size_t s = 0; s < reader.streams().size(); ++s) {
        const auto& chunks = reader.streams()[s].chunks;
        for (std::size_t i = 0; i < chunks.size(); ++i)
            if (reader.readChunk(int(s), i, buffer.data(), buffer.size()) != int64_t(chunks[i].size))
                std::abort();
    }
    return 0;
}
