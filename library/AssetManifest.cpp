#include "library/AssetManifest.h"

#include "library/JsonFileAccess.h"

#include <nlohmann/json.hpp>

namespace vesk::library
{
namespace
{
using Json = nlohmann::json;

Json manifestDocument (const AssetManifest& manifest)
{
    auto assets = Json::array();
    for (const auto& record : manifest.assets)
        assets.push_back ({
            { "kind", record.kind },
            { "product", record.product },
            { "ref", record.ref },
            { "source_hash", record.source_hash },
            { "source_path", record.source_path },
            { "vendor", record.vendor },
        });

    return { { "assets", std::move (assets) }, { "schema_version", manifest.schema_version } };
}
} // namespace

AssetManifest readAssetManifest (const std::filesystem::path& file)
{
    AssetManifest manifest;
    const auto document = readJsonValue (file);
    if (! document)
        return manifest;

    manifest.schema_version = intMember (*document, "schema_version", 1);

    for (const auto& element : document->value ("assets", Json::array()))
    {
        AssetRecord record;
        record.vendor = element.value ("vendor", std::string());
        record.product = element.value ("product", std::string());
        record.kind = element.value ("kind", std::string());
        record.ref = element.value ("ref", std::string());
        record.source_path = element.value ("source_path", std::string());
        record.source_hash = element.value ("source_hash", std::string());
        manifest.assets.push_back (std::move (record));
    }

    return manifest;
}

bool writeAssetManifest (const AssetManifest& manifest, const std::filesystem::path& file)
{
    return writeJsonValue (file, manifestDocument (manifest));
}
} // namespace vesk::library
