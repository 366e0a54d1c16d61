/*
 * Draws a fixed 320 by 200 window: dark slate grey, with the plug-in's name centred in white.
 */
#include "TestSynthEditor.h"

TestSynthEditor::TestSynthEditor (TestSynthProcessor& p)
    : AudioProcessorEditor (p)
{
    setSize (320, 200);
}

void TestSynthEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::darkslategrey);
    g.setColour (juce::Colours::white);
    g.drawFittedText ("Test Synth", getLocalBounds(), juce::Justification::centred, 1);
}
