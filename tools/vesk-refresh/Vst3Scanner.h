#pragma once

#include "library/PluginRegistry.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vesk::refresh
{
/** The time a bundle's probe may take: whole seconds from VESK_REFRESH_PROBE_TIMEOUT when it
    holds a positive number, else 20 s. */
std::chrono::seconds vst3ProbeTimeLimit();

/** A bundle left out of the registry, and what happened to it ("crashed while loading (signal 6)"). */
struct SkippedBundle
{
    std::string bundle;
    std::string reason;
};

/** A bundle that lists several plug-ins, of which only the first was registered. */
struct MultiPluginBundle
{
    std::string bundle;
    int pluginCount = 0;
    std::string loadedPlugin; ///< the name of its first plug-in, the one loading the bundle gives
};

struct Vst3ScanResult
{
    std::vector<vesk::library::RegistryEntry> entries;
    std::vector<MultiPluginBundle> multiPluginBundles; ///< in scan order
    std::vector<SkippedBundle> skippedBundles;         ///< in scan order
};

/** Lists the plug-ins of the ".vst3" bundles under `folders` (searched recursively) through
    JUCE's VST3 format. Each bundle is opened by a probe process of its own (this program run
    again, a few at a time), so a plug-in that crashes, hangs past the time limit or fails while it
    loads is only skipped. Of a bundle that lists several plug-ins only the first is registered:
    loading a bundle gives its first plug-in, so a card for any other would load the wrong one.
    A plug-in already in `known` (same path and unique id) keeps its discoveredAt, and its
    updatedAt unless something about it changed; new ones get `now`.
    `onBundle` is told as each bundle's probe starts (its 0-based position, the bundle count, its name). */
Vst3ScanResult scanVst3Plugins (const std::vector<std::filesystem::path>& folders,
                                const std::vector<vesk::library::RegistryEntry>& known,
                                const std::string& now,
                                const std::function<void (int, int, const std::string&)>& onBundle);
} // namespace vesk::refresh
