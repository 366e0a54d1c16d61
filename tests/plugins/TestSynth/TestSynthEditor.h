#pragma once

#include "TestSynthProcessor.h"

// A plain editor window so hosts have a real plug-in editor to open.
class TestSynthEditor : public juce::AudioProcessorEditor
{
public:
    explicit TestSynthEditor (TestSynthProcessor&);
    void paint (juce::Graphics&) override;
};
