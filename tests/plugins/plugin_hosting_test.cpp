// Proves that VST3 hosting works on this platform: the fixture plug-ins load through JUCE's
// VST3 format, play, expose their parameters and round-trip their state.
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

namespace
{
// VESK_TEST_PLUGIN_DIR is the directory the built bundles are looked up in.
juce::File testPlugin (const char* bundle)
{
    return juce::File (VESK_TEST_PLUGIN_DIR).getChildFile (bundle);
}

class PluginHostingTest : public ::testing::Test
{
protected:
    // Loads the first plug-in type the bundle yields and prepares it at 44100 Hz and 512 samples.
    // It returns null when the scan finds nothing; error is set only when creation was attempted.
    std::unique_ptr<juce::AudioPluginInstance> load (const char* bundle, juce::String* error = nullptr)
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, testPlugin (bundle).getFullPathName());
        if (types.isEmpty())
            return nullptr;
        juce::String message;
        auto instance = format.createInstanceFromDescription (*types[0], 44100.0, 512, message);
        if (error != nullptr)
            *error = message;
        if (instance != nullptr)
            instance->prepareToPlay (44100.0, 512);
        return instance;
    }

    // Declared before format, so JUCE is initialised before the format exists and shut down after
    // it.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat format;
};

TEST_F (PluginHostingTest, SynthPlaysANoteAndShowsOnlyItsOwnParameters)
{
    auto synth = load ("Test Synth.vst3");
    ASSERT_NE (synth, nullptr);
    EXPECT_TRUE (synth->getPluginDescription().isInstrument);
    // The plug-in's own ten, then the bypass switch every VST3 wrapper adds last.
    ASSERT_EQ (synth->getParameters().size(), 11);
    EXPECT_EQ (synth->getParameters()[0]->getName (64), "Cutoff");
    EXPECT_EQ (synth->getParameters()[9]->getName (64), "Pan");
    EXPECT_EQ (synth->getParameters()[10]->getName (64), "Bypass");

    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    // Middle C at velocity 100 on the first sample, on MIDI channel 1.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    synth->processBlock (buffer, midi);
    // The sine peaks at about 0.2, and at 44100 Hz one cycle of 261.6 Hz takes about 169 samples,
    // so the peak falls well within the block.
    EXPECT_GT (buffer.getMagnitude (0, 0, 512), 0.01f);
}

TEST_F (PluginHostingTest, ParameterSetIsReadBack)
{
    auto fx = load ("Test Fx.vst3");
    ASSERT_NE (fx, nullptr);
    EXPECT_FALSE (fx->getPluginDescription().isInstrument);
    EXPECT_FALSE (fx->hasEditor());
    // Gain, mix and trim, then the wrapper's bypass.
    ASSERT_EQ (fx->getParameters().size(), 4);
    EXPECT_EQ (fx->getParameters()[3]->getName (64), "Bypass");

    auto* gain = fx->getParameters()[0];
    // The range is 0 to 1, so the normalised 0.25 is also gain 0.25.
    gain->setValueNotifyingHost (0.25f);
    EXPECT_NEAR (gain->getValue(), 0.25f, 1e-6f);
}

TEST_F (PluginHostingTest, StateRoundTripsIntoAFreshInstance)
{
    auto first = load ("Test Synth.vst3");
    ASSERT_NE (first, nullptr);
    // Parameter 3 is Decay, whose default is 0.3; the state is read straight after the set, with
    // no processBlock in between.
    first->getParameters()[3]->setValueNotifyingHost (0.75f);
    juce::MemoryBlock state;
    first->getStateInformation (state);

    auto second = load ("Test Synth.vst3");
    ASSERT_NE (second, nullptr);
    // The fresh instance starts at its default, so only the state transfer can bring 0.75 across.
    EXPECT_NEAR (second->getParameters()[3]->getValue(), 0.3f, 1e-6f);
    second->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (second->getParameters()[3]->getValue(), 0.75f, 1e-6f);
}

TEST_F (PluginHostingTest, BrokenBundleDoesNotLoad)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, testPlugin ("Broken.vst3").getFullPathName());
    // A bundle that fails to scan yields no description at all, so nothing can be instantiated
    // from it.
    EXPECT_TRUE (types.isEmpty());
}
} // namespace
