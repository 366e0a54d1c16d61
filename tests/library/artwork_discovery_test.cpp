/*
 * Tests artwork discovery: the resource roots taken from PUBLIC and USERPROFILE, the choice
 * between two MST pictures, product-image searches over labelled roots, and vendor-folder
 * pictures. Each fixture test builds a small tree in a fresh scratch folder with `touch`. Results
 * whose listing order comes from the file system are compared as sets. Where roots are searched in
 * order, they are compared by index.
 */
#include "library/ArtworkDiscovery.h"

#include "tests/library/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <tuple>

namespace fs = std::filesystem;
using namespace vesk::library;

namespace
{
class ArtworkTree : public ::testing::Test
{
protected:
    // Writes a short placeholder file, creating any folders above it, and returns its full path.
    fs::path touch (const fs::path& relative) { return putFile (root / relative, "picture"); }

    ScratchFolder scratch;
    // Members are initialised in declaration order, so `scratch` has made its folder before `root`
    // copies the path.
    fs::path root = scratch.path;
};

using Found = std::tuple<std::string, std::string, std::string, std::string>;

// Listing order is the file system's, so results are compared as sets.
std::set<Found> asSet (const std::vector<FoundImage>& images, const fs::path& base)
{
    std::set<Found> set;
    // Each image becomes its vendor, product, kind and a source path relative to `base` with
    // forward slashes. This lets expectations be written as short literal strings.
    for (const auto& image : images)
        set.insert ({ image.vendor, image.product, image.kind, fs::relative (image.source, base).generic_string() });
    return set;
}

// Unlike the header's class, this one accepts nullptr and then unsets the variable, which the
// "(unset)" cases need.
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* nameToSet, const char* value) : name (nameToSet)
    {
        if (const char* old = std::getenv (name))
            previous = old;
        if (value != nullptr)
            ::setenv (name, value, 1);
        else
            ::unsetenv (name);
    }

    ~ScopedEnvironment()
    {
        if (previous)
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

private:
    const char* name;
    std::optional<std::string> previous;
};
} // namespace

TEST (ArtworkDiscovery, ResourceRootsComeFromTheTwoEnvironmentVariables)
{
    struct Case
    {
        const char* publicFolder;
        const char* profileFolder;
        std::vector<std::string> folders;
    };
    // Unset and empty variables both give no root. "/pub" becomes "/pub/NI Resources/image",
    // "/home/u" becomes "/home/u/Documents/Native Instruments/NI Resources/image", and with both
    // set the public root comes first.
    const Case cases[] = {
        { nullptr, nullptr, {} },
        { "", "", {} },
        { "/pub", nullptr, { "/pub/NI Resources/image" } },
        { nullptr, "/home/u", { "/home/u/Documents/Native Instruments/NI Resources/image" } },
        { "/pub", "/home/u", { "/pub/NI Resources/image", "/home/u/Documents/Native Instruments/NI Resources/image" } },
        { "/no/such/folder", "", { "/no/such/folder/NI Resources/image" } }, // existence is not tested
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.publicFolder ? c.publicFolder : "(unset)") + " " + (c.profileFolder ? c.profileFolder : "(unset)"));
        // Both variables are restored at the end of each iteration, so no case sees the previous
        // case's values.
        const ScopedEnvironment publicVariable ("PUBLIC", c.publicFolder);
        const ScopedEnvironment profileVariable ("USERPROFILE", c.profileFolder);

        const auto roots = nativeInstrumentsResourceRoots();
        // The ASSERT ends the case before the loop could index past `c.folders`.
        ASSERT_EQ (roots.size(), c.folders.size());
        for (std::size_t i = 0; i < roots.size(); ++i)
        {
            EXPECT_EQ (roots[i].label, "Native Instruments");
            EXPECT_EQ (roots[i].folder, fs::path (c.folders[i]));
        }
    }
}

TEST_F (ArtworkTree, ProductPictureIsPluginArtBeforeArtwork)
{
    touch ("both/MST_plugin.png");
    touch ("both/MST_artwork.png");
    touch ("artwork-only/MST_artwork.png");
    fs::create_directories (root / "folder-named-like-it" / "MST_plugin.png");
    touch ("folder-named-like-it/MST_artwork.png");
    fs::create_directories (root / "none");

    // MST_plugin.png wins over MST_artwork.png. A folder with that name is passed over in favour
    // of MST_artwork.png. A folder with neither picture, or a missing folder, gives an empty path.
    EXPECT_EQ (findMstArtwork (root / "both"), root / "both" / "MST_plugin.png");
    EXPECT_EQ (findMstArtwork (root / "artwork-only"), root / "artwork-only" / "MST_artwork.png");
    EXPECT_EQ (findMstArtwork (root / "folder-named-like-it"), root / "folder-named-like-it" / "MST_artwork.png");
    EXPECT_EQ (findMstArtwork (root / "none"), fs::path());
    EXPECT_EQ (findMstArtwork (root / "missing"), fs::path());
}

TEST_F (ArtworkTree, NativeInstrumentsFoldersAreProductsOrVendorFolders)
{
    const auto ni = root / "ni";
    touch ("ni/Massive/MST_plugin.png");
    touch ("ni/Massive/MST_artwork.png");
    touch ("ni/Kontakt/MST_artwork.png");
    touch ("ni/Acme/Big Synth/MST_plugin.png");
    touch ("ni/Acme/Drums/MST_artwork.png");
    touch ("ni/Acme/No Art/readme.txt");
    touch ("ni/Acme/Deep/Nested/MST_plugin.png"); // only one level below a vendor folder counts
    touch ("ni/stray.png");

    // Under the "Native Instruments" label, a folder holding an MST picture is a product. Any
    // other folder is a vendor whose direct subfolders are products. "No Art", "Deep/Nested" and
    // the loose "stray.png" give nothing, and Massive gives one image although it has two
    // pictures.
    const auto images = findProductImages ({ { "Native Instruments", ni } });
    // The count is checked apart from the set, because a set would hide duplicate images.
    EXPECT_EQ (images.size(), 4u);
    EXPECT_EQ (asSet (images, ni), (std::set<Found> {
                                        { "Native Instruments", "Massive", "product_art", "Massive/MST_plugin.png" },
                                        { "Native Instruments", "Kontakt", "product_art", "Kontakt/MST_artwork.png" },
                                        { "Acme", "Big Synth", "product_art", "Acme/Big Synth/MST_plugin.png" },
                                        { "Acme", "Drums", "product_art", "Acme/Drums/MST_artwork.png" },
                                    }));
}

TEST_F (ArtworkTree, OtherLabelsFindOneSplashPicturePerProduct)
{
    const auto art = root / "art";
    touch ("art/Deep Synth/Resources/instrument_splash/splash.jpg");
    touch ("art/Two Shots/instrument_splash/a.jpeg");
    touch ("art/Two Shots/instrument_splash/b.jpg");
    touch ("art/Capitals/instrument_splash/splash.JPG"); // the extension is compared exactly
    touch ("art/Loose/picture.jpeg"); // not inside an "instrument_splash" folder
    touch ("art/Png/instrument_splash/splash.png");
    touch ("art/Misnamed/Instrument_Splash/splash.jpg");
    touch ("elsewhere/instrument_splash/linked.jpg");
    fs::create_directories (art / "Linked");
    fs::create_directory_symlink (root / "elsewhere", art / "Linked" / "link"); // links are not followed
    touch ("art/top.jpg");

    // Other labels look for lower-case .jpg or .jpeg files inside a folder named exactly
    // "instrument_splash", at any depth below a product folder but not through links. Only "Deep
    // Synth" and "Two Shots" qualify.
    const auto images = findProductImages ({ { "Acme", art } });
    // "Two Shots" has two splash pictures but yields one image. Which one it yields is not fixed,
    // so the loop checks only the parent folder.
    ASSERT_EQ (images.size(), 2u);

    std::set<std::string> products;
    for (const auto& image : images)
    {
        EXPECT_EQ (image.vendor, "Acme");
        EXPECT_EQ (image.kind, "screenshot");
        EXPECT_EQ (image.source.parent_path().filename(), "instrument_splash");
        products.insert (image.product);
    }
    EXPECT_EQ (products, (std::set<std::string> { "Deep Synth", "Two Shots" }));
}

TEST_F (ArtworkTree, RootsThatAreNotFoldersAreSkippedAndTheRestSearchedInOrder)
{
    touch ("file-root");
    touch ("ni/Massive/MST_plugin.png");
    touch ("art/Synth/instrument_splash/s.jpg");

    // The label is compared byte for byte: another spelling gets the splash rules.
    touch ("lower/Massive/MST_plugin.png");

    // The missing root and the file root are skipped. "ni" and "art" each give one image, in root
    // order. The lower-case label gets the splash rules and finds no splash folder in "lower".
    const auto images = findProductImages ({
        { "Native Instruments", root / "missing" },
        { "Native Instruments", root / "file-root" },
        { "Native Instruments", root / "ni" },
        { "Acme", root / "art" },
        { "native instruments", root / "lower" },
    });
    ASSERT_EQ (images.size(), 2u);
    EXPECT_EQ (images[0].product, "Massive");
    EXPECT_EQ (images[0].kind, "product_art");
    EXPECT_EQ (images[1].product, "Synth");
    EXPECT_EQ (images[1].kind, "screenshot");

    // An empty list of roots gives no images.
    EXPECT_TRUE (findProductImages ({}).empty());
}

TEST_F (ArtworkTree, VendorFoldersHoldOnePicturePerProduct)
{
    const auto vendors = root / "vendors";
    touch ("vendors/Acme/Big Synth.png");
    touch ("vendors/Acme/Drums.jpg");
    touch ("vendors/Acme/Bass.jpeg");
    touch ("vendors/Acme/Shout.PNG");
    touch ("vendors/Acme/Anim.gif");
    fs::create_directories (vendors / "Acme" / "Folder.png");
    touch ("vendors/Acme/Deeper/Hidden.png");
    touch ("vendors/Other Co/Pad.v2.png");
    touch ("vendors/loose.png");

    // Each direct subfolder names a vendor, and each lower-case .png, .jpg or .jpeg file in it
    // names a product by its stem. Only the last extension is dropped, so "Pad.v2.png" gives
    // "Pad.v2". Upper-case and .gif files, a folder named like a picture, deeper files and loose
    // top-level files are left out.
    EXPECT_EQ (asSet (findVendorFolderImages (vendors), vendors), (std::set<Found> {
                                                                        { "Acme", "Big Synth", "screenshot", "Acme/Big Synth.png" },
                                                                        { "Acme", "Drums", "screenshot", "Acme/Drums.jpg" },
                                                                        { "Acme", "Bass", "screenshot", "Acme/Bass.jpeg" },
                                                                        { "Other Co", "Pad.v2", "screenshot", "Other Co/Pad.v2.png" },
                                                                    }));

    // A missing folder, or a path that is a file, gives no images.
    EXPECT_TRUE (findVendorFolderImages (root / "missing").empty());
    EXPECT_TRUE (findVendorFolderImages (vendors / "loose.png").empty());
}
