/*
 * Checks the shared card-drawing helpers and two small views by painting into images and reading
 * the pixels back. The free tests pin colourForName to exact hues and splitDotList to its cutting
 * rule. The fixture tests cover a card tile's frame and art, image loading kept inside the library
 * folder, the two-tab browse switch and the empty-state panel. Pixel checks paint over
 * transparency, so an alpha of zero means nothing was drawn there, and the most opaque pixel
 * carries the drawn colour.
 */
#include "app/vesk-rack-app/views/AppLookAndFeel.h"
#include "app/vesk-rack-app/views/BrowseTabs.h"
#include "app/vesk-rack-app/views/CardDrawing.h"
#include "app/vesk-rack-app/views/EmptyState.h"
#include "app/vesk-rack-app/views/Palette.h"
#include "tests/views/ViewTestSupport.h"

#include <gtest/gtest.h>

using viewtest::near;

namespace
{
class CardDrawingTest : public ::testing::Test
{
protected:
    CardDrawingTest() { juce::LookAndFeel::setDefaultLookAndFeel (&lnf); }
    ~CardDrawingTest() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    juce::ScopedJuceInitialiser_GUI gui;
    AppLookAndFeel lnf;
};

// Builds the colour colourForName should return for a hue in degrees: the hue scaled to 0..1,
// saturation 0.45, brightness 0.34 and full alpha. For example, 251 gives a hue of 0.697.
juce::Colour hsbForHue (int hueDegrees) { return juce::Colour ((float) hueDegrees / 360.0f, 0.45f, 0.34f, 1.0f); }

// Returns true as soon as one pixel in the area is not fully transparent; an empty area returns
// false.
bool hasInk (const juce::Image& image, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return true;
    return false;
}

// The most opaque pixel in an area painted over transparency carries the drawn colour.
juce::Colour strongestInk (const juce::Image& image, juce::Rectangle<int> area)
{
    // A default Colour is transparent black, so an area with no ink returns alpha 0, and the first
    // drawn pixel replaces it. When two pixels tie, the first one found in row order is kept.
    juce::Colour best;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                best = image.getPixelAt (x, y);
    return best;
}

// Whether any pixel of an area is within `tolerance` of a colour.
bool anyPixelNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (near (image.getPixelAt (x, y), colour, tolerance))
                return true;
    return false;
}

// Different bounds return false at once, so the pixel loop only compares images of the same size.
bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace

// The exact hues tie the result to the bytes of the name, so any change to the hashing or to the
// hue mapping fails here. Equal names must give equal colours, and every result must be opaque.
TEST (ColourForNameTest, HashesTheUtf8BytesIntoAStableMutedHue)
{
    EXPECT_EQ (colourForName (""), hsbForHue (61));     // h stays 0x811c9dc5
    EXPECT_EQ (colourForName ("abc"), hsbForHue (251)); // h = 0x1a47e90b
    EXPECT_EQ (colourForName ("\xc3\xa9"), hsbForHue (297)); // é: bytes above 0x7f hash like any other
    EXPECT_EQ (colourForName ("Test Synth"), colourForName ("Test Synth"));
    EXPECT_TRUE (colourForName ("abc").isOpaque());
}

// Empty pieces from a leading, trailing or doubled separator are dropped, and a dot without a
// space on both sides is not a separator. Each piece keeps its own spaces.
TEST (SplitDotListTest, CutsOnlyAtSpaceDotSpace)
{
    const std::string dot = " \xc2\xb7 ";
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        { "Warm" + dot + "Bright", { "Warm", "Bright" } },
        { "", {} },
        { dot + "Warm" + dot + dot + "Dark", { "Warm", "Dark" } },
        { "Warm \xc2\xb7" "Bright", { "Warm \xc2\xb7" "Bright" } },
        { "a" + dot, { "a" } },
        { " Warm  " + dot + "Warm", { " Warm  ", "Warm" } }, // neither trimmed nor de-duplicated
    };

    for (const auto& [text, pieces] : cases)
        EXPECT_EQ (splitDotList (text), pieces) << text;
}

// The same layout runs unselected and selected, since selection may change only the outline. In
// the 200 x 230 cell, the art is inset 8 px and is 184 x 128. The text box starts 5 px below the
// art, at y 141, and is inset 16 px on each side, so it is 168 wide.
TEST_F (CardDrawingTest, CardFrameSplitsTheTileIntoArtAndText)
{
    for (const auto selected : { false, true })
    {
        juce::Image image (juce::Image::ARGB, 200, 230, true);
        juce::Rectangle<int> art, text;
        {
            juce::Graphics g (image);
            paintCardFrame (g, { 0, 0, 200, 230 }, selected, art, text);
        }

        EXPECT_EQ (art, juce::Rectangle<int> (8, 8, 184, 128));
        EXPECT_EQ (text, juce::Rectangle<int> (16, 141, 168, 76));

        EXPECT_TRUE (near (image.getPixelAt (100, 200), juce::Colour (Palette::surface)));
        EXPECT_EQ (image.getPixelAt (3, 100).getAlpha(), 0); // outside the tile (6 px margin)
        // The tile's edge at y 6: the accent outline only when selected.
        EXPECT_EQ (near (image.getPixelAt (100, 6), juce::Colour (Palette::accent)), selected);
    }

    // Cells smaller than the margins never give negative boxes.
    juce::Image small (juce::Image::ARGB, 20, 20, true);
    // One Graphics serves all three cells, including a 0 x 0 cell and one taller than the image.
    // Each call gets fresh out-boxes, so only the sizes the function writes are checked.
    juce::Graphics g (small);
    for (const auto cell : { juce::Rectangle<int> (0, 0, 10, 10), juce::Rectangle<int> (0, 0, 20, 30),
                             juce::Rectangle<int> (0, 0, 0, 0) })
    {
        juce::Rectangle<int> art, text;
        paintCardFrame (g, cell, true, art, text);
        EXPECT_GE (art.getWidth(), 0);
        EXPECT_GE (art.getHeight(), 0);
        EXPECT_GE (text.getWidth(), 0);
        EXPECT_GE (text.getHeight(), 0);
    }
}

TEST_F (CardDrawingTest, CardImagesComeOnlyFromInsideTheLibrary)
{
    // createTempFile only picks an unused name; the directory is made from it on the next line.
    // The outside file is a sibling in the same temp folder, so a "../" path from root reaches it.
    const auto root = juce::File::createTempFile ("card-lib");
    ASSERT_TRUE (root.createDirectory());
    const auto outside = root.getSiblingFile (root.getFileName() + "-outside.png");

    juce::Image red (juce::Image::ARGB, 4, 4, true);
    juce::Graphics (red).fillAll (juce::Colours::red);
    // The same red PNG is written both inside the library and beside it, so a refused load can
    // only come from the path rule and never from a bad file.
    for (const auto& file : { root.getChildFile ("assets/plugins/synth.png"), outside })
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        juce::FileOutputStream out (file);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (red, out));
    }

    EXPECT_TRUE (loadCardImage (root, "assets/plugins/synth.png").isValid());
    EXPECT_FALSE (loadCardImage (root, "").isValid());
    EXPECT_FALSE (loadCardImage (root, "assets/plugins/missing.png").isValid());
    // An index entry must not pull a file from elsewhere on the disk.
    EXPECT_FALSE (loadCardImage (root, "../" + outside.getFileName().toStdString()).isValid());
    // An absolute path to the same valid file is refused as well.
    EXPECT_FALSE (loadCardImage (root, outside.getFullPathName().toStdString()).isValid());

    // This cleanup runs only if no ASSERT above ended the test early.
    root.deleteRecursively();
    outside.deleteFile();
}

TEST_F (CardDrawingTest, CardArtFitsTheImageOrPaintsAPlaceholder)
{
    juce::Image red (juce::Image::ARGB, 10, 10, true);
    juce::Graphics (red).fillAll (juce::Colours::red);

    juce::Image withImage (juce::Image::ARGB, 100, 50, true);
    {
        juce::Graphics g (withImage);
        // The 10 x 10 image in a 100 x 50 box scales to the box height, 50 x 50, and is centred
        // across x 25..75. So (50, 25) is red and x 10 stays clear.
        paintCardArt (g, { 0, 0, 100, 50 }, red, "Synth", "synth");
    }
    EXPECT_EQ (withImage.getPixelAt (50, 25), juce::Colours::red);  // scaled up to 50 x 50, centred
    EXPECT_EQ (withImage.getPixelAt (10, 25).getAlpha(), 0);          // nothing beside it

    juce::Image placeholder (juce::Image::ARGB, 100, 50, true);
    {
        juce::Graphics g (placeholder);
        // With no image, the box is filled with the colour derived from the key, not from the
        // name; the pixel at (2, 2) shows that fill.
        paintCardArt (g, { 0, 0, 100, 50 }, {}, "Synth", "vendor__synth");
    }
    EXPECT_EQ (placeholder.getPixelAt (2, 2), colourForName ("vendor__synth"));
    EXPECT_TRUE (hasInk (placeholder, { 0, 0, 100, 50 }));

    // Without a name the placeholder reads an em dash.
    auto paintPlaceholder = [] (const std::string& name)
    {
        juce::Image image (juce::Image::ARGB, 100, 50, true);
        juce::Graphics g (image);
        paintCardArt (g, { 0, 0, 100, 50 }, {}, name, "key");
        return image;
    };
    // An empty name must paint pixel for pixel like this three-byte string and unlike a hyphen, so
    // the fallback text is that string.
    EXPECT_TRUE (sameImage (paintPlaceholder (""), paintPlaceholder ("\xe2\x80\x94")));
    EXPECT_FALSE (sameImage (paintPlaceholder (""), paintPlaceholder ("-")));
}

TEST_F (CardDrawingTest, BrowseTabsReportTheHalfThatWasPressed)
{
    BrowseTabs tabs;
    // At 185 px wide the halves meet around x 92: a click at 92 reports tab 1 and a click at 91
    // reports tab 0.
    tabs.setBounds (0, 0, 185, 32);
    tabs.setVisible (true);
    EXPECT_EQ (tabs.selectedTab, 0);
    EXPECT_EQ (tabs.tabLabels[0], "Presets");
    EXPECT_EQ (tabs.tabLabels[1], "Plugins");

    viewtest::clickAt (tabs, { 92, 10 }); // no callback yet: nothing happens

    // Each click appends the index it raised, so the vector records both the order and any
    // repeats.
    std::vector<int> raised;
    tabs.onTabChanged = [&] (int tab) { raised.push_back (tab); };
    viewtest::clickAt (tabs, { 92, 10 });
    viewtest::clickAt (tabs, { 91, 10 });
    viewtest::clickAt (tabs, { 5, 10 }); // the highlighted tab still reports
    EXPECT_EQ (raised, (std::vector<int> { 1, 0, 0 }));
    EXPECT_EQ (tabs.selectedTab, 0); // a press never moves the highlight by itself
}

TEST_F (CardDrawingTest, BrowseTabsHighlightTheSelectedTab)
{
    BrowseTabs tabs;
    tabs.setBounds (0, 0, 185, 32);
    tabs.setVisible (true);

    // The highlight is the selection accent laid over the raised fill, which is the colour the
    // selected half is expected to paint.
    const auto highlight = juce::Colour (Palette::raised).overlaidWith (juce::Colour (Palette::accentSelection));
    const juce::Point<int> left (8, 16), right (176, 16); // inside each half, clear of the labels

    auto image = viewtest::paintToImage (tabs);
    EXPECT_TRUE (near (image.getPixelAt (left.x, left.y), highlight));
    EXPECT_TRUE (near (image.getPixelAt (right.x, right.y), juce::Colour (Palette::raised)));
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0); // the pill's rounded corner

    // The selected label in the light accent, the other in the secondary text colour.
    const juce::Rectangle<int> leftHalf (0, 0, 92, 32), rightHalf (93, 0, 92, 32);
    const juce::Colour lightAccent (Palette::lightAccent), secondary (Palette::secondaryText);
    // A loose tolerance of 40 finds anti-aliased label pixels of the expected colour. The tighter
    // 20 in the negative checks keeps blended edge pixels from counting as the other label colour.
    EXPECT_TRUE (anyPixelNear (image, leftHalf, lightAccent, 40));
    EXPECT_FALSE (anyPixelNear (image, leftHalf, secondary, 20));
    EXPECT_TRUE (anyPixelNear (image, rightHalf, secondary, 40));
    EXPECT_FALSE (anyPixelNear (image, rightHalf, lightAccent, 20));

    // Counting starts after the first paint. Setting the tab that is already selected must ask for
    // no repaint, while a real change asks exactly once.
    auto& repaints = viewtest::countRepaints (tabs);
    tabs.setSelectedTab (0);
    EXPECT_EQ (repaints.count, 0);
    tabs.setSelectedTab (1);
    EXPECT_EQ (repaints.count, 1);
    // Detaching the counter lets the next paint reach the component again, since the counter
    // paints nothing while it is attached.
    tabs.setCachedComponentImage (nullptr);

    image = viewtest::paintToImage (tabs);
    EXPECT_TRUE (near (image.getPixelAt (left.x, left.y), juce::Colour (Palette::raised)));
    EXPECT_TRUE (near (image.getPixelAt (right.x, right.y), highlight));
}

TEST_F (CardDrawingTest, EmptyStateShowsItsButtonOnlyWithAText)
{
    EmptyState empty;
    empty.setBounds (0, 0, 600, 400);
    empty.setVisible (true);
    EXPECT_FALSE (empty.actionButton.isVisible());

    // The box is 460 x 136, centred in the 560 x 360 area at (20, 20): x = 20 + (560 - 460) / 2 =
    // 70 and y = 20 + (360 - 136) / 2 = 132. The 160 x 40 button is centred at x 220 and ends at y
    // 268, the bottom of the box.
    empty.set ("No presets yet", "Refresh the library to index your presets.", "Refresh Library");
    EXPECT_TRUE (empty.actionButton.isVisible());
    // Area (20, 20, 560, 360); box 460 x 136 centred in it.
    EXPECT_EQ (empty.contentBox(), juce::Rectangle<int> (70, 132, 460, 136));
    EXPECT_EQ (empty.actionButton.getBounds(), juce::Rectangle<int> (220, 228, 160, 40));

    auto actions = 0;
    viewtest::clickCentreOf (empty, empty.actionButton); // no callback: nothing
    empty.onAction = [&] { ++actions; };
    viewtest::clickCentreOf (empty, empty.actionButton);
    EXPECT_EQ (actions, 1);

    // Without a button the box shrinks by 54 to 82 high and is centred again: y = 20 + (360 - 82)
    // / 2 = 159.
    empty.set ("Nothing found", "Try another filter.", {});
    EXPECT_FALSE (empty.actionButton.isVisible());
    EXPECT_EQ (empty.contentBox(), juce::Rectangle<int> (70, 159, 460, 82));

    // Squeezed below its margins the box stays empty rather than negative.
    empty.setBounds (0, 0, 30, 10);
    EXPECT_GE (empty.contentBox().getWidth(), 0);
    EXPECT_GE (empty.contentBox().getHeight(), 0);
}

TEST_F (CardDrawingTest, EmptyStateKeepsALongBodyOnOneCutLine)
{
    EmptyState empty;
    empty.setBounds (0, 0, 300, 200);
    empty.setVisible (true);
    juce::String longBody;
    for (int i = 0; i < 40; ++i)
        longBody << "word ";
    empty.set ("Title", longBody, {});

    const auto box = empty.contentBox(); // (20, 59, 260, 82): title 34, gap 8, body 40
    const auto image = viewtest::paintToImage (empty);

    EXPECT_TRUE (hasInk (image, box.withTrimmedTop (42)));
    // The title in the primary text colour, the body line dim.
    EXPECT_TRUE (near (strongestInk (image, box.withHeight (34)).withAlpha (1.0f), juce::Colour (Palette::text), 8));
    EXPECT_TRUE (near (strongestInk (image, box.withTrimmedTop (42)).withAlpha (1.0f), juce::Colour (Palette::dimText), 8));
    EXPECT_FALSE (hasInk (image, { 0, 0, box.getX(), 200 }));          // nothing spills to the left
    EXPECT_FALSE (hasInk (image, { box.getRight(), 0, 300 - box.getRight(), 200 })); // or right
    // Forty words cannot fit in 260 px, so any ink below the box would mean the body wrapped onto
    // a second line instead of being cut.
    EXPECT_FALSE (hasInk (image, { 0, box.getBottom(), 300, 200 - box.getBottom() })); // no wrapped line
}
