#pragma once

#include "core/Track.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The selected track's signal chain as one right-aligned row of chips (source, effects, "+ FX",
    "out") with chevrons between them, and the move and remove buttons under the selected chip.
    Holds no model: set() rebuilds it from a track, and every tap leaves through a callback. */
class ChainView : public juce::Component
{
public:
    ChainView();
    ~ChainView() override;

    /** Rebuilds the chips from the track's voice, effect chain and selected slot. */
    void set (const vesk::core::Track& track);

    /** Appends one chip; it is enabled exactly when onClick is set. */
    void addChip (const juce::String& text, bool selected, bool dimmed, bool terminal, std::function<void()> onClick);

    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void()> onSelectSource;
    std::function<void()> onAddSource;
    std::function<void (int fxIndex)> onSelectFx;
    std::function<void()> onAddFx;
    std::function<void()> onToggleBypass;
    std::function<void()> onMoveLeft;
    std::function<void()> onMoveRight;
    std::function<void()> onRemoveFx;
    std::function<void()> onRemoveSource;

    juce::OwnedArray<juce::TextButton> chips;
    juce::TextButton moveLeftButton;
    juce::TextButton moveRightButton;
    juce::TextButton removeButton;
    int selectedPos = -1;       // 0 the source chip, i + 1 effect i, -1 none
    bool sourceSelected = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChainView)
};
