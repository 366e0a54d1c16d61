// The registry of hand-located plug-in files: its exact file bytes, reading what others wrote,
// and looking up remembered bundles. Tests run with HOME in the build tree, so the registry lives
// in build/test-home/.config/VeskRack.
#include "app/vesk-rack-app/host/PluginPathRegistry.h"

#include <gtest/gtest.h>

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// Returns the file's bytes unchanged, CR and NUL included, so the comparisons below check line
// ends and escapes byte for byte rather than as decoded text.
std::string fileBytes (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return std::string (static_cast<const char*> (data.getData()), data.getSize());
}

class PluginPathRegistryTest : public ::testing::Test
{
protected:
    // Both SetUp and TearDown delete the registry's folder, so each test starts with no registry
    // file and leaves none behind for the next test.
    void SetUp() override { folder().deleteRecursively(); }
    void TearDown() override { folder().deleteRecursively(); }

    // The folder is derived from registryFile each time, so it follows whatever HOME the tests run
    // with.
    static juce::File folder() { return PluginPathRegistry::registryFile().getParentDirectory(); }

    // Stands in for a file written by another program: the folder is created first. The false,
    // false, nullptr arguments write the text without a byte-order mark and without rewriting line
    // ends, so the mixed "\n" and "\r\n" below reach the reader as given.
    static void writeRegistry (const char* text)
    {
        folder().createDirectory();
        PluginPathRegistry::registryFile().replaceWithText (utf8 (text), false, false, nullptr);
    }
};

TEST_F (PluginPathRegistryTest, LivesInTheUsersApplicationDataFolder)
{
    // The static registryFile and the file field of a freshly constructed registry must both
    // resolve to HOME/.config/VeskRack/plugin-paths.json.
    const auto expected = juce::File (juce::String (std::getenv ("HOME")))
                              .getChildFile (".config/VeskRack/plugin-paths.json");
    EXPECT_EQ (PluginPathRegistry::registryFile(), expected);
    EXPECT_EQ (PluginPathRegistry().file, expected);
}

TEST_F (PluginPathRegistryTest, WithoutAFileTheMapIsEmptyAndNothingIsCreated)
{
    PluginPathRegistry registry;
    EXPECT_TRUE (registry.paths.empty());
    EXPECT_FALSE (registry.lookup ("vendor__product").has_value());
    // Reading an absent registry must not create anything, not even the folder.
    EXPECT_FALSE (folder().exists());
}

TEST_F (PluginPathRegistryTest, SavedFileHasTheFixedLayoutWithCrLfLineEnds)
{
    PluginPathRegistry registry;
    // An empty map still writes the full skeleton, with one blank CRLF line between the brackets
    // of "entries".
    registry.save();
    EXPECT_EQ (fileBytes (registry.file), "{\r\n  \"version\": 1,\r\n  \"entries\": [\r\n\r\n  ]\r\n}\r\n");

    // Writing to paths directly saves nothing. The remember call that follows both adds its entry
    // and saves, so the file then holds both entries, ordered by slug ("alpha__pad" before
    // "zeta__bass"). Each backslash appears doubled in the file, and the last entry has no
    // trailing comma.
    registry.paths["zeta__bass"] = "C:\\Plugins\\Bass.vst3";
    registry.remember ("alpha__pad", juce::File ("/opt/vst3/Pad.vst3"));
    EXPECT_EQ (fileBytes (registry.file),
               "{\r\n"
               "  \"version\": 1,\r\n"
               "  \"entries\": [\r\n"
               "    { \"slug\": \"alpha__pad\", \"path\": \"/opt/vst3/Pad.vst3\" },\r\n"
               "    { \"slug\": \"zeta__bass\", \"path\": \"C:\\\\Plugins\\\\Bass.vst3\" }\r\n"
               "  ]\r\n"
               "}\r\n");
}

TEST_F (PluginPathRegistryTest, StringsEscapeOnlyQuotesBackslashesAndControlCharacters)
{
    struct Case
    {
        std::string path;
        std::string written;
    };
    const std::vector<Case> cases {
        { u8"/Plug-ins/Süß ♫.vst3", u8"\"/Plug-ins/Süß ♫.vst3\"" },
        { "/a \"quoted\" name", "\"/a \\\"quoted\\\" name\"" },
        { "tab\there", "\"tab\\there\"" },
        { "lines\nand\rfeeds\f\b", "\"lines\\nand\\rfeeds\\f\\b\"" },
        { std::string ("bell\a, unit\x1f, nul") + '\0' + ".", "\"bell\\u0007, unit\\u001f, nul\\u0000.\"" },
        { "slash / and del \x7f", "\"slash / and del \x7f\"" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.written);
        PluginPathRegistry registry;
        registry.paths = { { "k", c.path } };
        registry.save();
        // Every case is saved as a single entry under the key "k", so only the quoted path differs
        // from the fixed layout.
        EXPECT_EQ (fileBytes (registry.file),
                   "{\r\n  \"version\": 1,\r\n  \"entries\": [\r\n    { \"slug\": \"k\", \"path\": " + c.written + " }\r\n  ]\r\n}\r\n");

        // What it writes, it reads back whole (juce::String ends a text at a NUL, so that one can't).
        if (c.path.find ('\0') == std::string::npos)
        {
            // A registry constructed afresh reads the file just written and must yield the
            // identical map.
            EXPECT_EQ (PluginPathRegistry().paths, registry.paths);
        }
    }
}

TEST_F (PluginPathRegistryTest, RememberedPathsSurviveARestartWithNonAsciiKeysAndPaths)
{
    // The bundle lies outside the registry folder, and both its folder and file names leave ASCII,
    // so the UTF-8 round trip covers the path as well as the key.
    const auto bundle = folder().getSiblingFile (utf8 (u8"Plug-ins Ärger")).getChildFile (utf8 (u8"Sÿnth ♫.vst3"));
    {
        PluginPathRegistry registry;
        registry.remember (u8"vendör__sÿnth", bundle);
        registry.remember ("acme__bass", juce::File ("/nowhere/Bass.vst3"));
        // Remembering the same slug twice replaces the path; only "/elsewhere" may survive.
        registry.remember ("acme__bass", juce::File ("/elsewhere/Bass.vst3"));
    }
    // The first registry has been destroyed, so this one can only know the entries from the file
    // on disk.
    PluginPathRegistry again;
    EXPECT_EQ (again.paths, (std::map<std::string, std::string> {
                                { "acme__bass", "/elsewhere/Bass.vst3" },
                                { u8"vendör__sÿnth", bundle.getFullPathName().toStdString() } }));
}

TEST_F (PluginPathRegistryTest, ReadingTakesWhatItCanAndSkipsEntriesWithoutAKey)
{
    // The file has mixed line ends and no "version" field. Entries with no slug, an empty slug, or
    // that are not objects are skipped. A missing path becomes "", the number 42 is taken as the
    // text "42", and a repeated slug keeps its last path.
    writeRegistry ("{\r\n \"entries\": [\n"
                   "  { \"slug\": \"a__one\", \"path\": \"/first\" },\n"
                   "  { \"path\": \"/no-slug\" },\n"
                   "  { \"slug\": \"\", \"path\": \"/empty-slug\" },\n"
                   "  \"not an object\",\n"
                   "  { \"slug\": \"b__two\" },\n"
                   "  { \"slug\": \"c__three\", \"path\": 42 },\n"
                   "  { \"slug\": \"a__one\", \"path\": \"/second\" }\n"
                   "] }");
    PluginPathRegistry registry;
    EXPECT_EQ (registry.paths, (std::map<std::string, std::string> {
                                   { "a__one", "/second" }, { "b__two", "" }, { "c__three", "42" } }));
    // An entry with an empty path stays in the map, but lookup yields nothing for it.
    EXPECT_FALSE (registry.lookup ("b__two").has_value());
}

TEST_F (PluginPathRegistryTest, AFileOfTheWrongShapeYieldsNothingAndIsRewrittenInTheStandardForm)
{
    // Four wrong shapes: "entries" as an object, an array at the top level, text cut off
    // mid-entry, and an empty file.
    for (const auto* text : { "{ \"version\": 1, \"entries\": { \"slug\": \"a\", \"path\": \"/p\" } }",
                              "[ { \"slug\": \"a\", \"path\": \"/p\" } ]",
                              "{ \"entries\": [ { \"slug\": \"a\", ",
                              "" })
    {
        SCOPED_TRACE (text);
        writeRegistry (text);
        PluginPathRegistry registry;
        EXPECT_TRUE (registry.paths.empty());

        // The next save after such a read replaces the whole file in the standard form, with
        // nothing of the old text left.
        registry.remember ("k", juce::File ("/p.vst3"));
        EXPECT_EQ (fileBytes (registry.file),
                   "{\r\n  \"version\": 1,\r\n  \"entries\": [\r\n    { \"slug\": \"k\", \"path\": \"/p.vst3\" }\r\n  ]\r\n}\r\n");
    }
}

TEST_F (PluginPathRegistryTest, AFailedSaveKeepsTheMapAndWhatStandsInTheFilesPlace)
{
    // A folder where the file belongs cannot be replaced by a file.
    const auto inTheWay = PluginPathRegistry::registryFile();
    // create() on the child also creates its parents, so a directory named like the registry file
    // now occupies the file's place.
    ASSERT_TRUE (inTheWay.getChildFile ("kept").create());

    PluginPathRegistry registry;
    EXPECT_TRUE (registry.paths.empty());
    // Saving must fail here, yet remember neither throws nor drops the entry from the map.
    registry.remember ("acme__bass", juce::File ("/opt/vst3/Bass.vst3"));

    EXPECT_EQ (registry.paths, (std::map<std::string, std::string> { { "acme__bass", "/opt/vst3/Bass.vst3" } }));
    EXPECT_TRUE (inTheWay.getChildFile ("kept").existsAsFile());
    // A count of one means the folder holds only the directory in the way.
    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "no temporary file left";
}

TEST_F (PluginPathRegistryTest, LookupFindsAnExistingBundleFolderOnly)
{
    const auto bundle = folder().getSiblingFile ("located").getChildFile ("Found.vst3");
    // Creating Contents makes Found.vst3 an existing directory, the shape lookup accepts.
    ASSERT_TRUE (bundle.getChildFile ("Contents").createDirectory());

    PluginPathRegistry registry;
    registry.remember ("acme__found", bundle);
    ASSERT_TRUE (registry.lookup ("acme__found").has_value());
    EXPECT_EQ (*registry.lookup ("acme__found"), bundle);
    EXPECT_FALSE (registry.lookup ("acme__other").has_value());

    // Once the bundle is removed, lookup yields nothing, but the entry is not erased from the map.
    bundle.getParentDirectory().deleteRecursively();
    EXPECT_FALSE (registry.lookup ("acme__found").has_value());
    EXPECT_EQ (registry.paths.count ("acme__found"), 1u); // a stale entry stays
}
} // namespace
