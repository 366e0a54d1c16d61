#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

/** One track of the perform screen's grid: number, voice name, preset name, mute and solo marks,
    tinted by the voice's name and dimmed while the track is not heard. */
class TrackCard : public juce::Component
{
public:
    TrackCard() = default;
    ~TrackCard() override;

    /** Stores all eight and repaints. */
    void setState (int newIndex, juce::String newName, juce::String newSubtitle, int newState,
                   bool isSelected, bool isMuted, bool isSoloed, bool isSilenced);

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    std::function<void()> onTap;
    std::int32_t index = 0;
    juce::String name;
    juce::String subtitle;
    std::int32_t state = 0; // 0: the track has no voice; 1: it has one
    bool selected = false;
    bool muted = false;
    bool soloed = false;
    bool silenced = false; // not heard under the mute and solo rule

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackCard)
};
