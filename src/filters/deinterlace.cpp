#include "filters/deinterlace.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

// The comb test of a YUV picture weighs its differences as the RGB test would weigh the
// converted pixels': with M the BT.601 limited-range matrix from YUV to RGB differences and
// W = diag(3, 6, 1), D = a' (M' W M) b for the differences a and b to the rows above and below.
// The matrix M' W M in 1/128 (M in 1/256, so D comes in 1/512), which keeps every sum
// within 32 bits.
constexpr int32_t QYY = 6938, QYU = -196, QYV = -49, QUU = 2549, QUV = 975, QVV = 5949;
constexpr int32_t YuvCombThreshold = 3000 * 512;

// Work rows of the comb test of a YUV picture, kept by each streaming thread so that frames
// allocate nothing: the terms of D that come from the chroma, per chroma sample and then per
// pixel.
struct ChromaTerms {
    std::vector<int32_t> above, below, constant;           // per chroma sample
    std::vector<int32_t> withAbove, withBelow, pixelConstant;  // per pixel

    void size(int width)
    {
        for (std::vector<int32_t>* v : {&above, &below, &constant, &withAbove, &withBelow, &pixelConstant})
            if (v->size() < std::size_t(width))
                v->resize(std::size_t(width));
    }
};

// Each chroma sample's value for the `Group` pixels it covers.
template <int Group>
void spread(const int32_t* perSample, int32_t* perPixel, int samples)
{
    for (int cx = 0; cx < samples; ++cx)
        for (int i = 0; i < Group; ++i)
            perPixel[cx * Group + i] = perSample[cx];
}

// Comb detection of one odd row of a YUV picture, `Group` pixels to a chroma sample; true
// when a pixel of the row is combed. `sharedAbove`: the row has the chroma of the row above
// (4:2:0), so only the differences to the row below count.
template <int Group>
bool detectCombYuv(const uint8_t* const luma[3], const uint8_t* const u[3], const uint8_t* const v[3],
                   bool sharedAbove, uint8_t* comb, int width, ChromaTerms& terms)
{
    const int samples = width / Group;
    // The chroma differences are the same for the pixels of a group: their share of D is a
    // factor of each luma difference and a constant.
    int32_t* above = terms.above.data();
    int32_t* below = terms.below.data();
    int32_t* constant = terms.constant.data();
    for (int cx = 0; cx < samples; ++cx) {
        const int32_t ub = u[2][cx] - u[1][cx], vb = v[2][cx] - v[1][cx];
        above[cx] = QYU * ub + QYV * vb;
    }
    spread<Group>(above, terms.withAbove.data(), samples);
    if (!sharedAbove) {
        for (int cx = 0; cx < samples; ++cx) {
            const int32_t ua = u[0][cx] - u[1][cx], ub = u[2][cx] - u[1][cx];
            const int32_t va = v[0][cx] - v[1][cx], vb = v[2][cx] - v[1][cx];
            below[cx] = QYU * ua + QYV * va;
            constant[cx] = QUU * ua * ub + QUV * (ua * vb + va * ub) + QVV * va * vb;
        }
        spread<Group>(below, terms.withBelow.data(), samples);
        spread<Group>(constant, terms.pixelConstant.data(), samples);
    }
    // The luma, pixel by pixel, in vectors.
    const uint8_t* lumaAbove = luma[0];
    const uint8_t* row = luma[1];
    const uint8_t* lumaBelow = luma[2];
    const int32_t* withAbove = terms.withAbove.data();
    uint8_t any = 0;
    if (sharedAbove) {
        for (int x = 0; x < width; ++x) {
            const int32_t ya = lumaAbove[x] - row[x], yb = lumaBelow[x] - row[x];
            const uint8_t combed = (QYY * yb + withAbove[x]) * ya > YuvCombThreshold;
            comb[x] = combed;
            any |= combed;
        }
    } else {
        const int32_t* withBelow = terms.withBelow.data();
        const int32_t* pixelConstant = terms.pixelConstant.data();
        for (int x = 0; x < width; ++x) {
            const int32_t ya = lumaAbove[x] - row[x], yb = lumaBelow[x] - row[x];
            const uint8_t combed =
                QYY * ya * yb + withAbove[x] * ya + withBelow[x] * yb + pixelConstant[x] > YuvCombThreshold;
            comb[x] = combed;
            any |= combed;
        }
    }
    return any != 0;
}

}  // namespace

bool Deinterlace(const TYuvPicture& picture, std::span<uint8_t> combMask, std::span<uint8_t> cleanMask)
{
    const int width = picture.width;
    const int height = picture.height;
    const int sx = picture.chromaShiftX;
    const int sy = picture.chromaShiftY;
    if (width <= 0 || height <= 0 || sx < 0 || sx > 2 || sy < 0 || sy > 1 || width % (1 << sx) ||
        height % (1 << sy))
        return false;
    for (const uint8_t* plane : picture.plane)
        if (!plane)
            return false;
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    if (combMask.size() < pixels || cleanMask.size() < pixels)
        return false;
    const auto rowOf = [&](int p, int y) {
        return picture.plane[p] + std::ptrdiff_t(p == 0 ? y : y >> sy) * picture.stride[p];
    };
    const int group = 1 << sx;
    const int chromaWidth = width >> sx;
    thread_local ChromaTerms terms;
    terms.size(width);
    for (int y = 1; y < height - 1; y += 2) {
        const uint8_t* luma[3] = {rowOf(0, y - 1), rowOf(0, y), rowOf(0, y + 1)};
        const uint8_t* u[3] = {rowOf(1, y - 1), rowOf(1, y), rowOf(1, y + 1)};
        const uint8_t* v[3] = {rowOf(2, y - 1), rowOf(2, y), rowOf(2, y + 1)};
        uint8_t* comb = combMask.data() + std::size_t(y) * std::size_t(width);
        uint8_t* clean = cleanMask.data() + std::size_t(y) * std::size_t(width);
        // With chroma rows of two pixel rows, an odd row has the chroma of the row above.
        const bool shared = sy == 1;
        const bool combed = sx == 2 ? detectCombYuv<4>(luma, u, v, shared, comb, width, terms)
                            : sx == 1 ? detectCombYuv<2>(luma, u, v, shared, comb, width, terms)
                                      : detectCombYuv<1>(luma, u, v, shared, comb, width, terms);
        if (!combed) {
            std::memset(clean, 0, std::size_t(width));
            continue;
        }
        removeIsolated(comb, clean, width);
        uint8_t* out = rowOf(0, y);
        for (int x = 0; x < width; ++x)
            if (clean[x])
                out[x] = uint8_t((luma[0][x] + luma[2][x]) / 2);
        if (sy != 0)
            continue;
        uint8_t* outU = rowOf(1, y);
        uint8_t* outV = rowOf(2, y);
        for (int cx = 0; cx < chromaWidth; ++cx) {
            int repaired = 0;
            for (int i = 0; i < group; ++i)
                repaired += clean[cx * group + i];
            if (2 * repaired < group)
                continue;
            outU[cx] = uint8_t((u[0][cx] + u[2][cx]) / 2);
            outV[cx] = uint8_t((v[0][cx] + v[2][cx]) / 2);
        }
    }
    return true;
}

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
