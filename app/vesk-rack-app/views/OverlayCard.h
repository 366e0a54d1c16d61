#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <vector>

// Drawing shared by the two overlays (the set panel and the source picker): their title row and
// their cards, which differ only in their texts and the sizes of the title and subtitle.

/** The overlay's title, left, and its dim hint, right, both vertically centred in the area; the
    title is cut before it reaches the hint. */
void paintOverlayTitle (juce::Graphics& g, juce::Rectangle<int> titleArea, const juce::String& title,
                        const juce::String& hint);

/** What one overlay card shows: a mark across its coloured art box (tinted by colourForName of
    colourKey), a title and a subtitle below it. */
struct OverlayCardText
{
    juce::String mark;
    juce::String title;
    juce::String subtitle;
    juce::String colourKey;
    float titleHeight = 13.0f;
    float subtitleHeight = 10.5f;
};

/** Draws a card in its cell, outlined when hovered. */
void paintOverlayCard (juce::Graphics& g, juce::Rectangle<int> cell, bool hovered, const OverlayCardText& text);

/** The index of the first card (anything with `bounds`) that contains the point, or -1. */
template <typename Card>
int overlayCardAt (const std::vector<Card>& cards, juce::Point<int> position)
{
    for (size_t i = 0; i < cards.size(); ++i)
        if (cards[i].bounds.contains (position))
            return (int) i;

    return -1;
}

/** Moves the hover to another card; true when it changed, so the overlay repaints only then. */
bool moveOverlayHover (std::int32_t& hover, int card);
