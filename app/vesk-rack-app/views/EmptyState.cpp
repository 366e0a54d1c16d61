/*
 * Draws a centred title and body line inside contentBox() and places the optional button below
 * them. set() stores the texts, shows the button only for a non-empty text, then lays out and
 * repaints.
 */
#include "app/vesk-rack-app/views/EmptyState.h"

#include "app/vesk-rack-app/views/AppFont.h"
#include "app/vesk-rack-app/views/Palette.h"

EmptyState::EmptyState()
{
    actionButton.onClick = [this]
    {
        if (onAction)
            onAction();
    };
    addChildComponent (actionButton);
}

EmptyState::~EmptyState() = default;

void EmptyState::set (const juce::String& newTitle, const juce::String& newBody, const juce::String& buttonText)
{
    title = newTitle;
    body = newBody;
    actionButton.setButtonText (buttonText);
    actionButton.setVisible (buttonText.isNotEmpty());
    // Called by hand because set() changes the button's visibility without changing the
    // component's size.
    resized();
    repaint();
}

juce::Rectangle<int> EmptyState::contentBox() const
{
    const auto area = getLocalBounds().reduced (20);
    // 82 covers the 34-pixel title, an 8-pixel gap and the 40-pixel body. With the button, 14 more
    // pixels and its 40-pixel strip give 136, which is why resized() skips 96 before placing it.
    const auto boxHeight = actionButton.isVisible() ? 136 : 82;
    return area.withSizeKeepingCentre (juce::jmin (area.getWidth(), 460), juce::jmin (area.getHeight(), boxHeight));
}

void EmptyState::paint (juce::Graphics& g)
{
    auto box = contentBox();

    g.setColour (juce::Colour (Palette::text));
    g.setFont (appMediumFont (22.0f));
    g.drawText (title, box.removeFromTop (juce::jmin (34, box.getHeight())), juce::Justification::centred, true);

    box.removeFromTop (juce::jmin (8, box.getHeight()));

    g.setColour (juce::Colour (Palette::dimText));
    g.setFont (appFont (13.5f));
    g.drawText (body, box.removeFromTop (juce::jmin (40, box.getHeight())), juce::Justification::centredTop, true);
}

void EmptyState::resized()
{
    if (! actionButton.isVisible())
        return;

    auto box = contentBox();
    box.removeFromTop (96);
    const auto strip = box.removeFromTop (40);
    actionButton.setBounds (strip.withSizeKeepingCentre (160, 40));
}
