/*
 * Picks a slot's badge letter in slotBadgeLetter and draws it centred on a rounded tile in
 * paintSlotBadge.
 */
#include "app/vesk-rack-app/views/SlotBadge.h"

#include "app/vesk-rack-app/views/AppFont.h"
#include "app/vesk-rack-app/views/Palette.h"

void paintSlotBadge (juce::Graphics& g, juce::Rectangle<int> badge, const juce::String& letter)
{
    if (letter.isEmpty() || badge.getWidth() <= 0 || badge.getHeight() <= 0)
        return;

    g.setColour (juce::Colour (0xff2b2440));
    g.fillRoundedRectangle (badge.toFloat(), 9.0f);
    g.setColour (juce::Colour (Palette::lightAccent));
    g.setFont (appMediumFont (16.0f));
    g.drawText (letter, badge, juce::Justification::centred, true);
}

juce::String slotBadgeLetter (const juce::String& title, bool hasPlugin)
{
    // An empty title gives an empty letter, which paintSlotBadge then skips.
    return hasPlugin ? title.substring (0, 1).toUpperCase() : juce::String();
}
