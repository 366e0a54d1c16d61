#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vesk::library
{
/** One imported picture: an element of the asset manifest. */
struct AssetRecord
{
    std::string vendor;
    std::string product;
    std::string kind; ///< "product_art" or "screenshot"
    std::string ref; ///< relative to the assets folder: "plugins/" + asset key + ".png"
    std::string source_path;
    std::string source_hash; ///< hashFileContents of the source at import time, or ""
};

/** The assets folder's "manifest.json". */
struct AssetManifest
{
    int schema_version = 1;
    std::vector<AssetRecord> assets;
};

/** The manifest in `file`; {1, no assets} when there is no such file. Malformed JSON and members of
    the wrong type raise the JSON library's errors. */
AssetManifest readAssetManifest (const std::filesystem::path& file);

/** Replaces `file` (its folder must exist); false when it could not be written, the old file then
    being whole. Text that is not valid UTF-8 throws nlohmann::json::type_error. */
[[nodiscard]] bool writeAssetManifest (const AssetManifest& manifest, const std::filesystem::path& file);

} // namespace vesk::library
