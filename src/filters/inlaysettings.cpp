#include "filters/inlaysettings.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace ts {

namespace {

std::mutex settingsMutex;
TInlaySettings settings;
std::atomic<uint64_t> generation{1};

}  // namespace

int InlayFontPixelHeight(const TInlayFont& font)
{
    // points x 96 / 72, rounded half away from zero as a 96-dpi screen font does. Sizes
    // come from stored settings: no font is taller than 1000 pixels, far above any picture.
    const int64_t points = std::min<int64_t>(std::abs(int64_t(font.Size)), 750);
    return int((points * 96 + 36) / 72);
}

TInlaySettings CurrentInlaySettings()
{
    std::lock_guard lock(settingsMutex);
    return settings;
}

void SetInlaySettings(const TInlaySettings& value)
{
    {
        std::lock_guard lock(settingsMutex);
        settings = value;
    }
    generation.fetch_add(1, std::memory_order_release);
}

void UpdateInlaySettings(const std::function<void(TInlaySettings&)>& change)
{
    {
        std::lock_guard lock(settingsMutex);
        change(settings);
    }
    generation.fetch_add(1, std::memory_order_release);
}

uint64_t InlaySettingsGeneration()
{
    return generation.load(std::memory_order_acquire);
}

}  // namespace ts
