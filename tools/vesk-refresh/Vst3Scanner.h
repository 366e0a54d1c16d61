#pragma once

#include "library/PluginRegistry.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vesk::refresh
{
/** The folders a full refresh scans: the ":"-separated list in VESK_REFRESH_VST3_PATH when it is
    set and not empty, else the standard Linux VST3 folders (~/.vst3, /usr/lib/vst3, /usr/local/lib/vst3). */
std::vector<std::filesystem::path> vst3ScanFolders();

struct Vst3ScanResult
{
    std::vector<vesk::library::RegistryEntry> entries;
    std::vector<std::string> skippedBundles; ///< bundles that gave no loadable plug-in
};

/** Lists every plug-in of the ".vst3" bundles under `folders` (searched recursively) through
    JUCE's VST3 format. A plug-in already in `known` (same path and unique id) keeps its
    discoveredAt, and its updatedAt unless something about it changed; new ones get `now`.
    `onBundle` is told before each bundle is opened (its 0-based position, the bundle count, its name). */
Vst3ScanResult scanVst3Plugins (const std::vector<std::filesystem::path>& folders,
                                const std::vector<vesk::library::RegistryEntry>& known,
                                const std::string& now,
                                const std::function<void (int, int, const std::string&)>& onBundle);
} // namespace vesk::refresh
