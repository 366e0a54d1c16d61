/*
 * Stateless helpers the two library browsers call on their own widgets: setting up the top-bar
 * buttons and the count and status labels, the fixed left-to-right layout of that bar, the
 * reaction to a finished filter pass, and single text lines of cards. Each works only on what it
 * is handed.
 */
#include "app/vesk-rack-app/views/BrowserChrome.h"

#include "app/vesk-rack-app/views/AppFont.h"

void setUpBrowserChrome (juce::TextButton& back, juce::TextButton& openLibrary, juce::Label& count,
                         juce::Colour countColour, juce::Label& status, juce::Colour statusColour)
{
    back.setButtonText (juce::String::fromUTF8 ("\xe2\x86\x90 RACK"));
    openLibrary.setButtonText (juce::String::fromUTF8 ("Open Library\xe2\x80\xa6"));

    count.setJustificationType (juce::Justification::centredRight);
    count.setColour (juce::Label::textColourId, countColour);
    status.setColour (juce::Label::textColourId, statusColour);

    for (auto* label : { &count, &status })
    {
        label->setFont (appFont (15.0f));
        label->setMinimumHorizontalScale (1.0f);
    }
}

void layOutBrowserBar (juce::Rectangle<int>& topBar, juce::Component& back, juce::Component& tabs,
                       juce::Component& openLibrary)
{
    back.setBounds (topBar.removeFromLeft (100));
    topBar.removeFromLeft (12);
    tabs.setBounds (topBar.removeFromLeft (184).withSizeKeepingCentre (184, 30));
    topBar.removeFromLeft (12);
    openLibrary.setBounds (topBar.removeFromLeft (140));
}

void showFilterResult (int visible, int total, const char* noun, const EmptyStateTexts& texts, juce::Label& count,
                       juce::Label& status, juce::ListBox& list, EmptyState& emptyState)
{
    status.setText ({}, juce::dontSendNotification);
    count.setText (juce::String (visible) + " / " + juce::String (total) + " " + noun, juce::dontSendNotification);

    list.setVisible (visible > 0);
    emptyState.setVisible (visible == 0);

    if (visible == 0)
    {
        // With total 0 nothing was filtered away, so the button text is empty and EmptyState::set
        // hides the button. With cards present but none matching, "Clear filters" is offered. For
        // example, visible 0 and total 12 gives "0 / 12 noun" and the no-match texts.
        if (total == 0)
            emptyState.set (texts.noCardsTitle, texts.noCardsBody, {});
        else
            emptyState.set (texts.noMatchTitle, texts.noMatchBody, "Clear filters");
    }

    list.updateContent();
    list.repaint();
}

void drawCardTextLine (juce::Graphics& g, juce::Rectangle<int>& column, int height, juce::Colour colour,
                       const juce::Font& font, const juce::String& text)
{
    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, column.removeFromTop (height), juce::Justification::topLeft, true);
}

juce::String fromUtf8 (const std::string& text)
{
    // Passing the byte length makes the conversion cover exactly the string's bytes rather than
    // stopping at a null byte.
    return juce::String::fromUTF8 (text.c_str(), (int) text.size());
}
