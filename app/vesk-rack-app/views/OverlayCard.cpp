/*
 * Paints the parts that overlays share and tracks which card is hovered. paintOverlayTitle
 * measures the hint first and gives the title what is left to its left. paintOverlayCard lets
 * paintCardFrame split the cell into an art box and a text box, then fills the art, centres the
 * mark over it and stacks the title above the subtitle. moveOverlayHover is a compare-and-set
 * whose result tells the caller whether to repaint.
 */
#include "app/vesk-rack-app/views/OverlayCard.h"

#include "app/vesk-rack-app/views/AppFont.h"
#include "app/vesk-rack-app/views/CardDrawing.h"
#include "app/vesk-rack-app/views/Palette.h"

#include <algorithm>

void paintOverlayTitle (juce::Graphics& g, juce::Rectangle<int> titleArea, const juce::String& title,
                        const juce::String& hint)
{
    const auto hintFont = appFont (11.5f);

    // The title stops short of the hint, so a long set name is cut instead of running under it.
    const auto hintWidth = appTextWidth (hintFont, hint);
    // The 16 pixels add a gap before the hint. For example, a 100 pixel hint in a 300 pixel area
    // leaves a 184 pixel title box; the clamp keeps the trim from exceeding the area.
    const auto titleBox = titleArea.withTrimmedRight (std::clamp (hintWidth + 16, 0, titleArea.getWidth()));

    g.setColour (juce::Colour (Palette::text));
    g.setFont (appMediumFont (18.0f));
    g.drawText (title, titleBox, juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (Palette::dimText));
    g.setFont (hintFont);
    // The hint uses the whole area, right-justified, so it lands in the strip the title box left
    // free.
    g.drawText (hint, titleArea, juce::Justification::centredRight, true);
}

void paintOverlayCard (juce::Graphics& g, juce::Rectangle<int> cell, bool hovered, const OverlayCardText& text)
{
    juce::Rectangle<int> artBox, textBox;
    paintCardFrame (g, cell, hovered, artBox, textBox);

    g.setColour (colourForName (text.colourKey.toStdString()));
    // Inset by one pixel so the fill stays inside the frame that paintCardFrame drew.
    g.fillRect (artBox.reduced (1));

    g.setColour (juce::Colours::white.withAlpha (0.92f));
    g.setFont (appMediumFont (15.0f));
    g.drawText (text.mark, artBox, juce::Justification::centred, false);

    // Title and subtitle share one column of the text box, less 12 pixels of its height.
    auto column = juce::Rectangle<int> (textBox.getX() + 10, textBox.getY() + 6, std::max (0, textBox.getWidth() - 20),
                                        std::max (0, textBox.getHeight() - 12));

    g.setColour (juce::Colour (Palette::text));
    g.setFont (appMediumFont (text.titleHeight));
    // The title takes at most 18 pixels from the column's top, and the subtitle gets whatever
    // height is left.
    g.drawText (text.title, column.removeFromTop (std::min (18, column.getHeight())), juce::Justification::topLeft, true);

    g.setColour (juce::Colour (Palette::dimText));
    g.setFont (appFont (text.subtitleHeight));
    g.drawText (text.subtitle, column, juce::Justification::topLeft, true);
}

bool moveOverlayHover (std::int32_t& hover, int card)
{
    // Returns false on an unchanged card, so a mouse move within the same card causes no repaint.
    if (hover == card)
        return false;

    hover = card;
    return true;
}
