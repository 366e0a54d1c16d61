/*
 * Dresses JUCE's V4 dark look in the app's palette. The constructor maps colour IDs to Palette
 * values, and the draw overrides paint buttons, editors, combo boxes, knobs, scroll bars and
 * progress bars with 8 px corners and one-pixel outlines. Button, combo box and progress bar text
 * uses appFont.
 */
#include "app/vesk-rack-app/views/AppLookAndFeel.h"

#include "app/vesk-rack-app/views/AppFont.h"
#include "app/vesk-rack-app/views/Palette.h"

namespace
{
// The area moved in by half a pixel, so a one-pixel outline lands on whole pixels.
juce::Rectangle<float> insetByHalf (juce::Rectangle<float> area)
{
    // A 100 x 30 button gives (0.5, 0.5, 99, 29), so the edges sit on pixel centres. A width below
    // 1 clamps to 0 rather than going negative.
    return { area.getX() + 0.5f, area.getY() + 0.5f,
             juce::jmax (0.0f, area.getWidth() - 1.0f), juce::jmax (0.0f, area.getHeight() - 1.0f) };
}
} // namespace

AppLookAndFeel::AppLookAndFeel()
{
    // The dark scheme goes first so the palette colours set after it replace the scheme's.
    setColourScheme (juce::LookAndFeel_V4::getDarkColourScheme());

    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (Palette::background));
    setColour (juce::TextButton::buttonColourId, juce::Colour (Palette::surface));
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (Palette::accent));
    setColour (juce::TextButton::textColourOffId, juce::Colour (Palette::text));
    setColour (juce::TextButton::textColourOnId, juce::Colour (Palette::background));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (Palette::surface));
    setColour (juce::ComboBox::textColourId, juce::Colour (Palette::text));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (Palette::hairline));
    setColour (juce::ComboBox::arrowColourId, juce::Colour (Palette::secondaryText));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (Palette::raised));
    setColour (juce::PopupMenu::textColourId, juce::Colour (Palette::text));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (Palette::accent));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (Palette::background));
    setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (Palette::accent));
    setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (Palette::hairline));
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (Palette::secondaryText));
    // Fully transparent, so a slider's text box shows no outline.
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::Label::textColourId, juce::Colour (Palette::text));
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (Palette::surface));
    setColour (juce::TextEditor::textColourId, juce::Colour (Palette::text));
    setColour (juce::TextEditor::highlightColourId, juce::Colour (Palette::accentSelection));
    setColour (juce::ScrollBar::thumbColourId, juce::Colour (Palette::hoverLine));
}

AppLookAndFeel::~AppLookAndFeel() = default;

void AppLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                    bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                    bool isMouseOver, bool)
{
    // With no thumb, nothing is drawn, the track included.
    if (thumbSize <= 0)
        return;

    g.setColour (juce::Colour (isMouseOver ? Palette::hoverLine : Palette::hairline));

    // The thumb is a 6 px bar centred across the scroll bar, and its 3 px radius rounds the ends
    // into a capsule. In a 12 px vertical bar it starts at x + 3.
    const auto thumb = isScrollbarVertical
                           ? juce::Rectangle<int> (x + width / 2 - 3, thumbStartPosition, 6, thumbSize)
                           : juce::Rectangle<int> (thumbStartPosition, y + height / 2 - 3, thumbSize, 6);
    g.fillRoundedRectangle (thumb.toFloat(), 3.0f);
}

void AppLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                           const juce::Colour& backgroundColour,
                                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto area = insetByHalf (button.getLocalBounds().toFloat());

    // A toggled-on button fills with buttonOnColourId instead of the colour handed in. Pressing
    // darkens the fill and hovering brightens it; pressed wins when both hold.
    auto base = button.getToggleState() ? button.findColour (juce::TextButton::buttonOnColourId)
                                        : backgroundColour;
    if (shouldDrawButtonAsDown)
        base = base.darker (0.18f);
    else if (shouldDrawButtonAsHighlighted)
        base = base.brighter (0.1f);

    g.setColour (base);
    g.fillRoundedRectangle (area, 8.0f);

    g.setColour (juce::Colour (shouldDrawButtonAsHighlighted ? Palette::hoverLine : Palette::hairline));
    g.drawRoundedRectangle (area, 8.0f, 1.0f);
}

juce::Font AppLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // 34 percent of the button height with a floor of 13: a 30 px button gets 13 (10.2 raised), a
    // 50 px one gets 17.
    return appFont (juce::jmax (0.34f * (float) buttonHeight, 13.0f));
}

void AppLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour (juce::Colour (Palette::surface));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 8.0f);
}

void AppLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour (juce::Colour (Palette::hairline));
    g.drawRoundedRectangle (insetByHalf ({ (float) width, (float) height }), 8.0f, 1.0f);
}

void AppLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                   juce::ComboBox& box)
{
    const auto area = insetByHalf ({ (float) width, (float) height });

    g.setColour (juce::Colour (Palette::surface));
    g.fillRoundedRectangle (area, 8.0f);

    g.setColour (juce::Colour (box.isPopupActive() ? Palette::hoverLine : Palette::hairline));
    g.drawRoundedRectangle (area, 8.0f, 1.0f);

    // The chevron is an 8 px wide V centred 15 px from the right edge. In a 200 px box its points
    // sit at x 181, 185 and 189, the tip 4.5 px below the ends.
    const auto cx = (float) width - 15.0f;
    const auto cy = (float) height * 0.5f;
    juce::Path chevron;
    chevron.startNewSubPath (cx - 4.0f, cy - 2.0f);
    chevron.lineTo (cx, cy + 2.5f);
    chevron.lineTo (cx + 4.0f, cy - 2.0f);

    g.setColour (juce::Colour (Palette::secondaryText));
    g.strokePath (chevron, juce::PathStrokeType (1.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::Font AppLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return appFont (14.0f);
}

void AppLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                       float sliderPosProportional, float rotaryStartAngle,
                                       float rotaryEndAngle, juce::Slider&)
{
    // A 6 px margin on every side: a 60 x 60 slider gives a 48 x 48 area and a radius of 22.
    const juce::Rectangle<float> area ((float) (x + 6), (float) (y + 6),
                                       (float) juce::jmax (0, width - 12), (float) juce::jmax (0, height - 12));
    const auto centre = area.getCentre();
    // A knob squeezed below 4 px keeps a radius of 0 rather than an inverted arc.
    const auto radius = juce::jmax (0.0f, juce::jmin (area.getWidth(), area.getHeight()) * 0.5f - 2.0f);
    // Linear between the rotary angles: at position 0.5 the value arc ends halfway from start to
    // end.
    const auto valueAngle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);

    const juce::PathStrokeType trackStroke (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    const juce::PathStrokeType valueStroke (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (juce::Colour (Palette::hairline));
    g.strokePath (track, trackStroke);

    juce::Path value;
    value.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, rotaryStartAngle, valueAngle, true);
    g.setColour (juce::Colour (Palette::accent));
    g.strokePath (value, valueStroke);

    // JUCE measures these angles clockwise from twelve o'clock, so sine gives the horizontal
    // offset and minus cosine the vertical one. This puts the 6 px dot at the value arc's end.
    const juce::Point<float> thumb (centre.x + radius * std::sin (valueAngle),
                                    centre.y - radius * std::cos (valueAngle));
    g.setColour (juce::Colour (Palette::lightAccent));
    g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (thumb));
}

void AppLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress,
                                      const juce::String& textToShow)
{
    // The base class gets an empty text, so it paints no second label under this one.
    juce::LookAndFeel_V4::drawProgressBar (g, bar, width, height, progress, {});

    if (textToShow.isEmpty())
        return;

    // The colour contrasts with both the bar's background and its fill, staying readable wherever
    // the fill has reached. The text height is 60 percent of the bar's, 12 px in a 20 px bar.
    g.setColour (juce::Colour::contrasting (bar.findColour (juce::ProgressBar::backgroundColourId),
                                            bar.findColour (juce::ProgressBar::foregroundColourId)));
    g.setFont (appFont ((float) height * 0.6f));
    g.drawText (textToShow, 0, 0, width, height, juce::Justification::centred, true);
}
