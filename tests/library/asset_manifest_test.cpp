/*
 * Tests reading and writing of the asset manifest JSON file. Reading a missing path, or a folder,
 * gives a default manifest with schema_version 1 and no assets, and absent members read as
 * defaults. Malformed JSON or wrong types surface as nlohmann::json exceptions carrying the
 * library's own messages. Writing emits pretty-printed JSON with sorted keys. A missing parent
 * folder makes the write return false. Invalid UTF-8 makes it throw and leaves the existing file
 * unchanged.
 */
#include "library/AssetManifest.h"

#include "tests/library/ScratchFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace vesk::library;

namespace
{
class ManifestFolder : public ::testing::Test
{
protected:
    // Overwrites the manifest with raw text, so tests can feed hand-written JSON.
    void put (const std::string& text) const { writeWholeFile (file, text); }
    std::string contents() const { return readWholeFile (file); }

    ScratchFolder scratch;
    fs::path folder = scratch.path;
    fs::path file = folder / "manifest.json";
};

// Builds a record whose ref and source path derive from the product, with a fixed 16-character
// hash.
AssetRecord record (const std::string& product)
{
    return { "Acme", product, "product_art", "plugins/acme__" + product + ".png", "/art/" + product + "/MST_plugin.png",
             "0123456789abcdef" };
}
} // namespace

TEST_F (ManifestFolder, MissingManifestIsAnEmptyVersionOneManifest)
{
    // The folder case shows that a directory at the path also reads as an empty manifest, not as
    // an error.
    for (const auto& path : { file, folder })
    {
        const auto manifest = readAssetManifest (path);
        EXPECT_EQ (manifest.schema_version, 1);
        EXPECT_TRUE (manifest.assets.empty());
    }

    const AssetManifest fresh;
    EXPECT_EQ (fresh.schema_version, 1);
    EXPECT_TRUE (fresh.assets.empty());
}

TEST_F (ManifestFolder, RecordsAreWrittenWithEveryMemberInKeyOrder)
{
    AssetManifest manifest;
    // The default record checks that empty strings are still written out, not omitted.
    manifest.assets = { record ("synth"), AssetRecord {} };
    ASSERT_TRUE (writeAssetManifest (manifest, file));
    // Members come out alphabetically, as nlohmann::json orders object keys, with two-space
    // indentation and a final newline.
    EXPECT_EQ (contents(),
               "{\n"
               "  \"assets\": [\n"
               "    {\n"
               "      \"kind\": \"product_art\",\n"
               "      \"product\": \"synth\",\n"
               "      \"ref\": \"plugins/acme__synth.png\",\n"
               "      \"source_hash\": \"0123456789abcdef\",\n"
               "      \"source_path\": \"/art/synth/MST_plugin.png\",\n"
               "      \"vendor\": \"Acme\"\n"
               "    },\n"
               "    {\n"
               "      \"kind\": \"\",\n"
               "      \"product\": \"\",\n"
               "      \"ref\": \"\",\n"
               "      \"source_hash\": \"\",\n"
               "      \"source_path\": \"\",\n"
               "      \"vendor\": \"\"\n"
               "    }\n"
               "  ],\n"
               "  \"schema_version\": 1\n"
               "}\n");

    const auto read = readAssetManifest (file);
    ASSERT_EQ (read.assets.size(), 2u);
    EXPECT_EQ (read.assets[0].vendor, "Acme");
    EXPECT_EQ (read.assets[0].product, "synth");
    EXPECT_EQ (read.assets[0].kind, "product_art");
    EXPECT_EQ (read.assets[0].ref, "plugins/acme__synth.png");
    EXPECT_EQ (read.assets[0].source_path, "/art/synth/MST_plugin.png");
    EXPECT_EQ (read.assets[0].source_hash, "0123456789abcdef");
    EXPECT_EQ (read.assets[1].ref, "");
}

TEST_F (ManifestFolder, SchemaVersionIsKeptAsFound)
{
    struct Case
    {
        const char* text;
        int version;
        std::size_t assets;
    };
    // A null assets value reads as no assets, and text after the first JSON value is ignored. 1e99
    // comes back as the largest int.
    const Case cases[] = {
        { R"({"schema_version": 7, "assets": [{"ref": "plugins/a__b.png"}]})", 7, 1 },
        { R"({"schema_version": -3})", -3, 0 },
        { R"({"assets": null})", 1, 0 },
        { "{}\r\n", 1, 0 },
        { R"({"schema_version": 3, "assets": [{}]} and then [not json)", 3, 1 }, // only the first value is read
        { R"({"schema_version": 1e99})", 2147483647, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        put (c.text);
        const auto manifest = readAssetManifest (file);
        EXPECT_EQ (manifest.schema_version, c.version);
        EXPECT_EQ (manifest.assets.size(), c.assets);
    }

    // A record missing members reads them as empty strings. A rewrite keeps the version that was
    // read instead of resetting it to 1.
    put (R"({"schema_version": 7, "assets": [{"vendor": "Acme"}]})");
    const auto manifest = readAssetManifest (file);
    EXPECT_EQ (manifest.assets.at (0).product, "");
    ASSERT_TRUE (writeAssetManifest (manifest, file));
    EXPECT_NE (contents().find ("\"schema_version\": 7\n"), std::string::npos);
}

TEST_F (ManifestFolder, MalformedManifestRaisesTheJsonLibraryErrors)
{
    struct Case
    {
        const char* text;
        const char* message;
    };
    // The value() errors for a top-level null and a string asset show that members are read
    // through value() with defaults. A string version or a null ref fails the type conversion.
    const Case cases[] = {
        { "", "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal" },
        { "null", "[json.exception.type_error.306] cannot use value() with null" },
        { R"({"schema_version": "1"})", "[json.exception.type_error.302] type must be number, but is string" },
        { R"({"assets": ["x"]})", "[json.exception.type_error.306] cannot use value() with string" },
        { R"({"assets": [{"ref": null}]})", "[json.exception.type_error.302] type must be string, but is null" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        put (c.text);
        try
        {
            readAssetManifest (file);
            // Reached only when readAssetManifest returned normally.
            ADD_FAILURE() << "no exception";
        }
        catch (const nlohmann::json::exception& error)
        {
            EXPECT_EQ (std::string (error.what()), c.message);
        }
    }
}

TEST_F (ManifestFolder, FailedWritesAreReportedAndKeepTheOldManifest)
{
    AssetManifest manifest;
    manifest.assets = { record ("synth") };
    ASSERT_TRUE (writeAssetManifest (manifest, file));
    const auto old = contents();

    manifest.assets.push_back (record ("pad"));
    // The earlier valid record does not stop the dump from throwing on this path.
    manifest.assets.back().source_path = "/art/\xc0\xaf/MST_plugin.png"; // an overlong form is not UTF-8
    EXPECT_THROW ((void) writeAssetManifest (manifest, file), nlohmann::json::type_error);
    // After the throw the file still holds its earlier content.
    EXPECT_EQ (contents(), old);

    // The folder is not created by the writer.
    EXPECT_FALSE (writeAssetManifest (AssetManifest {}, folder / "no-such-folder" / "manifest.json"));
    // The writer returns false instead of throwing, and leaves no folder behind.
    EXPECT_FALSE (fs::exists (folder / "no-such-folder"));
}
