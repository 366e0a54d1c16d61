#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

// Drawing helpers shared by the browsers' cards, the track cards and the source picker.

/** Draws the rounded tile of a card inside `cell` (outlined in the accent when selected) and hands
    back its art box (top part) and text box (below it). */
void paintCardFrame (juce::Graphics& g, juce::Rectangle<int> cell, bool selected,
                     juce::Rectangle<int>& artBox, juce::Rectangle<int>& textBox);

/** The card's artwork, `imageRef` relative to the library root, through JUCE's image cache; a null
    image when the reference is empty (no disk access) or the file is missing or unreadable. */
juce::Image loadCardImage (const juce::File& libraryRoot, const std::string& imageRef);

/** Draws the image fitted and centred in the art box, or without one a placeholder tile in
    colourForName (colourKey) with the name (or "—") across it. */
void paintCardArt (juce::Graphics& g, juce::Rectangle<int> artBox, const juce::Image& image,
                   const std::string& name, const std::string& colourKey);

/** A stable muted colour for any text (FNV-1a of its UTF-8 bytes picks the hue). */
juce::Colour colourForName (const std::string& text);

/** The non-empty pieces of a " · "-joined list, in order, untrimmed. */
std::vector<std::string> splitDotList (const std::string& text);
