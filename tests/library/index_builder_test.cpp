/*
 * Tests buildBrowserIndex and its helpers by writing preset, template, asset manifest and plug-in
 * registry files as JSON into a scratch library and checking the returned LibraryIndex. Each
 * readable preset becomes a BrowserCard, in walk order. Presets are grouped into PluginCards by
 * vendor and product key, which take images from the manifest by exact key or with the version
 * digits stripped. Macros come from the first page of the referenced template. Registry entries
 * either fill in the location of a matching plug-in card or add scan-only cards. A malformed
 * manifest or registry raises, while bad presets and templates are skipped, and progress callbacks
 * run on the calling thread.
 */
#include "library/IndexBuilder.h"

#include "library/IndexFiles.h"
#include "library/LibraryLayout.h"
#include "library/PresetStore.h"
#include "tests/library/ScratchFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;
using namespace vesk::library;

namespace
{
// The separator that joinWithMiddleDot puts between parts: a space, U+00B7 and a space.
const std::string dot = u8" \u00B7 ";

/** A library folder whose files are written as plain JSON texts, so each test shows its input. */
class FixtureLibrary
{
public:
    // layout is declared after scratch, so scratch.path exists when layout is built.
    // ensureLibraryDirectories then creates the folders the writers below use.
    FixtureLibrary() : layout (scratch.path)
    {
        ensureLibraryDirectories (scratch.path);
    }

    // The id goes both into preset_id and into the file name, so the two agree.
    void preset (const std::string& id, json document)
    {
        document["preset_id"] = id;
        writeWholeFile (layout.presets / (id + ".json"), document.dump());
    }

    /** A preset of `vendor`'s `product` (plug-in identity) and nothing else. */
    void pluginPreset (const std::string& id, const std::string& vendor, const std::string& product,
                       const std::string& kind = "instrument")
    {
        // Only kind and plugin_identity are set, so every other field falls to the builder's
        // defaults.
        preset (id, { { "kind", kind }, { "plugin_identity", { { "vendor", vendor }, { "product", product } } } });
    }

    /** A template whose first voice page (or fx page) has encoders with these param ids, labelled "L" + id. */
    void templateWithParams (const std::string& id, const std::vector<std::string>& paramIds, const char* pages = "voice_pages")
    {
        json encoders = json::array();
        for (const auto& param : paramIds)
            encoders.push_back ({ { "param_id", param }, { "display_name", "L" + param } });
        // Main holds the given encoders and Second holds param 99. A macro for 99 would show the
        // builder read past the first page.
        json mapping = { { pages, json::array ({ { { "name", "Main" }, { "encoders", encoders } },
                                                 { { "name", "Second" },
                                                   { "encoders", json::array ({ { { "param_id", "99" } } }) } } }) } };
        templateFile (id, json { { "template_id", id }, { "control_mapping", mapping } }.dump());
    }

    void templateFile (const std::string& id, const std::string& text)
    {
        writeWholeFile (layout.templates / (id + ".json"), text);
    }

    // Each record is vendor, product and ref, and kind is fixed to product_art.
    void manifest (const std::vector<std::vector<std::string>>& records)
    {
        json assets = json::array();
        for (const auto& r : records)
            assets.push_back ({ { "vendor", r[0] }, { "product", r[1] }, { "ref", r[2] }, { "kind", "product_art" } });
        writeWholeFile (layout.assets / "manifest.json", json { { "schema_version", 1 }, { "assets", assets } }.dump());
    }

    /** Registry entries of vendor, product, kind, category, path. */
    void registry (const std::vector<std::vector<std::string>>& entries)
    {
        json plugins = json::array();
        for (const auto& e : entries)
            plugins.push_back ({ { "vendor", e[0] }, { "product", e[1] }, { "kind", e[2] }, { "category", e[3] },
                                 { "path", e[4] }, { "format", "vst3" }, { "uniqueId", "id-" + e[4] } });
        // format is vst3 and uniqueId is id- plus the path, so a test can tell which entry
        // supplied a location.
        writeWholeFile (layout.registry / "plugins.json", json { { "schema_version", 1 }, { "plugins", plugins } }.dump());
    }

    LibraryIndex build() const { return buildBrowserIndex (layout); }

    ScratchFolder scratch;
    LibraryLayout layout;
};

// Throws instead of returning end, so a missing card fails the test with its id.
const BrowserCard& cardById (const LibraryIndex& index, const std::string& presetId)
{
    const auto found = std::find_if (index.cards.begin(), index.cards.end(),
                                     [&] (const BrowserCard& c) { return c.presetId == presetId; });
    if (found == index.cards.end())
        throw std::runtime_error ("no card " + presetId);
    return *found;
}

const PluginCard& pluginById (const LibraryIndex& index, const std::string& pluginId)
{
    const auto found = std::find_if (index.plugins.begin(), index.plugins.end(),
                                     [&] (const PluginCard& c) { return c.pluginId == pluginId; });
    if (found == index.plugins.end())
        throw std::runtime_error ("no plugin " + pluginId);
    return *found;
}

// Keeps duplicates, so two plug-in cards with one id both show.
std::vector<std::string> pluginIds (const LibraryIndex& index)
{
    std::vector<std::string> ids;
    for (const auto& plugin : index.plugins)
        ids.push_back (plugin.pluginId);
    return ids;
}
} // namespace

// Only digits after a lowercase v at the very end are cut, and the v stays. An uppercase V, or
// digits without a v, leave the key as it is.
TEST (IndexHelpers, StripVersionSuffixCutsOnlyTheDigitsAfterAV)
{
    const std::vector<std::pair<std::string, std::string>> cases {
        { "synth-v7", "synth-v" }, { "synth-v12", "synth-v" }, { "v7", "v" }, { "synth7", "synth7" },
        { "77", "77" },           { "synth-v", "synth-v" },   { "", "" },    { "synth-V7", "synth-V7" },
    };
    for (const auto& [key, expected] : cases)
        EXPECT_EQ (stripVersionSuffix (key), expected) << key;
}

// An empty first part adds no separator, but an empty middle part still gets one, giving two
// separators in a row.
TEST (IndexHelpers, JoinWithMiddleDotSkipsTheSeparatorOnlyWhileTheResultIsEmpty)
{
    EXPECT_EQ (joinWithMiddleDot ({ "a", "b" }), "a" + dot + "b");
    EXPECT_EQ (joinWithMiddleDot ({ "", "b" }), "b");
    EXPECT_EQ (joinWithMiddleDot ({ "a", "", "b" }), "a" + dot + dot + "b");
    EXPECT_EQ (joinWithMiddleDot ({}), "");
    // Pins the UTF-8 bytes of the separator.
    EXPECT_EQ (dot, "\x20\xC2\xB7\x20");
}

TEST (IndexHelpers, LookupImageRefPrefersTheExactKey)
{
    // v3 has no exact entry but strips to acme__synth-v, which the stripped map holds. synth-3 has
    // no v, so stripping changes nothing and neither map matches.
    const ImageMap exact { { "acme__synth-v2", "assets/plugins/exact.png" } };
    const ImageMap stripped { { "acme__synth-v", "assets/plugins/stripped.png" } };
    EXPECT_EQ (lookupImageRef (exact, stripped, "acme__synth-v2"), "assets/plugins/exact.png");
    EXPECT_EQ (lookupImageRef (exact, stripped, "acme__synth-v3"), "assets/plugins/stripped.png");
    EXPECT_EQ (lookupImageRef (exact, stripped, "acme__synth-3"), "");
}

// Byte comparison puts uppercase before lowercase, so Zeta precedes alpha and B precedes b.
TEST (IndexHelpers, SortPluginCardsComparesBytesVendorFirst)
{
    std::vector<PluginCard> cards (4);
    cards[0].vendor = "alpha";
    cards[1].vendor = "Zeta";
    cards[2].vendor = "Acme";
    cards[2].product = "b";
    cards[3].vendor = "Acme";
    cards[3].product = "B";
    sortPluginCards (cards);
    std::vector<std::string> order;
    for (const auto& card : cards)
        order.push_back (card.vendor + "/" + card.product);
    EXPECT_EQ (order, (std::vector<std::string> { "Acme/B", "Acme/b", "Zeta/", "alpha/" }));
}

TEST (BuildBrowserIndex, EmptyLibraryGivesNothing)
{
    FixtureLibrary library;
    const auto index = library.build();
    EXPECT_TRUE (index.cards.empty());
    EXPECT_TRUE (index.plugins.empty());
}

// Without presets, each plug-in card has a preset count of 0 and source vst3_scan.
TEST (BuildBrowserIndex, WithoutPresetsThePluginCardsComeFromTheRegistrySorted)
{
    FixtureLibrary library;
    library.registry ({ { "alpha", "One", "fx", "", "/a.vst3" }, { "Zeta", "Two", "instrument", "", "/z.vst3" } });
    const auto index = library.build();
    EXPECT_TRUE (index.cards.empty());
    ASSERT_EQ (index.plugins.size(), 2u);
    EXPECT_EQ (index.plugins[0].vendor, "Zeta");
    EXPECT_EQ (index.plugins[1].vendor, "alpha");
    for (const auto& plugin : index.plugins)
    {
        EXPECT_EQ (plugin.source, "vst3_scan");
        EXPECT_EQ (plugin.presetCount, 0);
    }
}

// metadata.vendor is ignored because plugin_identity has a vendor, and browser.display_name wins
// over name for the title.
TEST (BuildBrowserIndex, CardTakesItsFieldsFromThePreset)
{
    FixtureLibrary library;
    library.preset ("full", { { "name", "Plain Name" },
                              { "kind", "fx" },
                              { "plugin_identity", { { "vendor", "Acme" }, { "product", "Pad" } } },
                              { "load", { { "mechanism", "other" }, { "ref", "states/x.vststate" }, { "source_dependent", true } } },
                              { "metadata", { { "category", "Keys" }, { "character", { "warm", "bright" } }, { "bank", "B" },
                                              { "pack", "P" }, { "author", "A" }, { "vendor", "Ignored" } } },
                              { "browser", { { "display_name", "Shown Name" }, { "favorite", true } } } });
    library.preset ("plain", { { "name", "Only Name" } });

    const auto index = library.build();
    const auto& card = cardById (index, "full");
    EXPECT_EQ (card.title, "Shown Name");
    EXPECT_EQ (card.subtitle, "Acme" + dot + "Pad");
    EXPECT_EQ (card.vendor, "Acme");
    EXPECT_EQ (card.category, "Keys");
    EXPECT_EQ (card.character, "warm" + dot + "bright");
    EXPECT_TRUE (card.favorite);
    EXPECT_EQ (card.kind, "fx");
    EXPECT_EQ (card.bank + card.pack + card.author, "BPA");
    EXPECT_EQ (card.loadMechanism, "other");
    EXPECT_EQ (card.loadRef, "states/x.vststate");
    EXPECT_TRUE (card.sourceDependent);
    // The registry is empty, so the location fields stay empty.
    EXPECT_EQ (card.pluginPath + card.pluginFormat + card.pluginUniqueId, "");

    // A preset with only a name gets kind instrument and load mechanism vesk_state.
    const auto& plain = cardById (index, "plain");
    EXPECT_EQ (plain.title, "Only Name");
    EXPECT_EQ (plain.kind, "instrument");
    EXPECT_EQ (plain.loadMechanism, "vesk_state");
    EXPECT_EQ (plain.subtitle, "");
}

TEST (BuildBrowserIndex, SubtitleJoinsWhatIsThereAndVendorFallsBackToMetadata)
{
    FixtureLibrary library;
    library.pluginPreset ("product-only", "", "Pad");
    library.pluginPreset ("vendor-only", "Acme", "");
    library.pluginPreset ("both", "Acme", "Pad");
    // plugin_identity has no vendor, so the vendor comes from metadata while the product stays
    // plugin_identity's. The key meta__pad is built from that pair.
    library.preset ("from-metadata", { { "plugin_identity", { { "product", "Pad" } } },
                                       { "metadata", { { "vendor", "Meta" }, { "product", "Other" } } } });

    const auto index = library.build();
    EXPECT_EQ (cardById (index, "product-only").subtitle, "Pad");
    EXPECT_EQ (cardById (index, "vendor-only").subtitle, "Acme");
    EXPECT_EQ (cardById (index, "both").subtitle, "Acme" + dot + "Pad");

    const auto& fallback = cardById (index, "from-metadata");
    EXPECT_EQ (fallback.vendor, "Meta");
    EXPECT_EQ (fallback.product, "Pad");
    EXPECT_EQ (pluginById (index, "meta__pad").presetCount, 1);
}

TEST (BuildBrowserIndex, VendorsDifferingInCaseShareOnePluginCardNamedByTheFirstPresetWalked)
{
    FixtureLibrary library;
    library.pluginPreset ("one", "Acme", "Synth");
    library.pluginPreset ("two", "ACME", "Synth");

    // Both presets slugify to acme__synth. The plug-in card is compared with the first card
    // instead of a fixed spelling, because it takes the vendor of the first preset walked.
    const auto index = library.build();
    ASSERT_EQ (index.cards.size(), 2u);
    ASSERT_EQ (index.plugins.size(), 1u);
    EXPECT_EQ (index.plugins[0].pluginId, "acme__synth");
    EXPECT_EQ (index.plugins[0].presetCount, 2);
    EXPECT_EQ (index.plugins[0].vendor, index.cards[0].vendor);
    EXPECT_EQ (index.plugins[0].source, "nks");
}

TEST (BuildBrowserIndex, TypeIsFxOnlyWhenFxPresetsOutnumberInstrumentPresets)
{
    FixtureLibrary library;
    library.pluginPreset ("tie-i1", "Acme", "Tie", "instrument");
    library.pluginPreset ("tie-i2", "Acme", "Tie", "instrument");
    library.pluginPreset ("tie-f1", "Acme", "Tie", "fx");
    library.pluginPreset ("tie-f2", "Acme", "Tie", "fx");
    library.pluginPreset ("more-i1", "Acme", "More", "instrument");
    library.pluginPreset ("more-f1", "Acme", "More", "fx");
    library.pluginPreset ("more-f2", "Acme", "More", "fx");

    // Tie has two of each kind, so instrument wins the tie. More has two fx against one
    // instrument.
    const auto index = library.build();
    EXPECT_EQ (pluginById (index, "acme__tie").type, "instrument");
    EXPECT_EQ (pluginById (index, "acme__more").type, "fx");
}

TEST (BuildBrowserIndex, CategoriesAreDistinctAndPreferTheCategoryList)
{
    FixtureLibrary library;
    library.preset ("listed", { { "plugin_identity", { { "vendor", "Acme" }, { "product", "Synth" } } },
                                { "metadata", { { "category", "Ignored" },
                                                { "categories", json::array ({ { { "category", "Bass" }, { "subcategory", "Sub" } },
                                                                               { { "category", "" } },
                                                                               { { "category", "Lead" } },
                                                                               { { "category", "Bass" } } }) } } } });
    library.preset ("single", { { "plugin_identity", { { "vendor", "Acme" }, { "product", "Other" } } },
                                { "metadata", { { "category", "Pad" } } } });
    // A second preset of the first plug-in; the walk order decides which categories come first.
    library.preset ("more", { { "plugin_identity", { { "vendor", "Acme" }, { "product", "Synth" } } },
                              { "metadata", { { "category", "Lead" },
                                              { "categories", json::array ({ { { "category", "Pad" } }, { { "category", "Bass" } } }) } } } });

    // The categories list replaces the single category, empty names are dropped, and repeats are
    // kept once in first-seen order across presets. The walk order of listed and more is not fixed
    // here, so both orders are accepted.
    const auto index = library.build();
    const auto& listed = pluginById (index, "acme__synth").categories;
    const auto firstOfSynth = std::find_if (index.cards.begin(), index.cards.end(), [] (const BrowserCard& c)
                                            { return c.presetId == "listed" || c.presetId == "more"; });
    ASSERT_NE (firstOfSynth, index.cards.end());
    if (firstOfSynth->presetId == "listed")
        EXPECT_EQ (listed, (std::vector<std::string> { "Bass", "Lead", "Pad" }));
    else
        EXPECT_EQ (listed, (std::vector<std::string> { "Pad", "Bass", "Lead" }));
    EXPECT_EQ (pluginById (index, "acme__other").categories, std::vector<std::string> { "Pad" });
}

TEST (BuildBrowserIndex, ImagesComeFromTheManifestWithTheVersionStrippedFallback)
{
    FixtureLibrary library;
    // Two records share the exact key acme__synth-v2, and the first wins. v3 has no exact match
    // and falls back to the stripped key acme__synth-v, which the earlier v2 record claimed before
    // v1.
    library.manifest ({ { "Acme", "Synth v2", "plugins/first.png" },
                        { "Acme", "Synth v2", "plugins/second.png" },
                        { "Acme", "Synth v1", "plugins/older.png" },
                        { "Beta", "Keys", "plugins/keys.png" } });
    library.pluginPreset ("v2", "Acme", "Synth v2");
    library.pluginPreset ("v1", "Acme", "Synth v1");
    library.pluginPreset ("v3", "Acme", "Synth v3");
    library.pluginPreset ("three", "Acme", "Synth 3");
    library.pluginPreset ("keys", "Beta", "Keys");

    const auto index = library.build();
    EXPECT_EQ (cardById (index, "v2").imageRef, "assets/plugins/first.png");
    EXPECT_EQ (cardById (index, "v1").imageRef, "assets/plugins/older.png");
    // v1 and v2 share the stripped key "acme__synth-v": the earlier record in the manifest keeps it.
    EXPECT_EQ (cardById (index, "v3").imageRef, "assets/plugins/first.png");
    EXPECT_EQ (cardById (index, "three").imageRef, "");
    EXPECT_EQ (pluginById (index, "beta__keys").imageRef, "assets/plugins/keys.png");
}

TEST (BuildBrowserIndex, ManifestReferencesOutsideThePluginsFolderAreSkipped)
{
    FixtureLibrary library;
    // Only refs of the form plugins/ plus one plain file name are used, and they get an assets/
    // prefix. Parent steps, absolute paths, subfolders, other folders, an empty name and .. are
    // dropped, so Keys gets no image.
    library.manifest ({ { "Acme", "Synth", "../../secret.png" },
                        { "Acme", "Synth", "/etc/passwd" },
                        { "Acme", "Synth", "plugins/../../x.png" },
                        { "Acme", "Synth", "plugins/sub/x.png" },
                        { "Acme", "Synth", "other/x.png" },
                        { "Acme", "Synth", "plugins/" },
                        { "Acme", "Synth", "plugins/acme__synth.png" },
                        { "Beta", "Keys", "plugins/.." } });
    library.pluginPreset ("synth", "Acme", "Synth");
    library.pluginPreset ("keys", "Beta", "Keys");

    const auto index = library.build();
    EXPECT_EQ (cardById (index, "synth").imageRef, "assets/plugins/acme__synth.png");
    EXPECT_EQ (cardById (index, "keys").imageRef, "");
}

TEST (BuildBrowserIndex, MacrosComeFromTheFirstPageWithStoiLeniency)
{
    FixtureLibrary library;
    // ten has ten encoders, but only the first eight become macros.
    library.templateWithParams ("ten", { "0", "1", "2", "3", "4", "5", "6", "7", "8", "9" });
    // Param ids go through std::stoi, so a leading space and trailing junk are accepted. p3, the
    // empty id and the overflowing 99999999999 are skipped, and labels keep the original text.
    library.templateWithParams ("odd", { "p3", "", "12", " 7", "3x", "-2", "99999999999" });
    library.templateWithParams ("fx-only", { "4" }, "fx_pages");
    library.templateFile ("broken", "{ not json");
    library.templateFile ("newer", R"({"schema_version": 2, "control_mapping": {"voice_pages": [{"encoders": [{"param_id": "1"}]}]}})");

    // fx presets read fx_pages and instrument presets read voice_pages. So fx-only gives a macro
    // only to its fx preset, and ten gives none to an fx preset. broken, newer and missing give no
    // macros.
    const std::vector<std::pair<std::string, std::string>> presets {
        { "ten", "instrument" }, { "odd", "instrument" }, { "fx-only", "fx" }, { "fx-only", "instrument" },
        { "broken", "instrument" }, { "newer", "instrument" }, { "missing", "instrument" }, { "ten", "fx" },
    };
    for (std::size_t i = 0; i < presets.size(); ++i)
        library.preset ("p" + std::to_string (i), { { "template_ref", presets[i].first }, { "kind", presets[i].second } });

    const auto index = library.build();
    ASSERT_EQ (index.cards.size(), presets.size());

    const auto macrosOf = [&] (int i)
    {
        std::vector<std::pair<int, std::string>> result;
        for (const auto& macro : cardById (index, "p" + std::to_string (i)).macros)
            result.emplace_back (macro.paramIndex, macro.label);
        return result;
    };

    std::vector<std::pair<int, std::string>> firstEight;
    for (int i = 0; i < 8; ++i)
        firstEight.emplace_back (i, "L" + std::to_string (i));
    // Indexes 0 to 7, labelled L0 to L7.
    EXPECT_EQ (macrosOf (0), firstEight);
    EXPECT_EQ (macrosOf (1), (std::vector<std::pair<int, std::string>> { { 12, "L12" }, { 7, "L 7" }, { 3, "L3x" }, { -2, "L-2" } }));
    EXPECT_EQ (macrosOf (2), (std::vector<std::pair<int, std::string>> { { 4, "L4" } }));
    for (int i = 3; i < 8; ++i)
        EXPECT_TRUE (macrosOf (i).empty()) << "preset p" << i;
}

TEST (BuildBrowserIndex, TemplateRefThatIsNotAPlainNameOpensNoFile)
{
    FixtureLibrary library;
    // Both would give macros if the reference were joined into a path as it stands.
    fs::create_directories (library.layout.templates / "sub");
    library.templateWithParams ("sub/inner", { "1" });
    library.templateWithParams ("..", { "1" });
    writeWholeFile (library.layout.root / "outside.json",
                    R"({"control_mapping": {"voice_pages": [{"encoders": [{"param_id": "5"}]}]}})");

    // Each ref contains a slash or is . or .., and all five cards come out with no macros.
    const std::vector<std::string> refs { "../outside", "sub/inner", "/abs", ".", ".." };
    for (std::size_t i = 0; i < refs.size(); ++i)
        library.preset ("r" + std::to_string (i), { { "template_ref", refs[i] } });

    const auto index = library.build();
    ASSERT_EQ (index.cards.size(), 5u);
    for (const auto& card : index.cards)
        EXPECT_TRUE (card.macros.empty()) << card.presetId;
}

TEST (BuildBrowserIndex, UnloadableEntriesAreSkipped)
{
    FixtureLibrary library;
    library.pluginPreset ("good", "Acme", "Synth");
    // Only regular files ending in lower-case .json that parse with a supported schema become
    // cards.
    writeWholeFile (library.layout.presets / "bad.json", "{ broken");
    writeWholeFile (library.layout.presets / "newer.json", R"({"schema_version": 2})");
    writeWholeFile (library.layout.presets / "upper.JSON", "{}");
    writeWholeFile (library.layout.presets / "text.txt", "{}");
    fs::create_directories (library.layout.presets / "folder.json");
    // Making the FIFO must succeed for the skip to be tested.
    ASSERT_EQ (::mkfifo ((library.layout.presets / "fifo.json").c_str(), 0600), 0);

    const auto index = library.build(); // a FIFO opened for reading would block here for good
    ASSERT_EQ (index.cards.size(), 1u);
    EXPECT_EQ (index.cards[0].presetId, "good");
}

TEST (BuildBrowserIndex, RegistryEntryMatchesAPresetPluginThroughTheNormalisedVendor)
{
    FixtureLibrary library;
    library.pluginPreset ("a", "Acme Audio", "Synth");
    library.pluginPreset ("b", "Acme Audio", "Synth", "fx");
    // Acme Audio GmbH and Acme Audio both normalise to the preset vendor's key. Both match the one
    // card, and the later entry's location is kept.
    library.registry ({ { "Acme Audio GmbH", "Synth", "fx", "Synth", "/first.vst3" },
                        { "Acme Audio", "Synth", "fx", "", "/second.vst3" } });

    const auto index = library.build();
    ASSERT_EQ (index.plugins.size(), 1u);
    const auto& plugin = index.plugins[0];
    EXPECT_EQ (plugin.source, "both");
    EXPECT_EQ (plugin.path, "/second.vst3"); // a later entry matching the same card overwrites
    EXPECT_EQ (plugin.format, "vst3");
    EXPECT_EQ (plugin.uniqueId, "id-/second.vst3");
    EXPECT_EQ (plugin.vendor, "Acme Audio");
    EXPECT_EQ (plugin.presetCount, 2);
    // A match takes only the source and the location: type and categories stay the presets'.
    EXPECT_EQ (plugin.type, "instrument");
    EXPECT_TRUE (plugin.categories.empty());
    for (const auto& card : index.cards)
    {
        EXPECT_EQ (card.pluginPath, "/second.vst3");
        EXPECT_EQ (card.pluginFormat, "vst3");
        EXPECT_EQ (card.pluginUniqueId, "id-/second.vst3");
    }
}

TEST (BuildBrowserIndex, UnmatchedRegistryEntriesBecomeOneScanCardPerKey)
{
    FixtureLibrary library;
    library.manifest ({ { "Acme", "Delay v1", "plugins/delay.png" } });
    // Acme Inc. and Acme both give acme__delay-v4, so only one card is made for them. It keeps the
    // first entry's vendor, categories and path. The image comes from the v1 record through the
    // stripped key acme__delay-v.
    library.registry ({ { "Acme Inc.", "Delay v4", "", "Synth", "/first.vst3" },
                        { "Acme", "Delay v4", "fx", "", "/second.vst3" },
                        { "Beta", "Verb", "fx", "", "/verb.vst3" } });

    const auto index = library.build();
    ASSERT_EQ (index.plugins.size(), 2u);
    const auto& delay = pluginById (index, "acme__delay-v4");
    EXPECT_EQ (delay.vendor, "Acme");
    EXPECT_EQ (delay.type, "unknown");
    EXPECT_EQ (delay.categories, std::vector<std::string> { "Synth" });
    EXPECT_EQ (delay.path, "/first.vst3");
    EXPECT_EQ (delay.imageRef, "assets/plugins/delay.png");
    EXPECT_EQ (delay.source, "vst3_scan");
    EXPECT_TRUE (pluginById (index, "beta__verb").categories.empty());
}

TEST (BuildBrowserIndex, ARegistryVendorThatIsNotShortenedAddsACardWhoseLocationWinsInTheCopy)
{
    FixtureLibrary library;
    // Acme-Inc slugifies like Acme Inc but is not shortened by the vendor normalising, so it
    // matches no card and adds a second card with the same id. The preset's card still takes the
    // entry's location.
    library.pluginPreset ("x", "Acme Inc", "X");
    library.registry ({ { "Acme-Inc", "X", "instrument", "", "/acme-inc.vst3" } });

    const auto index = library.build();
    EXPECT_EQ (pluginIds (index), (std::vector<std::string> { "acme-inc__x", "acme-inc__x" }));
    EXPECT_EQ (index.plugins[0].vendor, "Acme Inc");
    EXPECT_EQ (index.plugins[0].source, "nks");
    EXPECT_EQ (index.plugins[0].path, "");
    EXPECT_EQ (index.plugins[1].vendor, "Acme-Inc");
    EXPECT_EQ (index.plugins[1].source, "vst3_scan");
    EXPECT_EQ (cardById (index, "x").pluginPath, "/acme-inc.vst3");
}

// Unlike bad presets, a broken manifest raises parse_error and a null registry vendor raises
// type_error out of build.
TEST (BuildBrowserIndex, MalformedManifestOrRegistryIsRaised)
{
    {
        FixtureLibrary library;
        writeWholeFile (library.layout.assets / "manifest.json", "{ nope");
        EXPECT_THROW (library.build(), nlohmann::json::parse_error);
    }
    {
        FixtureLibrary library;
        library.pluginPreset ("a", "Acme", "Synth");
        writeWholeFile (library.layout.registry / "plugins.json", R"({"plugins": [{"vendor": null}]})");
        EXPECT_THROW (library.build(), nlohmann::json::type_error);
    }
}

TEST (BuildBrowserIndex, ALargeLibraryKeepsTheWalkOrderAndTheFirstPresetsNames)
{
    // Enough presets for the files to be read on several threads.
    FixtureLibrary library;
    library.templateWithParams ("map", { "3" });
    // Every 97th file is unreadable, and the vendor alternates in case, so all readable presets
    // share one plug-in card.
    for (int i = 0; i < 1500; ++i)
    {
        const auto id = "p" + std::to_string (i);
        if (i % 97 == 0)
            writeWholeFile (library.layout.presets / (id + ".json"), "{ unreadable");
        else
            library.preset (id, { { "template_ref", "map" },
                                  { "plugin_identity", { { "vendor", i % 2 == 0 ? "Acme" : "ACME" }, { "product", "Synth" } } } });
    }

    const auto index = library.build();
    std::vector<std::string> walked;
    // listPresetIds gives the walk order, which the cards must follow exactly even when the files
    // are read in parallel.
    for (const auto& id : listPresetIds (library.layout))
        if (std::stoi (id.substr (1)) % 97 != 0)
            walked.push_back (id);

    ASSERT_EQ (index.cards.size(), walked.size());
    for (std::size_t i = 0; i < walked.size(); ++i)
    {
        ASSERT_EQ (index.cards[i].presetId, walked[i]);
        ASSERT_EQ (index.cards[i].macros.size(), 1u);
    }
    ASSERT_EQ (index.plugins.size(), 1u);
    // The plug-in card's vendor matches the first card, so naming stays tied to walk order.
    EXPECT_EQ (index.plugins[0].vendor, index.cards[0].vendor);
    EXPECT_EQ (index.plugins[0].presetCount, static_cast<int> (walked.size()));
}

TEST (BuildBrowserIndex, ProgressCountsEveryPresetFileUpToTheTotalOnTheCallingThread)
{
    // Enough presets for several reading threads, some unreadable, and names that are no preset.
    FixtureLibrary library;
    library.templateWithParams ("map", { "1", "2" });
    std::size_t presetFiles = 0;
    // presetFiles counts the unreadable files too.
    for (int i = 0; i < 1300; ++i, ++presetFiles)
    {
        const auto id = "p" + std::to_string (i);
        if (i % 50 == 0)
            writeWholeFile (library.layout.presets / (id + ".json"), "[");
        else
            library.pluginPreset (id, "Acme", "Synth " + std::to_string (i % 7));
    }
    // Neither of these counts as a preset file.
    writeWholeFile (library.layout.presets / "notes.txt", "{}");
    fs::create_directories (library.layout.presets / "folder.json");

    struct Told
    {
        std::size_t count;
        std::size_t total;
        std::thread::id thread;
    };
    std::vector<std::size_t> found;
    std::vector<Told> read;
    std::vector<Told> indexed;
    IndexBuildProgress progress;
    // Expected once per preset file, with counts 1, 2, 3 and so on.
    progress.onPresetFound = [&] (std::size_t count) { found.push_back (count); };
    progress.onPresetsRead = [&] (std::size_t count, std::size_t total) { read.push_back ({ count, total, std::this_thread::get_id() }); };
    progress.onPresetsIndexed = [&] (std::size_t count, std::size_t total) { indexed.push_back ({ count, total, std::this_thread::get_id() }); };

    const auto index = buildBrowserIndex (library.layout, progress);

    ASSERT_EQ (found.size(), presetFiles);
    for (std::size_t i = 0; i < found.size(); ++i)
        ASSERT_EQ (found[i], i + 1);

    // Read and indexed reports may come in batches, but on the calling thread, with the full
    // total, never decreasing and ending at the total.
    for (const auto* told : { &read, &indexed })
    {
        ASSERT_FALSE (told->empty());
        for (std::size_t i = 0; i < told->size(); ++i)
        {
            SCOPED_TRACE (i);
            const auto& call = (*told)[i];
            EXPECT_EQ (call.thread, std::this_thread::get_id());
            EXPECT_EQ (call.total, presetFiles);
            EXPECT_LE (call.count, presetFiles);
            if (i > 0)
                EXPECT_GE (call.count, (*told)[i - 1].count);
        }
        EXPECT_EQ (told->back().count, presetFiles);
    }

    // Telling the progress changes nothing in what is built.
    const auto plain = library.build();
    // Both indexes go through the same writers and are compared as files, so any difference in
    // content or order shows.
    ASSERT_TRUE (writeBrowserIndex (plain.cards, library.layout));
    ASSERT_TRUE (writePluginIndex (plain.plugins, library.layout));
    const auto plainBrowserIndex = readWholeFile (library.layout.index / "browser-index.json");
    const auto plainPluginIndex = readWholeFile (library.layout.index / "plugin-index.json");
    ASSERT_TRUE (writeBrowserIndex (index.cards, library.layout));
    ASSERT_TRUE (writePluginIndex (index.plugins, library.layout));
    EXPECT_EQ (readWholeFile (library.layout.index / "browser-index.json"), plainBrowserIndex);
    EXPECT_EQ (readWholeFile (library.layout.index / "plugin-index.json"), plainPluginIndex);
    // The 26 files at i = 0, 50, …, 1250 hold "[" and give no card.
    EXPECT_EQ (index.cards.size(), presetFiles - 26);
}
