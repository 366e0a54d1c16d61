/*
 * Checks the mode rail's row geometry, hit testing, press callbacks and painting. A fixture builds
 * a 78 by 680 rail and wires each of its eight row callbacks to append a lowercase row name to a
 * shared event list. take() drains that list, so each test can compare exactly what a batch of
 * presses raised. Painted checks render the rail to an image and sample pixels against the rail
 * fill, the highlight composite and the palette inks. The last tests shrink the rail to check hit
 * testing and painting at degenerate widths.
 */
#include "app/vesk-rack-app/views/AppFont.h"
#include "app/vesk-rack-app/views/ModeRail.h"
#include "app/vesk-rack-app/views/Palette.h"
#include "tests/views/PaintedText.h"
#include "tests/views/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const juce::Colour railFill (0xff141519);
// The expected highlight is the selection accent composited over the rail fill, since that is how
// it appears in a painted image.
const juce::Colour highlight = viewtest::paintedOver (railFill, juce::Colour (Palette::accentSelection));

// Display names indexed by row, used only to label failures.
const char* const labels[] = { "Perform", "Browse", "Edit", "Setup", "Set", "Test", "Full", "Panic" };

class ModeRailTest : public ::testing::Test
{
protected:
    ModeRailTest()
    {
        rail.setBounds (0, 0, 78, 680);
        rail.setVisible (true);

        const char* const names[] = { "perform", "browse", "edit", "setup", "set", "test", "full", "panic" };
        // This pointer array must follow the same row order as names, so that row i's callback
        // records names[i].
        std::function<void()>* callbacks[] = { &rail.onPerform, &rail.onBrowse, &rail.onEdit, &rail.onSetup,
                                               &rail.onSet,     &rail.onTest,   &rail.onFull, &rail.onPanic };
        for (int i = 0; i < ModeRail::numRows; ++i)
            *callbacks[i] = [this, name = std::string (names[i])] { events.push_back (name); };
    }

    // Returns the events recorded so far and leaves the list empty, so consecutive checks see only
    // their own presses.
    std::vector<std::string> take() { return std::exchange (events, {}); }

    // A press at the rail's point; the rail acts on the press alone.
    void pressAt (int x, int y)
    {
        const auto e = viewtest::mouseEventAt (rail, { x, y });
        rail.mouseDown (e);
    }

    // The highlight shows left of the icon, between the rounded corners.
    bool rowHighlighted (const juce::Image& image, int row)
    {
        const auto top = rail.rowBounds (row).getY();
        // Samples x 12 at 20 px below the row top, with a tolerance of 2 to absorb rounding in the
        // composite.
        return viewtest::near (image.getPixelAt (12, top + 20), highlight, 2);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    ModeRail rail;
    std::vector<std::string> events;
};
} // namespace

TEST_F (ModeRailTest, RowsStackFromTheTopAndTheLastThreeHangFromTheBottom)
{
    // Rows are 60 px tall with a 2 px gap. The first five start at 16 and step by 62 (16, 78, 140,
    // 202, 264). The last three are placed from the bottom, so the last ends at 666, 14 px above
    // the 680 px bottom.
    const int tops[] = { 16, 78, 140, 202, 264, 482, 544, 606 };
    for (int row = 0; row < ModeRail::numRows; ++row)
        EXPECT_EQ (rail.rowBounds (row), juce::Rectangle<int> (0, tops[row], 78, 60)) << labels[row];

    struct Case
    {
        int y, row;
    };
    // Probes each edge. 15 lies above row 0, 75 is row 0's last pixel and 76 to 77 the gap, 323 is
    // row 4's last pixel (264 + 59), 481 lies just above row 5, and 666 is one past row 7; gaps
    // and the empty middle give -1.
    for (const auto c : { Case { 0, -1 }, Case { 15, -1 }, Case { 16, 0 }, Case { 75, 0 }, Case { 76, -1 }, Case { 77, -1 },
                          Case { 78, 1 }, Case { 323, 4 }, Case { 324, -1 }, Case { 481, -1 }, Case { 482, 5 },
                          Case { 542, -1 }, Case { 603, 6 }, Case { 604, -1 }, Case { 605, -1 }, Case { 606, 7 }, Case { 665, 7 }, Case { 666, -1 } })
        EXPECT_EQ (rail.rowAt (c.y), c.row) << "y " << c.y;
}

TEST_F (ModeRailTest, APressRunsItsRowsCallbackWhereverItLandsAcrossTheRail)
{
    for (int row = 0; row < ModeRail::numRows; ++row)
        pressAt (row % 2 == 0 ? 1 : 77, rail.rowBounds (row).getCentreY());
    EXPECT_EQ (take(), (std::vector<std::string> { "perform", "browse", "edit", "setup", "set", "test", "full", "panic" }));

    pressAt (39, 77);  // the gap between Perform and Browse
    pressAt (39, 400); // the empty middle of the rail
    EXPECT_TRUE (take().empty());

    // A whole click fires once: nothing happens on the release.
    viewtest::clickAt (rail, { 39, 100 });
    EXPECT_EQ (take(), (std::vector<std::string> { "browse" }));

    // With its callback cleared, a press on the Panic row must neither fail nor record anything.
    rail.onPanic = nullptr;
    pressAt (39, 630);
    EXPECT_TRUE (take().empty());
}

TEST_F (ModeRailTest, OnlyPerformAndSetupCanBeHighlighted)
{
    struct Case
    {
        int mode, highlightedRow;
    };
    // Modes 1, 2 and 7 still become active but draw no highlight; of these cases only modes 0
    // (Perform) and 3 (Setup) do.
    for (const auto c : { Case { 0, 0 }, Case { 1, -1 }, Case { 2, -1 }, Case { 3, 3 }, Case { 7, -1 } })
    {
        SCOPED_TRACE (c.mode);
        rail.setActive (c.mode);
        // The active field takes the mode as given, whether or not it is drawn highlighted.
        EXPECT_EQ (rail.active, c.mode);

        const auto image = viewtest::paintToImage (rail);
        for (int row = 0; row < ModeRail::numRows; ++row)
            EXPECT_EQ (rowHighlighted (image, row), row == c.highlightedRow) << labels[row];
    }
}

TEST_F (ModeRailTest, SetActiveRepaints)
{
    // The counter is read after setActive, so a repaint request made by that call is counted.
    auto& counter = viewtest::countRepaints (rail);
    rail.setActive (3);
    EXPECT_GT (counter.count, 0);
    // Drops the rail's cached component image before the fixture destroys the rail.
    rail.setCachedComponentImage (nullptr);
}

TEST_F (ModeRailTest, LabelsUseTheInterfaceFontInTheirRowColours)
{
    // Setup (row 3) is made active, so one label sits on the highlight.
    rail.setActive (3);
    const auto image = viewtest::paintToImage (rail);

    for (int row = 0; row < ModeRail::numRows; ++row)
    {
        SCOPED_TRACE (labels[row]);
        const auto top = rail.rowBounds (row).getY();
        // The label box is the lower 22 px of the 60 px row, starting 38 px below its top and
        // inset 2 px on each side.
        const juce::Rectangle<int> box (2, top + 38, 74, 22);
        // Row 7 (Panic) is red, the active row takes the light accent, and all other rows take the
        // secondary text colour.
        const auto ink = row == 7 ? Palette::red : row == 3 ? Palette::lightAccent : Palette::secondaryText;

        // The highlighted label sits on the highlight, which only covers the middle of its box.
        const auto under = row == 3 ? highlight : railFill;
        // Confirms the background under the row is what the text comparison assumes, before any
        // glyphs are compared.
        ASSERT_EQ (image.getPixelAt (12, top + 20), row == 3 ? highlight : railFill);
        // For the highlighted row the comparison is narrowed to a 38 by 15 area at x 20 to 57,
        // where the highlight lies under every pixel.
        const auto compared = row == 3 ? juce::Rectangle<int> (20, top + 40, 38, 15) : box;
        EXPECT_TRUE (viewtest::showsText (image, under, { labels[row], box, appFont (10.5f), juce::Colour (ink),
                                                          juce::Justification::centred },
                                          compared));
    }
}

TEST_F (ModeRailTest, IconsAreDrawnInTheLabelsColourInTheirBox)
{
    // Perform (row 0) is active, so its icon is checked against the highlight and in the light
    // accent.
    rail.setActive (0);
    const auto image = viewtest::paintToImage (rail);

    for (int row = 0; row < ModeRail::numRows; ++row)
    {
        SCOPED_TRACE (labels[row]);
        const auto top = rail.rowBounds (row).getY();
        const auto ink = juce::Colour (row == 7 ? Palette::red : row == 0 ? Palette::lightAccent : Palette::secondaryText);
        const auto under = row == 0 ? highlight : railFill;

        // Thin strokes seldom cover a whole pixel: count the pixels well along the blend to the ink.
        int inked = 0, outside = 0;
        // Scans the 38 px above the label at x 20 to 57. The 24 px icon box at x 27 is centred on
        // the 78 px rail (27 + 12 = 39).
        for (int y = top; y < top + 38; ++y)
            for (int x = 20; x < 58; ++x)
            {
                const auto coverage = viewtest::inkCoverage (image.getPixelAt (x, y), under, ink);
                const bool inBox = juce::Rectangle<int> (27, top + 9, 24, 24).contains (x, y);
                if (coverage > 0.4f)
                    ++(inBox ? inked : outside);
            }
        // More than 8 well-inked pixels inside the box show that an icon was drawn; none outside
        // shows that nothing strays from it.
        EXPECT_GT (inked, 8);
        EXPECT_EQ (outside, 0);
    }
}

TEST_F (ModeRailTest, TheEdgeLineAndTheFill)
{
    const auto image = viewtest::paintToImage (rail);
    // At y 400, in the empty middle between rows 4 and 5, only the fill and the edge line are
    // painted.
    EXPECT_EQ (image.getPixelAt (10, 400), railFill);
    EXPECT_EQ (image.getPixelAt (76, 400), railFill);
    // The rightmost column, x 77, holds the hairline composited over the fill.
    EXPECT_EQ (image.getPixelAt (77, 400), viewtest::paintedOver (railFill, juce::Colour (Palette::hairline)));
}

TEST_F (ModeRailTest, NarrowRailsHitAtAnyXAndNeverDrawANegativeHighlight)
{
    rail.setSize (1, 680);
    // A 1 px wide rail still hits: y 100 lies in row 1 (78 to 137).
    EXPECT_EQ (rail.rowAt (100), 1);
    pressAt (0, 100);
    EXPECT_EQ (take(), (std::vector<std::string> { "browse" }));

    rail.setSize (0, 680);
    // At zero width no point is inside, so the same y gives -1.
    EXPECT_EQ (rail.rowAt (100), -1);

    // Below 16 pixels the highlight has no width left: it must not be drawn mirrored.
    rail.setActive (0);
    rail.setSize (12, 680);
    const auto image = viewtest::paintToImage (rail);
    // Rows 20 to 71 lie inside row 0 (16 to 75); no pixel there may be near the highlight colour.
    for (int y = 20; y < 72; ++y)
        for (int x = 0; x < 12; ++x)
            ASSERT_FALSE (viewtest::near (image.getPixelAt (x, y), highlight, 2)) << x << ", " << y;

    // These sizes only need to paint without failing; the images are not inspected.
    for (auto size : { juce::Point<int> (0, 0), juce::Point<int> (5, 5), juce::Point<int> (78, 120) })
    {
        rail.setSize (size.x, size.y);
        viewtest::paintToImage (rail);
    }
}
