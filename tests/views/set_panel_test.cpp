/*
 * Tests the set panel view and the saved-set finder with GoogleTest. The SetPanelTest fixture
 * sizes a panel to 1022 by 680 and wires every callback to push a tag into events. take() drains
 * those tags, so each check sees exactly which callbacks a tap raised. Painting checks rebuild the
 * expected text boxes from paintCardFrame, the palette and the app fonts, so they only pass while
 * those match the panel's own paint code. SavedSetsTest builds a fresh folder under HOME and
 * checks which children findSavedSets reports and in what order.
 */
#include "app/vesk-rack-app/views/AppFont.h"
#include "app/vesk-rack-app/views/CardDrawing.h"
#include "app/vesk-rack-app/views/Palette.h"
#include "app/vesk-rack-app/views/SetPanel.h"
#include "tests/views/PaintedText.h"
#include "tests/views/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using viewtest::PaintedText;
using viewtest::showsText;

namespace
{
// The panel's own backdrop, the background colour at 94% alpha. Text painted outside the cards is
// matched against this ground.
const juce::Colour panelFill = juce::Colour (Palette::background).withAlpha (0.94f);
// The ground under card titles, card subtitles and list rows, used as the background when matching
// their text.
const juce::Colour surface (Palette::surface);

// Several expected strings hold multi-byte UTF-8 escapes. Decoding them with fromUTF8 keeps each
// sequence as one character, so comparisons with the panel's juce::String values line up.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// The art and text boxes that the card frame hands back for a cell.
struct CardBoxes
{
    juce::Rectangle<int> art, text;
};

// Paints the frame into a throwaway 1x1 image only to read back the art and text rectangles that
// paintCardFrame computes for the cell. The pixels drawn are discarded.
CardBoxes cardBoxes (juce::Rectangle<int> cell)
{
    juce::Image scratch (juce::Image::ARGB, 1, 1, true);
    juce::Graphics g (scratch);
    CardBoxes boxes;
    paintCardFrame (g, cell, false, boxes.art, boxes.text);
    return boxes;
}

class SetPanelTest : public ::testing::Test
{
protected:
    // The 1022 by 680 bounds give the exact layout numbers asserted below. onOpenSet records "open
    // " plus the file name, so tests can tell which row opened.
    SetPanelTest()
    {
        panel.setBounds (0, 0, 1022, 680);
        panel.onNewSet = [this] { events.push_back ("new"); };
        panel.onLoadSet = [this] { events.push_back ("load"); };
        panel.onSave = [this] { events.push_back ("save"); };
        panel.onSaveAs = [this] { events.push_back ("saveAs"); };
        panel.onClose = [this] { events.push_back ("close"); };
        panel.onOpenSet = [this] (const juce::File& f) { events.push_back ("open " + f.getFileName().toStdString()); };
    }

    // setSets alone leaves the panel hidden, as the first test shows, so this helper also makes it
    // visible the way an owner would.
    void show (const juce::String& title, std::vector<SavedSet> sets)
    {
        panel.setSets (title, std::move (sets));
        panel.setVisible (true);
    }

    // std::exchange hands back the events recorded so far and leaves the list empty. Each
    // expectation therefore covers only the taps since the previous take().
    std::vector<std::string> take() { return std::exchange (events, {}); }

    void tapAt (juce::Point<int> p) { viewtest::clickAt (panel, p); }

    // The order here is the order the list must show. The paths need not exist, because only names
    // and file names are compared.
    static std::vector<SavedSet> threeSets()
    {
        const auto dir = juce::File ("/sets");
        return { { "Friday Rehearsal", dir.getChildFile ("Friday Rehearsal.veskrack") },
                 { "Gig", dir.getChildFile ("Gig.veskrack") },
                 { "sketch", dir.getChildFile ("sketch.veskrack") } };
    }

    // Declared before panel, so the JUCE GUI system is up while the panel is built and is shut
    // down only after the panel is destroyed, since members are destroyed in reverse order.
    juce::ScopedJuceInitialiser_GUI gui;
    SetPanel panel;
    std::vector<std::string> events;
};
} // namespace

// Checks the defaults before any filling: hidden, no rows or sets, no hover, 48-pixel list rows,
// drag-scrolling and transparent list colours.
TEST_F (SetPanelTest, StartsHiddenWithNoCardsOrSets)
{
    EXPECT_FALSE (panel.isVisible());
    EXPECT_FALSE (panel.list.isVisible());
    EXPECT_TRUE (panel.rows.empty());
    EXPECT_TRUE (panel.sets.empty());
    EXPECT_EQ (panel.hover, -1);
    EXPECT_EQ (panel.list.getRowHeight(), 48);
    EXPECT_EQ (panel.list.getViewport()->getScrollOnDragMode(), juce::Viewport::ScrollOnDragMode::all);
    EXPECT_TRUE (panel.list.findColour (juce::ListBox::backgroundColourId).isTransparent());
    EXPECT_TRUE (panel.list.findColour (juce::ListBox::outlineColourId).isTransparent());

    // Filling does not show the panel: that is the owner's.
    panel.setSets ("Gig", threeSets());
    EXPECT_FALSE (panel.isVisible());
}

TEST_F (SetPanelTest, LaysOutTitleCardsHeaderAndList)
{
    show ("Gig", {});

    // A 40-pixel margin on each side of 1022 leaves 942 of width. The title is 44 high, from y 40
    // to 84.
    EXPECT_EQ (panel.titleArea, juce::Rectangle<int> (40, 40, 942, 44));
    ASSERT_EQ (panel.rows.size(), 4u);
    // Three 12-pixel gaps leave 906 for four cards, so each is 226 wide at a 238 step. The cards
    // start 8 below the title, at 92, and end at 210.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (panel.rows[(size_t) i].bounds, juce::Rectangle<int> (40 + i * 238, 92, 226, 118)) << i;
    // The header sits 16 below the cards (226 to 244). The separator is at its bottom edge, and
    // the list starts 6 lower at 250 and runs to 40 above the panel's foot: 680 - 40 - 250 = 390.
    EXPECT_EQ (panel.headerArea, juce::Rectangle<int> (40, 226, 942, 18));
    EXPECT_EQ (panel.separatorY, 244);
    EXPECT_EQ (panel.listArea, juce::Rectangle<int> (40, 250, 942, 390));
    EXPECT_EQ (panel.list.getBounds(), panel.listArea);

    // The cards share what is left of the width after the gaps, rounding down.
    panel.setSize (1023, 680);
    EXPECT_EQ (panel.rows[3].bounds, juce::Rectangle<int> (40 + 3 * 238, 92, 226, 118));
}

TEST_F (SetPanelTest, ANoticeShowsInRedBetweenTheTitleAndTheCards)
{
    show ("Gig", {});
    const juce::String notice ("Couldn't load the set: no project.json in /home/max/VeskLibrary/sets/Gig.veskrack");
    // The notice takes a 40-pixel band right under the title, at y 84. The cards move to 84 + 40 +
    // 8 = 132, and the list top moves 40 lower to 290 while its bottom stays at 640, so its height
    // drops to 350.
    panel.setNotice (notice);

    EXPECT_EQ (panel.noticeArea, juce::Rectangle<int> (40, 84, 942, 40));
    EXPECT_EQ (panel.rows[0].bounds, juce::Rectangle<int> (40, 132, 226, 118)) << "the cards and the list move down";
    EXPECT_EQ (panel.listArea, juce::Rectangle<int> (40, 290, 942, 350));

    // Reference image: the notice in red 14-point text, fitted to at most two lines over the panel
    // fill. Every pixel inside the notice area must match exactly.
    juce::Image expected (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    {
        juce::Graphics g (expected);
        g.fillAll (panelFill);
        g.setColour (juce::Colour (Palette::red));
        g.setFont (appFont (14.0f));
        g.drawFittedText (notice, panel.noticeArea, juce::Justification::centredLeft, 2, 1.0f);
    }
    const auto image = viewtest::paintToImage (panel);
    for (int y = panel.noticeArea.getY(); y < panel.noticeArea.getBottom(); ++y)
        for (int x = panel.noticeArea.getX(); x < panel.noticeArea.getRight(); ++x)
            ASSERT_EQ (image.getPixelAt (x, y), expected.getPixelAt (x, y)) << x << ", " << y;

    // Kept when the panel is filled again; an empty notice gives its room back.
    show ("Gig", {});
    EXPECT_EQ (panel.notice, notice);
    // An empty notice collapses noticeArea, and the cards return to y 92.
    panel.setNotice ({});
    EXPECT_TRUE (panel.noticeArea.isEmpty());
    EXPECT_EQ (panel.rows[0].bounds, juce::Rectangle<int> (40, 92, 226, 118));
}

TEST_F (SetPanelTest, FourActionCardsRaiseTheirCallbacks)
{
    show ("Gig", threeSets());

    struct Expected
    {
        const char *title, *subtitle, *badge, *event;
    };
    // One entry per card in display order. The action index equals the card's position.
    const Expected expected[] = {
        { "New set", "empty 16-track rack", "NEW", "new" },
        { "Load set\xe2\x80\xa6", "open a .veskrack", "LOAD", "load" },
        { "Save set", "write the current set", "SAVE", "save" },
        { "Save set as\xe2\x80\xa6", "write a new .veskrack", "SAVE AS", "saveAs" },
    };
    ASSERT_EQ (panel.rows.size(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        const auto& row = panel.rows[(size_t) i];
        SCOPED_TRACE (i);
        EXPECT_EQ (row.title, utf8 (expected[i].title));
        EXPECT_EQ (row.subtitle, utf8 (expected[i].subtitle));
        EXPECT_EQ (row.badge, utf8 (expected[i].badge));
        EXPECT_EQ (row.action, i);
        EXPECT_EQ (panel.rowAt (row.bounds.getCentre()), i);

        tapAt ({ row.bounds.getX() + 3, row.bounds.getBottom() - 3 }); // anywhere on the card, even its rim
        EXPECT_EQ (take(), (std::vector<std::string> { expected[i].event }));
    }

    // With onSave cleared, a tap on the Save card raises nothing, and it does not fall back to
    // raising close.
    panel.onSave = nullptr;
    tapAt (panel.rows[2].bounds.getCentre());
    EXPECT_TRUE (take().empty()) << "an unset callback is skipped, and the tap does not close";
}

TEST_F (SetPanelTest, CardsShowBadgeTitleAndSubtitle)
{
    show ("Gig", {});
    const auto image = viewtest::paintToImage (panel);

    for (const auto& row : panel.rows)
    {
        SCOPED_TRACE (row.title);
        // Recomputes, for each card, the art and text boxes that the frame hands back.
        const auto boxes = cardBoxes (row.bounds);
        // The art tile's colour comes from the card title through colourForName. The badge is
        // drawn white at 92% alpha, centred, and is searched for inside the art box shrunk by 2.
        const auto art = colourForName (row.title.toStdString());
        EXPECT_TRUE (showsText (image, art,
                                { row.badge, boxes.art, appMediumFont (15.0f), juce::Colours::white.withAlpha (0.92f),
                                  juce::Justification::centred, false },
                                boxes.art.reduced (2)));

        // The title line sits 10 in from each side of the text box and 6 below its top, and is 18
        // high.
        const juce::Rectangle<int> titleBox (boxes.text.getX() + 10, boxes.text.getY() + 6, boxes.text.getWidth() - 20, 18);
        EXPECT_TRUE (showsText (image, surface, { row.title, titleBox, appMediumFont (13.0f), juce::Colour (Palette::text) }));

        // The subtitle's box is what is left of the column; its glyphs hang below that.
        const auto subtitleBox = titleBox.withY (titleBox.getBottom()).withHeight (boxes.text.getHeight() - 12 - 18);
        EXPECT_TRUE (showsText (image, surface,
                                { row.subtitle, subtitleBox, appFont (10.5f), juce::Colour (Palette::dimText) },
                                subtitleBox.withHeight (13)));
    }
}

TEST_F (SetPanelTest, TitleNamesTheSetOrUntitledSet)
{
    // The first case shows the given name after the title prefix. An empty name falls back to the
    // untitled wording.
    for (const auto& [given, shown] : { std::pair<juce::String, const char*> { "Friday Rehearsal", "Set  \xc2\xb7  Friday Rehearsal" },
                                        std::pair<juce::String, const char*> { "", "Set  \xc2\xb7  Untitled set" } })
    {
        show (given, {});
        const auto image = viewtest::paintToImage (panel);
        // Only the left 400 pixels are searched for the title and the right 200 for the hint, so
        // each search avoids the other text.
        const auto left = panel.titleArea.withWidth (400);
        const auto right = panel.titleArea.withTrimmedLeft (panel.titleArea.getWidth() - 200);

        EXPECT_TRUE (showsText (image, panelFill, { utf8 (shown), panel.titleArea, appMediumFont (18.0f),
                                                    juce::Colour (Palette::text), juce::Justification::centredLeft },
                                left));
        EXPECT_TRUE (showsText (image, panelFill, { "tap outside to cancel", panel.titleArea, appFont (11.5f),
                                                    juce::Colour (Palette::dimText), juce::Justification::centredRight },
                                right));
    }
}

TEST_F (SetPanelTest, ALongTitleIsCutBeforeTheHint)
{
    const juce::String name ("A set name so long that it would run all the way across the panel, under the hint at its right end and on");
    show (name, {});
    // At a width of 600 the title area is 520 wide, which the next line confirms is narrower than
    // the name's 18-point width.
    panel.setSize (600, 680);
    ASSERT_GT (appTextWidth (appMediumFont (18.0f), name), panel.titleArea.getWidth());
    const auto image = viewtest::paintToImage (panel);

    const auto hintFont = appFont (11.5f);
    // This region is the hint's own width plus 16 pixels at the right end. It must show only the
    // hint, so the long title has to stop short of it.
    const auto hintBox = panel.titleArea.withTrimmedLeft (panel.titleArea.getWidth() - appTextWidth (hintFont, "tap outside to cancel") - 16);
    EXPECT_TRUE (showsText (image, panelFill, { "tap outside to cancel", panel.titleArea, hintFont,
                                                juce::Colour (Palette::dimText), juce::Justification::centredRight },
                            hintBox));
}

TEST_F (SetPanelTest, EmptyPanelExplainsHowToSaveAndItsTextsDoNotClose)
{
    show ("Gig", {});
    EXPECT_FALSE (panel.list.isVisible());

    const auto image = viewtest::paintToImage (panel);
    const auto list = panel.listArea;
    // The headline sits 26 below the list top and is 26 high. The hint line follows 4 pixels lower
    // and is 22 high.
    const juce::Rectangle<int> headline (list.getX(), list.getY() + 26, list.getWidth(), 26);
    const juce::Rectangle<int> hint (list.getX(), headline.getBottom() + 4, list.getWidth(), 22);

    EXPECT_TRUE (showsText (image, panelFill, { "SAVED SETS", panel.headerArea, appFont (11.0f),
                                                juce::Colour (Palette::secondaryText), juce::Justification::centredLeft }));
    EXPECT_TRUE (showsText (image, panelFill, { "No saved sets yet", headline, appMediumFont (15.0f),
                                                juce::Colour (Palette::secondaryText), juce::Justification::centredTop }));
    EXPECT_TRUE (showsText (image, panelFill,
                            { utf8 ("Build a rack, then tap \xe2\x80\x9cSave set as\xe2\x80\xa6\xe2\x80\x9d to keep it here."),
                              hint, appFont (12.5f), juce::Colour (Palette::dimText), juce::Justification::centredTop }));

    // The hairline under the header spans the list's width.
    EXPECT_EQ (image.getPixelAt (500, panel.separatorY), viewtest::paintedOver (panelFill, juce::Colour (Palette::hairline)));
    // One row below the separator is plain panel fill, so the hairline is a single pixel thick.
    EXPECT_EQ (image.getPixelAt (500, panel.separatorY + 1), viewtest::paintedOver (panelFill, {}));

    // Taps on the empty-state texts, or low in the list area while the list is hidden, still raise
    // nothing.
    tapAt (headline.getCentre());
    tapAt (hint.getCentre());
    tapAt ({ 500, list.getBottom() - 2 });
    EXPECT_TRUE (take().empty());

    // Every spot that is neither a card nor the list closes the panel: the title, the header, the
    // corners, and x 272, which lies in the 12-pixel gap between cards 0 and 1 (266 to 278).
    for (const auto p : { panel.titleArea.getCentre(), panel.headerArea.getCentre(), juce::Point<int> (10, 10),
                          juce::Point<int> (1010, 670), juce::Point<int> (40 + 226 + 6, 150) /* between two cards */ })
    {
        tapAt (p);
        EXPECT_EQ (take(), (std::vector<std::string> { "close" })) << p.toString();
    }

    // With no close callback, a tap outside does nothing.
    panel.onClose = nullptr;
    tapAt ({ 10, 10 });
    EXPECT_TRUE (take().empty());
}

TEST_F (SetPanelTest, SavedSetsAreListedInTheOrderGivenAndATapAnywhereOnARowOpensIt)
{
    show ("Gig", threeSets());
    ASSERT_TRUE (panel.list.isVisible());
    EXPECT_EQ (panel.getNumRows(), 3);

    // Centre of list row n: list top + 48n + 24. For example, row 1 is at 250 + 48 + 24 = 322.
    const auto rowY = [this] (int row) { return panel.listArea.getY() + 48 * row + 24; };
    tapAt ({ panel.listArea.getX() + 30, rowY (1) });         // on the name
    tapAt ({ panel.listArea.getRight() - 20, rowY (2) });     // on "LOAD"
    tapAt ({ panel.listArea.getX() + 30, rowY (0) });
    EXPECT_EQ (take(), (std::vector<std::string> { "open Gig.veskrack", "open sketch.veskrack",
                                                   "open Friday Rehearsal.veskrack" }));

    // Below the last row is the list's, not a way out.
    tapAt ({ panel.listArea.getX() + 30, rowY (5) });
    EXPECT_TRUE (take().empty());

    // Calls the list handler directly with one past the last row and with -1. Neither may open a
    // set.
    const auto event = viewtest::mouseEventAt (panel, { 0, 0 });
    panel.listBoxItemClicked (3, event);
    panel.listBoxItemClicked (-1, event);
    EXPECT_TRUE (take().empty()) << "rows outside the list are ignored";

    // Emptied again, the list hides and the empty texts return.
    panel.setSets ("Gig", {});
    EXPECT_FALSE (panel.list.isVisible());
    EXPECT_EQ (panel.getNumRows(), 0);
}

TEST_F (SetPanelTest, TheOpenedFileIsACopyThatOutlivesTheList)
{
    show ("Gig", threeSets());
    juce::String opened;
    panel.onOpenSet = [&] (const juce::File& file)
    {
        // The callback replaces the sets before it reads its argument. The expected path shows
        // that the File handed over does not depend on the list entry staying alive.
        panel.setSets ("Other", {}); // the owner reloads the panel before it reads the file
        opened = file.getFullPathName();
    };
    panel.listBoxItemClicked (1, viewtest::mouseEventAt (panel, { 0, 0 }));
    EXPECT_EQ (opened, "/sets/Gig.veskrack");
}

TEST_F (SetPanelTest, ListRowsShowTheNameAndLoad)
{
    show ("Gig", threeSets());

    // Matches the list's 942-pixel width and 48-pixel row height, so the row is painted at its
    // real size.
    constexpr int width = 942, height = 48;
    juce::Image image (juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (Palette::background));
        // Row 0 is painted as selected, straight into the image, over the opaque background.
        panel.paintListBoxItem (0, g, width, height, true);
    }

    // r = (2, 3, 938, 42); the name left of a 64-pixel "LOAD" column.
    EXPECT_TRUE (showsText (image, surface, { "Friday Rehearsal", { 16, 3, 938 - 64 - 28, 42 }, appMediumFont (14.0f),
                                              juce::Colour (Palette::text), juce::Justification::centredLeft },
                            { 16, 8, 300, 32 }));
    // The LOAD column starts at 2 + 938 - 64 = 876 and is 64 wide, drawn in the light accent
    // colour.
    EXPECT_TRUE (showsText (image, surface, { "LOAD", { 2 + 938 - 64, 3, 64, 42 }, appFont (11.0f),
                                              juce::Colour (Palette::lightAccent), juce::Justification::centred },
                            { 2 + 938 - 60, 8, 56, 32 }));

    // Out-of-range rows paint nothing.
    juce::Image blank (juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g (blank);
        // Rows 3 and -1 are out of range and must leave the transparent image untouched.
        panel.paintListBoxItem (3, g, width, height, false);
        panel.paintListBoxItem (-1, g, width, height, false);
    }
    EXPECT_TRUE (viewtest::showsNothing (blank, juce::Colours::transparentBlack, blank.getBounds()));
}

TEST_F (SetPanelTest, HoverFollowsTheMouseAndOutlinesTheCard)
{
    show ("Gig", {});
    const auto card = panel.rows[1].bounds;

    // Hovering card 1 sets hover to 1 and draws an outline. The pixel 6 below the card's top edge
    // must be within 40 of the accent colour.
    panel.mouseMove (viewtest::mouseEventAt (panel, card.getCentre()));
    EXPECT_EQ (panel.hover, 1);
    EXPECT_TRUE (viewtest::near (viewtest::paintToImage (panel).getPixelAt (card.getCentreX(), card.getY() + 6),
                                 juce::Colour (Palette::accent), 40));

    panel.mouseMove (viewtest::mouseEventAt (panel, { 5, 5 }));
    EXPECT_EQ (panel.hover, -1);
    panel.mouseMove (viewtest::mouseEventAt (panel, panel.rows[3].bounds.getCentre()));
    EXPECT_EQ (panel.hover, 3);
    // Leaving the panel clears the hover even though the last move was over a card.
    panel.mouseExit (viewtest::mouseEventAt (panel, { 5, 5 }));
    EXPECT_EQ (panel.hover, -1);
}

TEST_F (SetPanelTest, SmallPanelsNeverGetNegativeSizes)
{
    show ("A name far too long for a small panel", threeSets());

    // The sizes include zero and sizes smaller than the 80 pixels of margin. Every rectangle must
    // stay non-negative, and painting must still succeed.
    for (auto size : { juce::Point<int> (0, 0), juce::Point<int> (1, 1), juce::Point<int> (79, 79), juce::Point<int> (100, 120),
                       juce::Point<int> (120, 300), juce::Point<int> (300, 200) })
    {
        SCOPED_TRACE (size.toString());
        panel.setSize (size.x, size.y);

        for (const auto& row : panel.rows)
        {
            EXPECT_GE (row.bounds.getWidth(), 0);
            EXPECT_GE (row.bounds.getHeight(), 0);
        }
        for (const auto& area : { panel.titleArea, panel.headerArea, panel.listArea, panel.list.getBounds() })
        {
            EXPECT_GE (area.getWidth(), 0);
            EXPECT_GE (area.getHeight(), 0);
        }
        viewtest::paintToImage (panel);
    }
}

namespace
{
// A sets folder under the test's HOME, made afresh for each test.
class SavedSetsTest : public ::testing::Test
{
protected:
    // Each test starts with the sets folder absent. The destructor removes the timestamped parent,
    // so nothing is left under HOME.
    SavedSetsTest() { folder.deleteRecursively(); }
    ~SavedSetsTest() override { folder.getParentDirectory().deleteRecursively(); }

    // Creates either an empty folder or an empty file, making the parent folder first. EXPECT lets
    // a failed creation be reported without stopping the test.
    juce::File add (const juce::String& relativePath, bool asFolder)
    {
        const auto f = folder.getChildFile (relativePath);
        EXPECT_TRUE (asFolder ? f.createDirectory().wasOk() : (f.getParentDirectory().createDirectory().wasOk() && f.create().wasOk()));
        return f;
    }

    // The current time in milliseconds keeps the folder name distinct from leftovers of earlier
    // runs.
    const juce::File folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                  .getChildFile ("saved-sets-test-" + juce::String (juce::Time::currentTimeMillis()))
                                  .getChildFile ("sets");
};

// Reduces sets to their names, so the order can be compared as plain strings.
std::vector<std::string> namesOf (const std::vector<SavedSet>& sets)
{
    std::vector<std::string> names;
    for (const auto& s : sets)
        names.push_back (s.name.toStdString());
    return names;
}
} // namespace

TEST_F (SavedSetsTest, ListsEveryVeskrackChildSortedCapitalsFirst)
{
    // Only direct children with the set extension count, whether folders or plain files, and names
    // lose the extension. The expected order puts capitals before lower case, with the name that
    // starts with a multi-byte character last.
    add ("b.veskrack", true);
    const auto upper = add ("A.veskrack", true);
    add ("a.veskrack", true);
    add ("Zed.veskrack", false); // a plain file with the extension counts too
    add (juce::String::fromUTF8 ("\xc3\x89t\xc3\xa9.veskrack"), true);
    add ("notes.txt", false);
    add ("Old sets", true);
    // The nested entry inside "Old sets" is not listed, and the file inside b's folder does not
    // add a set.
    add ("Old sets/inner.veskrack", true); // not recursive
    add ("b.veskrack/project.json", false);

    const auto sets = findSavedSets (folder);
    EXPECT_EQ (namesOf (sets), (std::vector<std::string> { "A", "Zed", "a", "b", "\xc3\x89t\xc3\xa9" }));
    ASSERT_FALSE (sets.empty());
    // The first entry must point at the "A" folder, not at the lower-case "a", so names and files
    // stay paired after sorting.
    EXPECT_EQ (sets[0].file, upper);
}

TEST_F (SavedSetsTest, AMissingOrPlainFileFolderGivesNoSets)
{
    // A missing folder, a plain file and a default File all yield an empty list rather than an
    // error.
    EXPECT_TRUE (findSavedSets (folder).empty());
    add ("x", false);
    EXPECT_TRUE (findSavedSets (folder.getChildFile ("x")).empty());
    EXPECT_TRUE (findSavedSets (juce::File()).empty());
}
