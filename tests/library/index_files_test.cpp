#include "library/IndexFiles.h"

#include "tests/library/ScratchFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace vesk::library;

namespace
{
class IndexFolder : public ::testing::Test
{
protected:
    void SetUp() override { fs::create_directories (layout().index); }

    LibraryLayout layout() const { return LibraryLayout (root); }
    fs::path browserFile() const { return layout().index / "browser-index.json"; }
    fs::path pluginFile() const { return layout().index / "plugin-index.json"; }

    ScratchFolder scratch;
    fs::path root = scratch.path;
};

BrowserCard fullBrowserCard (const std::string& id)
{
    BrowserCard card;
    card.presetId = id;
    card.title = "Glass Pad";
    card.subtitle = u8"Acme \u00b7 Big Synth";
    card.imageRef = "assets/plugins/acme__big-synth.png";
    card.category = "Pad";
    card.character = u8"Warm \u00b7 Wide";
    card.vendor = "Acme";
    card.product = "Big Synth";
    card.favorite = true;
    card.kind = "instrument";
    card.bank = "Factory";
    card.pack = "Essentials";
    card.author = "R. Moog";
    card.loadMechanism = "vst3_state";
    card.loadRef = "plugin-states/" + id + ".vststate";
    card.sourceDependent = true;
    card.pluginPath = "/plugins/Big Synth.vst3";
    card.pluginFormat = "vst3";
    card.pluginUniqueId = "ABCD1234";
    card.macros = { { 3, "Cutoff" }, { 7, "Drive" } };
    return card;
}

void expectSameCards (const std::vector<BrowserCard>& expected, const std::vector<BrowserCard>& actual)
{
    ASSERT_EQ (expected.size(), actual.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (i);
        const auto& a = expected[i];
        const auto& b = actual[i];
        EXPECT_EQ (a.presetId, b.presetId);
        EXPECT_EQ (a.title, b.title);
        EXPECT_EQ (a.subtitle, b.subtitle);
        EXPECT_EQ (a.imageRef, b.imageRef);
        EXPECT_EQ (a.category, b.category);
        EXPECT_EQ (a.character, b.character);
        EXPECT_EQ (a.vendor, b.vendor);
        EXPECT_EQ (a.product, b.product);
        EXPECT_EQ (a.favorite, b.favorite);
        EXPECT_EQ (a.kind, b.kind);
        EXPECT_EQ (a.bank, b.bank);
        EXPECT_EQ (a.pack, b.pack);
        EXPECT_EQ (a.author, b.author);
        EXPECT_EQ (a.loadMechanism, b.loadMechanism);
        EXPECT_EQ (a.loadRef, b.loadRef);
        EXPECT_EQ (a.sourceDependent, b.sourceDependent);
        EXPECT_EQ (a.pluginPath, b.pluginPath);
        EXPECT_EQ (a.pluginFormat, b.pluginFormat);
        EXPECT_EQ (a.pluginUniqueId, b.pluginUniqueId);
        ASSERT_EQ (a.macros.size(), b.macros.size());
        for (std::size_t m = 0; m < a.macros.size(); ++m)
        {
            EXPECT_EQ (a.macros[m].paramIndex, b.macros[m].paramIndex);
            EXPECT_EQ (a.macros[m].label, b.macros[m].label);
        }
    }
}

void expectSameCards (const std::vector<PluginCard>& expected, const std::vector<PluginCard>& actual)
{
    ASSERT_EQ (expected.size(), actual.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (i);
        const auto& a = expected[i];
        const auto& b = actual[i];
        EXPECT_EQ (a.pluginId, b.pluginId);
        EXPECT_EQ (a.vendor, b.vendor);
        EXPECT_EQ (a.product, b.product);
        EXPECT_EQ (a.type, b.type);
        EXPECT_EQ (a.imageRef, b.imageRef);
        EXPECT_EQ (a.presetCount, b.presetCount);
        EXPECT_EQ (a.categories, b.categories);
        EXPECT_EQ (a.source, b.source);
        EXPECT_EQ (a.path, b.path);
        EXPECT_EQ (a.format, b.format);
        EXPECT_EQ (a.uniqueId, b.uniqueId);
    }
}
} // namespace

TEST (IndexCards, DefaultCardsAreEmpty)
{
    const BrowserCard card;
    EXPECT_TRUE (card.presetId.empty() && card.title.empty() && card.kind.empty() && card.pluginUniqueId.empty());
    EXPECT_FALSE (card.favorite);
    EXPECT_FALSE (card.sourceDependent);
    EXPECT_TRUE (card.macros.empty());

    const PluginCard plugin;
    EXPECT_EQ (plugin.type, "");
    EXPECT_EQ (plugin.source, "");
    EXPECT_EQ (plugin.presetCount, 0);
    EXPECT_TRUE (plugin.categories.empty());
}

TEST_F (IndexFolder, MissingIndexReadsAsNoCards)
{
    EXPECT_TRUE (readBrowserIndex (layout()).empty());
    EXPECT_TRUE (readPluginIndex (layout()).empty());

    // No index folder at all.
    const LibraryLayout elsewhere (root / "no-such-library");
    EXPECT_TRUE (readBrowserIndex (elsewhere).empty());
    EXPECT_TRUE (readPluginIndex (elsewhere).empty());
}

TEST_F (IndexFolder, FolderOrFifoInPlaceOfTheIndexReadsAsMissing)
{
    fs::create_directory (browserFile());
    ASSERT_EQ (::mkfifo (pluginFile().c_str(), 0600), 0);

    EXPECT_TRUE (readBrowserIndex (layout()).empty());
    EXPECT_TRUE (readPluginIndex (layout()).empty()); // must not block on the FIFO
}

TEST_F (IndexFolder, BrowserIndexReadingRules)
{
    struct Case
    {
        const char* text;
        std::size_t cards;
    };
    const Case cases[] = {
        { "{}", 0 },
        { R"({"cards": null})", 0 },
        { R"({"cards": []})", 0 },
        { R"({"schema_version": 99, "cards": [{"presetId": "a"}]})", 1 },
        { R"({"schema_version": "five", "cards": [{"presetId": "a"}]})", 1 },
        { "{\r\n  \"cards\": [\r\n    {\"presetId\": \"a\"}\r\n  ]\r\n}\r\n", 1 }, // CR LF lines
        { R"({"cards": [{"presetId": "a"}]} trailing text is never looked at)", 1 },
        { R"({"cards": [{"presetId": "a"}, {"presetId": "a"}, {}]})", 3 }, // nothing de-duplicated
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        writeWholeFile (browserFile(), c.text);
        const auto cards = readBrowserIndex (layout());
        ASSERT_EQ (cards.size(), c.cards);
        if (c.cards > 0)
        {
            EXPECT_EQ (cards[0].presetId, "a");
            EXPECT_EQ (cards[0].title, "");
            EXPECT_EQ (cards[0].loadMechanism, "");
            EXPECT_FALSE (cards[0].favorite);
            EXPECT_FALSE (cards[0].sourceDependent);
            EXPECT_TRUE (cards[0].macros.empty());
        }
    }
}

TEST_F (IndexFolder, MacroElementsTakeDefaultsAndAreNotCapped)
{
    nlohmann::json macros = nlohmann::json::array();
    macros.push_back ({ { "label", "Cutoff" } });
    macros.push_back ({ { "paramIndex", 4 } });
    for (int i = 2; i < 12; ++i)
        macros.push_back ({ { "paramIndex", i }, { "label", "M" + std::to_string (i) } });
    writeWholeFile (browserFile(), nlohmann::json { { "cards", { { { "macros", macros } } } } }.dump());

    const auto cards = readBrowserIndex (layout());
    ASSERT_EQ (cards.size(), 1u);
    ASSERT_EQ (cards[0].macros.size(), 12u);
    EXPECT_EQ (cards[0].macros[0].paramIndex, 0);
    EXPECT_EQ (cards[0].macros[0].label, "Cutoff");
    EXPECT_EQ (cards[0].macros[1].paramIndex, 4);
    EXPECT_EQ (cards[0].macros[1].label, "");
    EXPECT_EQ (cards[0].macros[11].paramIndex, 11);
    EXPECT_EQ (cards[0].macros[11].label, "M11");
}

TEST_F (IndexFolder, PluginIndexDefaultsDifferFromTheRecord)
{
    writeWholeFile (pluginFile(), R"({"plugins": [{"pluginId": "acme__synth"}, {"type": "", "source": "both"}]})");

    const auto cards = readPluginIndex (layout());
    ASSERT_EQ (cards.size(), 2u);
    EXPECT_EQ (cards[0].pluginId, "acme__synth");
    EXPECT_EQ (cards[0].type, "instrument");
    EXPECT_EQ (cards[0].source, "nks");
    EXPECT_EQ (cards[0].presetCount, 0);
    EXPECT_TRUE (cards[0].categories.empty());
    EXPECT_EQ (cards[0].vendor, "");
    EXPECT_EQ (cards[0].uniqueId, "");
    EXPECT_EQ (cards[1].type, ""); // present but empty stays empty
    EXPECT_EQ (cards[1].source, "both");

    writeWholeFile (pluginFile(), R"({"plugins": []})");
    EXPECT_TRUE (readPluginIndex (layout()).empty());
}

TEST_F (IndexFolder, OutOfRangeCountsAreClampedNotWrapped)
{
    struct Case
    {
        const char* count;
        int expected;
    };
    const Case cases[] = {
        { "3", 3 },
        { "3.9", 3 },
        { "-2", -2 },
        { "4294967296", INT_MAX },
        { "-4294967296", INT_MIN },
        { "18446744073709551615", INT_MAX },
        { "1e300", INT_MAX },
        { "-1e300", INT_MIN },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.count);
        writeWholeFile (pluginFile(), std::string (R"({"plugins": [{"presetCount": )") + c.count + "}]}");
        writeWholeFile (browserFile(), std::string (R"({"cards": [{"macros": [{"paramIndex": )") + c.count + "}]}]}");
        EXPECT_EQ (readPluginIndex (layout()).at (0).presetCount, c.expected);
        EXPECT_EQ (readBrowserIndex (layout()).at (0).macros.at (0).paramIndex, c.expected);
    }
}

TEST_F (IndexFolder, MalformedIndexesRaiseTheJsonLibraryErrors)
{
    enum Which { browser, plugins };
    struct Case
    {
        Which which;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        { browser, "", "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal" },
        { plugins, "{\"plugins\": [", "[json.exception.parse_error.101] parse error at line 1, column 14: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal" },
        { browser, "[]", "[json.exception.type_error.306] cannot use value() with array" },
        { plugins, "\"text\"", "[json.exception.type_error.306] cannot use value() with string" },
        { browser, R"({"cards": [1]})", "[json.exception.type_error.306] cannot use value() with number" },
        { browser, R"({"cards": "abc"})", "[json.exception.type_error.306] cannot use value() with string" },
        { browser, R"({"cards": [{"title": null}]})", "[json.exception.type_error.302] type must be string, but is null" },
        { browser, R"({"cards": [{"favorite": "yes"}]})", "[json.exception.type_error.302] type must be boolean, but is string" },
        { browser, R"({"cards": [{"macros": [{"paramIndex": null}]}]})", "[json.exception.type_error.302] type must be number, but is null" },
        { browser, R"({"cards": [{"macros": [7]}]})", "[json.exception.type_error.306] cannot use value() with number" },
        { browser, R"({"cards": [{"macros": [{"label": 5}]}]})", "[json.exception.type_error.302] type must be string, but is number" },
        { plugins, R"({"plugins": [{"presetCount": "3"}]})", "[json.exception.type_error.302] type must be number, but is string" },
        { plugins, R"({"plugins": [{"categories": "Synth"}]})", "[json.exception.type_error.302] type must be array, but is string" },
        { plugins, R"({"plugins": [{"categories": ["Synth", 2]}]})", "[json.exception.type_error.302] type must be string, but is number" },
        { plugins, R"({"plugins": [{"type": null}]})", "[json.exception.type_error.302] type must be string, but is null" },
        { plugins, R"({"plugins": [{"pluginId": "a"}, null]})", "[json.exception.type_error.306] cannot use value() with null" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        writeWholeFile (c.which == browser ? browserFile() : pluginFile(), c.text);
        try
        {
            if (c.which == browser)
                readBrowserIndex (layout());
            else
                readPluginIndex (layout());
            ADD_FAILURE() << "no exception";
        }
        catch (const nlohmann::json::exception& error)
        {
            EXPECT_EQ (std::string (error.what()), c.message);
        }
        fs::remove (browserFile());
        fs::remove (pluginFile());
    }
}

TEST_F (IndexFolder, EmptyCardsAreWrittenWithEveryMember)
{
    ASSERT_TRUE (writeBrowserIndex ({ BrowserCard {} }, layout()));
    EXPECT_EQ (readWholeFile (browserFile()),
               "{\n"
               "  \"cards\": [\n"
               "    {\n"
               "      \"author\": \"\",\n"
               "      \"bank\": \"\",\n"
               "      \"category\": \"\",\n"
               "      \"character\": \"\",\n"
               "      \"favorite\": false,\n"
               "      \"imageRef\": \"\",\n"
               "      \"kind\": \"\",\n"
               "      \"loadMechanism\": \"\",\n"
               "      \"loadRef\": \"\",\n"
               "      \"macros\": [],\n"
               "      \"pack\": \"\",\n"
               "      \"pluginFormat\": \"\",\n"
               "      \"pluginPath\": \"\",\n"
               "      \"pluginUniqueId\": \"\",\n"
               "      \"presetId\": \"\",\n"
               "      \"product\": \"\",\n"
               "      \"sourceDependent\": false,\n"
               "      \"subtitle\": \"\",\n"
               "      \"title\": \"\",\n"
               "      \"vendor\": \"\"\n"
               "    }\n"
               "  ],\n"
               "  \"schema_version\": 5\n"
               "}\n");

    ASSERT_TRUE (writePluginIndex ({ PluginCard {} }, layout()));
    EXPECT_EQ (readWholeFile (pluginFile()),
               "{\n"
               "  \"plugins\": [\n"
               "    {\n"
               "      \"categories\": [],\n"
               "      \"format\": \"\",\n"
               "      \"imageRef\": \"\",\n"
               "      \"path\": \"\",\n"
               "      \"pluginId\": \"\",\n"
               "      \"presetCount\": 0,\n"
               "      \"product\": \"\",\n"
               "      \"source\": \"\",\n"
               "      \"type\": \"\",\n"
               "      \"uniqueId\": \"\",\n"
               "      \"vendor\": \"\"\n"
               "    }\n"
               "  ],\n"
               "  \"schema_version\": 1\n"
               "}\n");

    ASSERT_TRUE (writeBrowserIndex ({}, layout()));
    EXPECT_EQ (readWholeFile (browserFile()), "{\n  \"cards\": [],\n  \"schema_version\": 5\n}\n");
}

TEST_F (IndexFolder, MacrosAndNonAsciiTextAreWrittenRaw)
{
    BrowserCard card;
    card.title = "Caf\xc3\xa9 Keys";
    card.macros = { { 2, "Tone" } };
    ASSERT_TRUE (writeBrowserIndex ({ card }, layout()));

    const auto text = readWholeFile (browserFile());
    EXPECT_NE (text.find ("\"title\": \"Caf\xc3\xa9 Keys\""), std::string::npos);
    EXPECT_EQ (text.find ("\\u"), std::string::npos);
    EXPECT_NE (text.find ("      \"macros\": [\n"
                          "        {\n"
                          "          \"label\": \"Tone\",\n"
                          "          \"paramIndex\": 2\n"
                          "        }\n"
                          "      ],\n"),
               std::string::npos);
}

TEST_F (IndexFolder, WrittenCardsReadBackUnchangedAndInOrder)
{
    const std::vector<BrowserCard> cards { fullBrowserCard ("b"), BrowserCard {}, fullBrowserCard ("a") };
    ASSERT_TRUE (writeBrowserIndex (cards, layout()));
    expectSameCards (cards, readBrowserIndex (layout()));

    PluginCard plugin;
    plugin.pluginId = "acme__big-synth";
    plugin.vendor = "Acme";
    plugin.product = "Big Synth";
    plugin.type = "fx";
    plugin.imageRef = "assets/plugins/acme__big-synth.png";
    plugin.presetCount = 42;
    plugin.categories = { "Pad", "Bass" };
    plugin.source = "both";
    plugin.path = "/plugins/Big Synth.vst3";
    plugin.format = "vst3";
    plugin.uniqueId = "ABCD";
    const std::vector<PluginCard> plugins { plugin, PluginCard {} };
    ASSERT_TRUE (writePluginIndex (plugins, layout()));
    expectSameCards (plugins, readPluginIndex (layout()));
}

TEST_F (IndexFolder, FailedWritesLeaveTheOldIndexWhole)
{
    ASSERT_TRUE (writeBrowserIndex ({ fullBrowserCard ("kept") }, layout()));
    ASSERT_TRUE (writePluginIndex ({ PluginCard {} }, layout()));
    const auto oldBrowser = readWholeFile (browserFile());
    const auto oldPlugins = readWholeFile (pluginFile());

    // Text that is not UTF-8 stops the dump part-way: the error reaches the caller, the file stays.
    auto broken = fullBrowserCard ("x");
    broken.title = "bad \xff byte";
    EXPECT_THROW ((void) writeBrowserIndex ({ fullBrowserCard ("first"), broken }, layout()), nlohmann::json::type_error);
    EXPECT_EQ (readWholeFile (browserFile()), oldBrowser);

    PluginCard brokenPlugin;
    brokenPlugin.categories = { "ok", "\xc3" };
    EXPECT_THROW ((void) writePluginIndex ({ brokenPlugin }, layout()), nlohmann::json::type_error);
    EXPECT_EQ (readWholeFile (pluginFile()), oldPlugins);

    // No index folder: reported, not pretended.
    EXPECT_FALSE (writeBrowserIndex ({}, LibraryLayout (root / "missing")));
    EXPECT_FALSE (writePluginIndex ({}, LibraryLayout (root / "missing")));

    // Nothing but the two index files is left in the folder (no temporary files).
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator (layout().index))
        ++entries;
    EXPECT_EQ (entries, 2u);
}
