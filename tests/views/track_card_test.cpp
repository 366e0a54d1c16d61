/*
 * Paints a TrackCard at a fixed 134 by 72 size and checks sampled pixels, so each test pins where
 * the card draws its fill, outline, number, mute and solo marks, dot, name and subtitle. Each test
 * calls setState, paints through the viewtest helpers, then reads pixels with fillColour or
 * anyPixel. Matches go through viewtest::near with a tolerance, so antialiased text edges still
 * count.
 */
#include "app/vesk-rack-app/views/TrackCard.h"

#include "app/vesk-rack-app/views/CardDrawing.h"
#include "tests/views/ViewTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The expected palette; the fill checks build their blends from these with overlaidWith instead of
// storing blended values.
const juce::Colour background (0xff17181c);
const juce::Colour surface (0xff1f2126);
const juce::Colour raised (0xff23252b);
const juce::Colour accent (0xfff08a6e);
const juce::Colour red (0xffd06a5a);
const juce::Colour text (0xffeef0f4);
const juce::Colour dimText (0xff6b7280);

// Every sample rectangle below is derived from these two sizes.
constexpr int W = 134;
constexpr int H = 72;

class TrackCardTest : public ::testing::Test
{
protected:
    // Declared before card, so JUCE is set up before the component is built and torn down only
    // after it is destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    TrackCard card;

    void SetUp() override
    {
        card.setBounds (0, 0, W, H);
        card.setVisible (true);
    }

    // The card's fill, well inside the tile and clear of every text line.
    juce::Colour fillColour() { return viewtest::paintToImage (card).getPixelAt (W - 20, H - 7); }

    // Scans row by row and stops at the first pixel within tolerance; an empty area finds nothing
    // and returns false.
    static bool anyPixel (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 12)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (viewtest::near (image.getPixelAt (x, y), colour, tolerance))
                    return true;
        return false;
    }
};
} // namespace

TEST_F (TrackCardTest, FillFollowsVoiceSelectionAndTheNameTint)
{
    // With a fourth argument of 0 the fill is plain background, with 1 it is surface tinted by the
    // name's colour at 22 percent; a true fifth argument swaps in raised.
    card.setState (2, {}, {}, 0, false, false, false, false);
    EXPECT_TRUE (viewtest::near (fillColour(), background));

    card.setState (2, {}, {}, 0, true, false, false, false);
    EXPECT_TRUE (viewtest::near (fillColour(), raised));

    card.setState (2, "Juno", {}, 1, false, false, false, false);
    EXPECT_TRUE (viewtest::near (fillColour(), surface.overlaidWith (colourForName ("Juno").withAlpha (0.22f))));

    card.setState (2, "Juno", {}, 1, true, false, false, false);
    EXPECT_TRUE (viewtest::near (fillColour(), raised.overlaidWith (colourForName ("Juno").withAlpha (0.22f))));
}

TEST_F (TrackCardTest, ASilencedCardIsDimmed)
{
    card.setState (0, "Juno", {}, 1, false, true, false, true);
    const auto tinted = surface.overlaidWith (colourForName ("Juno").withAlpha (0.22f));
    // The tinted fill with background laid over it at 55 percent, so a silenced card darkens
    // toward the background.
    EXPECT_TRUE (viewtest::near (fillColour(), tinted.overlaidWith (background.withAlpha (0.55f))));
}

TEST_F (TrackCardTest, TheSelectedCardIsOutlinedAndNumberedInTheAccent)
{
    const juce::Rectangle<int> numberColumn (12, 10, 22, 15);

    card.setState (4, "Juno", {}, 1, true, false, false, false);
    auto image = viewtest::paintToImage (card);
    // A one-pixel column at x 67, rows 2 to 5, crosses the top edge where the outline lies.
    EXPECT_TRUE (anyPixel (image, { W / 2, 2, 1, 4 }, accent, 40));
    EXPECT_TRUE (anyPixel (image, numberColumn, accent, 40));

    card.setState (4, "Juno", {}, 1, false, false, false, false);
    image = viewtest::paintToImage (card);
    EXPECT_FALSE (anyPixel (image, { W / 2, 2, 1, 4 }, accent, 40));
    EXPECT_FALSE (anyPixel (image, numberColumn, accent, 40));
    EXPECT_TRUE (anyPixel (image, numberColumn, dimText, 40));
}

TEST_F (TrackCardTest, MarksReadMuteSoloDotFromLeftToRight)
{
    card.setState (0, "Juno", "Warm", 1, false, true, true, false);
    const auto image = viewtest::paintToImage (card);

    // The row's right end is at W - 12: dot 9 px, then "S" 13 px, then "M" 13 px.
    const juce::Rectangle<int> solo (W - 34, 10, 13, 15), mute (W - 47, 10, 13, 15);
    // Pixel (117, 17) falls inside the dot's span from x 113 to 122.
    EXPECT_TRUE (viewtest::near (image.getPixelAt (W - 17, 17), accent, 8));
    EXPECT_TRUE (anyPixel (image, solo, accent, 12));
    EXPECT_FALSE (anyPixel (image, solo, red, 12));
    EXPECT_TRUE (anyPixel (image, mute, red, 12));
    EXPECT_FALSE (anyPixel (image, mute, accent, 12));
}

TEST_F (TrackCardTest, AnEmptyTrackReadsEmptyInDimTextWithoutDotOrSubtitle)
{
    card.setState (0, "Ghost", "Preset", 0, false, false, false, false);
    const auto image = viewtest::paintToImage (card);

    const juce::Rectangle<int> nameLine (12, 27, W - 24, 18), subtitleLine (12, 45, W - 24, 15);
    EXPECT_TRUE (anyPixel (image, nameLine, dimText, 30));
    EXPECT_FALSE (anyPixel (image, nameLine, text, 30));
    EXPECT_FALSE (anyPixel (image, subtitleLine, juce::Colour (0xff9298a2), 30));
    // x 113 to 121 is where the dot would sit at the row's right end.
    EXPECT_FALSE (anyPixel (image, { W - 21, 10, 9, 15 }, accent, 40)) << "no source dot";

    card.setState (0, "Juno", "Warm", 1, false, false, false, false);
    const auto filled = viewtest::paintToImage (card);
    EXPECT_TRUE (anyPixel (filled, nameLine, text, 30));
    EXPECT_TRUE (anyPixel (filled, subtitleLine, juce::Colour (0xff9298a2), 40));
}

TEST_F (TrackCardTest, ALongNameStaysOnOneCutLine)
{
    card.setState (0, "Drum Machine with a name far too long for any card", {}, 1, false, false, false, false);
    const auto image = viewtest::paintToImage (card);

    // below covers rows 45 to 66, stopping 4 px above the bottom; the last check looks at the 12
    // px right margin, x 122 to 133.
    const juce::Rectangle<int> nameLine (12, 27, W - 24, 18), below (12, 45, W - 24, H - 45 - 4);
    EXPECT_TRUE (anyPixel (image, nameLine, text, 30));
    EXPECT_FALSE (anyPixel (image, below, text, 60)) << "no wrapped second line";
    EXPECT_FALSE (anyPixel (image, { W - 12, 27, 12, 18 }, text, 60)) << "nothing past the content's right edge";
}

TEST_F (TrackCardTest, AnyPressRaisesTapAndAnUnsetTapIsSkipped)
{
    int taps = 0;
    // This click comes before onTap is set and must neither count nor fail; only the second click
    // is counted.
    viewtest::clickAt (card, { 5, 5 });
    card.onTap = [&] { ++taps; };
    viewtest::clickAt (card, { W / 2, H / 2 });
    EXPECT_EQ (taps, 1);
}

TEST_F (TrackCardTest, TinyCardsPaintWithoutNegativeBoxes)
{
    // Passes when painting finishes at sizes smaller than the card's margins and text boxes.
    card.setState (15, "A long voice name", "A long preset name", 1, true, true, true, true);
    for (auto size : { juce::Point<int> (0, 0), juce::Point<int> (5, 5), juce::Point<int> (30, 18) })
    {
        card.setSize (size.x, size.y);
        viewtest::paintToImage (card);
    }
}
