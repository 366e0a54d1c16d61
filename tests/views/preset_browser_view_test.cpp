/*
 * Drives a PresetBrowserView through a JUCE GUI fixture and checks how it reads the browser index
 * and handles its filters, rows, taps and empty states. The filters are four boxes plus a kind
 * filter, and the list is made of 84-high rows. Each test writes preset cards into a scoped home
 * library and builds a fresh view at 1022 by 680. It then acts through the shared click, choose
 * and tap helpers and reads the view's public members. A tap on a row selects it and shows its
 * details in the status line, except in the load zone at the row's right end, which raises
 * onLoadPreset. That zone exists only once a row has been painted, which sets lastRowWidth.
 */
#include "app/vesk-rack-app/views/AppLookAndFeel.h"
#include "app/vesk-rack-app/views/CardDrawing.h"
#include "app/vesk-rack-app/views/PresetBrowserView.h"
#include "tests/views/BrowserFixture.h"
#include "tests/views/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace browsertest;
using vesk::library::BrowserCard;

// The spaced separator inside a card's character list; the view splits the list on it into the
// character box's words.
const std::string dot = " \xc2\xb7 ";

std::vector<BrowserCard> sampleCards()
{
    // Four cards that cover every box: two vendor spellings, a shared product, overlapping
    // character words and three kinds. The kinds are the default, fx and a capitalised Instrument.
    // Cards given no kind count as instrument below.
    return {
        presetCard ("Glass Pad", "Pad", "Warm" + dot + "Bright", "Acme", "Big Synth"),
        presetCard ("Sub Bass", "Bass", "Dark", "Acme", "Mono Bass"),
        presetCard ("Hall", "Reverb", "Bright" + dot + "Wide", "Zeta", "Space Verb", "fx"),
        presetCard ("Pluck", "Pluck", "Warm", "acme", "Big Synth", "Instrument"),
    };
}

using Titles = std::vector<std::string>;
using Items = std::vector<juce::String>;

class PresetBrowserTest : public ::testing::Test
{
protected:
    PresetBrowserTest() { juce::LookAndFeel::setDefaultLookAndFeel (&lnf); }
    // The view goes first and then the default is cleared, so nothing still refers to lnf when the
    // members are destroyed.
    ~PresetBrowserTest() override
    {
        browser.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // Writes cards as the home library's preset index unless writeIndex is false, then builds a
    // view at the window's size less the rail. A new call replaces the previous view.
    PresetBrowserView& open (const std::vector<BrowserCard>& cards = sampleCards(), bool writeIndex = true)
    {
        if (writeIndex)
            writeLibrary (home.defaultLibrary(), cards, {});
        browser = std::make_unique<PresetBrowserView>();
        browser->setBounds (0, 0, 1022, 680);
        browser->setVisible (true);
        return *browser;
    }

    Titles visibleTitles() const
    {
        Titles titles;
        // visibleCards holds indices into cards in display order.
        for (const auto i : browser->visibleCards)
            titles.push_back (browser->cards[(size_t) i].title);
        return titles;
    }

    void click (juce::Component& child) { viewtest::clickCentreOf (*browser, child); }

    juce::ScopedJuceInitialiser_GUI gui;
    AppLookAndFeel lnf;
    ScopedHome home;
    std::unique_ptr<PresetBrowserView> browser;
};
} // namespace

TEST_F (PresetBrowserTest, WithoutAHomeLibraryReadsNothingAndShowsNoEmptyStateYet)
{
    auto& b = open ({}, false);

    // No index means no root, a blank count, no selection and no painted row yet, so lastRowWidth
    // is 0. The Presets tab, 0, is selected.
    EXPECT_EQ (b.libraryRoot, juce::File());
    EXPECT_EQ (b.getNumRows(), 0);
    EXPECT_EQ (b.countLabel.getText(), "");
    EXPECT_FALSE (b.emptyState.isVisible());
    EXPECT_EQ (b.tabs.selectedTab, 0);
    EXPECT_EQ (b.selectedCard, -1);
    EXPECT_EQ (b.lastRowWidth, 0);
}

TEST_F (PresetBrowserTest, ShowsTheHomeLibraryInFileOrderWithTheFilterOptionsOfEveryCard)
{
    auto& b = open();

    EXPECT_EQ (b.libraryRoot, fileOf (home.defaultLibrary()));
    EXPECT_EQ (visibleTitles(), (Titles { "Glass Pad", "Sub Bass", "Hall", "Pluck" }));
    EXPECT_EQ (b.countLabel.getText(), "4 / 4 presets");
    EXPECT_EQ (b.list.getRowHeight(), 84);

    // Each box lists the distinct values across all cards, sorted by byte value, with its All item
    // first. Character items come from splitting each list on dot, so Warm and Bright appear once
    // although two cards carry each.
    EXPECT_EQ (itemsOf (b.categoryBox), (Items { "All categories", "Bass", "Pad", "Pluck", "Reverb" }));
    EXPECT_EQ (itemsOf (b.vendorBox), (Items { "All vendors", "Acme", "Zeta", "acme" }));
    EXPECT_EQ (itemsOf (b.productBox), (Items { "All products", "Big Synth", "Mono Bass", "Space Verb" }));
    EXPECT_EQ (itemsOf (b.characterBox), (Items { "All character", "Bright", "Dark", "Warm", "Wide" }));
    for (auto* box : { &b.categoryBox, &b.vendorBox, &b.productBox, &b.characterBox })
    {
        // Nothing is selected at first (id 0), so each box shows its All item as placeholder text.
        EXPECT_EQ (box->getSelectedId(), 0);
        EXPECT_EQ (box->getTextWhenNothingSelected(), box->getItemText (0));
    }
}

TEST_F (PresetBrowserTest, EachBoxFiltersByItsExactValueAndTheyCombine)
{
    auto& b = open();
    struct Case
    {
        juce::ComboBox& box;
        const char* value;
        Titles titles;
    };
    // Each case picks a value and then the box's All item again, which must bring back all four
    // cards.
    const Case cases[] = {
        { b.categoryBox, "Pad", { "Glass Pad" } },
        { b.vendorBox, "Acme", { "Glass Pad", "Sub Bass" } },
        { b.vendorBox, "acme", { "Pluck" } },
        { b.productBox, "Big Synth", { "Glass Pad", "Pluck" } },
        { b.characterBox, "Bright", { "Glass Pad", "Hall" } },
        { b.characterBox, "Warm", { "Glass Pad", "Pluck" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        choose (c.box, c.value);
        EXPECT_EQ (visibleTitles(), c.titles);
        choose (c.box, c.box.getItemText (0));
        EXPECT_EQ (visibleTitles().size(), 4u);
    }

    // The boxes combine: Big Synth and Warm leave Glass Pad and Pluck, and vendor acme then keeps
    // only Pluck.
    choose (b.productBox, "Big Synth");
    choose (b.characterBox, "Warm");
    choose (b.vendorBox, "acme");
    EXPECT_EQ (b.productFilter, "Big Synth");
    EXPECT_EQ (b.characterFilter, "Warm");
    EXPECT_EQ (visibleTitles(), (Titles { "Pluck" }));
}

TEST_F (PresetBrowserTest, ACharacterWordMatchesOnlyAWholePieceOfTheList)
{
    auto cards = sampleCards();
    // This separator lacks the spaces around it, so the whole text stays one character word. The
    // trailing separator yields Bright and no empty word.
    cards.push_back (presetCard ("Glued", "Pad", u8"Warm \u00b7Bright", "Acme", "Big Synth"));
    cards.push_back (presetCard ("Trailing", "Pad", "Bright" + dot, "Acme", "Big Synth"));
    auto& b = open (cards);

    EXPECT_EQ (itemsOf (b.characterBox),
               (Items { "All character", "Bright", "Dark", "Warm", "Warm " + juce::String::fromUTF8 ("\xc2\xb7") + "Bright", "Wide" }));

    // Glued holds Bright only inside its single word, so it is left out.
    choose (b.characterBox, "Bright");
    EXPECT_EQ (visibleTitles(), (Titles { "Glass Pad", "Hall", "Trailing" }));

    // A part of a word is no word: set the filter as a box would hold it, then let another box apply.
    b.characterFilter = "Bri";
    // Choosing in another box reapplies every filter, including the characterFilter set by hand.
    choose (b.vendorBox, "All vendors");
    EXPECT_TRUE (visibleTitles().empty());
}

TEST_F (PresetBrowserTest, TheKindFilterRebuildsTheBoxesForThatKindAndComparesExactly)
{
    auto& b = open();
    choose (b.vendorBox, "Acme");
    choose (b.categoryBox, "Pad");

    // setKindFilter resets all four boxes and their filters and refills them from cards of that
    // kind. The earlier Acme and Pad choices are dropped, and only Hall, the fx card, is left.
    b.setKindFilter ("fx");
    EXPECT_EQ (b.kindFilter, "fx");
    EXPECT_EQ (visibleTitles(), (Titles { "Hall" }));
    EXPECT_EQ (itemsOf (b.categoryBox), (Items { "All categories", "Reverb" }));
    EXPECT_EQ (itemsOf (b.characterBox), (Items { "All character", "Bright", "Wide" }));
    for (auto* box : { &b.categoryBox, &b.vendorBox, &b.productBox, &b.characterBox })
        EXPECT_EQ (box->getSelectedId(), 0);
    EXPECT_EQ (b.vendorFilter, "");
    EXPECT_EQ (b.categoryFilter, "");

    b.setKindFilter ("instrument"); // "Instrument" with a capital I is another kind
    EXPECT_EQ (visibleTitles(), (Titles { "Glass Pad", "Sub Bass" }));
    // The vendor acme is gone, because Pluck's kind Instrument is not instrument.
    EXPECT_EQ (itemsOf (b.vendorBox), (Items { "All vendors", "Acme" }));

    b.loadLibrary (b.libraryRoot); // a library load returns to every kind
    EXPECT_EQ (b.kindFilter, "");
    EXPECT_EQ (visibleTitles().size(), 4u);
}

TEST_F (PresetBrowserTest, EmptyStatesSayWhetherThereIsNothingOrEverythingIsFilteredOut)
{
    {
        // An index with no cards gives the no-sounds state, unlike the missing index above.
        auto& b = open ({});
        EXPECT_TRUE (b.emptyState.isVisible());
        EXPECT_FALSE (b.list.isVisible());
        EXPECT_EQ (b.emptyState.title, "No sounds yet");
        EXPECT_EQ (b.emptyState.body, "Run Refresh Library in Setup to scan your installed plugins.");
        EXPECT_FALSE (b.emptyState.actionButton.isVisible());
        EXPECT_EQ (b.countLabel.getText(), "0 / 0 presets");
    }

    auto& b = open();
    // instrument, Pad and Mono Bass together match nothing, since the only instrument Pad card is
    // from Big Synth.
    b.setKindFilter ("instrument");
    choose (b.categoryBox, "Pad");
    choose (b.productBox, "Mono Bass");

    EXPECT_TRUE (b.emptyState.isVisible());
    EXPECT_FALSE (b.list.isVisible());
    EXPECT_EQ (b.emptyState.title, "No sounds match these filters");
    EXPECT_EQ (b.emptyState.body, "Adjust or clear your filters to see more sounds.");
    EXPECT_EQ (b.emptyState.actionButton.getButtonText(), "Clear filters");
    EXPECT_TRUE (b.emptyState.actionButton.isVisible());
    EXPECT_EQ (b.countLabel.getText(), "0 / 4 presets");

    // Clear filters selects each box's All item (id 1) but keeps the kind, leaving the two
    // instrument cards.
    click (b.emptyState.actionButton);
    for (auto* box : { &b.categoryBox, &b.vendorBox, &b.productBox, &b.characterBox })
        EXPECT_EQ (box->getSelectedId(), 1);
    EXPECT_EQ (b.categoryFilter, "");
    EXPECT_EQ (b.productFilter, "");
    EXPECT_EQ (b.kindFilter, "instrument"); // the kind stays
    EXPECT_EQ (visibleTitles(), (Titles { "Glass Pad", "Sub Bass" }));
    EXPECT_FALSE (b.emptyState.isVisible());
}

TEST_F (PresetBrowserTest, ATapOnTheLoadZoneReportsThePresetItsStateFileAndTheModifierKeys)
{
    auto& b = open();
    struct Load
    {
        std::string title;
        juce::File file;
        juce::ModifierKeys mods;
    };
    std::vector<Load> loads;
    b.onLoadPreset = [&] (const BrowserCard& card, const juce::File& file, juce::ModifierKeys mods)
    { loads.push_back ({ card.title, file, mods }); };

    // Before any row was painted there is no zone: the tap shows the details.
    ASSERT_TRUE (tapRow (b.list, 0, 990));
    EXPECT_TRUE (loads.empty());
    EXPECT_EQ (b.selectedCard, 0);

    // Painting records the row width the painter used, 1002 for the full list here, and with it
    // the load zone.
    viewtest::paintToImage (b);
    const int width = b.lastRowWidth;
    ASSERT_EQ (width, 1002);

    // The zone is the last 76 pixels of a row. width - 76 loads row 2, Hall, whose state file is
    // its loadRef under plugin-states in the library. width - 1 loads Sub Bass with alt held.
    ASSERT_TRUE (tapRow (b.list, 2, width - 76));
    ASSERT_TRUE (tapRow (b.list, 1, width - 1, juce::ModifierKeys::altModifier));
    ASSERT_EQ (loads.size(), 2u);
    EXPECT_EQ (loads[0].title, "Hall");
    EXPECT_EQ (loads[0].file, fileOf (home.defaultLibrary() / "plugin-states" / "id-Hall.vststate"));
    EXPECT_FALSE (loads[0].mods.isAltDown());
    EXPECT_EQ (loads[1].title, "Sub Bass");
    EXPECT_TRUE (loads[1].mods.isAltDown());
    EXPECT_EQ (b.selectedCard, 1); // a load tap selects the row too

    b.setStatus ("Locating Mono Bass");
    // One pixel left of the zone shows row 0's details instead and replaces the earlier status.
    // The fields are joined by a wider spaced separator, and the character list is kept whole.
    ASSERT_TRUE (tapRow (b.list, 0, width - 77));
    EXPECT_EQ (loads.size(), 2u);
    EXPECT_EQ (b.statusLabel.getText(),
               juce::String::fromUTF8 ("Glass Pad  \xc2\xb7  Pad  \xc2\xb7  Warm \xc2\xb7 Bright  \xc2\xb7  Acme  \xc2\xb7  Big Synth"));
}

TEST_F (PresetBrowserTest, DetailsNameOnlyTheFieldsThatAreThere)
{
    auto pad = presetCard ("Pad", "", "Warm", "Acme", "");
    auto full = presetCard ("Full", "Keys", "Soft", "Acme", "Piano");
    full.bank = "Factory";
    full.pack = "Essentials";
    full.author = "R. Moog";
    auto untitled = presetCard ("", "Keys", "", "", "");
    auto noLoadRef = presetCard ("No Ref", "", "", "", "");
    noLoadRef.loadRef.clear();
    auto& b = open ({ pad, full, untitled, noLoadRef });

    // Empty fields are left out, and the rest keep the order title, category, character, vendor,
    // product, bank, pack, author. The title keeps its place even when empty, so the untitled line
    // starts with a separator.
    const std::pair<int, const char*> cases[] = {
        { 0, "Pad  \xc2\xb7  Warm  \xc2\xb7  Acme" },
        { 1, "Full  \xc2\xb7  Keys  \xc2\xb7  Soft  \xc2\xb7  Acme  \xc2\xb7  Piano  \xc2\xb7  Factory  \xc2\xb7  Essentials  \xc2\xb7  R. Moog" },
        { 2, "  \xc2\xb7  Keys" },
        { 3, "No Ref" },
    };
    for (const auto& [row, details] : cases)
    {
        ASSERT_TRUE (tapRow (b.list, row, 100));
        EXPECT_EQ (b.statusLabel.getText(), juce::String::fromUTF8 (details));
    }

    // The browser does not judge a load reference: an empty one still reports, naming the root.
    viewtest::paintToImage (b);
    juce::File reported;
    b.onLoadPreset = [&] (const BrowserCard&, const juce::File& file, juce::ModifierKeys) { reported = file; };
    // lastRowWidth - 10 lies in row 3's load zone, and the cleared loadRef resolves to the library
    // root itself.
    ASSERT_TRUE (tapRow (b.list, 3, b.lastRowWidth - 10));
    EXPECT_EQ (reported, b.libraryRoot);
}

TEST_F (PresetBrowserTest, EveryFilterChangeClearsTheStatusLineAndTheRowHighlight)
{
    auto& b = open();
    const std::function<void()> changes[] = {
        [&] { choose (b.vendorBox, "Acme"); },
        [&] { choose (b.characterBox, "Warm"); },
        [&] { b.setKindFilter ("instrument"); },
        [&] { b.loadLibrary (b.libraryRoot); },
    };

    for (const auto& change : changes)
    {
        // Tapping row 0 outside the load zone selects its card and fills the status; each change
        // must undo both.
        ASSERT_TRUE (tapRow (b.list, 0, 100));
        EXPECT_EQ (b.selectedCard, b.visibleCards[0]);
        EXPECT_NE (b.statusLabel.getText(), "");
        change();
        EXPECT_EQ (b.selectedCard, -1);
        EXPECT_EQ (b.statusLabel.getText(), "");
    }
}

TEST_F (PresetBrowserTest, ARowShowsItsSelectionAndFavouriteStar)
{
    auto favourite = presetCard ("Star", "Pad", "Warm", "Acme", "Big Synth");
    favourite.favorite = true;
    auto plain = presetCard ("Plain", "Pad", "Warm", "Acme", "Big Synth");
    auto& b = open ({ favourite, plain });
    ASSERT_TRUE (tapRow (b.list, 1, 100));

    const auto image = viewtest::paintToImage (b);
    // Maps a point in a given row of the list to the painted image, with rows 84 high.
    const auto row = [&] (int index, int x, int y) { return image.getPixelAt (b.list.getX() + x, b.list.getY() + 84 * index + y); };
    const int width = b.lastRowWidth;

    // Between the artwork (right edge at 78) and the text column (from 88) the tile shows.
    EXPECT_TRUE (viewtest::near (row (0, 82, 42), juce::Colour (0xff1f2126)));
    EXPECT_TRUE (viewtest::near (row (1, 82, 42), juce::Colour (0xff23252b)));
    // Row 1 was tapped, so it alone has the bright outline at x = 4 and the selected tile colour.
    EXPECT_GT (row (1, 4, 42).getRed(), 150); // the accent outline
    EXPECT_LT (row (0, 4, 42).getRed(), 100);

    // The LOAD pill fills the right end of every row.
    EXPECT_TRUE (viewtest::near (row (0, width - 70, 26), juce::Colour (0xfff08a6e)));

    // The star sits in the 24 pixels left of the pill's gap, at the top of the text column.
    const auto hasAccentInk = [&] (int index)
    {
        // Searches with a colour tolerance of 40 so that the star's soft edges count; only row 0
        // is a favourite.
        for (int y = 9; y < 30; ++y)
            for (int x = width - 108; x < width - 84; ++x)
                if (viewtest::near (row (index, x, y), juce::Colour (0xfff08a6e), 40))
                    return true;
        return false;
    };
    EXPECT_TRUE (hasAccentInk (0));
    EXPECT_FALSE (hasAccentInk (1));
}

TEST_F (PresetBrowserTest, LaysOutTheBarsTheFilterBoxesAndTheList)
{
    auto& b = open();

    // The top bar matches the plugin browser's up to the open-library button, but the count is
    // wider, at 1022 - 10 - 160 = 852.
    EXPECT_EQ (b.backButton.getBounds(), juce::Rectangle<int> (10, 10, 100, 40));
    EXPECT_EQ (b.tabs.getBounds(), juce::Rectangle<int> (122, 15, 184, 30));
    EXPECT_EQ (b.openLibraryButton.getBounds(), juce::Rectangle<int> (318, 10, 140, 40));
    EXPECT_EQ (b.countLabel.getBounds(), juce::Rectangle<int> (852, 10, 160, 40));
    // The four boxes share 1002 less three gaps of 8, which is 978. Each of the first three gets
    // 244 and the last takes the remaining 246, so the row ends at 1012.
    EXPECT_EQ (b.categoryBox.getBounds(), juce::Rectangle<int> (10, 58, 244, 32));
    EXPECT_EQ (b.vendorBox.getBounds(), juce::Rectangle<int> (262, 58, 244, 32));
    EXPECT_EQ (b.productBox.getBounds(), juce::Rectangle<int> (514, 58, 244, 32));
    EXPECT_EQ (b.characterBox.getBounds(), juce::Rectangle<int> (766, 58, 246, 32));
    // The status line is 30 high at 680 - 10 - 30 = 640, and the list fills from 98 down to 6
    // above it.
    EXPECT_EQ (b.statusLabel.getBounds(), juce::Rectangle<int> (10, 640, 1002, 30));
    EXPECT_EQ (b.list.getBounds(), juce::Rectangle<int> (10, 98, 1002, 536));
    EXPECT_EQ (b.emptyState.getBounds(), b.list.getBounds());

    // Sizes below the margins and bars must still give no negative bounds, no negative box widths
    // and a paint that completes.
    for (const auto& size : { juce::Point<int> (0, 0), juce::Point<int> (20, 200), juce::Point<int> (43, 200),
                              juce::Point<int> (44, 30), juce::Point<int> (120, 60) })
    {
        SCOPED_TRACE (size.toString());
        b.setSize (size.x, size.y);
        EXPECT_TRUE (noNegativeSizes (b));
        for (auto* box : { &b.categoryBox, &b.vendorBox, &b.productBox, &b.characterBox })
            EXPECT_GE (box->getWidth(), 0);
        viewtest::paintToImage (b);
    }
}

TEST_F (PresetBrowserTest, TheLoadedCardIsACopyThatOutlivesALibraryReload)
{
    auto& b = open();
    const auto other = home / "Other";
    writeLibrary (other, { presetCard ("Elsewhere", "", "", "", "") }, {});
    // Painting first sets lastRowWidth, so the load zone exists for the tap below.
    viewtest::paintToImage (b);

    std::string seen;
    bool pointedIntoTheList = true;
    b.onLoadPreset = [&] (const BrowserCard& card, const juce::File&, juce::ModifierKeys)
    {
        // Reloading inside the callback replaces cards; reading card afterwards relies on it being
        // a copy, not a pointer into cards.
        pointedIntoTheList = &card >= b.cards.data() && &card < b.cards.data() + b.cards.size();
        b.loadLibrary (fileOf (other));
        seen = card.title + "/" + card.product;
    };

    // lastRowWidth - 10 lies in row 0's load zone, which is Glass Pad.
    ASSERT_TRUE (tapRow (b.list, 0, b.lastRowWidth - 10));
    EXPECT_FALSE (pointedIntoTheList);
    EXPECT_EQ (seen, "Glass Pad/Big Synth");
    EXPECT_EQ (b.cards.size(), 1u);
}

TEST_F (PresetBrowserTest, AnIndexThatCannotBeReadShowsNoCardsAndSaysWhy)
{
    // The texts cover malformed JSON, wrong member types at card and at nested macro level, and a
    // top-level array. The status is built from the reader's own message.
    const char* texts[] = {
        "{ \"cards\": [ { \"title\": \"Pad\" ",         // malformed
        "{ \"cards\": [ { \"title\": 5 } ] }",           // a member of the wrong type
        "{ \"cards\": [ { \"favorite\": \"yes\" } ] }",
        "{ \"cards\": [ { \"macros\": [ { \"paramIndex\": \"one\" } ] } ] }",
        "[ 1, 2 ]",                                      // no object at all
    };
    const auto good = home / "Good";
    writeLibrary (good, sampleCards(), {});

    for (const auto* text : texts)
    {
        SCOPED_TRACE (text);
        const auto broken = home / "Broken";
        writeIndexText (broken, "browser-index.json", text);
        const auto reason = errorOf ([&] { vesk::library::readBrowserIndex (vesk::library::LibraryLayout (broken)); });
        ASSERT_NE (reason, "");
        const auto expectedStatus = "Couldn't read the library index: " + juce::String::fromUTF8 (reason.c_str());

        const auto expectUnreadable = [&] (const PresetBrowserView& b, const fs::path& root)
        {
            EXPECT_EQ (b.libraryRoot, fileOf (root));
            EXPECT_TRUE (b.cards.empty());
            EXPECT_TRUE (b.emptyState.isVisible());
            EXPECT_EQ (b.emptyState.title, "No sounds yet");
            EXPECT_EQ (b.countLabel.getText(), "0 / 0 presets");
            // The boxes are rebuilt from no cards, so only their All items are left.
            EXPECT_EQ (itemsOf (b.vendorBox), (Items { "All vendors" }));
            EXPECT_EQ (b.statusLabel.getText(), expectedStatus);
        };

        writeIndexText (home.defaultLibrary(), "browser-index.json", text);
        auto& b = open ({}, false);
        expectUnreadable (b, home.defaultLibrary());

        b.loadLibrary (fileOf (good));
        ASSERT_EQ (b.cards.size(), 4u);
        // A broken index after a good one drops the four good cards and their box items.
        b.loadLibrary (fileOf (broken));
        expectUnreadable (b, broken);

        b.loadLibrary (fileOf (good));
        EXPECT_EQ (b.statusLabel.getText(), "");
        EXPECT_EQ (b.cards.size(), 4u);
    }
}

TEST_F (PresetBrowserTest, ArtworkIsDrawnOnlyFromInsideTheLibrary)
{
    const auto green = writeArtworkInsideAndOutside (home);

    auto inside = presetCard ("Inside", "", "", "", "Inside Synth");
    inside.imageRef = "assets/plugins/inside.png";
    auto outside = presetCard ("Outside", "", "", "", "Outside Synth");
    outside.imageRef = "../outside.png";
    auto absolute = presetCard ("Absolute", "", "", "", "Absolute Synth");
    // An absolute path counts as outside the library, just as ../ does, so both draw the
    // placeholder coloured from the product.
    absolute.imageRef = (home / "outside.png").string();
    auto& b = open ({ inside, outside, absolute });

    const auto image = viewtest::paintToImage (b);
    // The artwork square of a row spans x 12 to 78 and y 9 to 75.
    const auto artPixel = [&] (int row) { return image.getPixelAt (b.list.getX() + 16, b.list.getY() + 84 * row + 13); };
    EXPECT_TRUE (viewtest::near (artPixel (0), green));
    EXPECT_TRUE (viewtest::near (artPixel (1), colourForName (outside.product)));
    EXPECT_TRUE (viewtest::near (artPixel (2), colourForName (absolute.product)));
}

TEST_F (PresetBrowserTest, ButtonsAndTabsRaiseTheirCallbacksOnlyWhenSet)
{
    auto& b = open();
    // No callbacks are set yet, so this click raises nothing.
    click (b.backButton);

    std::vector<std::string> raised;
    b.onBack = [&] { raised.push_back ("back"); };
    b.onShowPlugins = [&] { raised.push_back ("plugins"); };

    click (b.backButton);
    viewtest::clickAt (b, b.tabs.getBounds().getCentre().translated (-40, 0)); // "Presets": already here
    // 40 right of the tab bar's centre is the Plugins tab, which raises onShowPlugins while the
    // view keeps tab 0 selected.
    viewtest::clickAt (b, b.tabs.getBounds().getCentre().translated (40, 0));

    EXPECT_EQ (raised, (std::vector<std::string> { "back", "plugins" }));
    EXPECT_EQ (b.tabs.selectedTab, 0);
}
