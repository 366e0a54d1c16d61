#pragma once

#include "app/vesk-rack-app/views/PanelEntries.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <vector>

/** The overlay that offers a track its source: a plug-in from the browser, one of the audio
    input's live inputs, or (with none) the way to Setup. Reports every tap; a tap outside the cards
    cancels. It never hides itself. */
class SourcePicker : public juce::Component
{
public:
    /** One card. kind: 0 browse, 1 live input (index into choices), 2 open set-up. */
    struct PickerRow
    {
        juce::String title;
        juce::String subtitle;
        std::int32_t kind = 0;
        std::int32_t index = -1;
        juce::Rectangle<int> bounds;
    };

    SourcePicker();
    ~SourcePicker() override;

    /** Takes the input device's name, its live inputs and the 1-based track number, and rebuilds
        the cards. */
    void setInputs (const juce::String& newDeviceName, std::vector<InputChoice> newChoices, int newTrackNumber);

    /** The cards afresh from the inputs, then a new layout. */
    void rebuildRows();

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    std::function<void()> onBrowse;
    std::function<void (int channel, const juce::String& label)> onLiveInput;
    std::function<void()> onCancel;
    std::function<void()> onOpenSetup;
    juce::String deviceName;
    std::vector<InputChoice> choices;
    std::vector<PickerRow> rows;
    std::int32_t trackNumber = 1;
    std::int32_t hover = -1;
    juce::Rectangle<int> titleArea;

private:
    void raise (const PickerRow& row);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SourcePicker)
};
