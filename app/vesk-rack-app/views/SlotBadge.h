#pragma once

#include <juce_graphics/juce_graphics.h>

/** The lettered badge of the edit and perform screens: the letter on a rounded plum tile. Draws nothing
    for an empty letter or an empty box. */
void paintSlotBadge (juce::Graphics& g, juce::Rectangle<int> badge, const juce::String& letter);

/** The badge's letter for a slot title: its first character upper-cased, or empty without a plug-in. */
juce::String slotBadgeLetter (const juce::String& title, bool hasPlugin);
