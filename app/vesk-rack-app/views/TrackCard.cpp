/*
 * Paints one track card from the fields that setState stores, and passes a mouse press on to
 * onTap. Painting runs back to front: a base fill picked by selection and voice, a tint from the
 * voice's name, the outline, then a top row with the track number at the left and the voice dot, S
 * and M marks taken from the right, then the name and subtitle lines, and last a veil that dims
 * the whole card while it is silenced.
 */
#include "app/vesk-rack-app/views/TrackCard.h"

#include "app/vesk-rack-app/views/AppFont.h"
#include "app/vesk-rack-app/views/CardDrawing.h"
#include "app/vesk-rack-app/views/Palette.h"

#include <algorithm>

namespace
{
juce::Rectangle<float> insetHalfPixel (juce::Rectangle<float> r)
{
    // Moves the edges half a pixel inwards so a 1 px outline falls on pixel centres, and stops at
    // zero size; a 10 x 10 card becomes 0.5, 0.5, 9 x 9.
    return { r.getX() + 0.5f, r.getY() + 0.5f, std::max (0.0f, r.getWidth() - 1.0f), std::max (0.0f, r.getHeight() - 1.0f) };
}
} // namespace

TrackCard::~TrackCard() = default;

void TrackCard::setState (int newIndex, juce::String newName, juce::String newSubtitle, int newState,
                          bool isSelected, bool isMuted, bool isSoloed, bool isSilenced)
{
    index = newIndex;
    name = std::move (newName);
    subtitle = std::move (newSubtitle);
    state = newState;
    selected = isSelected;
    muted = isMuted;
    soloed = isSoloed;
    silenced = isSilenced;
    repaint();
}

void TrackCard::mouseDown (const juce::MouseEvent&)
{
    if (onTap)
        onTap();
}

void TrackCard::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    // A 3 px margin inside the component.
    const auto card = bounds.reduced (3).toFloat();
    const bool hasVoice = state != 0;

    g.setColour (juce::Colour (selected ? Palette::raised : hasVoice ? Palette::surface : Palette::background));
    g.fillRoundedRectangle (card, 8.0f);

    if (hasVoice)
    {
        // A second fill over the base fill at 22 % opacity, so the base colour still shows through
        // the tint.
        g.setColour (colourForName (name.toStdString()).withAlpha (0.22f));
        g.fillRoundedRectangle (card, 8.0f);
    }

    g.setColour (juce::Colour (selected ? Palette::accent : Palette::hairline));
    g.drawRoundedRectangle (insetHalfPixel (card), 8.0f, selected ? 1.5f : 1.0f);

    // Content sits 12 px in from the sides and 10 px in from the top and bottom; a card too small
    // for this gets zero width or height.
    auto content = juce::Rectangle<int> (bounds.getX() + 12, bounds.getY() + 10,
                                         std::max (0, bounds.getWidth() - 24), std::max (0, bounds.getHeight() - 20));
    // Each strip is cut at its fixed size or at whatever is left, whichever is smaller.
    auto row = content.removeFromTop (std::min (15, content.getHeight()));

    g.setColour (juce::Colour (selected ? Palette::accent : Palette::dimText));
    g.setFont (appFont (11.0f));
    // Shows the zero-based index one-based, padded to two digits: 0 shows "01", 11 shows "12"; 99
    // shows "100", since padding never shortens.
    g.drawText (juce::String (index + 1).paddedLeft ('0', 2), row.removeFromLeft (std::min (22, row.getWidth())),
                juce::Justification::centredLeft, true);

    if (hasVoice)
    {
        // The dot is taken from the right first, then S, then M, so on a voiced, soloed, muted
        // track they read M, S, dot from left to right; the 7 px dot is centred in a 9 px column.
        const auto dotColumn = row.removeFromRight (std::min (9, row.getWidth()));
        g.setColour (juce::Colour (Palette::accent));
        g.fillEllipse ((float) (dotColumn.getX() + (dotColumn.getWidth() - 7) / 2),
                       (float) (row.getY() + (row.getHeight() - 7) / 2), 7.0f, 7.0f);
    }

    g.setFont (appMediumFont (10.5f));

    if (soloed)
    {
        g.setColour (juce::Colour (Palette::accent));
        g.drawText ("S", row.removeFromRight (std::min (13, row.getWidth())), juce::Justification::centred, true);
    }

    if (muted)
    {
        g.setColour (juce::Colour (Palette::red));
        g.drawText ("M", row.removeFromRight (std::min (13, row.getWidth())), juce::Justification::centred, true);
    }

    content.removeFromTop (std::min (2, content.getHeight()));
    const auto nameLine = content.removeFromTop (std::min (18, content.getHeight()));
    g.setColour (juce::Colour (hasVoice ? Palette::text : Palette::dimText));
    g.setFont (appMediumFont (14.0f));
    // A track without a voice shows "empty" whatever its name holds.
    g.drawText (hasVoice ? name : juce::String ("empty"), nameLine, juce::Justification::topLeft, true);

    if (hasVoice && subtitle.isNotEmpty())
    {
        g.setColour (juce::Colour (Palette::secondaryText));
        g.setFont (appFont (11.5f));
        g.drawText (subtitle, content.removeFromTop (std::min (15, content.getHeight())), juce::Justification::topLeft, true);
    }

    if (silenced)
    {
        // Drawn last so it dims the fills, outline and text alike.
        g.setColour (juce::Colour (Palette::background).withAlpha (0.55f));
        g.fillRoundedRectangle (card, 8.0f);
    }
}
