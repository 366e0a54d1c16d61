/*
 * Tests the library's index-file readers and writers against reference implementations and against
 * fixed expected text, for both browser-index.json and plugin-index.json in a layout's index
 * folder. The IndexFolder fixture gives each test a fresh scratch root with the index folder
 * already made. Its two helpers run the real reader or writer and the reference one on the same
 * input, and require the same error text and the same cards or bytes. The tests cover defaults,
 * missing or odd files, number clamping, exact JSON-library messages, output layout, round trips,
 * progress counts, failed writes that keep the old file, and text that crosses the reader's and
 * writer's piece boundaries.
 */
#include "library/IndexFiles.h"

#include "tests/library/ReferenceIndexFiles.h"
#include "tests/library/ScratchFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <string>

namespace fs = std::filesystem;
using namespace vesk::library;

namespace
{
// Fixture shared by every TEST_F below. All paths hang off `root`, so each test works in its own
// scratch folder and sees no files from another test.
class IndexFolder : public ::testing::Test
{
protected:
    // The index folder is made up front so that the writers have a place to write; tests that need
    // a missing folder build a second layout under a path that is never created.
    void SetUp() override { fs::create_directories (layout().index); }

    // A layout is rebuilt from `root` on each call; its `index` member is the folder that holds
    // both index files.
    LibraryLayout layout() const { return LibraryLayout (root); }
    // The tests read and write these names directly, so the readers and writers must use exactly
    // these file names inside the index folder.
    fs::path browserFile() const { return layout().index / "browser-index.json"; }
    fs::path pluginFile() const { return layout().index / "plugin-index.json"; }

    /** Both index files hold `text`; each reader must give what the document reader gives: the
        same cards, or an error with the same text. Returns whether both readers took it. */
    bool readsAsTheDocumentReader (const std::string& text)
    {
        // The same text goes into both files, so one case tests both readers. A text with only
        // "cards" reads through the plugin reader as a file with no "plugins" member.
        writeWholeFile (browserFile(), text);
        writeWholeFile (pluginFile(), text);

        std::vector<BrowserCard> cards;
        std::vector<BrowserCard> expectedCards;
        // errorOf gives an empty string when the call raises nothing, which the return value below
        // relies on; on an error the assignment is skipped and the vector stays empty.
        const auto error = errorOf ([&] { cards = readBrowserIndex (layout()); });
        // The error texts must match exactly. The cards are compared even when both readers
        // failed, and then both vectors are empty.
        EXPECT_EQ (error, errorOf ([&] { expectedCards = reference::readBrowserIndex (layout()); }));
        EXPECT_TRUE (reference::sameCards (cards, expectedCards));

        std::vector<PluginCard> plugins;
        std::vector<PluginCard> expectedPlugins;
        const auto pluginError = errorOf ([&] { plugins = readPluginIndex (layout()); });
        EXPECT_EQ (pluginError, errorOf ([&] { expectedPlugins = reference::readPluginIndex (layout()); }));
        EXPECT_TRUE (reference::sameCards (plugins, expectedPlugins));

        // Returns true only when both readers accepted the text. A case marked as rejected
        // therefore needs just one of the two readers to fail.
        return error.empty() && pluginError.empty();
    }

    /** Both writers must write the bytes the dump of the document wrote, or raise its error. */
    void writesAsTheDocumentDump (const std::vector<BrowserCard>& cards, const std::vector<PluginCard>& plugins)
    {
        // The reference dump runs first and decides the outcome: its bytes are the expected file
        // content, or its error text is the error the writer must raise.
        std::string expected;
        const auto error = errorOf ([&] { expected = reference::browserIndexText (cards); });
        bool written = false;
        // Only the error text is checked here when the dump fails. Whether the old file survives
        // is checked by the callers.
        EXPECT_EQ (errorOf ([&] { written = writeBrowserIndex (cards, layout()); }), error);
        if (error.empty())
        {
            // A writer that returns normally must also report success before its bytes are
            // compared.
            EXPECT_TRUE (written);
            EXPECT_EQ (readWholeFile (browserFile()), expected);
        }

        // `expected` is reused for the plugin text. It is compared only when the plugin dump
        // raised nothing, and in that case it has been reassigned.
        const auto pluginError = errorOf ([&] { expected = reference::pluginIndexText (plugins); });
        EXPECT_EQ (errorOf ([&] { written = writePluginIndex (plugins, layout()); }), pluginError);
        if (pluginError.empty())
        {
            EXPECT_TRUE (written);
            EXPECT_EQ (readWholeFile (pluginFile()), expected);
        }
    }

    // Declared before `root`, so it is built first and `root` can copy its path during member
    // initialisation.
    ScratchFolder scratch;
    fs::path root = scratch.path;
};

// Sets every member to a value that differs from its default, so a round trip that drops or mixes
// up any member fails. The id also goes into loadRef: "a" gives "plugin-states/a.vststate". The
// subtitle and character hold non-ASCII text.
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

// Compares the cards member by member so that a failure names the field. ASSERT on the size stops
// the loop before it indexes past the shorter vector, and SCOPED_TRACE tags each failure with the
// card's position.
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
        // Asserted before the inner loop for the same reason: the loop indexes both macro lists
        // with one counter.
        ASSERT_EQ (a.macros.size(), b.macros.size());
        for (std::size_t m = 0; m < a.macros.size(); ++m)
        {
            EXPECT_EQ (a.macros[m].paramIndex, b.macros[m].paramIndex);
            EXPECT_EQ (a.macros[m].label, b.macros[m].label);
        }
    }
}

// Same member-by-member check for plugin cards, which have no nested list other than `categories`,
// and that one is compared whole.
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

// Default-constructed cards hold empty strings, false, zero and no list items. PluginCard's type
// and source are empty here, unlike the reader's defaults for absent keys tested further down.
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

// A missing file reads as an empty list rather than raising.
TEST_F (IndexFolder, MissingIndexReadsAsNoCards)
{
    EXPECT_TRUE (readBrowserIndex (layout()).empty());
    EXPECT_TRUE (readPluginIndex (layout()).empty());

    // No index folder at all.
    const LibraryLayout elsewhere (root / "no-such-library");
    EXPECT_TRUE (readBrowserIndex (elsewhere).empty());
    EXPECT_TRUE (readPluginIndex (elsewhere).empty());
}

// A directory and a FIFO sit at the two index paths. Each is expected to read as no cards, and the
// reader must return instead of waiting for a FIFO writer that never comes.
TEST_F (IndexFolder, FolderOrFifoInPlaceOfTheIndexReadsAsMissing)
{
    fs::create_directory (browserFile());
    // ASSERT so that the test stops if the FIFO cannot be created, rather than going on to test a
    // missing file by accident.
    ASSERT_EQ (::mkfifo (pluginFile().c_str(), 0600), 0);

    EXPECT_TRUE (readBrowserIndex (layout()).empty());
    EXPECT_TRUE (readPluginIndex (layout()).empty()); // must not block on the FIFO
}

// An absent, null or empty "cards" gives no cards. schema_version is not checked in any form. CR
// LF line ends are plain white space, text after the top-level object is not read, and repeated or
// empty cards are kept.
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
        // Each case overwrites the same file, so no case depends on an earlier one.
        writeWholeFile (browserFile(), c.text);
        const auto cards = readBrowserIndex (layout());
        ASSERT_EQ (cards.size(), c.cards);
        // The first card holds only presetId, so every other member checked must come back with
        // its default.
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

// A macro without paramIndex gets 0 and one without a label gets "". The loop adds indexes 2
// through 11, which is 10 more macros and 12 in all, and the reader keeps all of them.
TEST_F (IndexFolder, MacroElementsTakeDefaultsAndAreNotCapped)
{
    nlohmann::json macros = nlohmann::json::array();
    macros.push_back ({ { "label", "Cutoff" } });
    macros.push_back ({ { "paramIndex", 4 } });
    for (int i = 2; i < 12; ++i)
        macros.push_back ({ { "paramIndex", i }, { "label", "M" + std::to_string (i) } });
    // The nested braces build {"cards": [{"macros": [...]}]}: the innermost pair is one object and
    // the pair around it is a one-element array. dump() writes compact text.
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

// When a key is absent, the plugin reader fills type with "instrument" and source with "nks". A
// key that is present keeps its value even when that value is an empty string.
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

    // An empty plugin list still reads as no cards, with no default card added.
    writeWholeFile (pluginFile(), R"({"plugins": []})");
    EXPECT_TRUE (readPluginIndex (layout()).empty());
}

// Numbers become int by truncating toward zero (3.9 gives 3) and by saturating at the int limits.
// For example, 4294967296 is 2^32: plain modular conversion would give 0, but the reader gives
// INT_MAX. presetCount and paramIndex follow the same rule.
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
        // The count is spliced into the JSON as raw text, so the reader sees exactly the written
        // number form, exponent and fraction included.
        writeWholeFile (pluginFile(), std::string (R"({"plugins": [{"presetCount": )") + c.count + "}]}");
        writeWholeFile (browserFile(), std::string (R"({"cards": [{"macros": [{"paramIndex": )") + c.count + "}]}]}");
        // at() throws if a card or macro is missing, which fails the test instead of reading out
        // of range.
        EXPECT_EQ (readPluginIndex (layout()).at (0).presetCount, c.expected);
        EXPECT_EQ (readBrowserIndex (layout()).at (0).macros.at (0).paramIndex, c.expected);
    }
}

// The readers raise the JSON library's own exceptions with their exact text. Bad syntax gives
// parse_error.101 with line and column, value() on a non-object gives type_error.306, and a member
// of the wrong type gives type_error.302. A null element in a list counts as a non-object.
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
        // Only the file under test is written. Both files are removed at the end of each loop pass
        // so that no case leaves a file behind for the next.
        writeWholeFile (c.which == browser ? browserFile() : pluginFile(), c.text);
        try
        {
            if (c.which == browser)
                readBrowserIndex (layout());
            else
                readPluginIndex (layout());
            // Reached only when the reader returned normally, which every case here counts as a
            // failure.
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

// The writer puts out every member even when it is empty or false, with keys in alphabetical
// order, two-space indentation and a final newline. The browser file carries schema_version 5 and
// the plugin file carries 1.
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

    // An empty list still writes the "cards" member as an empty array together with the schema
    // version.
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
    // No backslash-u sequence may appear anywhere in the file.
    EXPECT_EQ (text.find ("\\u"), std::string::npos);
    EXPECT_NE (text.find ("      \"macros\": [\n"
                          "        {\n"
                          "          \"label\": \"Tone\",\n"
                          "          \"paramIndex\": 2\n"
                          "        }\n"
                          "      ],\n"),
               std::string::npos);
}

// Cards come back in the order written (b, empty, a), so nothing sorts them by presetId. An empty
// card between two full ones also checks that no value leaks from one card into the next.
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

// The progress callback gets a running count after each card: 1, 2 and 3 for three cards, both
// when writing and when reading. Writing with progress must give the same bytes as the plain
// writer.
TEST_F (IndexFolder, ProgressCountsEachCardWrittenAndReadWithTheSameBytesAndCards)
{
    const std::vector<BrowserCard> cards { fullBrowserCard ("b"), BrowserCard {}, fullBrowserCard ("a") };
    ASSERT_TRUE (writeBrowserIndex (cards, layout()));
    const auto plainBytes = readWholeFile (browserFile());

    std::vector<std::size_t> written;
    ASSERT_TRUE (writeBrowserIndexWithProgress (cards, layout(), [&] (std::size_t count) { written.push_back (count); }));
    EXPECT_EQ (written, (std::vector<std::size_t> { 1, 2, 3 }));
    EXPECT_EQ (readWholeFile (browserFile()), plainBytes);

    std::vector<std::size_t> read;
    expectSameCards (cards, readBrowserIndexWithProgress (layout(), [&] (std::size_t count) { read.push_back (count); }));
    EXPECT_EQ (read, (std::vector<std::size_t> { 1, 2, 3 }));
}

// A write that raises must leave the previous file byte for byte. A missing folder makes the
// writer return false rather than raise. Afterwards the folder must hold only the two index files.
TEST_F (IndexFolder, FailedWritesLeaveTheOldIndexWhole)
{
    ASSERT_TRUE (writeBrowserIndex ({ fullBrowserCard ("kept") }, layout()));
    ASSERT_TRUE (writePluginIndex ({ PluginCard {} }, layout()));
    const auto oldBrowser = readWholeFile (browserFile());
    const auto oldPlugins = readWholeFile (pluginFile());

    // Text that is not UTF-8 stops the dump part-way: the error reaches the caller, the file stays.
    auto broken = fullBrowserCard ("x");
    broken.title = "bad \xff byte";
    // The first card is valid, so the error comes after part of the output has been produced.
    // (void) discards the returned bool inside EXPECT_THROW.
    EXPECT_THROW ((void) writeBrowserIndex ({ fullBrowserCard ("first"), broken }, layout()), nlohmann::json::type_error);
    EXPECT_EQ (readWholeFile (browserFile()), oldBrowser);

    PluginCard brokenPlugin;
    brokenPlugin.categories = { "ok", "\xc3" };
    // The bad category is the second one, after a valid one, so the plugin dump also fails
    // part-way.
    EXPECT_THROW ((void) writePluginIndex ({ brokenPlugin }, layout()), nlohmann::json::type_error);
    EXPECT_EQ (readWholeFile (pluginFile()), oldPlugins);

    // No index folder: reported, not pretended.
    EXPECT_FALSE (writeBrowserIndex ({}, LibraryLayout (root / "missing")));
    EXPECT_FALSE (writePluginIndex ({}, LibraryLayout (root / "missing")));

    // Nothing but the two index files is left in the folder (no temporary files).
    std::size_t entries = 0;
    // Counts every entry, whatever its kind. Any leftover file, a temporary one included, raises
    // the count above 2.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator (layout().index))
        ++entries;
    EXPECT_EQ (entries, 2u);
}

// The readers take the files a piece at a time and never build a document; these hold them
// against the document reader they replaced, case by case.

TEST_F (IndexFolder, ReadsEveryShapeOfCardListAsTheDocumentReader)
{
    // `accepted` records what the reference reader does. readsAsTheDocumentReader also checks that
    // the cards and the error text match, so a rejected case must fail with the same message.
    struct Case
    {
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        // A repeated key counts with its last value, whatever the earlier ones held.
        { R"({"cards": [{"title": 5, "title": "t", "favorite": null, "favorite": true}]})", true },
        { R"({"cards": [{"title": "t", "title": null}]})", false },
        { R"({"cards": 5, "cards": [{"presetId": "a"}], "plugins": "x", "plugins": [{}]})", true },
        { R"({"cards": [{"presetId": "a"}], "cards": null, "plugins": [{}], "plugins": {}})", true },
        { R"({"cards": [{"macros": 7, "macros": [{"label": 1, "label": "L"}]}]})", true },
        // An object in place of a list gives its member values in key order.
        { R"({"cards": {"b": {"title": "B"}, "a": {"title": "A"}, "b": {"title": "B2"}}})", true },
        { R"({"cards": [{"macros": {"z": {"paramIndex": 1}, "y": {"paramIndex": 2}}}], "plugins": {"p": {"type": "fx"}}})", true },
        { R"({"cards": {"b": {"title": 1}, "a": {"title": 2}}})", false },
        { R"({"cards": {"a": {"title": 1}, "a": {"title": "ok"}}})", true },
        // Any other value stands for one element, which is no object.
        { R"({"cards": true, "plugins": 3})", false },
        { R"({"cards": "text", "plugins": "text"})", false },
        { R"({"cards": [{"macros": "m"}]})", false },
        { R"({"cards": [{"macros": null}], "plugins": [{"categories": []}]})", true },
        // The first wrong member in reading order decides the error, wherever it stands.
        { R"({"cards": [{"vendor": 1, "title": 2, "macros": [3], "presetId": false}]})", false },
        { R"({"cards": [{"macros": [{"label": 1, "paramIndex": "p"}]}]})", false },
        { R"({"plugins": [{"uniqueId": 1, "categories": {}, "type": 2}]})", false },
        { R"({"plugins": [{"categories": ["a", 1, null]}]})", false },
        { R"({"plugins": [{"categories": null}]})", false },
        { R"({"cards": [{"title": 1}, {"title": 2}], "plugins": [{"pluginId": 1}, {"vendor": 2}]})", false },
        // A parse error anywhere comes before any type error.
        { R"({"cards": [{"title": 1}, {]})", false },
        { R"({"cards": [{"title": 1}], "x": 1e999})", false },
        // Members no rule reads are checked and passed over, however deep.
        { R"({"x": [[{"a": [{}, [], "s", -1.5e-3, true, false, null]}]], "cards": [{"extra": {"y": [1]}}]})", true },
        { R"({"cards": [{"presetCount": true, "favorite": false}], "plugins": [{"presetCount": true}]})", true },
        { R"({"cards": [{"macros": [{"paramIndex": true}, {"paramIndex": -0}, {"paramIndex": 2.5e1}]}]})", true },
        // Top-level values that are not objects.
        { "[]", false },
        { "null", false },
        { "-12 trailing", false },
        { "\"text\"", false },
    };

    // Each text goes into both files, so each case runs through both readers.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (readsAsTheDocumentReader (c.text), c.accepted);
    }
}

// Each value is placed twice: as an ignored member and as a card title. The first placement only
// has to parse, because its value is never read, so its acceptance reflects the grammar alone.
TEST_F (IndexFolder, AcceptsExactlyTheTextTheJsonLibraryAccepts)
{
    struct Case
    {
        std::string value; ///< put in as an ignored member and as a card's title
        bool accepted;
    };
    const Case cases[] = {
        { R"("plain")", true },
        { R"("\"\\\/\b\f\n\r\t\u00e9\u20AC\ud83d\ude00\u0000")", true },
        { "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbf\xbf \xf4\x8f\xbf\xbf\"", true },
        { R"("\ud83d")", false },        // a high surrogate alone
        { R"("\ud83d\u0041")", false },  // followed by no low one
        { R"("\ude00")", false },        // a low surrogate alone
        { R"("\u12g4")", false },
        { R"("\x")", false },
        { "\"tab\tinside\"", false },    // control characters must be escaped
        { std::string ("\"nul") + '\0' + "\"", false },
        { "\"\x80\"", false },           // a continuation byte alone
        { "\"\xc0\x80\"", false },       // an overlong form
        { "\"\xe0\x9f\xbf\"", false },
        { "\"\xed\xa0\x80\"", false },   // a surrogate in UTF-8
        { "\"\xf0\x8f\xbf\xbf\"", false },
        { "\"\xf4\x90\x80\x80\"", false }, // past U+10FFFF
        { "\"\xf5\x80\x80\x80\"", false },
        { "\"\xc3\"", false },           // cut short
        { "\"\xe2\x82\"", false },
        { "\"unterminated", false },
        { "0", true },
        { "-0", true },
        { "1.5E+3", true },
        { "1e-400", true },              // too small gives zero
        { "123456789012345678901234567890", true },
        { "-9223372036854775809", true },
        { "1e400", false },              // too large: no finite number
        { "-1e400", false },
        { std::string (400, '9'), false },
        { "01", false },
        { "1.", false },
        { ".5", false },
        { "-", false },
        { "+1", false },
        { "1e", false },
        { "1e+", false },
        { "0x10", false },
        { "true", true },
        { "tru", false },
        { "nul", false },
        { "True", false },
        { "[1, 2,]", false },
        { "[,]", false },
        { R"({"a": 1,})", false },
        { R"({"a" 1})", false },
        { R"({1: 2})", false },
        { "[1 2]", false },
        { "// comment\n1", false },
        { " \t\r\n[ ]\n", true },
        { std::string ("\x0c") + "1", false }, // form feed is no white space
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        // The card is empty, so acceptance here depends only on whether the ignored value parses.
        EXPECT_EQ (readsAsTheDocumentReader (R"({"ignored": )" + c.value + R"(, "cards": [{}]})"), c.accepted);
        // The result is not checked, because as a title most values fail on type: "0" parses but
        // is no string. The checks inside still require the same cards or the same error text as
        // the reference.
        readsAsTheDocumentReader (R"({"cards": [{"title": )" + c.value + "}]}");
    }
}

// Tests the start and end of the text: empty input, white space only, a NUL byte, byte-order marks
// whole, cut short or misplaced, trailing bytes, and objects cut off at each point. Only agreement
// with the reference is required, not acceptance.
TEST_F (IndexFolder, ReadsTheStartAndEndOfTheTextAsTheDocumentReader)
{
    const std::string texts[] = {
        "",
        " \n ",
        std::string (1, '\0'),
        "\xef\xbb\xbf{\"cards\": [{}]}", // a byte-order mark is passed over
        "\xef\xbb\xbf",
        "\xef\xbb{}",
        " \xef\xbb\xbf{}",              // only at the very start
        "{\"cards\": [{}]} trailing \xff bytes are never looked at",
        "{\"cards\": [{}]}{",
        "{\"cards\": [{}]",
        "{\"cards\": [{}",
        "{\"cards\":",
        "{\"cards\"",
        "{",
        "}",
    };

    for (const auto& text : texts)
    {
        SCOPED_TRACE (text);
        readsAsTheDocumentReader (text);
    }
}

// The padding is pieceSize - L + shift bytes for a card of length L, so the first piece holds L -
// shift bytes of the card. At shift 1 every byte but the last falls in the first piece; at shift L
// the card starts exactly at the second piece.
TEST_F (IndexFolder, ReadsTokensAcrossThePiecesOfALargeFile)
{
    // The reader takes the file 256 KiB at a time; white space in front moves the end of the
    // first piece through every byte of a card that holds each kind of token.
    constexpr std::size_t pieceSize = 256 * 1024;
    // The card holds escapes, a surrogate pair, raw multibyte UTF-8, true, false, null followed by
    // a repeated key, a negative number and an exponent, so each token kind meets the piece
    // boundary somewhere.
    const std::string card = R"({"cards": [{"title": "caf\u00e9 \ud83d\ude00 x", "subtitle": "a \u00b7 b", "character": )"
                             "\"w\xc2\xb7 \xe2\x82\xac \xf0\x9f\x98\x80\", "
                             R"("favorite": true, "sourceDependent": false, "kind": null, "kind": "fx", )"
                             R"("macros": [{"paramIndex": -12345, "label": "\"q\""}, {"paramIndex": 1.5e2}]}]})";

    for (std::size_t shift = 1; shift <= card.size(); ++shift)
    {
        SCOPED_TRACE (shift);
        // ASSERT stops at the first shift that fails, so the trace names that one shift.
        ASSERT_TRUE (readsAsTheDocumentReader (std::string (pieceSize - card.size() + shift, ' ') + card));
    }

    // A string longer than a piece, and a malformed byte past the first piece.
    const std::string longTitle (pieceSize * 2 + 17, 'x');
    EXPECT_TRUE (readsAsTheDocumentReader (R"({"cards": [{"title": ")" + longTitle + "\\n\"}]}"));
    // The title must come back whole, followed by a real newline character in place of the escape.
    EXPECT_EQ (readBrowserIndex (layout()).at (0).title, longTitle + "\n");
    // The padding pushes the whole card past the first piece, so the malformed byte is met only in
    // the second piece, and the error must still match the reference.
    EXPECT_FALSE (readsAsTheDocumentReader (std::string (pieceSize + 5, ' ') + "{\"cards\": [\xff]}"));
}

// Each pass writes 3001 cards, the first either empty or holding a 5000-character title. The
// capacity check bounds the reader's guess: it may reserve no more cards than the file's byte
// count divided by the card size, plus two.
TEST_F (IndexFolder, ReadsLongCardListsWhateverTheirFirstCardForetells)
{
    // The reader makes room for the list from the size of its first card: a tiny first card
    // guesses far too many, a large one too few.
    auto large = fullBrowserCard ("large");
    large.title = std::string (5000, 't');
    for (const auto& first : { BrowserCard {}, large })
    {
        std::vector<BrowserCard> cards { first };
        for (int i = 0; i < 3000; ++i)
            cards.push_back (fullBrowserCard ("card-" + std::to_string (i)));

        ASSERT_TRUE (writeBrowserIndex (cards, layout()));
        const auto read = readBrowserIndex (layout());
        expectSameCards (cards, read);
        // Capacity counts reserved slots, not cards read, so this bounds the over-guess that a
        // tiny first card would cause.
        EXPECT_LE (read.capacity(), fs::file_size (browserFile()) / sizeof (BrowserCard) + 2);
    }
}

// The writers must match the reference dump byte for byte. The texts cover every control
// character, quote, backslash, slash, DEL, multibyte UTF-8, a leading byte-order mark and a string
// of more than 3 MiB, and the numbers include both int limits.
TEST_F (IndexFolder, WritesStringsAndNumbersByteForByteAsTheDocumentDump)
{
    std::string controls;
    // c runs from 0 to 0x1f; the loop stops before 0x20, which is a plain space.
    for (char c = 0; c < 0x20; ++c)
        controls += c;

    const std::string texts[] = {
        "",
        controls,
        "quote \" backslash \\ slash / delete \x7f",
        "two \xc3\xa9 three \xe2\x82\xac four \xf0\x9f\x98\x80 last \xf4\x8f\xbf\xbf",
        "\xef\xbb\xbf at the start",
        std::string (3 << 20, 'x') + "\n", // longer than the writer's pieces
    };

    std::vector<BrowserCard> cards;
    std::vector<PluginCard> plugins;
    const int numbers[] = { 0, -1, 7, INT_MIN, INT_MAX };
    for (const auto& text : texts)
    {
        // The text also becomes presetId and is part of loadRef, so each string is written in
        // several members.
        auto card = fullBrowserCard (text);
        card.title = text;
        // cards.size() is taken before push_back, so the sixth text (index 5) gets numbers[0] = 0
        // and numbers[1] = -1. Over six texts every number appears in both macro slots.
        card.macros = { { numbers[cards.size() % 5], text }, { numbers[(cards.size() + 1) % 5], "" } };
        cards.push_back (card);

        PluginCard plugin;
        plugin.vendor = text;
        // The same cycle drives presetCount, so INT_MIN and INT_MAX are written as plugin counts
        // too.
        plugin.presetCount = numbers[plugins.size() % 5];
        plugin.categories = { text, "", text };
        plugins.push_back (plugin);
    }
    // A default card, then 2000 full ones, so the writer hands over many pieces after the long
    // strings.
    cards.emplace_back();
    for (int i = 0; i < 2000; ++i) // enough text to hand over many pieces
        cards.push_back (fullBrowserCard (std::to_string (i)));

    writesAsTheDocumentDump (cards, plugins);
    // Empty lists must also match the reference dump exactly.
    writesAsTheDocumentDump ({}, {});
}

// Each invalid text sits in the last of 3000 cards, after at least a piece of output, and in the
// second plugin category. The writers must raise the dump's exact error and leave both earlier
// files untouched.
TEST_F (IndexFolder, TextThatIsNotUtf8RaisesTheDumpErrorAndKeepsTheOldFile)
{
    const std::string texts[] = {
        "\x80",
        "ok \xc3",          // cut short at the end
        "ok \xe2\x82 then",
        "\xc0\x80",         // overlong
        "\xed\xa0\x80",     // a surrogate
        "\xf4\x90\x80\x80", // past U+10FFFF
        "\xff",
    };

    ASSERT_TRUE (writeBrowserIndex ({ fullBrowserCard ("kept") }, layout()));
    ASSERT_TRUE (writePluginIndex ({ PluginCard {} }, layout()));
    const auto oldBrowser = readWholeFile (browserFile());
    const auto oldPlugins = readWholeFile (pluginFile());

    for (const auto& text : texts)
    {
        SCOPED_TRACE (text);
        std::vector<BrowserCard> cards (3000, fullBrowserCard ("x")); // a piece or more written first
        // fullBrowserCard gives two macros, so back() is the second one, and the bad label is the
        // last string written in the whole file.
        cards.back().macros.back().label = text;
        PluginCard plugin;
        // "fine" comes first, so the plugin dump has already written part of the list when it
        // meets the bad text.
        plugin.categories = { "fine", text };

        writesAsTheDocumentDump (cards, { plugin });
        EXPECT_EQ (readWholeFile (browserFile()), oldBrowser);
        EXPECT_EQ (readWholeFile (pluginFile()), oldPlugins);
    }

    // After seven failed writes of each file, the folder must still hold only the two index files.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator (layout().index))
        ++entries;
    EXPECT_EQ (entries, 2u);
}
