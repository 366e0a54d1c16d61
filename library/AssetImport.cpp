/*
 * Turns found pictures into the library's PNG assets and records them in an asset manifest.
 * importAssets starts a fresh manifest, importProductImages discovers the pictures of the roots,
 * and importImages filters, converts and records each one, after which importAssets writes
 * manifest.json. A set of refs seeded from the manifest keeps each asset key to one picture.
 */
#include "library/AssetImport.h"

#include "library/AssetKey.h"
#include "library/FileHash.h"

#include <set>
#include <stdexcept>
#include <system_error>

namespace vesk::library
{
namespace
{
namespace fs = std::filesystem;

constexpr int importedImageSizeLimit = 512;

// Well-formed UTF-8 as the JSON writer demands it: no overlong forms, no surrogates, nothing
// above U+10FFFF.
bool isValidUtf8 (const std::string& text)
{
    std::size_t i = 0;
    const auto size = text.size();
    const auto byteAt = [&] (std::size_t index) { return static_cast<unsigned char> (text[index]); };

    while (i < size)
    {
        const auto lead = byteAt (i);
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the first continuation byte

        if (lead < 0x80)
            length = 1;
        else if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            length = 3;
            // E0 needs A0 or more to shut out overlong 3-byte forms; ED stops at 9F to shut out
            // the surrogates.
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            length = 4;
            // F0 needs 90 or more against overlong 4-byte forms; F4 stops at 8F so nothing exceeds
            // U+10FFFF. Leads C0, C1 and F5 to FF fall to the final else.
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        else
            return false;

        // Written as a subtraction, which cannot wrap since i < size; e.g. a lone trailing C3
        // needs 2 bytes with only 1 left and fails.
        if (length > size - i)
            return false;

        for (std::size_t k = 1; k < length; ++k)
        {
            const auto byte = byteAt (i + k);
            const auto min = k == 1 ? low : static_cast<unsigned char> (0x80);
            const auto max = k == 1 ? high : static_cast<unsigned char> (0xBF);
            if (byte < min || byte > max)
                return false;
        }

        i += length;
    }

    return true;
}
} // namespace

void importImages (const std::vector<FoundImage>& images,
                   const fs::path& assetsFolder,
                   IImageConverter& converter,
                   AssetManifest& manifest,
                   int& importedCount,
                   int& failedCount)
{
    importedCount = 0;
    failedCount = 0;

    std::error_code ignored;
    // The error is not reported; a conversion into a missing folder is then counted like any other
    // converter failure.
    fs::create_directories (assetsFolder / "plugins", ignored);

    std::set<std::string> refs;
    for (const auto& record : manifest.assets)
        refs.insert (record.ref);

    for (const auto& image : images)
    {
        // E.g. vendor "Acme Audio" and product "Big Synth" give
        // "plugins/acme-audio__big-synth.png".
        auto ref = "plugins/" + assetKey (image.vendor, image.product) + ".png";
        if (refs.count (ref) != 0)
            continue; // a key already taken is passed over without counting, whatever its names

        // Names come from folder names; one that is not UTF-8 would make the manifest unwritable.
        const auto sourcePath = image.source.string();
        if (! isValidUtf8 (image.vendor) || ! isValidUtf8 (image.product) || ! isValidUtf8 (sourcePath))
        {
            ++failedCount;
            continue;
        }

        if (! converter.convert (image.source, assetsFolder / ref, importedImageSizeLimit))
        {
            ++failedCount; // the key stays free, so a later picture of the same plug-in is tried
            continue;
        }

        refs.insert (ref);
        manifest.assets.push_back ({ image.vendor, image.product, image.kind, std::move (ref), sourcePath,
                                     hashFileContents (image.source) });
        ++importedCount;
    }
}

void importProductImages (const std::vector<ImageRoot>& roots,
                          const fs::path& assetsFolder,
                          IImageConverter& converter,
                          AssetManifest& manifest,
                          int& importedCount,
                          int& failedCount)
{
    importedCount = 0;
    failedCount = 0;

    std::error_code ignored;
    fs::create_directories (assetsFolder / "plugins", ignored);

    importImages (findProductImages (roots), assetsFolder, converter, manifest, importedCount, failedCount);
}

AssetManifest importAssets (const std::vector<ImageRoot>& roots,
                            const fs::path& assetsFolder,
                            IImageConverter& converter,
                            int& importedCount,
                            int& failedCount)
{
    AssetManifest manifest; // a fresh manifest: the previous one is replaced, not merged
    importProductImages (roots, assetsFolder, converter, manifest, importedCount, failedCount);

    const auto manifestFile = assetsFolder / "manifest.json";
    // Written after every conversion, so on failure the converted PNGs stay in the folder while
    // the old manifest file is not replaced.
    if (! writeAssetManifest (manifest, manifestFile))
        throw std::runtime_error ("Could not write " + manifestFile.u8string());

    return manifest;
}
} // namespace vesk::library
