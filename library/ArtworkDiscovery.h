#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vesk::library
{
/** A place to search for product artwork. The label "Native Instruments" selects that vendor's
    folder rules; any other label the splash-screen rules. */
struct ImageRoot
{
    std::string label;
    std::filesystem::path folder;
};

/** One discovered picture and the plug-in it belongs to (names taken from folder names). */
struct FoundImage
{
    std::string vendor;
    std::string product;
    std::string kind; ///< "product_art" or "screenshot"
    std::filesystem::path source;
};

/** The Native Instruments image folders named by the "PUBLIC" and "USERPROFILE" environment
    variables (0, 1 or 2 roots; the folders are not tested for existence). */
std::vector<ImageRoot> nativeInstrumentsResourceRoots();

/** The pictures under each root, in listing order. A root that is not a folder is skipped; an
    entry whose type cannot be read throws std::filesystem::filesystem_error. */
std::vector<FoundImage> findProductImages (const std::vector<ImageRoot>& roots);

/** The folder's "MST_plugin.png", else its "MST_artwork.png", else an empty path. */
std::filesystem::path findMstArtwork (const std::filesystem::path& folder);

/** The ".png", ".jpg" and ".jpeg" files of each vendor sub-folder of `folder`, one product each. */
std::vector<FoundImage> findVendorFolderImages (const std::filesystem::path& folder);
} // namespace vesk::library
