/*
 * Fills a picture pixel by pixel with colour gradients, a sine ripple shifted by phase, and a flat
 * bright disc in the centre, writing through RgbFrame::set so the storage order does not matter.
 */
#include "support/rgbpictures.h"

#include <algorithm>
#include <cmath>

namespace ts::test {

RgbFrame SyntheticPicture(int width, int height, int phase)
{
    RgbFrame picture(width, height);
    // The size is read back from the layout, not the arguments, because the height argument may be
    // negative for top-down storage.
    const int w = picture.layout.width, h = picture.layout.height;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double fx = double(x) / w, fy = double(y) / h;
            int r = int(60 + 150 * fx);
            int g = int(50 + 140 * fy + 20 * std::sin((x + phase) / 9.0));
            int b = int(90 + 80 * std::cos(fx * 6 + fy * 4));
            // The disc is centred, with a radius of a fifth of the height: for 720x480 it is 96
            // pixels around (360, 240).
            if (std::hypot(x - w / 2.0, y - h / 2.0) < h / 5.0) {  // the bright disc
                r = 230;
                g = 210;
                b = 60;
            }
            picture.set(x, y, qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255)));
        }
    }
    return picture;
}

}  // namespace ts::test
