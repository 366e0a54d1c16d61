#include "library/PluginRegistry.h"

#include "library/JsonFileAccess.h"

#include <nlohmann/json.hpp>

#include <system_error>

namespace vesk::library
{
namespace
{
using Json = nlohmann::json;

constexpr int registrySchemaVersion = 1;

std::string text (const Json& element, const char* key, const char* fallback = "")
{
    return element.value (key, std::string (fallback));
}

RegistryEntry entryFromJson (const Json& element)
{
    RegistryEntry entry;
    entry.registryId = text (element, "registryId");
    entry.format = text (element, "format", "vst3");
    entry.path = text (element, "path");
    entry.vendor = text (element, "vendor");
    entry.product = text (element, "product");
    entry.uniqueId = text (element, "uniqueId");
    entry.version = text (element, "version");
    entry.kind = text (element, "kind", "unknown");
    entry.architecture = text (element, "architecture");
    entry.category = text (element, "category");
    entry.discoveredAt = text (element, "discoveredAt");
    entry.updatedAt = text (element, "updatedAt");
    entry.resolved = element.value ("resolved", true);
    entry.source = text (element, "source", "vst3_scan");
    return entry;
}

Json toJson (const RegistryEntry& entry)
{
    return {
        { "architecture", entry.architecture },
        { "category", entry.category },
        { "discoveredAt", entry.discoveredAt },
        { "format", entry.format },
        { "kind", entry.kind },
        { "path", entry.path },
        { "product", entry.product },
        { "registryId", entry.registryId },
        { "resolved", entry.resolved },
        { "source", entry.source },
        { "uniqueId", entry.uniqueId },
        { "updatedAt", entry.updatedAt },
        { "vendor", entry.vendor },
        { "version", entry.version },
    };
}
} // namespace

std::vector<RegistryEntry> readRegistry (const std::filesystem::path& file)
{
    std::vector<RegistryEntry> entries;
    const auto document = readJsonValue (file);
    if (! document)
        return entries;

    for (const auto& element : document->value ("plugins", Json::array()))
        entries.push_back (entryFromJson (element));

    return entries;
}

bool writeRegistry (const std::vector<RegistryEntry>& entries, const std::filesystem::path& file)
{
    auto plugins = Json::array();
    for (const auto& entry : entries)
        plugins.push_back (toJson (entry));

    const Json document { { "plugins", std::move (plugins) }, { "schema_version", registrySchemaVersion } };

    // A folder that cannot be made shows up as a failed write just below.
    std::error_code ignored;
    std::filesystem::create_directories (file.parent_path(), ignored);

    return writeJsonValue (file, document);
}
} // namespace vesk::library
