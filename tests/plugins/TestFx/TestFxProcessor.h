#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// A stereo gain effect for the hosting tests: three parameters and no editor of its own.
// It behaves like a VST3 plug-in whose processor and controller are separate objects: a parameter
// change reaches its processor only through the next process call, and its saved state holds the
// values its processBlock last saw, not the values the host has just set.
class TestFxProcessor : public juce::AudioProcessor
{
public:
    TestFxProcessor();

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    const juce::String getName() const override { return "Test Fx"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

private:
    std::array<juce::AudioParameterFloat*, 3> allParameters() const { return { gain, mix, trim }; }

    juce::AudioParameterFloat* gain;
    juce::AudioParameterFloat* mix;
    juce::AudioParameterFloat* trim;

    // Written by processBlock (audio thread) and setStateInformation, read by getStateInformation
    // (message thread); relaxed, each value stands alone. Start at the parameters' defaults.
    std::array<std::atomic<float>, 3> processedValues { 1.0f, 1.0f, 1.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TestFxProcessor)
};
