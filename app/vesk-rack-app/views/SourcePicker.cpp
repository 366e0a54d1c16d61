/*
 * Builds and lays out the source cards for a track and reports taps to the owner. setInputs stores
 * the device name, live inputs and track number and calls rebuildRows, which makes the cards and
 * lays them out through resized. The mouse handlers find the card under the pointer, and raise
 * dispatches on its kind, reading a live input from choices by the row's index. A tap outside
 * every card calls onCancel.
 */
#include "app/vesk-rack-app/views/SourcePicker.h"

#include "app/vesk-rack-app/views/OverlayCard.h"
#include "app/vesk-rack-app/views/Palette.h"

#include <algorithm>

namespace
{
// Card kinds stored in PickerRow::kind; raise and markFor switch on them.
constexpr int kindBrowse = 0;
constexpr int kindLiveInput = 1;
constexpr int kindOpenSetup = 2;

constexpr int cardWidth = 220;
constexpr int cardHeight = 132;
constexpr int cardGap = 18;

const juce::String dotSeparator() { return juce::String::fromUTF8 ("  \xc2\xb7  "); }

// The open-setup kind and any unknown kind both get the plus mark.
juce::String markFor (int kind)
{
    switch (kind)
    {
        case kindBrowse: return "VST";
        case kindLiveInput: return "IN";
        default: return "+";
    }
}
} // namespace

SourcePicker::SourcePicker()
{
    setVisible (false);
}

SourcePicker::~SourcePicker() = default;

void SourcePicker::setInputs (const juce::String& newDeviceName, std::vector<InputChoice> newChoices, int newTrackNumber)
{
    deviceName = newDeviceName;
    choices = std::move (newChoices);
    trackNumber = newTrackNumber;
    rebuildRows();
    repaint();
}

void SourcePicker::rebuildRows()
{
    rows.clear();
    // The browse card always comes first, so rows is never empty after a rebuild.
    rows.push_back ({ "Plugin / Preset", "browse instruments", kindBrowse, -1, {} });

    // The card leading to Setup appears only when there are no live inputs.
    if (choices.empty())
        rows.push_back ({ "Add an audio input", "Tap to pick your interface in Setup", kindOpenSetup, -1, {} });

    for (size_t i = 0; i < choices.size(); ++i)
    {
        const auto& label = choices[i].label;
        // With a device name, the subtitle joins it and the input's label with the dot separator;
        // without one, it is the label alone.
        const auto subtitle = deviceName.isNotEmpty() ? deviceName + dotSeparator() + label : label;
        rows.push_back ({ "Live input", subtitle, kindLiveInput, (int) i, {} });
    }

    resized();
}

void SourcePicker::resized()
{
    auto inner = getLocalBounds().reduced (40);
    titleArea = inner.removeFromTop (std::min (48, inner.getHeight()));

    const auto n = (int) rows.size();
    if (n == 0)
        return;

    // At most three columns. For four cards, cols is 3, the grid is 238 × 3 - 18 = 696 wide, and
    // its two rows of 132 with 18 between are 282 high.
    const auto cols = std::clamp (n, 1, 3);
    const auto gridWidth = (cardWidth + cardGap) * cols - cardGap;
    const auto gridHeight = (cardHeight + cardGap) * ((n + cols - 1) / cols) - cardGap;

    // Centred on inner's horizontal middle; the grid's width comes from the card count alone, not
    // from the panel's size.
    const auto x0 = inner.getX() + inner.getWidth() / 2 - gridWidth / 2;
    inner.removeFromTop (std::min (10, inner.getHeight()));
    // Centred vertically in what remains below a 10-pixel gap, but never placed above that space's
    // top when the grid is taller.
    const auto y0 = inner.getY() + std::max (0, (inner.getHeight() - gridHeight) / 2);

    for (int i = 0; i < n; ++i)
        rows[(size_t) i].bounds = { x0 + (i % cols) * (cardWidth + cardGap), y0 + (i / cols) * (cardHeight + cardGap),
                                    cardWidth, cardHeight };
}

void SourcePicker::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (Palette::background).withAlpha (0.92f));

    // The track number is padded to two digits, so track 7 shows as 07.
    paintOverlayTitle (g, titleArea, "Add source" + dotSeparator() + "track " + juce::String (trackNumber).paddedLeft ('0', 2),
                       "tap a card" + dotSeparator() + "tap outside to cancel");

    for (size_t i = 0; i < rows.size(); ++i)
        paintOverlayCard (g, rows[i].bounds, (int) i == hover,
                          { markFor (rows[i].kind), rows[i].title, rows[i].subtitle, rows[i].subtitle, 13.5f, 11.0f });
}

void SourcePicker::mouseMove (const juce::MouseEvent& e)
{
    // Repaints only when the hovered card changes.
    if (moveOverlayHover (hover, overlayCardAt (rows, e.getPosition())))
        repaint();
}

void SourcePicker::mouseExit (const juce::MouseEvent&)
{
    if (moveOverlayHover (hover, -1))
        repaint();
}

void SourcePicker::mouseUp (const juce::MouseEvent& e)
{
    const auto i = overlayCardAt (rows, e.getPosition());

    if (i >= 0)
        raise (rows[(size_t) i]);
    else if (onCancel)
        onCancel();
}

void SourcePicker::raise (const PickerRow& row)
{
    switch (row.kind)
    {
        case kindBrowse:
            if (onBrowse)
                onBrowse();
            break;

        // A row whose index falls outside choices raises nothing.
        case kindLiveInput:
            // Copies: the handler may hand the picker new inputs before it is done with these.
            if (onLiveInput && row.index >= 0 && (size_t) row.index < choices.size())
            {
                const auto choice = choices[(size_t) row.index];
                onLiveInput (choice.channel, choice.label);
            }
            break;

        case kindOpenSetup:
            if (onOpenSetup)
                onOpenSetup();
            break;

        default:
            break;
    }
}
