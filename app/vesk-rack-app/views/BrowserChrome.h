#pragma once

#include "app/vesk-rack-app/views/EmptyState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

// What the two library browsers share around their lists: the left half of the top bar, the count
// and status lines, what a filter pass shows, and the one-line texts of their cards.

/** "← RACK" and "Open Library…" with their texts; the count line right-aligned; both lines in the
    interface font, cut with an ellipsis rather than squeezed. */
void setUpBrowserChrome (juce::TextButton& back, juce::TextButton& openLibrary, juce::Label& count,
                         juce::Colour countColour, juce::Label& status, juce::Colour statusColour);

/** From the left of the top bar: "← RACK" 100 wide, a gap of 12, the tabs at 184 × 30 centred in a
    184-wide slot, a gap of 12, "Open Library…" 140 wide; the bar keeps what is left. */
void layOutBrowserBar (juce::Rectangle<int>& topBar, juce::Component& back, juce::Component& tabs,
                       juce::Component& openLibrary);

/** The empty state's texts for a library without cards and for cards all filtered out. */
struct EmptyStateTexts
{
    const char* noCardsTitle;
    const char* noCardsBody;
    const char* noMatchTitle;
    const char* noMatchBody;
};

/** Shows the outcome of a filter pass: the status line cleared, the count "visible / total noun",
    the list exactly when a card is visible and otherwise the empty state (with "Clear filters"
    when there are cards), then the list brought up to date. */
void showFilterResult (int visible, int total, const char* noun, const EmptyStateTexts& texts, juce::Label& count,
                       juce::Label& status, juce::ListBox& list, EmptyState& emptyState);

/** One line at the top of the next `height` pixels of `column` (which loses them), left-aligned
    and cut with an ellipsis. */
void drawCardTextLine (juce::Graphics& g, juce::Rectangle<int>& column, int height, juce::Colour colour,
                       const juce::Font& font, const juce::String& text);

/** A record's UTF-8 text as a juce::String. */
juce::String fromUtf8 (const std::string& text);
