#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vesk::library
{
/** One scanned plug-in file of the registry "plugins.json". */
struct RegistryEntry
{
    std::string registryId;
    std::string format = "vst3";
    std::string path;
    std::string vendor; ///< as the plug-in reports it
    std::string product;
    std::string uniqueId;
    std::string version;
    std::string kind; ///< becomes the plug-in card's type; a missing member reads as "unknown"
    std::string architecture;
    std::string category;
    std::string discoveredAt;
    std::string updatedAt;
    bool resolved = true;
    std::string source = "vst3_scan";
};

/** The entries of a registry file; empty when there is no such file. Malformed JSON and members
    of the wrong type raise the JSON library's errors. */
std::vector<RegistryEntry> readRegistry (const std::filesystem::path& file);

/** Replaces the registry file, creating its folder first; false when it could not be written, the
    old file then being whole. Text that is not valid UTF-8 throws nlohmann::json::type_error. */
[[nodiscard]] bool writeRegistry (const std::vector<RegistryEntry>& entries, const std::filesystem::path& file);
} // namespace vesk::library
