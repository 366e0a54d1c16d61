/*
 * Reads and writes the plug-in registry file: a JSON object whose "plugins" array holds one object
 * per RegistryEntry, with a "schema_version" beside it. Reading maps each array element through
 * entryFromJson, writing maps each entry through toJson, and writeRegistry hands the whole
 * document to writeJsonValue after making the file's folder.
 */
#include "library/PluginRegistry.h"

#include "library/JsonFileAccess.h"
#include "library/RecordJson.h"

#include <nlohmann/json.hpp>

#include <system_error>

namespace vesk::library
{
using namespace recordjson;

namespace
{
using Json = nlohmann::json;

constexpr int registrySchemaVersion = 1;

RegistryEntry entryFromJson (const Json& element)
{
    RegistryEntry entry;
    entry.registryId = readString (element, "registryId");
    // The fallbacks given here for format, resolved and source match the struct's own defaults;
    // kind gets "unknown" instead of the struct's empty string.
    entry.format = readString (element, "format", "vst3");
    entry.path = readString (element, "path");
    entry.vendor = readString (element, "vendor");
    entry.product = readString (element, "product");
    entry.uniqueId = readString (element, "uniqueId");
    entry.version = readString (element, "version");
    entry.kind = readString (element, "kind", "unknown");
    entry.architecture = readString (element, "architecture");
    entry.category = readString (element, "category");
    entry.discoveredAt = readString (element, "discoveredAt");
    entry.updatedAt = readString (element, "updatedAt");
    entry.resolved = readBool (element, "resolved", true);
    entry.source = readString (element, "source", "vst3_scan");
    return entry;
}

Json toJson (const RegistryEntry& entry)
{
    // nlohmann::json keeps object members sorted by key, so the order of this list does not change
    // the written text; the list simply follows that order.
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

    // value() yields an empty array when the document has no "plugins" member, so such a file
    // reads as no entries.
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
