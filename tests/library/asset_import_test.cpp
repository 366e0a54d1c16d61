/*
 * Tests importImages, importProductImages and importAssets in a scratch folder, using a fake
 * converter that records the source names and size limits it is handed. Each found image is
 * reduced to an asset key built from its vendor and product. The first picture of a key that
 * converts is written as a PNG under the assets plugins folder and appended to the manifest with
 * its source path and content hash. A failed conversion leaves the key open for a later picture,
 * and keys already in the manifest are passed over. Each call resets the imported and failed
 * counters, and importAssets also replaces the manifest file, throwing when it cannot write it.
 */
#include "library/AssetImport.h"

#include "library/FileHash.h"
#include "tests/library/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace vesk::library;

namespace
{
/** Writes a small file at the destination unless the source is listed as failing. */
class FakeConverter : public IImageConverter
{
public:
    // Logs the call before deciding the outcome, so a failing source still appears in calls. A
    // success writes text naming the source, so a test can tell which picture produced an asset.
    bool convert (const fs::path& source, const fs::path& destination, int sizeLimit) override
    {
        calls.push_back (source.filename().string());
        limits.insert (sizeLimit);
        if (failing.count (source.filename().string()) != 0)
            return false;
        writeWholeFile (destination, "png of " + source.filename().string());
        return true;
    }

    // File names, not full paths, whose conversion reports failure.
    std::set<std::string> failing;
    // Source file names in call order, failures included.
    std::vector<std::string> calls;
    // A set, so a single element means every call passed the same limit.
    std::set<int> limits;
};

class AssetsFolder : public ::testing::Test
{
protected:
    // Creates a file with the given bytes at root/pictures/relative and returns its path.
    fs::path picture (const std::string& relative, const std::string& bytes = "jpeg bytes")
    {
        return putFile (root / "pictures" / relative, bytes);
    }

    ScratchFolder scratch;
    // Members initialise in declaration order, so scratch exists before root reads its path.
    fs::path root = scratch.path;
    fs::path assets = root / "library" / "assets";
    FakeConverter converter;
    // Starting at -1 shows whether the import overwrote the counters.
    int imported = -1;
    int failed = -1;
};
} // namespace

TEST_F (AssetsFolder, FirstPictureOfAKeyWinsAndIsRecorded)
{
    // The bytes "abc" give the source hash checked below, the same value the file hash tests
    // expect for that content.
    const auto first = picture ("a.jpg", "abc");
    // The second entry differs only in case and punctuation, so it slugifies to the same key
    // acme__big-synth and is never converted.
    const std::vector<FoundImage> images {
        { "Acme", "Big Synth", "screenshot", first },
        { "ACME", "big synth!", "product_art", picture ("b.jpg") }, // the same asset key
        { "Acme", "Drums", "product_art", picture ("c.png") },
    };

    AssetManifest manifest;
    importImages (images, assets, converter, manifest, imported, failed);

    // Only the first picture of each key reaches the converter, and every call gets the limit 512.
    EXPECT_EQ (converter.calls, (std::vector<std::string> { "a.jpg", "c.png" }));
    EXPECT_EQ (converter.limits, std::set<int> { 512 });
    EXPECT_EQ (imported, 2);
    EXPECT_EQ (failed, 0);
    EXPECT_TRUE (fs::is_regular_file (assets / "plugins" / "acme__big-synth.png"));
    EXPECT_EQ (readWholeFile (assets / "plugins" / "acme__big-synth.png"), "png of a.jpg");

    ASSERT_EQ (manifest.assets.size(), 2u);
    // Records follow the order in which keys were first imported, and each keeps the kind of the
    // picture that won.
    const auto& record = manifest.assets[0];
    EXPECT_EQ (record.vendor, "Acme");
    EXPECT_EQ (record.product, "Big Synth");
    EXPECT_EQ (record.kind, "screenshot");
    EXPECT_EQ (record.ref, "plugins/acme__big-synth.png");
    EXPECT_EQ (record.source_path, first.string());
    EXPECT_EQ (record.source_hash, "e16801510db89efd");
    EXPECT_EQ (manifest.assets[1].ref, "plugins/acme__drums.png");
}

TEST_F (AssetsFolder, AFailedConversionLetsTheNextPictureOfTheKeyTry)
{
    // a.jpg fails, so b.jpg takes the key Acme/Synth and c.jpg is never tried. z.jpg fails with no
    // other picture for its key, which gives 1 imported and 2 failed.
    converter.failing = { "a.jpg", "z.jpg" };
    const std::vector<FoundImage> images {
        { "Acme", "Synth", "product_art", picture ("a.jpg") },
        { "Acme", "Synth", "screenshot", picture ("b.jpg") },
        { "Acme", "Synth", "screenshot", picture ("c.jpg") },
        { "Other", "Pad", "screenshot", picture ("z.jpg") },
    };

    AssetManifest manifest;
    importImages (images, assets, converter, manifest, imported, failed);

    EXPECT_EQ (converter.calls, (std::vector<std::string> { "a.jpg", "b.jpg", "z.jpg" }));
    EXPECT_EQ (imported, 1);
    EXPECT_EQ (failed, 2);
    ASSERT_EQ (manifest.assets.size(), 1u);
    EXPECT_EQ (manifest.assets[0].kind, "screenshot");
    EXPECT_EQ (manifest.assets[0].source_path, (root / "pictures" / "b.jpg").string());
}

TEST_F (AssetsFolder, KeysAlreadyInTheManifestAreNotImportedAgain)
{
    AssetManifest manifest;
    // An existing record with key acme__synth makes the new screenshot of the same key redundant.
    manifest.assets.push_back ({ "Acme", "Synth", "product_art", "plugins/acme__synth.png", "/old.png", "" });

    // Nonzero start values show that the counts are reset, not added to.
    imported = 5;
    failed = 5;
    importImages ({ { "Acme", "Synth", "screenshot", picture ("a.jpg") } }, assets, converter, manifest, imported, failed);

    EXPECT_TRUE (converter.calls.empty());
    EXPECT_EQ (imported, 0); // the counts start again at zero
    EXPECT_EQ (failed, 0);
    EXPECT_EQ (manifest.assets.size(), 1u);
    // The plugins folder is created even when nothing is converted.
    EXPECT_TRUE (fs::is_directory (assets / "plugins"));
}

TEST_F (AssetsFolder, UnreadableSourceIsStillRecordedWithAnEmptyHash)
{
    AssetManifest manifest;
    // The source does not exist, but the fake converter never reads it and succeeds. The only
    // trace of the missing file is the empty hash.
    importImages ({ { "Acme", "Ghost", "screenshot", root / "gone.jpg" } }, assets, converter, manifest, imported, failed);

    EXPECT_EQ (imported, 1);
    ASSERT_EQ (manifest.assets.size(), 1u);
    EXPECT_EQ (manifest.assets[0].source_hash, "");
}

TEST_F (AssetsFolder, NamesThatAreNotUtf8AreSkippedAsFailed)
{
    // Three entries fail on a vendor, product or path that is not UTF-8 before the converter is
    // called. d.jpg then takes key acme__synth. e.jpg's vendor slugifies to the same key, so it is
    // skipped without counting as failed, because the key check comes before the UTF-8 check.
    const std::vector<FoundImage> images {
        { "Acme\xff", "Synth", "screenshot", picture ("a.jpg") },
        { "Acme", "Synth\xc3", "screenshot", picture ("b.jpg") },
        { "Acme", "Synth", "screenshot", picture ("odd\xfe/c.jpg") },
        { "Acme", "Synth", "screenshot", picture ("d.jpg") }, // the key is still free for a good one
        { "Acme\xff", "Synth", "screenshot", picture ("e.jpg") }, // same key, now taken: passed over, not failed
    };

    AssetManifest manifest;
    importImages (images, assets, converter, manifest, imported, failed);

    EXPECT_EQ (converter.calls, std::vector<std::string> { "d.jpg" });
    EXPECT_EQ (imported, 1);
    EXPECT_EQ (failed, 3);
    ASSERT_EQ (manifest.assets.size(), 1u);
    // The write succeeds, so no invalid text reached the manifest.
    EXPECT_TRUE (writeAssetManifest (manifest, root / "manifest.json"));
}

TEST_F (AssetsFolder, ProductImagesOfTheRootsAreImportedWithoutWritingAManifest)
{
    // Only a file at ni/Massive/MST_plugin.png is set up. The ref shows the product name comes
    // from the Massive folder and the vendor from the root entry.
    picture ("ni/Massive/MST_plugin.png", "abc");
    AssetManifest manifest;
    importProductImages ({ { "Native Instruments", root / "pictures" / "ni" } }, assets, converter, manifest, imported, failed);

    EXPECT_EQ (imported, 1);
    ASSERT_EQ (manifest.assets.size(), 1u);
    EXPECT_EQ (manifest.assets[0].ref, "plugins/native-instruments__massive.png");
    EXPECT_EQ (manifest.assets[0].kind, "product_art");
    EXPECT_EQ (manifest.assets[0].source_hash, "e16801510db89efd");
    // importProductImages fills the manifest in memory only.
    EXPECT_FALSE (fs::exists (assets / "manifest.json"));
}

TEST_F (AssetsFolder, ImportAssetsReplacesTheManifest)
{
    // The assets folder must exist before the old manifest can be written.
    fs::create_directories (assets);
    AssetManifest previous;
    // Version 7 and the Old record both disappear below, because importAssets starts from an empty
    // version-one manifest instead of merging.
    previous.schema_version = 7;
    previous.assets.push_back ({ "Old", "Thing", "product_art", "plugins/old__thing.png", "/old.png", "" });
    ASSERT_TRUE (writeAssetManifest (previous, assets / "manifest.json"));

    // Roots that yield nothing: an empty version-one manifest.
    auto manifest = importAssets ({ { "Native Instruments", root / "missing" } }, assets, converter, imported, failed);
    EXPECT_EQ (imported, 0);
    EXPECT_EQ (failed, 0);
    EXPECT_TRUE (manifest.assets.empty());
    // The exact text pins sorted keys, two-space indentation and a trailing newline even when
    // there are no assets.
    EXPECT_EQ (readWholeFile (assets / "manifest.json"), "{\n  \"assets\": [],\n  \"schema_version\": 1\n}\n");

    // The ref below shows the product Synth is taken from the folder directly under the root.
    picture ("art/Synth/instrument_splash/s.jpg");
    manifest = importAssets ({ { "Acme", root / "pictures" / "art" } }, assets, converter, imported, failed);
    EXPECT_EQ (imported, 1);
    const auto read = readAssetManifest (assets / "manifest.json");
    EXPECT_EQ (read.schema_version, 1);
    ASSERT_EQ (read.assets.size(), 1u);
    EXPECT_EQ (read.assets[0].ref, "plugins/acme__synth.png");
}

TEST_F (AssetsFolder, ImportAssetsReportsAManifestItCannotWrite)
{
    // A directory occupies the manifest's path, so the write fails. The failure is thrown and the
    // directory is left as it was.
    fs::create_directories (assets / "manifest.json" / "inside");
    EXPECT_THROW (importAssets ({}, assets, converter, imported, failed), std::runtime_error);
    EXPECT_TRUE (fs::is_directory (assets / "manifest.json" / "inside"));
}
