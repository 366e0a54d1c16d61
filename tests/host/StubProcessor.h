#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>

namespace hosttest
{
/** An in-process plug-in that does nothing: silent, no MIDI, no editor, one program, no state.
    Test processors derive from it and override only what their test looks at. */
class StubProcessor : public juce::AudioPluginInstance
{
public:
    using Buses = BusesProperties;
    using juce::AudioPluginInstance::processBlock;

    /** With JUCE's default buses: stereo in and out. */
    explicit StubProcessor (juce::String stubName) : name (std::move (stubName)) {}
    StubProcessor (juce::String stubName, const Buses& buses)
        : juce::AudioPluginInstance (buses), name (std::move (stubName))
    {
    }

    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = name; }
    const juce::String getName() const override { return name; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    const juce::String name;
};
} // namespace hosttest
