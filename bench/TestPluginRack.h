#pragma once

// The rack the host benchmarks play: 16 tracks of Test Synth + 2 x Test Fx loaded through the plug-in
// host, an engine whose master is prepared at the given figures and plays them, and each synth
// holding a note so every chain does real work.
//
// The engine plays on the engine tests' fake device, open and started but never calling back by itself:
// the engine then keeps a replaced graph until the master's count has moved on, as in the program, while
// the benchmarks call the master from their own threads and time it without JUCE's player around it.
// Without a running device the engine would free a replaced graph at once, under such a thread.
#include "app/vesk-rack-app/host/JuceAudioEngine.h"
#include "app/vesk-rack-app/host/JucePluginHost.h"
#include "tests/host/EngineTestSupport.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace vesk::bench
{
/** Rebuilds log a line each; the benchmarks measure the audio work, not the terminal. */
struct SilentLogger : juce::Logger
{
    void logMessage (const juce::String&) override {}
};

struct TestPluginRack
{
    TestPluginRack (double rate, int block)
    {
        juce::Logger::setCurrentLogger (&logger);
        const auto plugins = juce::File (VESK_TEST_PLUGIN_DIR);
        for (int t = 0; t < vesk::core::kTrackCount; ++t)
        {
            std::string name;
            JucePluginHost::Descriptors descriptors;
            auto& track = rack.track (t);
            host.loadVst3 (t, { vesk::core::SlotKind::Voice, 0 }, plugins.getChildFile ("Test Synth.vst3"), name, descriptors);
            track.voice.emplace().target_type = vesk::core::TargetType::VstInstrument;
            for (int i = 0; i < 2; ++i)
            {
                host.loadVst3 (t, { vesk::core::SlotKind::Fx, i }, plugins.getChildFile ("Test Fx.vst3"), name, descriptors);
                track.fx.emplace_back().kind = vesk::core::SlotKind::Fx;
            }
        }

        // The player prepares the master at the device's figures when the engine starts.
        auto device = std::make_unique<vesk::test::FakeAudioDeviceType>();
        device->sampleRate = rate;
        device->blockSize = block;
        engine.deviceManager.addAudioDeviceType (std::move (device));
        engine.initialise();
        if (! engine.outputProblem().empty() || engine.master->sampleRate.load() != rate || engine.master->blockSize.load() != block)
            throw std::runtime_error ("the fake device did not start the master at the rack's figures");
        engine.rebuildGraph (host, rack);

        // One held note per synth, given straight to each voice.
        juce::AudioBuffer<float> scratch (2, block);
        for (int t = 0; t < vesk::core::kTrackCount; ++t)
        {
            juce::MidiBuffer note;
            note.addEvent (juce::MidiMessage::noteOn (1, 48 + t, (juce::uint8) 90), 0);
            engine.current->routes[(size_t) t].chain.front()->processBlock (scratch, note);
        }
    }

    ~TestPluginRack() { juce::Logger::setCurrentLogger (nullptr); }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    SilentLogger logger;
    JucePluginHost host;
    vesk::core::Rack rack;
    JuceAudioEngine engine;
};
} // namespace vesk::bench
