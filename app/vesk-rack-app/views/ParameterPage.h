#pragma once

#include "core/ParameterDescriptor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

/** One knob of a parameter page: the rotary slider and the name above it. Owned by its page. */
struct ParameterKnob
{
    juce::Slider slider;
    juce::Label label;
};

/** A grid of eight columns of knobs, one per parameter descriptor. Holds no model: the owner hands it
    descriptors and values, and every knob turn leaves through onParameterChanged. */
class ParameterPage : public juce::Component
{
public:
    ParameterPage() = default;
    ~ParameterPage() override;

    /** Discards every knob and builds one per descriptor, showing the value the map holds for its id
        (else the descriptor's default) without raising onParameterChanged. */
    void setParameters (juce::String title, std::vector<vesk::core::ParameterDescriptor> params,
                        const std::map<std::string, float>& values);

    void paint (juce::Graphics& g) override;
    void resized() override;

    std::function<void (const std::string& paramId, float value)> onParameterChanged;
    juce::String title;
    juce::OwnedArray<ParameterKnob> knobs;

private:
    void raiseParameterChanged (std::string paramId, float value);
    void releaseRetiredKnobs();

    // A knob's handler may rebuild this page, and JUCE's slider still updates its drag state after the
    // handler returns: knobs replaced while one of them is raising wait here until that event is over.
    juce::OwnedArray<ParameterKnob> retiredKnobs;
    int raisingDepth = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterPage)
};
