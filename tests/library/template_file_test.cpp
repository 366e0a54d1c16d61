/*
 * Pins down how a Template is turned into JSON text and back again. Writing produces objects with
 * sorted keys and a two-space indent, and the expected texts below are compared byte for byte.
 * Reading is lenient about shapes that carry no data but strict about wrong scalar types, and it
 * reports nlohmann::json's own exception messages. Table-driven tests feed small documents through
 * templateFromJsonText and compare either the error text or selected fields. File tests use a
 * scratch folder to check saving, loading, what counts as missing, and that a failed save keeps
 * the old file.
 */
#include "library/TemplateFile.h"
#include "tests/library/ReadingCases.h"
#include "tests/library/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <limits>
#include <string>

namespace fs = std::filesystem;
using nlohmann::json;
using namespace vesk::library;

namespace
{
const std::string defaultTemplateText = R"({
  "control_mapping": {
    "chain_pages": [],
    "fx_pages": [],
    "macros": [],
    "voice_pages": []
  },
  "identity": {
    "format": "",
    "name": "",
    "unique_id": "",
    "vendor": "",
    "version": ""
  },
  "kind": "instrument",
  "normalization": {
    "mappings": []
  },
  "performance_hints": {
    "favorites": [],
    "suggested_plock_lanes": []
  },
  "provenance": {
    "confidence": 1.0,
    "imported_at": null,
    "source": "manual",
    "source_version": null
  },
  "public_name": "",
  "raw_source": null,
  "schema_version": 1,
  "semantic_metadata": {
    "category": "",
    "character": [],
    "subcategory": "",
    "tags": []
  },
  "template_id": ""
})";

// Builds an encoder whose short name is the first three characters of the display name, so
// Resonance gives Res. substr keeps shorter names whole, so A stays A.
Encoder makeEncoder (int index, int memberIndex, const std::string& paramId, const std::string& name)
{
    Encoder encoder;
    encoder.index = index;
    encoder.member_index = memberIndex;
    encoder.descriptor.param_id = paramId;
    encoder.descriptor.display_name = name;
    encoder.descriptor.short_name = name.substr (0, 3);
    return encoder;
}

// Fills the fields with non-default values so that fullTemplateText exercises most of what the
// writer emits, including the cases written as null or left out.
Template fullTemplate()
{
    Template t;
    t.template_id = "6b1f0c7e-2a3b-4c5d-8e9f-0a1b2c3d4e5f";
    t.kind = TemplateKind::FxChain;
    t.public_name = u8"Cha\u00eene";
    // Aggregate order is format, vendor, name, unique_id, version, as the identity object in
    // fullTemplateText shows.
    t.identity = { "vst3", "Acme", "Verb", "ABCD", "1.2" };
    t.raw_source = R"({"nks":{"pages":2}})";
    t.semantic_metadata = { "Reverb", "Hall", { "wide" }, { "dark", "soft" } };
    // The second mapping's empty source id and name are written as null. 0.9f is the float nearest
    // 0.9, which prints as 0.8999999761581421 once widened to double.
    t.normalization = { { "cutoff", "p0", "Cutoff", 0.9f }, { "drive", "", "", 1.0f } };

    auto second = makeEncoder (1, 0, "7", "Resonance");
    second.descriptor.min = -1.0f;
    second.descriptor.max = 2.5f;
    second.descriptor.default_value = 0.1f;
    second.descriptor.unit = "dB";
    second.descriptor.curve = "log";
    second.descriptor.automatable = false;
    second.descriptor.lockable = false;
    // The first encoder keeps member_index -1, which the writer leaves out, while the second
    // encoder's 0 is written. The second encoder also carries a non-default range, default, unit,
    // curve and flags.
    t.control_mapping.voice_pages = { { "Main", "M", { makeEncoder (0, -1, "3", "Cutoff"), second } } };
    t.control_mapping.fx_pages = { { "Fx", "F", {} } };
    t.control_mapping.macros = { { "Tone", { { "3", 0.5f }, { "7", 1.0f } } } };
    // Lane order is kept as given, 7 before 3, not sorted.
    t.performance_hints = { { "3" }, { "7", "3" } };
    t.provenance = { "nks", "1.4", "2024-02-03", 0.75f };
    // The second chain member is empty, so its identity is written with empty strings and its
    // empty template_ref as null.
    t.chain = { { { "vst3", "Acme", "Delay", "", "" }, "tmpl-delay" }, { {}, "" } };
    return t;
}

const std::string fullTemplateText = u8R"({
  "chain": [
    {
      "identity": {
        "format": "vst3",
        "name": "Delay",
        "unique_id": "",
        "vendor": "Acme",
        "version": ""
      },
      "template_ref": "tmpl-delay"
    },
    {
      "identity": {
        "format": "",
        "name": "",
        "unique_id": "",
        "vendor": "",
        "version": ""
      },
      "template_ref": null
    }
  ],
  "control_mapping": {
    "chain_pages": [],
    "fx_pages": [
      {
        "encoders": [],
        "name": "Fx",
        "short_name": "F"
      }
    ],
    "macros": [
      {
        "name": "Tone",
        "targets": [
          {
            "depth": 0.5,
            "param_id": "3"
          },
          {
            "depth": 1.0,
            "param_id": "7"
          }
        ]
      }
    ],
    "voice_pages": [
      {
        "encoders": [
          {
            "automatable": true,
            "curve": "linear",
            "default": 0.0,
            "display_name": "Cutoff",
            "index": 0,
            "lockable": true,
            "max": 1.0,
            "min": 0.0,
            "param_id": "3",
            "short_name": "Cut",
            "unit": ""
          },
          {
            "automatable": false,
            "curve": "log",
            "default": 0.10000000149011612,
            "display_name": "Resonance",
            "index": 1,
            "lockable": false,
            "max": 2.5,
            "member_index": 0,
            "min": -1.0,
            "param_id": "7",
            "short_name": "Res",
            "unit": "dB"
          }
        ],
        "name": "Main",
        "short_name": "M"
      }
    ]
  },
  "identity": {
    "format": "vst3",
    "name": "Verb",
    "unique_id": "ABCD",
    "vendor": "Acme",
    "version": "1.2"
  },
  "kind": "fx_chain",
  "normalization": {
    "mappings": [
      {
        "concept": "cutoff",
        "confidence": 0.8999999761581421,
        "source_param_id": "p0",
        "source_param_name": "Cutoff"
      },
      {
        "concept": "drive",
        "confidence": 1.0,
        "source_param_id": null,
        "source_param_name": null
      }
    ]
  },
  "performance_hints": {
    "favorites": [
      "3"
    ],
    "suggested_plock_lanes": [
      "7",
      "3"
    ]
  },
  "provenance": {
    "confidence": 0.75,
    "imported_at": "2024-02-03",
    "source": "nks",
    "source_version": "1.4"
  },
  "public_name": "Chaîne",
  "raw_source": {
    "nks": {
      "pages": 2
    }
  },
  "schema_version": 1,
  "semantic_metadata": {
    "category": "Reverb",
    "character": [
      "dark",
      "soft"
    ],
    "subcategory": "Hall",
    "tags": [
      "wide"
    ]
  },
  "template_id": "6b1f0c7e-2a3b-4c5d-8e9f-0a1b2c3d4e5f"
})";
} // namespace

TEST (TemplateFile, DefaultTemplateText)
{
    ScratchFolder folder;
    // saveTemplate adds a final newline that templateToJsonText does not.
    saveTemplate (Template {}, folder / "t.json");
    EXPECT_EQ (readWholeFile (folder / "t.json"), defaultTemplateText + "\n");
    EXPECT_EQ (templateToJsonText (Template {}), defaultTemplateText);
}

TEST (TemplateFile, EveryFieldIsWrittenInKeyOrderAndReadsBack)
{
    ScratchFolder folder;
    saveTemplate (fullTemplate(), folder / "t.json");
    EXPECT_EQ (readWholeFile (folder / "t.json"), fullTemplateText + "\n");

    const auto loaded = loadTemplate (folder / "t.json");
    EXPECT_EQ (templateToJsonText (loaded), fullTemplateText);
    // raw_source reads back as compact JSON text, not in the indented form it has in the file.
    EXPECT_EQ (loaded.raw_source, R"({"nks":{"pages":2}})");
    ASSERT_EQ (loaded.control_mapping.voice_pages.at (0).encoders.size(), 2u);
    EXPECT_EQ (loaded.control_mapping.voice_pages[0].encoders[0].member_index, -1);
    EXPECT_EQ (loaded.control_mapping.voice_pages[0].encoders[1].member_index, 0);
    EXPECT_EQ (loaded.control_mapping.voice_pages[0].encoders[1].descriptor.default_value, 0.1f);
    EXPECT_EQ (loaded.chain.size(), 2u);
    // Every top-level key in the text is known, so nothing lands in extras.
    EXPECT_TRUE (loaded.extras.empty());
}

TEST (TemplateFile, EmptyObjectAndCrLfFileLoadAsDefaults)
{
    ScratchFolder folder;
    // An empty object with a CRLF line end loads as a default Template and writes the default text
    // again.
    writeWholeFile (folder / "empty.json", "{}\r\n");
    const auto templ = loadTemplate (folder / "empty.json");
    EXPECT_EQ (templ.kind, TemplateKind::Instrument);
    EXPECT_EQ (templ.provenance.source, "manual");
    EXPECT_EQ (templ.provenance.confidence, 1.0f);
    EXPECT_TRUE (templ.raw_source.empty());
    EXPECT_TRUE (templ.chain.empty());
    EXPECT_TRUE (templ.normalization.empty());
    EXPECT_EQ (templateToJsonText (templ), defaultTemplateText);

    // CRLF line ends throughout do not change what is read.
    writeWholeFile (folder / "crlf.json", withCrLf (fullTemplateText + "\n"));
    EXPECT_EQ (templateToJsonText (loadTemplate (folder / "crlf.json")), fullTemplateText);
}

TEST (TemplateFile, ChainIsWrittenForChainKindOrWhenItHasMembers)
{
    struct Case
    {
        TemplateKind kind;
        int members;
        const char* chain; // "" when no "chain" member is written
    };
    // Only the FxChain kind writes an empty chain, as []. Any other kind writes chain only when it
    // has members, and an empty member shows a null template_ref.
    const Case cases[] = {
        { TemplateKind::Instrument, 0, "" },
        { TemplateKind::Fx, 0, "" },
        { TemplateKind::FxChain, 0, "[]" },
        { TemplateKind::Instrument, 1,
          R"([{"identity":{"format":"","name":"","unique_id":"","vendor":"","version":""},"template_ref":null}])" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chain);
        Template templ;
        templ.kind = c.kind;
        templ.chain.resize (static_cast<std::size_t> (c.members));
        const auto document = templateToJson (templ);
        // An absent chain compares as the empty string, matching the table's convention.
        EXPECT_EQ (document.contains ("chain") ? document["chain"].dump() : "", c.chain);
    }
}

TEST (TemplateFile, RawSourceKeepsAnyValueAsText)
{
    struct FileCase
    {
        const char* value;
        const char* stored;
    };
    // Reading keeps raw_source as compact JSON text with object keys sorted, so b before a becomes
    // a before b. A JSON string keeps its quotes and escapes, and null becomes empty text.
    const FileCase fromFile[] = {
        { R"({"b": [1, 2.5], "a": "x"})", R"({"a":"x","b":[1,2.5]})" },
        { R"("hello \"you\"")", R"("hello \"you\"")" },
        { "12", "12" },
        { "null", "" },
    };
    for (const auto& c : fromFile)
    {
        SCOPED_TRACE (c.value);
        const auto value = json::parse (c.value);
        const auto templ = templateFromJsonText (std::string (R"({"raw_source": )") + c.value + "}");
        EXPECT_EQ (templ.raw_source, c.stored);
        // Writing that text back yields the same JSON value that was read.
        EXPECT_EQ (templateToJson (templ)["raw_source"], value);
    }

    struct TextCase
    {
        const char* text;
        const char* written;
    };
    // Writing tries to parse raw_source as one strict JSON document. Text that parses is embedded
    // as that value, and anything else, including trailing text or comments, is written as a JSON
    // string. Empty text is written as null.
    const TextCase fromRecord[] = {
        { "", "null" },
        { "plain words", R"("plain words")" },
        { R"({"a": 1} trailing)", R"("{\"a\": 1} trailing")" },
        { "[1, 2]", "[1,2]" },
        { R"("quoted")", R"("quoted")" },
        { "{/* c */}", R"("{/* c */}")" },
        { "1e400", R"("1e400")" }, // a number out of range does not parse either, and is no error
    };
    for (const auto& c : fromRecord)
    {
        SCOPED_TRACE (c.text);
        Template templ;
        templ.raw_source = c.text;
        EXPECT_EQ (templateToJson (templ)["raw_source"].dump(), c.written);
    }
}

TEST (TemplateFile, ReadingRules)
{
    struct Case
    {
        const char* text;
        const char* error; // empty when the text loads
        std::function<void (const Template&)> check;
    };
    // Used where a case checks only the error text.
    const auto none = [] (const Template&) {};
    // Bound to a reference, the lambda temporary lives as long as the reference, and the [=]
    // checks below each capture a copy of it.
    const auto& voicePages = [] (const Template& t) -> const std::vector<ControlPage>& { return t.control_mapping.voice_pages; };
    // Kind strings match only in lower case, and unknown values fall back to Instrument. An object
    // member that is null or of another type fails inside value() with type_error 306, while a
    // scalar of the wrong type fails with type_error 302. Lists given as objects, such as
    // mappings, encoders or macros, are read from the object's values in key order, because
    // nlohmann::json keeps object keys sorted.
    const Case cases[] = {
        { R"({"kind": "fx_chain"})", "", [] (const Template& t) { EXPECT_EQ (t.kind, TemplateKind::FxChain); } },
        { R"({"kind": "FX_CHAIN"})", "", [] (const Template& t) { EXPECT_EQ (t.kind, TemplateKind::Instrument); } },
        { R"({"kind": "fx"})", "", [] (const Template& t) { EXPECT_EQ (t.kind, TemplateKind::Fx); } },
        { R"({"public_name": null})", "[json.exception.type_error.302] type must be string, but is null", none },
        { R"({"template_id": []})", "[json.exception.type_error.302] type must be string, but is array", none },
        { R"([1])", "[json.exception.type_error.306] cannot use value() with array", none },
        { R"({"identity": null})", "[json.exception.type_error.306] cannot use value() with null", none },
        { R"({"identity": {"name": 1}})", "[json.exception.type_error.302] type must be string, but is number", none },
        { R"({"semantic_metadata": {"tags": "x"}})", "[json.exception.type_error.302] type must be array, but is string", none },
        { R"({"semantic_metadata": "x"})", "[json.exception.type_error.306] cannot use value() with string", none },
        { R"({"performance_hints": 1})", "[json.exception.type_error.306] cannot use value() with number", none },
        { R"({"performance_hints": {"favorites": [1]}})", "[json.exception.type_error.302] type must be string, but is number", none },
        { R"({"provenance": {"source_version": null, "imported_at": null}})", "",
          [] (const Template& t) { EXPECT_EQ (t.provenance.source, "manual"); } },
        { R"({"provenance": {"source": null}})", "[json.exception.type_error.302] type must be string, but is null", none },
        { R"({"provenance": {"confidence": "x"}})", "[json.exception.type_error.302] type must be number, but is string", none },
        // Normalisation: anything but an object with "mappings" is no mappings.
        { R"({"normalization": []})", "", [] (const Template& t) { EXPECT_TRUE (t.normalization.empty()); } },
        { R"({"normalization": {"other": 1}})", "", [] (const Template& t) { EXPECT_TRUE (t.normalization.empty()); } },
        { R"({"normalization": {"mappings": null}})", "", [] (const Template& t) { EXPECT_TRUE (t.normalization.empty()); } },
        { R"({"normalization": {"mappings": [{"concept": "cutoff", "source_param_id": null}]}})", "",
          [] (const Template& t)
          {
              ASSERT_EQ (t.normalization.size(), 1u);
              // A mapping without confidence reads as 1.0, and a null source id reads as empty
              // text.
              EXPECT_EQ (t.normalization[0].confidence, 1.0f);
              EXPECT_EQ (t.normalization[0].source_param_id, "");
          } },
        { R"({"normalization": {"mappings": {"z": {"concept": "b"}, "a": {"concept": "a"}}}})", "",
          [] (const Template& t)
          {
              ASSERT_EQ (t.normalization.size(), 2u);
              // Object keys are visited in sorted order, so the entry under a comes first even
              // though z is listed first.
              EXPECT_EQ (t.normalization[0].concept, "a");
          } },
        { R"({"normalization": {"mappings": [1]}})", "[json.exception.type_error.306] cannot use value() with number", none },
        { R"({"normalization": {"mappings": {"concept": "x"}}})", "[json.exception.type_error.306] cannot use value() with string", none },
        // Chain: only an array gives members; an element that is not an object is an empty member.
        { R"({"chain": ["Verb", {"identity": {"name": "Delay"}, "template_ref": null}]})", "",
          [] (const Template& t)
          {
              // The string element becomes a member with an empty identity.
              ASSERT_EQ (t.chain.size(), 2u);
              EXPECT_EQ (t.chain[0].identity.name, "");
              EXPECT_EQ (t.chain[1].identity.name, "Delay");
          } },
        { R"({"chain": {"a": {"template_ref": "x"}}})", "", [] (const Template& t) { EXPECT_TRUE (t.chain.empty()); } },
        { R"({"chain": [{"identity": null}]})", "[json.exception.type_error.306] cannot use value() with null", none },
        { R"({"chain": [{"template_ref": 3}]})", "[json.exception.type_error.302] type must be string, but is number", none },
        // Control mapping: a value of the wrong shape gives no pages.
        { R"({"control_mapping": []})", "", [] (const Template& t) { EXPECT_TRUE (t.control_mapping.macros.empty()); } },
        { R"({"control_mapping": {"voice_pages": {"a": {"name": "x"}}}})", "", [=] (const Template& t) { EXPECT_TRUE (voicePages (t).empty()); } },
        { R"({"control_mapping": {"voice_pages": [{"name": "Main", "encoders": null}]}})", "",
          [=] (const Template& t)
          {
              // Null encoders give a page with no encoders rather than an error.
              ASSERT_EQ (voicePages (t).size(), 1u);
              EXPECT_TRUE (voicePages (t)[0].encoders.empty());
          } },
        { R"({"control_mapping": {"fx_pages": ["Main"]}})", "[json.exception.type_error.306] cannot use value() with string", none },
        { R"({"control_mapping": {"chain_pages": [{"short_name": null}]}})", "[json.exception.type_error.302] type must be string, but is null", none },
        { R"({"control_mapping": {"voice_pages": [{"encoders": [{"param_id": "3"}]}]}})", "",
          [=] (const Template& t)
          {
              // Encoder defaults are index 0, member_index -1, a range of 0 to 1, default 0, a
              // linear curve and both flags on.
              const auto& e = voicePages (t).at (0).encoders.at (0);
              EXPECT_EQ (e.index, 0);
              EXPECT_EQ (e.member_index, -1);
              EXPECT_EQ (e.descriptor.param_id, "3");
              EXPECT_EQ (e.descriptor.min, 0.0f);
              EXPECT_EQ (e.descriptor.max, 1.0f);
              EXPECT_EQ (e.descriptor.default_value, 0.0f);
              EXPECT_EQ (e.descriptor.curve, "linear");
              EXPECT_TRUE (e.descriptor.automatable);
              EXPECT_TRUE (e.descriptor.lockable);
          } },
        { R"({"control_mapping": {"voice_pages": [{"encoders": {"b": {"param_id": "2"}, "a": {"param_id": "1"}}}]}})", "",
          [=] (const Template& t)
          {
              ASSERT_EQ (voicePages (t).at (0).encoders.size(), 2u);
              EXPECT_EQ (voicePages (t)[0].encoders[0].descriptor.param_id, "1");
          } },
        // A lone encoder object is walked member by member, so its first value must be an object.
        { R"({"control_mapping": {"voice_pages": [{"encoders": {"param_id": "3"}}]}})", "[json.exception.type_error.306] cannot use value() with string", none },
        { R"({"control_mapping": {"voice_pages": [{"encoders": [{"index": 2.7, "member_index": true, "min": 1e39, "max": -1e39}]}]}})", "",
          [=] (const Template& t)
          {
              // Numbers are converted, not checked. 2.7 truncates to 2 and true reads as 1. 1e39,
              // beyond float range, clamps to the largest float, while -1e39 clamps to the lowest.
              const auto& e = voicePages (t).at (0).encoders.at (0);
              EXPECT_EQ (e.index, 2);
              EXPECT_EQ (e.member_index, 1);
              EXPECT_EQ (e.descriptor.min, std::numeric_limits<float>::max());
              EXPECT_EQ (e.descriptor.max, std::numeric_limits<float>::lowest());
          } },
        { R"({"control_mapping": {"voice_pages": [{"encoders": [{"automatable": 0}]}]}})", "[json.exception.type_error.302] type must be boolean, but is number", none },
        { R"({"control_mapping": {"voice_pages": [{"encoders": [{"index": "1"}]}]}})", "[json.exception.type_error.302] type must be number, but is string", none },
        { R"({"control_mapping": {"macros": {"m": {"name": "Tone", "targets": [{"param_id": "3"}]}}}})", "",
          [] (const Template& t)
          {
              // A macro target without depth reads as 1.0, and macros given as an object are read
              // from its values.
              ASSERT_EQ (t.control_mapping.macros.size(), 1u);
              EXPECT_EQ (t.control_mapping.macros[0].name, "Tone");
              EXPECT_EQ (t.control_mapping.macros[0].targets.at (0).depth, 1.0f);
          } },
        { R"({"control_mapping": {"macros": null}})", "", [] (const Template& t) { EXPECT_TRUE (t.control_mapping.macros.empty()); } },
        { R"({"control_mapping": {"macros": "Tone"}})", "[json.exception.type_error.306] cannot use value() with string", none },
        { R"({"control_mapping": {"macros": [{"targets": ["3"]}]}})", "[json.exception.type_error.306] cannot use value() with string", none },
        { R"({"control_mapping": {"macros": [{"targets": [{"depth": null}]}]}})", "[json.exception.type_error.302] type must be number, but is null", none },
        { R"({"schema_version": 2, "public_name": null})", "template schema_version 2 is newer than supported", none },
    };

    // expectReadingCases is handed a reader that parses each case's text through
    // templateFromJsonText.
    expectReadingCases (cases, [] (const char* text) { return templateFromJsonText (text); });
}

TEST (TemplateFile, SchemaVersionRule)
{
    struct Case
    {
        const char* text;
        const char* error;
    };
    // Versions up to 1 are accepted, including a missing, zero or negative version. A larger value
    // is refused, and 9999999999 is clamped to the int maximum 2147483647 before it appears in the
    // message.
    const Case cases[] = {
        { R"({})", "" },
        { R"({"schema_version": 0})", "" },
        { R"({"schema_version": -3})", "" },
        { R"({"schema_version": 1})", "" },
        { R"({"schema_version": 2})", "template schema_version 2 is newer than supported" },
        { R"({"schema_version": 9999999999})", "template schema_version 2147483647 is newer than supported" },
        { R"({"schema_version": "2"})", "[json.exception.type_error.302] type must be number, but is string" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // checkTemplateSchemaVersion and the full reader must agree. The full reader reports the
        // version before any field error, as the last ReadingRules case also shows.
        EXPECT_EQ (errorOf ([&] { checkTemplateSchemaVersion (json::parse (c.text)); }), c.error);
        EXPECT_EQ (errorOf ([&] { templateFromJsonText (c.text); }), c.error);
    }
}

TEST (TemplateFile, OnlyStrictJsonIsAccepted)
{
    ScratchFolder folder;
    // Trailing text, a second document, a comment and empty text all fail to parse, whether they
    // are read as text or from a file.
    for (const char* text : { "{} trailing", "{}\n{}", "// note\n{}", "" })
    {
        SCOPED_TRACE (text);
        EXPECT_THROW (templateFromJsonText (text), json::parse_error);
        writeWholeFile (folder / "t.json", text);
        EXPECT_THROW (loadTemplate (folder / "t.json"), json::parse_error);
    }
}

TEST (TemplateFile, NothingToReadIsReportedAsMissing)
{
    ScratchFolder folder;
    fs::create_directories (folder / "folder.json");
    // mkfifo makes a named pipe. Together with a folder and an absent name, it shows that only a
    // regular file is loaded and everything else is reported the same way as a missing file.
    ASSERT_EQ (::mkfifo ((folder / "fifo.json").c_str(), 0600), 0);
    for (const char* name : { "absent.json", "folder.json", "fifo.json" })
    {
        SCOPED_TRACE (name);
        const auto path = folder / name;
        EXPECT_EQ (errorOf ([&] { loadTemplate (path); }), "no template at " + path.string());
    }
}

TEST (TemplateFile, UnknownTopLevelMembersSurviveLoadAndSave)
{
    ScratchFolder folder;
    // The file has two unknown top-level members, plus an unknown colour inside identity.
    writeWholeFile (folder / "in.json", R"({"author_notes": ["keep", 1], "zzz": null, "template_id": "t1",
        "identity": {"name": "Verb", "colour": "red"}})");

    const auto templ = loadTemplate (folder / "in.json");
    // Only the top-level unknowns are kept as extras, and the nested colour is dropped.
    ASSERT_EQ (templ.extras.size(), 2u);
    EXPECT_EQ (templ.extras.at ("author_notes"), json::parse (R"(["keep", 1])"));

    // saveTemplate writes the extras back, including the null one.
    saveTemplate (templ, folder / "out.json");
    const auto written = json::parse (readWholeFile (folder / "out.json"));
    EXPECT_EQ (written["author_notes"], json::parse (R"(["keep", 1])"));
    EXPECT_TRUE (written.contains ("zzz"));
    EXPECT_FALSE (written["identity"].contains ("colour"));
    EXPECT_EQ (loadTemplate (folder / "out.json").extras, templ.extras);

    // The text functions ignore extras in both directions: reading text collects none and
    // templateToJsonText writes none. Only the file functions carry extras.
    EXPECT_TRUE (templateFromJsonText (readWholeFile (folder / "in.json")).extras.empty());
    EXPECT_FALSE (json::parse (templateToJsonText (templ)).contains ("author_notes"));

    // An extra under a key the writer writes replaces that member.
    auto renamed = templ;
    renamed.extras["public_name"] = "From extras";
    saveTemplate (renamed, folder / "out.json");
    EXPECT_EQ (json::parse (readWholeFile (folder / "out.json"))["public_name"], "From extras");
}

TEST (TemplateFile, NonFiniteFloatsAreNeverWritten)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();

    // Each float field the writer emits gets a non-finite value.
    Template templ;
    auto encoder = makeEncoder (0, -1, "1", "A");
    encoder.descriptor.min = -inf;
    encoder.descriptor.max = nan;
    encoder.descriptor.default_value = inf;
    templ.control_mapping.voice_pages = { { "P", "P", { encoder } } };
    templ.control_mapping.macros = { { "M", { { "1", nan } } } };
    templ.normalization = { { "c", "", "", inf } };
    templ.provenance.confidence = nan;

    const auto document = templateToJson (templ);
    const auto& written = document["control_mapping"]["voice_pages"][0]["encoders"][0];
    // Infinities clamp to the float limits, printed with their sign as the widened float maximum
    // 3.4028234663852886e+38. NaN is written as 1.0 in each of these fields.
    EXPECT_EQ (written["min"].dump(), "-3.4028234663852886e+38");
    EXPECT_EQ (written["max"].dump(), "1.0");
    EXPECT_EQ (written["default"].dump(), "3.4028234663852886e+38");
    EXPECT_EQ (document["control_mapping"]["macros"][0]["targets"][0]["depth"].dump(), "1.0");
    EXPECT_EQ (document["normalization"]["mappings"][0]["confidence"].dump(), "3.4028234663852886e+38");
    EXPECT_EQ (document["provenance"]["confidence"].dump(), "1.0");

    ScratchFolder folder;
    saveTemplate (templ, folder / "t.json");
    // Because every written value is finite, the saved file reads back.
    EXPECT_NO_THROW (loadTemplate (folder / "t.json"));
}

TEST (TemplateFile, FailedWritesLeaveTheOldFileWhole)
{
    ScratchFolder folder;
    const auto path = folder / "t.json";
    saveTemplate (fullTemplate(), path);
    const auto before = readWholeFile (path);

    Template badName;
    // A public name that the JSON writer rejects as text makes saveTemplate throw type_error. The
    // file from the earlier save stays byte for byte as it was.
    badName.public_name = "\xe2\x82";
    EXPECT_THROW (saveTemplate (badName, path), json::type_error);
    EXPECT_EQ (readWholeFile (path), before);

    // Text that is not JSON is kept as a string, and a string must still be UTF-8.
    Template badSource;
    badSource.raw_source = "\xff not json";
    EXPECT_THROW (saveTemplate (badSource, path), json::type_error);
    EXPECT_EQ (readWholeFile (path), before);

    const auto inMissingFolder = folder / "missing" / "t.json";
    // A missing parent folder is reported with the target path.
    EXPECT_EQ (errorOf ([&] { saveTemplate (Template {}, inMissingFolder); }), "cannot write template " + inMissingFolder.string());
    // The scratch folder still holds only t.json, so no failed save left a temporary or partial
    // file beside it.
    EXPECT_EQ (std::distance (fs::directory_iterator (folder.path), fs::directory_iterator()), 1);
}
