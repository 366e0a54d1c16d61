/*
 * Tests the app fonts and AppLookAndFeel by reading back the colours and fonts it reports. Its
 * draw methods are also called directly into opaque black images, and chosen pixels are sampled.
 * Expected colours come from Palette, or are composed the way the drawing should combine them,
 * such as a translucent colour over black. Some checks pass near a wider third argument where
 * edges are antialiased.
 */
#include "app/vesk-rack-app/views/AppFont.h"
#include "app/vesk-rack-app/views/AppLookAndFeel.h"
#include "app/vesk-rack-app/views/Palette.h"
#include "tests/views/ViewTestSupport.h"

#include <gtest/gtest.h>

using viewtest::near;

namespace
{
// gui is declared before lnf, so JUCE's GUI support is set up before the look-and-feel exists and
// outlives it.
class LookAndFeelTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    AppLookAndFeel lnf;
};

// An opaque black ground lets untouched pixels be checked against plain black and translucent
// strokes against overBlack.
juce::Image blackImage (int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics (image).fillAll (juce::Colours::black);
    return image;
}

// What a translucent ARGB value looks like once composited onto a blackImage.
juce::Colour overBlack (juce::uint32 argb) { return juce::Colours::black.overlaidWith (juce::Colour (argb)); }
} // namespace

TEST (AppFontTest, UsesAvenirNextOrTheEmbeddedInterWithARealMediumWeight)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto plain = appFont (14.0f);
    const auto medium = appMediumFont (14.0f);

    EXPECT_FLOAT_EQ (plain.getHeight(), 14.0f);
    EXPECT_FLOAT_EQ (medium.getHeight(), 14.0f);

    // The expected face depends on the machine: Avenir Next when it is installed, otherwise the
    // embedded Inter faces, so each branch checks both name and style.
    if (appFontIsInstalledAvenir())
    {
        EXPECT_EQ (plain.getTypefacePtr()->getName(), "Avenir Next");
        EXPECT_EQ (medium.getTypefaceStyle(), "Medium");
    }
    else
    {
        // The faces come from the program itself, not from whatever JUCE would pick as a fallback.
        EXPECT_EQ (plain.getTypefacePtr()->getName(), "Inter");
        EXPECT_EQ (plain.getTypefacePtr()->getStyle(), "Regular");
        EXPECT_EQ (medium.getTypefacePtr()->getName(), "Inter");
        EXPECT_EQ (medium.getTypefacePtr()->getStyle(), "Medium");
    }

    // The heavier weight is really a different face: the same text is wider.
    const juce::String text ("Resonance Cutoff Drive");
    EXPECT_GT (appTextWidth (appMediumFont (20.0f), text), appTextWidth (appFont (20.0f), text));
    EXPECT_GT (appTextWidth (plain, text), 0);
    // The plain font's width must equal JUCE's own string width.
    EXPECT_EQ (appTextWidth (plain, text), plain.getStringWidth (text));
}

TEST_F (LookAndFeelTest, SetsThePaletteOnTheStandardControls)
{
    // Each pair is a JUCE colour id and the exact ARGB the look-and-feel must report for it.
    const std::pair<int, juce::uint32> expected[] = {
        { juce::ResizableWindow::backgroundColourId, 0xff17181c },
        { juce::TextButton::buttonColourId, 0xff1f2126 },
        { juce::TextButton::buttonOnColourId, 0xfff08a6e },
        { juce::TextButton::textColourOffId, 0xffeef0f4 },
        { juce::TextButton::textColourOnId, 0xff17181c },
        { juce::ComboBox::backgroundColourId, 0xff1f2126 },
        { juce::ComboBox::textColourId, 0xffeef0f4 },
        { juce::ComboBox::outlineColourId, 0x14ffffff },
        { juce::ComboBox::arrowColourId, 0xff9298a2 },
        { juce::PopupMenu::backgroundColourId, 0xff23252b },
        { juce::PopupMenu::textColourId, 0xffeef0f4 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xfff08a6e },
        { juce::PopupMenu::highlightedTextColourId, 0xff17181c },
        { juce::Slider::rotarySliderFillColourId, 0xfff08a6e },
        { juce::Slider::rotarySliderOutlineColourId, 0x14ffffff },
        { juce::Slider::textBoxTextColourId, 0xff9298a2 },
        { juce::Slider::textBoxOutlineColourId, 0x00000000 },
        { juce::Label::textColourId, 0xffeef0f4 },
        { juce::TextEditor::backgroundColourId, 0xff1f2126 },
        { juce::TextEditor::textColourId, 0xffeef0f4 },
        { juce::TextEditor::highlightColourId, 0x33f08a6e },
        { juce::ScrollBar::thumbColourId, 0x22ffffff },
    };

    // The hex id in the message tells which entry failed.
    for (const auto& [id, argb] : expected)
        EXPECT_EQ (lnf.findColour (id).getARGB(), argb) << "colour id 0x" << juce::String::toHexString (id);

    // Colours not set follow JUCE's dark scheme.
    EXPECT_EQ (lnf.getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::widgetBackground),
               juce::LookAndFeel_V4::getDarkColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::widgetBackground));
}

TEST_F (LookAndFeelTest, ButtonAndComboFontsUseTheInterfaceFace)
{
    juce::TextButton button;
    EXPECT_FLOAT_EQ (lnf.getTextButtonFont (button, 30).getHeight(), 13.0f); // 10.2 raised to 13
    // Above the 13 px floor the height is 0.34 × button height: 20.4 for 60.
    EXPECT_FLOAT_EQ (lnf.getTextButtonFont (button, 60).getHeight(), 0.34f * 60.0f);
    EXPECT_EQ (lnf.getTextButtonFont (button, 60).getTypefaceName(), appFont (20.0f).getTypefaceName());

    juce::ComboBox box;
    // Combo text is 14 px high for a default-constructed box.
    EXPECT_FLOAT_EQ (lnf.getComboBoxFont (box).getHeight(), 14.0f);
    EXPECT_EQ (lnf.getComboBoxFont (box).getTypefaceName(), appFont (14.0f).getTypefaceName());
}

TEST_F (LookAndFeelTest, ButtonFillFollowsToggleDownAndHover)
{
    // One button state, with the fill and outline it must produce.
    struct Case
    {
        const char* what;
        bool toggled, highlighted, down;
        juce::Colour fill;
        juce::uint32 outline;
        juce::uint32 ownOnColour = 0; // the button's own on-colour, 0 for none
    };
    const auto surface = juce::Colour (Palette::surface);
    const auto accent = juce::Colour (Palette::accent);
    const auto teal = juce::Colour (0xff2a9d8f);
    // Pressing darkens by 0.18 whether or not the button is hovered, and hover alone brightens by
    // 0.1. Only hover changes the outline. A toggled button fills with the accent, or with its own
    // on-colour when one is set, which an untoggled button ignores.
    const Case cases[] = {
        { "at rest", false, false, false, surface, Palette::hairline },
        { "hovered", false, true, false, surface.brighter (0.1f), Palette::hoverLine },
        { "pressed", false, false, true, surface.darker (0.18f), Palette::hairline },
        { "pressed under the mouse", false, true, true, surface.darker (0.18f), Palette::hoverLine },
        { "toggled on", true, false, false, accent, Palette::hairline },
        { "toggled on and pressed", true, false, true, accent.darker (0.18f), Palette::hairline },
        { "toggled on with its own on-colour", true, false, false, teal, Palette::hairline, teal.getARGB() },
        { "own on-colour while off", false, false, false, surface, Palette::hairline, teal.getARGB() },
    };

    for (const auto& c : cases)
    {
        juce::TextButton button;
        button.setLookAndFeel (&lnf);
        button.setBounds (0, 0, 100, 30);
        // dontSendNotification sets the state without notifying listeners, so only drawing is
        // exercised.
        button.setToggleState (c.toggled, juce::dontSendNotification);
        if (c.ownOnColour != 0)
            button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (c.ownOnColour));

        auto image = blackImage (100, 30);
        {
            juce::Graphics g (image);
            // The colour passed in is always the button's buttonColourId, so any difference in
            // fill must come from toggle, hover and press.
            lnf.drawButtonBackground (g, button, button.findColour (juce::TextButton::buttonColourId),
                                      c.highlighted, c.down);
        }
        button.setLookAndFeel (nullptr);

        // The centre pixel is plain fill, clear of the outline.
        EXPECT_TRUE (near (image.getPixelAt (50, 15), c.fill)) << c.what;
        // The one-pixel outline, drawn over the fill on the top edge (inset by half a pixel).
        // The fill starts half a pixel in, so the top row is half fill under the whole outline.
        const auto topRow = juce::Colours::black.interpolatedWith (c.fill, 0.5f).overlaidWith (juce::Colour (c.outline));
        EXPECT_TRUE (near (image.getPixelAt (50, 0), topRow, 6)) << c.what;
        // Rounded corner: the very corner stays unpainted.
        EXPECT_EQ (image.getPixelAt (0, 0), juce::Colours::black) << c.what;
    }
}

TEST_F (LookAndFeelTest, ScrollbarDrawsOnlyAThinThumb)
{
    // Built vertical; the horizontal case below reuses it and passes false as the orientation
    // argument.
    juce::ScrollBar bar (true);

    auto empty = blackImage (20, 100);
    {
        juce::Graphics g (empty);
        // The thumb starts at 10 with a size of 0, so nothing may be drawn and every pixel must
        // stay black.
        lnf.drawScrollbar (g, bar, 0, 0, 20, 100, true, 10, 0, true, false);
    }
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ (empty.getPixelAt (x, y), juce::Colours::black);

    for (const auto mouseOver : { false, true })
    {
        auto image = blackImage (20, 100);
        {
            juce::Graphics g (image);
            // The thumb starts at 20 with size 40, spanning y 20..60, so y 40 is on it and y 10 is
            // above it. Hover switches its colour from hairline to hoverLine.
            lnf.drawScrollbar (g, bar, 0, 0, 20, 100, true, 20, 40, mouseOver, false);
        }
        const auto thumb = overBlack (mouseOver ? Palette::hoverLine : Palette::hairline);
        EXPECT_TRUE (near (image.getPixelAt (9, 40), thumb)) << mouseOver;   // x 7..13 is the 6 px thumb
        EXPECT_EQ (image.getPixelAt (3, 40), juce::Colours::black);          // no track
        EXPECT_EQ (image.getPixelAt (9, 10), juce::Colours::black);          // above the thumb
    }

    auto horizontal = blackImage (100, 20);
    {
        juce::Graphics g (horizontal);
        // Horizontal: the thumb spans x 20..60, so (40, 9) near the mid-line is thumb and (40, 3)
        // near the edge is untouched.
        lnf.drawScrollbar (g, bar, 0, 0, 100, 20, false, 20, 40, false, false);
    }
    EXPECT_TRUE (near (horizontal.getPixelAt (40, 9), overBlack (Palette::hairline)));
    EXPECT_EQ (horizontal.getPixelAt (40, 3), juce::Colours::black);
}

TEST_F (LookAndFeelTest, EditorAndComboBoxAreSurfaceTilesWithHairlines)
{
    juce::TextEditor editor;
    auto editorImage = blackImage (120, 30);
    {
        juce::Graphics g (editorImage);
        // The fill is drawn first and the outline over it, so the top row must be hairline over
        // surface.
        lnf.fillTextEditorBackground (g, 120, 30, editor);
        lnf.drawTextEditorOutline (g, 120, 30, editor);
    }
    EXPECT_TRUE (near (editorImage.getPixelAt (60, 15), juce::Colour (Palette::surface)));
    EXPECT_TRUE (near (editorImage.getPixelAt (60, 0),
                       juce::Colour (Palette::surface).overlaidWith (juce::Colour (Palette::hairline)), 4));

    juce::ComboBox box;
    auto boxImage = blackImage (120, 30);
    {
        juce::Graphics g (boxImage);
        // Not pressed, with the button area covering the whole box; (40, 15) is clear of the
        // chevron and must be plain surface.
        lnf.drawComboBox (g, 120, 30, false, 0, 0, 120, 30, box);
    }
    EXPECT_TRUE (near (boxImage.getPixelAt (40, 15), juce::Colour (Palette::surface)));
    // The chevron's tip at (width - 15, height / 2 + 2.5) is stroked in the secondary text colour.
    auto arrowInk = 0;
    // Scans a 12 × 10 window around the chevron for pixels close to secondaryText, with tolerance
    // 40 for the antialiased stroke; one hit is enough.
    for (int y = 10; y < 20; ++y)
        for (int x = 100; x < 112; ++x)
            if (near (boxImage.getPixelAt (x, y), juce::Colour (Palette::secondaryText), 40))
                ++arrowInk;
    EXPECT_GT (arrowInk, 0);
}

TEST_F (LookAndFeelTest, KnobShowsItsValueAsAnArcAndAThumb)
{
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    // Angles are radians clockwise from twelve o'clock, since x uses sin and y uses −cos: −2.5
    // lies at lower left and 2.5 at lower right.
    const auto start = -2.5f;
    const auto end = 2.5f;
    // Area (6, 6, 88, 88): centre (50, 50), radius 42, so twelve o'clock is at (50, 8).
    const juce::Point<int> top (50, 8);
    // sin(−2.5) ≈ −0.598 and cos(−2.5) ≈ −0.801, giving (25, 84), the arc's start at lower left.
    const juce::Point<int> startPoint (juce::roundToInt (50.0f + 42.0f * std::sin (start)),
                                       juce::roundToInt (50.0f - 42.0f * std::cos (start)));

    auto atZero = blackImage (100, 100);
    {
        juce::Graphics g (atZero);
        // At value 0 the top of the arc shows only the hairline track, and the thumb sits on the
        // start point in lightAccent.
        lnf.drawRotarySlider (g, 0, 0, 100, 100, 0.0f, start, end, slider);
    }
    EXPECT_TRUE (near (atZero.getPixelAt (top.x, top.y), overBlack (Palette::hairline), 6));
    EXPECT_TRUE (near (atZero.getPixelAt (startPoint.x, startPoint.y), juce::Colour (Palette::lightAccent), 6));

    auto atOne = blackImage (100, 100);
    {
        juce::Graphics g (atOne);
        // At value 1 the accent arc covers twelve o'clock and the thumb has moved to the end, so
        // the start point is no longer lightAccent even within a tolerance of 30.
        lnf.drawRotarySlider (g, 0, 0, 100, 100, 1.0f, start, end, slider);
    }
    EXPECT_TRUE (near (atOne.getPixelAt (top.x, top.y), juce::Colour (Palette::accent), 6));
    EXPECT_FALSE (near (atOne.getPixelAt (startPoint.x, startPoint.y), juce::Colour (Palette::lightAccent), 30));

    // A knob squeezed smaller than its margins draws nothing wild and does not throw.
    auto tiny = blackImage (8, 8);
    {
        juce::Graphics g (tiny);
        // An 8 px area is smaller than a 6 px margin on each side.
        lnf.drawRotarySlider (g, 0, 0, 8, 8, 0.5f, start, end, slider);
    }
    // The test passes as long as the call above returned.
    SUCCEED();
}
