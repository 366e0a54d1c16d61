/*
 * Converts an AssetManifest to and from the JSON of the assets folder's manifest file, reading
 * through the shared record helpers and writing through writeJsonValue.
 */
#include "library/AssetManifest.h"

#include "library/JsonFileAccess.h"
#include "library/RecordJson.h"

#include <nlohmann/json.hpp>

namespace vesk::library
{
using namespace recordjson;

namespace
{
using Json = nlohmann::json;

Json manifestDocument (const AssetManifest& manifest)
{
    // Records keep their vector order in the array; within each object the keys are listed
    // alphabetically.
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
    // An empty result stands for no file, which gives the default manifest: schema 1, no assets.
    if (! document)
        return manifest;

    manifest.schema_version = readInt (*document, "schema_version", 1);

    // A document without "assets" yields no records; a document that is not an object makes
    // value() throw.
    for (const auto& element : document->value ("assets", Json::array()))
    {
        AssetRecord record;
        record.vendor = readString (element, "vendor");
        record.product = readString (element, "product");
        record.kind = readString (element, "kind");
        record.ref = readString (element, "ref");
        record.source_path = readString (element, "source_path");
        record.source_hash = readString (element, "source_hash");
        manifest.assets.push_back (std::move (record));
    }

    return manifest;
}

bool writeAssetManifest (const AssetManifest& manifest, const std::filesystem::path& file)
{
    return writeJsonValue (file, manifestDocument (manifest));
}
} // namespace vesk::library
