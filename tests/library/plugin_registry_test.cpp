/*
 * Tests the plugin registry file: readRegistry turns a JSON file into RegistryEntry values, and
 * writeRegistry writes them back. The RegistryFolder fixture places the file at
 * registry/plugins.json under a scratch root and does not create the registry folder itself.
 * scannedEntry fills every field with a non-default value, and expectSameEntry compares all
 * fourteen fields one by one. The tests pin the reader's defaults, the JSON library's exact
 * messages for malformed input, the sorted layout of the written text, the round trip, and that a
 * failed write leaves the earlier file unchanged.
 */
#include "library/PluginRegistry.h"

#include "tests/library/ScratchFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace vesk::library;

namespace
{
class RegistryFolder : public ::testing::Test
{
protected:
    ScratchFolder scratch;
    fs::path root = scratch.path;
    fs::path file = root / "registry" / "plugins.json";
};

RegistryEntry scannedEntry()
{
    RegistryEntry entry;
    entry.registryId = "r-1";
    entry.format = "vst3";
    entry.path = "/plugins/Caf\xc3\xa9 Synth.vst3";
    entry.vendor = "Acme Audio GmbH";
    entry.product = "Caf\xc3\xa9 Synth";
    entry.uniqueId = "0123ABCD";
    entry.version = "1.2.3";
    // An empty kind is set here so the round trip can show it stays empty instead of turning into
    // the reader's default for a missing kind.
    entry.kind = "";
    entry.architecture = "x64";
    entry.category = "Instrument|Synth";
    entry.discoveredAt = "2024-01-02T03:04:05Z";
    entry.updatedAt = "2024-02-03T04:05:06Z";
    // resolved and source are set away from their defaults. A reader that fell back to defaults
    // would then fail the comparison.
    entry.resolved = false;
    entry.source = "manual";
    return entry;
}

void expectSameEntry (const RegistryEntry& a, const RegistryEntry& b)
{
    EXPECT_EQ (a.registryId, b.registryId);
    EXPECT_EQ (a.format, b.format);
    EXPECT_EQ (a.path, b.path);
    EXPECT_EQ (a.vendor, b.vendor);
    EXPECT_EQ (a.product, b.product);
    EXPECT_EQ (a.uniqueId, b.uniqueId);
    EXPECT_EQ (a.version, b.version);
    EXPECT_EQ (a.kind, b.kind);
    EXPECT_EQ (a.architecture, b.architecture);
    EXPECT_EQ (a.category, b.category);
    EXPECT_EQ (a.discoveredAt, b.discoveredAt);
    EXPECT_EQ (a.updatedAt, b.updatedAt);
    EXPECT_EQ (a.resolved, b.resolved);
    EXPECT_EQ (a.source, b.source);
}
} // namespace

TEST (RegistryEntry, DefaultEntryIsAResolvedVst3ScanWithEmptyKind)
{
    // The default entry matches what the reader fills in for missing members, except kind: it is
    // empty here but "unknown" when read.
    const RegistryEntry entry;
    EXPECT_EQ (entry.format, "vst3");
    EXPECT_EQ (entry.kind, "");
    EXPECT_TRUE (entry.resolved);
    EXPECT_EQ (entry.source, "vst3_scan");
    EXPECT_EQ (entry.registryId + entry.path + entry.vendor + entry.product + entry.uniqueId + entry.version
                   + entry.architecture + entry.category + entry.discoveredAt + entry.updatedAt,
               "");
}

TEST_F (RegistryFolder, MissingRegistryOrAFolderInItsPlaceReadsAsEmpty)
{
    EXPECT_TRUE (readRegistry (file).empty());
    // A directory standing at the file's path also reads as an empty list rather than throwing.
    fs::create_directories (file);
    EXPECT_TRUE (readRegistry (file).empty());
}

TEST_F (RegistryFolder, MissingMembersTakeTheReaderDefaults)
{
    // CRLF line ends and an unknown schema_version are accepted. The first record lacks kind and
    // takes the reader's default, while the second sets kind to an empty string explicitly.
    putFile (file, "{\r\n\"schema_version\": 42,\r\n\"plugins\": [{\"path\": \"/p/A.vst3\"}, {\"kind\": \"\"}]}\r\n");

    const auto entries = readRegistry (file);
    ASSERT_EQ (entries.size(), 2u);
    EXPECT_EQ (entries[0].path, "/p/A.vst3");
    EXPECT_EQ (entries[0].format, "vst3");
    EXPECT_EQ (entries[0].kind, "unknown"); // the reader's default, not the record's
    EXPECT_TRUE (entries[0].resolved);
    EXPECT_EQ (entries[0].source, "vst3_scan");
    EXPECT_EQ (entries[0].registryId + entries[0].vendor + entries[0].product + entries[0].uniqueId + entries[0].version
                   + entries[0].architecture + entries[0].category + entries[0].discoveredAt + entries[0].updatedAt,
               "");
    EXPECT_EQ (entries[1].kind, "");

    // Only the first value is read: what follows it is never looked at.
    putFile (file, R"({"plugins": [{"path": "/p/B.vst3"}]} {"plugins": [)");
    ASSERT_EQ (readRegistry (file).size(), 1u);
    EXPECT_EQ (readRegistry (file)[0].path, "/p/B.vst3");

    // A missing, null or empty plugins member each give no entries.
    for (const char* empty : { "{}", R"({"plugins": null})", R"({"plugins": []})" })
    {
        putFile (file, empty);
        EXPECT_TRUE (readRegistry (file).empty()) << empty;
    }
}

TEST_F (RegistryFolder, MalformedRegistryRaisesTheJsonLibraryErrors)
{
    struct Case
    {
        const char* text;
        const char* message;
    };
    // A top-level array or a null record fails at value(). A null string member or a numeric
    // resolved fails at the typed get.
    const Case cases[] = {
        { "{", "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing object key - unexpected end of input; expected string literal" },
        { "[1]", "[json.exception.type_error.306] cannot use value() with array" },
        { R"({"plugins": [null]})", "[json.exception.type_error.306] cannot use value() with null" },
        { R"({"plugins": [{"vendor": null}]})", "[json.exception.type_error.302] type must be string, but is null" },
        { R"({"plugins": [{"resolved": 1}]})", "[json.exception.type_error.302] type must be boolean, but is number" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        putFile (file, c.text);
        try
        {
            readRegistry (file);
            ADD_FAILURE() << "no exception";
        }
        catch (const nlohmann::json::exception& error)
        {
            EXPECT_EQ (std::string (error.what()), c.message);
        }
    }
}

TEST_F (RegistryFolder, WritesEveryMemberInKeyOrderAndMakesTheFolder)
{
    // One default entry is written. The expected text shows members sorted by key, two-space
    // indent, schema_version after plugins, and a final newline.
    ASSERT_TRUE (writeRegistry ({ RegistryEntry {} }, file));
    EXPECT_EQ (readWholeFile (file),
               "{\n"
               "  \"plugins\": [\n"
               "    {\n"
               "      \"architecture\": \"\",\n"
               "      \"category\": \"\",\n"
               "      \"discoveredAt\": \"\",\n"
               "      \"format\": \"vst3\",\n"
               "      \"kind\": \"\",\n"
               "      \"path\": \"\",\n"
               "      \"product\": \"\",\n"
               "      \"registryId\": \"\",\n"
               "      \"resolved\": true,\n"
               "      \"source\": \"vst3_scan\",\n"
               "      \"uniqueId\": \"\",\n"
               "      \"updatedAt\": \"\",\n"
               "      \"vendor\": \"\",\n"
               "      \"version\": \"\"\n"
               "    }\n"
               "  ],\n"
               "  \"schema_version\": 1\n"
               "}\n");
}

TEST_F (RegistryFolder, WrittenEntriesReadBackUnchanged)
{
    const std::vector<RegistryEntry> entries { scannedEntry(), RegistryEntry {} };
    ASSERT_TRUE (writeRegistry (entries, file));
    EXPECT_NE (readWholeFile (file).find ("\"product\": \"Caf\xc3\xa9 Synth\""), std::string::npos);

    const auto read = readRegistry (file);
    ASSERT_EQ (read.size(), 2u);
    expectSameEntry (entries[0], read[0]); // the empty kind stays empty
    expectSameEntry (entries[1], read[1]);
}

TEST_F (RegistryFolder, FailedWritesAreReportedAndKeepTheOldFile)
{
    ASSERT_TRUE (writeRegistry ({ scannedEntry() }, file));
    const auto old = readWholeFile (file);

    auto broken = scannedEntry();
    broken.vendor = "Acme \xed\xa0\x80"; // an encoded surrogate is not UTF-8
    // The invalid vendor makes serialization throw the JSON library's type_error out of
    // writeRegistry. The file written before stays byte for byte the same.
    EXPECT_THROW ((void) writeRegistry ({ RegistryEntry {}, broken }, file), nlohmann::json::type_error);
    EXPECT_EQ (readWholeFile (file), old);

    // The registry folder cannot be made under a file.
    putFile (root / "blocker", "x");
    // Failing to make the folder is reported by returning false rather than by throwing.
    EXPECT_FALSE (writeRegistry ({}, root / "blocker" / "plugins.json"));

    // A folder squatting on the file name cannot be replaced.
    fs::create_directories (root / "taken" / "plugins.json" / "inside");
    EXPECT_FALSE (writeRegistry ({}, root / "taken" / "plugins.json"));
    // The directory in the way is left untouched, along with its contents.
    EXPECT_TRUE (fs::is_directory (root / "taken" / "plugins.json" / "inside"));
}
