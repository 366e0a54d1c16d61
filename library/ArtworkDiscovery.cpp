/*
 * Finds plug-in pictures under image roots and names each by the folders it sits in. A root
 * labelled as Native Instruments is read as product folders holding an MST_ picture, or as vendor
 * folders one level above them. Any other root is searched recursively, per product, for a JPEG
 * inside an instrument_splash folder. findVendorFolderImages reads a third layout: one picture
 * file per product, inside vendor folders. Listing errors end a walk quietly with what it has
 * found, while queries on an entry's type may throw.
 */
#include "library/ArtworkDiscovery.h"

#include <cstdlib>
#include <system_error>

namespace vesk::library
{
namespace
{
namespace fs = std::filesystem;

const std::string nativeInstrumentsLabel = "Native Instruments";

std::string environmentText (const char* name)
{
    const char* value = std::getenv (name);
    // An unset variable reads as empty, which the root builders treat like a variable set to
    // nothing.
    return value != nullptr ? value : "";
}

// A folder that cannot be listed, or stops part-way, yields what was read so far. The entries'
// own type queries are left to throw: an unreadable entry is not the same as no entry.
template <typename Visit>
void forEachEntry (const fs::path& folder, Visit&& visit)
{
    std::error_code error;
    // When the constructor fails it sets error, so the body never runs; a failed increment ends
    // the loop the same way.
    for (fs::directory_iterator entry (folder, error), end; ! error && entry != end; entry.increment (error))
        visit (*entry);
}

bool isDirectory (const fs::path& folder)
{
    std::error_code error;
    return fs::is_directory (folder, error);
}

fs::path findSplashPicture (const fs::path& productFolder)
{
    std::error_code error;
    // Folders that deny access are stepped over instead of setting error, which would end the
    // whole search.
    fs::recursive_directory_iterator entry (productFolder, fs::directory_options::skip_permission_denied, error);

    for (const fs::recursive_directory_iterator end; ! error && entry != end; entry.increment (error))
    {
        const auto& path = entry->path();
        const auto extension = path.extension().string();

        // Extensions match case-sensitively, so ".JPG" is passed over; the first match in listing
        // order is returned, e.g. Product/x/instrument_splash/a.jpg.
        if ((extension == ".jpg" || extension == ".jpeg") && path.parent_path().filename().string() == "instrument_splash")
            return path;
    }

    return {};
}

void addNativeInstrumentsImages (const ImageRoot& root, std::vector<FoundImage>& images)
{
    forEachEntry (root.folder, [&] (const fs::directory_entry& folder)
    {
        if (! folder.is_directory())
            return;

        // A folder with its own picture counts as a product under the root's label and is not
        // searched further.
        if (auto picture = findMstArtwork (folder.path()); ! picture.empty())
        {
            images.push_back ({ root.label, folder.path().filename().string(), "product_art", std::move (picture) });
            return;
        }

        // No picture of its own: a vendor folder holding one folder per product.
        forEachEntry (folder.path(), [&] (const fs::directory_entry& product)
        {
            if (! product.is_directory())
                return;

            // Here the outer folder names the vendor: Vendor/Product/MST_plugin.png gives vendor
            // "Vendor" and product "Product".
            if (auto picture = findMstArtwork (product.path()); ! picture.empty())
                images.push_back ({ folder.path().filename().string(), product.path().filename().string(),
                                    "product_art", std::move (picture) });
        });
    });
}

void addSplashImages (const ImageRoot& root, std::vector<FoundImage>& images)
{
    forEachEntry (root.folder, [&] (const fs::directory_entry& product)
    {
        if (! product.is_directory())
            return;

        if (auto picture = findSplashPicture (product.path()); ! picture.empty())
            images.push_back ({ root.label, product.path().filename().string(), "screenshot", std::move (picture) });
    });
}
} // namespace

std::vector<ImageRoot> nativeInstrumentsResourceRoots()
{
    std::vector<ImageRoot> roots;

    if (const auto publicFolder = environmentText ("PUBLIC"); ! publicFolder.empty())
        roots.push_back ({ nativeInstrumentsLabel, fs::path (publicFolder + "/NI Resources/image") });

    if (const auto profileFolder = environmentText ("USERPROFILE"); ! profileFolder.empty())
        roots.push_back ({ nativeInstrumentsLabel,
                           fs::path (profileFolder + "/Documents/Native Instruments/NI Resources/image") });

    return roots;
}

std::vector<FoundImage> findProductImages (const std::vector<ImageRoot>& roots)
{
    std::vector<FoundImage> images;

    for (const auto& root : roots)
    {
        if (! isDirectory (root.folder))
            continue;

        if (root.label == nativeInstrumentsLabel)
            addNativeInstrumentsImages (root, images);
        else
            addSplashImages (root, images);
    }

    return images;
}

fs::path findMstArtwork (const fs::path& folder)
{
    // The order makes MST_plugin.png win when both files exist.
    for (const char* name : { "MST_plugin.png", "MST_artwork.png" })
    {
        std::error_code error;
        if (auto candidate = folder / name; fs::is_regular_file (candidate, error))
            return candidate;
    }

    return {};
}

std::vector<FoundImage> findVendorFolderImages (const fs::path& folder)
{
    std::vector<FoundImage> images;
    if (! isDirectory (folder))
        return images;

    forEachEntry (folder, [&] (const fs::directory_entry& vendor)
    {
        if (! vendor.is_directory())
            return;

        forEachEntry (vendor.path(), [&] (const fs::directory_entry& picture)
        {
            if (! picture.is_regular_file())
                return;

            const auto extension = picture.path().extension().string();
            // Matched case-sensitively; the file's stem becomes the product, so Acme/Synth.png
            // gives vendor "Acme" and product "Synth".
            if (extension == ".png" || extension == ".jpg" || extension == ".jpeg")
                images.push_back ({ vendor.path().filename().string(), picture.path().stem().string(), "screenshot",
                                    picture.path() });
        });
    });

    return images;
}
} // namespace vesk::library
