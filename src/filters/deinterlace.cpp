#include "filters/deinterlace.h"

#include <algorithm>
#include <cstring>

namespace ts {

TRgbPicture TRgbFrameLayout::pictureIn(uint8_t* buffer) const
{
    TRgbPicture picture;
    picture.width = width;
    picture.height = height;
    if (bottomUp) {
        picture.top = buffer + std::ptrdiff_t(height - 1) * rowBytes;
        picture.stride = -std::ptrdiff_t(rowBytes);
    } else {
        picture.top = buffer;
        picture.stride = rowBytes;
    }
    return picture;
}

std::optional<TRgbFrameLayout> RgbFrameLayout(const MediaType& type)
{
    const auto vih = DecodeVideoInfoHeader(type.format);
    if (!vih)
        return std::nullopt;
    const int64_t width = vih->bmi.width;
    const int64_t height = vih->bmi.height;
    if (width <= 0 || width > MaxRgbFrameSide || height == 0 || height > MaxRgbFrameSide ||
        height < -MaxRgbFrameSide)
        return std::nullopt;
    TRgbFrameLayout layout;
    layout.width = int(width);
    layout.height = int(height < 0 ? -height : height);
    layout.bottomUp = height > 0;
    layout.rowBytes = (layout.width * 3 + 3) & ~3;
    layout.frameBytes = layout.rowBytes * layout.height;
    return layout;
}

void CopyPicture(const TRgbPicture& from, const TRgbPicture& to)
{
    const int height = std::min(from.height, to.height);
    const std::size_t bytes = std::size_t(std::min(from.width, to.width)) * 3;
    for (int y = 0; y < height; ++y)
        std::memcpy(to.row(y), from.row(y), bytes);
}

namespace {

// Comb detection of one odd row: `above`, `row`, `below` are the rows y - 1, y, y + 1.
void detectComb(const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* comb, int width)
{
    for (int x = 0; x < width; ++x) {
        const int i = 3 * x;
        // Pixels are stored blue, green, red. Each product is positive when both
        // neighbours differ from the pixel in the same direction.
        const int blue = (above[i] - row[i]) * (below[i] - row[i]);
        const int green = (above[i + 1] - row[i + 1]) * (below[i + 1] - row[i + 1]);
        const int red = (above[i + 2] - row[i + 2]) * (below[i + 2] - row[i + 2]);
        comb[x] = 3 * red + 6 * green + blue > 3000;
    }
}

// A combed pixel counts only beside another combed pixel of the same row.
void removeIsolated(const uint8_t* comb, uint8_t* clean, int width)
{
    if (width == 1) {
        clean[0] = 0;
        return;
    }
    clean[0] = comb[0] & comb[1];
    for (int x = 1; x < width - 1; ++x)
        clean[x] = comb[x] & (comb[x - 1] | comb[x + 1]);
    clean[width - 1] = comb[width - 1] & comb[width - 2];
}

// Repaired pixels become the average of the pixels above and below.
void repair(const uint8_t* above, const uint8_t* below, const uint8_t* clean, uint8_t* out, int width)
{
    for (int x = 0; x < width; ++x) {
        if (!clean[x])
            continue;
        const int i = 3 * x;
        out[i] = uint8_t((above[i] + below[i]) / 2);
        out[i + 1] = uint8_t((above[i + 1] + below[i + 1]) / 2);
        out[i + 2] = uint8_t((above[i + 2] + below[i + 2]) / 2);
    }
}

}  // namespace

bool Deinterlace(const TRgbPicture& source, const TRgbPicture& result, std::span<uint8_t> combMask,
                 std::span<uint8_t> cleanMask)
{
    const int width = source.width;
    const int height = source.height;
    if (width <= 0 || height <= 0 || result.width != width || result.height != height)
        return false;
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    if (combMask.size() < pixels || cleanMask.size() < pixels)
        return false;

    if (source.top != result.top)
        CopyPicture(source, result);
    // Row by row: a row's repair reads only the even rows around it, which never change,
    // and is done after its own detection; so source and result may be the same picture.
    for (int y = 1; y < height - 1; y += 2) {
        const uint8_t* above = source.row(y - 1);
        const uint8_t* below = source.row(y + 1);
        uint8_t* comb = combMask.data() + std::size_t(y) * std::size_t(width);
        uint8_t* clean = cleanMask.data() + std::size_t(y) * std::size_t(width);
        detectComb(above, source.row(y), below, comb, width);
        removeIsolated(comb, clean, width);
        repair(above, below, clean, result.row(y), width);
    }
    return true;
}

}  // namespace ts
