/*
 * Tests the preset file format. presetToJson and presetToJsonText turn a Preset into a document or
 * its text, presetFromJson and presetFromJsonText read one back, and savePreset and loadPreset do
 * the same through a file. defaultPresetText and fullPresetText pin the exact text written for an
 * empty preset and for one with every field set. expectSamePreset compares two presets through
 * their JSON form plus their extras. The tests pin the reading rules, the schema_version check,
 * strict parsing, the missing-file message, when optional sections appear, non-finite confidence,
 * unknown members kept only by the file functions, and that a failed write keeps the old file
 * whole.
 */
#include "library/PresetFile.h"
#include "library/RandomId.h"
#include "tests/library/ReadingCases.h"
#include "tests/library/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <csignal>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;
using namespace vesk::library;

namespace
{
// The eight members always written are kind, load, name, plugin_identity, preset_id,
// schema_version, source and template_ref. browser, metadata and provenance are left out while
// they hold nothing. Refs with no value are written as null rather than as empty strings.
const std::string defaultPresetText = R"({
  "kind": "instrument",
  "load": {
    "mechanism": "vesk_state",
    "ref": null,
    "source_dependent": false
  },
  "name": "",
  "plugin_identity": {
    "format": "",
    "path": "",
    "product": "",
    "unique_id": "",
    "vendor": "",
    "version": ""
  },
  "preset_id": "",
  "schema_version": 1,
  "source": {
    "resolved": true,
    "source_ref": null,
    "type": ""
  },
  "template_ref": null
})";

// Sets every field to a non-default value, including a non-ASCII name and a confidence of 0.9f,
// which a float cannot hold exactly.
Preset fullPreset()
{
    Preset p;
    p.preset_id = "0f8e2c1a-1b2c-4d3e-9f00-123456789abc";
    p.name = u8"Glas Pad \u00e9t\u00e9";
    p.kind = PresetKind::Fx;
    // The aggregate order is format, vendor, product, unique_id, version, path, as the expected
    // text confirms. source below is type, source_ref, resolved.
    p.plugin_identity = { "vst3", "Acme", "Verb", "ABCD", "1.2", "/p/Verb.vst3" };
    p.source = { "factory", "bank-a/12", false };
    p.load = { "vesk_state", "plugin-states/x.vststate", true };
    p.template_ref = "tmpl-1";
    p.metadata.category = "Pad";
    p.metadata.subcategory = "Warm";
    p.metadata.categories = { { "Pad", "Warm" }, { "Keys", "" } };
    p.metadata.description = "Slow";
    p.metadata.vendor = "Acme";
    p.metadata.product = "Verb";
    p.metadata.bank = "A";
    p.metadata.pack = "Core";
    p.metadata.author = "Ann";
    p.metadata.tags = { "soft", "wide" };
    p.metadata.character = { "dark" };
    // browser is display_name, hardware_label, artwork_ref, preview_audio_ref, favorite.
    // provenance is importer, importer_version, imported_at, confidence.
    p.browser = { "Glass", "GL-1", "art/a.png", "audio/a.ogg", true };
    p.provenance = { "nks", "2", "2024-01-01", 0.9f };
    return p;
}

// The confidence appears as 0.8999999761581421 because the float 0.9f is widened to double when
// written. Reading it back narrows it to the same float.
const std::string fullPresetText = u8R"({
  "browser": {
    "artwork_ref": "art/a.png",
    "display_name": "Glass",
    "favorite": true,
    "hardware_label": "GL-1",
    "preview_audio_ref": "audio/a.ogg"
  },
  "kind": "fx",
  "load": {
    "mechanism": "vesk_state",
    "ref": "plugin-states/x.vststate",
    "source_dependent": true
  },
  "metadata": {
    "author": "Ann",
    "bank": "A",
    "categories": [
      {
        "category": "Pad",
        "subcategory": "Warm"
      },
      {
        "category": "Keys",
        "subcategory": ""
      }
    ],
    "category": "Pad",
    "character": [
      "dark"
    ],
    "description": "Slow",
    "pack": "Core",
    "product": "Verb",
    "subcategory": "Warm",
    "tags": [
      "soft",
      "wide"
    ],
    "vendor": "Acme"
  },
  "name": "Glas Pad été",
  "plugin_identity": {
    "format": "vst3",
    "path": "/p/Verb.vst3",
    "product": "Verb",
    "unique_id": "ABCD",
    "vendor": "Acme",
    "version": "1.2"
  },
  "preset_id": "0f8e2c1a-1b2c-4d3e-9f00-123456789abc",
  "provenance": {
    "confidence": 0.8999999761581421,
    "imported_at": "2024-01-01",
    "importer": "nks",
    "importer_version": "2"
  },
  "schema_version": 1,
  "source": {
    "resolved": false,
    "source_ref": "bank-a/12",
    "type": "factory"
  },
  "template_ref": "tmpl-1"
})";

void expectSamePreset (const Preset& a, const Preset& b)
{
    // Comparing through presetToJson covers every written field without listing them. Extras are
    // compared separately because the value conversion leaves them out.
    EXPECT_EQ (presetToJson (a), presetToJson (b));
    EXPECT_EQ (a.extras, b.extras);
}
} // namespace

TEST (PresetFile, DefaultPresetIsWrittenWithTheEightAlwaysMembers)
{
    ScratchFolder folder;
    // The saved file differs from presetToJsonText only by its final newline.
    savePreset (Preset {}, folder / "p.json");
    EXPECT_EQ (readWholeFile (folder / "p.json"), defaultPresetText + "\n");
    EXPECT_EQ (presetToJsonText (Preset {}), defaultPresetText);
}

TEST (PresetFile, EveryFieldIsWrittenInKeyOrderAndReadsBack)
{
    ScratchFolder folder;
    savePreset (fullPreset(), folder / "p.json");
    EXPECT_EQ (readWholeFile (folder / "p.json"), fullPresetText + "\n");

    const auto loaded = loadPreset (folder / "p.json");
    expectSamePreset (loaded, fullPreset());
    // The widened text narrows back to exactly 0.9f.
    EXPECT_EQ (loaded.provenance.confidence, 0.9f);
    EXPECT_EQ (loaded.metadata.categories.size(), 2u);
    EXPECT_EQ (loaded.metadata.categories[1].category, "Keys");
}

TEST (PresetFile, EmptyObjectAndCrLfFileLoadAsDefaults)
{
    ScratchFolder folder;
    // The CRLF form of the full text must load into the same preset as the LF form.
    writeWholeFile (folder / "crlf.json", withCrLf (fullPresetText + "\n"));
    writeWholeFile (folder / "empty.json", "{}");

    expectSamePreset (loadPreset (folder / "crlf.json"), fullPreset());

    // An empty object loads the defaults, including confidence 1.0 and empty extras, and writes
    // back as defaultPresetText.
    const auto preset = loadPreset (folder / "empty.json");
    EXPECT_EQ (preset.kind, PresetKind::Instrument);
    EXPECT_TRUE (preset.source.resolved);
    EXPECT_EQ (preset.load.mechanism, "vesk_state");
    EXPECT_FALSE (preset.load.source_dependent);
    EXPECT_EQ (preset.provenance.confidence, 1.0f);
    EXPECT_TRUE (preset.extras.empty());
    EXPECT_EQ (presetToJsonText (preset), defaultPresetText);
}

TEST (PresetFile, ReadingRules)
{
    struct Case
    {
        const char* text;
        const char* error; // empty when the text loads
        std::function<void (const Preset&)> check;
    };
    const auto none = [] (const Preset&) {};
    // Each case gives a text, the expected message (empty when the text loads) and a check on the
    // loaded preset. null is accepted only by the ref members, imported_at and categories; it
    // fails everywhere else. kind matches case-sensitively, so "FX" falls back to instrument. A
    // categories value that is not an array is ignored, but an array element that is not an object
    // fails. A boolean confidence loads as 1.0.
    const Case cases[] = {
        { R"({"name": null})", "[json.exception.type_error.302] type must be string, but is null", none },
        { R"({"preset_id": 7})", "[json.exception.type_error.302] type must be string, but is number", none },
        { R"({"template_ref": null})", "", [] (const Preset& p) { EXPECT_EQ (p.template_ref, ""); } },
        { R"({"template_ref": false})", "[json.exception.type_error.302] type must be string, but is boolean", none },
        { R"({"kind": "FX"})", "", [] (const Preset& p) { EXPECT_EQ (p.kind, PresetKind::Instrument); } },
        { R"({"kind": "fx"})", "", [] (const Preset& p) { EXPECT_EQ (p.kind, PresetKind::Fx); } },
        { R"({"kind": null})", "[json.exception.type_error.302] type must be string, but is null", none },
        { R"([])", "[json.exception.type_error.306] cannot use value() with array", none },
        { R"("preset")", "[json.exception.type_error.306] cannot use value() with string", none },
        { R"({"source": null})", "[json.exception.type_error.306] cannot use value() with null", none },
        { R"({"load": []})", "[json.exception.type_error.306] cannot use value() with array", none },
        { R"({"plugin_identity": {"path": null}})", "[json.exception.type_error.302] type must be string, but is null", none },
        { R"({"source": {"source_ref": null, "resolved": false}})", "",
          [] (const Preset& p) { EXPECT_EQ (p.source.source_ref, ""); EXPECT_FALSE (p.source.resolved); } },
        { R"({"source": {"resolved": 1}})", "[json.exception.type_error.302] type must be boolean, but is number", none },
        { R"({"load": {}})", "", [] (const Preset& p) { EXPECT_EQ (p.load.mechanism, "vesk_state"); } },
        { R"({"load": {"ref": null, "mechanism": "raw"}})", "",
          [] (const Preset& p) { EXPECT_EQ (p.load.ref, ""); EXPECT_EQ (p.load.mechanism, "raw"); } },
        { R"({"metadata": {"categories": "Pad"}})", "", [] (const Preset& p) { EXPECT_TRUE (p.metadata.categories.empty()); } },
        { R"({"metadata": {"categories": null}})", "", [] (const Preset& p) { EXPECT_TRUE (p.metadata.categories.empty()); } },
        { R"({"metadata": {"categories": {"category": "Pad"}}})", "", [] (const Preset& p) { EXPECT_TRUE (p.metadata.categories.empty()); } },
        { R"({"metadata": {"categories": [{"category": "Pad"}, {}]}})", "",
          [] (const Preset& p)
          {
              ASSERT_EQ (p.metadata.categories.size(), 2u);
              EXPECT_EQ (p.metadata.categories[0].category, "Pad");
              EXPECT_EQ (p.metadata.categories[0].subcategory, "");
          } },
        { R"({"metadata": {"categories": ["Pad"]}})", "[json.exception.type_error.306] cannot use value() with string", none },
        { R"({"metadata": {"tags": "soft"}})", "[json.exception.type_error.302] type must be array, but is string", none },
        { R"({"metadata": {"character": [1]}})", "[json.exception.type_error.302] type must be string, but is number", none },
        { R"({"metadata": {"author": null}})", "[json.exception.type_error.302] type must be string, but is null", none },
        { R"({"metadata": 3})", "[json.exception.type_error.306] cannot use value() with number", none },
        { R"({"browser": {"artwork_ref": null, "preview_audio_ref": null}})", "",
          [] (const Preset& p) { EXPECT_EQ (p.browser.artwork_ref, ""); } },
        { R"({"browser": {"display_name": null}})", "[json.exception.type_error.302] type must be string, but is null", none },
        { R"({"browser": {"favorite": "yes"}})", "[json.exception.type_error.302] type must be boolean, but is string", none },
        { R"({"provenance": {"imported_at": null}})", "", [] (const Preset& p) { EXPECT_EQ (p.provenance.confidence, 1.0f); } },
        { R"({"provenance": {"confidence": "high"}})", "[json.exception.type_error.302] type must be number, but is string", none },
        { R"({"provenance": {"confidence": null}})", "[json.exception.type_error.302] type must be number, but is null", none },
        { R"({"provenance": {"confidence": true}})", "", [] (const Preset& p) { EXPECT_EQ (p.provenance.confidence, 1.0f); } },
        { R"({"provenance": {"confidence": 2}})", "", [] (const Preset& p) { EXPECT_EQ (p.provenance.confidence, 2.0f); } },
        // Beyond the float range: clamped, so the record never holds an infinity that would be written as null.
        { R"({"provenance": {"confidence": 1e300}})", "",
          [] (const Preset& p) { EXPECT_EQ (p.provenance.confidence, std::numeric_limits<float>::max()); } },
        { R"({"provenance": {"confidence": -1e39}})", "",
          [] (const Preset& p) { EXPECT_EQ (p.provenance.confidence, std::numeric_limits<float>::lowest()); } },
        // The first failing rule in reading order wins.
        { R"({"name": 1, "preset_id": 2})", "[json.exception.type_error.302] type must be string, but is number", none },
        { R"({"schema_version": 2, "name": null})", "preset schema_version 2 is newer than supported", none },
    };

    // The cases show schema_version is checked before any other member, so a too-new version is
    // reported even when name is also wrong.
    expectReadingCases (cases, [] (const char* text) { return presetFromJsonText (text); });
}

TEST (PresetFile, SchemaVersionRule)
{
    struct Case
    {
        const char* text;
        const char* error;
    };
    // A missing, zero, negative, fractional-below-2 or boolean schema_version passes. Only values
    // of 2 and above fail, after truncation and clamping to the int range. Non-numbers fail with
    // the library's type error.
    const Case cases[] = {
        { R"({})", "" },
        { R"({"schema_version": 0})", "" },
        { R"({"schema_version": -3})", "" },
        { R"({"schema_version": 1})", "" },
        { R"({"schema_version": 1.9})", "" }, // a fraction is cut off
        { R"({"schema_version": true})", "" },
        { R"({"schema_version": 2})", "preset schema_version 2 is newer than supported" },
        { R"({"schema_version": 2.5})", "preset schema_version 2 is newer than supported" },
        // Far beyond the int range: clamped, never wrapped round to an old version.
        { R"({"schema_version": 4294967297})", "preset schema_version 2147483647 is newer than supported" },
        { R"({"schema_version": 1e300})", "preset schema_version 2147483647 is newer than supported" },
        { R"({"schema_version": "1"})", "[json.exception.type_error.302] type must be number, but is string" },
        { R"({"schema_version": null})", "[json.exception.type_error.302] type must be number, but is null" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // The rule must give the same message whether it is checked on a parsed document or
        // reached through presetFromJsonText.
        EXPECT_EQ (errorOf ([&] { checkPresetSchemaVersion (json::parse (c.text)); }), c.error);
        EXPECT_EQ (errorOf ([&] { presetFromJsonText (c.text); }), c.error);
    }
}

TEST (PresetFile, OnlyStrictJsonIsAccepted)
{
    ScratchFolder folder;
    // A file says what is wrong with it exactly as the same text does, line and column included.
    const std::string longName (40000, 'x');
    // The cases cover trailing text, a second value, a comment, a trailing comma, empty input and
    // truncated input. The long-name case places the error far from the start, where the line and
    // column must still match.
    for (const std::string& text : std::vector<std::string> { "{} trailing", "{}{}", "{ /* note */ }", "{\"name\": \"a\",}", "", "{",
                                     "{\r\n\"name\": nul\r\n}", "{\"name\": \"" + longName + "\"} x" })
    {
        SCOPED_TRACE (text.substr (0, 40));
        EXPECT_THROW (presetFromJsonText (text), json::parse_error);
        writeWholeFile (folder / "p.json", text);
        EXPECT_THROW (loadPreset (folder / "p.json"), json::parse_error);
        EXPECT_EQ (errorOf ([&] { loadPreset (folder / "p.json"); }), errorOf ([&] { presetFromJsonText (text); }));
    }
    // Leading and trailing whitespace, CR and tab included, is not an error.
    writeWholeFile (folder / "p.json", "\r\n {} \r\n\t\n");
    EXPECT_NO_THROW (loadPreset (folder / "p.json"));
    // The same long name without trailing text loads whole.
    writeWholeFile (folder / "p.json", "{\"name\": \"" + longName + "\"}");
    EXPECT_EQ (loadPreset (folder / "p.json").name, longName);
}

TEST (PresetFile, NothingToReadIsReportedAsMissing)
{
    ScratchFolder folder;
    fs::create_directories (folder / "folder.json");
    // A directory and a FIFO both exist at their paths, yet must be reported with the same message
    // as an absent file.
    ASSERT_EQ (::mkfifo ((folder / "fifo.json").c_str(), 0600), 0);

    for (const char* name : { "absent.json", "folder.json", "fifo.json" })
    {
        SCOPED_TRACE (name);
        const auto path = folder / name;
        EXPECT_EQ (errorOf ([&] { loadPreset (path); }), "no preset at " + path.string());
    }
}

TEST (PresetFile, MembersAreWrittenOnlyWhenTheyHoldSomething)
{
    Preset favouriteOnly;
    // Setting only favorite makes browser appear, with its empty refs written as null and its text
    // members as empty strings.
    favouriteOnly.browser.favorite = true;
    EXPECT_EQ (presetToJson (favouriteOnly)["browser"],
               json::parse (R"({"artwork_ref": null, "display_name": "", "favorite": true, "hardware_label": "", "preview_audio_ref": null})"));

    Preset dateWithoutImporter;
    // Whether provenance appears depends on importer: imported_at and confidence alone leave it
    // out.
    dateWithoutImporter.provenance.imported_at = "2024-01-01";
    dateWithoutImporter.provenance.confidence = 0.5f;
    EXPECT_FALSE (presetToJson (dateWithoutImporter).contains ("provenance"));

    Preset importerOnly;
    importerOnly.provenance.importer = "nks";
    EXPECT_EQ (presetToJson (importerOnly)["provenance"].dump(),
               R"({"confidence":1.0,"imported_at":null,"importer":"nks","importer_version":""})");

    Preset oneEmptyCategory;
    // One all-empty category entry is enough to write metadata. Every other member is then filled
    // in as an empty string or array.
    oneEmptyCategory.metadata.categories.push_back ({});
    EXPECT_EQ (presetToJson (oneEmptyCategory)["metadata"].dump(),
               R"({"author":"","bank":"","categories":[{"category":"","subcategory":""}],"category":"","character":[],"description":"","pack":"","product":"","subcategory":"","tags":[],"vendor":""})");

    Preset oneTag;
    // A single tag is likewise enough to write metadata.
    oneTag.metadata.tags = { "soft" };
    EXPECT_TRUE (presetToJson (oneTag).contains ("metadata"));
}

TEST (PresetFile, NonFiniteConfidenceIsNeverWritten)
{
    struct Case
    {
        float confidence;
        const char* written;
    };
    // Infinities are written as the largest finite float widened to double, and NaN as the default
    // 1.0. The saved file therefore always reloads.
    const Case cases[] = {
        { std::numeric_limits<float>::infinity(), "3.4028234663852886e+38" },
        { -std::numeric_limits<float>::infinity(), "-3.4028234663852886e+38" },
        { std::numeric_limits<float>::quiet_NaN(), "1.0" },
    };
    ScratchFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.written);
        Preset preset;
        preset.provenance.importer = "nks";
        preset.provenance.confidence = c.confidence;
        EXPECT_EQ (presetToJson (preset)["provenance"]["confidence"].dump(), c.written);

        savePreset (preset, folder / "p.json");
        EXPECT_NO_THROW (loadPreset (folder / "p.json"));
    }

    // A document built in code can hold what no file can: it reads as finite values too.
    const auto inCode = presetFromJson ({ { "schema_version", std::nan ("") },
                                          { "provenance", { { "confidence", std::nan ("") } } } });
    EXPECT_EQ (inCode.provenance.confidence, 1.0f);
    // HUGE_VAL, a double infinity, also clamps to the largest float on reading.
    EXPECT_EQ (presetFromJson ({ { "provenance", { { "confidence", HUGE_VAL } } } }).provenance.confidence,
               std::numeric_limits<float>::max());
}

TEST (PresetFile, UnknownTopLevelMembersSurviveLoadAndSave)
{
    ScratchFolder folder;
    // The three unknown top-level members rating, aardvark and zz become extras. The rating inside
    // browser is not an extra, and it is dropped when browser is rewritten.
    writeWholeFile (folder / "in.json", R"({"rating": 5, "aardvark": null, "zz": {"a": [1, 2]},
        "browser": {"display_name": "Glass", "rating": 3}, "name": "N"})");

    const auto preset = loadPreset (folder / "in.json");
    ASSERT_EQ (preset.extras.size(), 3u);
    // A null extra is kept as null, not removed.
    EXPECT_EQ (preset.extras.at ("rating"), json (5));
    EXPECT_TRUE (preset.extras.at ("aardvark").is_null());

    savePreset (preset, folder / "out.json");
    const auto written = json::parse (readWholeFile (folder / "out.json"));
    EXPECT_EQ (written["rating"], json (5));
    EXPECT_TRUE (written.contains ("aardvark"));
    EXPECT_EQ (written["zz"], json::parse (R"({"a": [1, 2]})"));
    EXPECT_EQ (written["browser"], json::parse (R"({"artwork_ref": null, "display_name": "Glass", "favorite": false, "hardware_label": "", "preview_audio_ref": null})"));
    // Extras survive a second load unchanged.
    EXPECT_EQ (loadPreset (folder / "out.json").extras, preset.extras);

    // The value conversions neither keep nor write them.
    const auto text = readWholeFile (folder / "in.json");
    EXPECT_TRUE (presetFromJsonText (text).extras.empty());
    EXPECT_FALSE (json::parse (presetToJsonText (preset)).contains ("rating"));
    EXPECT_FALSE (presetToJson (preset).contains ("rating"));
}

TEST (PresetFile, ExtraWithAWrittenKeyReplacesThatMember)
{
    ScratchFolder folder;
    Preset preset;
    preset.name = "Own";
    // An extra that shares a key with a written member replaces the field's value when saved.
    preset.extras["name"] = "From extras";
    preset.extras["schema_version"] = 1;
    savePreset (preset, folder / "p.json");
    EXPECT_EQ (json::parse (readWholeFile (folder / "p.json"))["name"], "From extras");
}

TEST (PresetFile, FailedWritesLeaveTheOldFileWhole)
{
    ScratchFolder folder;
    const auto path = folder / "p.json";
    savePreset (fullPreset(), path);
    const auto before = readWholeFile (path);

    Preset badText;
    // Invalid UTF-8 in a field makes savePreset throw the JSON library's type_error, and the old
    // file stays as it was.
    badText.name = "\xff\xfe";
    EXPECT_THROW (savePreset (badText, path), json::type_error);
    EXPECT_EQ (readWholeFile (path), before);

    Preset withBadExtra;
    // Invalid text in an extra is caught in the same way.
    withBadExtra.extras["note"] = "\xc3";
    EXPECT_THROW (savePreset (withBadExtra, path), json::type_error);
    EXPECT_EQ (readWholeFile (path), before);

    // A disk that fills up part-way through the text.
    Preset large = fullPreset();
    large.metadata.description.assign (1 << 16, 'x');
    // With RLIMIT_FSIZE at 4096 bytes, writes past that size fail. SIGXFSZ is ignored so the
    // process gets a write error instead of a signal. Both are restored right after the save,
    // before any check can end the test.
    rlimit old {};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &small), 0);
    const auto error = errorOf ([&] { savePreset (large, path); });
    ::setrlimit (RLIMIT_FSIZE, &old);
    std::signal (SIGXFSZ, oldHandler);

    // The full-disk failure is reported as a write error naming the path.
    EXPECT_EQ (error, "cannot write preset " + path.string());
    EXPECT_EQ (readWholeFile (path), before);
    // Exactly one entry is left in the folder, so no temporary file from the failed save remains.
    EXPECT_EQ (std::distance (fs::directory_iterator (folder.path), fs::directory_iterator()), 1);
}

TEST (PresetFile, UnwritablePlaceIsReported)
{
    ScratchFolder folder;
    const auto inMissingFolder = folder / "missing" / "p.json";
    // savePreset does not create a missing parent folder; it reports the path instead.
    EXPECT_EQ (errorOf ([&] { savePreset (Preset {}, inMissingFolder); }), "cannot write preset " + inMissingFolder.string());

    // A non-empty directory at the file path cannot be replaced and is left in place.
    fs::create_directories (folder / "busy.json" / "inside");
    EXPECT_EQ (errorOf ([&] { savePreset (Preset {}, folder / "busy.json"); }),
               "cannot write preset " + (folder / "busy.json").string());
    EXPECT_TRUE (fs::is_directory (folder / "busy.json" / "inside"));
}

TEST (MakeRandomId, IsAVersionFourUuidInLowerCase)
{
    std::set<std::string> seen;
    // 2000 ids are checked. Each is 36 characters, with hyphens at 8, 13, 18 and 23, the digit 4
    // at 14, one of 8, 9, a or b at 19, and lower-case hex elsewhere.
    for (int i = 0; i < 2000; ++i)
    {
        const auto id = makeRandomId();
        ASSERT_EQ (id.size(), 36u);
        for (std::size_t pos = 0; pos < id.size(); ++pos)
        {
            const char c = id[pos];
            if (pos == 8 || pos == 13 || pos == 18 || pos == 23)
                ASSERT_EQ (c, '-') << id;
            else if (pos == 14)
                ASSERT_EQ (c, '4') << id;
            else if (pos == 19)
                ASSERT_NE (std::string ("89ab").find (c), std::string::npos) << id;
            else
                ASSERT_TRUE ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
        }
        seen.insert (id);
    }
    // No id may repeat across the 2000 calls.
    EXPECT_EQ (seen.size(), 2000u);
}
