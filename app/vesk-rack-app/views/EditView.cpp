/*
 * Feeds and lays out the edit screen. setPlugin pushes a slot's title, badge letter and parameters
 * in, while knob edits and editor-button taps leave through onParameterChanged and onOpenEditor.
 * resized() carves a 46-high header (button right, badge left, title between) above the page.
 * paint() draws the badge into the rectangle that resized() stored.
 */
#include "app/vesk-rack-app/views/EditView.h"

#include "app/vesk-rack-app/views/AppFont.h"
#include "app/vesk-rack-app/views/Palette.h"
#include "app/vesk-rack-app/views/SlotBadge.h"

#include <algorithm>

EditView::EditView()
{
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (Palette::text));
    titleLabel.setFont (appMediumFont (18.0f));
    addAndMakeVisible (titleLabel);

    editorButton.setColour (juce::TextButton::textColourOffId, juce::Colour (Palette::accent));
    editorButton.onClick = [this]
    {
        if (onOpenEditor)
            onOpenEditor();
    };
    addAndMakeVisible (editorButton);

    page.onParameterChanged = [this] (const std::string& paramId, float value)
    {
        if (onParameterChanged)
            onParameterChanged (paramId, value);
    };
    addAndMakeVisible (page);
}

EditView::~EditView() = default;

void EditView::setPlugin (const juce::String& title, bool hasPlugin, std::vector<vesk::core::ParameterDescriptor> params,
                          const std::map<std::string, float>& values)
{
    titleLabel.setText (title, juce::dontSendNotification);
    badgeLetter = slotBadgeLetter (title, hasPlugin);
    editorButton.setEnabled (hasPlugin);
    page.setParameters ({}, std::move (params), values);
    repaint();
}

void EditView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (Palette::background));
    paintSlotBadge (g, badge, badgeLetter);
}

void EditView::resized()
{
    auto area = getLocalBounds().reduced (18, 16);
    auto header = area.removeFromTop (std::min (46, area.getHeight()));

    const auto buttonColumn = header.removeFromRight (std::min (168, header.getWidth()));
    // The button stays 168 × 30, centred in its column. In a 46-high header it sits 8 pixels below
    // the header top.
    editorButton.setBounds (buttonColumn.getX() + (buttonColumn.getWidth() - 168) / 2,
                            buttonColumn.getY() + (buttonColumn.getHeight() - 30) / 2, 168, 30);

    const auto badgeColumn = header.removeFromLeft (std::min (46, header.getWidth()));
    badge = { badgeColumn.getX() + (badgeColumn.getWidth() - 40) / 2,
              badgeColumn.getY() + (badgeColumn.getHeight() - 40) / 2, 40, 40 };

    // Every cut is clamped to what is left, so a very small view shrinks the title and page toward
    // zero instead of giving negative sizes.
    header.removeFromLeft (std::min (12, header.getWidth()));
    titleLabel.setBounds (header);

    area.removeFromTop (std::min (8, area.getHeight()));
    page.setBounds (area);
}
