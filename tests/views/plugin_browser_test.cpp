/*
 * Drives a PluginBrowser through a JUCE GUI fixture and checks what it reads, filters, lays out,
 * paints and reports. Each test writes a plugin index into a scoped home library and builds a
 * fresh browser at 1022 by 680. It then clicks, chooses or taps through the shared view helpers
 * and reads the browser's public members to check the result. The filters combine over cards kept
 * in index file order: the wrapper switch, the kind buttons or a locked kind, and the vendor box.
 * visibleCards holds the indices of the cards that pass. Taps and button presses leave the browser
 * only through its callbacks, which the tests fill in to record what is raised.
 */
#include "app/vesk-rack-app/views/AppLookAndFeel.h"
#include "app/vesk-rack-app/views/CardDrawing.h"
#include "app/vesk-rack-app/views/PluginBrowser.h"
#include "tests/views/BrowserFixture.h"
#include "tests/views/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace browsertest;
using vesk::library::PluginCard;

// File order on purpose not sorted: the browser shows the index as it is.
std::vector<PluginCard> sampleCards()
{
    // With wrappers hidden, four of these six show, because Komplete Kontrol and MPC are wrappers;
    // that gives the 4 / 6 count below. The three vendor spellings test byte order and case, and
    // the kinds fx and unknown test the kind buttons. Cards given no kind show under the
    // instrument button.
    return {
        pluginCard ("Zeta", "MPC Synth"),
        pluginCard ("Acme", "Alpha Synth"),
        pluginCard ("Acme", "Komplete Kontrol"),
        pluginCard ("acme", "Beta Verb", "fx"),
        pluginCard ("Zeta", "MPC"),
        pluginCard ("Zeta", "Odd Box", "unknown"),
    };
}

// Holds one browser at a time; open replaces it, so a test may open again with other cards.
class PluginBrowserTest : public ::testing::Test
{
protected:
    // The look and feel becomes the default before any browser exists, so every browser built in a
    // test draws with it.
    PluginBrowserTest() { juce::LookAndFeel::setDefaultLookAndFeel (&lnf); }
    ~PluginBrowserTest() override
    {
        // The browser goes first and then the default is cleared, so nothing still refers to lnf
        // when the members are destroyed; gui is declared first and so is torn down last.
        browser.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    /** A browser over the home library holding `cards` (none written when `cards` is empty and
        `writeIndex` is false), laid out at the window's size less the rail. */
    PluginBrowser& open (const std::vector<PluginCard>& cards = sampleCards(), bool writeIndex = true)
    {
        if (writeIndex)
            writeLibrary (home.defaultLibrary(), {}, cards);
        browser = std::make_unique<PluginBrowser>();
        browser->setBounds (0, 0, 1022, 680);
        browser->setVisible (true);
        return *browser;
    }

    std::vector<std::string> visibleProducts() const
    {
        std::vector<std::string> products;
        // visibleCards holds indices into cards in display order; this maps them back to product
        // names.
        for (const auto i : browser->visibleCards)
            products.push_back (browser->cards[(size_t) i].product);
        return products;
    }

    void click (juce::Component& child) { viewtest::clickCentreOf (*browser, child); }

    juce::ScopedJuceInitialiser_GUI gui;
    AppLookAndFeel lnf;
    ScopedHome home;
    std::unique_ptr<PluginBrowser> browser;
};

using Products = std::vector<std::string>;
} // namespace

// With no index written, libraryRoot stays an empty File and the count stays blank rather than
// reading 0 / 0. The defaults are tab 1, the All kind button on and wrappers hidden.
TEST_F (PluginBrowserTest, WithoutAHomeLibraryReadsNothingAndShowsNoEmptyStateYet)
{
    auto& b = open ({}, false);

    EXPECT_EQ (b.libraryRoot, juce::File());
    EXPECT_TRUE (b.cards.empty());
    EXPECT_EQ (b.getNumRows(), 0);
    EXPECT_EQ (b.countLabel.getText(), "");
    EXPECT_FALSE (b.emptyState.isVisible());
    EXPECT_EQ (b.tabs.selectedTab, 1);
    EXPECT_TRUE (b.allButton.getToggleState());
    EXPECT_FALSE (b.showWrappersButton.getToggleState());
}

TEST_F (PluginBrowserTest, ShowsTheHomeLibraryInFileOrderWithWrappersHidden)
{
    auto& b = open();

    EXPECT_EQ (b.libraryRoot, fileOf (home.defaultLibrary()));
    // The order is that of sampleCards, not sorted; four of six pass because both wrappers are
    // hidden.
    EXPECT_EQ (visibleProducts(), (Products { "MPC Synth", "Alpha Synth", "Beta Verb", "Odd Box" }));
    EXPECT_EQ (b.countLabel.getText(), "4 / 6 plugins");
    EXPECT_TRUE (b.list.isVisible());
    EXPECT_FALSE (b.emptyState.isVisible());
}

TEST_F (PluginBrowserTest, WrappersAreKnownByTheirProductNameAndShownOnlyOnRequest)
{
    // The table is the rule, with true marking a wrapper. Case does not matter for the ASCII
    // names. A wrapper word inside a longer name does not make a wrapper (My MPC, MPC Synth,
    // Reason beside Reason Rack Plugin). The two non-ASCII names pin how names outside ASCII are
    // judged.
    const std::pair<const char*, bool> products[] = {
        { "Komplete Kontrol", true }, { "KOMPLETE KONTROL", true }, { "Komplete Kontrol FX", true },
        { "Maschine 3", true },       { "Analog Lab V", true },     { "Reason Rack Plugin", true },
        { "MPC", true },              { "mpc beats", true },        { "MPC Plugin", true },
        { "MPC Synth", false },       { "My MPC", false },          { "Diva", false },
        { "Reason", false },          { u8"\u00c9maschine", true }, { u8"MASCHIN\u00c9", false },
    };
    std::vector<PluginCard> cards;
    Products all, ordinary;
    for (const auto& [product, wrapper] : products)
    {
        cards.push_back (pluginCard ("Acme", product));
        all.push_back (product);
        if (! wrapper)
            ordinary.push_back (product);
    }
    // All cards share one vendor and the default kind, so only the wrapper switch decides what
    // shows. Each click toggles it and reapplies the filter in file order.
    auto& b = open (cards);

    EXPECT_EQ (visibleProducts(), ordinary);

    click (b.showWrappersButton);
    EXPECT_TRUE (b.showWrappers);
    EXPECT_EQ (visibleProducts(), all);

    click (b.showWrappersButton);
    EXPECT_FALSE (b.showWrappers);
    EXPECT_EQ (visibleProducts(), ordinary);
}

TEST_F (PluginBrowserTest, KindButtonsFilterByTheExactType)
{
    auto cards = sampleCards();
    cards.push_back (pluginCard ("Acme", "Capital Kind", "Instrument"));
    auto& b = open (cards);

    click (b.instrumentButton);
    EXPECT_EQ (b.kindFilter, "instrument");
    EXPECT_EQ (visibleProducts(), (Products { "MPC Synth", "Alpha Synth" }));

    // The kind buttons act as a radio group: choosing fx turns instrument off.
    click (b.fxButton);
    EXPECT_EQ (visibleProducts(), (Products { "Beta Verb" }));
    EXPECT_TRUE (b.fxButton.getToggleState());
    EXPECT_FALSE (b.instrumentButton.getToggleState());

    click (b.allButton);
    EXPECT_EQ (b.kindFilter, "");
    EXPECT_EQ (visibleProducts(), (Products { "MPC Synth", "Alpha Synth", "Beta Verb", "Odd Box", "Capital Kind" }));
}

TEST_F (PluginBrowserTest, VendorBoxListsEveryVendorOnceInByteOrderAndFiltersCaseSensitively)
{
    auto cards = sampleCards();
    // A card with an empty vendor adds no item to the box but still shows under All vendors. That
    // makes five visible: the four ordinary sample cards plus this one.
    cards.push_back (pluginCard ("", "No Vendor"));
    auto& b = open (cards);

    // Items are the distinct vendors sorted by byte value, so uppercase Acme and Zeta come before
    // lowercase acme. Selected id 0 means no item is chosen yet, so the box shows its placeholder
    // text.
    EXPECT_EQ (itemsOf (b.vendorBox), (std::vector<juce::String> { "All vendors", "Acme", "Zeta", "acme" }));
    EXPECT_EQ (b.vendorBox.getSelectedId(), 0);
    EXPECT_EQ (b.vendorBox.getTextWhenNothingSelected(), "All vendors");

    // acme and Acme select different cards: acme matches only Beta Verb, and Acme only Alpha
    // Synth, since Komplete Kontrol is a hidden wrapper.
    choose (b.vendorBox, "acme");
    EXPECT_EQ (b.vendorFilter, "acme");
    EXPECT_EQ (visibleProducts(), (Products { "Beta Verb" }));

    choose (b.vendorBox, "Acme");
    EXPECT_EQ (visibleProducts(), (Products { "Alpha Synth" }));

    choose (b.vendorBox, "All vendors");
    EXPECT_EQ (b.vendorFilter, "");
    EXPECT_EQ (visibleProducts().size(), 5u);
}

TEST_F (PluginBrowserTest, EmptyStatesSayWhetherThereIsNothingOrEverythingIsFilteredOut)
{
    {
        // An index that exists but holds no cards reads 0 / 0 and offers no action, unlike the
        // blank count when no index exists.
        auto& b = open ({});
        EXPECT_TRUE (b.emptyState.isVisible());
        EXPECT_FALSE (b.list.isVisible());
        EXPECT_EQ (b.emptyState.title, "No plugins yet");
        EXPECT_EQ (b.emptyState.body, "Run Refresh Library in Setup to scan your installed plugins.");
        EXPECT_FALSE (b.emptyState.actionButton.isVisible());
        EXPECT_EQ (b.countLabel.getText(), "0 / 0 plugins");
    }

    // Wrappers shown, vendor acme (only Beta Verb, an fx) and the instrument kind together leave
    // nothing, so the filtered-out state appears with its action.
    auto& b = open();
    click (b.showWrappersButton);
    choose (b.vendorBox, "acme");
    click (b.instrumentButton);

    EXPECT_TRUE (b.emptyState.isVisible());
    EXPECT_FALSE (b.list.isVisible());
    EXPECT_EQ (b.emptyState.title, "No plugins match these filters");
    EXPECT_EQ (b.emptyState.body, "Adjust or clear your filters to see more plugins.");
    EXPECT_TRUE (b.emptyState.actionButton.isVisible());
    EXPECT_EQ (b.emptyState.actionButton.getButtonText(), "Clear filters");
    EXPECT_EQ (b.countLabel.getText(), "0 / 6 plugins");

    // Clear filters selects the All vendors item (id 1, not the unset 0) and the All kind. It
    // leaves the wrapper switch on, so all six cards show.
    click (b.emptyState.actionButton);
    EXPECT_EQ (b.vendorFilter, "");
    EXPECT_EQ (b.vendorBox.getSelectedId(), 1);
    EXPECT_EQ (b.kindFilter, "");
    EXPECT_TRUE (b.allButton.getToggleState());
    EXPECT_TRUE (b.showWrappers); // the wrapper switch stays
    EXPECT_EQ (visibleProducts().size(), 6u);
    EXPECT_FALSE (b.emptyState.isVisible());
}

TEST_F (PluginBrowserTest, ALockedKindHidesTheKindButtonsAndSurvivesClearFilters)
{
    auto& b = open();
    choose (b.vendorBox, "Zeta");

    // Setting the kind from code locks it. The kind buttons hide while still showing the locked
    // choice. The vendor choice is kept, so Zeta plus fx matches nothing.
    b.setKindFilter ("fx");
    EXPECT_TRUE (b.kindLocked);
    EXPECT_TRUE (b.fxButton.getToggleState());
    EXPECT_FALSE (b.allButton.getToggleState());
    for (auto* kindButton : { &b.allButton, &b.instrumentButton, &b.fxButton })
        EXPECT_FALSE (kindButton->isVisible());
    EXPECT_EQ (b.vendorFilter, "Zeta"); // the vendor choice stays
    EXPECT_EQ (b.emptyState.title, "No plugins match these filters");

    // Clear filters resets only the vendor; the locked fx kind leaves Beta Verb.
    click (b.emptyState.actionButton);
    EXPECT_EQ (b.kindFilter, "fx");
    EXPECT_FALSE (b.allButton.getToggleState());
    EXPECT_EQ (visibleProducts(), (Products { "Beta Verb" }));

    // An empty kind unlocks, selects All and shows the buttons again at their laid-out bounds.
    // Wrappers are still hidden, so four cards show.
    b.setKindFilter ("");
    EXPECT_FALSE (b.kindLocked);
    EXPECT_TRUE (b.allButton.getToggleState());
    for (auto* kindButton : { &b.allButton, &b.instrumentButton, &b.fxButton })
        EXPECT_TRUE (kindButton->isVisible());
    EXPECT_EQ (b.allButton.getBounds(), juce::Rectangle<int> (10, 58, 70, 32));
    EXPECT_EQ (visibleProducts().size(), 4u);
}

TEST_F (PluginBrowserTest, EveryFilterChangeClearsTheStatusLine)
{
    auto& b = open();
    const std::function<void()> changes[] = {
        [&] { click (b.fxButton); },
        [&] { click (b.showWrappersButton); },
        [&] { choose (b.vendorBox, "Acme"); },
        [&] { b.setKindFilter ("instrument"); },
        [&] { b.setLibraryRoot (b.libraryRoot); },
    };

    for (const auto& change : changes)
    {
        b.setStatus (juce::String::fromUTF8 ("Loading Alpha Synth\xe2\x80\xa6"));
        EXPECT_EQ (b.statusLabel.getText(), juce::String::fromUTF8 ("Loading Alpha Synth\xe2\x80\xa6"));
        change();
        EXPECT_EQ (b.statusLabel.getText(), "");
    }
}

TEST_F (PluginBrowserTest, LaysOutTheBarsAndSizesTheGridFromTheWidth)
{
    auto& b = open();

    // With a margin of 10, the tabs start at 10 + 100 + 12 and sit centred in the 40-high bar. The
    // open-library button follows at 122 + 184 + 12 and the load-file button at 318 + 140 + 8. The
    // count is right-aligned at 1022 - 10 - 150, with the vendor box 8 to its left.
    EXPECT_EQ (b.backButton.getBounds(), juce::Rectangle<int> (10, 10, 100, 40));
    EXPECT_EQ (b.tabs.getBounds(), juce::Rectangle<int> (122, 15, 184, 30));
    EXPECT_EQ (b.openLibraryButton.getBounds(), juce::Rectangle<int> (318, 10, 140, 40));
    EXPECT_EQ (b.loadFileButton.getBounds(), juce::Rectangle<int> (466, 10, 150, 40));
    EXPECT_EQ (b.countLabel.getBounds(), juce::Rectangle<int> (862, 10, 150, 40));
    EXPECT_EQ (b.vendorBox.getBounds(), juce::Rectangle<int> (674, 10, 180, 40));
    // The second bar starts at 10 + 40 + 8 = 58. The kind buttons are 6 apart, and the wrapper
    // switch is right-aligned at 1022 - 10 - 140 = 872.
    EXPECT_EQ (b.allButton.getBounds(), juce::Rectangle<int> (10, 58, 70, 32));
    EXPECT_EQ (b.instrumentButton.getBounds(), juce::Rectangle<int> (86, 58, 120, 32));
    EXPECT_EQ (b.fxButton.getBounds(), juce::Rectangle<int> (212, 58, 70, 32));
    EXPECT_EQ (b.showWrappersButton.getBounds(), juce::Rectangle<int> (872, 58, 140, 32));
    // The status line takes 28 above the bottom margin (680 - 10 - 28 = 642). The list fills from
    // 58 + 32 + 8 = 98 down to 6 above the status line.
    EXPECT_EQ (b.statusLabel.getBounds(), juce::Rectangle<int> (10, 642, 1002, 28));
    EXPECT_EQ (b.list.getBounds(), juce::Rectangle<int> (10, 98, 1002, 538));
    EXPECT_EQ (b.emptyState.getBounds(), b.list.getBounds());
    EXPECT_EQ (b.loadFileButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff175e58));

    struct Case { int width, columns, rowHeight; };
    // The cases fit this pattern: a list 20 narrower than the browser, split into 200-wide cells
    // with at least one column. The row height is the cell width times 1.15, rounded. A list of
    // 1000 gives 5 columns and rows of 230, 380 gives 1 column and 437, and 199 gives 1 column and
    // 229.
    for (const auto& c : { Case { 1020, 5, 230 }, Case { 400, 1, 437 }, Case { 620, 3, 230 }, Case { 219, 1, 229 } })
    {
        SCOPED_TRACE (c.width);
        b.setSize (c.width, 680);
        EXPECT_EQ (b.columns, c.columns);
        EXPECT_EQ (b.rowHeight, c.rowHeight);
        EXPECT_EQ (b.list.getRowHeight(), c.rowHeight);
    }

    // The browser returns to the full size first, so the kept bounds can be compared with the 1022
    // layout.
    b.setSize (1022, 680);
    b.setKindFilter ("instrument");
    b.setSize (1000, 680);
    EXPECT_FALSE (b.allButton.isVisible());
    EXPECT_EQ (b.allButton.getBounds(), juce::Rectangle<int> (10, 58, 70, 32)); // hidden, old bounds kept
}

TEST_F (PluginBrowserTest, SmallSizesNeverGiveNegativeBounds)
{
    auto& b = open();

    // Each size is smaller than the margins and bars. Each must still leave no negative bounds, at
    // least one column, a non-negative row height and a paint that completes.
    for (const auto& size : { juce::Point<int> (0, 0), juce::Point<int> (5, 5), juce::Point<int> (19, 90),
                              juce::Point<int> (90, 19), juce::Point<int> (300, 60) })
    {
        SCOPED_TRACE (size.toString());
        b.setSize (size.x, size.y);
        EXPECT_TRUE (noNegativeSizes (b));
        EXPECT_GE (b.columns, 1);
        EXPECT_GE (b.rowHeight, 0);
        viewtest::paintToImage (b);
    }
}

TEST_F (PluginBrowserTest, ATapReportsTheCardUnderItWithTheTapsModifierKeys)
{
    auto& b = open();
    click (b.showWrappersButton); // all six: a line of five and a line of one
    ASSERT_EQ (b.columns, 5);
    ASSERT_EQ (b.getNumRows(), 2);

    std::vector<std::pair<std::string, juce::ModifierKeys>> taps;
    b.onPluginCardClicked = [&] (const PluginCard& card, juce::ModifierKeys mods) { taps.emplace_back (card.product, mods); };

    // x = 2 * 200 + 100 is the middle of the third cell of the first line, which is Komplete
    // Kontrol in file order. The second tap repeats it with alt held, to show that the modifiers
    // are passed on.
    ASSERT_TRUE (tapRow (b.list, 0, 2 * 200 + 100));
    ASSERT_TRUE (tapRow (b.list, 0, 2 * 200 + 100, juce::ModifierKeys::altModifier));
    // The first cell of the second line is the sixth card, Odd Box.
    ASSERT_TRUE (tapRow (b.list, 1, 10));
    ASSERT_TRUE (tapRow (b.list, 1, 200 + 10)); // an empty cell of the last line

    // The tap on the empty cell raises nothing, so three taps are recorded.
    ASSERT_EQ (taps.size(), 3u);
    EXPECT_EQ (taps[0].first, "Komplete Kontrol");
    EXPECT_FALSE (taps[0].second.isAltDown());
    EXPECT_EQ (taps[1].first, "Komplete Kontrol");
    EXPECT_TRUE (taps[1].second.isAltDown());
    EXPECT_EQ (taps[2].first, "Odd Box");

    // The browser itself selects nothing.
    EXPECT_EQ (b.statusLabel.getText(), "");
}

TEST_F (PluginBrowserTest, ATapHitsTheCellThatIsPaintedUnderItWhenTheScrollBarNarrowsTheRows)
{
    std::vector<PluginCard> cards;
    for (int i = 0; i < 8; ++i)
        cards.push_back (pluginCard ("Acme", "Synth " + std::to_string (i)));
    auto& b = open (cards);
    b.setSize (620, 680); // three columns, three lines: taller than the list, so it scrolls
    ASSERT_EQ (b.columns, 3);
    ASSERT_EQ (b.getNumRows(), 3);

    // The scroll bar takes width from the rows, so a cell is a third of the visible row width, not
    // of the list width. A tap must map through the same width the painter uses.
    const int rowWidth = b.list.getVisibleRowWidth();
    ASSERT_LT (rowWidth, b.list.getWidth());
    const int cellWidth = rowWidth / 3;

    std::vector<std::string> tapped;
    b.onPluginCardClicked = [&] (const PluginCard& card, juce::ModifierKeys) { tapped.push_back (card.product); };

    // The cell boundaries at 2 and 3 times cellWidth are checked from both sides; taps outside the
    // painted cells raise nothing.
    const std::pair<int, const char*> taps[] = {
        { 2 * cellWidth, "Synth 2" },         // first pixel of the third cell as painted
        { 2 * cellWidth - 1, "Synth 1" },     // last pixel of the second
        { 3 * cellWidth - 1, "Synth 2" },
        { 3 * cellWidth, nullptr },           // right of the last cell
        { -1, nullptr },                      // left of the first cell
    };
    for (const auto& [x, product] : taps)
    {
        SCOPED_TRACE (x);
        tapped.clear();
        ASSERT_TRUE (tapRow (b.list, 0, x));
        EXPECT_EQ (tapped, product == nullptr ? Products {} : Products { product });
    }

    tapped.clear();
    // The last line holds Synth 6 and Synth 7, so its third cell is empty.
    ASSERT_TRUE (tapRow (b.list, 2, cellWidth * 2 + 5)); // the third cell of a line holding two
    EXPECT_TRUE (tapped.empty());
}

TEST_F (PluginBrowserTest, TheTappedCardIsACopyThatOutlivesALibraryReload)
{
    auto& b = open();
    // A second library to switch to from inside the callback.
    const auto other = home / "Other";
    writeLibrary (other, {}, { pluginCard ("Other", "Elsewhere") });

    std::string seen;
    bool pointedIntoTheList = true;
    b.onPluginCardClicked = [&] (const PluginCard& card, juce::ModifierKeys)
    {
        // The callback records whether the reference it gets points into cards, then reloads,
        // which replaces cards. Reading card afterwards relies on it being a separate copy.
        pointedIntoTheList = &card >= b.cards.data() && &card < b.cards.data() + b.cards.size();
        b.setLibraryRoot (fileOf (other));
        seen = card.vendor + "/" + card.product;
    };

    // x = 300 lies in the second cell, which is Alpha Synth with wrappers hidden.
    ASSERT_TRUE (tapRow (b.list, 0, 300));
    EXPECT_FALSE (pointedIntoTheList);
    EXPECT_EQ (seen, "Acme/Alpha Synth");
    EXPECT_EQ (b.cards.size(), 1u);
}

TEST_F (PluginBrowserTest, AnIndexThatCannotBeReadShowsNoCardsAndSaysWhy)
{
    // Each text breaks the index in a different way. The expected status is built from the
    // reader's own message, so the test does not hang on its wording.
    const char* texts[] = {
        "{ \"plugins\": [ { \"vendor\": ",              // malformed
        "{ \"plugins\": [ { \"vendor\": 5 } ] }",        // a member of the wrong type
        "{ \"plugins\": [ null ] }",                     // a card of the wrong type
        "{ \"plugins\": [ { \"presetCount\": \"many\" } ] }",
    };
    const auto good = home / "Good";
    writeLibrary (good, {}, sampleCards());

    for (const auto* text : texts)
    {
        SCOPED_TRACE (text);
        const auto broken = home / "Broken";
        writeIndexText (broken, "plugin-index.json", text);
        // reason is the text errorOf gives for reading the broken index directly, and it must not
        // be empty.
        const auto reason = errorOf ([&] { vesk::library::readPluginIndex (vesk::library::LibraryLayout (broken)); });
        ASSERT_NE (reason, "");
        const auto expectedStatus = "Couldn't read the library index: " + juce::String::fromUTF8 (reason.c_str());

        const auto expectUnreadable = [&] (const PluginBrowser& b, const fs::path& root)
        {
            EXPECT_EQ (b.libraryRoot, fileOf (root));
            EXPECT_TRUE (b.cards.empty());
            EXPECT_TRUE (b.emptyState.isVisible());
            EXPECT_EQ (b.emptyState.title, "No plugins yet");
            EXPECT_EQ (b.countLabel.getText(), "0 / 0 plugins");
            EXPECT_EQ (b.statusLabel.getText(), expectedStatus);
        };

        // At start-up, from the home library.
        writeIndexText (home.defaultLibrary(), "plugin-index.json", text);
        // Start-up reads the home library; a broken index there leaves the no-plugins state with
        // the reason in the status line.
        auto& b = open ({}, false);
        expectUnreadable (b, home.defaultLibrary());

        // After a readable library, as "Open Library…" or a refresh would load it.
        b.setLibraryRoot (fileOf (good));
        ASSERT_EQ (b.cards.size(), 6u);
        // Loading a broken index after a good one must drop the six good cards, not keep them.
        b.setLibraryRoot (fileOf (broken));
        expectUnreadable (b, broken);

        // A good load afterwards clears the status again.
        b.setLibraryRoot (fileOf (good));
        EXPECT_EQ (b.statusLabel.getText(), "");
        EXPECT_EQ (b.cards.size(), 6u);
    }
}

TEST_F (PluginBrowserTest, ArtworkIsDrawnOnlyFromInsideTheLibrary)
{
    const auto green = writeArtworkInsideAndOutside (home);

    auto inside = pluginCard ("Acme", "Inside");
    inside.imageRef = "assets/plugins/inside.png";
    auto outside = pluginCard ("Acme", "Outside");
    // ../ leaves the library folder, so this card draws the placeholder coloured from its
    // pluginId.
    outside.imageRef = "../outside.png";
    auto& b = open ({ inside, outside });

    const auto image = viewtest::paintToImage (b);
    // Cells are 200 wide; the art box of a cell starts 8 in. A square picture fills the box's
    // middle; the placeholder fills all of it.
    const auto listTopLeft = b.list.getPosition();
    EXPECT_TRUE (viewtest::near (image.getPixelAt (listTopLeft.x + 100, listTopLeft.y + 20), green));
    EXPECT_TRUE (viewtest::near (image.getPixelAt (listTopLeft.x + 200 + 100, listTopLeft.y + 20),
                                 colourForName (outside.pluginId)));
    EXPECT_TRUE (viewtest::near (image.getPixelAt (listTopLeft.x + 200 + 12, listTopLeft.y + 12),
                                 colourForName (outside.pluginId)));
}

TEST_F (PluginBrowserTest, ButtonsAndTabsRaiseTheirCallbacksOnlyWhenSet)
{
    auto& b = open();
    for (auto* button : { &b.backButton, &b.loadFileButton })
        click (*button); // nothing assigned: nothing happens

    std::vector<std::string> raised;
    b.onBack = [&] { raised.push_back ("back"); };
    b.onLoadPluginFile = [&] { raised.push_back ("file"); };
    b.onShowPresets = [&] { raised.push_back ("presets"); };

    click (b.backButton);
    click (b.loadFileButton);
    // 40 left of the tab bar's centre is the Presets tab, which raises onShowPresets. Tab clicks
    // leave selectedTab at 1.
    viewtest::clickAt (b, b.tabs.getBounds().getCentre().translated (-40, 0));
    viewtest::clickAt (b, b.tabs.getBounds().getCentre().translated (40, 0)); // "Plugins": already here

    EXPECT_EQ (raised, (std::vector<std::string> { "back", "file", "presets" }));
    EXPECT_EQ (b.tabs.selectedTab, 1);
}
