#pragma once

#include "library/ArtworkDiscovery.h"
#include "library/AssetManifest.h"

#include <filesystem>
#include <vector>

namespace vesk::library
{
/** Turns a found picture into the library's PNG; supplied by the caller of the import. */
class IImageConverter
{
public:
    virtual ~IImageConverter() = default;

    /** Writes `destination` (a ".png" name) from `source`, no bigger than `sizeLimit`; true when
        the destination file was written. */
    virtual bool convert (const std::filesystem::path& source, const std::filesystem::path& destination, int sizeLimit) = 0;
};

/** Imports the pictures of `roots` into a new manifest and writes it as the assets folder's
    "manifest.json". Throws std::runtime_error when the manifest cannot be written. */
AssetManifest importAssets (const std::vector<ImageRoot>& roots,
                            const std::filesystem::path& assetsFolder,
                            IImageConverter& converter,
                            int& importedCount,
                            int& failedCount);

/** findProductImages over `roots`, then importImages; writes no manifest file. */
void importProductImages (const std::vector<ImageRoot>& roots,
                          const std::filesystem::path& assetsFolder,
                          IImageConverter& converter,
                          AssetManifest& manifest,
                          int& importedCount,
                          int& failedCount);

/** Converts each picture whose asset key the manifest does not hold yet into assetsFolder /
    "plugins" and records it; the first picture of a key wins, a failed one lets the next try. */
void importImages (const std::vector<FoundImage>& images,
                   const std::filesystem::path& assetsFolder,
                   IImageConverter& converter,
                   AssetManifest& manifest,
                   int& importedCount,
                   int& failedCount);
} // namespace vesk::library
