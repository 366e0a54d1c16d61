/*
 * Exercises the preset store against a scratch library: listing preset ids from the presets
 * folder, saving a preset together with an optional template, and loading a preset with artwork
 * looked up in the assets manifest. Each test gets a fresh fixture whose layout points at its own
 * scratch folder. Each test writes files through the store or directly, then checks the folder
 * contents or the loaded values. Concrete inputs pin down the id checks, the manifest matching
 * rules and how reader errors are passed on.
 */
#include "library/PresetStore.h"

#include "library/PresetFile.h"
#include "library/TemplateFile.h"
#include "tests/library/ScratchFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;
using namespace vesk::library;

namespace
{
class PresetStore : public ::testing::Test
{
protected:
    // Runs before every test so the library folders exist. filesIn on layout.templates depends on
    // this, since a recursive_directory_iterator over a missing folder throws.
    void SetUp() override { ensureLibraryDirectories (scratch.path); }

    // Writes assets/manifest.json with one record per row. Each row must hold at least three
    // strings, read unchecked as vendor, product and ref in that order.
    void manifest (const std::vector<std::vector<std::string>>& records)
    {
        json assets = json::array();
        for (const auto& r : records)
            assets.push_back ({ { "vendor", r[0] }, { "product", r[1] }, { "ref", r[2] } });
        writeWholeFile (layout.assets / "manifest.json", json { { "assets", assets } }.dump());
    }

    static Preset presetOf (const std::string& id, const std::string& vendor, const std::string& product)
    {
        Preset preset;
        preset.preset_id = id;
        preset.plugin_identity.vendor = vendor;
        preset.plugin_identity.product = product;
        return preset;
    }

    // Lists every file and folder below the given folder by its path relative to that folder. The
    // names are sorted so comparisons do not depend on directory iteration order. Folders are
    // listed too, which is why the presets listing in the id test holds sub.
    static std::vector<std::string> filesIn (const fs::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator (folder))
            names.push_back (fs::relative (entry.path(), folder).string());
        std::sort (names.begin(), names.end());
        return names;
    }

    // Must stay declared before layout, because members are initialised in declaration order and
    // layout reads scratch.path.
    ScratchFolder scratch;
    LibraryLayout layout { scratch.path };
};
} // namespace

TEST_F (PresetStore, ListPresetIdsWithoutAPresetsFolderIsEmpty)
{
    // A layout rooted at a folder that was never created yields an empty list rather than an
    // error.
    EXPECT_TRUE (listPresetIds (LibraryLayout (scratch / "nowhere")).empty());
}

TEST_F (PresetStore, ListPresetIdsTakesTheStemOfEveryLowerCaseJsonEntry)
{
    // Of these files only a.json and d.e.json qualify. The extension test is case-sensitive, .txt
    // is not .json, and .json alone has no extension under std::filesystem because its stem is the
    // whole name. d.e.json gives d.e because only the last extension is stripped.
    for (const auto* name : { "a.json", "b.JSON", "c.txt", "d.e.json", ".json" })
        writeWholeFile (layout.presets / name, "{}");
    // A folder whose name ends in .json is still listed, giving the id f.
    fs::create_directories (layout.presets / "f.json");

    auto ids = listPresetIds (layout);
    std::sort (ids.begin(), ids.end());
    EXPECT_EQ (ids, (std::vector<std::string> { "a", "d.e", "f" }));
}

TEST_F (PresetStore, SaveWithoutTemplateWritesOnlyThePreset)
{
    auto preset = presetOf ("p1", "Acme", "Synth");
    preset.template_ref = "kept";
    preset.extras["rating"] = 5;

    // A null template pointer saves the preset as given, template_ref and extras included, and
    // creates nothing in the templates folder.
    savePresetWithTemplate (layout, preset, nullptr);

    EXPECT_EQ (filesIn (layout.templates), std::vector<std::string> {});
    const auto written = loadPreset (layout.presets / "p1.json");
    EXPECT_EQ (written.template_ref, "kept");
    EXPECT_EQ (written.extras.at ("rating"), 5);
}

TEST_F (PresetStore, SaveWithTemplateWritesTheTemplateWithoutExtrasAndPointsThePresetAtIt)
{
    auto preset = presetOf ("p1", "Acme", "Synth");
    preset.template_ref = "old";
    Template presetTemplate;
    presetTemplate.template_id = "t1";
    presetTemplate.public_name = "Synth Map";
    presetTemplate.extras["private"] = "dropped";

    savePresetWithTemplate (layout, preset, &presetTemplate);

    // The caller's preset is left untouched. Only the copy on disk is pointed at the template and
    // loses the old reference.
    EXPECT_EQ (preset.template_ref, "old");
    const auto writtenTemplate = loadTemplate (layout.templates / "t1.json");
    EXPECT_EQ (writtenTemplate.public_name, "Synth Map");
    EXPECT_TRUE (writtenTemplate.extras.empty());
    EXPECT_EQ (loadPreset (layout.presets / "p1.json").template_ref, "t1");
}

TEST_F (PresetStore, ATemplateThatCannotBeWrittenStopsThePresetToo)
{
    // Putting a plain file where the templates folder should be makes the template write fail.
    fs::remove_all (layout.templates);
    writeWholeFile (layout.templates, "a file where the folder should be");
    Template presetTemplate;
    presetTemplate.template_id = "t1";

    try
    {
        savePresetWithTemplate (layout, presetOf ("p1", "", ""), &presetTemplate);
        FAIL() << "no exception";
    }
    catch (const std::runtime_error& error)
    {
        // rfind at position zero checks that the message starts with the prefix.
        EXPECT_EQ (std::string (error.what()).rfind ("cannot write template ", 0), 0u) << error.what();
    }
    // The template is written first, so its failure leaves no preset behind.
    EXPECT_FALSE (fs::exists (layout.presets / "p1.json"));
}

TEST_F (PresetStore, IdsThatAreNotPlainNamesAreRefusedBeforeAnythingIsWritten)
{
    fs::create_directories (layout.presets / "sub");
    // The embedded-null id needs the explicit length 3, since building it from the literal alone
    // would stop at the null and give a.
    const std::vector<std::string> ids { "", ".", "..", "../escape", "sub/inner", "/tmp/absolute", std::string ("a\0b", 3), "back\\slash" };
    for (const auto& id : ids)
    {
        Template goodTemplate;
        goodTemplate.template_id = "t1";
        EXPECT_THROW (savePresetWithTemplate (layout, presetOf (id, "", ""), &goodTemplate), std::invalid_argument) << id;

        Template badTemplate;
        badTemplate.template_id = id;
        EXPECT_THROW (savePresetWithTemplate (layout, presetOf ("p1", "", ""), &badTemplate), std::invalid_argument) << id;

        EXPECT_THROW (loadPresetWithArtwork (layout, id), std::invalid_argument) << id;
    }
    // Nothing was written for any bad id: presets holds only the sub folder made above, templates
    // stays empty, and ../escape left no file in the scratch root.
    EXPECT_EQ (filesIn (scratch.path / "presets"), std::vector<std::string> { "sub" });
    EXPECT_EQ (filesIn (layout.templates), std::vector<std::string> {});
    EXPECT_FALSE (fs::exists (scratch.path / "escape.json"));
}

TEST_F (PresetStore, LoadFindsTheFirstManifestRecordOfThePresetsPlugin)
{
    // Matching ignores case, so the second record already matches and wins over the exact third
    // one. Artwork paths come back prefixed with assets/.
    manifest ({ { "Other", "Thing", "plugins/other.png" },
                { "ACME", "synth", "plugins/first.png" },
                { "Acme", "Synth", "plugins/second.png" } });
    auto preset = presetOf ("p1", "Acme", "Synth");
    preset.template_ref = "t9";
    preset.load.ref = "states/p1.vststate";
    preset.extras["rating"] = 3;
    savePreset (preset, layout.presets / "p1.json");

    const auto loaded = loadPresetWithArtwork (layout, "p1");
    EXPECT_EQ (loaded.artworkPath, "assets/plugins/first.png");
    EXPECT_EQ (loaded.templateRef, "t9");
    EXPECT_EQ (loaded.loadRef, "states/p1.vststate");
    EXPECT_EQ (loaded.preset.preset_id, "p1");
    // The extras saved with the preset do not come back through loadPresetWithArtwork.
    EXPECT_TRUE (loaded.preset.extras.empty());
}

TEST_F (PresetStore, LoadLooksOnlyAtThePluginIdentity)
{
    manifest ({ { "", "", "plugins/blank.png" }, { "Meta", "Vendor", "plugins/meta.png" } });
    auto preset = presetOf ("p1", "", "");
    preset.metadata.vendor = "Meta";
    preset.metadata.product = "Vendor";
    savePreset (preset, layout.presets / "p1.json");

    // Only plugin_identity drives the look-up. The metadata that would match the second record is
    // ignored, and an empty identity does not match the blank first record.
    EXPECT_EQ (loadPresetWithArtwork (layout, "p1").artworkPath, "");

    // With no identity the manifest is not even read, so a broken one does not matter.
    writeWholeFile (layout.assets / "manifest.json", "{ broken");
    EXPECT_EQ (loadPresetWithArtwork (layout, "p1").artworkPath, "");

    // One identity field is enough for the look-up.
    manifest ({ { "", "Pad", "plugins/pad.png" } });
    savePreset (presetOf ("p2", "", "Pad"), layout.presets / "p2.json");
    EXPECT_EQ (loadPresetWithArtwork (layout, "p2").artworkPath, "assets/plugins/pad.png");
}

TEST_F (PresetStore, LoadSkipsManifestReferencesOutsideThePluginsFolder)
{
    // A reference that climbs out with .. or sits in a sub-folder of plugins is skipped, so the
    // third record, which lies directly in plugins, is used.
    manifest ({ { "Acme", "Synth", "../../etc/passwd" }, { "Acme", "Synth", "plugins/sub/x.png" },
                { "Acme", "Synth", "plugins/acme__synth.png" } });
    savePreset (presetOf ("p1", "Acme", "Synth"), layout.presets / "p1.json");
    EXPECT_EQ (loadPresetWithArtwork (layout, "p1").artworkPath, "assets/plugins/acme__synth.png");
}

TEST_F (PresetStore, LoadPassesTheReadersErrorsOn)
{
    try
    {
        loadPresetWithArtwork (layout, "missing");
        FAIL() << "no exception";
    }
    catch (const std::runtime_error& error)
    {
        // A missing preset file is reported with its full path.
        EXPECT_EQ (std::string (error.what()), "no preset at " + (layout.presets / "missing.json").string());
    }

    writeWholeFile (layout.presets / "malformed.json", "{ \"name\": ");
    // Parse and type errors from the JSON reader reach the caller unchanged, as does the refusal
    // of a newer schema version.
    EXPECT_THROW (loadPresetWithArtwork (layout, "malformed"), nlohmann::json::parse_error);
    writeWholeFile (layout.presets / "mistyped.json", R"({"name": 7})");
    EXPECT_THROW (loadPresetWithArtwork (layout, "mistyped"), nlohmann::json::type_error);
    writeWholeFile (layout.presets / "newer.json", R"({"schema_version": 2})");
    EXPECT_THROW (loadPresetWithArtwork (layout, "newer"), std::runtime_error);

    savePreset (presetOf ("p1", "Acme", "Synth"), layout.presets / "p1.json");
    writeWholeFile (layout.assets / "manifest.json", "{ broken");
    // Once the preset has an identity the manifest is read, so a broken manifest now fails the
    // load.
    EXPECT_THROW (loadPresetWithArtwork (layout, "p1"), nlohmann::json::parse_error);
}
