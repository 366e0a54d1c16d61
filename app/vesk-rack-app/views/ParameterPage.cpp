/*
 * Builds a grid of knobs from descriptors and forwards each turn. setParameters detaches the
 * current knobs and creates one slider and label per descriptor. Every slider reports through
 * raiseParameterChanged, which keeps raisingDepth above zero while the owner's handler runs. If
 * that handler calls setParameters, the old knobs move to retiredKnobs instead of being deleted,
 * and a message posted with callAsync releases them once no raise is running. resized places the
 * knobs eight to a row.
 */
#include "app/vesk-rack-app/views/ParameterPage.h"

#include "app/vesk-rack-app/views/AppFont.h"
#include "app/vesk-rack-app/views/Palette.h"

#include <algorithm>

ParameterPage::~ParameterPage() = default;

void ParameterPage::setParameters (juce::String newTitle, std::vector<vesk::core::ParameterDescriptor> params,
                                   const std::map<std::string, float>& values)
{
    title = std::move (newTitle);

    // Knobs retired by an earlier rebuild are freed here, but only when no handler is running.
    if (raisingDepth == 0)
        retiredKnobs.clear();

    // Every old knob is detached first; whether it is deleted or retired is decided below.
    for (auto* knob : knobs)
    {
        removeChildComponent (&knob->slider);
        removeChildComponent (&knob->label);
    }

    if (raisingDepth > 0)
    {
        // removeAndReturn gives up ownership without deleting, so each knob moves from the end of
        // knobs to retiredKnobs, still alive.
        while (! knobs.isEmpty())
            retiredKnobs.add (knobs.removeAndReturn (knobs.size() - 1));

        // The SafePointer covers a page that is deleted before the message arrives. If a raise is
        // still under way then, releaseRetiredKnobs keeps the knobs, and they wait for the next
        // rebuild at depth zero.
        juce::MessageManager::callAsync ([page = juce::Component::SafePointer<ParameterPage> (this)]
                                         {
                                             if (page != nullptr)
                                                 page->releaseRetiredKnobs();
                                         });
    }
    else
    {
        knobs.clear();
    }

    for (const auto& descriptor : params)
    {
        auto* knob = knobs.add (new ParameterKnob());
        auto& slider = knob->slider;

        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 72, 18);

        // An empty range has no position to show and would divide by zero: such a knob rests at its
        // minimum and cannot be turned.
        const bool hasRange = descriptor.max > descriptor.min;

        // This includes max below min. For example, min = max = 0.5 gives a range of 0.5 to 1.5,
        // with the value pinned at 0.5 and the slider disabled.
        if (hasRange)
            slider.setRange (descriptor.min, descriptor.max, 0.0);
        else
            slider.setRange (descriptor.min, (double) descriptor.min + 1.0, 0.0);

        slider.setNumDecimalPlacesToDisplay (2);

        const auto found = values.find (descriptor.param_id);
        // A value from the map wins over the default. dontSendNotification keeps this initial set
        // from reaching onValueChange.
        const float initial = found != values.end() ? found->second : descriptor.default_value;
        slider.setValue (hasRange ? initial : descriptor.min, juce::dontSendNotification);
        slider.setEnabled (hasRange);

        // The handler copies the id and captures the slider's address, which stays valid while the
        // knob that owns it is alive.
        slider.onValueChange = [this, paramId = descriptor.param_id, s = &slider]
        {
            raiseParameterChanged (paramId, (float) s->getValue());
        };

        // The short name is preferred, and the display name is used only when the short name is
        // empty.
        const auto& labelText = descriptor.short_name.empty() ? descriptor.display_name : descriptor.short_name;
        knob->label.setText (juce::String::fromUTF8 (labelText.c_str()), juce::dontSendNotification);
        knob->label.setJustificationType (juce::Justification::centred);
        knob->label.setFont (appFont (12.5f));
        knob->label.setColour (juce::Label::textColourId, juce::Colour (Palette::secondaryText));

        addAndMakeVisible (slider);
        addAndMakeVisible (knob->label);
    }

    // The new knobs are laid out at once, because their bounds are set only in resized.
    resized();
    repaint();
}

void ParameterPage::raiseParameterChanged (std::string paramId, float value)
{
    // The id and value are our own copies: the handler may rebuild the page, which deletes the knob
    // whose handler captured them. Nothing of the knob is touched after the raise.
    if (! onParameterChanged)
        return;

    juce::Component::SafePointer<ParameterPage> page (this);
    // The handler may delete the whole page, so the depth is lowered only if the SafePointer still
    // points to it.
    ++raisingDepth;
    onParameterChanged (paramId, value);

    if (page != nullptr)
        --page->raisingDepth;
}

void ParameterPage::releaseRetiredKnobs()
{
    // While a raise is under way, the retired knobs may still be in use by the slider that is
    // raising, so they are kept.
    if (raisingDepth == 0)
        retiredKnobs.clear();
}

void ParameterPage::paint (juce::Graphics& g)
{
    if (title.isEmpty())
        return;

    g.setColour (juce::Colour (Palette::secondaryText));
    g.setFont (appMediumFont (15.0f));
    // The title line is 28 pixels high and inset 6 pixels on each side; resized reserves 30 pixels
    // for it.
    const auto box = juce::Rectangle<int> (6, 0, std::max (0, getWidth() - 12), std::min (28, getHeight()));
    g.drawText (title, box, juce::Justification::centredLeft, true);
}

void ParameterPage::resized()
{
    auto area = getLocalBounds();

    if (title.isNotEmpty())
        area.removeFromTop (std::min (30, area.getHeight()));

    const int n = knobs.size();
    // The row count rounds up: 10 knobs give 2 rows, with knobs 8 and 9 in the first two columns
    // of the second row.
    const int rows = (n + 7) / 8;
    // Columns are always an eighth of the width, so a page of 3 knobs leaves the right five
    // columns empty.
    const int columnWidth = area.getWidth() / 8;
    // Row height is capped at 128. For example, 2 rows in a 300 pixel area get 128 each, not 150.
    const int rowHeight = std::min (area.getHeight() / std::max (rows, 1), 128);
    const int labelHeight = std::min (18, rowHeight);

    for (int i = 0; i < n; ++i)
    {
        const int cellX = area.getX() + (i % 8) * columnWidth;
        const int cellY = area.getY() + (i / 8) * rowHeight;
        auto* knob = knobs[i];

        knob->label.setBounds (cellX, cellY, columnWidth, labelHeight);
        // The slider sits below its label and is inset 5 pixels on every side of the rest of the
        // cell; the max keeps a small cell from giving it a negative size.
        knob->slider.setBounds (cellX + 5, cellY + labelHeight + 5,
                                std::max (0, columnWidth - 10),
                                std::max (0, rowHeight - labelHeight - 10));
    }
}
