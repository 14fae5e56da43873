#include "filters/inlaysettings.h"

#include <mutex>

namespace ts {

namespace {

std::mutex settingsMutex;
TInlaySettings settings;
std::atomic<uint64_t> generation{1};

}  // namespace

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

uint64_t InlaySettingsGeneration()
{
    return generation.load(std::memory_order_acquire);
}

}  // namespace ts
